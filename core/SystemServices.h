// Questions about the running system and its user, and talking to the user
// and to the shell: the message box that honours the skip settings, the
// user's SID and session, the default browser, the web search, web addresses,
// plausible install folders, and two window helpers.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

// --- Message boxes ------------------------------------------------------------

// Kinds of MessageBoxWithSkip: 0 reads General\"Skip Info", 1 General\"Skip Warn";
// 2 is read by no setting: what the deletion guard kept is always shown.
enum : int
{
    MessageKindInfo = 0,
    MessageKindWarning = 1,
    MessageKindAlwaysShown = 2,
};

// The owner that boxes get when the caller passes no window (the program's
// main window once it has one).
void SetAppMainWindow(HWND window);
HWND GetAppMainWindow();

// When the kind's skip setting is nonzero, no box is shown and the result is
// -1 (callers of a yes/no box take every answer but IDNO as consent). A
// missing setting is written as 0. Other kinds always show the box.
int MessageBoxWithSkip(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style, int kind);

// What answers a box instead of the system's message box: a test or a
// scripted run installs one; null restores the system's box.
using MessageBoxAnswerFunction = int (*)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style);
void SetMessageBoxAnswerFunction(MessageBoxAnswerFunction function);

// --- User and session ---------------------------------------------------------

// The string SID of the account the process runs under; empty on failure.
void GetCurrentUserSid(std::wstring& out);
// The user name of this server's current Terminal Services session; logs
// "Last Error %d" and gives FALSE on failure.
BOOL GetSessionUserName(std::wstring& out);

// Where GetSessionUserName asks (WTSQuerySessionInformationW by default). A
// test replaces it to meet a session whose user is not the process's.
using SessionUserNameQuery = BOOL (*)(std::wstring& out);
void SetSessionUserNameQuery(SessionUserNameQuery query);

// --- Shell and web ------------------------------------------------------------

// The file name of the default browser's executable (https association, else
// http); empty when none is found. The full path goes to exePath when given.
std::wstring GetDefaultBrowser(std::wstring* exePath);

// The query address of the web search; the encoded text follows it.
extern const wchar_t* const WebSearchQueryAddress;
// The search address for the text, every character outside the unreserved
// set percent-encoded as UTF-8 ("&" becomes "%26", a blank "%20"). FALSE for
// an empty text or one of 3700 characters or more.
BOOL BuildWebSearchAddress(LPCWSTR text, std::wstring& address);
// Opens that address with the shell's "open" verb.
void SearchWithGoogle(LPCWSTR text);

// TRUE for a text starting with "www." (any case, then "http://" is put in
// front), "http:" or "https:"; any other text gives FALSE unchanged.
BOOL NormalizeWebUrl(std::wstring& url);

// --- Program folders ----------------------------------------------------------

// TRUE when the folder may stand as an installed program's folder: a drive
// path that is not a root, Program Files, Program Files (x86) or Windows.
BOOL IsPlausibleInstallFolder(LPCWSTR folder);
// The paid edition's logs folder (its "LogsDir" setting).
BOOL GetProEditionLogsFolder(std::wstring& out);
// The folder of "Fuze (per-user)", which its uninstall entry does not name.
BOOL GetFuzeInstallFolder(LPCWSTR displayName, LPCWSTR uninstallCommand, std::wstring& out);

// --- Window helpers -----------------------------------------------------------

// Waits for the handle while dispatching every message of the calling
// thread. TRUE when the handle is signalled, FALSE when the wait fails.
BOOL WaitThreadPumping(HANDLE handle);
// Sorts the item's children, then theirs, depth first.
void SortTreeChildrenRecursive(HWND tree, HTREEITEM item);
