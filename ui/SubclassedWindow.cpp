/*
 * Passes a control's messages to OnMessage first and to the control's own procedure when that
 * returns false. The object's address travels as the subclass reference data, so the object must
 * stay in place while subclassed.
 */
#include "ui/SubclassedWindow.h"

namespace ui {

bool CSubclassedWindow::Subclass(HWND hwnd)
{
    Unsubclass();
    if (!SetWindowSubclass(hwnd, SubclassProc, 1, reinterpret_cast<DWORD_PTR>(this)))
        return false;
    m_hwnd = hwnd;
    m_subclassed = true;
    return true;
}

void CSubclassedWindow::Unsubclass()
{
    if (m_subclassed && m_hwnd && ::IsWindow(m_hwnd))
        RemoveWindowSubclass(m_hwnd, SubclassProc, 1);
    m_subclassed = false;
}

LRESULT CALLBACK CSubclassedWindow::SubclassProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR ref)
{
    auto *self = reinterpret_cast<CSubclassedWindow *>(ref);
    LRESULT result = 0;
    if (self->OnMessage(msg, w, l, result))
        return result;
    // This is the last message a window receives, so the object lets go of the handle here.
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, SubclassProc, 1);
        self->m_subclassed = false;
        self->m_hwnd = nullptr;
    }
    return DefSubclassProc(hwnd, msg, w, l);
}

} // namespace ui
