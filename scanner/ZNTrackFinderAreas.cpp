// The Advanced mode's wider searches: program keys under SOFTWARE by the words
// of the program's name, its scheduled tasks in the Task Scheduler's cache,
// and the control-panel items, services (with their device entries) and
// event-log sources that point into the program's folders.
#include "scanner/ZNTrackFinder.h"

#include <shlwapi.h>

#include <memory>

#include "core/CRegistry.h"
#include "core/TextUtils.h"
#include "scanner/ScanDeps.h"
#include "scanner/ZNRegTree.h"

namespace {

// Tree paths carry the root as a named component, while the registry calls take the root as a
// handle and only the key below it. This prefix turns the second form into the first.
const wchar_t kHklmPrefix[] = L"REGISTRY\\HKEY_LOCAL_MACHINE\\";
// Ends in a backslash, unlike kServices below, so an area name such as Tree is appended directly.
const wchar_t kTaskCache[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Schedule\\TaskCache\\";
const wchar_t kServices[] = L"SYSTEM\\CurrentControlSet\\Services";

// The buffer must hold TreePathChars characters. Longer text is cut, and the last character is set
// by hand because wcsncpy writes no terminator when the source fills the count.
void SetTreePath(wchar_t* treePath, const std::wstring& text)
{
    wcsncpy(treePath, text.c_str(), TreePathChars - 1);
    treePath[TreePathChars - 1] = 0;
}

// A tree path's key below its root: the path without its first two components.
std::wstring KeyBelowRoot(const std::wstring& treePath)
{
    // REGISTRY\HKEY_LOCAL_MACHINE\SOFTWARE\Foo gives SOFTWARE\Foo, the form RegOpenKeyExW needs. A
    // path with fewer than two backslashes gives an empty string.
    size_t first = treePath.find(L'\\');
    size_t second = first == std::wstring::npos ? first : treePath.find(L'\\', first + 1);
    return second == std::wstring::npos ? std::wstring() : treePath.substr(second + 1);
}

// The last component of a path.
std::wstring LastComponent(const std::wstring& path)
{
    size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

} // namespace

// The word search is a fallback for the SOFTWARE keys; the scheduled tasks are searched in every
// run, whatever the first half found.
void ZNTrackFinder::ScanSoftwareAreas()
{
    // The three searches run in this order and each one only if those before it returned false, so
    // a hit in an early one also skips the word search.
    if (!ScanSoftwareKeys() && !ScanSoftwareKeysByDisplayWords() && !ScanSoftwareKeysByKeyNameWords())
    {
        // Trims the member itself, so the length test below and later users of DisplayName see the
        // trimmed name. A name under four characters or a common word leaves the word list empty.
        TrimBlanks(DisplayName);
        NameList words;
        if (DisplayName.size() >= 4 && !IsCommonWord(DisplayName.c_str()))
            SplitWords(DisplayName.c_str(), words);
        if (HasUncommonWord(words))
        {
            // Classes is left to the class registration stage, which judges each hit by its place
            // there. Both spellings are listed.
            const NameList skipped = {L"Classes", L"classes"};
            std::unique_ptr<wchar_t[]> treePath(new wchar_t[TreePathChars]);
            std::unique_ptr<wchar_t[]> plainPath(new wchar_t[TreePathChars]);
            const int required = static_cast<int>(words.size());
            int hits = 0;
            HKEY userRoot = HKEY_CURRENT_USER;
            bool searchUser = true;
            SetTreePath(treePath.get(), L"REGISTRY\\HKEY_CURRENT_USER\\SOFTWARE");
            // Declared outside the conditional block so that it still exists while the search
            // below uses the handle taken from it.
            CRegistry userKey(HKEY_USERS);
#if KAJU_HELPER_BUILD
            // Our own HKEY_CURRENT_USER belongs to another account: without
            // the session user's hive, the user's keys are not searched.
            if (!IsSessionUser)
            {
                searchUser = false;
                if (RedirectToSessionUserHive(treePath.get(), TreePathChars, userKey, L"SOFTWARE"))
                {
                    userRoot = userKey.GetKeyHandle();
                    searchUser = userRoot != nullptr;
                }
            }
#endif
            if (searchUser)
            {
                plainPath[0] = 0;
                SearchRegistryWordPath(userRoot, L"SOFTWARE", treePath.get(), plainPath.get(), words, ResultTree, hits,
                                       required, &skipped, Is64Bit, 3, 1);
            }
            // Both buffers were handed to the user search, so they are filled anew here. The hit
            // count is not reset and runs on from that search.
            SetTreePath(treePath.get(), L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE");
            plainPath[0] = 0;
            SearchRegistryWordPath(HKEY_LOCAL_MACHINE, L"SOFTWARE", treePath.get(), plainPath.get(), words, ResultTree,
                                   hits, required, &skipped, Is64Bit, 3, 1);
        }
    }

    // Scheduled tasks: the Tree entry named like the program, and the task's
    // entries under its identifier.
    BOOL view64 = Is64Bit;
    LONG view = REG_VIEW_32;
    BOOL wow64 = FALSE;
    // A 32-bit process on 64-bit Windows turns to the 64-bit view for the tasks, whatever Is64Bit
    // says. One variable steers the searches, the other goes with the recorded keys, and both
    // change together.
    if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64)
    {
        view64 = TRUE;
        view = REG_VIEW_64;
    }
    // Windows keeps its own tasks in this folder of the tree.
    const NameList skipped = {L"Microsoft"};
    RegistrySearch search;
    search.skippedSubkeys = &skipped;
    search.view64 = view64;
    search.depth = 2;
    search.maxHits = -1;
    search.matchKeyNames = TRUE;
    search.exact = 0;
    std::unique_ptr<wchar_t[]> treePath(new wchar_t[TreePathChars]);
    const std::wstring tree = std::wstring(kTaskCache) + L"Tree";
    SetTreePath(treePath.get(), kHklmPrefix + tree);
    FoundRegList tasks;
    int hits = 0;
    // The hits go to a list and not straight to the result tree, because each task's Id must still
    // be read to reach its other entries.
    SearchRegistryToList(HKEY_LOCAL_MACHINE, tree.c_str(), treePath.get(), SearchNames, &tasks, hits, search, FALSE);
    for (FoundRegData* task : tasks)
    {
        {
            // The inner block ends the lock before the registry reads and searches that follow.
            ResultLockGuard lock(*this);
            ResultTree->AddKey(task->KeyPath.c_str(), view);
        }
        // The task's key is read in the view it was found in.
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyBelowRoot(task->KeyPath).c_str(), 0,
                          KEY_READ | (view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY), &key) != ERROR_SUCCESS)
            continue;
        wchar_t id[101] = L"";
        // 200 bytes are 100 characters, which leaves the last of the 101 for the terminator. A
        // longer value fails with ERROR_MORE_DATA and the task's other entries are passed over.
        DWORD size = 200, type = 0;
        LONG read = RegQueryValueExW(key, L"Id", nullptr, &type, reinterpret_cast<BYTE*>(id), &size);
        RegCloseKey(key);
        if (read != ERROR_SUCCESS || type != REG_SZ)
            continue;
        // Registry strings may be stored without a terminator. A 38-character identifier stored
        // with one is 78 bytes, so index 39 is set; a full 200 bytes set index 100.
        id[size / sizeof(wchar_t) < 100 ? size / sizeof(wchar_t) : 100] = 0;
        if (!*id)
            continue;
        const NameList idName = {id};
        RegistrySearch byId;
        byId.view64 = view64;
        byId.depth = 1;
        byId.maxHits = 1;
        byId.matchKeyNames = TRUE;
        byId.exact = 1;
        // Searches one area of the cache for a key named exactly like the identifier, records it
        // in the result tree and returns the number of hits, at most one being asked for.
        auto findUnder = [&](const wchar_t* area) {
            const std::wstring start = std::wstring(kTaskCache) + area;
            SetTreePath(treePath.get(), kHklmPrefix + start);
            int found = 0;
            SearchRegistry(HKEY_LOCAL_MACHINE, start.c_str(), treePath.get(), idName, ResultTree, found, byId);
            return found;
        };
        findUnder(L"Tasks");
        // Tasks is searched for every identifier. The other three are tried in turn until one has
        // the entry, so Boot is reached only when both Plain and Logon gave nothing.
        if (findUnder(L"Plain") == 0 && findUnder(L"Logon") == 0)
            findUnder(L"Boot");
    }
    FreeFoundRegList(tasks);
}

