/*
 * Decides whether a path may be deleted by comparing its resolved form with lists of folders that
 * Windows, the users and the product need. ReadSystemFolders builds the lists from the shell, the
 * environment, the registry and the profiles folder; Folders caches them as one immutable snapshot
 * and rebuilds it when a watched registry key changes. MayDeletePath and MayDeleteOwnFile resolve
 * the name and hand it to JudgeResolved, which refuses names that are unresolved or reached
 * through a link, then asks CheckLocalPath, CheckFileInFolder and AskWindows in that order.
 */
#include "core/deletion/ProtectedFolders.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <mutex>

#include "core/FilesAndFolders.h"
#include "core/deletion/Links.h"
#include "core/deletion/NameResolution.h"
#include "core/deletion/WindowsOwned.h"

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

// The counterpart of ShellFolder for folders that have no CSIDL, such as Downloads and Saved
// Games. Failure gives an empty string here too.
std::wstring KnownFolderPath(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path)
        folder = NormalizeGuardPath(path);
    // Freed whether the call succeeded or not, as SHGetKnownFolderPath requires; a null pointer is
    // accepted.
    CoTaskMemFree(path);
    return folder;
}

// Expands one reference such as %ProgramW6432%. The system leaves an unset variable as written, so
// a result that still starts with a percent sign means there is no such folder. The returned count
// includes the terminator, and a count above the buffer size means the text did not fit.
std::wstring EnvironmentFolder(const wchar_t* reference)
{
    wchar_t folder[MAX_PATH * 2] = L"";
    DWORD n = ExpandEnvironmentStringsW(reference, folder, ARRAYSIZE(folder));
    if (n == 0 || n > ARRAYSIZE(folder) || folder[0] == L'%')
        return std::wstring();
    return NormalizeGuardPath(folder);
}

// Empty is how the readers above report a folder they could not find. Keeping it out here lets
// later code append a subfolder name to each entry without checking it; an empty entry would turn
// into a path such as "\Temp" without a drive.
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
// These belong to the machine and not to one account, so ReadSystemFolders adds them to
// knownFolders directly and they take no part in profileRelative.
const int kCommonKnownCsidl[] = {
    CSIDL_COMMON_APPDATA, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_DOCUMENTS, CSIDL_COMMON_STARTMENU,
    CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTUP, CSIDL_COMMON_TEMPLATES, CSIDL_COMMON_MUSIC, CSIDL_COMMON_PICTURES,
    CSIDL_COMMON_VIDEO, CSIDL_COMMON_FAVORITES, CSIDL_COMMON_ADMINTOOLS,
};

// Folders of Windows' own below a profile's Roaming and Local AppData, kept
// whole: the user's keys, credentials and certificates, the shell's menus.
const wchar_t* const kProfileWindowsTrees[] = {
    L"\\AppData\\Roaming\\Microsoft\\Protect",         L"\\AppData\\Roaming\\Microsoft\\Credentials",
    L"\\AppData\\Roaming\\Microsoft\\Crypto",          L"\\AppData\\Roaming\\Microsoft\\SystemCertificates",
    L"\\AppData\\Roaming\\Microsoft\\Vault",           L"\\AppData\\Local\\Microsoft\\Credentials",
    L"\\AppData\\Local\\Microsoft\\Vault",             L"\\AppData\\Local\\Microsoft\\Windows\\WinX",
    L"\\AppData\\Local\\Microsoft\\Windows\\Shell",    L"\\AppData\\Roaming\\Microsoft\\Windows\\Libraries",
};
// Below a profile root, kept as themselves (and as what holds them).
const wchar_t* const kProfileStandardFolders[] = {
    L"\\Desktop",  L"\\Documents", L"\\My Documents", L"\\Downloads", L"\\Music", L"\\Pictures", L"\\Videos",
    L"\\Favorites", L"\\Links", L"\\Contacts", L"\\Saved Games", L"\\Searches", L"\\OneDrive", L"\\3D Objects",
    L"\\AppData", L"\\AppData\\Local", L"\\AppData\\LocalLow", L"\\AppData\\Roaming",
    L"\\AppData\\Roaming\\Microsoft", L"\\AppData\\Roaming\\Microsoft\\Windows",
    L"\\AppData\\Local\\Microsoft", L"\\AppData\\Local\\Microsoft\\Windows", L"\\AppData\\Local\\Temp",
    L"\\AppData\\Local\\Programs", L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu",
    L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs",
    L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
};
// ProgramData\Microsoft's folders of Windows, kept whole.
const wchar_t* const kProgramDataWindowsTrees[] = {
    L"Crypto", L"Protect", L"Vault", L"Credentials", L"Windows Defender", L"Windows NT", L"Network", L"Search",
    L"Diagnosis", L"WDF", L"User Account Pictures", L"Wlansvc", L"DRM", L"Device Stage", L"Provisioning",
    L"Spectrum", L"SmsRouter", L"IdentityCRL", L"Storage Health", L"DeviceSync", L"Windows Security Health",
    L"Windows\\AppRepository", L"Windows\\DeviceMetadataStore", L"Windows\\Caches", L"Windows\\SystemData",
    L"Windows\\Hyper-V", L"Windows\\ClipSVC", L"Windows\\LfSvc", L"Windows\\WinX",
};
// The shell-folder values that name a user's own files (documents,
// pictures, the desktop, downloads, ...): no scan deletes a file directly
// inside one.
const wchar_t* const kDataFolderValues[] = {
    L"Personal", L"My Pictures", L"My Music", L"My Video", L"Desktop", L"Favorites",
    L"{374DE290-123F-4565-9164-39C4925E467B}", L"{7D83EE9B-2244-4E70-B1F5-5393042AF1E4}",
    L"{4C5C32FF-BB9D-43b0-B5B4-2D72E54EAAA4}", L"{56784854-C6CB-462B-8169-88E350ACB882}",
    L"{BFB9D5E0-C6A9-404C-B2B2-AE6DB6AF4968}", L"{7D1D3A04-DEBB-4115-95CF-2F29DA2920DA}",
    L"{F42EE2D3-909F-4907-8871-4C22FC0BF756}", L"{0DDD015D-B06C-45D5-8C4C-F59713854639}",
    L"{A0C69A99-21C8-4671-8703-7934162FCF1D}", L"{35286A68-3C57-41A1-BBB1-0EAE73D76C95}",
};
// The same below every profile root, by their standard names.
const wchar_t* const kProfileDataFolders[] = {
    L"\\Desktop", L"\\Documents", L"\\My Documents", L"\\Downloads", L"\\Music", L"\\Pictures",
    L"\\Videos", L"\\Favorites", L"\\Links", L"\\Contacts", L"\\Saved Games", L"\\Searches",
    L"\\OneDrive", L"\\3D Objects",
};
// Data under this key may hold references such as %USERPROFILE%, while the second key holds
// expanded paths. Reading both catches a folder that only one of them lists.
const wchar_t kShellFoldersKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const wchar_t kShellFoldersExpandedKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The profile folders the registry lists (also of users not logged on),
// with the account each belongs to.
struct ListedProfile
{
    // The name of the entry under ProfileList, for an account its SID. AddEveryProfile opens the
    // user's hive below HKEY_USERS with it; it is empty for profiles found by their folder, whose
    // hive is then not looked for.
    std::wstring sid;
    std::wstring folder;
};

