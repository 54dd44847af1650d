// Shows the Windows apps view over the test's app packages in a plain frame
// titled "Windows Apps" until it is closed, for a screenshot.
#include <windows.h>
#include <commctrl.h>

#include "WinAppsFixture.h"
#include "inventory/CDlgWinApps.h"
#include "ui/Dpi.h"

namespace {
// Null until wWinMain has a view, so the WM_SIZE messages that arrive before then move nothing.
CDlgWinApps* g_view = nullptr;

LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    switch (msg) {
    case WM_SIZE:
        // A view object can exist before its window does: g_view is set ahead of CreateTool, and a
        // size message in between must not reach MoveWindow.
        if (g_view && g_view->IsWindow())
            MoveWindow(g_view->Handle(), 0, 0, LOWORD(l), HIWORD(l), TRUE);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, w, l);
}
} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    ui::DpiFactor = ui::ComputeDpiFactor();
    // The packages must exist before the view is created; a failure ends the program with exit
    // code 1 and no window.
    if (!winapps_test::MakePackages())
        return 1;
    WNDCLASSW cls = {};
    cls.lpfnWndProc = FrameProc;
    cls.hInstance = instance;
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A class background may be a system colour index plus one; the one keeps index 0 distinct
    // from a null brush.
    cls.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    cls.lpszClassName = L"WinAppsDemo";
    RegisterClassW(&cls);
    HWND frame = CreateWindowExW(0, cls.lpszClassName, L"Windows Apps", WS_OVERLAPPEDWINDOW, 20, 20, 900, 400, nullptr,
                                 nullptr, instance, nullptr);
    CDlgWinApps view;
    g_view = &view;
    view.CreateTool(frame, 0);
    ShowWindow(view.Handle(), SW_SHOW);
    ShowWindow(frame, SW_SHOW);
    RECT client;
    GetClientRect(frame, &client);
    MoveWindow(view.Handle(), 0, 0, client.right, client.bottom, TRUE);
    MSG msg;
    // Testing for more than 0 ends the loop on WM_QUIT (0) and also on an error (-1).
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // A message handled here has already been dispatched, so passing it on as well would
        // process it twice.
        if (IsDialogMessageW(view.Handle(), &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
