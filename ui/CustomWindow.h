// CCustomWindow: a window of a class registered by the program, whose
// messages go to the virtual OnMessage of the object that created it.
#pragma once
#include "ui/Window.h"

namespace ui {

class CCustomWindow : public CWindow {
public:
    // Registers the class on first use (no icon, arrow cursor, the given
    // background brush or none) and creates the window.
    bool Create(const wchar_t *className, const wchar_t *title, DWORD style, DWORD exStyle,
                int x, int y, int cx, int cy, HWND parent, HMENU menuOrId, HBRUSH background = nullptr);

protected:
    // Return true when handled, with the result in `result`.
    virtual bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) { return false; }
    // Called after WM_NCDESTROY; the HWND is already gone.
    virtual void OnFinalMessage() {}
    LRESULT DefaultProc(UINT msg, WPARAM w, LPARAM l) { return ::DefWindowProcW(m_hwnd, msg, w, l); }

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
};

} // namespace ui
