#include "cleaners/WipeDialogSupport.h"
#include "cleaners/TracesToolSupport.h"
#include "shell/CToolHost.h"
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

void LoadUnitTexts(const CIniData *texts, std::wstring units[4])
{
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
