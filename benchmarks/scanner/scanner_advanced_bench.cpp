// A full Advanced scan of this machine with about 100,000 synthetic keys in
// the areas its stages search (COM classes, Installer components, services)
// and the program's leftovers of 1,000, 5,000 and 10,000 entries in its
// program, ProgramData and AppData folders, timed against a plain walk of the
// same areas and folders that enumerates every key, reads every value and
// lists every entry. Prints the ratio for each size; the goal is at most 1.5.
#include "benchmarks/scanner/leftover_folders.h"
#include "benchmarks/scanner/raw_registry_walk.h"
#include "scanner/ZNRegTree.h"
#include "scanner/ZNTrackFinder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The counts add up to 25,000 * 2 + 40,000 + 10,000 = 100,000 keys; main prints the same sum, so a
// change in the number of keys made per entry must also reach its factor of 2.
const int kClasses = 25000;     // two keys each
const int kComponents = 40000;  // one key each
const int kServices = 10000;    // one key each
const wchar_t kComponentsKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components";

// The size is in bytes and includes the terminating null: a text of 3 characters is stored as 4 *
// 2 = 8 bytes. A null name writes the key's default value.
void SetText(HKEY key, LPCWSTR name, const std::wstring& text)
{
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// RegCreateKeyExW also makes the missing keys along the path and opens a key that already exists.
// The caller owns the returned handle and closes it; it is null when the call fails.
HKEY Create(HKEY parent, const std::wstring& path, REGSAM view)
{
    HKEY key = nullptr;
    RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr);
    return key;
}

