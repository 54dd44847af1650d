/*
 * Reads a file's version resource through the Windows version functions and keeps the numbers and
 * texts in the object. Read loads the whole block, copies the fixed information, picks a
 * translation and only then asks for the texts, because each text query contains the translation
 * key chosen before it. When the listed translation does not answer, a walk over the raw block
 * finds the first string table's key. That walk goes through NodeReader, which tests each read
 * against a limit, since the lengths in the block come from the file.
 */
#include "core/CVersion.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

// Nodes of a version block start on 4-byte boundaries, so offsets are rounded up: 38 becomes 40,
// and 40 stays 40.
constexpr DWORD Align4(DWORD x)
{
    return (x + 3) & ~3u;
}

WORD ReadWord(const BYTE* block, DWORD offset)
{
    WORD value;
    memcpy(&value, block + offset, sizeof value);
    return value;
}

// One node header of a raw version block. The 32-bit layout carries a type
// word after the two lengths and UTF-16 keys; the 16-bit layout has 8-bit keys.
struct NodeReader
{
    const BYTE* block;
    DWORD limit; // no read goes at or past this offset
    bool wide;

    DWORD HeaderSize() const { return wide ? 6 : 4; }

    bool Lengths(DWORD offset, DWORD& total, DWORD& valueLength) const
    {
        // The order of the two tests matters: limit - offset is unsigned and would wrap to a huge
        // number if offset were past limit.
        if (offset > limit || limit - offset < HeaderSize())
            return false;
        total = ReadWord(block, offset);
        valueLength = ReadWord(block, offset + 2);
        return true;
    }

    // Reads the zero-terminated key at offset; keySize gets the bytes it
    // occupies with its terminator. False when no terminator lies in bounds.
    bool Key(DWORD offset, std::wstring& key, DWORD& keySize) const
    {
        key.clear();
        if (wide)
        {
            // at + 1 must also be inside, since a character takes two bytes. For VS_VERSION_INFO
            // the terminator is found 30 bytes in, so keySize is 32.
            for (DWORD at = offset; at + 1 < limit; at += 2)
            {
                wchar_t c = static_cast<wchar_t>(ReadWord(block, at));
                if (c == 0)
                {
                    keySize = at - offset + 2;
                    return true;
                }
                key.push_back(c);
            }
            return false;
        }
        std::string narrow;
        for (DWORD at = offset; at < limit; ++at)
        {
            char c = static_cast<char>(block[at]);
            if (c == 0)
            {
                keySize = at - offset + 1;
                // With -1 as the length the count n includes the terminator, which the second
                // resize cuts off again.
                int n = MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, nullptr, 0);
                if (n > 0)
                {
                    key.resize(n);
                    MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, &key[0], n);
                    key.resize(n - 1);
                }
                return true;
            }
            narrow.push_back(c);
        }
        return false;
    }
};

} // namespace

CVersion::CVersion(LPCWSTR path)
{
    if (path && *path)
    {
        m_path = path;
        return;
    }
    wchar_t own[520] = {};
    GetModuleFileNameW(nullptr, own, 519);
    m_path = own;
}

CVersion::~CVersion()
{
    delete[] m_block;
}

BOOL CVersion::Read()
{
    struct _stat64 status;
    // Time 0 stands for a file that could not be examined, so such a file fails here before its
    // version block is asked for.
    m_fileTime = (_wstat64(m_path.c_str(), &status) == 0) ? status.st_mtime : 0;
    if (m_fileTime == 0)
        return FALSE;

    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(m_path.c_str(), &handle);
    if (size == 0)
        return FALSE;

    delete[] m_block;
    m_block = new BYTE[size + 1]();
    m_blockSize = size;
    if (!GetFileVersionInfoW(m_path.c_str(), handle, size, m_block))
        return FALSE;

    if (!QueryFixedInfo())
        return FALSE;
    SplitFixedInfo();
    SelectTranslation();
    QueryStringValue(L"CompanyName", m_companyName);
    QueryStringValue(L"FileDescription", m_fileDescription);
    QueryStringValue(L"LegalCopyright", m_legalCopyright);
    QueryStringValue(L"ProductName", m_productName);
    return TRUE;
}

