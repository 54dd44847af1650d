/*
 * Collects what a Windows app left in the registry, and its package folder, into the engine's
 * results. RunWindowsAppStage makes search names from the package's full and short name, runs the
 * registry searches, and then prunes the result tree below the same start keys so that only traces
 * naming this package remain. The short name comes from a map shared by all engines and guarded by
 * a mutex, so SetWindowsAppPackage must be called before the stage runs. The pruning has to follow
 * the searches, since it works on the nodes they left.
 */
#include "uninstall/WindowsAppStage.h"

#include <cwctype>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/TextUtils.h"
#include "scanner/ZNRegTree.h"
#include "scanner/ZNTrackFinder.h"

const wchar_t* const kDeploymentPackagesKey =
    L"SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\Deployment\\Package";

namespace {

std::mutex packageLock;
// Keyed by the engine's address. An entry has to be forgotten before its engine goes away, or a
// later engine at the same address would inherit the name.
std::map<const ZNTrackFinder*, std::wstring> packageNames;

std::wstring PackageNameOf(const ZNTrackFinder& engine)
{
    std::lock_guard<std::mutex> lock(packageLock);
    auto found = packageNames.find(&engine);
    // Returns a copy, so the caller can use the name after the lock is released.
    return found == packageNames.end() ? std::wstring() : found->second;
}

const wchar_t* const kLocalSettings = L"SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion";

std::wstring Trimmed(const std::wstring& text)
{
    // Strips spaces only, not tabs or line breaks; a text of nothing but spaces becomes empty.
    size_t first = text.find_first_not_of(L' ');
    if (first == std::wstring::npos)
        return std::wstring();
    size_t last = text.find_last_not_of(L' ');
    return text.substr(first, last - first + 1);
}

std::wstring RootPrefix(HKEY root)
{
    // Every root other than HKEY_LOCAL_MACHINE is written as the current user's, so pass just
    // these two.
    return root == HKEY_LOCAL_MACHINE ? L"REGISTRY\\HKEY_LOCAL_MACHINE\\" : L"REGISTRY\\HKEY_CURRENT_USER\\";
}

// One registry search. The tables below fill it by position, and the three flags stand side by
// side, so swapping two of them would still compile and search the wrong thing.
struct AppSearch
{
    HKEY root;
    std::wstring key;
    bool keyNames, valueNames, valueData;
    int depth;
    int maxHits;
};

void Search(ZNTrackFinder& engine, const AppSearch& s)
{
    std::vector<wchar_t> treePath(TreePathChars, L'\0');
    // The tree path is built from the same root and key that are searched, which lets
    // TraceSearchStarts find the results again by path.
    std::wstring start = RootPrefix(s.root) + s.key;
    lstrcpynW(treePath.data(), start.c_str(), static_cast<int>(TreePathChars));
    RegistrySearch search;
    search.view64 = engine.Is64Bit;
    search.depth = s.depth;
    search.maxHits = s.maxHits;
    search.matchKeyNames = s.keyNames;
    search.matchValueNames = s.valueNames;
    search.matchValueData = s.valueData;
    int hits = 0;
    engine.SearchRegistry(s.root, s.key.c_str(), treePath.data(), engine.SearchNames, engine.ResultTree, hits, search);
}

std::vector<std::wstring> SubkeyNames(HKEY root, const std::wstring& key, BOOL view64)
{
    std::vector<std::wstring> names;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | (view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY), &opened) !=
        ERROR_SUCCESS)
        return names;
    // A registry key name has at most 255 characters, so 256 leave room for the null.
    wchar_t name[256];
    for (DWORD index = 0;; ++index)
    {
        // RegEnumKeyExW replaces the size with the length of the name it returned, so it is set
        // anew for each key; otherwise a short name would make the next longer one fail and end
        // the list early.
        DWORD chars = 256;
        if (RegEnumKeyExW(opened, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.push_back(name);
    }
    RegCloseKey(opened);
    return names;
}

// The tree paths where the stage's searches start.
std::vector<std::wstring> TraceSearchStarts()
{
    // These must cover the keys searched by SearchRegistryTraces and MarkSystemAppDataKeys,
    // because results outside them are not pruned. The Telemetry search needs no entry of its own,
    // as its key lies below SettingSync.
    const std::wstring local = kLocalSettings;
    const std::wstring user = RootPrefix(HKEY_CURRENT_USER), machine = RootPrefix(HKEY_LOCAL_MACHINE);
    return {user + L"SOFTWARE\\Classes\\Local Settings\\MrtCache",
            user + local + L"\\AppModel\\Repository\\Packages",
            machine + local + L"\\AppModel\\PackageRepository\\Packages",
            machine + kDeploymentPackagesKey,
            machine + L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\InstallService\\State\\CategoryCache",
            user + local + L"\\AppContainer\\Storage",
            user + L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SettingSync",
            user + L"SOFTWARE\\Microsoft\\UserData\\UninstallTimes",
            user + local + L"\\AppModel\\SystemAppData"};
}

void SearchRegistryTraces(ZNTrackFinder& engine)
{
    const std::wstring local = kLocalSettings;
    const AppSearch searches[] = {
        {HKEY_CURRENT_USER, L"SOFTWARE\\Classes\\Local Settings\\MrtCache", true, false, false, 1, -1},
        {HKEY_CURRENT_USER, local + L"\\AppModel\\Repository\\Packages", true, false, false, 1, -1},
        {HKEY_LOCAL_MACHINE, local + L"\\AppModel\\PackageRepository\\Packages", true, false, false, 1, -1},
    };
    for (const AppSearch& s : searches)
        Search(engine, s);
    // Each package's deployment record: opened and recorded under the same
    // key, so that a later deletion removes what was found.
    for (const std::wstring& package : SubkeyNames(HKEY_LOCAL_MACHINE, kDeploymentPackagesKey, engine.Is64Bit))
        Search(engine, {HKEY_LOCAL_MACHINE, std::wstring(kDeploymentPackagesKey) + L"\\" + package, false, false,
                        true, 1, -1});
    const AppSearch more[] = {
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\InstallService\\State\\CategoryCache",
         false, true, false, -1, -1},
        {HKEY_CURRENT_USER, local + L"\\AppContainer\\Storage", true, false, false, -1, -1},
        {HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SettingSync", true, false, false, -1, -1},
        {HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\UserData\\UninstallTimes", false, true, false, 1, 1},
        {HKEY_CURRENT_USER,
         L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SettingSync\\Telemetry\\SaveKnowledgeLastSuccess", false, true,
         false, 1, 1},
    };
    for (const AppSearch& s : more)
        Search(engine, s);
}

// Keys below SystemAppData holding a value equal to a search name: the key
// above the holder is the package's, found whole.
void MarkSystemAppDataKeys(ZNTrackFinder& engine)
{
    const std::wstring key = std::wstring(kLocalSettings) + L"\\AppModel\\SystemAppData";
    std::vector<wchar_t> treePath(TreePathChars, L'\0');
    lstrcpynW(treePath.data(), (RootPrefix(HKEY_CURRENT_USER) + key).c_str(), static_cast<int>(TreePathChars));
    RegistrySearch search;
    search.view64 = engine.Is64Bit;
    search.matchValueData = TRUE;
    // Here a value must equal a search name, and the hits go to a list instead of the tree,
    // because the key to record is not the one that holds the value.
    search.exact = 1;
    FoundRegList hits;
    int count = 0;
    engine.SearchRegistryToList(HKEY_CURRENT_USER, key.c_str(), treePath.data(), engine.SearchNames, &hits, count,
                                search, FALSE);
    const LONG view = engine.Is64Bit ? REG_VIEW_64 : REG_VIEW_32;
    for (FoundRegData* hit : hits)
    {
        std::wstring name, parent;
        // A hit in "...\SystemAppData\Contoso.App_abc\State" marks
        // "...\SystemAppData\Contoso.App_abc".
        if (SplitFolderPath(hit->KeyPath.c_str(), name, parent) && !parent.empty())
            engine.MarkFoundKey(parent, view);
    }
    // The list holds plain pointers that belong to this function; MarkFoundKey was given the
    // parent's path, not the hit.
    FreeFoundRegList(hits);
}

std::wstring LowerCase(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(towlower(c));
    return text;
}

// TRUE when the text names this package: one of its names stands there as a
// whole, followed by the separator of a package full or family name ("_"),
// an application id ("!"), a path or the end. "Contoso.App" is so named in
// "Contoso.App_1.0.0.0_x86__abc" but not in "Contoso.AppCompanion_1.0...".
bool NamesPackage(const std::wstring& text, const std::vector<std::wstring>& names)
{
    const std::wstring lower = LowerCase(text);
    for (const std::wstring& name : names)
    {
        // An empty name would be found at position 0 of an empty text and count as a match there.
        // ValueDataText returns such a text for data that is not a string, so values of other
        // packages would be kept.
        if (name.empty())
            continue;
        const std::wstring needle = LowerCase(name);
        // A refused occurrence does not end the search: in "Contoso.AppX_Contoso.App" the one at 0
        // is followed by "X", but the one at 13 stands whole.
        for (size_t at = lower.find(needle); at != std::wstring::npos; at = lower.find(needle, at + 1))
        {
            const size_t end = at + needle.size();
            // A letter, digit or dot in front means a longer name: "My.Contoso.App" does not name
            // "Contoso.App".
            const bool before = at == 0 || !(iswalnum(lower[at - 1]) || lower[at - 1] == L'.');
            // The character is tested for null first because wcschr also finds the terminator of
            // its list, which would let an embedded null pass as a separator.
            const bool after = end == lower.size() || (lower[end] && wcschr(L"_!\\\" ", lower[end]) != nullptr);
            if (before && after)
                return true;
        }
    }
    return false;
}

std::wstring ValueDataText(const ZNRegVal& value)
{
    if (value.m_type != REG_SZ && value.m_type != REG_EXPAND_SZ && value.m_type != REG_MULTI_SZ)
        return std::wstring();
    // The length comes from the byte count, not from a terminator, which stored strings may lack;
    // an odd last byte is dropped by the division.
    std::wstring text(reinterpret_cast<const wchar_t*>(value.m_data.data()), value.m_data.size() / sizeof(wchar_t));
    // Nulls become spaces, which NamesPackage accepts as the end of a name. So each string of a
    // REG_MULTI_SZ is matched on its own.
    for (wchar_t& c : text)
        if (!c)
            c = L' ';
    return text;
}

// Drops what the searches below one start key found for other packages
// whose names merely begin like this one's; TRUE when the node is left
// with nothing and may go.
bool KeepOnlyThisPackage(ZNRegTree& tree, ZNRegNode* node, const std::vector<std::wstring>& names, bool named)
{
    // Children are settled before their parent, so a parent emptied by the pruning can be dropped
    // in turn. Once a key names the package, named stays true for everything below it, and that
    // whole branch is kept.
    for (ZNRegNode* child = node->m_firstChild; child;)
    {
        // Read before the child may be removed, as its links cannot be relied on afterwards.
        ZNRegNode* next = child->m_nextSibling;
        if (KeepOnlyThisPackage(tree, child, names, named || NamesPackage(child->m_name, names)))
            tree.RemoveNode(child);
        child = next;
    }
    if (!named)
    {
        auto& values = node->m_values;
        for (size_t i = 0; i < values.size();)
        {
            // A value stays if its name or its text names the package. The index moves on only
            // then, since erasing shifts the next value into the same place.
            if (NamesPackage(values[i]->m_name, names) || NamesPackage(ValueDataText(*values[i]), names))
                ++i;
            else
                values.erase(values.begin() + static_cast<std::ptrdiff_t>(i));
        }
        // A key that does not name the package is no longer a find itself, but stays as the path
        // to the values or keys kept in it.
        if (node->m_state == ZNRegNode::kStateFound)
            node->m_state = ZNRegNode::kStatePath;
    }
    // With "Contoso.App" as the name, a found key "Contoso.AppCompanion_1.0" without matching
    // values or remaining children returns TRUE here, and the caller removes it.
    return !named && node->m_values.empty() && !node->m_firstChild;
}

void KeepOnlyThisPackageBelow(ZNTrackFinder& engine, const std::wstring& treePath,
                              const std::vector<std::wstring>& names)
{
    // No node at this path means there is nothing to prune. Otherwise the check starts with the
    // children, each judged first by its own name.
    ZNRegNode* start = engine.ResultTree->FindNode(treePath.c_str());
    if (!start)
        return;
    for (ZNRegNode* child = start->m_firstChild; child;)
    {
        ZNRegNode* next = child->m_nextSibling;
        if (KeepOnlyThisPackage(*engine.ResultTree, child, names, NamesPackage(child->m_name, names)))
            engine.ResultTree->RemoveNode(child);
        child = next;
    }
}

void AddPackageFolder(ZNTrackFinder& engine)
{
    if (engine.InstallFolder.empty())
        return;
    // The folder itself is recorded first and its content after it.
    engine.AddFoundPath(engine.InstallFolder.c_str(), TRUE);
    NameList content;
    engine.ListFolderTree(engine.InstallFolder.c_str(), content);
    engine.AppendFoundPaths(content);
}

} // namespace

void SetWindowsAppPackage(const ZNTrackFinder& engine, const std::wstring& packageName)
{
    std::lock_guard<std::mutex> lock(packageLock);
    // A second call for the same engine replaces the earlier name.
    packageNames[&engine] = packageName;
}

void ForgetWindowsAppPackage(const ZNTrackFinder& engine)
{
    std::lock_guard<std::mutex> lock(packageLock);
    packageNames.erase(&engine);
}

void RunWindowsAppStage(ZNTrackFinder& engine)
{
    const std::wstring fullName = Trimmed(engine.UninstallKeyName);
    // Empty when SetWindowsAppPackage was not called for this engine; the stage then works with
    // the full name alone.
    const std::wstring packageName = Trimmed(PackageNameOf(engine));
    engine.AddSearchName(fullName.c_str(), FALSE);
    engine.AddSearchName(packageName.c_str(), FALSE);
    // Some traces may be written without the dots, so "Contoso.App" is also searched as
    // "ContosoApp".
    std::wstring withoutDots;
    for (wchar_t c : packageName)
        if (c != L'.')
            withoutDots += c;
    engine.AddSearchName(withoutDots.c_str(), FALSE);
    // Compares the first 9 characters, the length of "Microsoft", in either case. For such
    // packages the registry is still searched, but the package folder is not added to the results.
    const bool ofMicrosoft = _wcsnicmp(fullName.c_str(), L"Microsoft", 9) == 0;
    if (!engine.SearchNames.empty())
    {
        SearchRegistryTraces(engine);
        MarkSystemAppDataKeys(engine);
        // The searches match names by "contains"; a package's traces are
        // those that name it whole.
        const std::vector<std::wstring> names = {fullName, packageName, withoutDots};
        // Pruning uses these three names only, even if the engine held other search names before.
        // Should all three be empty, nothing counts as named, and what was found below the start
        // keys' children is dropped.
        for (const std::wstring& start : TraceSearchStarts())
            KeepOnlyThisPackageBelow(engine, start, names);
    }
    if (!ofMicrosoft)
        AddPackageFolder(engine);
}
