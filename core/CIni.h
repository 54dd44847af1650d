// CIni: a small reader of one INI file through the system's profile functions.
// Values and section lists have no length limit: the reading buffers start at
// 512 characters and double until the result fits, so a large value or
// section is read in a few calls.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

class CIni
{
public:
    CIni() = default;
    virtual ~CIni();

    CIni(const CIni&) = delete;
    CIni& operator=(const CIni&) = delete;

    // Replaces the path by a copy; nullptr empties it.
    void SetPathName(LPCWSTR path);
    const std::wstring& GetPathName() const { return m_path; }

    // The key's value, "" when the key, the file or the path is missing or a
    // section or key is null.
    std::wstring GetString(LPCWSTR section, LPCWSTR key) const;
    // Every section name, in file order (the array is emptied first).
    void GetSectionNames(std::vector<std::wstring>& out) const;
    // The name of every line of the section that holds "=" after at least one
    // character, trimmed of blanks, tabs and line breaks (emptied first).
    void GetKeyNames(LPCWSTR section, std::vector<std::wstring>& out) const;
    // The pair (name, value) of every key GetKeyNames names, in the same
    // order, the value as GetString returns it; from one reading of the
    // section, so a section of many keys costs no more than its size.
    void GetKeyValues(LPCWSTR section, std::vector<std::pair<std::wstring, std::wstring>>& out) const;
    // [Info] Language, at most 255 characters, into a buffer of 256; returns
    // the copied length.
    int GetLanguageName(wchar_t (&buffer)[256]) const;

    // One section as the profile functions see it: its name and its lines as
    // GetPrivateProfileSection lists them ("name=value", or the name of a
    // line without "=").
    struct Section
    {
        std::wstring name;
        std::vector<std::wstring> lines;
    };
    // Every named section of the file in file order (one entry per header,
    // a name met twice included), read from the file at once, as the profile
    // functions read it: the byte-order mark tells UTF-16 or UTF-8, else the
    // ANSI code page. A large file costs one reading, not one search of the
    // whole file per section. FALSE (out empty) when the file cannot be read.
    BOOL ReadSections(std::vector<Section>& out) const;
    // The (name, value) pairs of a section's lines, as GetKeyValues gives them.
    static void KeyValuesOfLines(const std::vector<std::wstring>& lines,
                                 std::vector<std::pair<std::wstring, std::wstring>>& out);
    // Section and key names as the profile functions compare them.
    static std::wstring FoldedName(std::wstring name);

private:
    std::wstring m_path;
};
