// Chrome, Opera and Edge steps of the browsers cleaning run.
#include "core/deletion/DeletionGuard.h"
#include "cleaners/BrowserCleanPrimitives.h"
#include "cleaners/BrowserCleanRun.h"
#include "core/FilesAndFolders.h"
#include "core/RegistryPaths.h"
#include "core/TextUtils.h"
#include <shlwapi.h>

namespace {

// Matches real subfolders whose name holds "Profile " with its trailing space, in that exact case.
// "Profile 1" and "My Profile 2" pass; "Guest Profile" and "System Profile" do not, since nothing
// follows the word, so callers add those by name without getting duplicates. Reparse points are
// left out so that a junction cannot lead the deletes to a folder elsewhere.
bool HasProfileName(const WIN32_FIND_DATAW& data)
{
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0 &&
           wcsstr(data.cFileName, L"Profile ") != nullptr;
}

bool Contains(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

} // namespace

// Appends to the list and keeps what it already holds. The added paths have no trailing backslash:
// CleanChrome adds one, while CleanEdge needs them without. An empty or unreadable folder adds
// nothing.
void AddChromeProfileFolders(std::vector<std::wstring>& list, const std::wstring& folder)
{
    if (folder.empty())
        return;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do
        if (HasProfileName(data))
            list.push_back(folder + L"\\" + data.cFileName);
    while (FindNextFileW(find, &data));
    FindClose(find);
}

// --- Chrome ----------------------------------------------------------------------

bool BrowserCleanRun::CleanChrome()
{
    // False means that the run was stopped and is passed up to the caller. A browser with nothing
    // to clean counts as success and gives true.
    if (StopRequested())
        return false;
    if (onSection)
        onSection(SectionChrome);
    // With an empty base the paths below would start with a backslash and point at the root of the
    // current drive.
    if (m_folders.localAppData.empty())
        return true;
    std::wstring root = m_folders.localAppData + L"\\Google\\Chrome\\User Data\\";
    std::vector<std::wstring> listed;
    AddChromeProfileFolders(listed, m_folders.localAppData + L"\\Google\\Chrome\\User Data");
    // The order matters: the loop below knows the system profile by its index 2. The listed
    // profiles are appended after these three, so they cannot shift it. Each path ends in a
    // backslash because file names are added to it directly.
    std::vector<std::wstring> profiles = {root + L"Default\\", root + L"Guest Profile\\", root + L"System Profile\\"};
    for (const std::wstring& folder : listed)
        profiles.push_back(folder + L"\\");
    for (size_t i = 0; i < profiles.size(); ++i) {
        if (!PathPresent(profiles[i]))
            continue;
        // A profile that fails the check is reported and passed over, and the remaining profiles
        // are still cleaned.
        if (!IsSafelyBelow(root, profiles[i])) {
            Report(BrowserCleanProblem::ProfileRefused, profiles[i]);
            continue;
        }
        if (!CleanChromeProfile(root, profiles[i], i == 2))
            return false;
    }
    return true;
}

// Cleans one profile, whose path p must end in a backslash. The system profile gets a reduced set:
// three history files, the Cache folder, the journals and Extension State. Its cookies, downloads
// and form history options do nothing. Returns false when a stop request is seen between two
// options.
bool BrowserCleanRun::CleanChromeProfile(const std::wstring& root, const std::wstring& p, bool systemProfile)
{
    const bool full = !systemProfile;
    // The loop counts through the option numbers, so the Chrome options must stay consecutive,
    // with history first and sessions last. A new option placed between them also needs its own
    // case in the switch.
    for (int option = OptChrHistory; option <= OptChrSessions; ++option) {
        if (option != OptChrHistory && StopRequested())
            return false;
        if (!Chosen(option))
            continue;
        BeginOption(option);
        switch (option) {
        case OptChrHistory: {
            // These are names relative to the profile. What CollectHistoryIndexFiles adds must be
            // relative too, because the delete loop puts p in front of each entry. The icon files
            // further down go to DeleteListedFiles as collected, with no prefix.
            std::vector<std::wstring> names = {L"Top Sites", L"Visited Links", L"Network Action Predictor"};
            if (full) {
                names.insert(names.end(), {L"Archived History", L"Current Tabs", L"Last Tabs", L"History",
                                           L"Thumbnails", L"History Provider Cache"});
                CollectHistoryIndexFiles(names, p);
            }
            for (const std::wstring& name : names)
                DeleteNamedFileIfPresent(p + name);
            if (full) {
                std::vector<std::wstring> icons;
                CollectFolderFiles(icons, p + L"JumpListIcons");
                CollectFolderFiles(icons, p + L"JumpListIconsOld");
                DeleteListedFiles(icons);
            }
            break;
        }
        case OptChrTemporaryFiles: {
            std::vector<const wchar_t*> folders = {L"Cache\\"};
            if (full)
                folders.insert(folders.end(), {L"ShaderCache\\", L"Media Cache\\", L"GPUCache\\", L"ShaderCache\\GPUCache\\",
                                               L"File System\\", L"Service Worker\\", L"Local Storage\\"});
            // The shader cache is shared by the profiles and lies directly in the User Data
            // folder, so both names that contain ShaderCache are joined to root and the others to
            // p. For the Default profile, "GPUCache\" becomes User Data\Default\GPUCache\, but
            // "ShaderCache\GPUCache\" becomes User Data\ShaderCache\GPUCache\.
            for (const wchar_t* name : folders)
                DeleteFolderContentIfPresent((Contains(name, L"ShaderCache") ? root : p) + name);
            if (full)
                DeleteFilesRecursive(p + L"Application Cache", FALSE);
            // The parent must come back with a trailing backslash, as the two Safe Browsing names
            // are appended to it directly.
            std::wstring parent;
            GetParentFolderWithSlash(p.c_str(), parent);
            std::vector<std::wstring> journals = {p + L"databases\\Databases.db-journal",
                                                  p + L"Sync Data\\SyncData.sqlite3-journal",
                                                  p + L"Sync Data Backup\\SyncData.sqlite3-journal",
                                                  parent + L"Safe Browsing Cookies-journal",
                                                  parent + L"Safe Browsing Channel IDs-journal"};
            // The collectors add to the fixed names already in the list, so one call deletes them
            // together. This part also runs for the system profile.
            CollectJournalFiles(journals, p);
            CollectCacheFilesRecursive(journals, p + L"Storage\\");
            DeleteListedFiles(journals);
            break;
        }
        case OptChrCookies:
            if (!full)
                break;
            for (const wchar_t* name : {L"Cookies", L"QuotaManager-journal", L"QuotaManager", L"Origin Bound Certs-journal",
                                        L"Origin Bound Certs", L"Cookies-journal"})
                DeleteNamedFileIfPresent(p + name);
            DeleteFolderTree(p + L"IndexedDB", FALSE);
            DeleteFolderTree(p + L"Local Storage", FALSE);
            break;
        case OptChrDownloads:
            if (!full)
                break;
            // Removes the download rows and keeps the History file, which also holds the visited
            // pages. Those belong to the history option, which the user may not have chosen. When
            // it was chosen, that option has already run by now, as it comes first in the loop.
            RunStatements(p + L"History", {L"DELETE FROM downloads"}, true);
            DeleteNamedFileIfPresent(p + L"DownloadMetadata");
            break;
        // The whole Web Data file goes here, whereas the Edge step empties chosen tables and
        // leaves the file in place.
        case OptChrFormHistory:
            if (full)
                DeleteNamedFileIfPresent(p + L"Web Data");
            break;
        // For the system profile the list holds just the Extension State files.
        case OptChrSessions: {
            std::vector<std::wstring> files;
            if (full) {
                DeleteNamedFileIfPresent(p + L"Current Session");
                DeleteNamedFileIfPresent(p + L"Last Session");
                CollectFolderFiles(files, p + L"Session Storage");
            }
            CollectFolderFiles(files, p + L"Extension State");
            DeleteListedFiles(files);
            break;
        }
        }
    }
    return true;
}

// --- Opera -------------------------------------------------------------------------

bool BrowserCleanRun::CleanOpera()
{
    // Opera data is looked for in three folder layouts, and each one found is cleaned in turn.
    // They do not exclude each other: the first lies in a Profile folder below the roaming folder
    // that the second one uses, so a single run can clean both.
    if (StopRequested())
        return false;
    if (onSection)
        onSection(SectionOpera);
    const std::wstring& appData = m_folders.appData;
    const std::wstring& local = m_folders.localAppData;
    // Runs the options in the given order with a stop test before each but the first.
    auto runInOrder = [&](std::initializer_list<int> order, const std::function<void(int)>& step) {
        // The first option runs without a stop test, so a caller that wants one there must make it
        // before the call. Options that were not chosen are passed over but still clear the first
        // flag. The result is false as soon as a stop is seen, and the options after it do not
        // run.
        bool first = true;
        for (int option : order) {
            if (!first && StopRequested())
                return false;
            first = false;
            if (Chosen(option)) {
                BeginOption(option);
                step(option);
            }
        }
        return true;
    };

    std::wstring o1 = appData + L"\\Opera\\Opera\\Profile\\";
    // The empty test comes first because o1 would otherwise be "\Opera\Opera\Profile\", a path on
    // the current drive.
    if (!appData.empty() && PathPresent(o1)) {
        bool went = runInOrder({OptOperaHistory, OptOperaDownloads, OptOperaTemporaryFiles, OptOperaCookies, OptOperaSessions},
                               [&](int option) {
            switch (option) {
            case OptOperaHistory:
                for (const wchar_t* name : {L"opera.dir", L"vlink4.dat", L"global.dat", L"typed_history.xml"})
                    DeleteNamedFile(o1 + name);
                break;
            case OptOperaDownloads: DeleteNamedFile(o1 + L"download.dat"); break;
            case OptOperaTemporaryFiles:
                // The cache folders are under the local application data, unlike the rest of this
                // layout, so that base needs its own empty test here.
                if (!local.empty())
                    for (const wchar_t* name : {L"cache4\\", L"opcache\\"})
                        DeleteFolderContentIfPresent(local + L"\\Opera\\Opera\\Profile\\" + name);
                break;
            case OptOperaCookies: DeleteNamedFile(o1 + L"cookies4.dat"); break;
            case OptOperaSessions: DeleteNamedFile(o1 + L"sessions\\autosave.win"); break;
            }
        });
        if (!went)
            return false;
    }
    // Covers the step from the first layout to the second, since runInOrder does not test before
    // its first option. It is also reached when the first layout was not found.
    if (StopRequested())
        return false;

    std::wstring l2 = local + L"\\Opera\\Opera\\", a2 = appData + L"\\Opera\\Opera\\";
    // Both halves must exist: the caches are under l2, while the history, cookie, download and
    // session files are under a2.
    if (!local.empty() && IsFolder(l2) && IsFolder(a2)) {
        bool went = runInOrder({OptOperaHistory, OptOperaTemporaryFiles, OptOperaCookies, OptOperaDownloads, OptOperaSessions},
                               [&](int option) {
            switch (option) {
            case OptOperaHistory:
                DeleteFolderContentIfPresent(l2 + L"vps\\");
                for (const wchar_t* name : {L"global_history.dat", L"search_field_history.dat", L"vlink4.dat", L"typed_history.xml"})
                    DeleteNamedFileIfPresent(a2 + name);
                break;
            case OptOperaTemporaryFiles:
                for (const wchar_t* name : {L"cache\\", L"opcache\\", L"temporary_downloads\\"})
                    DeleteFolderContentIfPresent(l2 + name);
                break;
            case OptOperaCookies: DeleteNamedFileIfPresent(a2 + L"cookies4.dat"); break;
            case OptOperaDownloads: DeleteNamedFileIfPresent(a2 + L"download.dat"); break;
            case OptOperaSessions:
                DeleteNamedFileIfPresent(a2 + L"sessions\\autosave.win");
                DeleteNamedFileIfPresent(a2 + L"sessions\\autosave.win.bak");
                break;
            }
        });
        if (!went)
            return false;
    }

    std::wstring a3 = appData + L"\\Opera Software\\Opera Stable\\", l3 = local + L"\\Opera Software\\Opera Stable\\";
    if (!appData.empty() && IsFolder(a3) && IsFolder(l3)) {
        // This is the last layout, so its result is the result of the whole Opera step: false if a
        // stop came between two options.
        return runInOrder({OptOperaHistory, OptOperaTemporaryFiles, OptOperaCookies, OptOperaDownloads, OptOperaSessions},
                          [&](int option) {
            switch (option) {
            case OptOperaHistory:
                for (const wchar_t* name : {L"History Provider Cache", L"Visited Links", L"History",
                                            L"Network Action Predictor", L"Last Tabs", L"Current Tabs"})
                    DeleteNamedFileIfPresent(a3 + name);
                break;
            case OptOperaTemporaryFiles: {
                // The position in the list picks the base folder. "Cache\" at 0 and "Media Cache\"
                // at 1 are taken from the local folder l3; from "Jump List Icons\" at 2 onwards
                // the roaming folder a3 is used. A new local cache must therefore go to the front,
                // and the limit of 2 must grow with it.
                int index = 0;
                for (const wchar_t* name : {L"Cache\\", L"Media Cache\\", L"Jump List Icons\\", L"Jump List IconsOld\\",
                                            L"GPUCache\\", L"ShaderCache\\GPUCache\\", L"File System\\",
                                            L"Service Worker\\CacheStorage\\", L"Service Worker\\Database\\",
                                            L"Service Worker\\ScriptCache\\"})
                    DeleteFolderContentIfPresent((index++ < 2 ? l3 : a3) + name);
                // Aimed at the journals in Local Storage; the folder as a whole goes with the
                // cookies option.
                DeleteLocalStorageJournals(a3 + L"Local Storage");
                std::vector<std::wstring> journals;
                for (const wchar_t* name : {L"databases\\Databases.db-journal", L"Storage\\ext\\sync-login\\def\\Cookies-journal",
                                            L"Storage\\ext\\sync-login\\def\\QuotaManager-journal",
                                            L"Storage\\ext\\sync-login\\def\\databases\\Databases.db-journal",
                                            L"Sync Data\\SyncData.sqlite3-journal"})
                    journals.push_back(a3 + name);
                CollectJournalFiles(journals, a3);
                DeleteListedFiles(journals);
                break;
            }
            case OptOperaCookies:
                for (const wchar_t* name : {L"Cookies", L"Origin Bound Certs", L"QuotaManager-journal", L"QuotaManager"})
                    DeleteNamedFile(a3 + name);
                DeleteFolderTree(a3 + L"IndexedDB", FALSE);
                DeleteFolderTree(a3 + L"Local Storage", FALSE);
                break;
            // As in Chrome, the History file stays and loses its download rows, so the visits
            // remain when the history option is not chosen.
            case OptOperaDownloads: RunStatements(a3 + L"History", {L"DELETE FROM downloads"}, true); break;
            case OptOperaSessions:
                DeleteNamedFileIfPresent(a3 + L"Current Session");
                DeleteNamedFileIfPresent(a3 + L"Last Session");
                // The wildcard names the entries inside the folder, not Extension State itself.
                // The test before it avoids a shell call for a folder that does not exist.
                if (PathPresent(a3 + L"Extension State\\"))
                    ShellDelete(a3 + L"Extension State\\*.*", kDeleteNamed, owner);
                break;
            }
        });
    }
    return true;
}

// --- Edge --------------------------------------------------------------------------

namespace {

// Each statement empties one table of Edge's Web Data database and leaves the table itself in
// place. Tables not named here keep their rows, so a further autofill or card table has to be
// added to this list to be cleaned.
const wchar_t* const kEdgeFormStatements[] = {
    L"DELETE FROM autofill", L"DELETE FROM autofill_edge_custom_data", L"DELETE FROM autofill_edge_extended",
    L"DELETE FROM autofill_model_type_state", L"DELETE FROM autofill_profile_addresses",
    L"DELETE FROM autofill_profile_edge_extended", L"DELETE FROM autofill_profile_emails",
    L"DELETE FROM autofill_profile_names", L"DELETE FROM autofill_profile_phones", L"DELETE FROM autofill_profiles",
    L"DELETE FROM autofill_profiles_trash", L"DELETE FROM autofill_sync_metadata", L"DELETE FROM autofill_travels",
    L"DELETE FROM masked_credit_cards", L"DELETE FROM credit_cards", L"DELETE FROM credit_cards_edge_extended",
    L"DELETE FROM unmasked_credit_cards"};

// Relative to the local application data folder and starting with a backslash, so it can be
// appended straight to that folder's path.
const wchar_t kEdgeAppContainer[] = L"\\Packages\\Microsoft.MicrosoftEdge_8wekyb3d8bbwe\\AC";
const wchar_t* const kEdgeContainers[] = {L"#!001", L"#!002", L"#!003", L"#!004", L"#!005", L"#!006", L"#!121"};

// Deletes every file below the folders (LOCAL + each suffix); folders stay.
void DeleteFilesBelow(const std::vector<std::wstring>& suffixes)
{
    // If the base folder cannot be found, nothing is deleted; the suffixes alone would be paths on
    // the current drive.
    std::wstring local;
    if (!GetLocalAppDataFolder(local))
        return;
    std::vector<std::wstring> folders, files;
    for (const std::wstring& suffix : suffixes)
        folders.push_back(local + suffix);
    // The vector serves as both list and queue: subfolders found on the way are appended and
    // reached later by the same loop. The index stays valid when the vector reallocates, which an
    // iterator or a reference into it would not, and the size is read afresh on each pass. For one
    // folder A with a subfolder B, the first pass adds B and the second lists the files in B.
    for (size_t i = 0; i < folders.size(); ++i) {
        std::wstring folder = folders[i]; // the list grows under us
        ListSubfolders(folder.c_str(), folders);
        ListFiles(folder.c_str(), files);
    }
    // Deleting starts after the walk has ended, so the folders are not changed while they are
    // being listed. The flags ask the shell for no confirmation, no progress window and no error
    // box, which suits the null owner.
    for (const std::wstring& file : files)
        ShellDelete(file, FOF_SILENT | FOF_NOCONFIRMATION | FOF_FILESONLY | FOF_NOERRORUI, nullptr);
}

// EAC + `inRoot` (when given), then each container + `inContainer`.
void AddContainerFolders(std::vector<std::wstring>& suffixes, const wchar_t* inRoot, const wchar_t* inContainer)
{
    // With "\MicrosoftEdge\History" for both parts this adds AC\MicrosoftEdge\History, then
    // AC\#!001\MicrosoftEdge\History and so on up to #!121. That makes eight suffixes: one for the
    // root and seven for the containers. With a null inRoot it adds just the seven. Existing
    // entries stay, so calls can be chained on one list.
    std::wstring eac = kEdgeAppContainer;
    if (inRoot)
        suffixes.push_back(eac + inRoot);
    for (const wchar_t* container : kEdgeContainers)
        suffixes.push_back(eac + L"\\" + container + inContainer);
}

} // namespace

void CleanLegacyEdgeHistory()
{
    std::vector<std::wstring> suffixes;
    AddContainerFolders(suffixes, L"\\MicrosoftEdge\\History", L"\\MicrosoftEdge\\History");
    DeleteFilesBelow(suffixes);
}

// The three calls build one list of 8 + 8 + 7 = 23 start folders, which are then walked together.
// AppCache is looked for in the containers only, hence the null.
void CleanLegacyEdgeCache()
{
    std::vector<std::wstring> suffixes;
    AddContainerFolders(suffixes, L"\\MicrosoftEdge\\Cache", L"\\MicrosoftEdge\\Cache");
    AddContainerFolders(suffixes, L"\\Temp", L"\\Temp");
    AddContainerFolders(suffixes, nullptr, L"\\MicrosoftEdge\\User\\Default\\AppCache");
    DeleteFilesBelow(suffixes);
}

// Gathers 8 cookie folders and 7 DOMStore folders, the latter in the containers only.
void CleanLegacyEdgeCookies()
{
    std::vector<std::wstring> suffixes;
    AddContainerFolders(suffixes, L"\\MicrosoftEdge\\Cookies", L"\\MicrosoftEdge\\Cookies");
    AddContainerFolders(suffixes, nullptr, L"\\MicrosoftEdge\\User\\Default\\DOMStore");
    DeleteFilesBelow(suffixes);
}

// The download history is looked for in the package's own AC folder, not in the containers. The
// explicit wstring is needed because two plain literals or arrays cannot be joined with +.
void CleanLegacyEdgeDownloads()
{
    DeleteFilesBelow({std::wstring(kEdgeAppContainer) + L"\\MicrosoftEdge\\User\\Default\\DownloadHistory"});
}

void CleanLegacyEdgeRecovery()
{
    DeleteFilesBelow({std::wstring(kEdgeAppContainer) + L"\\MicrosoftEdge\\User\\Default\\Recovery\\Active"});
}

// Works in two passes. The first opens the key for reading and collects the value names; the
// second reopens it with the right to set values and deletes them. Deleting during the enumeration
// would shift the indexes: once value 0 is gone, the old value 1 becomes 0, and the next step to
// index 1 would miss it.
void CleanLegacyEdgeTypedUrls()
{
    const wchar_t* path = L"SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppContainer\\"
                          L"Storage\\microsoft.microsoftedge_8wekyb3d8bbwe\\MicrosoftEdge\\TypedURLs";
    HKEY key = nullptr;
    // The flag selects the 64-bit registry view, so a 32-bit process would look at the same key.
    // The second open must use it too.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return;
    std::vector<std::wstring> names;
    DWORD count = 0;
    // If this query fails, count stays 0 and no names are collected.
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr);
    std::vector<wchar_t> name(16383);
    for (DWORD i = 0; i < count; ++i) {
        // Set anew on every pass, because RegEnumValueW replaces it with the length of the name it
        // returned. Left alone, a short name would shrink the room offered to the next one. The
        // returned length excludes the terminating null, so the string is built from exactly that
        // many characters.
        DWORD length = (DWORD)name.size();
        if (RegEnumValueW(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            names.emplace_back(name.data(), length);
    }
    RegCloseKey(key);
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, &key) !=
        ERROR_SUCCESS)
        return;
    // The container's key is Edge's: each value goes through the guard with
    // the access the key grants, and the key is never taken over.
    for (const std::wstring& value : names)
        GuardedDeleteValueOf(key, value, RegistryScope(), nullptr);
    RegCloseKey(key);
}

