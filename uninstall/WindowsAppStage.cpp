#include "uninstall/WindowsAppStage.h"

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
std::map<const ZNTrackFinder*, std::wstring> packageNames;

std::wstring PackageNameOf(const ZNTrackFinder& engine)
{
    std::lock_guard<std::mutex> lock(packageLock);
    auto found = packageNames.find(&engine);
    return found == packageNames.end() ? std::wstring() : found->second;
}

const wchar_t* const kLocalSettings = L"SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion";

std::wstring Trimmed(const std::wstring& text)
{
    size_t first = text.find_first_not_of(L' ');
    if (first == std::wstring::npos)
        return std::wstring();
    size_t last = text.find_last_not_of(L' ');
    return text.substr(first, last - first + 1);
}

std::wstring RootPrefix(HKEY root)
{
    return root == HKEY_LOCAL_MACHINE ? L"REGISTRY\\HKEY_LOCAL_MACHINE\\" : L"REGISTRY\\HKEY_CURRENT_USER\\";
}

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
    wchar_t name[256];
    for (DWORD index = 0;; ++index)
    {
        DWORD chars = 256;
        if (RegEnumKeyExW(opened, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.push_back(name);
    }
    RegCloseKey(opened);
    return names;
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
    search.exact = 1;
    FoundRegList hits;
    int count = 0;
    engine.SearchRegistryToList(HKEY_CURRENT_USER, key.c_str(), treePath.data(), engine.SearchNames, &hits, count,
                                search, FALSE);
    const LONG view = engine.Is64Bit ? REG_VIEW_64 : REG_VIEW_32;
    for (FoundRegData* hit : hits)
    {
        std::wstring name, parent;
        if (SplitFolderPath(hit->KeyPath.c_str(), name, parent) && !parent.empty())
            engine.MarkFoundKey(parent, view);
    }
    FreeFoundRegList(hits);
}

void AddPackageFolder(ZNTrackFinder& engine)
{
    if (engine.InstallFolder.empty())
        return;
    engine.AddFoundPath(engine.InstallFolder.c_str(), TRUE);
    NameList content;
    engine.ListFolderTree(engine.InstallFolder.c_str(), content);
    engine.AppendFoundPaths(content);
}

} // namespace

void SetWindowsAppPackage(const ZNTrackFinder& engine, const std::wstring& packageName)
{
    std::lock_guard<std::mutex> lock(packageLock);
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
    const std::wstring packageName = Trimmed(PackageNameOf(engine));
    engine.AddSearchName(fullName.c_str(), FALSE);
    engine.AddSearchName(packageName.c_str(), FALSE);
    std::wstring withoutDots;
    for (wchar_t c : packageName)
        if (c != L'.')
            withoutDots += c;
    engine.AddSearchName(withoutDots.c_str(), FALSE);
    const bool ofMicrosoft = _wcsnicmp(fullName.c_str(), L"Microsoft", 9) == 0;
    if (!engine.SearchNames.empty())
    {
        SearchRegistryTraces(engine);
        MarkSystemAppDataKeys(engine);
    }
    if (!ofMicrosoft)
        AddPackageFolder(engine);
}