std::vector<ListedProfile> ListedProfiles()
{
    std::vector<ListedProfile> profiles;
    HKEY list = nullptr;
    // KEY_WOW64_64KEY makes a 32-bit build read the 64-bit view as well. If the list cannot be
    // opened the result is empty, and AddEveryProfile goes on with the folders it finds on disk
    // and the running user's own profile.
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
        // The path can hold a reference such as %SystemRoot%, as the profiles of service accounts
        // do, so it is read unexpanded and expanded in a second step.
        if (RegGetValueW(list, name, L"ProfileImagePath", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                         nullptr, image, &size) == ERROR_SUCCESS &&
            ExpandEnvironmentStringsW(image, expanded, MAX_PATH))
        {
            const std::wstring folder = NormalizeGuardPath(expanded);
            if (!folder.empty())
                profiles.push_back({name, folder});
        }
    }
    for (const wchar_t* shared : {L"Default", L"Public", L"ProfilesDirectory"})
    {
        wchar_t image[MAX_PATH] = L"", expanded[MAX_PATH] = L"";
        DWORD size = sizeof(image) - sizeof(wchar_t);
        if (wcscmp(shared, L"ProfilesDirectory") != 0 &&
            RegGetValueW(list, nullptr, shared, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, image,
                         &size) == ERROR_SUCCESS &&
            ExpandEnvironmentStringsW(image, expanded, MAX_PATH))
        {
            const std::wstring folder = NormalizeGuardPath(expanded);
            if (!folder.empty())
                profiles.push_back({shared, folder});
        }
    }
    RegCloseKey(list);
    return profiles;
}

// A folder value of a user's shell-folder key, with %USERPROFILE% taken as
// that user's profile (not the profile of whoever runs the program).
std::wstring ShellFolderValue(const std::wstring& value, const std::wstring& profile)
{
    std::wstring text = value;
    // The lowered copy only serves to find the reference in any letter case; the replacement is
    // made in text at the same offset, so Lower must keep the length. The reference is 13
    // characters long: with the profile D:\Users\Two, "%USERPROFILE%\Documents" becomes
    // "D:\Users\Two\Documents". Left to ExpandEnvironmentStringsW, it would become the running
    // account's folder.
    const std::wstring lower = Lower(text);
    const size_t at = lower.find(L"%userprofile%");
    if (at != std::wstring::npos && !profile.empty())
        text.replace(at, 13, profile);
    wchar_t expanded[MAX_PATH * 2] = L"";
    DWORD n = ExpandEnvironmentStringsW(text.c_str(), expanded, ARRAYSIZE(expanded));
    if (n == 0 || n > ARRAYSIZE(expanded))
        return std::wstring();
    return NormalizeGuardPath(expanded);
}

// Every folder a user's hive names as one of the user's shell folders.
void ReadShellFolderKeys(HKEY user, const std::wstring& profile, Paths& out, Paths& data)
{
    for (const wchar_t* keyName : {kShellFoldersKey, kShellFoldersExpandedKey})
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(user, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        for (DWORD index = 0;; ++index)
        {
            wchar_t name[256];
            wchar_t value[MAX_PATH * 2];
            // One character of value is held back for the terminator written below, because
            // registry strings need not be stored with one. Both sizes are set again for each
            // entry, since RegEnumValueW overwrites them with the lengths it found.
            DWORD nameChars = ARRAYSIZE(name), dataBytes = sizeof(value) - sizeof(wchar_t), type = 0;
            const LONG result = RegEnumValueW(key, index, name, &nameChars, nullptr, &type,
                                              reinterpret_cast<BYTE*>(value), &dataBytes);
            if (result == ERROR_NO_MORE_ITEMS)
                break;
            // A value that cannot be read or is no text is passed over, and the enumeration goes
            // on with the next index.
            if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
                continue;
            value[dataBytes / sizeof(wchar_t)] = 0;
            const std::wstring folder = ShellFolderValue(value, profile);
            AddIfSet(out, folder);
            // Every folder goes to out, which protects the folder itself. Those that hold the
            // user's own files go to data too, which CheckFileInFolder uses to protect the files
            // directly inside.
            for (const wchar_t* dataName : kDataFolderValues)
                if (Equals(name, dataName))
                    AddIfSet(data, folder);
        }
        RegCloseKey(key);
    }
}