bool BrowserCleanRun::CleanEdge()
{
    if (StopRequested())
        return false;
    if (onSection)
        onSection(SectionEdge);
    std::vector<std::wstring> profiles;
    wchar_t expanded[4096] = {};
    // An undefined variable is left in the text as it stands, so the presence test that follows
    // decides whether there is anything to clean.
    ExpandEnvironmentStringsW(L"%LocalAppData%\\Microsoft\\Edge\\User Data", expanded, 4096);
    std::wstring userData = expanded;
    if (PathPresent(userData)) {
        std::vector<std::wstring> candidates;
        // These three are added by name because AddChromeProfileFolders does not match them. The
        // paths carry no trailing backslash, as the item names used later start with one.
        for (const wchar_t* name : {L"\\Default", L"\\Guest Profile", L"\\System Profile"})
            if (PathPresent(userData + name))
                candidates.push_back(userData + name);
        AddChromeProfileFolders(candidates, userData);
        for (const std::wstring& folder : candidates) {
            if (IsSafelyBelow(userData, folder))
                profiles.push_back(folder);
            else
                Report(BrowserCleanProblem::ProfileRefused, folder);
        }
    }
    // The options run even when no profile was found, because most of them also clean the older
    // Edge's app container folders or registry values. The option numbers must be consecutive from
    // history to sessions.
    for (int option = OptEdgeHistory; option <= OptEdgeSessions; ++option)
        if (Chosen(option)) {
            BeginOption(option);
            EdgeChromiumOption(option, profiles);
        }
    return true;
}

