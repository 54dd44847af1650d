#include "core/SystemServices.h"

#include "core/CRegistry.h"
#include "core/CVersion.h"
#include "core/FilesAndFolders.h"
#include "core/LogFile.h"
#include "core/SettingsStore.h"

#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wtsapi32.h>

#include <atomic>
#include <cwchar>
#include <vector>

namespace {

std::atomic<HWND> g_appMainWindow{nullptr};
std::atomic<MessageBoxAnswerFunction> g_answerBox{nullptr};

BOOL QuerySessionUserName(std::wstring& out)
{
    LPWSTR name = nullptr;
    DWORD bytes = 0;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSUserName, &name, &bytes))
        return FALSE;
    out = name ? name : L"";
    WTSFreeMemory(name);
    return TRUE;
}

std::atomic<SessionUserNameQuery> g_sessionUserQuery{&QuerySessionUserName};

const wchar_t* SkipSettingName(int kind)
{
    if (kind == MessageKindInfo)
        return L"Skip Info";
    if (kind == MessageKindWarning)
        return L"Skip Warn";
    return nullptr;
}

std::wstring ShellFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return std::wstring();
    return path;
}

std::wstring WithoutEnclosingQuotes(const std::wstring& text)
{
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"')
        return text.substr(1, text.size() - 2);
    return text;
}

} // namespace

// --- Message boxes ------------------------------------------------------------

void SetAppMainWindow(HWND window)
{
    g_appMainWindow = window;
}

HWND GetAppMainWindow()
{
    return g_appMainWindow;
}

void SetMessageBoxAnswerFunction(MessageBoxAnswerFunction function)
{
    g_answerBox = function;
}

int MessageBoxWithSkip(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style, int kind)
{
    if (!owner || !IsWindow(owner))
    {
        owner = GetAppMainWindow();
        if (owner && !IsWindow(owner))
            owner = nullptr;
    }
    if (const wchar_t* setting = SkipSettingName(kind))
    {
        DWORD skip = 0;
        if (!ReadSettingDword(L"General\\", setting, skip))
        {
            skip = 0;
            WriteSettingDword(L"General\\", setting, 0);
        }
        if (skip != 0)
            return -1;
    }
    if (MessageBoxAnswerFunction answer = g_answerBox)
        return answer(owner, text, caption, style);
    return MessageBoxW(owner, text, caption, style);
}

// --- User and session ---------------------------------------------------------

void GetCurrentUserSid(std::wstring& out)
{
    out.clear();
    wchar_t user[1024] = {};
    DWORD userChars = 1024;
    if (!GetUserNameW(user, &userChars))
        return;
    BYTE sid[256];
    DWORD sidSize = sizeof sid;
    wchar_t domain[1024] = {};
    DWORD domainChars = 1024;
    SID_NAME_USE use;
    if (!LookupAccountNameW(nullptr, user, sid, &sidSize, domain, &domainChars, &use))
        return;
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return;
    out = text;
    LocalFree(text);
}

void SetSessionUserNameQuery(SessionUserNameQuery query)
{
    g_sessionUserQuery = query ? query : &QuerySessionUserName;
}

BOOL GetSessionUserName(std::wstring& out)
{
    SessionUserNameQuery query = g_sessionUserQuery;
    if (query(out))
        return TRUE;
    LogPrint(LOG_LEVEL_ERROR, __FILE__, __LINE__, L"Last Error %d", static_cast<int>(GetLastError()));
    return FALSE;
}

// --- Shell and web ------------------------------------------------------------

std::wstring GetDefaultBrowser(std::wstring* exePath)
{
    const wchar_t* const choiceKeys[] = {
        L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\https\\UserChoice\\",
        L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice\\",
    };
    CRegistry choice(HKEY_CURRENT_USER);
    if (!choice.Open(choiceKeys[0], KEY_READ) && !choice.Open(choiceKeys[1], KEY_READ))
        return std::wstring();
    std::wstring progId;
    if (!choice.GetStringValue(L"ProgId", progId) || progId.empty())
        return std::wstring();

    CRegistry command(HKEY_CLASSES_ROOT);
    if (!command.Open((progId + L"\\shell\\open\\command").c_str(), KEY_READ))
        return std::wstring();
    std::wstring commandLine;
    if (!command.GetStringValue(L"", commandLine))
        return std::wstring();

    size_t quote = commandLine.find(L'"', 1);
    if (commandLine.empty() || quote == std::wstring::npos)
        return std::wstring();
    std::wstring path = commandLine.substr(1, quote - 1);
    if (exePath)
        *exePath = path;
    size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

const wchar_t* const WebSearchQueryAddress = L"https://www.google.com/search?q=";

BOOL BuildWebSearchAddress(LPCWSTR text, std::wstring& address)
{
    if (!text || !*text || wcslen(text) >= 3700)
        return FALSE;
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return FALSE;
    std::vector<char> utf8(bytes);
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), bytes, nullptr, nullptr);

    // The text is data of the query: only unreserved characters pass as they
    // are, so nothing in it can add parameters or change the address.
    static const wchar_t hex[] = L"0123456789ABCDEF";
    address = WebSearchQueryAddress;
    for (int i = 0; i < bytes - 1; ++i)
    {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~')
        {
            address += static_cast<wchar_t>(c);
        }
        else
        {
            address += L'%';
            address += hex[c >> 4];
            address += hex[c & 0x0F];
        }
    }
    return TRUE;
}

