/*
 * Decides whether a path, registry key, registry value or service may be removed, and gives the
 * reason when it may not. Paths are brought to one full local form and compared with system,
 * profile and product folders; the system folders are collected once per process. Registry paths
 * are reduced to a hive and lower-case components, looked up in tables and, for component
 * registrations, followed to the file that serves them. Refusals travel as a GuardAnswer, which
 * RefusedItems collects under a lock. The leftover scan's rules at the end work separately, on
 * plain path text and the caller's known folders.
 */
#include "core/DeletionGuard.h"

#include <knownfolders.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cwctype>
#include <memory>

#include "core/FilesAndFolders.h"
#include "core/LogFile.h"
#include "core/ProgramFolderTest.h"
#include "core/TextUtils.h"

const wchar_t kProtectedNotDeleted[] = L"protected: not deleted";

namespace {

using Paths = std::vector<std::wstring>;

// --- Path text ----------------------------------------------------------------------

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(towlower(c));
    return text;
}

// Ordinal comparison ignores case without depending on the user's locale. An empty b never
// matches, so a folder that could not be determined is not equal to an empty path.
bool Equals(const std::wstring& a, const std::wstring& b)
{
    return !b.empty() && a.size() == b.size() &&
           CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
               CSTR_EQUAL;
}

std::wstring WithoutTrailingBackslash(std::wstring path)
{
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    return path;
}

// TRUE when path is folder or lies below it (whole components).
bool IsAtOrBelow(const std::wstring& path, const std::wstring& folder)
{
    const std::wstring base = WithoutTrailingBackslash(folder);
    if (base.empty() || path.size() < base.size())
        return false;
    if (CompareStringOrdinal(path.c_str(), static_cast<int>(base.size()), base.c_str(), static_cast<int>(base.size()),
                             TRUE) != CSTR_EQUAL)
        return false;
    // The equal beginning must end at a component boundary. C:\Program Files (x86) starts with the
    // 16 characters of C:\Program Files, but its next character is a blank, so it does not count
    // as below. A base that ends in a backslash is a drive root and has its boundary built in.
    return path.size() == base.size() || path[base.size()] == L'\\' || base.back() == L'\\';
}

// The parent of C:\Windows keeps its backslash (C:\), while that of C:\Users\Public is C:\Users.
// Text without a backslash at index 2 or later gives an empty result.
std::wstring ParentOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash < 2)
        return std::wstring();
    return slash == 2 ? path.substr(0, 3) : path.substr(0, slash);
}

bool IsDriveRoot(const std::wstring& path)
{
    return path.size() == 3 && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\';
}

// The first call reports the buffer size with the terminator, the second the length without it; a
// larger n means the path changed in between. The system can only expand a path that exists, so
// for others the text comes back unchanged.
std::wstring LongForm(const std::wstring& path)
{
    DWORD chars = GetLongPathNameW(path.c_str(), nullptr, 0);
    if (chars == 0)
        return path;
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[chars + 1]);
    DWORD n = GetLongPathNameW(path.c_str(), buffer.get(), chars + 1);
    return n == 0 || n > chars ? path : std::wstring(buffer.get(), n);
}

// The full local form of a path ("X:\..." without a closing backslash), or
// empty when the text is no such path: relative, on a share or a device,
// holding NUL or wildcards.
std::wstring NormalizeGuardPath(const std::wstring& text)
{
    std::wstring path = text;
    // The prefix goes only when a drive letter follows, as in \\?\C:\Data. A share in that form
    // (\\?\UNC\...) keeps it and is turned away by the wildcard test, because of its question
    // mark.
    if (path.compare(0, 4, L"\\\\?\\") == 0 && path.size() > 6 && path[5] == L':')
        path.erase(0, 4);
    // Win32 calls end a path at the first NUL, so text behind one would be checked but not acted
    // on. Wildcards could name more than the one item that was checked.
    if (path.find(L'\0') != std::wstring::npos || path.find_first_of(L"*?\"<>|") != std::wstring::npos)
        return std::wstring();
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    if (path.size() < 3 || !iswalpha(path[0]) || path[1] != L':' || path[2] != L'\\')
        return std::wstring();
    // Resolves . and .. before any comparison: C:\Temp\..\Windows would otherwise look like
    // something in C:\Temp. The call works on the text and does not need the path to exist.
    DWORD chars = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (chars == 0)
        return std::wstring();
    std::unique_ptr<wchar_t[]> full(new wchar_t[chars + 1]);
    DWORD n = GetFullPathNameW(path.c_str(), chars + 1, full.get(), nullptr);
    if (n == 0 || n > chars)
        return std::wstring();
    path = WithoutTrailingBackslash(full.get());
    // A tilde may mark a short name. C:\PROGRA~1 has to become C:\Program Files, or it would match
    // none of the protected folders. Paths without a tilde skip the file system access.
    if (path.find(L'~') != std::wstring::npos)
        path = WithoutTrailingBackslash(LongForm(path));
    return path;
}

// --- The system's folders -------------------------------------------------------------

// A known folder is protected by its place whether it exists yet or not: the
// folders are read once, and one made later (a Templates folder the shell
// creates on first use) must not be missing from them.
std::wstring ShellFolder(int csidl)
{
    wchar_t path[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_CURRENT, path)) ||
        !path[0])
        return std::wstring();
    return NormalizeGuardPath(path);
}

std::wstring KnownFolderPath(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path)
        folder = NormalizeGuardPath(path);
    CoTaskMemFree(path);
    return folder;
}

std::wstring EnvironmentFolder(const wchar_t* reference)
{
    wchar_t folder[MAX_PATH * 2] = L"";
    DWORD n = ExpandEnvironmentStringsW(reference, folder, ARRAYSIZE(folder));
    // An undefined variable is left in the text as it was, so a leading percent sign means that
    // this system has no such folder. A count above the buffer size means the text did not fit.
    if (n == 0 || n > ARRAYSIZE(folder) || folder[0] == L'%')
        return std::wstring();
    return NormalizeGuardPath(folder);
}

void AddIfSet(Paths& list, const std::wstring& folder)
{
    if (!folder.empty())
        list.push_back(folder);
}

// Subfolders of Program Files that Windows installs and owns.
const wchar_t* const kWindowsProgramFilesSubfolders[] = {
    L"Internet Explorer", L"Windows NT", L"Windows Defender",
    L"Windows Defender Advanced Threat Protection", L"Windows Mail", L"Windows Media Player",
    L"Windows Photo Viewer", L"Windows Portable Devices", L"Windows Security", L"Windows Sidebar",
    L"WindowsPowerShell", L"ModifiableWindowsApps", L"Microsoft.NET", L"Reference Assemblies", L"MSBuild",
    L"Uninstall Information", L"Windows Journal", L"Windows Multimedia Platform",
};
// Subfolders of Common Files that Windows and its components install and
// own (ADO, OLE DB, the shared Office and ink components, speech, ...).
const wchar_t* const kWindowsCommonFilesSubfolders[] = {
    L"System",  L"Services", L"SpeechEngines", L"microsoft shared", L"Microsoft", L"Designer", L"Windows Live",
    L"Windows Sidebar", L"MSSoap", L"ODBC", L"Speech", L"VSTO",
};
// Known folders below a profile root, by their shell identity; the same
// relative paths are protected in every other profile too.
const int kProfileKnownCsidl[] = {
    CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL, CSIDL_MYPICTURES, CSIDL_MYMUSIC, CSIDL_MYVIDEO, CSIDL_FAVORITES,
    CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_STARTMENU, CSIDL_PROGRAMS, CSIDL_STARTUP, CSIDL_RECENT, CSIDL_SENDTO,
    CSIDL_TEMPLATES, CSIDL_COOKIES, CSIDL_HISTORY, CSIDL_INTERNET_CACHE, CSIDL_NETHOOD, CSIDL_PRINTHOOD,
    CSIDL_ADMINTOOLS, CSIDL_CDBURN_AREA,
};
const int kCommonKnownCsidl[] = {
    CSIDL_COMMON_APPDATA, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_DOCUMENTS, CSIDL_COMMON_STARTMENU,
    CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTUP, CSIDL_COMMON_TEMPLATES, CSIDL_COMMON_MUSIC, CSIDL_COMMON_PICTURES,
    CSIDL_COMMON_VIDEO, CSIDL_COMMON_FAVORITES, CSIDL_COMMON_ADMINTOOLS,
};