// Finds registrations by the program's folders, not its name, and does nothing when no folder is
// known. A null viewCode means the view that fits Is64Bit.
void ZNTrackFinder::ScanServices(const LONG* viewCode)
{
    const NameList folders = CopyProgramFolderSpellings();
    if (folders.empty())
        return;
    const LONG view = viewCode ? *viewCode : (Is64Bit ? REG_VIEW_64 : REG_VIEW_32);
    const BOOL view64 = view == REG_VIEW_64;
    // This Windows service keeps firewall rules that quote the paths of many programs, so a path
    // there does not make the service the program's.
    const NameList skipped = {L"SharedAccess"};
    // One set of options serves the whole method: unlimited depth for the control-panel items,
    // depth 1 for the services, and a changed copy for the event logs.
    RegistrySearch search;
    search.skippedSubkeys = &skipped;
    search.view64 = view64;
    search.depth = -1;
    search.maxHits = -1;
    search.matchValueData = TRUE;
    search.exact = 0;
    std::unique_ptr<wchar_t[]> treePath(new wchar_t[TreePathChars]);
    int hits = 0;

    const wchar_t cpls[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cpls";
    SetTreePath(treePath.get(), kHklmPrefix + std::wstring(cpls));
    SearchRegistry(HKEY_LOCAL_MACHINE, cpls, treePath.get(), folders, ResultTree, hits, search);

    FoundRegList services;
    search.depth = 1;
    SetTreePath(treePath.get(), kHklmPrefix + std::wstring(kServices));
    SearchRegistryToList(HKEY_LOCAL_MACHINE, kServices, treePath.get(), folders, &services, hits, search, FALSE);
    NameList serviceKeys;
    for (FoundRegData* hit : services)
    {
        // For a hit in REGISTRY\HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Foo the name
        // is Foo, and serviceKey is the same key without the two root components.
        const std::wstring name = LastComponent(hit->KeyPath);
        const std::wstring serviceKey = std::wstring(kServices) + L"\\" + name;
        // A value of the Services key itself names no service.
        if (_wcsicmp(hit->KeyPath.c_str(), (kHklmPrefix + std::wstring(kServices)).c_str()) == 0)
            continue;
        // A service with several matching values appears in the list once per value; the keys
        // marked at the end should hold it once.
        if (!StringArrayContainsNoCase(serviceKeys, hit->KeyPath.c_str()))
            serviceKeys.push_back(hit->KeyPath);
        {
            ResultLockGuard lock(*this);
            ResultTree->AddKey((kHklmPrefix + serviceKey).c_str(), view);
        }
        HKEY key = nullptr;
        // No view flag is needed, since SYSTEM is not split into a 32-bit and a 64-bit view. A
        // service without this key simply has no device entries to add.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (serviceKey + L"\\Enum").c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        DWORD count = 0, size = sizeof(count), type = 0;
        if (RegQueryValueExW(key, L"Count", nullptr, &type, reinterpret_cast<BYTE*>(&count), &size) == ERROR_SUCCESS &&
            type == REG_DWORD)
        {
            // Count gives the number of devices, and the values named 0, 1 and so on each hold a
            // device instance path. A missing or non-string value skips that device only.
            for (DWORD i = 0; i < count; ++i)
            {
                wchar_t index[16], instance[129] = L"";
                swprintf(index, 16, L"%d", static_cast<int>(i));
                DWORD bytes = 256, valueType = 0;
                if (RegQueryValueExW(key, index, nullptr, &valueType, reinterpret_cast<BYTE*>(instance), &bytes) !=
                        ERROR_SUCCESS ||
                    valueType != REG_SZ)
                    continue;
                instance[bytes / sizeof(wchar_t) < 128 ? bytes / sizeof(wchar_t) : 128] = 0;
                const wchar_t* firstSlash = wcschr(instance, L'\\');
                // The path needs a second, non-empty component. With the first alone, the key
                // recorded would be the whole enumerator with the devices of others.
                if (!firstSlash || !firstSlash[1] || firstSlash[1] == L'\\')
                    continue;
                const wchar_t* secondSlash = wcschr(firstSlash + 1, L'\\');
                // Drops the instance part, so ROOT\LEGACY_FOO\0000 becomes ROOT\LEGACY_FOO and the
                // key above all instances is recorded.
                std::wstring device = secondSlash ? std::wstring(static_cast<const wchar_t*>(instance), secondSlash) : std::wstring(instance);
                ResultLockGuard lock(*this);
                ResultTree->AddKey((kHklmPrefix + std::wstring(L"SYSTEM\\CurrentControlSet\\Enum\\") + device).c_str(),
                                   view);
            }
        }
        RegCloseKey(key);
    }
    FreeFoundRegList(services);

    auto eventLog = [&](const wchar_t* log) {
        const std::wstring start = std::wstring(kServices) + L"\\Eventlog\\" + log;
        // The copy keeps the folder match on value data but drops the skip list and sets its own
        // depth, leaving the shared options unchanged.
        RegistrySearch sources = search;
        sources.skippedSubkeys = nullptr;
        sources.depth = 2;
        SetTreePath(treePath.get(), kHklmPrefix + start);
        FoundRegList found;
        SearchRegistryToList(HKEY_LOCAL_MACHINE, start.c_str(), treePath.get(), folders, &found, hits, sources, FALSE);
        // A value of the log's own key is no source of the program.
        RecordHitsAsFoundKeys(found, NameList{kHklmPrefix + start}, view);
    };
    eventLog(L"Application");
    for (const std::wstring& serviceKey : serviceKeys)
        MarkFoundKey(serviceKey, view);
    ForgetStopAnswer();
    // A stop request leaves out the System log alone; the Application sources and the service keys
    // are recorded by then.
    if (!IsStopRequested())
        eventLog(L"System");
}