void BrowserCleanRun::EdgeChromiumOption(int option, const std::vector<std::wstring>& profiles)
{
    // Items ending in a backslash are folders whose content goes.
    auto deleteItems = [&](const std::wstring& folder, std::initializer_list<const wchar_t*> items) {
        for (const wchar_t* item : items) {
            std::wstring path = folder + item;
            if (!PathPresent(path))
                continue;
            bool content = path.back() == L'\\';
            // Tells two reasons for a leftover apart. If the count was 3 and is 4 after the
            // delete, the refusal is already recorded and nothing more is reported. If it is still
            // 3 and the entry is still present, the entry is reported as in use. Folders whose
            // content was to go are not checked here.
            const size_t refusedBefore = m_refused.Count();
            if (content)
                DeleteFolderContent(path);
            else
                DeleteEntryNotFollowingLinks(path);
            if (!content && PathPresent(path) && m_refused.Count() == refusedBefore)
                Report(BrowserCleanProblem::FileInUse, path);
        }
    };
    switch (option) {
    case OptEdgeHistory:
        // "\Sessions" has no trailing backslash, so it is removed as an entry in its own right
        // instead of being emptied.
        for (const std::wstring& q : profiles)
            deleteItems(q, {L"\\Top Sites", L"\\Visited Links", L"\\Network Action Predictor", L"\\Archived History",
                            L"\\Current Tabs", L"\\Last Tabs", L"\\History", L"\\Thumbnails", L"\\History Provider Cache",
                            L"\\Sessions"});
        CleanLegacyEdgeHistory();
        CleanLegacyEdgeTypedUrls();
        break;
    case OptEdgeTemporaryFiles:
        // Calling front() on an empty list is undefined, hence the test. The accepted profiles all
        // lie directly below User Data, so the parent of the first one serves for all of them and
        // the shared shader cache is handled once.
        if (!profiles.empty()) {
            std::wstring root;
            GetParentFolderFromDrive(profiles.front().c_str(), root);
            deleteItems(root, {L"\\ShaderCache\\"});
        }
        // Cookies and site storage belong to the cookies option, not here.
        for (const std::wstring& q : profiles)
            deleteItems(q, {L"\\Cache\\", L"\\GPUCache\\", L"\\Code Cache\\", L"\\Service Worker\\", L"\\File System\\",
                            L"\\Favicons-journal", L"\\Shortcuts-journal", L"\\History-journal"});
        CleanLegacyEdgeCache();
        break;
    case OptEdgeCookies:
        for (const std::wstring& q : profiles)
            deleteItems(q, {L"\\Cookies", L"\\QuotaManager-journal", L"\\QuotaManager", L"\\Origin Bound Certs-journal",
                            L"\\Origin Bound Certs", L"\\Cookies-journal", L"\\IndexedDB\\"});
        CleanLegacyEdgeCookies();
        break;
    case OptEdgeDownloads:
        // Rows are removed from the History file, not the file itself, so this option leaves the
        // visits alone.
        for (const std::wstring& q : profiles)
            RunStatements(q + L"\\History", {L"DELETE FROM downloads"}, false);
        CleanLegacyEdgeDownloads();
        break;
    case OptEdgeFormHistory:
        // The table is copied into a vector for each profile, as RunStatements is given a list of
        // statements.
        for (const std::wstring& q : profiles)
            RunStatements(q + L"\\Web Data",
                          std::vector<const wchar_t*>(std::begin(kEdgeFormStatements), std::end(kEdgeFormStatements)), false);
        break;
    case OptEdgeSessions:
        // The first two items are removed as entries; the two with a trailing backslash are
        // emptied and their folders stay.
        for (const std::wstring& q : profiles)
            deleteItems(q, {L"\\Current Session", L"\\Last Session", L"\\Session Storage\\", L"\\Extension State\\"});
        CleanLegacyEdgeRecovery();
        break;
    }
}
