// What the hunter-mode uninstall dialog derives from a target path without a
// window: the program's name and folder, the installed programs that look
// like it, and what a forced uninstall is handed.
#pragma once

#include "inventory/CInstalledAppData.h"

#include <string>
#include <vector>

// A typed path made into a folder path with a trailing backslash where it
// names a folder or a file (see the dialog's folder rules).
void ToFolderPath(std::wstring &text);

// The candidate name and folder of a target (at most one of each).
struct ManualTarget {
    std::wstring path;
    std::vector<std::wstring> names;
    // Only a folder that passed the program-folder test.
    std::vector<std::wstring> folders;
    // Product codes of the Windows Installer products that own the target:
    // their records often name no folder, and their uninstall command is
    // msiexec's, so neither the name nor the folder finds them.
    std::vector<std::wstring> installerProducts;
};

// Name: the file's ProductName, else its FileDescription, else the desktop
// label, else the name of the Windows Installer product that owns the file,
// when longer than 2 characters. Folder: the target's folder, when
// IsProgramFolderScannable accepts it. Installer products: those of
// InstallerProductsOwningFile.
ManualTarget DeriveManualTarget(const std::wstring &targetPath, const std::wstring &desktopLabel);

// The Windows Installer products (their product codes) with a component
// whose key path is the file, or lies in the file's folder when that folder
// is a program's own (IsProgramFolderScannable).
std::vector<std::wstring> InstallerProductsOwningFile(const std::wstring &path);
ManualTarget DeriveManualTargetFrom(const std::wstring &targetPath, const std::wstring &productName,
                                    const std::wstring &description, const std::wstring &desktopLabel);

// The programs that look like the target (FindMatchingPrograms): its
// display name contains the name, its install location or uninstall command
// contains the folder (both without regard to case), or it is a Windows
// Installer product that owns the target.
std::vector<const CInstalledAppData *> MatchingPrograms(const InstalledProgramList &programs,
                                                        const ManualTarget &target);

// What the forced uninstall scans for. The folder is the target's folder only
// when it passed the program-folder test (a drive root, the Windows folder,
// Program Files or Common Files never reach the scan); otherwise the scan
// goes by the name alone.
struct ForcedUninstallRequest {
    std::wstring folder;
    std::wstring name;
    int scanMode = 2;  // 1 Safe, 2 Moderate, 3 Advanced
};
ForcedUninstallRequest PlanForcedUninstall(const ManualTarget &target, int scanMode);

// What "Next" does with the user's choice.
enum class HunterNextAction {
    Nothing,            // modes 1-3 with the checked program gone from the list
    RunBuiltinOnly,     // "Built-in": the program's own uninstaller, no scan
    ForcedWithBuiltin,  // the program's uninstaller first, then the scan
    ForcedNoBuiltin,    // the scan from the folder and name alone
};

struct HunterNextChoice {
    bool anyMatched = false;
    bool runBuiltinChecked = false;
    int mode = 2;  // 0 Built-in, 1 Safe, 2 Moderate, 3 Advanced
    const CInstalledAppData *selected = nullptr;
};

struct HunterNextPlan {
    HunterNextAction action = HunterNextAction::Nothing;
    // Folder, name and scan mode of the forced kinds.
    ForcedUninstallRequest request;
    // The program whose uninstaller runs (null for the forced scan alone).
    const CInstalledAppData *program = nullptr;
};

// A listed program runs first only when one matched and the check box is
// checked; the scan never gets "Built-in" as its mode (it scans Moderate).
HunterNextPlan PlanHunterNext(const ManualTarget &target, const HunterNextChoice &choice);
