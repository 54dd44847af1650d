// Runs one leftover scan and prints what it found, one line per finding:
//   KEY <tree path> v<view> | VAL <tree path> : <value name> v<view> | PATH <path>
// Arguments: mode, display name, Uninstall key name, install folder,
// uninstall command, 64-bit flag (0 or 1).
// With --allowed mode path...: prints the data drives, then "ALLOW <path>" or
// "REFUSE <path>" for each path as the protected-folder gate answers.
#include "scanner/ZNTrackFinder.h"
#include "scanner/ZNRegTree.h"

#include <cstdio>
#include <cwchar>

#include "tests/scanner_engine/tree_listing.h"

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
