// Prints the time per process start of the helper's detection path: the
// record handling of the reader thread (entries of processes that are not
// running, so the prune removes them), the first cache refresh of 1,000
// Uninstall entries against a raw walk of the same keys (with the ratio), the
// classification against them, and an unchanged cache refresh.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "core/CRegistry.h"
#include "core/FilesAndFolders.h"
#include "core/SystemServices.h"
#include "helper/Sources/EventManager.h"
#include "helper/Sources/InstalledApps.h"
#include "helper/Sources/ProcessDetector.h"
#include "scanner/HelperUtils.h"

namespace {

using Clock = std::chrono::steady_clock;

// Divides the elapsed time by count, so 5,000 records in 50 ms come out as 10 us each. With a
// count of 1 it returns the whole time in microseconds, which callers divide by 1000 to get
// milliseconds.
double MicrosecondsSince(Clock::time_point start, int count)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

// Builds the bytes HandleDetectorRecord is given: the process id at offset 0, the parent id at
// offset 4, then the UTF-16 command line from offset 8 with its terminator and eight more zero
// bytes. A command of 20 characters gives 8 + 21 * 2 + 8 = 58 bytes.
std::vector<BYTE> Record(DWORD id, DWORD parentId, const std::wstring& command)
{
    std::vector<BYTE> record(8 + (command.size() + 1) * 2 + 8, 0);
    memcpy(record.data(), &id, 4);
    memcpy(record.data() + 4, &parentId, 4);
    // Copies the characters without their terminator; the zero fill of the vector already supplies
    // it.
    memcpy(record.data() + 8, command.c_str(), command.size() * 2);
    return record;
}

// Creates BenchApp0 to BenchApp(count - 1). A key that is already there is opened and its values
// overwritten, so a repeated run measures the same entries. One that cannot be opened for writing
// is skipped without a message, and the later steps then meet fewer entries than count.
void WriteEntries(int count)
{
    for (int i = 0; i < count; ++i)
    {
        const std::wstring path =
            L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\BenchApp" + std::to_wstring(i);
        HKEY key = nullptr;
        // The 32-bit registry view has to match the one RawUninstallWalk and PrintRefreshSteps
        // open, or they would not find these entries on 64-bit Windows.
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                            nullptr, &key, nullptr) != ERROR_SUCCESS)
            continue;
        const std::wstring name = L"Bench App " + std::to_wstring(i);
        const std::wstring command = L"\"C:\\Bench\\App" + std::to_wstring(i) + L"\\uninst.exe\" /S";
        RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                       static_cast<DWORD>((name.size() + 1) * 2));
        RegSetValueExW(key, L"UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>((command.size() + 1) * 2));
        // The size is in bytes and includes the terminator: 8 characters plus one, times 2, is 18.
        // It has to change along with the text.
        RegSetValueExW(key, L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"C:\\Bench"), 18);
        RegCloseKey(key);
    }
}

