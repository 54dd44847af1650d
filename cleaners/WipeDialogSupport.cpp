/*
 * Small helpers that wipe windows call to build themselves. Control and grid placement both
 * convert dialog units through the parent, so the parent must already be a dialog window.
 */
#include "cleaners/WipeDialogSupport.h"
#include "cleaners/TracesToolSupport.h"
#include "shell/CToolHost.h"
#include "ui/CReportCtrl.h"
#include <shellapi.h>
#include <ctime>

namespace wipeui {

HWND MakeControl(HWND parent, const wchar_t *cls, const wchar_t *text, DWORD style, RECT dlu, int id)
{
    MapDialogRect(parent, &dlu);
    HWND control = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, dlu.left, dlu.top, dlu.right,
                                   dlu.bottom, parent, (HMENU)(INT_PTR)id, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, SendMessageW(parent, WM_GETFONT, 0, 0), FALSE);
    return control;
}

bool MakeGrid(ui::CReportCtrl &grid, HWND parent, int id, RECT dlu, DWORD style)
{
    MapDialogRect(parent, &dlu);
    // The incoming right and bottom hold width and height, while Create gets corners: a mapped
    // {10, 20, 300, 200} becomes {10, 20, 310, 220}.
    RECT r = {dlu.left, dlu.top, dlu.left + dlu.right, dlu.top + dlu.bottom};
    return grid.Create(parent, id, r, style);
}

HIMAGELIST SmallSystemImages()
{
    if (CToolHost *host = CToolHost::MainHost())
        if (host->GetSmallSystemImageList())
            return host->GetSmallSystemImageList();
    // The shell hands out its shared system list here, so callers must not destroy it.
    SHFILEINFOW info = {};
    return (HIMAGELIST)SHGetFileInfoW(L"C:\\", 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
}

void LoadUnitTexts(const CIniData *texts, std::wstring units[4])
{
    // Fills units[0] to units[3] from consecutive numbers, 17313 to 17316.
    for (int i = 0; i < 4; ++i)
        units[i] = tracestool::Text(texts, 17313 + i);
}

HWND MainWindow()
{
    CToolHost *host = CToolHost::MainHost();
    return host ? host->GetFrameWindow() : nullptr;
}

LONGLONG Now() { return (LONGLONG)time(nullptr); }

} // namespace wipeui