void SearchWithGoogle(LPCWSTR text)
{
    std::wstring address;
    if (!BuildWebSearchAddress(text, address))
        return;
    SHELLEXECUTEINFOW info = {sizeof info};
    info.lpVerb = L"open";
    info.lpFile = address.c_str();
    info.nShow = SW_SHOWNORMAL;
    ShellExecuteExW(&info);
}

BOOL NormalizeWebUrl(std::wstring& url)
{
    if (StrCmpNIW(url.c_str(), L"www.", 4) == 0)
    {
        url.insert(0, L"http://");
        return TRUE;
    }
    return StrCmpNIW(url.c_str(), L"http:", 5) == 0 || StrCmpNIW(url.c_str(), L"https:", 6) == 0;
}

// --- Program folders ----------------------------------------------------------

// The folders that are never one program's install folder. They do not move
// while the program runs, and asking the shell for them costs more than
// the rest of the test, which runs once per installed program.
static const std::vector<std::wstring>& NonProgramFolders()
{
    static const std::vector<std::wstring> folders = {
        ShellFolder(CSIDL_PROGRAM_FILES), ShellFolder(CSIDL_PROGRAM_FILESX86), ShellFolder(CSIDL_WINDOWS)};
    return folders;
}

static bool IsPathSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

static size_t CountSeparators(const std::wstring& path)
{
    size_t count = 0;
    for (wchar_t c : path)
        if (IsPathSeparator(c))
            ++count;
    return count;
}

// "X:" followed by components that path parsing keeps as they are: none is
// empty or made only of dots and blanks (such as "." or ".."), which could
// be dropped or folded into the one before.
static bool HasOnlyPlainComponents(const std::wstring& path)
{
    if (path.size() < 4 || path[1] != L':' || !IsPathSeparator(path[2]))
        return false;
    bool plain = false; // the current component holds more than dots and blanks
    size_t length = 0;
    for (size_t i = 3; i <= path.size(); ++i)
    {
        if (i == path.size() || IsPathSeparator(path[i]))
        {
            if (length == 0 || !plain)
                return false;
            plain = false;
            length = 0;
        }
        else
        {
            ++length;
            if (path[i] != L'.' && path[i] != L' ')
                plain = true;
        }
    }
    return true;
}

// The long form respells each component of a path but keeps every separator,
// so it can equal one of the non-program folders only when that folder has
// as many separators. For any other path of plain components the outcome is
// known without the long form, whose lookup walks the file system component
// by component and is by far the costliest step of the test.
static bool LongFormCannotBeRejected(const std::wstring& path)
{
    if (!HasOnlyPlainComponents(path))
        return false;
    const size_t separators = CountSeparators(path);
    for (const std::wstring& shellFolder : NonProgramFolders())
        if (!shellFolder.empty() && CountSeparators(shellFolder) == separators)
            return false;
    return true;
}

// A path of plain components none of which is a short (8.3) name, all with
// backslashes, is its own long form up to case: Windows makes every short
// name of a long one with a '~', and a component ending in a dot or blank
// could be trimmed. Such a path is compared as it is, with no lookup.
static bool IsOwnLongForm(const std::wstring& path)
{
    if (!HasOnlyPlainComponents(path) || path.find_first_of(L"~/") != std::wstring::npos)
        return false;
    for (size_t end = path.find(L'\\', 3);; end = path.find(L'\\', end + 1))
    {
        const wchar_t last = path[(end == std::wstring::npos ? path.size() : end) - 1];
        if (last == L'.' || last == L' ')
            return false;
        if (end == std::wstring::npos)
            return true;
    }
}

