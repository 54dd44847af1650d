// Prints the time per process start of the helper's detection path: the
// record handling of the reader thread (entries of processes that are not
// running, so the prune removes them), the first cache refresh of 1,000
// Uninstall entries against a raw walk of the same keys (with the ratio), the
// classification against them, and an unchanged cache refresh.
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

// The registry reads of a refresh without the reader's own work: every
// subkey of the Uninstall key opened and the values the reader takes read.
int RawUninstallWalk()
{
    HKEY base = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0,
                      KEY_READ | KEY_WOW64_32KEY, &base) != ERROR_SUCCESS)
        return 0;
    int read = 0;
    wchar_t name[256];
    for (DWORD i = 0;; ++i)
    {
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
            DWORD size = sizeof(data);
            read += RegQueryValueExW(key, value, nullptr, nullptr, data, &size) == ERROR_SUCCESS;
        }
        RegCloseKey(key);
    }
    RegCloseKey(base);
    return read;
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
    RawUninstallWalk();  // the registry's own first touch is no one's cost
    start = Clock::now();
    const int valuesRead = RawUninstallWalk();
    const double rawMs = MicrosecondsSince(start, 1) / 1000.0;
    start = Clock::now();
    {
        std::lock_guard<std::mutex> lock(InstalledAppsCacheMutex());
        InstalledAppsCache::Get(true);
    }
    const double refreshMs = MicrosecondsSince(start, 1) / 1000.0;
    std::printf("raw walk of the Uninstall keys, %d programs (%d values): %.1f ms\n", kPrograms, valuesRead, rawMs);
    std::printf("first cache refresh, %d programs: %.1f ms, %.2fx the raw walk (goal: 2x)\n", kPrograms, refreshMs,
                rawMs > 0 ? refreshMs / rawMs : 0.0);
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
