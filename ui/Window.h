// CWindow: holds one HWND; each method maps onto one Win32 call or message.
#pragma once
#include <windows.h>
#include <string>

namespace ui {

// A thin, copyable holder of a handle it does not own: the destructor leaves the window alone, so
// a temporary such as the one in GetItemText costs nothing. The methods that act on the window are
// const because they leave m_hwnd unchanged; Attach, Detach and Destroy are the ones that replace
// it.
class CWindow {
public:
    CWindow(HWND hwnd = nullptr) : m_hwnd(hwnd) {}
    virtual ~CWindow() = default;

    HWND Handle() const { return m_hwnd; }
    operator HWND() const { return m_hwnd; }
    void Attach(HWND hwnd) { m_hwnd = hwnd; }
    HWND Detach() { HWND h = m_hwnd; m_hwnd = nullptr; return h; }
    // A stored handle can outlive its window, so a non-null value is also checked with the system.
    bool IsWindow() const { return m_hwnd && ::IsWindow(m_hwnd); }

    LRESULT SendMsg(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessageW(m_hwnd, msg, w, l); }
    // Returns before the message is handled, so anything l points to must live until then; SendMsg
    // waits instead.
    bool PostMsg(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return ::PostMessageW(m_hwnd, msg, w, l) != FALSE; }

    // The member is cleared first, so handlers that run during destruction already see null in
    // this object.
    bool Destroy() { HWND h = m_hwnd; m_hwnd = nullptr; return h && ::DestroyWindow(h); }
    // The result tells whether the window was visible before, not whether the call worked; Enable
    // likewise reports whether it was disabled before.
    bool Show(int cmd) const { return ::ShowWindow(m_hwnd, cmd) != FALSE; }
    bool IsVisible() const { return ::IsWindowVisible(m_hwnd) != FALSE; }
    bool Enable(bool enable) const { return ::EnableWindow(m_hwnd, enable) != FALSE; }
    bool Move(int x, int y, int cx, int cy, bool repaint = true) const
        { return ::MoveWindow(m_hwnd, x, y, cx, cy, repaint) != FALSE; }
    // Turns edges into a size: {10, 20, 110, 70} moves to 10, 20 with a size of 100 by 50.
    bool Move(const RECT &r, bool repaint = true) const
        { return Move(r.left, r.top, r.right - r.left, r.bottom - r.top, repaint); }
    bool GetClientRect(RECT *r) const { return ::GetClientRect(m_hwnd, r) != FALSE; }
    bool GetWindowRect(RECT *r) const { return ::GetWindowRect(m_hwnd, r) != FALSE; }
    bool Invalidate(bool erase = true) const { return ::InvalidateRect(m_hwnd, nullptr, erase) != FALSE; }
    void Update() const { ::UpdateWindow(m_hwnd); }
    HWND SetFocus() const { return ::SetFocus(m_hwnd); }
    HWND GetParent() const { return ::GetParent(m_hwnd); }
    HWND SetParent(HWND parent) const { return ::SetParent(m_hwnd, parent); }
    HWND GetItem(int id) const { return ::GetDlgItem(m_hwnd, id); }
    int GetId() const { return ::GetDlgCtrlID(m_hwnd); }

    LONG_PTR GetStyle() const { return ::GetWindowLongPtrW(m_hwnd, GWL_STYLE); }
    LONG_PTR SetStyle(LONG_PTR style) const { return ::SetWindowLongPtrW(m_hwnd, GWL_STYLE, style); }
    LONG_PTR GetExStyle() const { return ::GetWindowLongPtrW(m_hwnd, GWL_EXSTYLE); }
    LONG_PTR SetExStyle(LONG_PTR style) const { return ::SetWindowLongPtrW(m_hwnd, GWL_EXSTYLE, style); }

    bool SetText(const std::wstring &text) const { return ::SetWindowTextW(m_hwnd, text.c_str()) != FALSE; }
    std::wstring GetText() const
    {
        // The reported length may exceed the real one, so the string is cut to the count actually
        // copied. For "abc" the buffer takes 4 characters, with the terminator, and ends at 3.
        int n = ::GetWindowTextLengthW(m_hwnd);
        std::wstring s(n + 1, L'\0');
        s.resize(::GetWindowTextW(m_hwnd, &s[0], n + 1));
        return s;
    }
    bool SetItemText(int id, const std::wstring &text) const
        { return ::SetDlgItemTextW(m_hwnd, id, text.c_str()) != FALSE; }
    std::wstring GetItemText(int id) const { return CWindow(GetItem(id)).GetText(); }
    void SetFont(HFONT font, bool redraw = true) const { SendMsg(WM_SETFONT, (WPARAM)font, redraw); }
    HFONT GetFont() const { return (HFONT)SendMsg(WM_GETFONT); }
    // With no callback the ticks arrive as WM_TIMER.
    UINT_PTR SetTimer(UINT_PTR id, UINT ms) const { return ::SetTimer(m_hwnd, id, ms, nullptr); }
    bool KillTimer(UINT_PTR id) const { return ::KillTimer(m_hwnd, id) != FALSE; }

protected:
    HWND m_hwnd;
};

} // namespace ui
