#include "inventory/InventorySettings.h"

#include "core/SettingsStore.h"

const wchar_t* const UninstallerSection = L"Uninstaller\\";

DWORD ReadUninstallerSetting(LPCWSTR valueName)
{
    DWORD value = 0;
    if (!ReadSettingDword(UninstallerSection, valueName, value)) {
        value = 0;
        WriteSettingDword(UninstallerSection, valueName, 0);
    }
    return value;
}
