// CSubclassedWindow: a control of a system class whose messages pass through
// the virtual OnMessage first (comctl32 window subclassing).
#pragma once
#include "ui/Window.h"
#include <commctrl.h>

namespace ui {

// Notifications that a dialog reflects back to the control that sent them.
const UINT WM_REFLECTED_NOTIFY = WM_USER + 0x1c00 + WM_NOTIFY;
const UINT WM_REFLECTED_COMMAND = WM_USER + 0x1c00 + WM_COMMAND;
const UINT WM_REFLECTED_DRAWITEM = WM_USER + 0x1c00 + WM_DRAWITEM;
const UINT WM_REFLECTED_MEASUREITEM = WM_USER + 0x1c00 + WM_MEASUREITEM;

class CSubclassedWindow : public CWindow {
public:
    ~CSubclassedWindow() override { Unsubclass(); }
    bool Subclass(HWND hwnd);
    void Unsubclass();

protected:
    virtual bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) { return false; }
    LRESULT DefaultProc(UINT msg, WPARAM w, LPARAM l) { return ::DefSubclassProc(m_hwnd, msg, w, l); }

private:
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT_PTR id, DWORD_PTR ref);
    bool m_subclassed = false;
};

} // namespace ui