// Fills the lists for the running user and records in profileRelative where that user's folders
// lie below the profile. AddEveryProfile repeats those relative places in the other profiles, so
// this has to run before it.
void AddOwnKnownFolders(SystemFolders& f, const std::wstring& profile)
{
    Paths own;
    for (int csidl : kProfileKnownCsidl)
        AddIfSet(own, ShellFolder(csidl));
    for (REFKNOWNFOLDERID id : {FOLDERID_Downloads, FOLDERID_LocalAppDataLow, FOLDERID_SavedGames,
                                FOLDERID_Contacts, FOLDERID_Links, FOLDERID_SavedSearches, FOLDERID_QuickLaunch})
        AddIfSet(own, KnownFolderPath(id));
    ReadShellFolderKeys(HKEY_CURRENT_USER, profile, own, f.dataFolders);
    // The shell's own answers are added to the registry values read above; they also cover the
    // public folders. A folder found both ways merely stands twice in a list that is searched.
    for (int csidl : {CSIDL_PERSONAL, CSIDL_MYPICTURES, CSIDL_MYMUSIC, CSIDL_MYVIDEO, CSIDL_DESKTOPDIRECTORY,
                      CSIDL_FAVORITES, CSIDL_COMMON_DOCUMENTS, CSIDL_COMMON_PICTURES, CSIDL_COMMON_MUSIC,
                      CSIDL_COMMON_VIDEO, CSIDL_COMMON_DESKTOPDIRECTORY})
        AddIfSet(f.dataFolders, ShellFolder(csidl));
    for (REFKNOWNFOLDERID id : {FOLDERID_Downloads, FOLDERID_SavedGames, FOLDERID_Contacts, FOLDERID_Links,
                                FOLDERID_PublicDownloads})
        AddIfSet(f.dataFolders, KnownFolderPath(id));
    for (const std::wstring& folder : own)
    {
        f.knownFolders.push_back(folder);
        // A folder moved out of the profile, say to D:\Music, has no relative place and is
        // protected only as itself. For the profile C:\Users\One, C:\Users\One\Music gives
        // "\Music"; the leading backslash stays so that the text can be appended to another
        // profile root.
        if (!profile.empty() && folder.size() > profile.size() && IsAtOrBelow(folder, profile))
            f.profileRelative.push_back(folder.substr(profile.size()));
    }
    // CheckFileInFolder lets a scan delete a shortcut directly inside one of these even when the
    // place is also a data folder, as the desktop is.
    for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_STARTMENU, CSIDL_PROGRAMS, CSIDL_STARTUP, CSIDL_SENDTO,
                      CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_STARTMENU, CSIDL_COMMON_PROGRAMS,
                      CSIDL_COMMON_STARTUP})
        AddIfSet(f.shortcutFolders, ShellFolder(csidl));
    AddIfSet(f.shortcutFolders, KnownFolderPath(FOLDERID_QuickLaunch));
    const std::wstring roaming = ShellFolder(CSIDL_APPDATA), local = ShellFolder(CSIDL_LOCAL_APPDATA);
    // The list itself holds folders that are refused as themselves and as part of a parent, but
    // whose contents are not refused on its account. An application's folder below
    // Roaming\Microsoft is therefore not caught by this entry.
    for (const std::wstring& base : {roaming, local})
        if (!base.empty())
            for (const wchar_t* sub : {L"\\Microsoft", L"\\Microsoft\\Windows", L"\\Temp", L"\\Programs"})
                f.itself.push_back(base + sub);
    // Only while Roaming still lies inside the profile is its parent known to be a profile folder.
    // For a redirected Roaming the parent could be an unrelated folder.
    if (!roaming.empty() && !profile.empty() && IsAtOrBelow(roaming, profile))
        AddIfSet(f.itself, ParentOf(roaming)); // "AppData"
    // Three sources are asked because GetTempPathW uses the first variable it finds set, while
    // TEMP and TMP may name different folders.
    wchar_t temp[MAX_PATH + 1] = L"";
    if (GetTempPathW(ARRAYSIZE(temp), temp))
        AddIfSet(f.itself, NormalizeGuardPath(temp));
    AddIfSet(f.itself, EnvironmentFolder(L"%TEMP%"));
    AddIfSet(f.itself, EnvironmentFolder(L"%TMP%"));
}

