// CPopupMenu: a popup menu handle; one method per menu call.
#pragma once
#include <windows.h>

namespace ui {

class CPopupMenu {
public:
    CPopupMenu() : m_menu(::CreatePopupMenu()) {}
    ~CPopupMenu() { if (m_menu) ::DestroyMenu(m_menu); }
    CPopupMenu(const CPopupMenu &) = delete;
    CPopupMenu &operator=(const CPopupMenu &) = delete;

    HMENU Handle() const { return m_menu; }
    bool AppendItem(UINT id, const wchar_t *text, UINT flags = MF_STRING) const
        { return ::AppendMenuW(m_menu, flags, id, text) != FALSE; }
    bool AppendSeparator() const { return ::AppendMenuW(m_menu, MF_SEPARATOR, 0, nullptr) != FALSE; }
    bool CheckItem(UINT id, bool check) const
        { return ::CheckMenuItem(m_menu, id, MF_BYCOMMAND | (check ? MF_CHECKED : MF_UNCHECKED)) != (DWORD)-1; }
    bool EnableItem(UINT id, bool enable) const
        { return ::EnableMenuItem(m_menu, id, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED)) != -1; }
    bool SetDefaultItem(UINT id) const { return ::SetMenuDefaultItem(m_menu, id, FALSE) != FALSE; }
    int GetItemCount() const { return ::GetMenuItemCount(m_menu); }
    // Shows the menu at a screen point; returns the chosen command (0 = none)
    // without sending it.
    UINT Track(HWND owner, POINT screen, UINT flags = TPM_RIGHTBUTTON) const
    {
        return (UINT)::TrackPopupMenu(m_menu, flags | TPM_RETURNCMD | TPM_NONOTIFY, screen.x, screen.y, 0, owner, nullptr);
    }

private:
    HMENU m_menu;
};

} // namespace ui
