/*
 * Resolves folders, accounts and tokens for the user of the session even when the process runs
 * under a different account, and supplies path helpers that switch method at 260 characters. The
 * session half builds up in steps: a user name gives a SID, the SID picks out a running process,
 * and that process's token lets the shell answer for its user. Results are kept in one
 * mutex-guarded state, and failures are not cached as answers, though failed token attempts are
 * counted. GetShellFolderPath sits on top and falls back to the process's own folders when a step
 * fails. The path table and module folder are computed once and then only read, so they need no
 * lock.
 */
#include "scanner/HelperUtils.h"

#include "core/CRegistry.h"
#include "core/CZNFile.h"
#include "core/FilesAndFolders.h"
#include "core/LogFile.h"
#include "core/SystemServices.h"
#include "core/WindowsVersion.h"

#include <sddl.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <wtsapi32.h>

#include <algorithm>
#include <cwctype>
#include <mutex>

namespace {

constexpr DWORD ExpandChars = 4096;
// MAX_PATH counts the terminating NUL, so 259 characters is the longest ordinary path; a wcslen of
// 260 or more takes the long-path branch.
constexpr size_t LongPathChars = 260;

// Callers pass their own __LINE__, so the log points at the step that failed and not at this
// helper.
void LogLastError(int line, DWORD error)
{
    LogPrint(LOG_LEVEL_ERROR, L"Utils", line, L"Last Error %d", static_cast<int>(error));
}

BOOL ReadOwnUserName(std::wstring& out)
{
    wchar_t name[1024] = {};
    DWORD chars = 1024;
    if (!GetUserNameW(name, &chars))
        return FALSE;
    out = name;
    return TRUE;
}

// Process-wide session state; every use holds the lock.
struct SessionState
{
    std::mutex lock;
    // Until this is true runAsSessionUser means nothing; it is set only after both names were
    // read.
    bool runAsKnown = false;
    BOOL runAsSessionUser = FALSE;
    // Empty means not found yet; it is filled only once the user's hive has opened under
    // HKEY_USERS.
    std::wstring sid;
    // Owned by the cache and never handed out itself; callers get duplicates through
    // LendCachedToken.
    HANDLE token = nullptr;
    // Failures in a row: a success sets it back to 0, and at MaxTokenFailures AcquireUserToken
    // stops trying.
    int tokenFailures = 0;
    ProcessUserNameQuery userNameQuery = &ReadOwnUserName;
};

SessionState& Session()
{
    static SessionState state;
    return state;
}

std::wstring Lowered(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(towlower(c));
    return text;
}

} // namespace

// --- Path table and paths -----------------------------------------------------

const std::wstring& GetPathVariableTable(int index)
{
    // Built on the first call from the environment of that moment. The vector does not change
    // afterwards, so the returned references stay valid for the process.
    static const std::vector<std::wstring> table = [] {
        const wchar_t* const entries[8] = {
            L"%UserProfile%", L"%ProgramFiles%", L"%ProgramFiles(x86)%", L"%SystemRoot%", L"%AppData%",
            L"%LocalAppdata%", L"%ProgramFiles%\\ZN Kaju Group\\Kaju Uninstaller Pro\\", L"KajuUnin.exe",
        };
        std::vector<std::wstring> built;
        for (const wchar_t* entry : entries)
        {
            std::wstring path = entry;
            ExpandPathVariables(path);
            built.push_back(Lowered(path));
        }
        return built;
    }();
    static const std::wstring none;
    if (index < 0 || static_cast<size_t>(index) >= table.size())
        return none;
    return table[index];
}

const std::wstring& GetModuleFolder()
{
    static const std::wstring folder = [] {
        std::vector<wchar_t> buffer(4096, 0);
        GetModuleFileNameW(nullptr, buffer.data(), 4096);
        std::wstring path = buffer.data();
        size_t slash = path.rfind(L'\\');
        // The backslash is dropped with the file name: "C:\Apps\x.exe" gives "C:\Apps", so callers
        // add their own separator.
        return slash == std::wstring::npos ? path : path.substr(0, slash);
    }();
    return folder;
}

