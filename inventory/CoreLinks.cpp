/*
 * Answers small questions about the account, the process, folders and Windows Installer GUIDs.
 * Each group of functions is compiled under its own macro from CoreLinks.h, so it does not clash
 * with a core header that declares the same functions. The folder tests drop trailing backslashes
 * and then compare whole paths without regard to case, so a refused folder does not rule out its
 * subfolders. The two GUID conversions share one order table, read in opposite directions.
 */
#include "inventory/CoreLinks.h"

#include <shlobj.h>
#include <cwctype>
#include <cwchar>
#include <shlwapi.h>

#include <initializer_list>
#include <memory>
#include <vector>
#include <sddl.h>

namespace {

std::wstring WithoutTrailingBackslash(std::wstring path)
{
    // Stopping at three characters keeps the backslash of "C:\", while "C:\Apps\" becomes
    // "C:\Apps".
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    return path;
}

bool IsDrivePath(const std::wstring& path)
{
    return path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\';
}

bool IsDriveRoot(const std::wstring& path)
{
    return path.size() <= 3 && path.size() >= 2 && path[1] == L':';
}

bool SameFolderAs(const std::wstring& path, int csidl)
{
    wchar_t folder[MAX_PATH] = {};
    // A folder that the shell cannot name matches nothing, so it never causes a refusal.
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder)) || !folder[0])
        return false;
    return _wcsicmp(path.c_str(), WithoutTrailingBackslash(folder).c_str()) == 0;
}

bool IsOneOfFolders(const std::wstring& path, std::initializer_list<int> csidls)
{
    for (int csidl : csidls)
        if (SameFolderAs(path, csidl))
            return true;
    return false;
}

} // namespace

#if KAJU_INVENTORY_OWN_SYSTEM_SERVICES
void GetCurrentUserSid(std::wstring& out)
{
    out.clear();
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return;
    DWORD size = 0;
    // This first call passes no buffer and serves to learn the size needed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<BYTE[]> buffer(new BYTE[size ? size : 1]);
    LPWSTR text = nullptr;
    // The SID points into buffer, which must therefore outlive the conversion to text.
    if (GetTokenInformation(token, TokenUser, buffer.get(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) {
        out = text;
        LocalFree(text);
    }
    CloseHandle(token);
}

BOOL IsPlausibleInstallFolder(LPCWSTR folder)
{
    const std::wstring path = WithoutTrailingBackslash(folder ? folder : L"");
    if (path.empty() || IsDriveRoot(path))
        return FALSE;
    // Built on the first call and reused, so later calls make no shell queries.
    static const std::vector<std::wstring> refused = [] {
        std::vector<std::wstring> folders;
        for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86, CSIDL_WINDOWS}) {
            wchar_t folder[MAX_PATH] = {};
            if (SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder)) && folder[0])
                folders.push_back(WithoutTrailingBackslash(folder));
        }
        return folders;
    }();
    for (const std::wstring& folder : refused)
        if (_wcsicmp(path.c_str(), folder.c_str()) == 0)
            return FALSE;
    return TRUE;
}
#endif

#if KAJU_INVENTORY_OWN_FOLDER_TEST
BOOL IsProgramFolderScannable(LPCWSTR path)
{
    const std::wstring folder = WithoutTrailingBackslash(path ? path : L"");
    // Relative and network paths fail the drive test; "C:\" passes it and is caught by the root
    // test.
    if (!IsDrivePath(folder) || IsDriveRoot(folder))
        return FALSE;
    return IsOneOfFolders(folder, {CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86,
                                   CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROFILE, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA,
                                   CSIDL_COMMON_APPDATA, CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL})
               ? FALSE
               : TRUE;
}
#endif

#if KAJU_INVENTORY_OWN_PACKED_GUIDS
namespace {
// Character order of the packed form: each group reversed, the last eight
// bytes with their two hex digits swapped.
const int PackedOrder[32] = {8,  7,  6,  5,  4,  3,  2,  1,  13, 12, 11, 10, 18, 17, 16, 15,
                             21, 20, 23, 22, 26, 25, 28, 27, 30, 29, 32, 31, 34, 33, 36, 35};
} // namespace

BOOL GuidToPackedGuid(LPCWSTR guid, wchar_t* packed)
{
    packed[0] = L'\0';
    // The length is tested before the braces, so index 37 is within the text.
    if (!guid || wcslen(guid) != 38 || guid[0] != L'{' || guid[37] != L'}')
        return FALSE;
    for (int i = 1; i < 37; ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? guid[i] != L'-' : !iswxdigit(guid[i]))
            return FALSE;
    }
    for (int i = 0; i < 32; ++i)
        packed[i] = guid[PackedOrder[i]];
    packed[32] = L'\0';
    return TRUE;
}

BOOL PackedGuidToGuid(LPCWSTR packed, wchar_t* guid)
{
    if (!packed || wcslen(packed) < 32)
        return FALSE;
    // The template supplies braces, dashes and terminator; the loop overwrites just the 32 digits.
    wcscpy(guid, L"{00000000-0000-0000-0000-000000000000}");
    for (int i = 0; i < 32; ++i)
        guid[PackedOrder[i]] = packed[i];
    return TRUE;
}
#endif

#if KAJU_INVENTORY_OWN_WOW64_TEST
BOOL IsWow64()
{
    BOOL wow64 = FALSE;
    // A failed query counts as not running under WOW64.
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}
#endif
