// CVersion: the version resource of one executable or library file: the fixed
// version numbers and the texts CompanyName, FileDescription, LegalCopyright
// and ProductName of the translation that suits the user's language best.
//
// One object reads one file: construct it with the path, call Read once and
// take the results from the accessors or the public members.
#pragma once

#include <windows.h>

#include <string>

class CVersion
{
public:
    // A null or empty path means the running program's own executable.
    explicit CVersion(LPCWSTR path = nullptr);
    virtual ~CVersion();

    CVersion(const CVersion&) = delete;
    CVersion& operator=(const CVersion&) = delete;

    // TRUE when the file's version block and its fixed information were read.
    // Missing texts are no failure: they stay empty.
    BOOL Read();

    // "%u.%u.%u.%u" of the file version (0.0.0.0 before a successful Read).
    BOOL GetFileVersionText(std::wstring& out) const;
    BOOL GetFileVersion(WORD& major, WORD& minor, WORD& build, WORD& revision) const;
    BOOL GetCompanyName(std::wstring& out) const;
    BOOL GetFileDescription(std::wstring& out) const;
    BOOL GetProductName(std::wstring& out) const;

    // Sizes that bound the walk of a raw version block.
    static constexpr DWORD MaxRootLength = 50000;
    static constexpr DWORD MaxChildLength = 40000;
    static constexpr DWORD MaxTableLength = 30000;
    static constexpr int MaxChildren = 100;

    // Searches a translation list (DWORD entries: low word language, high
    // word code page) for the language, then, when byLowByte is set, for the
    // first entry whose language has the same low 8 bits. The hit goes to out.
    static BOOL FindTranslation(const DWORD* list, UINT byteLength, WORD language, DWORD& out, BOOL byLowByte);
    // The key of the first string table of a raw version block ("040904B0"),
    // empty when the block has none. Every read stays inside blockSize bytes.
    static std::wstring FindFirstStringTable(const BYTE* block, DWORD blockSize);

    // Results, readable directly (the helper program formats the product
    // version itself).
    BYTE* m_block = nullptr;
    DWORD m_blockSize = 0;
    DWORD m_fixedInfo[13] = {};
    __int64 m_fileTime = 0;
    WORD m_fileVersion[4] = {};
    WORD m_productVersion[4] = {};
    DWORD m_fileFlags = 0;
    DWORD m_fileOS = 0;
    DWORD m_fileType = 0;
    DWORD m_fileSubtype = 0;
    DWORD m_translation = 0;
    std::wstring m_path;
    std::wstring m_companyName;
    std::wstring m_fileDescription;
    std::wstring m_legalCopyright;
    std::wstring m_productName;
    std::wstring m_translationKey;

private:
    BOOL QueryFixedInfo();
    void SplitFixedInfo();
    void SelectTranslation();
    BOOL QueryStringValue(LPCWSTR name, std::wstring& out) const;
    void FormatTranslationKey();
};