// Every profile of the machine: those the registry lists, every folder of
// the profiles folder, and the running user's. Each keeps its standard
// folders, the folders of Windows inside it, and the shell folders its own
// hive names where that hive is loaded.
void AddEveryProfile(SystemFolders& f, const std::wstring& ownProfile)
{
    std::vector<ListedProfile> listed = ListedProfiles();
    // The disk is searched as well because a profile folder can exist without an entry in the
    // registry list.
    if (!f.users.empty())
    {
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((f.users + L"\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE)
        {
            do
            {
                const std::wstring name = entry.cFileName;
                // Links in the profiles folder, such as "All Users" and "Default User", lead to
                // ProgramData and to a profile found under its real name. Taking them for profiles
                // would put standard user folders where there are none.
                if (name != L"." && name != L".." && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                    !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                    listed.push_back({std::wstring(), f.users + L"\\" + name});
            } while (FindNextFileW(find, &entry));
            FindClose(find);
        }
    }
    if (!ownProfile.empty())
        listed.push_back({std::wstring(), ownProfile});
    for (const ListedProfile& profile : listed)
    {
        // A profile found both in the registry and on disk is handled once, by its first entry.
        // The registry entries stand first in listed, so the entry with the sid wins and the hive
        // can be read; adding the disk entries first would lose that.
        if (AnyEqual(profile.folder, f.profiles))
            continue;
        f.profiles.push_back(profile.folder);
        for (const wchar_t* sub : kProfileWindowsTrees)
            f.trees.push_back(profile.folder + sub);
        for (const wchar_t* sub : kProfileStandardFolders)
            f.knownFolders.push_back(profile.folder + sub);
        for (const std::wstring& relative : f.profileRelative)
            f.knownFolders.push_back(profile.folder + relative);
        for (const wchar_t* sub : kProfileDataFolders)
            f.dataFolders.push_back(profile.folder + sub);
        HKEY user = nullptr;
        if (!profile.sid.empty() && RegOpenKeyExW(HKEY_USERS, profile.sid.c_str(), 0, KEY_READ, &user) == ERROR_SUCCESS)
        {
            ReadShellFolderKeys(user, profile.folder, f.knownFolders, f.dataFolders);
            RegCloseKey(user);
        }
    }
}

// Each folder as read and, where that differs, as what it resolves to (a
// known folder reached through a junction, a folder on a subst drive).
void AddResolvedForms(Paths& list)
{
    // The count is taken before the loop because the resolved forms are appended to the same list
    // and need no second pass. The form as read is kept, so a folder that cannot be resolved is
    // still protected by its spelling. With S: standing for D:\Data, "S:\Docs" stays and
    // "D:\Data\Docs" is added.
    const size_t read = list.size();
    for (size_t i = 0; i < read; ++i)
    {
        const ResolvedName name = ResolveName(list[i]);
        if (name.resolved && !Equals(name.path, list[i]) && !AnyEqual(name.path, list))
            list.push_back(name.path);
    }
}

// Builds a complete snapshot, in an order the steps depend on: programFiles and commonFiles before
// the trees derived from them, AddOwnKnownFolders and f.users before AddEveryProfile, and the
// resolved forms last, so that derived folders get theirs too.
SystemFolders ReadSystemFolders()
{
    SystemFolders f;
    wchar_t buffer[MAX_PATH] = L"";
    if (GetWindowsDirectoryW(buffer, MAX_PATH))
        AddIfSet(f.windows, NormalizeGuardPath(buffer));
    // On a terminal server GetWindowsDirectoryW can return a private folder of the user, while
    // this call returns the shared Windows folder; both are kept.
    if (GetSystemWindowsDirectoryW(buffer, MAX_PATH))
        AddIfSet(f.windows, NormalizeGuardPath(buffer));
    AddIfSet(f.windows, ShellFolder(CSIDL_WINDOWS));
    AddIfSet(f.windows, EnvironmentFolder(L"%SystemRoot%"));

    for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86})
        AddIfSet(f.programFiles, ShellFolder(csidl));
    // In a 32-bit process on 64-bit Windows, %ProgramFiles% names the x86 folder and only
    // %ProgramW6432% names the 64-bit one. Asking for all three makes the list the same for either
    // build.
    for (const wchar_t* name : {L"%ProgramFiles%", L"%ProgramFiles(x86)%", L"%ProgramW6432%"})
        AddIfSet(f.programFiles, EnvironmentFolder(name));
    for (int csidl : {CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROGRAM_FILES_COMMONX86})
        AddIfSet(f.commonFiles, ShellFolder(csidl));
    for (const wchar_t* name : {L"%CommonProgramFiles%", L"%CommonProgramFiles(x86)%", L"%CommonProgramW6432%"})
        AddIfSet(f.commonFiles, EnvironmentFolder(name));
    for (const std::wstring& folder : f.programFiles)
    {
        for (const wchar_t* sub : kWindowsProgramFilesSubfolders)
            f.trees.push_back(folder + L"\\" + sub);
        // Put in itself and not in trees: the folder must stay, but a package folder inside it is
        // not refused by this entry.
        f.itself.push_back(folder + L"\\WindowsApps");
    }
    for (const std::wstring& folder : f.commonFiles)
        for (const wchar_t* sub : kWindowsCommonFilesSubfolders)
            f.trees.push_back(folder + L"\\" + sub);

    const std::wstring profile = ShellFolder(CSIDL_PROFILE);
    AddIfSet(f.ownProfiles, profile);
    AddOwnKnownFolders(f, profile);
    for (int csidl : kCommonKnownCsidl)
        AddIfSet(f.knownFolders, ShellFolder(csidl));
    for (REFKNOWNFOLDERID id : {FOLDERID_Public, FOLDERID_PublicDownloads, FOLDERID_UserProfiles})
        AddIfSet(f.itself, KnownFolderPath(id));
    // Public is not another user's profile: listed here, it stays open to scans where
    // CheckLocalPath and IsKeptAsFolder turn them away from other accounts' profiles.
    AddIfSet(f.sharedProfiles, KnownFolderPath(FOLDERID_Public));
    const std::wstring programData = ShellFolder(CSIDL_COMMON_APPDATA);
    AddIfSet(f.programData, programData);
    if (!programData.empty())
    {
        for (const wchar_t* sub : {L"\\Microsoft", L"\\Microsoft\\Windows"})
            f.itself.push_back(programData + sub);
        for (const wchar_t* sub : kProgramDataWindowsTrees)
            f.trees.push_back(programData + L"\\Microsoft\\" + sub);
    }
    f.users = KnownFolderPath(FOLDERID_UserProfiles);
    // Without an answer from the shell, the folder above the running user's profile is taken:
    // C:\Users\One gives C:\Users.
    if (f.users.empty())
        f.users = ParentOf(profile);
    AddEveryProfile(f, profile);
    for (Paths* list : {&f.windows, &f.programFiles, &f.commonFiles, &f.trees, &f.itself, &f.knownFolders,
                        &f.shortcutFolders, &f.profiles, &f.ownProfiles, &f.dataFolders, &f.programData,
                        &f.sharedProfiles})
        AddResolvedForms(*list);
    return f;
}

} // namespace