void ExpandPathVariables(std::wstring& path)
{
    std::vector<wchar_t> buffer(ExpandChars, 0);
    DWORD n = ExpandEnvironmentStringsW(path.c_str(), buffer.data(), ExpandChars);
    // The returned count includes the NUL. Zero is a failure and a count above the buffer means
    // the result did not fit; in both cases the path keeps its old text.
    if (n != 0 && n <= ExpandChars)
        path = buffer.data();
}

// A result of 0 is ambiguous: an empty file, a missing one and a null or empty path all give it.
ULONGLONG GetFileSizeLongPath(LPCWSTR path)
{
    if (!path || !*path)
        return 0;
    if (wcslen(path) >= LongPathChars)
    {
        CZNFile file;
        if (!file.Open(path, CZNFile::modeRead | CZNFile::shareDenyNone))
            return 0;
        return file.GetLength();
    }
    struct _stat64 status;
    if (_wstat64(path, &status) != 0)
        return 0;
    return static_cast<ULONGLONG>(status.st_size);
}

BOOL GetTopTwoPathLevels(LPCWSTR path, std::wstring& out)
{
    out.clear();
    if (!path)
        return FALSE;
    std::wstring text = path;
    size_t first = text.find(L'\\');
    // Refuses text without a backslash, text that starts with one (such as a network path), and
    // text that ends at its first one, such as "C:\".
    if (first == std::wstring::npos || first == 0 || first + 1 >= text.size())
        return FALSE;
    size_t second = text.find(L'\\', first + 1);
    // For "C:\Apps\Tool\x.exe" first is 2 and second is 7, so four characters from index 3 give
    // "Apps". Without a second backslash the rest of the text is the component.
    std::wstring secondComponent = text.substr(first + 1, second == std::wstring::npos ? std::wstring::npos
                                                                                       : second - first - 1);
    if (secondComponent.empty())
        return FALSE;
    out = text.substr(0, first) + L"\\" + secondComponent;
    return TRUE;
}

