/*
 * Converts between the text forms of registry data and what the Windows calls expect: root names
 * to handles, paths to sub keys, GUIDs to packed product codes and back, and raw value bytes to
 * display text. It also switches token privileges for both builds through one shared routine. The
 * conversions keep no state. The two display functions append to the caller's text, while
 * SubKeyOfRegistryPath and the GUID functions clear their output first.
 */
#include "core/RegistryPaths.h"

#include <shlwapi.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace {

struct RootRow
{
    const wchar_t* name;
    HKEY key;
};

// Used by RootKeyFromName alone. SplitRegistryPathRoot has its own shorter list, so a root added
// here is not accepted in paths by that alone.
const RootRow KnownRoots[] = {
    {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
    {L"HKEY_USERS", HKEY_USERS},
};

// The path without one leading backslash.
const wchar_t* SkipLeadingBackslash(LPCWSTR path)
{
    return (path && *path == L'\\') ? path + 1 : path;
}

bool IsHexDigit(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

bool IsGuidText(LPCWSTR text)
{
    // A GUID text has 38 characters: 32 digits, 4 hyphens and 2 braces. The length is checked
    // first, so the fixed indices below stay inside the text.
    if (!text || wcslen(text) != 38 || text[0] != L'{' || text[37] != L'}')
        return false;
    for (int i = 1; i < 37; ++i)
    {
        // The first group fills indices 1 to 8, which puts its hyphen at 9; the three groups of
        // four that follow put theirs at 14, 19 and 24.
        bool hyphen = (i == 9 || i == 14 || i == 19 || i == 24);
        if (hyphen ? text[i] != L'-' : !IsHexDigit(text[i]))
            return false;
    }
    return true;
}

} // namespace

void RootKeyFromName(HKEY& out, LPCWSTR rootName)
{
    if (!rootName)
        return;
    for (const RootRow& row : KnownRoots)
    {
        // No match leaves out as the caller set it, so the caller has to preset it to recognise an
        // unknown name.
        if (wcscmp(row.name, rootName) == 0)
        {
            out = row.key;
            return;
        }
    }
}

HKEY SplitRegistryPathRoot(LPCWSTR path, std::wstring& rootName)
{
    if (!path)
        return nullptr;
    std::wstring rest = SkipLeadingBackslash(path);
    // "\HKEY_USERS\Abc" gives "HKEY_USERS". Without a backslash find returns npos and the whole
    // text becomes the name. rootName is filled even when the root is then refused.
    rootName = rest.substr(0, rest.find(L'\\'));
    if (StrCmpIW(rootName.c_str(), L"HKEY_LOCAL_MACHINE") == 0)
        return HKEY_LOCAL_MACHINE;
    if (StrCmpIW(rootName.c_str(), L"HKEY_USERS") == 0)
        return HKEY_USERS;
    if (StrCmpIW(rootName.c_str(), L"HKEY_CURRENT_USER") == 0)
        return HKEY_CURRENT_USER;
    return nullptr;
}

HKEY RootKeyOfRegistryPath(LPCWSTR path)
{
    std::wstring rootName;
    return SplitRegistryPathRoot(path, rootName);
}

void SubKeyOfRegistryPath(LPCWSTR path, std::wstring& out)
{
    out.clear();
    if (!path)
        return;
    std::wstring rest = SkipLeadingBackslash(path);
    size_t slash = rest.find(L'\\');
    // A path that is only a root name leaves out empty, which stands for the root itself.
    if (slash != std::wstring::npos)
        out = rest.substr(slash + 1);
}

BOOL StartsWithBrace(LPCWSTR text)
{
    return text && text[0] == L'{';
}

// Enables or disables one named privilege; the diagnostics go to the
// standard output.
BOOL AdjustNamedPrivilege(HANDLE token, LPCWSTR privilegeName, BOOL enable)
{
    TOKEN_PRIVILEGES privileges = {};
    if (!LookupPrivilegeValueW(nullptr, privilegeName, &privileges.Privileges[0].Luid))
    {
        printf("LookupPrivilegeValue error: %u\n", static_cast<unsigned>(GetLastError()));
        return FALSE;
    }
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    if (!AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr))
    {
        printf("AdjustTokenPrivileges error: %u\n", static_cast<unsigned>(GetLastError()));
        return FALSE;
    }
    // AdjustTokenPrivileges reports success even when the token lacks the privilege; only the last
    // error tells. It must be read before another call can change it.
    if (GetLastError() == ERROR_NOT_ALL_ASSIGNED)
    {
        printf("The token does not have the specified privilege. \n");
        return FALSE;
    }
    return TRUE;
}