// The registry reads of a refresh without the reader's own work: every
// subkey of the Uninstall key opened and the values the reader takes read.
int RawUninstallWalk()
{
    // Counts the values read successfully, or gives 0 when the Uninstall key cannot be opened.
    // Each bench entry holds three of the names asked for, so 1,000 of them add 3,000, plus
    // whatever other programs on the machine have.
    HKEY base = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0,
                      KEY_READ | KEY_WOW64_32KEY, &base) != ERROR_SUCCESS)
        return 0;
    int read = 0;
    wchar_t name[256];
    for (DWORD i = 0;; ++i)
    {
        // RegEnumKeyExW replaces the length with that of the name it returns, so it is set back to
        // the full buffer size for every subkey.
        DWORD length = 256;
        FILETIME lastWrite = {};
        if (RegEnumKeyExW(base, i, name, &length, nullptr, nullptr, nullptr, &lastWrite) != ERROR_SUCCESS)
            break;
        HKEY key = nullptr;
        if (RegOpenKeyExW(base, name, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
            continue;
        for (const wchar_t* value : {L"UninstallString", L"WindowsInstaller", L"DisplayName", L"DisplayIcon",
                                     L"DisplayVersion", L"InstallLocation", L"Publisher", L"HelpLink", L"Comments",
                                     L"ParentKeyName", L"SystemComponent"})
        {
            BYTE data[2048];
            // Also an in and out argument: left over from a short value, it would make the next
            // longer one fail with ERROR_MORE_DATA and drop out of the count.
            DWORD size = sizeof(data);
            read += RegQueryValueExW(key, value, nullptr, nullptr, data, &size) == ERROR_SUCCESS;
        }
        RegCloseKey(key);
    }
    RegCloseKey(base);
    return read;
}

// Must give the same path as WriteEntries, otherwise the steps would time failed opens.
std::wstring EntryPath(int i)
{
    return L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\BenchApp" + std::to_wstring(i);
}

// Where a first refresh spends its time beyond the raw walk: each step the
// reader takes for a program, timed alone over the same entries (in ms for
// all of them), so that the costly ones show.
void PrintRefreshSteps(int programs)
{
    // Passes each index from 0 to programs - 1 to the work and prints the total, not a mean per
    // program. The entries must have been written before.
    auto step = [programs](const char* what, auto&& work) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < programs; ++i)
            work(i);
        std::printf("  %-58s %8.1f ms\n", what, MicrosecondsSince(start, 1) / 1000.0);
    };
    std::printf("refresh steps, %d programs:\n", programs);
    step("open the entry's key (with its key information)", [](int i) {
        CRegistry key(HKEY_LOCAL_MACHINE);
        key.Open(EntryPath(i).c_str(), KEY_READ | KEY_WOW64_32KEY);
    });
    step("read the 13 values a record takes (open included)", [](int i) {
        CRegistry key(HKEY_LOCAL_MACHINE);
        key.Open(EntryPath(i).c_str(), KEY_READ | KEY_WOW64_32KEY);
        std::wstring text;
        for (const wchar_t* value : {L"UninstallString", L"DisplayName", L"DisplayIcon", L"DisplayVersion",
                                     L"InstallLocation", L"Publisher", L"HelpLink", L"Comments", L"ParentKeyName"})
            key.GetStringValue(value, text);
        DWORD number = 0;
        key.GetDoubleWordValue(L"WindowsInstaller", number);
        key.GetDoubleWordValue(L"SystemComponent", number);
    });
    // Differs from the step before only in how the values are read, so the gap between the two
    // times is the cost of the CRegistry getters.
    step("the same 11 reads straight through the registry API (open included)", [](int i) {
        CRegistry key(HKEY_LOCAL_MACHINE);
        key.Open(EntryPath(i).c_str(), KEY_READ | KEY_WOW64_32KEY);
        for (const wchar_t* value : {L"UninstallString", L"DisplayName", L"DisplayIcon", L"DisplayVersion",
                                     L"InstallLocation", L"Publisher", L"HelpLink", L"Comments", L"ParentKeyName",
                                     L"WindowsInstaller", L"SystemComponent"})
        {
            BYTE data[2048];
            DWORD size = sizeof(data);
            RegQueryValueExW(key.GetKeyHandle(), value, nullptr, nullptr, data, &size);
        }
    });
    // The benchmark creates no such file, so unless the machine has one this times a search that
    // finds nothing.
    step("find the existing file of the uninstall command", [](int i) {
        std::wstring file;
        ExtractExistingPathFromCommand((L"\"C:\\Bench\\App" + std::to_wstring(i) + L"\\uninst.exe\" /S").c_str(), file);
    });
    // No ARPCache entries are written here either, so this is normally the price of a failed open.
    step("look for the entry in the ARP icon cache", [](int i) {
        CRegistry key(HKEY_LOCAL_MACHINE);
        key.Open((L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache\\BenchApp" +
                  std::to_wstring(i)).c_str(), KEY_READ);
    });
    // The index is ignored: the same folder is tested every time, as all the entries share one
    // InstallLocation.
    step("test the install folder (file? plausible?)", [](int) {
        FileExistsLong(L"C:\\Bench");
        IsPlausibleInstallFolder(L"C:\\Bench");
    });
    step("names: lower case, bitness words, command split", [](int i) {
        const std::wstring name = L"Bench App " + std::to_wstring(i);
        std::wstring base, path, arguments;
        LowerCase(name);
        StripBitnessWords(name, base);
        SplitUninstallCommand(L"\"C:\\Bench\\App" + std::to_wstring(i) + L"\\uninst.exe\" /S", path, arguments);
    });
}

} // namespace

