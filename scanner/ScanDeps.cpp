/*
 * Passes the scan engine's calls on to the core and helper services, with arguments and results
 * unchanged. Two functions differ from the plain pattern: GetProcessUserSid does its own work
 * against the process token, and FindInstalledPath goes to the installed-path tree.
 */
#include "scanner/ScanDeps.h"

#include <sddl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <memory>

#include "core/FilesAndFolders.h"
#include "core/LogFile.h"
#include "core/ProgramFolderTest.h"
#include "core/SystemServices.h"
#include "core/TextUtils.h"
#include "core/WindowsVersion.h"
#include "inventory/pathtree/InstalledPathTree.h"
#include "scanner/HelperUtils.h"

namespace scandeps {

BOOL GetLastPathComponent(LPCWSTR path, std::wstring& out)
{
    // The leading :: is essential in these forwarders: without it the name would resolve to the
    // scandeps function itself, which would call itself without end.
    return ::GetLastPathComponent(path, out);
}

BOOL GetParentFolderFromDrive(LPCWSTR path, std::wstring& out)
{
    return ::GetParentFolderFromDrive(path, out);
}

BOOL HasNoLetters(LPCWSTR text)
{
    return ::HasNoLetters(text);
}

BOOL StripTrailingParentheses(std::wstring& text)
{
    return ::StripTrailingParentheses(text);
}

BOOL StringArrayContainsNoCase(const std::vector<std::wstring>& entries, LPCWSTR text)
{
    return ::StringArrayContainsNoCase(entries, text);
}

BOOL PathExistsLong(LPCWSTR path)
{
    return ::PathExistsLong(path);
}

BOOL GetShellFolderPath(int csidl, wchar_t* buffer)
{
    return ::GetShellFolderPath(csidl, buffer);
}

BOOL IsProcessRunAsSessionUser(BOOL& runsAsSessionUser)
{
    return ::IsProcessRunAsSessionUser(runsAsSessionUser);
}

BOOL GetProcessUserSid(std::wstring& sid)
{
    sid.clear();
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return FALSE;
    DWORD size = 0;
    // This first call is expected to fail; it only reports how many bytes the user information
    // needs.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // At least one byte is allocated even when no size came back; the second query then fails and
    // FALSE is returned.
    std::unique_ptr<BYTE[]> info(new BYTE[size ? size : 1]);
    BOOL ok = GetTokenInformation(token, TokenUser, info.get(), size, &size);
    // Closed before the result is tested, so that both outcomes release the token.
    CloseHandle(token);
    if (!ok)
        return FALSE;
    LPWSTR text = nullptr;
    // The SID pointer points into info, which therefore has to outlive the conversion.
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(info.get())->User.Sid, &text))
        return FALSE;
    // Copied before LocalFree releases the text that the conversion allocated.
    sid = text;
    LocalFree(text);
    return TRUE;
}

BOOL GetSessionUserSid(std::wstring& sid)
{
    return ::GetSessionUserSid(sid);
}

BOOL GetSessionUserSidCached(std::wstring& sid)
{
    return ::GetSessionUserSidCached(sid);
}

BOOL IsWow64()
{
    return ::IsWow64();
}

BOOL NormalizeProgramFolderPath(LPCWSTR path, std::wstring& out)
{
    return ::NormalizeProgramFolderPath(path, out);
}

#if !KAJU_HELPER_BUILD
// Left out of helper builds under the same condition as its declaration, so engine code that calls
// it needs that condition too.
BOOL ReadFolderExclusionList(std::vector<std::wstring>& names, std::vector<DWORD>& data)
{
    return ::ReadFolderExclusionList(names, data);
}
#endif

BOOL FindInstalledPath(const std::wstring& folder, int& count, std::vector<std::wstring>* displayNames)
{
    // Calls the tree class directly; there is no global function of this name behind it.
    return InstalledPathTree::Find(folder, count, displayNames, nullptr);
}

BOOL FolderExistsLong(LPCWSTR path)
{
    return ::FolderExistsLong(path);
}

BOOL CountFolderEntries(LPCWSTR folder, int& counter)
{
    return ::CountFolderEntries(folder, counter);
}

void ListSubfoldersCounted(LPCWSTR folder, int& counter, std::vector<std::wstring>& out)
{
    ::ListSubfoldersCounted(folder, counter, out);
}

BOOL ResolveShortcutTarget(LPCWSTR shortcut, std::wstring& result, WORD timeoutMs)
{
    return ::ResolveShortcutTarget(shortcut, result, timeoutMs);
}

BOOL GetPathComponent(LPCWSTR path, int n, std::wstring& out)
{
    return ::GetPathComponent(path, n, out);
}

int CountBackslashes(LPCWSTR path)
{
    return ::CountBackslashes(path);
}

void GetUserMediaFolders(std::vector<std::wstring>& out)
{
    ::GetUserMediaFolders(out);
}

BOOL GetSessionUserName(std::wstring& out)
{
    return ::GetSessionUserName(out);
}

BOOL IsWindows10()
{
    return ::IsWindows10();
}

} // namespace scandeps