#if KAJU_HELPER_BUILD
BOOL SetTokenPrivilege(HANDLE token, LPCWSTR privilegeName, BOOL enable)
{
    return AdjustNamedPrivilege(token, privilegeName, enable);
}
#else
BOOL SetTokenPrivilege(HANDLE token, BOOL enable)
{
    return AdjustNamedPrivilege(token, SE_TAKE_OWNERSHIP_NAME, enable);
}
#endif

BOOL GuidToPackedGuid(LPCWSTR guid, wchar_t* packed)
{
    if (!packed)
        return FALSE;
    // Emptied before the check, so a refused text leaves a valid empty string and not old content.
    packed[0] = 0;
    if (!IsGuidText(guid))
        return FALSE;
    // Groups of the GUID text: start offset and length.
    const int start[5] = {1, 10, 15, 20, 25};
    const int length[5] = {8, 4, 4, 4, 12};
    int out = 0;
    // The first three groups are reversed character by character: "12345678" becomes "87654321"
    // and "ABCD" becomes "DCBA".
    for (int g = 0; g < 3; ++g)
    {
        for (int i = length[g] - 1; i >= 0; --i)
            packed[out++] = guid[start[g] + i];
    }
    // The last two groups keep their byte order and only swap the two digits of each byte: "2345"
    // becomes "3254". All groups together give 32 characters and the terminator.
    for (int g = 3; g < 5; ++g)
    {
        for (int i = 0; i < length[g]; i += 2)
        {
            packed[out++] = guid[start[g] + i + 1];
            packed[out++] = guid[start[g] + i];
        }
    }
    packed[out] = 0;
    return TRUE;
}

BOOL PackedGuidToGuid(LPCWSTR packed, wchar_t* guid)
{
    if (!guid)
        return FALSE;
    guid[0] = 0;
    // wcsnlen looks at no more than 32 characters, so the packed code needs no terminator;
    // anything after the 32nd character is ignored.
    if (!packed || wcsnlen(packed, 32) < 32)
        return FALSE;
    const int length[5] = {8, 4, 4, 4, 12};
    int in = 0, out = 0;
    guid[out++] = L'{';
    for (int g = 0; g < 5; ++g)
    {
        if (g > 0)
            guid[out++] = L'-';
        if (g < 3)
        {
            // The index in stays at the start of the group until the whole group is copied: for
            // the second group it is 8, and i runs from 3 to 0 to read characters 11 down to 8.
            for (int i = length[g] - 1; i >= 0; --i)
                guid[out++] = packed[in + i];
        }
        else
        {
            for (int i = 0; i < length[g]; i += 2)
            {
                guid[out++] = packed[in + i + 1];
                guid[out++] = packed[in + i];
            }
        }
        in += length[g];
    }
    guid[out++] = L'}';
    guid[out] = 0;
    return TRUE;
}

void BytesToHexText(const BYTE* data, DWORD length, std::wstring& out)
{
    if (!data)
        return;
    wchar_t text[8];
    for (DWORD i = 0; i < length; ++i)
    {
        // A byte takes at most two digits and a blank, so 8 characters are enough; 10 gives "a "
        // and 0 gives "0 ".
        swprintf(text, 8, L"%x ", data[i]);
        out += text;
    }
}

void MultiStringToText(const BYTE* data, DWORD sizeBytes, std::wstring& out)
{
    if (!data)
        return;
    const wchar_t* text = reinterpret_cast<const wchar_t*>(data);
    // An odd last byte is dropped: 7 bytes count as 3 characters.
    const size_t count = sizeBytes / sizeof(wchar_t);
    size_t at = 0;
    // An empty string ends the list, as in REG_MULTI_SZ. "ab", "cd" and the closing null give "ab
    // cd ". Data without terminators ends at count instead.
    while (at < count && text[at] != 0)
    {
        size_t end = at;
        while (end < count && text[end] != 0)
            ++end;
        out.append(text + at, end - at);
        out += L' ';
        at = end + 1;
    }
}
