#include "core/deletion/ProtectedFolders.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <memory>

#include "core/FilesAndFolders.h"
#include "core/deletion/Links.h"
#include "core/deletion/NameResolution.h"

namespace deletion {

namespace {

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
    for (const std::wstring& base : {roaming, local})
        if (!base.empty())
            for (const wchar_t* sub : {L"\\Microsoft", L"\\Microsoft\\Windows", L"\\Temp", L"\\Programs"})
                f.itself.push_back(base + sub);
    if (!roaming.empty() && !profile.empty() && IsAtOrBelow(roaming, profile))
        AddIfSet(f.itself, ParentOf(roaming)); // "AppData"
    wchar_t temp[MAX_PATH + 1] = L"";
    if (GetTempPathW(ARRAYSIZE(temp), temp))
        AddIfSet(f.itself, NormalizeGuardPath(temp));
    AddIfSet(f.itself, EnvironmentFolder(L"%TEMP%"));
    AddIfSet(f.itself, EnvironmentFolder(L"%TMP%"));
}

SystemFolders ReadSystemFolders()
{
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

} // namespace

const SystemFolders& Folders()
{
    static const SystemFolders folders = ReadSystemFolders();
    return folders;
}

namespace {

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
            if (path.size() > folder.size() + 1 && IsAtOrBelow(path, folder))
                return !IsReparsePoint(path) && LinkAbove(path).empty();
        }
    return false;
}

} // namespace

GuardAnswer CheckLocalPath(const std::wstring& path, bool ownFile)
{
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
    if (!LinkAbove(path).empty())
        return Refuse(L"reached through a link");
    return GuardAnswer();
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
    const std::wstring lower = Lower(text);
    for (const wchar_t* ext : {L".exe", L".dll", L".ocx", L".tlb", L".olb", L".cpl", L".ax", L".sys"})
    {
        size_t at = lower.find(ext);
        while (at != std::wstring::npos)
        {
            const size_t end = at + wcslen(ext);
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

} // namespace deletion

using namespace deletion;

const wchar_t kProtectedNotDeleted[] = L"protected: not deleted";

bool IsWindowsCommonFilesSubfolder(const std::wstring& name)
{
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

