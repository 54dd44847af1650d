// The registry places where Windows and other programs keep notes about an
// installed program: Uninstall entries, Start-menu order, the Add/Remove
// Programs cache, registered applications and clients, printers, Tracing,
// App Paths, Run keys, compatibility and usage stores, the firewall policy and
// the shared-DLL reference counts.
#include "scanner/ZNTrackFinder.h"

#include <shlwapi.h>

#include <memory>

#include "scanner/ScanDeps.h"
#include "scanner/ZNRegTree.h"

namespace {

// Runs a fixed series of registry searches for the traces of one program and turns the hits into
// offered keys and values. Each search is described by a small record, which is converted into
// search options while its start path is loaded into one shared buffer. Hits then either go
// straight into the result tree or are gathered in a list that is filtered against the start keys,
// marked and freed. The first half needs search names and the second half needs folder spellings,
// so either half can run without the other. Shared-DLL counts are read value by value at the end,
// because there the number stored matters as well as the name.
const wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const wchar_t kAppPaths[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
const wchar_t kRun[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kStartupReg[] = L"SOFTWARE\\Microsoft\\Shared Tools\\MSConfig\\startupreg";
const wchar_t kCompatPersisted[] =
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant\\Persisted";

// What one search matches: K key names, N value names, D value data.
enum Match : unsigned
{
    // The values are single bits so that they can be combined: K | D is 1 | 4 = 5, which searches
    // key names and value data but leaves value names alone. A new kind of match needs the next
    // free bit and its own test in prepare.
    K = 1,
    N = 2,
    D = 4,
};

// Everything that is neither HKEY_CURRENT_USER nor HKEY_LOCAL_MACHINE is named HKEY_USERS, so a
// search under a fourth root needs a branch here first or its hits would carry the wrong path.
const wchar_t* RootName(HKEY root)
{
    if (root == HKEY_CURRENT_USER)
        return L"HKEY_CURRENT_USER";
    if (root == HKEY_LOCAL_MACHINE)
        return L"HKEY_LOCAL_MACHINE";
    return L"HKEY_USERS";
}

// Builds the path under which a key appears in the result tree: HKEY_LOCAL_MACHINE with
// SOFTWARE\Clients gives REGISTRY\HKEY_LOCAL_MACHINE\SOFTWARE\Clients. The skip lists are built
// with it too, so both sides of the comparison in RecordHitsAsFoundKeys have the same form.
std::wstring TreePathOf(HKEY root, const std::wstring& path)
{
    return std::wstring(L"REGISTRY\\") + RootName(root) + L"\\" + path;
}

// One search of the stage.
struct AreaSearch
{
    HKEY root;
    std::wstring path;
    unsigned match;
    // Takes 0, 1 or MATCH_WHOLE_WORDS, hence an int and not a BOOL.
    int exact;
    int depth;
    int maxHits;
    BOOL view64;
};

} // namespace

// Marks the key of each hit unless its full path equals a skipped one, ignoring case. Keys below a
// skipped key have longer paths and are still marked. One view code applies to the whole list, so
// hits from different registry views must not be mixed in it.
void ZNTrackFinder::RecordHitsAsFoundKeys(FoundRegList& hits, const NameList& skippedPaths, LONG view)
{
    for (FoundRegData* hit : hits)
    {
        bool skipped = false;
        for (const std::wstring& path : skippedPaths)
            skipped = skipped || StrCmpIW(hit->KeyPath.c_str(), path.c_str()) == 0;
        if (!skipped)
            MarkFoundKey(hit->KeyPath, view);
    }
    // Skipped hits are released along with the marked ones, so the caller must not use the hits
    // after this call.
    FreeFoundRegList(hits);
}

// Each value under SharedDLLs has a file path as its name and a reference count as its data. The
// folders are therefore looked for in the value name, and the data decides whether the file is
// offered.
void ZNTrackFinder::ScanSharedDllCounts(HKEY root, LPCWSTR subKey, LPCWSTR treePath, const NameList& folders,
                                        BOOL view64, LONG view)
{
    if (folders.empty())
        return;
    HKEY key = nullptr;
    // The view is requested explicitly because a 32-bit process would otherwise be redirected to
    // the 32-bit branch on 64-bit Windows.
    if (RegOpenKeyExW(root, subKey, 0, KEY_READ | (view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY), &key) !=
        ERROR_SUCCESS)
        return;
    DWORD valueCount = 0, longestName = 0, longestData = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount, &longestName,
                     &longestData, nullptr, nullptr);
    // The reported name length leaves out the terminating null, hence the extra character. The
    // extra DWORD keeps the data buffer non-empty even if all values are empty.
    std::vector<wchar_t> name(longestName + 1);
    std::vector<BYTE> data(longestData + sizeof(DWORD));
    for (DWORD index = 0; index < valueCount && !IsStopRequested(); ++index)
    {
        // RegEnumValueW overwrites both sizes with the lengths it returned, so they must be reset
        // to the full buffer sizes on each round. Otherwise a short value would make the next
        // longer one fail.
        DWORD nameChars = static_cast<DWORD>(name.size()), type = 0, size = static_cast<DWORD>(data.size());
        if (RegEnumValueW(key, index, name.data(), &nameChars, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
            continue;
        bool inProgramFolder = false;
        for (const std::wstring& folder : folders)
            inProgramFolder = inProgramFolder || StrStrIW(name.data(), folder.c_str()) != nullptr;
        // The buffer may still hold bytes of an earlier value, so data shorter than a DWORD must
        // be turned away before the count is copied out.
        if (!inProgramFolder || size < sizeof(DWORD))
            continue;
        // The whole reference count: only a file that this program alone
        // still references (count 1) is offered; 257 is not 1.
        DWORD count = 0;
        // All four bytes are copied: 01 01 00 00 reads as 257, although its first byte alone would
        // look like 1.
        memcpy(&count, data.data(), sizeof(count));
        if (count != 1)
            continue;
        // The guard is created once a value has qualified and ends with the iteration, so it is
        // not held while the registry is being read.
        ResultLockGuard lock(*this);
        ResultTree->AddValue(treePath, name.data(), static_cast<LONG>(type), data.data(), size, view);
    }
    RegCloseKey(key);
}

// Works in two parts: searches by name, then searches by program folder. Key hits of the first
// part are pooled and marked together once their start keys are known, while tree hits are added
// as they are found. A stop request between the parts leaves the results so far in place.
void ZNTrackFinder::ScanCommonRegistryAreas()
{
    const BOOL x64 = scandeps::IsWow64();
    const bool advanced = ScanMode == SCAN_MODE_ADVANCED;
    const BOOL programView = Is64Bit;
    const LONG programViewCode = Is64Bit ? REG_VIEW_64 : REG_VIEW_32;
    const NameList folderSpellings = CopyProgramFolderSpellings();
    // All searches share this buffer and prepare overwrites it, so a start path that is needed
    // later must be copied before the next search.
    std::unique_ptr<wchar_t[]> treePath(new wchar_t[TreePathChars]);
    int hits = 0;
    // KajuUninHelper's walks redirect it to the session user's hive.
    const HKEY hkcu = HKEY_CURRENT_USER;

    auto prepare = [&](const AreaSearch& s) {
        std::wstring start = TreePathOf(s.root, s.path);
        wcsncpy(treePath.get(), start.c_str(), TreePathChars - 1);
        // wcsncpy writes no terminator when the path fills the whole count, so the last element is
        // set by hand.
        treePath[TreePathChars - 1] = 0;
        RegistrySearch search;
        search.view64 = s.view64;
        search.depth = s.depth;
        search.maxHits = s.maxHits;
        search.matchKeyNames = (s.match & K) != 0;
        search.matchValueNames = (s.match & N) != 0;
        search.matchValueData = (s.match & D) != 0;
        search.exact = s.exact;
        return search;
    };
    // Sends the hits directly to the result tree. prepare has to run first, because the search
    // call reads the start path from the shared buffer.
    auto toTree = [&](const AreaSearch& s, const NameList& names) {
        RegistrySearch search = prepare(s);
#if KAJU_HELPER_BUILD
        SearchRegistryAsUser(s.root, s.path.c_str(), treePath.get(), names, ResultTree, hits, search);
#else
        SearchRegistry(s.root, s.path.c_str(), treePath.get(), names, ResultTree, hits, search);
#endif
    };
    FoundRegList foundKeys;
    // Collects hits for RecordHitsAsFoundKeys instead of adding them to the tree, and returns a
    // copy of the start path for the caller's skip list.
    auto toList = [&](const AreaSearch& s, const NameList& names, FoundRegList& list,
                      const NameList* skipped = nullptr) {
        RegistrySearch search = prepare(s);
        search.skippedSubkeys = skipped;
#if KAJU_HELPER_BUILD
        SearchRegistryToListAsUser(s.root, s.path.c_str(), treePath.get(), names, &list, hits, search, FALSE);
#else
        SearchRegistryToList(s.root, s.path.c_str(), treePath.get(), names, &list, hits, search, FALSE);
#endif
        // The start key itself is never a found key: a value held directly by
        // the Uninstall or App Paths key would otherwise mark the whole key.
        return std::wstring(treePath.get());
    };

    std::wstring sid = SessionUserSid();
    const std::wstring userAppPaths = sid + L"\\" + kAppPaths;
    // These start keys are listed in advance. The machine App Paths key is added again further
    // down, which is harmless because the comparison only asks whether some entry is equal.
    NameList skippedFoundKeys = {
        TreePathOf(HKEY_LOCAL_MACHINE, kAppPaths),
        TreePathOf(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"),
        TreePathOf(HKEY_USERS, sid + L"\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"),
    };

    if (!SearchNames.empty())
    {
        const NameList& s = SearchNames;
        const NameList uninstallSkipped = {L"Uninstall"};
        skippedFoundKeys.push_back(toList({hkcu, kUninstall, K | D, 1, 2, -1, programView}, s, foundKeys, &uninstallSkipped));
        skippedFoundKeys.push_back(
            toList({HKEY_LOCAL_MACHINE, kUninstall, K | D, 1, 2, -1, programView}, s, foundKeys, &uninstallSkipped));
        toList({hkcu, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Start Menu2\\Programs", K, 1, 2,
                1, programView},
               s, foundKeys);
        toList({HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache", K, 1, 2,
                1, programView},
               s, foundKeys);
        // A registered application has its name as the value name and a registry path as the data,
        // and either may contain the program's name.
        toTree({HKEY_LOCAL_MACHINE, L"SOFTWARE\\RegisteredApplications", N | D, 0, 2, -1, programView}, s);
        toTree({HKEY_LOCAL_MACHINE, L"SOFTWARE\\Clients", K, 0, -1, -1, programView}, s);
        toTree({HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\Printers", K, 1, -1, -1,
                programView},
               s);
        if (x64)
            toTree({HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Print\\Printers",
                    K, 1, -1, -1, programView},
                   s);
        if (advanced)
        {
            toTree({HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\RegisteredApplications", N | D, 0, 2, -1, programView},
                   s);
            toTree({HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Clients", K, 0, -1, -1, programView}, s);
            // The view follows Windows and not the program, since this key belongs to a Windows
            // tool. The folder search of the same key below does likewise.
            toTree({HKEY_LOCAL_MACHINE, kStartupReg, K, 0, 1, -1, x64}, s);
            // FeatureUsage may identify a program by path or by name, so both lists are joined in
            // a copy and the originals stay unchanged.
            NameList foldersAndNames = folderSpellings;
            foldersAndNames.insert(foldersAndNames.end(), s.begin(), s.end());
            toTree({hkcu, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FeatureUsage", N, 0, 2, -1,
                    programView},
                   foldersAndNames);
        }
#if KAJU_HELPER_BUILD
        toTree({hkcu, L"Software\\Microsoft\\Tracing", K, 0, -1, -1, programView}, s);
        toTree({HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Tracing", K, 0, -1, -1, programView}, s);
#endif
        // Matches the stored path and not the subkey name, so an entry whose executable is named
        // quite unlike the program is still found.
        skippedFoundKeys.push_back(
            toList({HKEY_LOCAL_MACHINE, kAppPaths, D, 0, 2, -1, programView}, folderSpellings, foundKeys));
#if KAJU_HELPER_BUILD
        // The per-user App Paths of the session user, whatever account runs us.
        {
            // The path already names the session user's hive by its SID, so the plain search is
            // used here and not the one that runs as the user.
            RegistrySearch search = prepare({HKEY_USERS, userAppPaths, K | D, 0, 2, -1, programView});
            skippedFoundKeys.push_back(treePath.get());
            SearchRegistryToList(HKEY_USERS, userAppPaths.c_str(), treePath.get(), folderSpellings, &foundKeys, hits,
                                 search, FALSE);
        }
#endif
        // Must follow the last toList into this list, because the hits are freed here and the skip
        // list has to be complete.
        RecordHitsAsFoundKeys(foundKeys, skippedFoundKeys, programViewCode);

        // For a 64-bit program the 32-bit branch must be named explicitly. A 32-bit program's
        // search reached it already through the 32-bit view.
        if (x64 && Is64Bit)
        {
            FoundRegList wowAppPaths;
            std::wstring start = toList({HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths",
                                         D, 0, 2, -1, programView},
                                        folderSpellings, wowAppPaths);
            RecordHitsAsFoundKeys(wowAppPaths, {start}, REG_VIEW_64);
        }
        // A start-up value names its program as whole words: "Tessera" is
        // not the start-up entry of its sibling "TesseraBar".
        toTree({hkcu, kRun, N, MATCH_WHOLE_WORDS, 2, -1, programView}, s);
        toTree({HKEY_LOCAL_MACHINE, kRun, N, MATCH_WHOLE_WORDS, 2, -1, programView}, s);
        toTree({hkcu, kCompatPersisted, N, 0, 2, -1, programView},
               BuildProgramNameList(DisplayName, UninstallKeyName, ShortDisplayName));
        if (IsStopRequested())
            return;
    }

    if (folderSpellings.empty())
        return;
    const NameList& f = folderSpellings;
    // The same Run keys again, this time by command line: an entry with an unrelated name is still
    // found when it starts something in a program folder.
    toTree({hkcu, kRun, D, 0, 2, -1, programView}, f);
    toTree({HKEY_LOCAL_MACHINE, kRun, D, 0, 2, -1, programView}, f);
    // Firewall entries may carry the program's path in the value name or inside the rule text, so
    // both are searched.
    toTree({HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy", N | D,
            0, -1, -1, programView},
           f);
    toTree({hkcu, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices", D, 0, 2, -1, programView}, f);
    toTree({HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices", D, 0, 2, -1, programView},
           f);
    toTree({hkcu, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce", D, 0, 2, -1, programView}, f);
    toTree({HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce", D, 0, 2, -1,
            programView},
           f);
    toTree({hkcu, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run", D, 0, 2, -1, programView},
           f);
    toTree({HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run", D, 0, 2, -1,
            programView},
           f);
    // MUICache uses the path of the executable as the value name, so the data is not searched.
    toTree({hkcu, L"Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache", N, 0, 2, -1, programView}, f);
    toTree({hkcu, L"SOFTWARE\\Microsoft\\Windows\\HTML Help", N | D, 0, 2, -1, programView}, f);
    toTree({hkcu, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags", N, 0, 2, -1, programView}, f);
    toTree({HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers", N, 0, 1,
            -1, programView},
           f);
    toTree({hkcu, kCompatPersisted, N, 0, 2, -1, programView}, f);
    toTree({HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UFH\\SHC", D, 0, 2, -1, programView}, f);
    toTree({hkcu, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UFH\\SHC", D, 0, 2, -1, programView}, f);
    toTree({HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UFH\\ARP", D, 0, 2, -1, programView}, f);
    if (advanced)
    {
        // A disabled start-up entry is a whole subkey, so a match in its data marks the key and
        // does not offer a single value.
        FoundRegList startup;
        std::wstring start = toList({HKEY_LOCAL_MACHINE, kStartupReg, D, 0, 2, -1, x64}, f, startup);
        RecordHitsAsFoundKeys(startup, {start}, x64 ? REG_VIEW_64 : REG_VIEW_32);
        // Reached only in advanced mode and only when folder spellings exist, because an empty
        // list has already returned above.
        ApplyRegistrySpecialCases();
    }
    const NameList programFolders = CopyProgramFolders();
    const wchar_t sharedDlls[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
    ScanSharedDllCounts(HKEY_LOCAL_MACHINE, sharedDlls, TreePathOf(HKEY_LOCAL_MACHINE, sharedDlls).c_str(),
                        programFolders, programView, programViewCode);
    // As with App Paths, a 64-bit program needs a second pass over the 32-bit branch, which is
    // named in full and opened in the 64-bit view.
    if (x64 && Is64Bit)
    {
        const wchar_t wowSharedDlls[] = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
        ScanSharedDllCounts(HKEY_LOCAL_MACHINE, wowSharedDlls, TreePathOf(HKEY_LOCAL_MACHINE, wowSharedDlls).c_str(),
                            programFolders, TRUE, REG_VIEW_64);
    }
}
