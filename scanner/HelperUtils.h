// Utilities of the leftover scan and of KajuUninHelper, which runs elevated
// and possibly under another account than the user logged on to the session:
// the session user's name, SID and token, shell folders resolved for that
// user, a table of common folders, and path helpers that also work beyond
// 260 characters. Failures are logged as "Last Error %d" under "Utils".
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// --- Path table and paths -----------------------------------------------------

// Entries, expanded and lower-cased: 0 %UserProfile%, 1 %ProgramFiles%,
// 2 %ProgramFiles(x86)%, 3 %SystemRoot%, 4 %AppData%, 5 %LocalAppdata%,
// 6 the paid edition's program folder, 7 "kajuunin.exe". Any other index
// gives an empty text.
const std::wstring& GetPathVariableTable(int index);
// The running executable's folder (computed once).
const std::wstring& GetModuleFolder();
// Replaces the text by its environment expansion (4096 characters).
void ExpandPathVariables(std::wstring& path);
// Bytes of the file; 0 when it cannot be measured.
ULONGLONG GetFileSizeLongPath(LPCWSTR path);
// "C:\Apps\Tool\x.exe" -> "C:\Apps"; FALSE and empty with fewer than two
// components.
BOOL GetTopTwoPathLevels(LPCWSTR path, std::wstring& out);
// A folder, also for paths of 260 characters and more.
BOOL IsDirectoryLong(LPCWSTR path);
// KajuUninHelper's form of FindExistingFilePathInText: for each dot after the
// first drive colon, the text from the drive letter through the dot and three
// characters is a candidate; the first that exists and is no folder gives
// TRUE. Candidates of 260 characters and more are tested too. out keeps the
// last candidate tried (unchanged without a colon or a dot).
BOOL ExtractExistingPathFromCommand(LPCWSTR command, std::wstring& out);

// --- Session user -------------------------------------------------------------

// The SID text of a local account.
BOOL LookupUserSidText(LPCWSTR userName, std::wstring& out);
// The session user's SID text.
BOOL GetSessionUserSid(std::wstring& out);
// The session user's SID once HKEY_USERS\<SID> is known to exist (kept for
// the process once found).
BOOL GetSessionUserSidCached(std::wstring& out);
inline BOOL GetLoadedSessionUserSid(std::wstring& out)
{
    return GetSessionUserSidCached(out);
}
// TRUE when it could be told; same = the process's user name equals the
// session user's exactly. The first answer is kept for the process.
BOOL IsProcessRunAsSessionUser(BOOL& same);
inline BOOL IsProcessUserSessionUser(BOOL& same)
{
    return IsProcessRunAsSessionUser(same);
}

// A token handle of the holder's own: closed when the holder lets it go, so
// the token stays usable while the cache drops or replaces its copy.
struct UserTokenHolder
{
    HANDLE token = nullptr;

    UserTokenHolder() = default;
    UserTokenHolder(const UserTokenHolder&) = delete;
    UserTokenHolder& operator=(const UserTokenHolder&) = delete;
    ~UserTokenHolder() { Reset(); }
    void Reset()
    {
        if (token)
            CloseHandle(token);
        token = nullptr;
    }
    // Hands the handle over; the holder is empty afterwards.
    HANDLE Release()
    {
        HANDLE handle = token;
        token = nullptr;
        return handle;
    }
};

// A primary token duplicated from a process of the session user, in the
// holder (an earlier token of the holder is closed first).
BOOL AcquireSessionUserToken(UserTokenHolder& holder);
// A handle of the holder's own to the cached session-user token while that
// still answers, else to a new one; gives up for good after 51 failures in a
// row.
BOOL AcquireUserToken(UserTokenHolder& holder);
constexpr int MaxTokenFailures = 51;

// The shell folder's current path for the session user (the process's own
// folders when the token is not needed or cannot be had). The buffer holds
// at least MAX_PATH characters.
BOOL GetShellFolderPath(int csidl, wchar_t* path);
// Documents, Pictures, Music and Videos, each one the shell gives.
void GetUserMediaFolders(std::vector<std::wstring>& out);

// How the process's own user name is read (GetUserNameW by default); tests
// replace it to run "under another account" than the session's, and reset
// the process-wide session caches.
using ProcessUserNameQuery = BOOL (*)(std::wstring& out);
void SetProcessUserNameQuery(ProcessUserNameQuery query);
void ResetSessionUserCaches();