// The folders the guard compares against, read once per process: they are
// the system's and do not change while the program runs.
struct SystemFolders
{
    Paths windows;        // the folder and all below
    Paths programFiles;   // both Program Files folders
    Paths commonFiles;    // both Common Files folders
    Paths ownedBelow;     // Windows-owned subfolders: the folder and all below
    Paths itself;         // protected as themselves only
    std::wstring users;   // the folder that holds the profiles
    Paths profileRelative; // known folders relative to a profile root ("\Documents")
};

// Fills two lists. Each folder of the current user goes into itself as a full path; if it lies
// below the profile, the rest of its path also goes into profileRelative, so the same place can be
// protected for other users. With profile C:\Users\Me, C:\Users\Me\Documents adds \Documents. A
// folder moved to another drive adds no relative entry.
void AddProfileFolders(SystemFolders& f, const std::wstring& profile)
{
    AddIfSet(f.itself, profile);
    for (int csidl : kProfileKnownCsidl)
    {
        std::wstring folder = ShellFolder(csidl);
        AddIfSet(f.itself, folder);
        if (!profile.empty() && folder.size() > profile.size() && IsAtOrBelow(folder, profile))
            f.profileRelative.push_back(folder.substr(profile.size()));
    }
    for (REFKNOWNFOLDERID id : {FOLDERID_Downloads, FOLDERID_LocalAppDataLow, FOLDERID_SavedGames,
                                FOLDERID_Contacts, FOLDERID_Links, FOLDERID_SavedSearches, FOLDERID_QuickLaunch})
    {
        std::wstring folder = KnownFolderPath(id);
        AddIfSet(f.itself, folder);
        if (!profile.empty() && folder.size() > profile.size() && IsAtOrBelow(folder, profile))
            f.profileRelative.push_back(folder.substr(profile.size()));
    }
    const std::wstring roaming = ShellFolder(CSIDL_APPDATA), local = ShellFolder(CSIDL_LOCAL_APPDATA);
    // These are protected as themselves only, so a program's own folder below Programs or
    // Microsoft can still be removed.
    for (const std::wstring& base : {roaming, local})
        if (!base.empty())
            for (const wchar_t* sub : {L"\\Microsoft", L"\\Microsoft\\Windows", L"\\Temp", L"\\Programs"})
                f.itself.push_back(base + sub);
    if (!roaming.empty() && !profile.empty() && IsAtOrBelow(roaming, profile))
        AddIfSet(f.itself, ParentOf(roaming)); // "AppData"
    wchar_t temp[MAX_PATH + 1] = L"";
    if (GetTempPathW(ARRAYSIZE(temp), temp))
        AddIfSet(f.itself, NormalizeGuardPath(temp));
    // GetTempPath prefers one variable over the other, so both are read as well. Entries may
    // repeat; the lists are only searched for a match, so duplicates do no harm.
    AddIfSet(f.itself, EnvironmentFolder(L"%TEMP%"));
    AddIfSet(f.itself, EnvironmentFolder(L"%TMP%"));
}

SystemFolders ReadSystemFolders()
{
    // Each kind of folder is asked for in more than one way, and whatever cannot be determined is
    // simply left out. The order counts: the subfolder lists are built from programFiles and
    // commonFiles, which must be complete by then.
    SystemFolders f;
    wchar_t buffer[MAX_PATH] = L"";
    if (GetWindowsDirectoryW(buffer, MAX_PATH))
        AddIfSet(f.windows, NormalizeGuardPath(buffer));
    if (GetSystemWindowsDirectoryW(buffer, MAX_PATH))
        AddIfSet(f.windows, NormalizeGuardPath(buffer));
    AddIfSet(f.windows, ShellFolder(CSIDL_WINDOWS));
    AddIfSet(f.windows, EnvironmentFolder(L"%SystemRoot%"));

    for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86})
        AddIfSet(f.programFiles, ShellFolder(csidl));
    // ProgramFiles depends on the bitness of the process: a 32-bit one on 64-bit Windows gets the
    // (x86) folder, and only ProgramW6432 names the other.
    for (const wchar_t* name : {L"%ProgramFiles%", L"%ProgramFiles(x86)%", L"%ProgramW6432%"})
        AddIfSet(f.programFiles, EnvironmentFolder(name));
    for (int csidl : {CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROGRAM_FILES_COMMONX86})
        AddIfSet(f.commonFiles, ShellFolder(csidl));
    for (const wchar_t* name : {L"%CommonProgramFiles%", L"%CommonProgramFiles(x86)%", L"%CommonProgramW6432%"})
        AddIfSet(f.commonFiles, EnvironmentFolder(name));
    for (const std::wstring& folder : f.programFiles)
    {
        for (const wchar_t* sub : kWindowsProgramFilesSubfolders)
            f.ownedBelow.push_back(folder + L"\\" + sub);
        f.itself.push_back(folder + L"\\WindowsApps");
    }
    for (const std::wstring& folder : f.commonFiles)
        for (const wchar_t* sub : kWindowsCommonFilesSubfolders)
            f.ownedBelow.push_back(folder + L"\\" + sub);

    const std::wstring profile = ShellFolder(CSIDL_PROFILE);
    AddProfileFolders(f, profile);
    for (int csidl : kCommonKnownCsidl)
        AddIfSet(f.itself, ShellFolder(csidl));
    for (REFKNOWNFOLDERID id : {FOLDERID_Public, FOLDERID_PublicDownloads, FOLDERID_UserProfiles})
        AddIfSet(f.itself, KnownFolderPath(id));
    const std::wstring programData = ShellFolder(CSIDL_COMMON_APPDATA);
    if (!programData.empty())
        for (const wchar_t* sub : {L"\\Microsoft", L"\\Microsoft\\Windows"})
            f.itself.push_back(programData + sub);
    f.users = KnownFolderPath(FOLDERID_UserProfiles);
    if (f.users.empty())
        f.users = ParentOf(profile);
    return f;
}

// The static is initialised at the first call, once even when several threads arrive together. A
// change to a folder or variable after that is not noticed.
const SystemFolders& Folders()
{
    static const SystemFolders folders = ReadSystemFolders();
    return folders;
}