// Writes below HKEY_LOCAL_MACHINE, so the process needs the rights for that. The names depend only
// on the index, so a second run sets the same keys again instead of adding more.
void Populate()
{
    wchar_t name[64];
    for (int i = 0; i < kClasses; ++i)
    {
        // The last group carries the whole index and so keeps the names unique, while the
        // remainder holds the first group to four digits: i = 10 gives
        // {BE0C000A-0000-4000-8000-00000000000A}.
        swprintf(name, 64, L"{BE0C%04X-0000-4000-8000-%012X}", i % 0x10000, i);
        // One call makes two keys, the class and its InprocServer32 below it.
        HKEY key = Create(HKEY_LOCAL_MACHINE, std::wstring(L"SOFTWARE\\Classes\\CLSID\\") + name + L"\\InprocServer32",
                          KEY_WOW64_32KEY);
        // The paths name another vendor and contain none of the names main gives the finder, so
        // these keys add work to the search and not matches.
        SetText(key, nullptr, L"C:\\Program Files\\Other Vendor\\lib" + std::to_wstring(i) + L".dll");
        RegCloseKey(key);
    }
    HKEY components = Create(HKEY_LOCAL_MACHINE, kComponentsKey, KEY_WOW64_64KEY);
    for (int i = 0; i < kComponents; ++i)
    {
        // Gives 32 hexadecimal digits: B0 and the index padded to 30, so i = 255 ends in FF after
        // 28 zeros.
        swprintf(name, 64, L"B0%030X", i);
        HKEY key = Create(components, name, 0);
        SetText(key, L"00000000000000000000000000000001", L"C:\\Program Files\\Other Vendor\\f" + std::to_wstring(i));
        RegCloseKey(key);
    }
    RegCloseKey(components);
    for (int i = 0; i < kServices; ++i)
    {
        HKEY key = Create(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\BenchSvc" + std::to_wstring(i), 0);
        SetText(key, L"ImagePath", L"C:\\Program Files\\Other Vendor\\svc" + std::to_wstring(i) + L".exe");
        RegCloseKey(key);
    }
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    auto start = std::chrono::steady_clock::now();
    Populate();
    printf("built %d synthetic keys in %.1f s\n", kClasses * 2 + kComponents + kServices, Seconds(start));
    const std::wstring program = L"Acme Bench";
    // LeftoverFolders lists the Program Files folder first, so index 0 is the install folder
    // handed to the finder.
    const std::wstring programFolder = benchfolders::LeftoverFolders(program)[0];
    using benchfolders::ShellFolder;
    // The LocalLow path is derived from this one by replacing the last part: ...\AppData\Local
    // becomes ...\AppData\LocalLow.
    const std::wstring local = ShellFolder(CSIDL_LOCAL_APPDATA);
    const std::wstring windows = ShellFolder(CSIDL_WINDOWS);
    // The folders the file-system stage walks whole, and those it lists.
    const std::wstring recursive[] = {ShellFolder(CSIDL_APPDATA), local, local.substr(0, local.rfind(L'\\')) + L"\\LocalLow",
                                      ShellFolder(CSIDL_COMMON_APPDATA), ShellFolder(CSIDL_COMMON_PROGRAMS),
                                      ShellFolder(CSIDL_STARTMENU), windows + L"\\Temp", programFolder};
    // Only the direct entries of these are counted. Program Files is among them, which is why the
    // program's own folder stands in the recursive list.
    const std::wstring flat[] = {ShellFolder(CSIDL_PROFILE), ShellFolder(CSIDL_DESKTOPDIRECTORY),
                                 ShellFolder(CSIDL_SENDTO), ShellFolder(CSIDL_RECENT), windows + L"\\Prefetch",
                                 ShellFolder(CSIDL_PROGRAM_FILES), ShellFolder(CSIDL_PROGRAM_FILES_COMMON)};

    for (int size : {1000, 5000, 10000})
    {
        // Each folder gets a third of the size, rounded down, so 1000 makes 3 * 333 = 999 entries;
        // the printed row shows this real number. Leftovers of the previous size are removed
        // first.
        const int made = benchfolders::MakeLeftovers(program, size);
        double rawBest = 1e9, scanBest = 1e9;
        long long items = 0;
        size_t found = 0;
        // The raw walk and the scan take turns, and the best time of each is kept, so one slow
        // round, such as a first one with cold caches, does not decide the ratio.
        for (int round = 0; round < 2; ++round)
        {
            // Reset each round, so the printed count is that of one walk and not a sum.
            items = 0;
            start = std::chrono::steady_clock::now();
            // The areas the Advanced stages search, each walked once.
            RawRegistryWalk(HKEY_LOCAL_MACHINE, L"SOFTWARE", KEY_WOW64_32KEY, items);
            // Populate writes the components in the 64-bit view, so this walk has to ask for the
            // same view to meet them.
            RawRegistryWalk(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer",
                            KEY_WOW64_64KEY, items);
            RawRegistryWalk(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services", 0, items);
            RawRegistryWalk(HKEY_CURRENT_USER, L"Software", 0, items);
            for (const auto& folder : recursive)
                benchfolders::RawWalk(folder, items, true);
            for (const auto& folder : flat)
                benchfolders::RawWalk(folder, items, false);
            rawBest = std::min(rawBest, Seconds(start));

            // A new finder each round keeps the found paths of one scan out of the next.
            ZNTrackFinder finder;
            finder.ScanMode = SCAN_MODE_ADVANCED;
            finder.DisplayName = program;
            finder.UninstallKeyName = program;
            finder.InstallFolder = programFolder;
            finder.InstallerKeyName = L"{12345678-90AB-CDEF-1234-567890ABCDEF}";
            start = std::chrono::steady_clock::now();
            if (!finder.StartScan())
                return 1;
            // The time runs until the event is signalled and StopScan has returned, so both count
            // as part of the scan. FoundPaths is read only after that.
            WaitForSingleObject(finder.CompletionEvent, INFINITE);
            finder.StopScan();
            scanBest = std::min(scanBest, Seconds(start));
            found = finder.FoundPaths.size();
        }
        // The two best times may come from different rounds. The goal is only printed; the exit
        // code does not depend on it.
        printf("%5d leftovers: raw walk %.2f s (%lld items), Advanced scan %.2f s (%u found paths), "
               "ratio scan/raw %.2f (goal: at most 1.50)\n",
               made, rawBest, items, scanBest, static_cast<unsigned>(found), scanBest / rawBest);
    }
    benchfolders::RemoveLeftovers(program);
    return 0;
}
