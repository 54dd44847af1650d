#include "scanner/ScanDeps.h"

#include <sddl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <memory>

namespace scandeps {

namespace {

const wchar_t kSettingsRoot[] = L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\";

std::wstring TextOrEmpty(LPCWSTR text)
{
    return text ? std::wstring(text) : std::wstring();
}

} // namespace

BOOL GetLastPathComponent(LPCWSTR path, std::wstring& out)
{
    std::wstring text = TextOrEmpty(path);
    if (text.empty())
    {
        out.clear();
        return FALSE;
    }
    if (text.back() == L'\\')
        text.pop_back();
    size_t slash = text.rfind(L'\\');
    out = slash == std::wstring::npos ? text : text.substr(slash + 1);
    return TRUE;
}

BOOL GetParentFolderFromDrive(LPCWSTR path, std::wstring& out)
{
    std::wstring text = TextOrEmpty(path);
    out.clear();
    if (text.empty())
        return FALSE;
    size_t slash = text.rfind(L'\\');
    if (slash == std::wstring::npos)
        return FALSE;
    std::wstring before = text.substr(0, slash);
    size_t colon = before.rfind(L':');
    if (colon != std::wstring::npos && colon > 0)
        before = before.substr(colon - 1);
    out = before;
    return !out.empty();
}

BOOL HasNoLetters(LPCWSTR text)
{
    for (const wchar_t* p = text ? text : L""; *p; ++p)
        if (IsCharAlphaW(*p))
            return FALSE;
    return TRUE;
}

BOOL StripTrailingParentheses(std::wstring& text)
{
    auto trim = [](std::wstring& t) {
        size_t first = t.find_first_not_of(L' ');
        if (first == std::wstring::npos)
        {
            t.clear();
            return;
        }
        t = t.substr(first, t.find_last_not_of(L' ') - first + 1);
    };
    trim(text);
    if (text.empty() || text.back() != L')')
        return FALSE;
    size_t open = text.rfind(L'(');
    if (open == std::wstring::npos)
        return FALSE;
    text.erase(open);
    trim(text);
    return TRUE;
}

BOOL StringArrayContainsNoCase(const std::vector<std::wstring>& entries, LPCWSTR text)
{
    for (const auto& entry : entries)
        if (StrCmpIW(entry.c_str(), text ? text : L"") == 0)
            return TRUE;
    return FALSE;
}

BOOL PathExistsLong(LPCWSTR path)
{
    if (!path || !*path)
        return FALSE;
    if (wcslen(path) < MAX_PATH)
        return PathFileExistsW(path);
    std::wstring longPath = L"\\\\?\\";
    longPath += path;
    return GetFileAttributesW(longPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

BOOL GetShellFolderPath(int csidl, wchar_t* buffer)
{
    return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer));
}

BOOL IsProcessRunAsSessionUser(BOOL& runsAsSessionUser)
{
    runsAsSessionUser = TRUE;
    return TRUE;
}

BOOL GetProcessUserSid(std::wstring& sid)
{
    sid.clear();
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return FALSE;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<BYTE[]> info(new BYTE[size ? size : 1]);
    BOOL ok = GetTokenInformation(token, TokenUser, info.get(), size, &size);
    CloseHandle(token);
    if (!ok)
        return FALSE;
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(info.get())->User.Sid, &text))
        return FALSE;
    sid = text;
    LocalFree(text);
    return TRUE;
}

BOOL GetSessionUserSid(std::wstring& sid)
{
    return GetProcessUserSid(sid);
}

BOOL GetSessionUserSidCached(std::wstring& sid)
{
    if (!GetSessionUserSid(sid))
        return FALSE;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_USERS, sid.c_str(), 0, KEY_READ | (IsWow64() ? KEY_WOW64_64KEY : 0), &key) !=
        ERROR_SUCCESS)
    {
        sid.clear();
        return FALSE;
    }
    RegCloseKey(key);
    return TRUE;
}

BOOL IsWow64()
{
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

BOOL ReadSettingValues(LPCWSTR section, std::vector<std::wstring>& names, std::vector<DWORD>& data)
{
    std::wstring path = std::wstring(kSettingsRoot) + section;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return FALSE;
    for (DWORD index = 0;; ++index)
    {
        wchar_t name[2048];
        DWORD nameChars = ARRAYSIZE(name), type = 0, value = 0, size = sizeof(value);
        LONG rc = RegEnumValueW(key, index, name, &nameChars, nullptr, &type,
                                reinterpret_cast<BYTE*>(&value), &size);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS || type != REG_DWORD)
            continue;
        names.push_back(name);
        data.push_back(value);
    }
    RegCloseKey(key);
    return TRUE;
}

BOOL WriteSettingValues(LPCWSTR section, const std::vector<std::wstring>& names,
                        const std::vector<DWORD>& data)
{
    std::wstring path = std::wstring(kSettingsRoot) + section;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return FALSE;
    BOOL ok = TRUE;
    for (size_t i = 0; i < names.size() && i < data.size(); ++i)
        ok &= RegSetValueExW(key, names[i].c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data[i]),
                             sizeof(DWORD)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

BOOL GetProEditionLogsFolder(std::wstring& out)
{
    out.clear();
    return FALSE;
}

BOOL FindInstalledPath(const std::wstring& folder, int& count, std::vector<std::wstring>* displayNames)
{
    (void)folder;
    (void)count;
    (void)displayNames;
    return FALSE;
}

void LogError(LPCWSTR source, int line, LPCWSTR format, DWORD code)
{
    wchar_t text[256];
    swprintf(text, ARRAYSIZE(text), format, code);
    wchar_t lineText[512];
    swprintf(lineText, ARRAYSIZE(lineText), L"(%ls %d) %ls\n", source, line, text);
    OutputDebugStringW(lineText);
}

} // namespace scandeps