BOOL IsDirectoryLong(LPCWSTR path)
{
    if (!path || !*path)
        return FALSE;
    if (wcslen(path) < LongPathChars)
        return PathIsDirectoryW(path) ? TRUE : FALSE;
    std::wstring prefixed = path;
    // The prefix lifts the MAX_PATH limit of GetFileAttributesW; a path that already carries it
    // must not get it twice.
    if (prefixed.compare(0, 4, L"\\\\?\\") != 0)
        prefixed.insert(0, L"\\\\?\\");
    DWORD attributes = GetFileAttributesW(prefixed.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL ExtractExistingPathFromCommand(LPCWSTR command, std::wstring& out)
{
    if (!command)
        return FALSE;
    const std::wstring text = command;
    size_t colon = text.find(L':');
    if (colon == std::wstring::npos || text.find(L'.', colon + 1) == std::wstring::npos)
        return FALSE;
    // The drive letter is the character before the colon, so an opening quote or other text ahead
    // of it is left out.
    size_t start = colon > 0 ? colon - 1 : 0;
    // Each dot is tried because folder names may hold dots too: in "C:\a.b\t.exe /x" the first dot
    // gives "C:\a.b\t", the second "C:\a.b\t.exe". The end is clipped to the text, so a shorter
    // extension at the very end still works.
    for (size_t dot = text.find(L'.', colon + 1); dot != std::wstring::npos; dot = text.find(L'.', dot + 1))
    {
        size_t end = std::min(dot + 4, text.size());
        out = text.substr(start, end - start);
        // One look at the disk: a file there, not a folder.
        if (FileExistsLong(out.c_str()))
            return TRUE;
    }
    return FALSE;
}

// --- Session user -------------------------------------------------------------

void SetProcessUserNameQuery(ProcessUserNameQuery query)
{
    std::lock_guard<std::mutex> guard(Session().lock);
    // Null restores the default. An answer already cached by IsProcessRunAsSessionUser stays in
    // force until ResetSessionUserCaches is called.
    Session().userNameQuery = query ? query : &ReadOwnUserName;
}

// Also clears the failure count, which lets AcquireUserToken try again after it has given up. The
// installed user name query is kept.
void ResetSessionUserCaches()
{
    SessionState& state = Session();
    std::lock_guard<std::mutex> guard(state.lock);
    state.runAsKnown = false;
    state.runAsSessionUser = FALSE;
    state.sid.clear();
    if (state.token)
        CloseHandle(state.token);
    state.token = nullptr;
    state.tokenFailures = 0;
}

BOOL LookupUserSidText(LPCWSTR userName, std::wstring& out)
{
    // A SID has 8 fixed bytes and at most 15 sub-authorities of 4 bytes: 8 + 15 * 4 = 68.
    BYTE sid[68];
    DWORD sidSize = sizeof sid;
    std::vector<wchar_t> domain(8191, 0);
    DWORD domainChars = 8191;
    SID_NAME_USE use;
    if (!userName || !LookupAccountNameW(nullptr, userName, sid, &sidSize, domain.data(), &domainChars, &use))
    {
        LogLastError(__LINE__, GetLastError());
        return FALSE;
    }
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
    {
        LogLastError(__LINE__, GetLastError());
        return FALSE;
    }
    out = text;
    LocalFree(text);
    return TRUE;
}

BOOL GetSessionUserSid(std::wstring& out)
{
    out.clear();
    std::wstring user;
    if (!GetSessionUserName(user))
    {
        LogLastError(__LINE__, GetLastError());
        return FALSE;
    }
    return LookupUserSidText(user.c_str(), out);
}

BOOL GetSessionUserSidCached(std::wstring& out)
{
    SessionState& state = Session();
    {
        // The lock covers only the look at the cache, not the slow lookup below. Two threads may
        // therefore both do the lookup, and the later one stores its result over the other's.
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.sid.empty())
        {
            out = state.sid;
            return TRUE;
        }
    }
    std::wstring sid;
    if (!GetSessionUserSid(sid))
    {
        LogLastError(__LINE__, GetLastError());
        out.clear();
        return FALSE;
    }
    CRegistry users;
    REGSAM view = IsWow64() ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    // Opening the key proves that the user's hive is loaded. If it is not, nothing is cached, so a
    // later call can succeed after the hive appears.
    if (!users.Connect(HKEY_USERS) || !users.Open(sid.c_str(), KEY_READ | view))
    {
        out.clear();
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(state.lock);
    state.sid = sid;
    out = sid;
    return TRUE;
}

BOOL IsProcessRunAsSessionUser(BOOL& same)
{
    SessionState& state = Session();
    ProcessUserNameQuery query;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.runAsKnown)
        {
            same = state.runAsSessionUser;
            return TRUE;
        }
        // Copied under the lock and called after it is released, so the query may take its time
        // without blocking the other users of the state.
        query = state.userNameQuery;
    }
    std::wstring own, session;
    if (!query(own))
    {
        LogLastError(__LINE__, GetLastError());
        return FALSE;
    }
    if (!GetSessionUserName(session))
    {
        LogLastError(__LINE__, GetLastError());
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(state.lock);
    state.runAsKnown = true;
    // An exact, case-sensitive comparison of the bare names.
    state.runAsSessionUser = (own == session);
    same = state.runAsSessionUser;
    return TRUE;
}

// Takes no lock and uses GetSessionUserSid, not the cached form: AcquireUserToken calls this while
// holding the state's mutex, which is not recursive.
BOOL AcquireSessionUserToken(UserTokenHolder& holder)
{
    holder.Reset();
    std::wstring sid;
    if (!GetSessionUserSid(sid))
    {
        LogLastError(__LINE__, GetLastError());
        return FALSE;
    }
    WTS_PROCESS_INFOW* processes = nullptr;
    DWORD count = 0;
    if (!WTSEnumerateProcessesW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &processes, &count))
    {
        LogLastError(__LINE__, GetLastError());
        return FALSE;
    }
    // Stops at the first process that yields a token. One that cannot be opened or duplicated is
    // logged and passed over, since another process of the same user may still serve.
    for (DWORD i = 0; i < count && !holder.token; ++i)
    {
        LPWSTR text = nullptr;
        if (!processes[i].pUserSid || !ConvertSidToStringSidW(processes[i].pUserSid, &text))
            continue;
        bool sessionUsers = (sid == text);
        LocalFree(text);
        if (!sessionUsers)
            continue;
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, TRUE, processes[i].ProcessId);
        if (!process)
        {
            LogLastError(__LINE__, GetLastError());
            continue;
        }
        HANDLE token = nullptr;
        if (!OpenProcessToken(process, TOKEN_DUPLICATE, &token))
        {
            LogLastError(__LINE__, GetLastError());
            CloseHandle(process);
            continue;
        }
        const DWORD access = TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ADJUST_DEFAULT |
                             TOKEN_ADJUST_SESSIONID;
        if (!DuplicateTokenEx(token, access, nullptr, SecurityImpersonation, TokenPrimary, &holder.token))
        {
            LogLastError(__LINE__, GetLastError());
            holder.token = nullptr;
        }
        CloseHandle(token);
        CloseHandle(process);
    }
    WTSFreeMemory(processes);
    if (!holder.token)
    {
        LogPrint(LOG_LEVEL_ERROR, L"Utils", __LINE__, L"Last Error %d , SID = %s", static_cast<int>(GetLastError()),
                 sid.c_str());
        return FALSE;
    }
    return TRUE;
}

