// The rules of the hunter dialog's list of found built-in uninstallers:
// which installed programs look like the target (by name or folder), which
// row is preselected, and how the check box and the scan-mode radios follow
// the grid's selection. No window here; the page applies the state.
#pragma once

#include <string>
#include <vector>

#include "inventory/CInstalledAppData.h"

// Installed programs (in list order, each once) whose DisplayName contains
// one of the names, or whose install location or UninstallString contains
// one of the folders, or, for a Windows Installer program, whose product
// code (its key name) is one of installerProducts; case ignored. Empty
// names, folders and codes match nothing.
std::vector<const CInstalledAppData*> FindMatchingPrograms(const InstalledProgramList& programs,
                                                           const std::vector<std::wstring>& names,
                                                           const std::vector<std::wstring>& folders,
                                                           const std::vector<std::wstring>& installerProducts = {});

// With exactly one folder: the first found program whose (non-empty) install
// location occurs in that folder (case-sensitive); else row 0; -1 when
// nothing was found.
int PreselectedRow(const std::vector<const CInstalledAppData*>& found, const std::vector<std::wstring>& folders);

// The check box "Run the selected built-in uninstaller", the "Scanning
// modes" group and its four radios.
struct ForcedChoiceState
{
    int selectedRow = -1;
    bool checkVisible = false;
    bool checkEnabled = false;
    bool checkChecked = false;
    bool labelVisible = false;
    bool groupEnabled = true;
    bool builtinEnabled = false;
    bool builtinChecked = false;
    bool safeEnabled = true;
    bool safeChecked = false;
    bool moderateEnabled = true;
    bool moderateChecked = true;
    bool advancedEnabled = true;
    bool advancedChecked = false;
};

class ForcedGridRules
{
public:
    // After the grid was filled with `found` rows and `selected` chosen;
    // builtinWasChecked is the "Built-in" radio before the fill.
    static void AfterFill(ForcedChoiceState& state, size_t found, int selected, bool builtinWasChecked);
    static void OnSelectionChanged(ForcedChoiceState& state, int selectedRow);
    // A click that lands on no data cell clears the selection.
    static void OnClickOutsideCells(ForcedChoiceState& state) { OnSelectionChanged(state, -1); }
    static void OnTabActivated(ForcedChoiceState& state);
};
