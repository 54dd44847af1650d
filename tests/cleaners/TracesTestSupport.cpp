/*
 * Puts registry values, files, folders and file times of the current user into a chosen state and
 * reads back what is there, so a test can arrange a scene and check it afterwards. The helpers
 * share no state: a handle opened in one is closed before it returns. A failed open ends a helper
 * early, with false where it returns bool.
 */
#include "TracesTestSupport.h"
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

namespace tracestest {

void SetUserValue(const std::wstring &key, const std::wstring &name, const std::wstring &data)
{
    HKEY k = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
        return;
    // The size is in bytes and counts the terminating null: "abc" gives (3 + 1) * 2 = 8.
    RegSetValueExW(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
}

bool UserKeyExists(const std::wstring &key)
{
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

bool UserValueExists(const std::wstring &key, const std::wstring &name)
{
    return RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_ANY, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
}

void DeleteUserTree(const std::wstring &key)
{
    SHDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
}

bool WriteFileText(const std::wstring &path, const char *text)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    WriteFile(f, text, lstrlenA(text), &written, nullptr);
    CloseHandle(f);
    return true;
}

bool FileExists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void MakeFolders(const std::wstring &folder)
{
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
}

bool SetAccessedHoursAgo(const std::wstring &path, double hours)
{
    // Opening a folder needs FILE_FLAG_BACKUP_SEMANTICS; without it only files could be aged.
    HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t;
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    // FILETIME counts 100-nanosecond ticks, 36,000,000,000 to the hour, so 2 hours take off
    // 72,000,000,000. The 64-bit union carries the borrow from the low half into the high one.
    t.QuadPart -= static_cast<ULONGLONG>(hours * 36000000000.0);
    FILETIME when = {t.LowPart, t.HighPart};
    // Written as both times: a file changed after its last access reads odd.
    BOOL ok = SetFileTime(h, nullptr, &when, &when);
    CloseHandle(h);
    return ok != FALSE;
}

std::wstring ShellFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    // CSIDL_FLAG_CREATE makes the folder when the profile does not have it yet.
    if (FAILED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path)))
        return L"";
    return path;
}

} // namespace tracestest