// The profile folders the registry lists (also of users not logged on).
Paths ListedProfiles()
{
    Paths profiles;
    HKEY list = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0,
                      KEY_READ | KEY_WOW64_64KEY, &list) != ERROR_SUCCESS)
        return profiles;
    wchar_t name[256];
    for (DWORD index = 0;; ++index)
    {
        DWORD chars = ARRAYSIZE(name);
        if (RegEnumKeyExW(list, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        wchar_t image[MAX_PATH] = L"", expanded[MAX_PATH] = L"";
        // One character less than the array, so the zero-filled buffer keeps a terminator. The
        // path may be stored with a reference such as %SystemDrive%; RRF_NOEXPAND delivers it as
        // stored, and ExpandEnvironmentStrings resolves it afterwards.
        DWORD size = sizeof(image) - sizeof(wchar_t);
        if (RegGetValueW(list, name, L"ProfileImagePath", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                         nullptr, image, &size) == ERROR_SUCCESS &&
            ExpandEnvironmentStringsW(image, expanded, MAX_PATH))
            AddIfSet(profiles, NormalizeGuardPath(expanded));
    }
    RegCloseKey(list);
    return profiles;
}

// The profile root that holds path: a direct subfolder of Users, or a
// listed profile folder.
std::wstring ProfileRootOf(const std::wstring& path, const SystemFolders& f)
{
    // The name behind Users is cut out without asking whether the profile exists. For
    // C:\Users\Public\Documents\x the search starts at index 9, finds the backslash at 15 and
    // gives C:\Users\Public. Other paths cost a read of the registry's profile list.
    if (!f.users.empty() && path.size() > f.users.size() + 1 && IsAtOrBelow(path, f.users))
    {
        const size_t end = path.find(L'\\', f.users.size() + 1);
        return end == std::wstring::npos ? path : path.substr(0, end);
    }
    for (const std::wstring& profile : ListedProfiles())
        if (IsAtOrBelow(path, profile))
            return profile;
    return std::wstring();
}

// The product's own folders: its data folder, and the folder it runs from
// when that is its installation (it holds KajuUnin.exe).
Paths ProductFolders()
{
    Paths folders;
    std::wstring local;
    if (GetLocalAppDataFolder(local))
        AddIfSet(folders, NormalizeGuardPath(local + L"\\ZN Kaju Group"));
    const std::wstring exeFolder = GetExeFolder();
    if (!exeFolder.empty() && GetFileAttributesW((exeFolder + L"\\KajuUnin.exe").c_str()) != INVALID_FILE_ATTRIBUTES)
        AddIfSet(folders, NormalizeGuardPath(exeFolder));
    return folders;
}

bool IsReparsePoint(const std::wstring& path)
{
    // GetFileAttributes reports on the link itself, not its target. A path that cannot be read
    // counts as no link.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The first folder above path (from the drive down) that is a junction or
// symbolic link; empty when there is none.
std::wstring LinkAbove(const std::wstring& path)
{
    // Starting at index 3 skips the drive root, and each prefix ends before a backslash, so the
    // last component is not tested: for C:\A\B\C the folders C:\A and C:\A\B are looked at. A link
    // is therefore no obstacle to its own removal.
    for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
    {
        const std::wstring folder = path.substr(0, at);
        if (IsReparsePoint(folder))
            return folder;
    }
    return std::wstring();
}

GuardAnswer Refuse(const std::wstring& reason)
{
    GuardAnswer answer;
    answer.allowed = false;
    answer.reason = reason;
    return answer;
}

bool AnyAtOrBelow(const std::wstring& path, const Paths& folders)
{
    for (const std::wstring& folder : folders)
        if (IsAtOrBelow(path, folder))
            return true;
    return false;
}

bool AnyEqual(const std::wstring& path, const Paths& folders)
{
    for (const std::wstring& folder : folders)
        if (Equals(path, folder))
            return true;
    return false;
}

// Folders of Windows whose contents are Windows' own leftovers: temporary
// files and crash dumps, which the traces cleaners empty.
const wchar_t* const kWindowsTemporarySubfolders[] = {L"Temp", L"Minidump"};

// TRUE for what lies inside one of those folders (never the folder itself),
// is no link and is reached through none.
bool IsInWindowsTemporaryFolder(const std::wstring& path, const SystemFolders& f)
{
    for (const std::wstring& windows : f.windows)
        for (const wchar_t* sub : kWindowsTemporarySubfolders)
        {
            const std::wstring folder = windows + L"\\" + sub;
            // The size test excludes the folder itself and the folder with just a backslash behind
            // it. A link is kept out because its contents may lie elsewhere; such a path falls
            // back to the refusal for the Windows folder.
            if (path.size() > folder.size() + 1 && IsAtOrBelow(path, folder))
                return !IsReparsePoint(path) && LinkAbove(path).empty();
        }
    return false;
}

// ownFile: one of the product's own working files, which may lie in the
// product's folders (the folders themselves stay refused).
GuardAnswer CheckLocalPath(const std::wstring& path, bool ownFile)
{
    // Needs a path from NormalizeGuardPath, since the tests compare text. The first hit gives the
    // reason. Lists tested with AnyAtOrBelow protect whole trees, those tested with AnyEqual only
    // the folder itself: C:\Program Files is refused, while C:\Program Files\App passes these
    // tests.
    const SystemFolders& f = Folders();
    if (IsDriveRoot(path))
        return Refuse(L"a drive root");
    if (AnyAtOrBelow(path, f.windows) && !IsInWindowsTemporaryFolder(path, f))
        return Refuse(L"in the Windows folder");
    if (AnyEqual(path, f.programFiles))
        return Refuse(L"a Program Files folder");
    if (AnyEqual(path, f.commonFiles))
        return Refuse(L"a Common Files folder");
    if (AnyAtOrBelow(path, f.ownedBelow))
        return Refuse(L"a folder of Windows");
    if (Equals(path, f.users) || AnyEqual(path, f.itself))
        return Refuse(L"a system or user folder");
    // The lists above hold the current user's folders. Here the owner's profile is taken from the
    // path itself, so another user's \Documents or \AppData\Roaming is refused as well, even when
    // that user's folders cannot be asked for.
    const std::wstring profile = ProfileRootOf(path, f);
    if (!profile.empty())
    {
        if (Equals(path, profile))
            return Refuse(L"a user profile");
        for (const std::wstring& relative : f.profileRelative)
            if (Equals(path, profile + relative))
                return Refuse(L"a user folder");
        for (const wchar_t* sub : {L"\\AppData", L"\\AppData\\Local", L"\\AppData\\LocalLow", L"\\AppData\\Roaming"})
            if (Equals(path, profile + sub))
                return Refuse(L"a user folder");
    }
    if (ownFile ? AnyEqual(path, ProductFolders()) : AnyAtOrBelow(path, ProductFolders()))
        return Refuse(L"a folder of Kaju Uninstaller");
    // The tests above see only text. If D:\Link is a junction to C:\Windows, D:\Link\System32
    // matches none of them, so a path that passes through a link is refused whatever the link
    // points to.
    if (!LinkAbove(path).empty())
        return Refuse(L"reached through a link");
    return GuardAnswer();
}

} // namespace

// --- Files and folders ------------------------------------------------------------------

bool IsWindowsCommonFilesSubfolder(const std::wstring& name)
{
    // Expects a bare folder name; a whole path would match no row.
    for (const wchar_t* owned : kWindowsCommonFilesSubfolders)
        if (Equals(name, owned))
            return true;
    return false;
}

GuardAnswer MayDeletePath(const std::wstring& text)
{
    const std::wstring path = NormalizeGuardPath(text);
    if (path.empty())
        return Refuse(L"not a full local path");
    return CheckLocalPath(path, false);
}

// Looser than MayDeletePath in one point, the product's own folders, and stricter in two: existing
// folders and links are refused. A file that does not exist yet passes the attribute tests and is
// judged by its path alone, so the check can also precede the creation of a file.
GuardAnswer MayDeleteOwnFile(const std::wstring& text)
{
    const std::wstring path = NormalizeGuardPath(text);
    if (path.empty())
        return Refuse(L"not a full local path");
    const DWORD attributes = GetFileAttributesW(text.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Refuse(L"a folder, not a file");
    // The product never makes links: one in its place was put there, and
    // overwriting it would write to what it points to.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return Refuse(L"a link, not a file of Kaju Uninstaller");
    return CheckLocalPath(path, true);
}

bool DeleteOwnFile(const std::wstring& path)
{
    // Reads the thread's last error, so it must be called straight after the call that failed. A
    // file that is already gone, or vanishes before the deletion, counts as deleted.
    auto absent = [] { return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND; };
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES && absent())
        return true;
    const GuardAnswer answer = MayDeleteOwnFile(path);
    if (!answer)
    {
        LogPrint(LOG_LEVEL_ERROR, __FILE__, __LINE__, L"%s: %s (%s)", kProtectedNotDeleted, path.c_str(),
                 answer.reason.c_str());
        return false;
    }
    return DeleteFileW(path.c_str()) || absent();
}

bool IsLinkPath(const std::wstring& path)
{
    return IsReparsePoint(path);
}

// Works on links only: an ordinary file or folder is left untouched and reported as failure, while
// an absent path is a success.
bool RemoveLinkItself(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // The read-only attribute would make the deletion calls fail.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    // A directory link goes with RemoveDirectory, a file link with
    // DeleteFile: both remove the link, never what it points to.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveDirectoryW(path.c_str());
    else
        DeleteFileW(path.c_str());
    // A directory symbolic link that Wine keeps as a host link goes as a
    // file there.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        DeleteFileW(path.c_str());
    // The result rests on whether the path is still there, not on what the calls returned, because
    // up to two of them were tried.
    return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

// Walks the tree and removes each link it meets, so that a later recursive deletion of the folder
// cannot run through one into another place. The start folder is not entered if it is a link
// itself; an absent folder or a plain file has nothing to detach and gives true.
bool DetachLinksBelow(const std::wstring& folder)
{
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    bool allGone = true;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((WithoutTrailingBackslash(folder) + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return true;
    do
    {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring full = WithoutTrailingBackslash(folder) + L"\\" + name;
        // Links are tested first, because a directory link carries both attributes and would
        // otherwise be entered. The call stands left of &&, so it runs even after an earlier
        // failure, and one link that stays does not spare the rest.
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            allGone = RemoveLinkItself(full) && allGone;
        else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            allGone = DetachLinksBelow(full) && allGone;
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return allGone;
}

// --- Registry keys and values ------------------------------------------------------------

namespace {

enum class Hive
{
    Unknown,
    Machine,
    User,
    Config,
};

// A key path brought to one form: its hive and the sub key in lower case,
// with the Wow6432Node redirections taken out (they are the same keys in
// the other view) and the control sets named alike.
struct KeyName
{
    Hive hive = Hive::Unknown;
    bool hiveRoot = false;
    std::vector<std::wstring> parts;
    std::wstring Joined(size_t count) const
    {
        std::wstring text;
        for (size_t i = 0; i < count && i < parts.size(); ++i)
            text += (i ? L"\\" : L"") + parts[i];
        return text;
    }
    std::wstring Sub() const { return Joined(parts.size()); }
};

std::vector<std::wstring> SplitComponents(const std::wstring& path)
{
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Expects lower case: controlset001 is ten letters and three digits, 13 characters.
bool IsControlSetName(const std::wstring& lower)
{
    return lower.size() == 13 && lower.compare(0, 10, L"controlset") == 0 && iswdigit(lower[10]) &&
           iswdigit(lower[11]) && iswdigit(lower[12]);
}

// Reduces the spellings of a key to one. HKLM\SOFTWARE\Wow6432Node\Vendor and
// \REGISTRY\MACHINE\Software\Vendor both become Machine with software\vendor. Text with a NUL or
// an unknown root keeps Hive::Unknown, which the callers refuse.
KeyName ParseKeyPath(const std::wstring& text)
{
    KeyName key;
    if (text.find(L'\0') != std::wstring::npos)
        return key;
    std::vector<std::wstring> parts = SplitComponents(Lower(text));
    size_t at = 0;
    if (at < parts.size() && parts[at] == L"registry")
        ++at;
    if (at >= parts.size())
        return key;
    const std::wstring root = parts[at++];
    std::vector<std::wstring> sub;
    if (root == L"hkey_local_machine" || root == L"hklm" || root == L"machine")
        key.hive = Hive::Machine;
    else if (root == L"hkey_current_user" || root == L"hkcu")
        key.hive = Hive::User;
    else if (root == L"hkey_classes_root" || root == L"hkcr")
    {
        // HKEY_CLASSES_ROOT is a merged view of the machine's and the user's classes. Naming it
        // software\classes lets the same table rows apply to it.
        key.hive = Hive::Machine;
        sub = {L"software", L"classes"};
    }
    else if (root == L"hkey_current_config" || root == L"hkcc")
        key.hive = Hive::Config;
    else if (root == L"hkey_users" || root == L"hku" || root == L"user")
    {
        key.hive = Hive::User;
        if (at >= parts.size())
        {
            key.hiveRoot = true;
            return key;
        }
        // The user's identifier is dropped, so a key of any user compares like one of
        // HKEY_CURRENT_USER. The separate hive whose name ends in _Classes holds that user's
        // Software\Classes and gets those components back.
        const std::wstring sid = parts[at++];
        if (sid.size() > 8 && sid.compare(sid.size() - 8, 8, L"_classes") == 0)
            sub = {L"software", L"classes"};
    }
    else
        return key;
    // Wow6432Node is dropped at every depth, as it also occurs below Classes:
    // software\classes\wow6432node\clsid becomes software\classes\clsid. ControlSet001 and its
    // like become currentcontrolset, so old copies are protected like the live set.
    for (; at < parts.size(); ++at)
        if (parts[at] != L"wow6432node")
            sub.push_back(IsControlSetName(parts[at]) ? L"currentcontrolset" : parts[at]);
    key.parts = sub;
    // HKEY_CLASSES_ROOT is no hive root here, since sub holds two components; its own row in the
    // table refuses it.
    key.hiveRoot = sub.empty();
    return key;
}

// Keys that are never deleted whole, below any hive.
const wchar_t* const kProtectedKeys[] = {
    L"software",
    L"software\\classes",
    L"software\\microsoft",
    L"software\\microsoft\\windows",
    L"software\\microsoft\\windows\\currentversion",
    L"software\\microsoft\\windows nt",
    L"software\\microsoft\\windows nt\\currentversion",
    L"software\\microsoft\\windows nt\\currentversion\\winlogon",
    L"software\\microsoft\\windows nt\\currentversion\\profilelist",
    L"software\\microsoft\\windows nt\\currentversion\\image file execution options",
    L"software\\microsoft\\windows nt\\currentversion\\windows",
    L"software\\microsoft\\windows nt\\currentversion\\fonts",
    L"software\\microsoft\\windows nt\\currentversion\\appcompatflags",
    L"software\\microsoft\\windows nt\\currentversion\\appcompatflags\\layers",
    L"software\\policies",
    L"software\\policies\\microsoft",
    L"software\\microsoft\\windows\\currentversion\\run",
    L"software\\microsoft\\windows\\currentversion\\runonce",
    L"software\\microsoft\\windows\\currentversion\\runonceex",
    L"software\\microsoft\\windows\\currentversion\\runservices",
    L"software\\microsoft\\windows\\currentversion\\runservicesonce",
    L"software\\microsoft\\windows\\currentversion\\uninstall",
    L"software\\microsoft\\windows\\currentversion\\app paths",
    L"software\\microsoft\\windows\\currentversion\\shareddlls",
    L"software\\microsoft\\windows\\currentversion\\installer",
    L"software\\microsoft\\windows\\currentversion\\installer\\userdata",
    L"software\\microsoft\\windows\\currentversion\\installer\\folders",
    L"software\\microsoft\\windows\\currentversion\\explorer",
    L"software\\microsoft\\windows\\currentversion\\explorer\\shell folders",
    L"software\\microsoft\\windows\\currentversion\\explorer\\user shell folders",
    L"software\\microsoft\\windows\\currentversion\\explorer\\shellexecutehooks",
    L"software\\microsoft\\windows\\currentversion\\explorer\\browser helper objects",
    L"software\\microsoft\\windows\\currentversion\\explorer\\fileexts",
    L"software\\microsoft\\windows\\currentversion\\policies",
    L"software\\microsoft\\windows\\currentversion\\shell extensions",
    L"software\\microsoft\\windows\\currentversion\\shell extensions\\approved",
    L"software\\microsoft\\windows\\currentversion\\shellserviceobjectdelayload",
    L"software\\microsoft\\windows\\currentversion\\controls folder",
    L"software\\microsoft\\windows\\currentversion\\appx",
    L"software\\classes\\clsid",
    L"software\\classes\\interface",
    L"software\\classes\\typelib",
    L"software\\classes\\appid",
    L"software\\classes\\mime",
    L"software\\classes\\mime\\database",
    L"software\\classes\\mime\\database\\content type",
    L"software\\classes\\mime\\database\\codepage",
    L"software\\classes\\mime\\database\\charset",
    L"software\\classes\\installer",
    L"software\\classes\\installer\\products",
    L"software\\classes\\installer\\features",
    L"software\\classes\\installer\\components",
    L"software\\classes\\installer\\patches",
    L"software\\classes\\installer\\upgradecodes",
    L"software\\classes\\*",
    L"software\\classes\\*\\shellex",
    L"software\\classes\\*\\shellex\\contextmenuhandlers",
    L"software\\classes\\directory",
    L"software\\classes\\directory\\shell",
    L"software\\classes\\directory\\shellex",
    L"software\\classes\\directory\\shellex\\contextmenuhandlers",
    L"software\\classes\\directory\\background",
    L"software\\classes\\directory\\background\\shellex",
    L"software\\classes\\directory\\background\\shellex\\contextmenuhandlers",
    L"software\\classes\\folder",
    L"software\\classes\\folder\\shellex",
    L"software\\classes\\folder\\shellex\\contextmenuhandlers",
    L"software\\classes\\drive",
    L"software\\classes\\allfilesystemobjects",
    L"software\\classes\\applications",
    L"software\\classes\\systemfileassociations",
    L"software\\classes\\local settings",
    L"software\\classes\\protocols",
    L"software\\classes\\protocols\\handler",
    L"software\\classes\\protocols\\filter",
    L"system",
    L"system\\currentcontrolset",
    L"system\\currentcontrolset\\services",
    L"system\\currentcontrolset\\control",
    L"system\\currentcontrolset\\enum",
    L"system\\currentcontrolset\\hardware profiles",
    L"system\\currentcontrolset\\control\\session manager",
    L"system\\currentcontrolset\\control\\session manager\\environment",
    L"system\\select",
    L"system\\mounteddevices",
    L"sam",
    L"security",
    L"hardware",
    L"environment",
    L"control panel",
    L"keyboard layout",
    L"console",
    L"printers",
    L"network",
};

bool IsProtectedContainer(const KeyName& key)
{
    const std::wstring sub = key.Sub();
    for (const wchar_t* name : kProtectedKeys)
        if (sub == name)
            return true;
    // Installer's per-user data: the user's key and its product and
    // component lists.
    const std::vector<std::wstring>& p = key.parts;
    // With six fixed components, the seventh is the user and the eighth a list. Seven parts are
    // refused, eight only for products and components, and nine, a single product, is not refused
    // here.
    if (p.size() >= 7 && p.size() <= 8 && key.Joined(6) == L"software\\microsoft\\windows\\currentversion\\installer\\userdata")
        return p.size() == 7 || p[7] == L"products" || p[7] == L"components";
    return false;
}

// Tests the shape alone: 32 digits, 4 hyphens and 2 braces make 38 characters.
bool IsGuidName(const std::wstring& text)
{
    return text.size() == 38 && text.front() == L'{' && text.back() == L'}';
}

// The first file of a command line or server value, with environment
// references expanded.
std::wstring FileOfCommand(const std::wstring& command)
{
    wchar_t expanded[MAX_PATH * 2] = L"";
    if (!ExpandEnvironmentStringsW(command.c_str(), expanded, ARRAYSIZE(expanded)))
        return std::wstring();
    std::wstring text = expanded;
    size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return std::wstring();
    text.erase(0, first);
    if (text[0] == L'"')
    {
        const size_t close = text.find(L'"', 1);
        return text.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
    }
    // Lower works character by character, so positions in lower also hold in text.
    const std::wstring lower = Lower(text);
    for (const wchar_t* ext : {L".exe", L".dll", L".ocx", L".tlb", L".olb", L".cpl", L".ax", L".sys"})
    {
        size_t at = lower.find(ext);
        while (at != std::wstring::npos)
        {
            const size_t end = at + wcslen(ext);
            // An unquoted path may contain blanks, so the end is sought at a known extension and
            // not at the first blank. C:\Program Files\App\app.exe /s gives the whole path up to
            // .exe. The next character must be a blank, comma, backslash or the end, which covers
            // x.dll,-5 and x.tlb\2; an .exe inside a longer word is passed over and the search
            // goes on.
            if (end == lower.size() || lower[end] == L' ' || lower[end] == L',' || lower[end] == L'\\')
                return text.substr(0, end);
            at = lower.find(ext, at + 1);
        }
    }
    const size_t blank = text.find(L' ');
    return blank == std::wstring::npos ? text : text.substr(0, blank);
}

// A file of Windows: a bare name (loaded from the system folder), in the
// Windows folder or in a Windows-owned Common Files folder.
bool IsWindowsFile(const std::wstring& command)
{
    std::wstring file = FileOfCommand(command);
    if (file.empty())
        return false;
    if (file.find(L'\\') == std::wstring::npos)
        return true;
    if (file.size() > 2 && file[0] == L'\\' && file[1] == L'?' )
        file = file.substr(4);
    const std::wstring path = NormalizeGuardPath(file);
    if (path.empty())
        return false;
    const SystemFolders& f = Folders();
    if (AnyAtOrBelow(path, f.windows))
        return true;
    for (const std::wstring& common : f.commonFiles)
        for (const wchar_t* sub : kWindowsCommonFilesSubfolders)
            if (IsAtOrBelow(path, common + L"\\" + sub))
                return true;
    return false;
}

// 0 or any other number adds no flag, which leaves the process's own view.
REGSAM ViewFlag(LONG view)
{
    return view == 2 ? KEY_WOW64_64KEY : view == 1 ? KEY_WOW64_32KEY : 0;
}

bool ReadDefaultText(HKEY root, const std::wstring& subKey, LONG view, std::wstring& out)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ | ViewFlag(view), &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    bool read = false;
    // The size is asked for first, and the buffer gets one zero character more than the data,
    // since registry text need not be stored with a terminator. Ten bytes give a buffer of six
    // characters.
    if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0 && size < 65536)
    {
        std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, 0);
        if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
            ERROR_SUCCESS)
        {
            out = data.data();
            // An empty text counts as not read, so that AnyClassesDefault goes on to the next
            // root.
            read = !out.empty();
        }
    }
    RegCloseKey(key);
    return read;
}

// The class registrations to look in: the machine's and the user's, in the
// key's view.
bool AnyClassesDefault(const std::wstring& below, LONG view, std::wstring& out)
{
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        if (ReadDefaultText(root, L"SOFTWARE\\Classes\\" + below, view, out))
            return true;
    return false;
}

// One Windows file among the server entries is enough. The class is sought in the given view and
// in another one as well: view 2 tries 2 and 1, view 1 tries 1 and 2, and view 0 tries 0 and 1.
bool IsSystemClass(const std::wstring& clsid, LONG view)
{
    for (const wchar_t* server : {L"InprocServer32", L"LocalServer32", L"InprocHandler32", L"InprocServer"})
    {
        for (LONG v : {view, view == 1 ? 2L : 1L})
        {
            std::wstring file;
            if (AnyClassesDefault(L"CLSID\\" + clsid + L"\\" + server, v, file) && IsWindowsFile(file))
                return true;
        }
    }
    return false;
}

// Files stand at TypeLib\guid\version\locale\win32 or win64, so two levels are enumerated. The
// first file of Windows found in any version ends the loops through the system flag in their
// conditions, so that both keys are still closed on the way out.
bool IsSystemTypeLibrary(const std::wstring& guid, LONG view)
{
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    {
        HKEY lib = nullptr;
        if (RegOpenKeyExW(root, (L"SOFTWARE\\Classes\\TypeLib\\" + guid).c_str(), 0, KEY_READ | ViewFlag(view),
                          &lib) != ERROR_SUCCESS)
            continue;
        bool system = false;
        wchar_t version[256];
        for (DWORD i = 0; !system; ++i)
        {
            DWORD chars = ARRAYSIZE(version);
            if (RegEnumKeyExW(lib, i, version, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            wchar_t locale[256];
            HKEY versionKey = nullptr;
            if (RegOpenKeyExW(lib, version, 0, KEY_READ, &versionKey) != ERROR_SUCCESS)
                continue;
            for (DWORD j = 0; !system; ++j)
            {
                DWORD localeChars = ARRAYSIZE(locale);
                if (RegEnumKeyExW(versionKey, j, locale, &localeChars, nullptr, nullptr, nullptr, nullptr) !=
                    ERROR_SUCCESS)
                    break;
                for (const wchar_t* platform : {L"win32", L"win64"})
                {
                    std::wstring file;
                    const std::wstring below = L"TypeLib\\" + guid + L"\\" + version + L"\\" + locale + L"\\" + platform;
                    if (ReadDefaultText(root, L"SOFTWARE\\Classes\\" + below, view, file) && IsWindowsFile(file))
                        system = true;
                }
            }
            RegCloseKey(versionKey);
        }
        RegCloseKey(lib);
        if (system)
            return true;
    }
    return false;
}

// A key of a system component: a class, interface, type library or ProgID
// (or any key below one) served by a file of Windows.
bool IsSystemComponentKey(const KeyName& key, LONG view)
{
    // p[2] is the kind of registration and p[3] the identifier, whatever follows. Deeper keys thus
    // get the answer of the class they belong to: an InprocServer32 key below a class is judged
    // like the class itself. An interface has no file of its own, so the class of its proxy stands
    // for it.
    const std::vector<std::wstring>& p = key.parts;
    if (p.size() < 3 || p[0] != L"software" || p[1] != L"classes")
        return false;
    const std::wstring& kind = p[2];
    if (p.size() >= 4 && IsGuidName(p[3]))
    {
        if (kind == L"clsid")
            return IsSystemClass(p[3], view);
        if (kind == L"typelib")
            return IsSystemTypeLibrary(p[3], view);
        if (kind == L"interface")
        {
            std::wstring proxy;
            return AnyClassesDefault(L"Interface\\" + p[3] + L"\\ProxyStubClsid32", view, proxy) &&
                   IsGuidName(proxy) && IsSystemClass(proxy, view);
        }
    }
    // A ProgID: its class decides.
    if (kind.empty() || kind[0] == L'.' || kind == L"clsid" || kind == L"typelib" || kind == L"interface" ||
        kind == L"appid")
        return false;
    // The default value of the CLSID key below a ProgID names the class. Extensions such as .txt
    // and the four container names have been sorted out above. Text without the shape of an
    // identifier means no class and so no system component.
    std::wstring clsid;
    if (!AnyClassesDefault(kind + L"\\CLSID", view, clsid) || !IsGuidName(clsid))
        return false;
    return IsSystemClass(clsid, view);
}

// Values Windows needs to start and to find its folders.
struct ProtectedValue
{
    const wchar_t* key;
    const wchar_t* value;
};
// Rows are in the form ParseKeyPath produces, lower case and without Wow6432Node, and a new row
// must be too, or it would never match.
const ProtectedValue kProtectedValues[] = {
    {L"software\\microsoft\\windows nt\\currentversion\\winlogon", L"shell"},
    {L"software\\microsoft\\windows nt\\currentversion\\winlogon", L"userinit"},
    {L"software\\microsoft\\windows nt\\currentversion\\winlogon", L"system"},
    {L"system\\currentcontrolset\\control\\session manager", L"bootexecute"},
    {L"system\\currentcontrolset\\control\\session manager\\environment", L"path"},
    {L"system\\currentcontrolset\\control\\session manager\\environment", L"pathext"},
    {L"system\\currentcontrolset\\control\\session manager\\environment", L"comspec"},
    {L"system\\currentcontrolset\\control\\session manager\\environment", L"windir"},
    {L"software\\microsoft\\windows\\currentversion", L"programfilesdir"},
    {L"software\\microsoft\\windows\\currentversion", L"commonfilesdir"},
    {L"software\\microsoft\\windows\\currentversion", L"programfilesdir (x86)"},
    {L"software\\microsoft\\windows\\currentversion", L"commonfilesdir (x86)"},
    {L"software\\microsoft\\windows\\currentversion", L"programw6432dir"},
    {L"software\\microsoft\\windows nt\\currentversion", L"systemroot"},
    {L"software\\microsoft\\windows nt\\currentversion", L"currentversion"},
    {L"software\\microsoft\\windows nt\\currentversion", L"productname"},
    {L"environment", L"path"},
    {L"environment", L"temp"},
    {L"environment", L"tmp"},
};

// The number is padded to three digits: 1 gives ControlSet001, the form of the keys below SYSTEM.
std::wstring ControlSetKeyName(DWORD number)
{
    wchar_t name[32];
    wsprintfW(name, L"ControlSet%03u", number);
    return name;
}

// TRUE for "CurrentControlSet" and the control set that it is.
bool IsLiveControlSet(const std::wstring& controlSet)
{
    const std::wstring lower = Lower(controlSet);
    if (lower == L"currentcontrolset")
        return true;
    DWORD current = 0, size = sizeof(current);
    // SYSTEM\Select\Current holds the number of the set that runs now. If it cannot be read, 1 is
    // assumed. With a Current of 2, controlset002 is live and controlset001 an old copy.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\Select", L"Current", RRF_RT_REG_DWORD, nullptr, &current,
                     &size) != ERROR_SUCCESS)
        current = 1;
    return lower == Lower(ControlSetKeyName(current));
}

} // namespace

// Tests that need only the text come first; IsSystemComponentKey, which opens registry keys in the
// given view, comes last. The hive must be known before anything else, since the other fields mean
// nothing for an unknown one.
GuardAnswer MayDeleteRegistryKey(const std::wstring& keyPath, LONG view)
{
    const KeyName key = ParseKeyPath(keyPath);
    if (key.hive == Hive::Unknown)
        return Refuse(L"not a registry path");
    if (key.hiveRoot)
        return Refuse(L"a registry hive");
    if (key.hive == Hive::Config)
        return Refuse(L"the hardware profile");
    if (IsProtectedContainer(key))
        return Refuse(L"a key of Windows");
    if (IsSystemComponentKey(key, view))
        return Refuse(L"a system component");
    return GuardAnswer();
}

// Values in protected keys may go, apart from the listed rows: an entry in
// software\microsoft\windows\currentversion\run is allowed although the key is not. Name and key
// are compared in lower case. The view plays no part, because the rows hold for both.
GuardAnswer MayDeleteRegistryValue(const std::wstring& keyPath, const std::wstring& valueName, LONG)
{
    const KeyName key = ParseKeyPath(keyPath);
    if (key.hive == Hive::Unknown)
        return Refuse(L"not a registry path");
    if (key.hive == Hive::Config)
        return Refuse(L"the hardware profile");
    const std::wstring sub = key.Sub(), name = Lower(valueName);
    for (const ProtectedValue& row : kProtectedValues)
        if (sub == row.key && name == row.value)
            return Refuse(L"a value Windows needs");
    return GuardAnswer();
}

// --- Services -------------------------------------------------------------------------------

std::wstring ReadServiceImagePath(const std::wstring& service)
{
    // A backslash in the name would lead to a different key than the service's own.
    if (service.empty() || service.find_first_of(L"\\/") != std::wstring::npos)
        return std::wstring();
    wchar_t image[MAX_PATH * 2] = L"";
    DWORD size = sizeof(image) - sizeof(wchar_t);
    // The text is returned as stored, with its references; FileOfCommand expands them later. An
    // empty result makes MayUnregisterService refuse, as no file can be tied to the program.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, (L"SYSTEM\\CurrentControlSet\\Services\\" + service).c_str(), L"ImagePath",
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, image, &size) != ERROR_SUCCESS)
        return std::wstring();
    return image;
}

