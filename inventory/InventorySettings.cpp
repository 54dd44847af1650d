/*
 * Reads the inventory's stored start choices and repairs a view type outside 0 to 2, so that the
 * next start finds a usable one.
 */
#include "inventory/InventorySettings.h"

#include "core/SettingsStore.h"

const wchar_t* const UninstallerSection = L"Uninstaller\\";

DWORD ReadUninstallerSetting(LPCWSTR valueName)
{
    return ReadSettingWithDefault(UninstallerSection, valueName, 0);
}

void ReadProgramsViewStart(int columns, int& viewType, int& sortColumn, bool& ascending)
{
    viewType = static_cast<int>(ReadSettingWithDefault(UninstallerSection, L"ViewType", 2));
    if (viewType < 0 || viewType > 2) {
        viewType = 0;
        WriteSettingDword(UninstallerSection, L"ViewType", 0);
    }
    if (viewType == 2)
        return;
    sortColumn = static_cast<int>(ReadSettingWithDefault(UninstallerSection, L"Sort by column", 0));
    ascending = ReadSettingWithDefault(UninstallerSection, L"Sort type", 1) == 1;
    // A column stored for a wider table falls back: 7 with 7 columns becomes 0, for this run only.
    if (sortColumn < 0 || sortColumn >= columns)
        sortColumn = 0;
}
