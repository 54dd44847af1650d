/*
 * Small helpers over the settings store, the toolbar and the shell. A View setting that cannot be
 * read is written with its default, so that it exists from then on, and the icon size setting
 * picks which of two toolbar commands gets a new label.
 */
#include "cleaners/TracesToolSupport.h"
#include "core/CIniData.h"
#include "core/SettingsStore.h"
#include "ui/Dpi.h"
#include "ui/PopupMenu.h"
#include "ui/ToolBar.h"
#include <shellapi.h>

namespace tracestool {

namespace {

DWORD ViewSetting(const wchar_t *name, DWORD defaultValue)
{
    DWORD value = defaultValue;
    if (!ReadSettingDword(L"View\\", name, value)) {
        value = defaultValue;
        WriteSettingDword(L"View\\", name, defaultValue);
    }
    return value;
}

} // namespace

std::wstring Text(const CIniData *texts, int number)
{
    // Without a language object the text comes from the string table.
    return texts ? texts->GetLangText(number) : CIniData::LoadStringTableText(number);
}

bool SmallIcons()
{
    return ViewSetting(L"Small Icons", 0) != 0;
}

int ToolButtonPosition(CToolHost *host)
{
    return host && host->HasWindowsAppsButton() ? 6 : 5;
}

void SetToolButtonLabel(CToolHost *host, int largeCommand, int smallCommand, const std::wstring &label)
{
    if (!host || ViewSetting(L"Show Text", 1) == 0)
        return;
    host->GetMainToolBar().SetButtonText(SmallIcons() ? smallCommand : largeCommand, label.c_str());
}

HICON LoadRowIcon(int resourceId, int shellIconIndex)
{
    int side = ui::ScaleByDpi(32);
    HICON icon = (HICON)LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resourceId), IMAGE_ICON, side, side, 0);
    // The result may still be null when the shell library gives no icon either. A loaded icon is
    // not shared, so the caller has to destroy it.
    if (!icon)
        ExtractIconExW(L"shell32.dll", shellIconIndex, &icon, nullptr, 1);
    return icon;
}

int TrackCheckAllMenu(HWND owner, const CIniData *texts, int checkCommand, int uncheckCommand)
{
    ui::CPopupMenu menu;
    menu.AppendItem(checkCommand, Text(texts, 2317).c_str());
    menu.AppendItem(uncheckCommand, Text(texts, 2318).c_str());
    POINT at;
    GetCursorPos(&at);
    return (int)menu.Track(owner, at);
}

} // namespace tracestool
