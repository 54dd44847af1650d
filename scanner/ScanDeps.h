// The core services the scan engine uses, reached through one place so that
// the engine's code names each service once. Each function here forwards to
// the core or helper service of the same name.
#pragma once

#include <windows.h>

#include "core/LogFile.h"

#include <string>
#include <vector>

namespace scandeps {

// --- Text and path strings ---------------------------------------------------
BOOL GetLastPathComponent(LPCWSTR path, std::wstring& out);
BOOL GetParentFolderFromDrive(LPCWSTR path, std::wstring& out);
BOOL HasNoLetters(LPCWSTR text);
BOOL StripTrailingParentheses(std::wstring& text);
BOOL StringArrayContainsNoCase(const std::vector<std::wstring>& entries, LPCWSTR text);

// --- Files -------------------------------------------------------------------
BOOL PathExistsLong(LPCWSTR path);

// --- Session user and shell folders ------------------------------------------
// The folder's current path for the session user into a buffer of MAX_PATH
// characters or more.
BOOL GetShellFolderPath(int csidl, wchar_t* buffer);
BOOL IsProcessRunAsSessionUser(BOOL& runsAsSessionUser);
BOOL GetSessionUserSidCached(std::wstring& sid);
BOOL GetSessionUserSid(std::wstring& sid);
// The SID text of the account the process runs under.
BOOL GetProcessUserSid(std::wstring& sid);
// TRUE when this 32-bit process runs on 64-bit Windows.
BOOL IsWow64();

// --- Program folders --------------------------------------------------------------
// Quotes, drive-letter test, trailing backslash, environment references, long
// form, drive root: the normalisation shared with the program-folder test.
BOOL NormalizeProgramFolderPath(LPCWSTR path, std::wstring& out);
#if !KAJU_HELPER_BUILD
// KajuUnin's folder-exclusion list with its default row.
BOOL ReadFolderExclusionList(std::vector<std::wstring>& names, std::vector<DWORD>& data);
#endif

// --- Installed programs ---------------------------------------------------------
// The install-folder tree of the listed programs, under its lock.
BOOL FindInstalledPath(const std::wstring& folder, int& count, std::vector<std::wstring>* displayNames);

// --- Log -----------------------------------------------------------------------------
// An error line; the format is a literal of the engine (see LogPrint).
template <size_t N, typename... Args> void LogError(LPCWSTR source, int line, const wchar_t (&format)[N], Args... args)
{
    LogPrint(LOG_LEVEL_ERROR, source, line, format, args...);
}

// --- Folder listings, shortcuts and per-program rules ---------------------------
BOOL FolderExistsLong(LPCWSTR path);
BOOL CountFolderEntries(LPCWSTR folder, int& counter);
void ListSubfoldersCounted(LPCWSTR folder, int& counter, std::vector<std::wstring>& out);
BOOL ResolveShortcutTarget(LPCWSTR shortcut, std::wstring& result, WORD timeoutMs);
BOOL GetPathComponent(LPCWSTR path, int n, std::wstring& out);
int CountBackslashes(LPCWSTR path);
void GetUserMediaFolders(std::vector<std::wstring>& out);
BOOL GetSessionUserName(std::wstring& out);
BOOL IsWindows10();

} // namespace scandeps
