// The core services the scan engine uses, reached through one place so that
// the engine's code names each service once. Each function here forwards to
// the core service of the same name where that service exists in this tree.
#pragma once

#include <windows.h>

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

// --- Settings (KajuUnin's folder-exclusion list) -------------------------------
BOOL ReadSettingValues(LPCWSTR section, std::vector<std::wstring>& names, std::vector<DWORD>& data);
BOOL WriteSettingValues(LPCWSTR section, const std::vector<std::wstring>& names,
                        const std::vector<DWORD>& data);
BOOL GetProEditionLogsFolder(std::wstring& out);

// --- Installed programs ---------------------------------------------------------
// The install-folder tree of the listed programs, under its lock.
BOOL FindInstalledPath(const std::wstring& folder, int& count, std::vector<std::wstring>* displayNames);

// --- Log -----------------------------------------------------------------------------
void LogError(LPCWSTR source, int line, LPCWSTR format, DWORD code);

} // namespace scandeps
