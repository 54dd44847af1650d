#include "core/CIni.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <unordered_map>

namespace {

const DWORD FirstBufferChars = 512;

DWORD GrownBuffer(DWORD size)
{
    return size ? size * 2 : FirstBufferChars;
}

bool IsTrimmed(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

std::wstring Trim(const std::wstring& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsTrimmed(text[first]))
        ++first;
    while (last > first && IsTrimmed(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// Reads a double-null-terminated list (section names or a section's lines),
// growing the buffer until the list fits. read(buffer, size) returns what
// the profile function returns; size - 2 means the list was cut.
template <typename Read> std::vector<std::wstring> ReadList(Read read)
{
    std::vector<wchar_t> buffer;
    DWORD size = 0;
    DWORD length = 0;
    do
    {
        size = GrownBuffer(size);
        buffer.assign(size, L'\0');
        length = read(buffer.data(), size);
    } while (length >= size - 2);
    std::vector<std::wstring> items;
    for (const wchar_t* item = buffer.data(); *item && item < buffer.data() + length; item += wcslen(item) + 1)
        items.emplace_back(item);
    return items;
}

// The name of a section line: the text before its first "=" (the whole line
// without one), trimmed as GetKeyNames trims it.
std::wstring LineName(const std::wstring& line)
{
    return Trim(line.substr(0, line.find(L'=')));
}

// Names compared as the profile functions compare them: without the case of
// the letters A to Z (other letters in other case are other names).
std::wstring Folded(std::wstring name)
{
    for (wchar_t& c : name)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return name;
}

// A value as the profile-string reader hands it out: a value enclosed in a
// pair of the same quote character (' or ") loses the pair.
std::wstring ProfileValue(const std::wstring& stored)
{
    if (stored.size() >= 2 && (stored[0] == L'"' || stored[0] == L'\'') && stored.back() == stored[0])
        return stored.substr(1, stored.size() - 2);
    return stored;
}

// White space as the profile functions trim it: blanks, tabs, line breaks,
// and the DOS end-of-file character.
bool IsProfileSpace(wchar_t c)
{
    return iswspace(c) || c == L'\r' || c == 0x1A;
}

// The file's text as the profile functions decode it: UTF-16 (either byte
// order) or UTF-8 by its byte-order mark, else the ANSI code page.
bool ReadProfileText(const std::wstring& path, std::wstring& text)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size = {};
    bool read = GetFileSizeEx(file, &size) && size.QuadPart < (1LL << 30);
    std::string bytes(read ? static_cast<size_t>(size.QuadPart) : 0, '\0');
    DWORD got = 0;
    read = read && (bytes.empty() || (ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr) &&
                                      got == bytes.size()));
    CloseHandle(file);
    if (!read)
        return false;
    const auto starts = [&](const char* mark, size_t length) {
        return bytes.size() >= length && memcmp(bytes.data(), mark, length) == 0;
    };
    if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2))
    {
        const bool bigEndian = bytes[0] == '\xFE';
        text.resize((bytes.size() - 2) / 2);
        for (size_t i = 0; i < text.size(); ++i)
        {
            const unsigned char a = static_cast<unsigned char>(bytes[2 + 2 * i]);
            const unsigned char b = static_cast<unsigned char>(bytes[3 + 2 * i]);
            text[i] = static_cast<wchar_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
        }
        return true;
    }
    const bool utf8 = starts("\xEF\xBB\xBF", 3);
    const char* data = bytes.data() + (utf8 ? 3 : 0);
    const int length = static_cast<int>(bytes.size() - (utf8 ? 3 : 0));
    const UINT codePage = utf8 ? CP_UTF8 : CP_ACP;
    text.assign(length > 0 ? MultiByteToWideChar(codePage, 0, data, length, nullptr, 0) : 0, L'\0');
    if (!text.empty())
        MultiByteToWideChar(codePage, 0, data, length, &text[0], static_cast<int>(text.size()));
    return true;
}

} // namespace

CIni::~CIni() = default;

void CIni::SetPathName(LPCWSTR path)
{
    if (path)
        m_path = path;
    else
        m_path.clear();
}

std::wstring CIni::GetString(LPCWSTR section, LPCWSTR key) const
{
    // Without a path the profile functions would read win.ini.
    if (!section || !key || m_path.empty())
        return std::wstring();
    std::vector<wchar_t> buffer;
    DWORD size = 0;
    DWORD length = 0;
    do
    {
        size = GrownBuffer(size);
        buffer.assign(size, L'\0');
        length = GetPrivateProfileStringW(section, key, L"", buffer.data(), size, m_path.c_str());
    } while (length >= size - 1);
    return std::wstring(buffer.data(), length);
}

