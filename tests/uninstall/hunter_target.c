/* hunter_target.exe: a running program for hunter mode to find: a window
 * titled "Hunter Target" (optional arguments: left top width height) and a
 * notification icon, handed to the shell as Explorer receives it. */
#include <windows.h>
#include <shellapi.h>
#include <stdlib.h>

static LRESULT CALLBACK TargetProc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        RECT r;
        HDC dc = BeginPaint(w, &ps);
        GetClientRect(w, &r);
        FillRect(dc, &r, (HBRUSH)GetStockObject(GRAY_BRUSH));
        SetBkMode(dc, TRANSPARENT);
        DrawTextW(dc, L"Hunter Target", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        EndPaint(w, &ps);
        return 0;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

/* Explorer's tray message: WM_COPYDATA 1 with a signature, the operation and
 * the icon's record; repeated until the shell's tray window exists. */
static void AddTrayIcon(HWND owner)
{
    struct {
        DWORD signature;
        DWORD message;
        NOTIFYICONDATAW data;
    } tray;
    COPYDATASTRUCT copy;
    HWND shell;
    int tries;
    ZeroMemory(&tray, sizeof tray);
    tray.signature = 0x34753423;
    tray.message = NIM_ADD;
    tray.data.cbSize = sizeof tray.data;
    tray.data.hWnd = owner;
    tray.data.uID = 1;
    tray.data.uFlags = NIF_TIP | NIF_MESSAGE;
    tray.data.uCallbackMessage = WM_APP + 1;
    lstrcpyW(tray.data.szTip, L"Hunter Target");
    copy.dwData = 1;
    copy.cbData = sizeof tray;
    copy.lpData = &tray;
    for (tries = 0; tries < 600; tries++) {
        shell = FindWindowW(L"Shell_TrayWnd", L"Kaju Fake Shell");
        if (shell && SendMessageW(shell, WM_COPYDATA, (WPARAM)owner, (LPARAM)&copy))
            return;
        Sleep(100);
    }
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR args, int show)
{
    int argc = 0;
    LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    int x = argc > 4 ? _wtoi(argv[1]) : 700, y = argc > 4 ? _wtoi(argv[2]) : 100;
    int cx = argc > 4 ? _wtoi(argv[3]) : 300, cy = argc > 4 ? _wtoi(argv[4]) : 200;
    WNDCLASSW c;
    HWND w;
    MSG msg;
    ZeroMemory(&c, sizeof c);
    c.lpfnWndProc = TargetProc;
    c.hInstance = instance;
    c.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    c.lpszClassName = L"KajuHunterTarget";
    RegisterClassW(&c);
    w = CreateWindowExW(0, c.lpszClassName, L"Hunter Target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, cx, cy, NULL,
                        NULL, instance, NULL);
    AddTrayIcon(w);
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