BOOL IsPlausibleInstallFolder(LPCWSTR folder)
{
    if (!folder || !*folder)
        return FALSE;
    std::wstring path = WithoutEnclosingQuotes(folder);
    if (path.size() < 2 || path[1] != L':')
        return FALSE;
    if (path.size() > 3 && path.back() == L'\\')
        path.pop_back();

    std::vector<wchar_t> buffer(path.size() * 2 + 2);
    DWORD n = ExpandEnvironmentStringsW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n != 0 && n <= buffer.size())
        path = buffer.data();
    // Neither a drive root nor one of the folders: whatever its long form.
    if (LongFormCannotBeRejected(path))
        return TRUE;
    if (IsOwnLongForm(path))
    {
        for (const std::wstring& shellFolder : NonProgramFolders())
            if (!shellFolder.empty() && StrCmpIW(shellFolder.c_str(), path.c_str()) == 0)
                return FALSE;
        return TRUE;
    }
    // A folder that does not exist has no long form; it passes the tests.
    buffer.assign(path.size() * 2 + 2, 0);
    n = GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    path = (n != 0 && n < buffer.size()) ? buffer.data() : L"";

    if (!path.empty() && (PathIsRootW(path.c_str()) || path.size() == 2))
        return FALSE;
    for (const std::wstring& shellFolder : NonProgramFolders())
    {
        if (!shellFolder.empty() && StrCmpIW(shellFolder.c_str(), path.c_str()) == 0)
            return FALSE;
    }
    return TRUE;
}

BOOL GetProEditionLogsFolder(std::wstring& out)
{
    CRegistry key(HKEY_CURRENT_USER);
    if (!key.Open(L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller Pro\\Uninstaller\\AppBar", KEY_READ))
        return FALSE;
    std::vector<BYTE> data(16384 + sizeof(wchar_t), 0);
    DWORD type = 0;
    DWORD size = 16384;
    if (!key.QueryValue(L"LogsDir", type, data.data(), size) || (type != REG_SZ && type != REG_EXPAND_SZ))
        return FALSE;
    out = reinterpret_cast<const wchar_t*>(data.data());
    return TRUE;
}

BOOL GetFuzeInstallFolder(LPCWSTR displayName, LPCWSTR uninstallCommand, std::wstring& out)
{
    if (!displayName || !*displayName || !uninstallCommand || !*uninstallCommand)
        return FALSE;
    if (wcscmp(displayName, L"Fuze (per-user)") != 0)
        return FALSE;

    wchar_t expanded[4096] = {};
    DWORD n = ExpandEnvironmentStringsW(uninstallCommand, expanded, 4096);
    if (n == 0 || n > 4096)
        return FALSE;
    const wchar_t* exe = wcsstr(expanded, L".exe");
    if (!exe || exe == expanded)
        return FALSE;
    std::wstring executable(static_cast<const wchar_t*>(expanded), exe + 4);
    if (!executable.empty() && executable.front() == L'"')
        executable.erase(0, 1);

    CVersion version(executable.c_str());
    if (!version.Read())
        return FALSE;
    std::wstring company, product;
    version.GetCompanyName(company);
    version.GetProductName(product);
    if (company != L"Fuze" || product != L"Fuze (per-user)")
        return FALSE;

    std::wstring localAppData;
    if (!GetLocalAppDataFolder(localAppData))
        return FALSE;
    std::wstring folder = localAppData + L"\\FuzeBox";
    if (!PathAccessible(folder.c_str()))
        return FALSE;
    out = folder;
    return TRUE;
}

// --- Window helpers -----------------------------------------------------------

BOOL WaitThreadPumping(HANDLE handle)
{
    for (;;)
    {
        DWORD wait = MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT);
        if (wait == WAIT_OBJECT_0)
            return TRUE;
        if (wait != WAIT_OBJECT_0 + 1)
            return FALSE;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE))
        {
            bool unicode = !message.hwnd || IsWindowUnicode(message.hwnd);
            BOOL got = unicode ? PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)
                               : PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
            if (!got)
                break;
            if (message.message != WM_QUIT)
            {
                TranslateMessage(&message);
                if (unicode)
                    DispatchMessageW(&message);
                else
                    DispatchMessageA(&message);
            }
            if (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0)
                return TRUE;
        }
    }
}

void SortTreeChildrenRecursive(HWND tree, HTREEITEM item)
{
    HTREEITEM child = TreeView_GetChild(tree, item);
    if (!child)
        return;
    TreeView_SortChildren(tree, item, FALSE);
    for (child = TreeView_GetChild(tree, item); child; child = TreeView_GetNextSibling(tree, child))
        SortTreeChildrenRecursive(tree, child);
}
