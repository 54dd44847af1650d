// Loads INI files of growing size into a CIniData store (every key's value,
// then texts looked up with their line breaks expanded) and prints, for each
// size, the time against the least any loader through the profile functions
// needs (one GetPrivateProfileSectionW of the section, in a buffer large
// enough), and the growth of the time per key (or per character) from the
// size before: linear loading keeps it flat as the file grows, quadratic
// loading doubles it with every doubling of the file. Files of many
// sections (empty ones, and one key each, up to over a megabyte) show a
// loader that searches the file once per section.
//   ini_load_bench.exe [largest size]   (fewer sizes, for a slow loader)
#include "core/CIniData.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const int Samples = 3;

std::wstring TempPath(const wchar_t* name)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + name;
}

void WriteUtf16(const std::wstring& path, const std::wstring& text)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const std::wstring content = L"\xFEFF" + text;
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / frequency.QuadPart;
}

// The best of a few samples: one noisy sample says nothing about growth.
template <typename Work> double BestSeconds(Work work)
{
    double best = 1e30;
    for (int i = 0; i < Samples; ++i)
    {
        LARGE_INTEGER from, to;
        QueryPerformanceCounter(&from);
        work();
        QueryPerformanceCounter(&to);
        best = (std::min)(best, Seconds(from, to));
    }
    return best;
}

int LargestSize = 1 << 30;

double RawRead(const std::wstring& path)
{
    std::wstring buffer(4 << 20, L'\0');
    return BestSeconds([&] {
        GetPrivateProfileSectionW(L"Texts", &buffer[0], static_cast<DWORD>(buffer.size()), path.c_str());
    });
}

// Loads the file and looks every text up, as the program does.
double Load(const std::wstring& path, int firstNumber, int count)
{
    return BestSeconds([&] {
        CIniData data;
        data.LoadFile(path.c_str());
        std::wstring text;
        for (int n = firstNumber; n < firstNumber + count && n < firstNumber + 10; ++n)
            data.FindText(n, text);
    });
}

void Report(const char* what, int size, double load, double raw, double perUnit, double previousPerUnit)
{
    std::printf("%-12s %8d  load %8.3f s  section read %7.3f s  ratio %6.2fx  per unit %7.2f us", what, size, load, raw,
                raw > 0 ? load / raw : 0.0, perUnit * 1e6);
    if (previousPerUnit > 0)
        std::printf("  growth %.2fx", perUnit / previousPerUnit);
    std::printf("\n");
}

void ManyKeys()
{
    const int sizes[] = {1000, 4000, 16000, 32000};
    double previous = 0;
    for (int keys : sizes)
    {
        if (keys > LargestSize)
            break;
        std::wstring text = L"[Texts]\r\n";
        for (int i = 1; i <= keys; ++i)
            text += std::to_wstring(i) + L"=Text number " + std::to_wstring(i) + L"\r\n";
        const std::wstring path = TempPath(L"kaju_bench_keys.ini");
        WriteUtf16(path, text);
        const double load = Load(path, 1, keys);
        const double perKey = load / keys;
        Report("keys", keys, load, RawRead(path), perKey, previous);
        previous = perKey;
        DeleteFileW(path.c_str());
    }
}

// Sections of one key each, then empty sections: a loader that asks the
// profile functions section by section searches the whole file for each one.
void ManySections(bool empty)
{
    const int sizes[] = {1000, 4000, 16000, 64000};
    double previous = 0;
    for (int sections : sizes)
    {
        if (sections > LargestSize)
            break;
        std::wstring text;
        for (int i = 1; i <= sections; ++i)
        {
            text += L"[Section " + std::to_wstring(i) + L"]\r\n";
            if (!empty)
                text += std::to_wstring(i) + L"=Text " + std::to_wstring(i) + L"\r\n";
        }
        const std::wstring path = TempPath(L"kaju_bench_sections.ini");
        WriteUtf16(path, text);
        const double load = Load(path, 1, empty ? 0 : sections);
        const double perSection = load / sections;
        Report(empty ? "empty sects" : "sections", sections, load, RawRead(path), perSection, previous);
        std::printf("             (%u bytes)\n", static_cast<unsigned>((text.size() + 1) * sizeof(wchar_t)));
        previous = perSection;
        DeleteFileW(path.c_str());
    }
}

void LongValueOfLineBreaks()
{
    const int sizes[] = {64 * 1024, 256 * 1024, 1024 * 1024};
    double previous = 0;
    for (int chars : sizes)
    {
        if (chars > LargestSize)
            break;
        std::wstring value;
        value.reserve(chars);
        while (static_cast<int>(value.size()) + 2 <= chars)
            value += L"\\n";
        const std::wstring path = TempPath(L"kaju_bench_value.ini");
        WriteUtf16(path, L"[Texts]\r\n1=" + value + L"\r\n");
        const double load = Load(path, 1, 1);
        const double perChar = load / chars;
        Report("value chars", chars, load, RawRead(path), perChar, previous);
        previous = perChar;
        DeleteFileW(path.c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        LargestSize = std::atoi(argv[1]);
    std::printf("CIniData::LoadFile and a lookup of each text, best of %d samples per size\n", Samples);
    ManyKeys();
    ManySections(true);
    ManySections(false);
    LongValueOfLineBreaks();
    return 0;
}