GuardAnswer MayUnregisterService(const std::wstring& service, const std::wstring& controlSet,
                                 const std::wstring& image, const std::vector<std::wstring>& programFolders)
{
    if (service.empty() || service.find_first_of(L"\\/") != std::wstring::npos)
        return Refuse(L"not a service name");
    // A service is unregistered by its name, and that name stands for the running control set. For
    // an old copy it would hit the live service of the same name.
    if (!IsLiveControlSet(controlSet))
        return Refuse(L"a copy in an old control set: only its key is deleted");
    std::wstring file = FileOfCommand(image);
    if (file.compare(0, 4, L"\\??\\") == 0)
        file.erase(0, 4);
    const std::wstring path = NormalizeGuardPath(file);
    if (path.empty() || IsWindowsFile(image))
        return Refuse(L"a service of Windows or of another program");
    for (const std::wstring& folder : programFolders)
    {
        const std::wstring normal = NormalizeGuardPath(folder);
        // A drive root as program folder would cover every service on that drive, so it is passed
        // over.
        if (!normal.empty() && !IsDriveRoot(normal) && IsAtOrBelow(path, normal))
            return GuardAnswer();
    }
    return Refuse(L"a service of Windows or of another program");
}

// --- Refused items ----------------------------------------------------------------------------

