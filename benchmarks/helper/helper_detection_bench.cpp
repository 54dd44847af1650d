// Prints the time per process start of the helper's detection path: the
// record handling of the reader thread (entries of processes that are not
// running, so the prune removes them), the classification against 1,000
// Uninstall entries, and an unchanged cache refresh.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "helper/Sources/EventManager.h"
#include "helper/Sources/InstalledApps.h"
#include "helper/Sources/ProcessDetector.h"

namespace {

using Clock = std::chrono::steady_clock;

double MicrosecondsSince(Clock::time_point start, int count)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

std::vector<BYTE> Record(DWORD id, DWORD parentId, const std::wstring& command)
{
    std::vector<BYTE> record(8 + (command.size() + 1) * 2 + 8, 0);
    memcpy(record.data(), &id, 4);
    memcpy(record.data() + 4, &parentId, 4);
    memcpy(record.data() + 8, command.c_str(), command.size() * 2);
    return record;
}

void WriteEntries(int count)
{
    for (int i = 0; i < count; ++i)
    {
        const std::wstring path =
            L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\BenchApp" + std::to_wstring(i);
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                            nullptr, &key, nullptr) != ERROR_SUCCESS)
            continue;
        const std::wstring name = L"Bench App " + std::to_wstring(i);
        const std::wstring command = L"\"C:\\Bench\\App" + std::to_wstring(i) + L"\\uninst.exe\" /S";
        RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                       static_cast<DWORD>((name.size() + 1) * 2));
        RegSetValueExW(key, L"UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>((command.size() + 1) * 2));
        RegSetValueExW(key, L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"C:\\Bench"), 18);
        RegCloseKey(key);
    }
}

} // namespace

int main()
{
    constexpr int kRecords = 5000;
    auto start = Clock::now();
    for (int i = 0; i < kRecords; ++i)
    {
        std::deque<ProcessInfoPtr> pending;
        const std::vector<BYTE> record = Record(0x100000 + i * 4, 0x200000 + (i % 50) * 4, L"C:\\Bench\\tool.exe /x");
        HandleDetectorRecord(record.data(), static_cast<DWORD>(record.size()), pending);
    }
    std::printf("detector record to process entry: %.1f us per record (%d records, table now %u)\n",
                MicrosecondsSince(start, kRecords), kRecords, static_cast<unsigned>(ProcessTableSize()));

    constexpr int kPrograms = 1000;
    WriteEntries(kPrograms);
    start = Clock::now();
    {
        std::lock_guard<std::mutex> lock(InstalledAppsCacheMutex());
        InstalledAppsCache::Get(true);
    }
    std::printf("first cache refresh, %d programs: %.1f ms\n", kPrograms, MicrosecondsSince(start, 1) / 1000.0);
    start = Clock::now();
    constexpr int kRefreshes = 200;
    for (int i = 0; i < kRefreshes; ++i)
    {
        std::lock_guard<std::mutex> lock(InstalledAppsCacheMutex());
        InstalledAppsCache::Get(true);
    }
    std::printf("unchanged cache refresh: %.1f us\n", MicrosecondsSince(start, kRefreshes));

    EventManager manager(false);
    constexpr int kClassifications = 200;
    start = Clock::now();
    for (int i = 0; i < kClassifications; ++i)
    {
        ProcessInfoPtr proc = ProcessInfo::Create(L"C:\\Other\\tool.exe /run", 0x300000 + i * 4, 0x400000 + i * 4);
        HelperAppPtr app;
        manager.ClassifyProcess(proc, app);
    }
    std::printf("classification of a process that is no uninstaller: %.1f us\n",
                MicrosecondsSince(start, kClassifications));
    return 0;
}