namespace {

// Signalled when the registry changes what the folders are read from: the
// profile list and the user's shell folders (and everything below them).
class FolderSourcesWatch
{
public:
    FolderSourcesWatch()
    {
        // The subtree is watched because each account's folder is a value in a subkey of its own,
        // and a notification for the key alone would not report a change there.
        Watch(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", KEY_WOW64_64KEY, TRUE);
        // A shell-folder key that is not there yet is noticed when made.
        if (!Watch(HKEY_CURRENT_USER, kShellFoldersKey, 0, FALSE) ||
            !Watch(HKEY_CURRENT_USER, kShellFoldersExpandedKey, 0, FALSE))
            Watch(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer", 0, FALSE);
    }
    // TRUE once after a change (and at the first call); the watch is armed
    // again before the folders are read.
    bool Changed()
    {
        // All sources are looked at without stopping at the first signal, so a change that touches
        // several keys leads to one new reading and not to one for each key.
        bool changed = m_first;
        m_first = false;
        for (Source& source : m_sources)
            if (source.event && WaitForSingleObject(source.event, 0) == WAIT_OBJECT_0)
            {
                changed = true;
                // One call of RegNotifyChangeKeyValue reports one change. Armed again before the
                // reading, the event also catches a change made during it, and the next call then
                // reads once more.
                Arm(source);
            }
        // With no source at all nothing could ever signal a change, so each call reports one and
        // the folders are read anew.
        return changed || m_sources.empty();
    }

private:
    struct Source
    {
        // Has to stay open as long as the watch is wanted, since closing the key ends the
        // notification.
        HKEY key = nullptr;
        HANDLE event = nullptr;
        BOOL subtree = FALSE;
    };
    // Returns false when the key cannot be opened. For the two shell-folder keys the constructor
    // takes that as not there yet and watches the key above them instead. view adds the registry
    // view to the access rights, 0 meaning the process's own.
    bool Watch(HKEY root, const wchar_t* path, REGSAM view, BOOL subtree)
    {
        Source source;
        source.subtree = subtree;
        if (RegOpenKeyExW(root, path, 0, KEY_NOTIFY | view, &source.key) != ERROR_SUCCESS)
            return false;
        // Auto-reset: the wait in Changed takes the signal and clears it in one step.
        source.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        Arm(source);
        m_sources.push_back(source); // kept for the process's life
        return true;
    }
    static void Arm(Source& source)
    {
        // The two filters cover subkeys added or removed and values written. The last argument
        // makes the call return at once and signal the event later; otherwise it would block until
        // a change came.
        if (RegNotifyChangeKeyValue(source.key, source.subtree, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                    source.event, TRUE) != ERROR_SUCCESS)
        {
            // Unwatched: read the folders every time rather than miss a change.
            CloseHandle(source.event);
            source.event = nullptr;
        }
    }
    std::vector<Source> m_sources;
    bool m_first = true;
};

// Guards g_folders and also the state of the watch, which has no lock of its own. The reading runs
// while it is held, so callers that arrive together wait for one result.
std::mutex g_foldersLock;
// Replaced as a whole and never edited in place: a caller still holding the former snapshot keeps
// it alive through its shared_ptr and finishes with lists that match each other.
std::shared_ptr<const SystemFolders> g_folders;

} // namespace

// Returns the current lists, read anew if the watch reports a change. Nothing that
// ReadSystemFolders calls may call this function, because the mutex is already held then and is
// not recursive. Callers should take one snapshot and use it for the whole question, as the checks
// below do.
std::shared_ptr<const SystemFolders> Folders()
{
    std::lock_guard<std::mutex> lock(g_foldersLock);
    // Built at the first call, before the first reading, so a registry change that comes during
    // that reading is already noticed.
    static FolderSourcesWatch watch;
    if (watch.Changed() || !g_folders)
        g_folders = std::make_shared<const SystemFolders>(ReadSystemFolders());
    return g_folders;
}

namespace {

// The product's own folders: its data folder, and the folder it runs from
// when that is its installation (it holds KajuUnin.exe).
Paths ProductFolders()
{
    Paths folders;
    std::wstring local;
    if (GetLocalAppDataFolder(local))
        AddIfSet(folders, NormalizeGuardPath(local + L"\\ZN Kaju Group"));
    const std::wstring exeFolder = GetExeFolder();
    // Without this test a program started from, say, a downloads folder would claim that whole
    // folder, and CheckLocalPath would refuse everything in it as the product's.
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
    // The first folder that holds the path decides. A false answer leaves the path to the refusal
    // for the Windows folder in CheckLocalPath, so a link inside Temp stays protected although its
    // place would qualify.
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

namespace {

// "\\server\share" itself.
bool IsShareRoot(const std::wstring& path)
{
    // Five characters are the shortest root, as in "\\s\d". "\\srv\data" is a root because no
    // backslash follows the share name; "\\srv\data\a" is not.
    if (path.size() < 5 || path[0] != L'\\' || path[1] != L'\\')
        return false;
    const size_t serverEnd = path.find(L'\\', 2);
    return serverEnd != std::wstring::npos && path.find(L'\\', serverEnd + 1) == std::wstring::npos;
}

// Tells the network paths that may lead to a folder the lists know only by its local path. A share
// name ending in "$" is enough whatever the server, so "\\srv\C$\Users" gives true, while
// "\\srv\data\a" gives true only if srv is a name of this machine.
bool IsLocalOrDriveShare(const std::wstring& path)
{
    if (path.size() < 5 || path[0] != L'\\' || path[1] != L'\\')
        return false;
    const size_t serverEnd = path.find(L'\\', 2);
    // A server without a share names no folder that could be judged, so it is answered like a
    // local share and refused.
    if (serverEnd == std::wstring::npos)
        return true;
    const std::wstring server = path.substr(2, serverEnd - 2);
    size_t shareEnd = path.find(L'\\', serverEnd + 1);
    const std::wstring share =
        path.substr(serverEnd + 1, shareEnd == std::wstring::npos ? std::wstring::npos : shareEnd - serverEnd - 1);
    if (!share.empty() && share.back() == L'$')
        return true;
    for (const wchar_t* local : {L"localhost", L"127.0.0.1", L"::1", L"[::1]", L"0.0.0.0"})
        if (Equals(server, local))
            return true;
    // This machine can be addressed by its NetBIOS name, its DNS host name or its full DNS name,
    // so the server is compared with each; a name that cannot be read is skipped.
    for (COMPUTER_NAME_FORMAT format : {ComputerNameNetBIOS, ComputerNameDnsHostname, ComputerNameDnsFullyQualified})
    {
        wchar_t name[256] = L"";
        DWORD chars = ARRAYSIZE(name);
        if (GetComputerNameExW(format, name, &chars) && chars && Equals(server, name))
            return true;
    }
    return false;
}

bool IsShortcut(const std::wstring& path)
{
    const std::wstring lower = Lower(path);
    // The comparison counts back four characters, so an extension of another length cannot simply
    // be added to this list. The size test asks for at least one character before the extension.
    for (const wchar_t* ext : {L".lnk", L".url", L".pif"})
        if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ext) == 0)
            return true;
    return false;
}

// Looks at the last part of the path only. The prefix must be given in lower case, because only
// the name is lowered. For a text without a backslash, find_last_of returns npos and adding 1
// wraps to 0, so the whole text is the name.
bool NameStartsWith(const std::wstring& path, const wchar_t* prefix)
{
    const std::wstring name = Lower(path.substr(path.find_last_of(L'\\') + 1));
    return name.compare(0, wcslen(prefix), prefix) == 0;
}

// The profile root that holds path, or empty.
std::wstring ProfileRootOf(const std::wstring& path, const SystemFolders& f)
{
    // The first part below the users folder counts as a profile even if no list has it, so a
    // profile made since the last reading is covered. With C:\Users (8 characters) and
    // C:\Users\New\Desktop, the search starts at 9, finds the backslash at 12 and gives
    // C:\Users\New. A listed profile then replaces this only if it is longer, which also finds
    // profiles kept elsewhere.
    std::wstring best;
    if (!f.users.empty() && path.size() > f.users.size() + 1 && IsAtOrBelow(path, f.users))
    {
        const size_t end = path.find(L'\\', f.users.size() + 1);
        best = end == std::wstring::npos ? path : path.substr(0, end);
    }
    for (const std::wstring& profile : f.profiles)
        if (IsAtOrBelow(path, profile) && profile.size() > best.size())
            best = profile;
    return best;
}

// The first folder of list that lies at or below path, or empty.
std::wstring FirstAtOrBelow(const std::wstring& path, const Paths& list)
{
    // The arguments are the other way round than in AnyAtOrBelow: the question is not whether path
    // lies in a kept folder but whether deleting path would take a kept folder along.
    for (const std::wstring& folder : list)
        if (IsAtOrBelow(folder, path))
            return folder;
    return std::wstring();
}

// The folder that holds usrclass.dat, the second registry hive of a user, at its standard place in
// a listed profile.
bool IsProfileWindowsFolder(const std::wstring& folder, const SystemFolders& f)
{
    for (const std::wstring& profile : f.profiles)
        if (Equals(folder, profile + L"\\AppData\\Local\\Microsoft\\Windows"))
            return true;
    return false;
}

} // namespace

// Judges the place alone; nothing has to exist there. ownFile changes only the test against the
// product's folders, and forScan adds the test for other users' profiles. A path that no test
// catches is allowed, so a new kind of protected folder must be in one of the lists compared here.
GuardAnswer CheckLocalPath(const std::wstring& path, bool ownFile, bool forScan)
{
    const std::shared_ptr<const SystemFolders> folders = Folders();
    const SystemFolders& f = *folders;
    if (IsDriveRoot(path) || IsShareRoot(path))
        return Refuse(L"a drive root");
    // Windows and the trees are refused with everything inside them. The Program Files and Common
    // Files folders are refused only as themselves, since applications are installed directly
    // below them.
    if (AnyAtOrBelow(path, f.windows) && !IsInWindowsTemporaryFolder(path, f))
        return Refuse(L"in the Windows folder");
    if (AnyEqual(path, f.programFiles))
        return Refuse(L"a Program Files folder");
    if (AnyEqual(path, f.commonFiles))
        return Refuse(L"a Common Files folder");
    if (AnyAtOrBelow(path, f.trees))
        return Refuse(L"a folder of Windows");
    if (Equals(path, f.users) || AnyEqual(path, f.profiles))
        return Refuse(L"a user profile");
    if (AnyEqual(path, f.itself) || AnyEqual(path, f.knownFolders))
        return Refuse(L"a system or user folder");
    // A folder holding one of them would take it along: a known folder's
    // parents are never deleted whole.
    for (const Paths* kept : {&f.windows, &f.programFiles, &f.commonFiles, &f.trees, &f.profiles, &f.itself,
                              &f.knownFolders})
        if (!FirstAtOrBelow(path, *kept).empty())
            return Refuse(L"holds a folder of Windows or of a user");
    if (!f.users.empty() && IsAtOrBelow(f.users, path))
        return Refuse(L"holds a folder of Windows or of a user");
    const std::wstring profile = ProfileRootOf(path, f);
    if (!profile.empty())
    {
        if (Equals(path, profile))
            return Refuse(L"a user profile");
        // Repeats the test for a profile that only ProfileRootOf recognises and whose folders are
        // in no list yet. The standard folder is tested against path, so AppData is refused
        // because it holds AppData\Local, while AppData\Local\App passes.
        for (const wchar_t* sub : kProfileStandardFolders)
            if (IsAtOrBelow(profile + sub, path))
                return Refuse(L"a user folder");
        for (const std::wstring& relative : f.profileRelative)
            if (IsAtOrBelow(profile + relative, path))
                return Refuse(L"a user folder");
    }
    const std::wstring parent = ParentOf(path);
    // The prefix also covers the log and transaction files Windows keeps beside a hive, such as
    // ntuser.dat.LOG1. Only the folder directly above is compared, so a file of that name deeper
    // in the profile is not held back here.
    if (((AnyEqual(parent, f.profiles) || Equals(parent, profile)) && NameStartsWith(path, L"ntuser")) ||
        (IsProfileWindowsFolder(parent, f) && NameStartsWith(path, L"usrclass.dat")))
        return Refuse(L"a registry hive of a user");
    if (forScan)
    {
        // A path outside every profile has an empty root and is not affected; inside one, a scan
        // may work only in the running user's profile and the shared one.
        if (!profile.empty() && !AnyEqual(profile, f.ownProfiles) && !AnyEqual(profile, f.sharedProfiles))
            return Refuse(L"in another user's profile");
    }
    const Paths products = ProductFolders();
    // An own file may lie inside a product folder but must not be that folder. For anything else
    // the path may neither lie in a product folder nor hold one: both tests after the colon belong
    // to that case, because || binds tighter than the conditional.
    if (ownFile ? AnyEqual(path, products) : AnyAtOrBelow(path, products) || !FirstAtOrBelow(path, products).empty())
        return Refuse(L"a folder of Kaju Uninstaller");
    return GuardAnswer();
}

// Tells whether a folder must stay in place as a folder; true says nothing about what is inside
// it. Beyond the lists CheckLocalPath compares for this, it also counts programData and
// dataFolders.
bool IsKeptAsFolder(const std::wstring& path, bool forScan)
{
    const std::shared_ptr<const SystemFolders> folders = Folders();
    const SystemFolders& f = *folders;
    if (IsDriveRoot(path) || IsShareRoot(path) || Equals(path, f.users) ||
        (!f.users.empty() && IsAtOrBelow(f.users, path)))
        return true;
    for (const Paths* kept : {&f.windows, &f.programFiles, &f.commonFiles, &f.programData, &f.profiles, &f.itself,
                              &f.knownFolders, &f.dataFolders})
        if (!FirstAtOrBelow(path, *kept).empty())
            return true;
    // Only a folder above a tree counts. The size test leaves out the tree itself, which
    // CheckLocalPath refuses along with its contents.
    for (const std::wstring& tree : f.trees)
        if (tree.size() > path.size() && IsAtOrBelow(tree, path))
            return true;
    const std::wstring profile = ProfileRootOf(path, f);
    if (!profile.empty())
    {
        if (forScan && !AnyEqual(profile, f.ownProfiles) && !AnyEqual(profile, f.sharedProfiles))
            return true;
        for (const wchar_t* sub : kProfileStandardFolders)
            if (IsAtOrBelow(profile + sub, path))
                return true;
        for (const std::wstring& relative : f.profileRelative)
            if (IsAtOrBelow(profile + relative, path))
                return true;
    }
    return false;
}

// Holds back only files found by a scan; folders and other deletions pass at once. Only the direct
// parent matters: Documents\a.txt is refused, Documents\App\a.txt passes, and a shortcut on the
// desktop passes because the desktop is in shortcutFolders as well.
GuardAnswer CheckFileInFolder(const std::wstring& path, bool isFolder, bool forScan)
{
    if (!forScan || isFolder)
        return GuardAnswer();
    const std::shared_ptr<const SystemFolders> folders = Folders();
    const SystemFolders& f = *folders;
    const std::wstring parent = ParentOf(path);
    if ((AnyEqual(parent, f.dataFolders) || AnyEqual(parent, f.profiles)) &&
        !(IsShortcut(path) && AnyEqual(parent, f.shortcutFolders)))
        return Refuse(L"directly inside a known folder");
    return GuardAnswer();
}

// Asks for more than CheckLocalPath, which does not compare with dataFolders: a folder allowed
// there can still hold the user's own files directly and is then not plain. The test with
// ProfileRootOf covers a profile that is not in the list.
bool IsPlainFolder(const std::wstring& folder, bool forScan)
{
    const std::shared_ptr<const SystemFolders> folders = Folders();
    const SystemFolders& f = *folders;
    if (!CheckLocalPath(folder, false, forScan))
        return false;
    return !AnyEqual(folder, f.dataFolders) && !AnyEqual(folder, f.profiles) && !Equals(folder, ProfileRootOf(folder, f)) &&
           !IsProfileWindowsFolder(folder, f);
}

// Questions asked by name and those asked for an open object meet here. handle may be null, as
// MayDeletePath passes it, and serves only AskWindows. That question comes last, for a name the
// other tests have allowed, and is left out for a link.
GuardAnswer JudgeResolved(const ResolvedName& name, bool ownFile, bool forScan, HANDLE handle)
{
    if (!name.resolved)
        return Refuse(name.problem.empty() ? std::wstring(L"cannot be resolved") : name.problem);
    // A share of this machine, or of a whole drive, is another spelling of
    // a local folder the guard cannot tell.
    if (IsLocalOrDriveShare(name.path))
        return Refuse(L"a share of this machine or of a whole drive");
    if (name.throughLink)
        return Refuse(L"reached through a link");
    if (name.linkFollowed)
        return Refuse(L"a link this system cannot remove without its target");
    // For an own file, a link or a folder at its name cannot be the file meant. Other deletions go
    // on to the tests of the place with either.
    if (ownFile && name.link)
        return Refuse(L"a link, not a file of Kaju Uninstaller");
    if (ownFile && name.folder)
        return Refuse(L"a folder, not a file");
    GuardAnswer answer = CheckLocalPath(name.path, ownFile, forScan);
    // A name that does not exist has no kind to go by, and with folder left false it would be
    // taken for a file.
    if (answer && name.exists)
        answer = CheckFileInFolder(name.path, name.folder, forScan);
    if (answer && !name.link)
        answer = AskWindows(name.path, handle);
    return answer;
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
    // A quoted name ends at the next quote, so its blanks are kept: "C:\A B\x.exe" /s gives C:\A
    // B\x.exe. If the closing quote is missing, the rest of the text is taken.
    if (text[0] == L'"')
    {
        const size_t close = text.find(L'"', 1);
        return text.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
    }
    const std::wstring lower = Lower(text);
    // An unquoted path may hold blanks, so its end is looked for by extension, tried in the order
    // listed. The character after it must end the name: a.exec.dll is not cut at ".exe",
    // C:\a.dll,Run gives C:\a.dll, and the backslash covers a type library number as in
    // C:\a.dll\2.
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
    // Without a known extension the text up to the first blank is the best guess at the file.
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
    // Compares the normalised text only; unlike JudgeResolved it neither opens the file nor
    // follows mapped letters or links. A relative or network path normalises to empty and does not
    // count as a file of Windows.
    const std::wstring path = NormalizeGuardPath(file);
    if (path.empty())
        return false;
    const std::shared_ptr<const SystemFolders> folders = Folders();
    const SystemFolders& f = *folders;
    if (AnyAtOrBelow(path, f.windows))
        return true;
    // Built from commonFiles and not taken from f.trees, which also holds folders below Program
    // Files, ProgramData and the profiles.
    for (const std::wstring& common : f.commonFiles)
        for (const wchar_t* sub : kWindowsCommonFilesSubfolders)
            if (IsAtOrBelow(path, common + L"\\" + sub))
                return true;
    return false;
}

} // namespace deletion

using namespace deletion;

// Begins the log line of a refusal; DeleteOwnFile and WriteOwnFileFrom put the path and the
// guard's reason after it.
const wchar_t kProtectedNotDeleted[] = L"protected: not deleted";

// Expects a bare folder name, not a path. The list is shared with ReadSystemFolders and
// IsWindowsFile, so a name added to it also becomes a protected tree and marks the files below it
// as Windows' own.
bool IsWindowsCommonFilesSubfolder(const std::wstring& name)
{
    for (const wchar_t* owned : kWindowsCommonFilesSubfolders)
        if (Equals(name, owned))
            return true;
    return false;
}

// Of the purpose only Found matters: it turns on the stricter rules for scans. The answer holds
// for the moment of asking, since the name may come to mean another object before the deletion;
// judging an open handle, as DeleteOwnFile does, avoids that.
GuardAnswer MayDeletePath(const std::wstring& text, DeletionPurpose purpose)
{
    return JudgeResolved(ResolveName(text), false, purpose == DeletionPurpose::Found, nullptr);
}

// Differs from MayDeletePath in allowing a file inside the product's folders and in refusing a
// link or a folder at the name. The rules for scans are off.
GuardAnswer MayDeleteOwnFile(const std::wstring& text)
{
    return JudgeResolved(ResolveName(text), true, false, nullptr);
}
