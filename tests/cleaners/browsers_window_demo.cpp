// Shows the browsers traces cleaner window in a plain frame titled
// "Browsers Cleaner" until it is closed, for a screenshot.
#include "cleaners/BrowserTraceItems.h"
#include "cleaners/CDlgTrackBrowsers.h"
#include "ui/Dpi.h"
#include <commctrl.h>

namespace {
// Hosts the cleaner's dialog in a top-level frame and pumps messages until the frame is destroyed.
// FrameProc reaches the dialog through this pointer, which stays null while the frame itself is
// being created, so the handlers test it first. Check states are saved before the dialog is
// created, because it shows the stored ones.
CDlgTrackBrowsers* g_tool = nullptr;

LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    switch (msg) {
    case WM_SIZE:
        if (g_tool && g_tool->IsWindow())
            MoveWindow(g_tool->Handle(), 0, 0, LOWORD(l), HIWORD(l), TRUE);
        return 0;
    case WM_CLOSE:
        // Must come before DestroyWindow, while the list still exists: this call stores the check
        // boxes.
        if (g_tool)
            g_tool->OnAppClosing();
        DestroyWindow(hwnd);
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
    // Set before any window is created, so that the layout can use it.
    ui::DpiFactor = ui::ComputeDpiFactor();
    // A few rows checked, as a user would leave them.
    std::vector<bool> checked(BrowserOptionCount);
    checked[OptFfHistory] = checked[OptFfCookies] = checked[OptChrHistory] = checked[OptEdgeTemporaryFiles] = true;
    SaveBrowserCheckStates(checked);

    WNDCLASSW cls = {};
    cls.lpfnWndProc = FrameProc;
    cls.hInstance = instance;
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    cls.lpszClassName = L"BrowsersCleanerDemo";
    RegisterClassW(&cls);
    HWND frame = CreateWindowExW(0, cls.lpszClassName, L"Browsers Cleaner", WS_OVERLAPPEDWINDOW, 20, 20, 640, 700, nullptr,
                                 nullptr, instance, nullptr);
    CDlgTrackBrowsers tool;
    g_tool = &tool;
    tool.CreateTool(frame, CDlgTrackBrowsers::TemplateId);
    ShowWindow(tool.Handle(), SW_SHOW);
    ShowWindow(frame, SW_SHOW);
    RECT client;
    GetClientRect(frame, &client);
    // Fits the dialog to the frame at once; later changes arrive through WM_SIZE.
    MoveWindow(tool.Handle(), 0, 0, client.right, client.bottom, TRUE);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // A message handled here, such as Tab between controls, must not be dispatched a second
        // time.
        if (IsDialogMessageW(tool.Handle(), &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
