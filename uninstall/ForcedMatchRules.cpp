/*
 * Matches installed programs against a target's names, folders and product codes, and keeps one
 * ForcedChoiceState in step with the grid. FindMatchingPrograms returns borrowed pointers, so the
 * program list must outlive them; PreselectedRow turns that result into a row index or -1.
 * OnSelectionChanged is the central state change, which AfterFill runs first and then adjusts,
 * while OnTabActivated only works out enabled flags again from the stored row and checks.
 */
#include "uninstall/ForcedMatchRules.h"

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>

namespace {

bool ContainsAny(const std::wstring& text, const std::vector<std::wstring>& needles)
{
    for (const std::wstring& needle : needles)
        if (!needle.empty() && !text.empty() && StrStrIW(text.c_str(), needle.c_str()))
            return true;
    return false;
}

bool IsOneOfProducts(const CInstalledAppData& program, const std::vector<std::wstring>& codes)
{
    if (!program.m_bWindowsInstaller || program.m_strKeyName.empty())
        return false;
    for (const std::wstring& code : codes)
        if (_wcsicmp(code.c_str(), program.m_strKeyName.c_str()) == 0)
            return true;
    return false;
}

} // namespace

std::vector<const CInstalledAppData*> FindMatchingPrograms(const InstalledProgramList& programs,
                                                           const std::vector<std::wstring>& names,
                                                           const std::vector<std::wstring>& folders,
                                                           const std::vector<std::wstring>& installerProducts)
{
    std::vector<const CInstalledAppData*> found;
    if (names.empty() && folders.empty() && installerProducts.empty())
        return found;
    for (const CInstalledAppData* program : programs) {
        if (!program)
            continue;
        const bool byName = ContainsAny(program->m_strDisplayName, names);
        const bool byFolder = ContainsAny(program->m_strInstallLocation, folders) ||
                              ContainsAny(program->m_strUninstallString, folders);
        const bool byProduct = IsOneOfProducts(*program, installerProducts);
        if ((byName || byFolder || byProduct) && std::find(found.begin(), found.end(), program) == found.end())
            found.push_back(program);
    }
    return found;
}

int PreselectedRow(const std::vector<const CInstalledAppData*>& found, const std::vector<std::wstring>& folders)
{
    if (found.empty())
        return -1;
    // The search runs the other way round from FindMatchingPrograms: location C:\Tools\Foo is
    // found in folder C:\Tools\Foo\bin. The first hit wins, so a row with C:\Tools ahead of it
    // would be chosen instead.
    if (folders.size() == 1)
        for (size_t i = 0; i < found.size(); ++i) {
            const std::wstring& location = found[i]->m_strInstallLocation;
            if (!location.empty() && folders[0].find(location) != std::wstring::npos)
                return static_cast<int>(i);
        }
    return 0;
}

void ForcedGridRules::AfterFill(ForcedChoiceState& state, size_t found, int selected, bool builtinWasChecked)
{
    state.checkVisible = found > 0;
    OnSelectionChanged(state, found > 0 ? selected : -1);
    // Must follow OnSelectionChanged, which for row -1 moves a checked Built-in radio to moderate.
    // Clearing the other three keeps exactly one radio checked.
    if (builtinWasChecked) {
        state.builtinChecked = true;
        state.safeChecked = state.moderateChecked = state.advancedChecked = false;
    }
    if (found > 0) {
        state.labelVisible = true;
        state.checkVisible = true;
        state.checkEnabled = true;
    }
}

void ForcedGridRules::OnSelectionChanged(ForcedChoiceState& state, int selectedRow)
{
    state.selectedRow = selectedRow;
    if (selectedRow < 0) {
        state.checkEnabled = false;
        state.checkChecked = false;
        // Built-in needs a selected row, so without one the choice falls back to moderate and the
        // group still has a checked radio.
        if (state.builtinChecked) {
            state.builtinChecked = false;
            state.moderateChecked = true;
        }
        state.builtinEnabled = false;
        return;
    }
    // While Built-in is checked, the check box keeps whatever enabled state it had.
    if (!state.builtinChecked)
        state.checkEnabled = true;
    state.checkChecked = true;
    state.builtinEnabled = true;
}

void ForcedGridRules::OnTabActivated(ForcedChoiceState& state)
{
    if (!state.builtinChecked && state.selectedRow >= 0)
        state.checkEnabled = true;
    state.groupEnabled = state.safeEnabled = state.moderateEnabled = state.advancedEnabled = true;
    state.builtinEnabled = state.checkChecked && state.selectedRow >= 0;
}