namespace {

bool TokenAnswers(HANDLE token)
{
    std::vector<BYTE> buffer(100);
    DWORD size = 0;
    if (GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size))
        return true;
    // A buffer that is too small fails but reports the size needed, so the call is repeated with
    // room enough. A size still at 0 means the token itself did not answer.
    if (size == 0)
        return false;
    buffer.resize(size + 10);
    return GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size) != FALSE;
}

// A handle of the caller's own to the cached token: the cache may close or
// replace its handle (another thread, ResetSessionUserCaches) at any time.
bool LendCachedToken(HANDLE cached, UserTokenHolder& holder)
{
    HANDLE own = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), cached, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return false;
    holder.token = own;
    return true;
}

} // namespace

BOOL AcquireUserToken(UserTokenHolder& holder)
{
    holder.Reset();
    SessionState& state = Session();
    // Held through the whole acquisition, so only one thread at a time replaces the cached token
    // or changes the failure count.
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.tokenFailures >= MaxTokenFailures)
    {
        LogPrint(LOG_LEVEL_ERROR, L"Utils", __LINE__, L"Last Error %d", static_cast<int>(ERROR_CANCELLED));
        return FALSE;
    }
    if (state.token && TokenAnswers(state.token) && LendCachedToken(state.token, holder))
    {
        state.tokenFailures = 0;
        return TRUE;
    }
    UserTokenHolder fresh;
    // The fresh token enters the cache only after the caller's duplicate exists. If either step
    // fails, fresh closes its own handle and the old cache entry stays.
    if (AcquireSessionUserToken(fresh) && LendCachedToken(fresh.token, holder))
    {
        if (state.token)
            CloseHandle(state.token);
        state.token = fresh.Release();
        state.tokenFailures = 0;
        return TRUE;
    }
    LogLastError(__LINE__, GetLastError());
    ++state.tokenFailures;
    return FALSE;
}

BOOL GetShellFolderPath(int csidl, wchar_t* path)
{
    if (!path)
        return FALSE;
    BOOL same = TRUE;
    if (!IsProcessRunAsSessionUser(same))
    {
        LogLastError(__LINE__, GetLastError());
        // When the accounts cannot be compared they are taken as equal, which leads to the
        // process's own folders without a token.
        same = TRUE;
    }
    if (!same)
    {
        UserTokenHolder holder;
        if (AcquireUserToken(holder) &&
            SUCCEEDED(SHGetFolderPathW(nullptr, csidl, holder.token, SHGFP_TYPE_CURRENT, path)))
            return TRUE;
        LogLastError(__LINE__, GetLastError());
    }
    return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path));
}

// Appends to out without clearing it; a folder the shell does not give is skipped, and two that
// share a path appear twice.
void GetUserMediaFolders(std::vector<std::wstring>& out)
{
    for (int csidl : {CSIDL_PERSONAL, CSIDL_MYPICTURES, CSIDL_MYMUSIC, CSIDL_MYVIDEO})
    {
        wchar_t path[MAX_PATH] = {};
        if (GetShellFolderPath(csidl, path))
            out.push_back(path);
    }
}