// Clears the 52 bytes first and copies the smallest of three sizes: the structure, the reported
// length and what is left of the block. A reported length of 40 therefore fills 40 bytes and
// leaves the last 12 zero. A pointer outside the block copies nothing, and the result is still
// TRUE with all numbers zero.
BOOL CVersion::QueryFixedInfo()
{
    memset(m_fixedInfo, 0, sizeof m_fixedInfo);
    void* data = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(m_block, L"\\", &data, &length))
        return FALSE;
    // Copy no byte from beyond the block, whatever the reported length.
    const BYTE* start = static_cast<const BYTE*>(data);
    if (start && start >= m_block && start < m_block + m_blockSize)
    {
        size_t available = static_cast<size_t>(m_block + m_blockSize - start);
        size_t bytes = sizeof m_fixedInfo;
        if (length < bytes)
            bytes = length;
        if (available < bytes)
            bytes = available;
        memcpy(m_fixedInfo, start, bytes);
    }
    return TRUE;
}

void CVersion::SplitFixedInfo()
{
    const VS_FIXEDFILEINFO* info = reinterpret_cast<const VS_FIXEDFILEINFO*>(m_fixedInfo);
    m_fileVersion[0] = HIWORD(info->dwFileVersionMS);
    m_fileVersion[1] = LOWORD(info->dwFileVersionMS);
    m_fileVersion[2] = HIWORD(info->dwFileVersionLS);
    m_fileVersion[3] = LOWORD(info->dwFileVersionLS);
    m_productVersion[0] = HIWORD(info->dwProductVersionMS);
    m_productVersion[1] = LOWORD(info->dwProductVersionMS);
    m_productVersion[2] = HIWORD(info->dwProductVersionLS);
    m_productVersion[3] = LOWORD(info->dwProductVersionLS);
    m_fileFlags = info->dwFileFlags;
    m_fileOS = info->dwFileOS;
    m_fileType = info->dwFileType;
    m_fileSubtype = info->dwFileSubtype;
}

// Two passes, so an exact language wins over a related one further up the list. For language
// 0x0809 and a list with 0x04B00407 and 0x04B00409, the first pass finds nothing and the second
// takes 0x04B00409, whose low byte is also 09. A trailing part of an entry is not counted, and out
// is written only on a hit.
BOOL CVersion::FindTranslation(const DWORD* list, UINT byteLength, WORD language, DWORD& out, BOOL byLowByte)
{
    if (!list)
        return FALSE;
    UINT count = byteLength / sizeof(DWORD);
    for (UINT i = 0; i < count; ++i)
    {
        if (LOWORD(list[i]) == language)
        {
            out = list[i];
            return TRUE;
        }
    }
    if (!byLowByte)
        return FALSE;
    for (UINT i = 0; i < count; ++i)
    {
        if ((LOWORD(list[i]) & 0xFF) == (language & 0xFF))
        {
            out = list[i];
            return TRUE;
        }
    }
    return FALSE;
}

void CVersion::SelectTranslation()
{
    m_translation = 0;
    void* data = nullptr;
    UINT length = 0;
    if (VerQueryValueW(m_block, L"\\VarFileInfo\\Translation", &data, &length) && data)
    {
        const DWORD* list = static_cast<const DWORD*>(data);
        WORD userLanguage = GetUserDefaultLangID();
        // Preference runs from the user's exact language over a relative of it, the neutral
        // language (0) and English (9) to the first entry. The length test keeps list[0] from
        // being read when the list holds no whole entry; the translation then stays 0.
        if (!FindTranslation(list, length, userLanguage, m_translation, FALSE) &&
            !FindTranslation(list, length, userLanguage, m_translation, TRUE) &&
            !FindTranslation(list, length, 0x0000, m_translation, TRUE) &&
            !FindTranslation(list, length, 0x0009, m_translation, TRUE) && length >= sizeof(DWORD))
        {
            m_translation = list[0];
        }
    }
    FormatTranslationKey();

    // The list may name a translation that has no string table (a common
    // mistake of resource authors): then the block's first table is used.
    std::wstring probe;
    if (QueryStringValue(L"FileVersion", probe) && QueryStringValue(L"FileDescription", probe))
        return;
    std::wstring firstKey = FindFirstStringTable(m_block, m_blockSize);
    DWORD n = 0;
    if (!firstKey.empty())
        n = wcstoul(firstKey.c_str(), nullptr, 16);
    // The key text is language then code page, while m_translation holds the language in its low
    // word. 040904B0 splits into 0x0409 and 0x04B0 and is stored as 0x04B00409. Without a table n
    // stays 0 and the key becomes 00000000.
    WORD language = static_cast<WORD>(n >> 16);
    WORD codePage = static_cast<WORD>(n & 0xFFFF);
    m_translation = MAKELONG(language, codePage);
    FormatTranslationKey();
}

