// Builds about 100,000 registry keys and values under HKCU\Software\KajuBench
// with a few hundred leftovers of one program spread through them, then times
// the scan's registry search (key names, value names and value data matched
// against the program's names and folder) and a plain walk of the same
// subtree that enumerates every key and reads every value with its data.
#include "benchmarks/scanner/raw_registry_walk.h"
#include "scanner/ZNRegTree.h"
#include "scanner/ZNTrackFinder.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// 100 groups of 100 keys with 9 values each make 10,000 keys and 90,000 values. The group keys and
// the planted keys come on top.
const wchar_t kRoot[] = L"Software\\KajuBench";
const int kGroups = 100;
const int kKeysPerGroup = 100;
const int kValuesPerKey = 9;

// Counts each hit as it is planted, because main compares this number with what the search
// reports. With the present constants it is 104 keys and 272 values, 376 in all.
void Populate(int& plantedHits)
{
    // Clears what an interrupted run may have left; old planted entries would otherwise be found
    // without being counted.
    RegDeleteTreeW(HKEY_CURRENT_USER, kRoot);
    plantedHits = 0;
    for (int g = 0; g < kGroups; ++g)
    {
        for (int k = 0; k < kKeysPerGroup; ++k)
        {
            std::wstring path = std::wstring(kRoot) + L"\\Group" + std::to_wstring(g) + L"\\Key" + std::to_wstring(k);
            // The key's running number decides, so the hits spread over the groups: number 97 is
            // group 0, key 97, and number 194 is group 1, key 94.
            if ((g * kKeysPerGroup + k) % 97 == 0)
            {
                // A key named after the program.
                HKEY named = nullptr;
                // Also creates the parent key on the way, so the call for the parent below then
                // just opens it.
                RegCreateKeyExW(HKEY_CURRENT_USER, (path + L"\\Acme Bench Settings").c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &named, nullptr);
                RegCloseKey(named);
                ++plantedHits;
            }
            HKEY key = nullptr;
            RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
            for (int v = 0; v < kValuesPerKey; ++v)
            {
                std::wstring name = L"Value" + std::to_wstring(v);
                std::wstring data = L"C:\\Program Files\\Other Vendor\\tool" + std::to_wstring(v) + L".exe";
                // The same scheme over all values: number 331 is group 0, key 36, value 7 (36 * 9
                // + 7). As 331 is no multiple of 9, the hits move through the value names.
                if ((g * kKeysPerGroup * kValuesPerKey + k * kValuesPerKey + v) % 331 == 0)
                {
                    // The folder stands inside a quoted command line, so comparing the whole text
                    // would miss it. The data contains two of main's names but is planted as one
                    // hit, so the search has to count the value once.
                    data = L"\"C:\\Program Files\\Acme Bench\\acme.exe\" /run";  // points into its folder
                    ++plantedHits;
                }
                RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                               static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
            }
            RegCloseKey(key);
        }
    }
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// The exit code tells whether the last full search found exactly what was planted; the time ratio
// is printed but does not affect it.
int main()
{
    int planted = 0;
    auto start = std::chrono::steady_clock::now();
    Populate(planted);
    printf("built %d keys and %d values with %d planted hits in %.2f s\n", kGroups * kKeysPerGroup,
           kGroups * kKeysPerGroup * kValuesPerKey, planted, Seconds(start));

    const int rounds = 3;
    double rawBest = 1e9, searchBest = 1e9;
    long long items = 0;
    int hits = 0;
    for (int round = 0; round < rounds; ++round)
    {
        items = 0;
        start = std::chrono::steady_clock::now();
        RawRegistryWalk(HKEY_CURRENT_USER, kRoot, KEY_WOW64_32KEY, items);
        rawBest = std::min(rawBest, Seconds(start));

        // Each round starts with a new finder, so its ResultTree holds no entries of the round
        // before and recording a hit costs the same each time.
        ZNTrackFinder finder;
        NameList names = {L"Acme Bench", L"AcmeBench", L"C:\\Program Files\\Acme Bench\\"};
        RegistrySearch search;
        search.matchKeyNames = search.matchValueNames = search.matchValueData = TRUE;
        std::unique_ptr<wchar_t[]> path(new wchar_t[TreePathChars]);
        // The result tree's spelling of the key that kRoot names under HKEY_CURRENT_USER; the two
        // must be changed together. It goes into a writable buffer of TreePathChars characters, as
        // the search takes it.
        wcscpy(path.get(), L"REGISTRY\\HKEY_CURRENT_USER\\Software\\KajuBench");
        hits = 0;
        start = std::chrono::steady_clock::now();
        finder.SearchRegistry(HKEY_CURRENT_USER, kRoot, path.get(), names, finder.ResultTree, hits, search);
        searchBest = std::min(searchBest, Seconds(start));
    }
    // For the tree built above, one walk meets 100 group keys, 10,000 keys, 104 planted keys and
    // 90,000 values: 100,204 items.
    printf("raw walk:        %.3f s (%lld items)\n", rawBest, items);
    printf("registry search: %.3f s (%d hits of %d planted)\n", searchBest, hits, planted);
    {
        // Splits the cost by kind of match: key names alone, then key and value names. Each is
        // timed once, and the second search records into the tree the first has already filled, so
        // these are rough figures beside the best of three above.
        ZNTrackFinder finder;
        NameList names = {L"Acme Bench"};
        RegistrySearch search;
        search.matchKeyNames = TRUE;
        std::unique_ptr<wchar_t[]> path(new wchar_t[TreePathChars]);
        wcscpy(path.get(), L"REGISTRY\\HKEY_CURRENT_USER\\Software\\KajuBench");
        int h = 0;
        start = std::chrono::steady_clock::now();
        finder.SearchRegistry(HKEY_CURRENT_USER, kRoot, path.get(), names, finder.ResultTree, h, search);
        printf("keys only: %.3f s\n", Seconds(start));
        search.matchValueNames = TRUE;
        start = std::chrono::steady_clock::now();
        finder.SearchRegistry(HKEY_CURRENT_USER, kRoot, path.get(), names, finder.ResultTree, h, search);
        printf("keys+names: %.3f s\n", Seconds(start));
    }
    printf("ratio search/raw: %.2f (goal: at most 1.50)\n", searchBest / rawBest);
    RegDeleteTreeW(HKEY_CURRENT_USER, kRoot);
    return hits == planted ? 0 : 1;
}
