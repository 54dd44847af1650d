// A full Advanced scan of this machine with about 100,000 synthetic keys in
// the areas its stages search (COM classes, Installer components, services),
// timed against a plain walk of the same areas that enumerates every key and
// reads every value. Prints the ratio; the goal is at most 1.5.
#include "benchmarks/scanner/raw_registry_walk.h"
#include "scanner/ZNRegTree.h"
#include "scanner/ZNTrackFinder.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const int kClasses = 25000;     // two keys each
const int kComponents = 40000;  // one key each
const int kServices = 10000;    // one key each
const wchar_t kComponentsKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components";

void SetText(HKEY key, LPCWSTR name, const std::wstring& text)
{
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

HKEY Create(HKEY parent, const std::wstring& path, REGSAM view)
{
    HKEY key = nullptr;
    RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr);
    return key;
}

void Populate()
{
    wchar_t name[64];
    for (int i = 0; i < kClasses; ++i)
    {
        swprintf(name, 64, L"{BE0C%04X-0000-4000-8000-%012X}", i % 0x10000, i);
        HKEY key = Create(HKEY_LOCAL_MACHINE, std::wstring(L"SOFTWARE\\Classes\\CLSID\\") + name + L"\\InprocServer32",
                          KEY_WOW64_32KEY);
        SetText(key, nullptr, L"C:\\Program Files\\Other Vendor\\lib" + std::to_wstring(i) + L".dll");
        RegCloseKey(key);
    }
    HKEY components = Create(HKEY_LOCAL_MACHINE, kComponentsKey, KEY_WOW64_64KEY);
    for (int i = 0; i < kComponents; ++i)
    {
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
    CreateDirectoryW(L"C:\\Program Files\\Acme Bench", nullptr);

    double rawBest = 1e9, scanBest = 1e9;
    long long items = 0;
    size_t found = 0;
    for (int round = 0; round < 2; ++round)
    {
        items = 0;
        start = std::chrono::steady_clock::now();
        // The areas the Advanced stages search, each walked once.
        RawRegistryWalk(HKEY_LOCAL_MACHINE, L"SOFTWARE", KEY_WOW64_32KEY, items);
        RawRegistryWalk(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer", KEY_WOW64_64KEY, items);
        RawRegistryWalk(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services", 0, items);
        RawRegistryWalk(HKEY_CURRENT_USER, L"Software", 0, items);
        rawBest = std::min(rawBest, Seconds(start));

        ZNTrackFinder finder;
        finder.ScanMode = SCAN_MODE_ADVANCED;
        finder.DisplayName = L"Acme Bench";
        finder.UninstallKeyName = L"Acme Bench";
        finder.InstallFolder = L"C:\\Program Files\\Acme Bench";
        finder.InstallerKeyName = L"{12345678-90AB-CDEF-1234-567890ABCDEF}";
        start = std::chrono::steady_clock::now();
        if (!finder.StartScan())
            return 1;
        WaitForSingleObject(finder.CompletionEvent, INFINITE);
        finder.StopScan();
        scanBest = std::min(scanBest, Seconds(start));
        found = finder.FoundPaths.size();
    }
    printf("raw walk of the areas: %.2f s (%lld items)\n", rawBest, items);
    printf("Advanced scan:         %.2f s (%u found paths)\n", scanBest, static_cast<unsigned>(found));
    printf("ratio scan/raw: %.2f (goal: at most 1.50)\n", scanBest / rawBest);
    return 0;
}