void CVersion::FormatTranslationKey()
{
    wchar_t key[16];
    swprintf(key, 16, L"%04X%04X", LOWORD(m_translation), HIWORD(m_translation));
    m_translationKey = key;
}

BOOL CVersion::QueryStringValue(LPCWSTR name, std::wstring& out) const
{
    out.clear();
    if (!m_block)
        return FALSE;
    std::wstring query = L"\\StringFileInfo\\" + m_translationKey + L"\\" + name;
    void* data = nullptr;
    UINT length = 0;
    BOOL ok = VerQueryValueW(m_block, query.c_str(), &data, &length);
    if (ok && data)
        out = static_cast<const wchar_t*>(data);
    return ok;
}

std::wstring CVersion::FindFirstStringTable(const BYTE* block, DWORD blockSize)
{
    if (!block || blockSize < 8)
        return std::wstring();
    // In the 32-bit layout the key VS_VERSION_INFO starts at offset 6, so a V stands there; in the
    // 16-bit layout it starts at 4 and offset 6 holds the underscore.
    NodeReader reader{block, blockSize, block[6] == 'V'};

    DWORD rootLength = 0, rootValueLength = 0;
    if (!reader.Lengths(0, rootLength, rootValueLength) || rootLength > MaxRootLength)
        return std::wstring();
    // The block's own length may claim more than was handed over.
    if (rootLength < reader.limit)
        reader.limit = rootLength;

    std::wstring key;
    DWORD keySize = 0;
    if (!reader.Key(reader.HeaderSize(), key, keySize) || key != L"VS_VERSION_INFO")
        return std::wstring();

    // The first child follows the header, the key and the fixed information, each padded. In the
    // 32-bit layout that is 6 + 32 = 38, rounded to 40, plus 52 bytes of value, giving 92.
    DWORD child = Align4(Align4(reader.HeaderSize() + keySize) + rootValueLength);
    for (int visited = 0; visited < MaxChildren && child < reader.limit; ++visited)
    {
        DWORD childLength = 0, childValueLength = 0;
        // A child of length 0 would leave the walk on the same offset, so it ends the search like
        // an oversized one.
        if (!reader.Lengths(child, childLength, childValueLength) || childLength > MaxChildLength ||
            childLength == 0)
            return std::wstring();
        DWORD childEnd = child + childLength;
        if (!reader.Key(child + reader.HeaderSize(), key, keySize))
            return std::wstring();
        if (key == L"StringFileInfo")
        {
            DWORD table = Align4(child + reader.HeaderSize() + keySize);
            if (table < childEnd && table < reader.limit)
            {
                DWORD tableLength = 0, tableValueLength = 0;
                if (!reader.Lengths(table, tableLength, tableValueLength) || tableLength > MaxTableLength)
                    return std::wstring();
                if (!reader.Key(table + reader.HeaderSize(), key, keySize))
                    return std::wstring();
                return key;
            }
        }
        child = Align4(childEnd);
    }
    return std::wstring();
}

BOOL CVersion::GetFileVersionText(std::wstring& out) const
{
    wchar_t text[64];
    swprintf(text, 64, L"%u.%u.%u.%u", m_fileVersion[0], m_fileVersion[1], m_fileVersion[2], m_fileVersion[3]);
    out = text;
    return TRUE;
}

BOOL CVersion::GetFileVersion(WORD& major, WORD& minor, WORD& build, WORD& revision) const
{
    major = m_fileVersion[0];
    minor = m_fileVersion[1];
    build = m_fileVersion[2];
    revision = m_fileVersion[3];
    return TRUE;
}

BOOL CVersion::GetCompanyName(std::wstring& out) const
{
    out = m_companyName;
    return TRUE;
}

BOOL CVersion::GetFileDescription(std::wstring& out) const
{
    out = m_fileDescription;
    return TRUE;
}

BOOL CVersion::GetProductName(std::wstring& out) const
{
    out = m_productName;
    return TRUE;
}
