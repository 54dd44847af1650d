#include "core/CIni.h"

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

int CIni::GetLanguageName(wchar_t (&buffer)[256]) const
{
    std::wstring name = GetString(L"Info", L"Language");
    if (name.size() > 255)
        name.resize(255);
    wmemcpy(buffer, name.c_str(), name.size() + 1);
    return static_cast<int>(name.size());
}
