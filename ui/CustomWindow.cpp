/*
 * Ties a window to the C++ object that creates it. Create passes the object through
 * CreateWindowExW, and WindowProc stores it in the window's user data at WM_NCCREATE; from then on
 * messages reach OnMessage, and what that declines goes to DefWindowProcW.
 */
#include "ui/CustomWindow.h"

namespace ui {

bool CCustomWindow::Create(const wchar_t *className, const wchar_t *title, DWORD style, DWORD exStyle,
                           int x, int y, int cx, int cy, HWND parent, HMENU menuOrId, HBRUSH background)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    // The class is registered once per name, so a background passed with a later window of the
    // same class has no effect.
    if (!GetClassInfoExW(instance, className, &wc)) {
        wc.cbSize = sizeof(wc);
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = background;
        wc.lpszClassName = className;
        if (!RegisterClassExW(&wc))
            return false;
    }
    HWND hwnd = CreateWindowExW(exStyle, className, title, style, x, y, cx, cy, parent, menuOrId, instance, this);
    return hwnd != nullptr;
}

LRESULT CALLBACK CCustomWindow::WindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    CCustomWindow *self;
    if (msg == WM_NCCREATE) {
        self = static_cast<CCustomWindow *>(reinterpret_cast<CREATESTRUCTW *>(l)->lpCreateParams);
        self->m_hwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<CCustomWindow *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    // Messages that arrive before WM_NCCREATE or after WM_NCDESTROY find no object.
    if (!self)
        return DefWindowProcW(hwnd, msg, w, l);
    LRESULT result = 0;
    bool handled = self->OnMessage(msg, w, l, result);
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->m_hwnd = nullptr;
        // Only locals are used after this call, so an override may delete the object here.
        self->OnFinalMessage();
        return handled ? result : DefWindowProcW(hwnd, msg, w, l);
    }
    return handled ? result : DefWindowProcW(hwnd, msg, w, l);
}

} // namespace ui