void CIni::GetSectionNames(std::vector<std::wstring>& out) const
{
    out.clear();
    if (m_path.empty())
        return;
    out = ReadList([&](wchar_t* buffer, DWORD size) {
        return GetPrivateProfileSectionNamesW(buffer, size, m_path.c_str());
    });
}

void CIni::GetKeyNames(LPCWSTR section, std::vector<std::wstring>& out) const
{
    out.clear();
    if (!section || m_path.empty())
        return;
    std::vector<std::wstring> lines = ReadList([&](wchar_t* buffer, DWORD size) {
        return GetPrivateProfileSectionW(section, buffer, size, m_path.c_str());
    });
    for (const std::wstring& line : lines)
    {
        size_t equals = line.find(L'=');
        if (equals == std::wstring::npos || equals == 0)
            continue;
        out.push_back(Trim(line.substr(0, equals)));
    }
}

void CIni::GetKeyValues(LPCWSTR section, std::vector<std::pair<std::wstring, std::wstring>>& out) const
{
    out.clear();
    if (!section || m_path.empty())
        return;
    std::vector<std::wstring> lines = ReadList([&](wchar_t* buffer, DWORD size) {
        return GetPrivateProfileSectionW(section, buffer, size, m_path.c_str());
    });
    KeyValuesOfLines(lines, out);
}

void CIni::KeyValuesOfLines(const std::vector<std::wstring>& lines,
                            std::vector<std::pair<std::wstring, std::wstring>>& out)
{
    out.clear();
    // The profile-string reader answers a key with the first line of its
    // name, a line without "=" included (whose value is empty).
    std::unordered_map<std::wstring, const std::wstring*> firstLine;
    for (const std::wstring& line : lines)
        firstLine.emplace(Folded(LineName(line)), &line);
    for (const std::wstring& line : lines)
    {
        size_t equals = line.find(L'=');
        if (equals == std::wstring::npos || equals == 0)
            continue;
        std::wstring name = LineName(line);
        const std::wstring& first = *firstLine[Folded(name)];
        size_t firstEquals = first.find(L'=');
        out.emplace_back(std::move(name),
                         firstEquals == std::wstring::npos ? std::wstring() : ProfileValue(first.substr(firstEquals + 1)));
    }
}

std::wstring CIni::FoldedName(std::wstring name)
{
    return Folded(std::move(name));
}

BOOL CIni::ReadSections(std::vector<Section>& out) const
{
    out.clear();
    std::wstring text;
    if (m_path.empty() || !ReadProfileText(m_path, text))
        return FALSE;
    Section* current = nullptr;
    for (size_t start = 0; start < text.size();)
    {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        size_t first = start, last = end;
        start = end + 1;
        while (first < last && IsProfileSpace(text[first]))
            ++first;
        while (last > first && IsProfileSpace(text[last - 1]))
            --last;
        if (first == last)
            continue;
        const std::wstring line = text.substr(first, last - first);
        const size_t close = line[0] == L'[' ? line.rfind(L']') : std::wstring::npos;
        if (close != std::wstring::npos)
        {
            out.push_back({line.substr(1, close - 1), {}});
            current = &out.back();
            continue;
        }
        // Lines before the first header belong to no named section.
        if (!current)
            continue;
        const size_t equals = line.find(L'=');
        std::wstring name = line.substr(0, equals);
        while (!name.empty() && IsProfileSpace(name.back()))
            name.pop_back();
        // The section lists neither nameless lines nor comments.
        if (name.empty() || name[0] == L';')
            continue;
        if (equals == std::wstring::npos)
        {
            current->lines.push_back(name);
            continue;
        }
        size_t value = equals + 1;
        while (value < line.size() && IsProfileSpace(line[value]))
            ++value;
        current->lines.push_back(name + L"=" + line.substr(value));
    }
    // The profile functions know only sections with a name.
    out.erase(std::remove_if(out.begin(), out.end(), [](const Section& section) { return section.name.empty(); }),
              out.end());
    return TRUE;
}

int CIni::GetLanguageName(wchar_t (&buffer)[256]) const
{
    std::wstring name = GetString(L"Info", L"Language");
    if (name.size() > 255)
        name.resize(255);
    wmemcpy(buffer, name.c_str(), name.size() + 1);
    return static_cast<int>(name.size());
}
