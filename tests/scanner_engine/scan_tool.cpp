// Runs one leftover scan and prints what it found, one line per finding:
//   KEY <tree path> v<view> | VAL <tree path> : <value name> v<view> | PATH <path>
// Arguments: mode, display name, Uninstall key name, install folder,
// uninstall command, 64-bit flag (0 or 1).
// Before the scan, the install folders of the programs still listed in the
// machine's Uninstall keys (both views) fill the install-folder tree, as the
// programs' own enumeration does.
// With --allowed mode path...: prints the data drives, then "ALLOW <path>" or
// "REFUSE <path>" for each path as the protected-folder gate answers.
#include "scanner/ZNTrackFinder.h"
#include "scanner/ZNRegTree.h"

#include <cstdio>
#include <cwchar>

#include "inventory/pathtree/InstalledPathTree.h"
#include "tests/scanner_engine/tree_listing.h"

static std::wstring ReadText(HKEY key, const wchar_t* name)
{
    wchar_t value[1024] = L"";
    DWORD size = sizeof(value) - sizeof(wchar_t), type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::wstring();
    return value;
}

static void FillInstalledPathTree()
{
    InstalledPathTreeLock lock;
    InstalledPathTree::Clear();
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
    {
        HKEY uninstall = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0,
                          KEY_READ | view, &uninstall) != ERROR_SUCCESS)
            continue;
        wchar_t name[256];
        for (DWORD i = 0;; ++i)
        {
            DWORD chars = 256;
            if (RegEnumKeyExW(uninstall, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            HKEY program = nullptr;
            if (RegOpenKeyExW(uninstall, name, 0, KEY_READ | view, &program) != ERROR_SUCCESS)
                continue;
            std::wstring displayName = ReadText(program, L"DisplayName");
            std::wstring folder = ReadText(program, L"InstallLocation");
            if (!displayName.empty() && !folder.empty())
                InstalledPathTree::Add(folder, displayName, ReadText(program, L"UninstallString"));
            RegCloseKey(program);
        }
        RegCloseKey(uninstall);
    }
}

static int CheckFolders(int argc, wchar_t** argv)
{
    ZNTrackFinder finder;
    finder.ScanMode = _wtoi(argv[2]);
    std::wstring drives;
    for (const auto& letter : finder.DriveLetters)
        drives += letter;
    printf("DRIVES %s\n", Narrow(drives).c_str());
    for (int i = 3; i < argc; ++i)
        printf("%s %s\n", finder.IsFolderAllowed(argv[i]) ? "ALLOW" : "REFUSE", Narrow(argv[i]).c_str());
    return 0;
}

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 3 && wcscmp(argv[1], L"--allowed") == 0)
        return CheckFolders(argc, argv);
    if (argc < 7)
    {
        fprintf(stderr, "usage: scan_tool mode display-name key-name install-folder uninstall-command is64\n");
        return 2;
    }
    FillInstalledPathTree();
    ZNTrackFinder finder;
    finder.ScanMode = _wtoi(argv[1]);
    finder.DisplayName = argv[2];
    finder.UninstallKeyName = argv[3];
    finder.InstallFolder = argv[4];
    finder.UninstallCommand = argv[5];
    finder.Is64Bit = _wtoi(argv[6]) != 0;
    finder.IsWindowsInstaller = FALSE;
    if (!finder.StartScan())
        return 1;
    WaitForSingleObject(finder.CompletionEvent, INFINITE);
    finder.StopScan();
    for (const auto& line : ListTree(*finder.ResultTree))
        printf("%s\n", Narrow(line).c_str());
    for (const auto& path : finder.FoundPaths)
        printf("PATH %s\n", Narrow(path).c_str());
    return 0;
}