void RefusedItems::Add(const std::wstring& item, const GuardAnswer& answer)
{
    LogPrint(LOG_LEVEL_WARNING, __FILE__, __LINE__, L"%s: %s (%s)", kProtectedNotDeleted, item.c_str(),
             answer.reason.c_str());
    std::lock_guard<std::mutex> lock(m_lock);
    m_items.emplace_back(item, answer.reason);
}

size_t RefusedItems::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_items.size();
}

// Returns a copy, so the caller can go through it while other threads go on adding.
std::vector<std::pair<std::wstring, std::wstring>> RefusedItems::Items() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_items;
}

void RefusedItems::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_items.clear();
}

// Each refusal is logged once: Add does it when there is a list, this function when there is none.
bool GuardPath(const std::wstring& path, RefusedItems* refused)
{
    const GuardAnswer answer = MayDeletePath(path);
    if (!answer && refused)
        refused->Add(path, answer);
    else if (!answer)
        LogPrint(LOG_LEVEL_WARNING, __FILE__, __LINE__, L"%s: %s (%s)", kProtectedNotDeleted, path.c_str(),
                 answer.reason.c_str());
    return answer.allowed;
}

// --- The leftover scan's protected-folder rules ------------------------------------------------

const int KnownFolderCsidl[KF_COUNT] = {
    CSIDL_PROGRAM_FILES_COMMON, CSIDL_WINDOWS,          CSIDL_PROGRAM_FILES,
    CSIDL_PERSONAL,             CSIDL_PROGRAMS,         CSIDL_STARTMENU,
    CSIDL_DESKTOPDIRECTORY,     CSIDL_COMMON_STARTMENU, CSIDL_COMMON_PROGRAMS,
    CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA,
    CSIDL_APPDATA,              CSIDL_COMMON_DOCUMENTS, CSIDL_CONTROLS,
    CSIDL_PROFILE,              CSIDL_COMMON_STARTUP,   CSIDL_STARTUP,
    CSIDL_MYMUSIC,              CSIDL_MYVIDEO,          CSIDL_MYPICTURES,
    CSIDL_COMMON_TEMPLATES,     CSIDL_COMMON_MUSIC,     CSIDL_COMMON_PICTURES,
    CSIDL_COMMON_VIDEO,         CSIDL_RESOURCES,        CSIDL_COMMON_FAVORITES,
    CSIDL_FAVORITES,            CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES_COMMONX86,
    CSIDL_SYSTEMX86,
};