int main()
{
    constexpr int kRecords = 5000;
    auto start = Clock::now();
    for (int i = 0; i < kRecords; ++i)
    {
        // A new queue for each record keeps earlier ones from piling up in it; building the queue
        // and the record is part of the time printed.
        std::deque<ProcessInfoPtr> pending;
        // Process ids are distinct and end at 0x104E1C, below the parent ids, so no record names
        // another as its parent. The parents repeat after 50 records: numbers 0 and 50 both get
        // 0x200000.
        const std::vector<BYTE> record = Record(0x100000 + i * 4, 0x200000 + (i % 50) * 4, L"C:\\Bench\\tool.exe /x");
        HandleDetectorRecord(record.data(), static_cast<DWORD>(record.size()), pending);
    }
    std::printf("detector record to process entry: %.1f us per record (%d records, table now %u)\n",
                MicrosecondsSince(start, kRecords), kRecords, static_cast<unsigned>(ProcessTableSize()));

    constexpr int kPrograms = 1000;
    WriteEntries(kPrograms);
    RawUninstallWalk();  // the registry's own first touch is no one's cost
    start = Clock::now();
    const int valuesRead = RawUninstallWalk();
    const double rawMs = MicrosecondsSince(start, 1) / 1000.0;
    start = Clock::now();
    {
        // The inner block releases the mutex before the samples below lock it again; a std::mutex
        // must not be locked twice by one thread.
        std::lock_guard<std::mutex> lock(InstalledAppsCacheMutex());
        InstalledAppsCache::Get(true);
    }
    const double refreshMs = MicrosecondsSince(start, 1) / 1000.0;
    std::printf("raw walk of the Uninstall keys, %d programs (%d values): %.1f ms\n", kPrograms, valuesRead, rawMs);
    std::printf("first cache refresh, %d programs (the process's one-time set-up included): %.1f ms, %.2fx the raw "
                "walk\n",
                kPrograms, refreshMs, rawMs > 0 ? refreshMs / rawMs : 0.0);
    // The same again from an empty cache, best of several samples each (the
    // machine is shared, and a single sample can be far off): what reading
    // the programs costs, the set-up of the process left out.
    constexpr int kSamples = 5;
    double bestRaw = 0, bestRefresh = 0;
    for (int sample = 0; sample < kSamples; ++sample)
    {
        start = Clock::now();
        RawUninstallWalk();
        const double raw = MicrosecondsSince(start, 1) / 1000.0;
        // Held until the sample ends, so no other holder of this mutex can fill the cache between
        // the reset and the refresh. The wait for it and the reset fall before the clock starts.
        std::lock_guard<std::mutex> lock(InstalledAppsCacheMutex());
        InstalledAppsCache::Get(false).Reset();
        start = Clock::now();
        InstalledAppsCache::Get(true);
        const double refresh = MicrosecondsSince(start, 1) / 1000.0;
        // The first sample replaces the initial 0, which std::min would otherwise keep. The two
        // minimums are independent: raw walks of 20 and 18 ms with refreshes of 40 and 45 ms give
        // 40 / 18, about 2.22x.
        bestRaw = sample == 0 ? raw : std::min(bestRaw, raw);
        bestRefresh = sample == 0 ? refresh : std::min(bestRefresh, refresh);
    }
    std::printf("cache refresh from empty, %d programs, best of %d: %.1f ms against a raw walk of %.1f ms, %.2fx "
                "(goal: 2x)\n",
                kPrograms, kSamples, bestRefresh, bestRaw, bestRaw > 0 ? bestRefresh / bestRaw : 0.0);
    start = Clock::now();
    constexpr int kRefreshes = 200;
    for (int i = 0; i < kRefreshes; ++i)
    {
        // Locked anew in each round, so the printed mean includes taking and releasing the mutex.
        std::lock_guard<std::mutex> lock(InstalledAppsCacheMutex());
        InstalledAppsCache::Get(true);
    }
    std::printf("unchanged cache refresh: %.1f us\n", MicrosecondsSince(start, kRefreshes));
    PrintRefreshSteps(kPrograms);

    EventManager manager(false);
    constexpr int kClassifications = 200;
    start = Clock::now();
    for (int i = 0; i < kClassifications; ++i)
    {
        // The path lies outside C:\Bench, the install folder of the bench entries, and the ids are
        // clear of those used for the records above. Creating the process entry is timed together
        // with its classification.
        ProcessInfoPtr proc = ProcessInfo::Create(L"C:\\Other\\tool.exe /run", 0x300000 + i * 4, 0x400000 + i * 4);
        HelperAppPtr app;
        manager.ClassifyProcess(proc, app);
    }
    std::printf("classification of a process that is no uninstaller: %.1f us\n",
                MicrosecondsSince(start, kClassifications));
    return 0;
}
