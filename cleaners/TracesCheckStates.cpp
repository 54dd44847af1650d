/*
 * Reads and writes a list of check marks as settings values, matched to the value names by
 * position, so loading and saving need the same name order.
 */
#include "cleaners/TracesCheckStates.h"
#include "core/SettingsStore.h"

std::vector<bool> LoadTracesCheckStates(const wchar_t *section, const std::vector<const wchar_t *> &valueNames)
{
    std::vector<bool> checked;
    for (const wchar_t *name : valueNames) {
        DWORD value = 0;
        if (!ReadSettingDword(section, name, value)) {
            value = 0;
            WriteSettingDword(section, name, 0);
        }
        checked.push_back(value != 0);
    }
    return checked;
}

void SaveTracesCheckStates(const wchar_t *section, const std::vector<const wchar_t *> &valueNames,
                           const std::vector<bool> &checked)
{
    // A `checked` list shorter than the names saves the remaining rows as 0.
    for (size_t i = 0; i < valueNames.size(); ++i)
        WriteSettingDword(section, valueNames[i], i < checked.size() && checked[i] ? 1 : 0);
}