namespace {

bool ScanEquals(const std::wstring& path, const std::wstring& folder)
{
    return StrCmpIW(path.c_str(), folder.c_str()) == 0;
}

// Finds folder anywhere in path, without regard to component boundaries, unlike IsAtOrBelow: a
// path below C:\WindowsApps contains C:\Windows. Callers sort out empty folders first.
bool ScanContains(const std::wstring& path, const std::wstring& folder)
{
    return StrStrIW(path.c_str(), folder.c_str()) != nullptr;
}

#if !KAJU_HELPER_BUILD
// KajuUnin's folder-exclusion list: the rows with data 1. The paid edition's
// logs folder is the default row.
Paths ActiveFolderExclusions()
{
    Paths names;
    std::vector<DWORD> data;
    ReadFolderExclusionList(names, data);
    Paths active;
    for (size_t i = 0; i < names.size() && i < data.size(); ++i)
        if (data[i] == 1)
            active.push_back(names[i]);
    return active;
}
#endif

#if KAJU_HELPER_BUILD
std::wstring DownloadsFolder()
{
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &path)) && path)
        folder = path;
    CoTaskMemFree(path);
    return folder;
}
#endif

} // namespace

// The two builds differ: the helper has no exclusion list, and only the helper looks up the
// downloads folder.
std::vector<std::wstring> ScanFolderExclusions()
{
#if KAJU_HELPER_BUILD
    return {};
#else
    return ActiveFolderExclusions();
#endif
}

