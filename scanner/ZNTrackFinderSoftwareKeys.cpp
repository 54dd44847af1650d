// Program keys under SOFTWARE: a key named like the program (or its vendor
// and then the program) in the current user's and the machine's SOFTWARE
// keys, and the keys whose path below SOFTWARE spells the words of the
// program's display name or Uninstall key name.
#include "scanner/ZNTrackFinder.h"

#include <memory>

#include "core/CRegistry.h"
#include "scanner/ZNRegTree.h"

namespace {

const wchar_t kUserSoftwareTree[] = L"REGISTRY\\HKEY_CURRENT_USER\\SOFTWARE";
const wchar_t kMachineSoftwareTree[] = L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE";
const wchar_t kMachineWowTree[] = L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node";

// The pieces of the text between spaces, empty pieces dropped.
NameList SpaceSeparatedWords(const std::wstring& text)
{
    NameList words;
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find(L' ', start);
        if (end == std::wstring::npos)
            end = text.size();
        if (end > start)
            words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

void SetTreePath(wchar_t* buffer, const wchar_t* path)
{
    wcsncpy(buffer, path, TreePathChars - 1);
    buffer[TreePathChars - 1] = 0;
}

} // namespace

BOOL ZNTrackFinder::ScanSoftwareKeys()
{
    if (SearchNames.empty())
        return FALSE;
#if KAJU_HELPER_BUILD
    const NameList skipped = {L"Classes", L"WOW6432Node", L"SharedDlls"};
#else
    const NameList skipped = {L"Classes", L"SharedDlls"};
#endif
    const bool advanced = ScanMode == SCAN_MODE_ADVANCED;
    RegistrySearch search;
    search.skippedSubkeys = &skipped;
    search.view64 = Is64Bit;
    search.depth = 4;
    search.maxHits = advanced ? 2 : 1;
    search.matchKeyNames = TRUE;
    search.matchValueNames = advanced;
    search.matchValueData = advanced;
    search.exact = 1;
    // A program named like one of Windows' keys ("Telephony", "Time Zones")
    // finds its own SOFTWARE\<Vendor>\<Program>, not Windows' key of that
    // name below Microsoft\Windows; nor do Windows' keys use up the hits.
    search.skipGenericLevels = TRUE;
    std::unique_ptr<wchar_t[]> treePath(new wchar_t[TreePathChars]);
    BOOL found = FALSE;
    auto searchSoftware = [&](HKEY root, const wchar_t* subKey, const wchar_t* start) {
        SetTreePath(treePath.get(), start);
        int hits = 0;
#if KAJU_HELPER_BUILD
        SearchRegistryAsUser(root, subKey, treePath.get(), SearchNames, ResultTree, hits, search);
#else
        SearchRegistry(root, subKey, treePath.get(), SearchNames, ResultTree, hits, search);
#endif
        if (hits == 0)
            return;
        found = TRUE;
        // The walk leaves the start path (the session user's hive when
        // redirected) in the buffer.
        PromoteSingleChildKeys((L"\\" + std::wstring(treePath.get())).c_str(), &skipped);
    };
    searchSoftware(HKEY_CURRENT_USER, L"SOFTWARE", kUserSoftwareTree);
    searchSoftware(HKEY_LOCAL_MACHINE, L"SOFTWARE", kMachineSoftwareTree);
    if (Is64Bit)
        searchSoftware(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node", kMachineWowTree);
    return found;
}

BOOL ZNTrackFinder::ScanSoftwareKeysByWords(const NameList& words)
{
    // Common words never match alone: the words of "Microsoft Windows" spell
    // Windows' own key.
    if (words.empty() || !HasUncommonWord(words))
        return FALSE;
    const NameList skipped = {L"Classes", L"WOW6432Node"};
    std::unique_ptr<wchar_t[]> treePath(new wchar_t[TreePathChars]);
    std::unique_ptr<wchar_t[]> plainPath(new wchar_t[TreePathChars]);
    BOOL found = FALSE;
    auto searchSoftware = [&](HKEY root, const wchar_t* start) {
        SetTreePath(treePath.get(), start);
        // Only the levels below SOFTWARE count as words.
        plainPath[0] = 0;
        int hits = 0;
        auto walk = [&](HKEY from) {
            return SearchRegistryWordPath(from, L"SOFTWARE", treePath.get(), plainPath.get(), words, ResultTree, hits,
                                          static_cast<int>(words.size()), &skipped, Is64Bit, 3, 1);
        };
#if KAJU_HELPER_BUILD
        if (root == HKEY_CURRENT_USER && !IsSessionUser)
        {
            // The session user's SOFTWARE key, as the name searches reach it.
            CRegistry hive(HKEY_USERS);
            if (!RedirectToSessionUserHive(treePath.get(), TreePathChars, hive, L"SOFTWARE") ||
                !hive.GetKeyHandle())
                return;
            walk(hive.GetKeyHandle());
        }
        else
        {
            walk(root);
        }
#else
        walk(root);
#endif
        if (hits == 0)
            return;
        found = TRUE;
        PromoteSingleChildKeys((L"\\" + std::wstring(treePath.get())).c_str(), &skipped);
    };
    searchSoftware(HKEY_CURRENT_USER, kUserSoftwareTree);
    searchSoftware(HKEY_LOCAL_MACHINE, kMachineSoftwareTree);
    return found;
}

BOOL ZNTrackFinder::ScanSoftwareKeysByDisplayWords()
{
    std::wstring name = DisplayName;
    TrimBlanks(name);
    if (name.size() < 4 || IsCommonWord(name.c_str()))
        return FALSE;
    return ScanSoftwareKeysByWords(SpaceSeparatedWords(name));
}

BOOL ZNTrackFinder::ScanSoftwareKeysByKeyNameWords()
{
    return ScanSoftwareKeysByWords(SpaceSeparatedWords(UninstallKeyName));
}