std::wstring ScanDownloadsFolder()
{
#if KAJU_HELPER_BUILD
    return DownloadsFolder();
#else
    return std::wstring();
#endif
}

// Builds the copies of a folder on the other drives: C:\Program Files with the letters C and D
// gives C:\Program Files and D:\Program Files. The folder's own letter is skipped in the loop to
// avoid a second copy. A path without a drive letter, such as a share, stays alone.
void ExpandFolderToDrives(const std::wstring& folder, const std::vector<std::wstring>& driveLetters, Paths& out)
{
    if (folder.empty())
        return;
    // The folder's own drive first: the drive list holds only the drive types
    // the system reports as removable, fixed or network, and a protected
    // folder stays protected on a drive of any other type.
    out.push_back(folder);
    if (folder.size() < 2 || folder[1] != L':')
        return;
    for (const std::wstring& letter : driveLetters)
    {
        if (letter.empty() || towupper(letter[0]) == towupper(folder[0]))
            continue;
        std::wstring copy = folder;
        copy[0] = letter[0];
        out.push_back(copy);
    }
}

bool MeetsScanFolderRule(const std::wstring& path, const ScanFolderRules& rules)
{
    static const Paths noDrives;
    const std::wstring* kf = rules.knownFolders;
    const Paths& drives = rules.driveLetters ? *rules.driveLetters : noDrives;
    // True means that a rule holds and the folder is protected. Without known folders nothing can
    // be compared, so the answer is true for every path. A known folder that is empty takes no
    // part in the tests.
    if (!kf)
        return true;
    auto onEveryDrive = [&](int row) {
        Paths copies;
        if (!kf[row].empty())
            ExpandFolderToDrives(kf[row], drives, copies);
        return copies;
    };
    auto commonFilesRule = [&](const std::wstring& folder) {
        Paths copies;
        if (!folder.empty())
            ExpandFolderToDrives(folder, drives, copies);
        for (const std::wstring& v : copies)
        {
            // Outside advanced mode mere containment is enough, so everything below Common Files
            // is hit. In advanced mode only the folder itself and its Microsoft Shared are, and
            // programs' own subfolders pass this rule.
            bool hit = rules.advancedMode ? ScanEquals(path, v) : ScanContains(path, v);
            if (hit || ScanEquals(path, v + L"\\Microsoft Shared"))
                return true;
        }
        return false;
    };
    auto equalsAny = [&](std::initializer_list<int> rows) {
        for (int row : rows)
            if (!kf[row].empty() && ScanEquals(path, kf[row]))
                return true;
        return false;
    };

    Paths readExclusions;
    const Paths* exclusions = rules.folderExclusions;
    // Reading the list again for each path is avoided when the caller hands one in.
    if (!exclusions)
    {
        readExclusions = ScanFolderExclusions();
        exclusions = &readExclusions;
    }
    for (const std::wstring& row : *exclusions)
        if (!row.empty() && ScanContains(path, row))
            return true;
    if (commonFilesRule(kf[KF_COMMON_PROGRAM_FILES]) || commonFilesRule(rules.nativeCommonFiles))
        return true;
    if (!rules.windowsFolderAllowed && !kf[KF_WINDOWS].empty() && ScanContains(path, kf[KF_WINDOWS]))
        return true;
    Paths programFilesCopies = onEveryDrive(KF_PROGRAM_FILES);
    if (!rules.nativeProgramFiles.empty())
        ExpandFolderToDrives(rules.nativeProgramFiles, drives, programFilesCopies);
    // Program Files itself is matched exactly, so that folders of programs in it pass, while
    // Internet Explorer, Windows NT and WindowsPowerShell are matched with their contents.
    for (const std::wstring& v : programFilesCopies)
    {
        if (ScanEquals(path, v) || ScanContains(path, v + L"\\Internet Explorer") ||
            ScanContains(path, v + L"\\Windows NT") || ScanEquals(path, v + L"\\Windows Sidebar\\Gadgets") ||
            ScanContains(path, v + L"\\WindowsPowerShell"))
            return true;
        if (!rules.windowsApp && ScanContains(path, v + L"\\WindowsApps"))
            return true;
    }
    // Exact matches only: a program's folder in the Start menu or on the desktop passes this test.
    if (equalsAny({KF_DOCUMENTS, KF_STARTMENU_PROGRAMS, KF_STARTMENU, KF_DESKTOP, KF_COMMON_STARTMENU,
                   KF_COMMON_STARTMENU_PROGRAMS, KF_COMMON_DESKTOP}))
        return true;
    const std::wstring& local = kf[KF_LOCAL_APPDATA];
    if (!local.empty() &&
        (ScanEquals(path, local) ||
         ScanContains(path, local + L"\\Microsoft\\Windows Virtual PC\\Virtual Applications") ||
         ScanContains(path, local + L"\\Microsoft\\Windows Sidebar\\Gadgets") ||
         ScanEquals(path, local + L"\\VirtualStore\\Program Files (x86)") ||
         ScanEquals(path, local + L"\\Microsoft\\Internet Explorer\\Quick Launch") ||
         ScanEquals(path, local + L"\\Temp")))
        return true;
    for (int row : {KF_COMMON_APPDATA, KF_APPDATA})
    {
        if (kf[row].empty())
            continue;
        std::wstring parent;
        if (ScanEquals(path, kf[row]) ||
            (GetParentFolderFromDrive(kf[row].c_str(), parent) && !parent.empty() && ScanEquals(path, parent)))
            return true;
    }
    if (equalsAny({KF_COMMON_DOCUMENTS, KF_CONTROLS, KF_PROFILE, KF_COMMON_STARTUP, KF_STARTUP, KF_MUSIC, KF_VIDEOS,
                   KF_PICTURES, KF_COMMON_TEMPLATES, KF_COMMON_MUSIC, KF_COMMON_PICTURES, KF_COMMON_VIDEOS,
                   KF_RESOURCES, KF_COMMON_FAVORITES, KF_FAVORITES}))
        return true;
    for (const std::wstring& v : onEveryDrive(KF_PROGRAM_FILES_X86))
        if (ScanEquals(path, v) || ScanContains(path, v + L"\\Internet Explorer") ||
            ScanContains(path, v + L"\\Windows NT") || ScanContains(path, v + L"\\WindowsPowerShell"))
            return true;
    if (commonFilesRule(kf[KF_COMMON_PROGRAM_FILES_X86]))
        return true;
    if (equalsAny({KF_SYSTEM_X86}))
        return true;
    // A null pointer makes this function look the folder up; a pointer to an empty text switches
    // the test off.
    const std::wstring downloads = rules.downloadsFolder ? *rules.downloadsFolder : ScanDownloadsFolder();
    if (!downloads.empty() && ScanEquals(path, downloads))
        return true;
    return false;
}
