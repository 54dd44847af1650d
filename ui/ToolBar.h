// CToolBar: the toolbar common control; one method per message. Labels show
// under the icons (the control's default layout).
#pragma once
#include "ui/Window.h"
#include <commctrl.h>

namespace ui {

class CToolBar : public CWindow {
public:
    using CWindow::CWindow;

    bool Create(HWND parent, int id, DWORD style)
    {
        m_hwnd = ::CreateWindowExW(0, TOOLBARCLASSNAMEW, L"", WS_CHILD | style, 0, 0, 0, 0, parent,
                                   (HMENU)(INT_PTR)id, ::GetModuleHandleW(nullptr), nullptr);
        if (m_hwnd)
            SendMsg(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON));
        return m_hwnd != nullptr;
    }
    HIMAGELIST SetImageList(HIMAGELIST list) const { return (HIMAGELIST)SendMsg(TB_SETIMAGELIST, 0, (LPARAM)list); }
    DWORD SetExtendedStyle(DWORD style) const { return (DWORD)SendMsg(TB_SETEXTENDEDSTYLE, 0, style); }
    bool SetMaxTextRows(int rows) const { return SendMsg(TB_SETMAXTEXTROWS, rows) != 0; }
    bool SetButtonSize(int cx, int cy) const { return SendMsg(TB_SETBUTTONSIZE, 0, MAKELPARAM(cx, cy)) != 0; }

    bool InsertButton(int index, const TBBUTTON &b) const { return SendMsg(TB_INSERTBUTTONW, index, (LPARAM)&b) != 0; }
    bool AddButton(const TBBUTTON &b) const { return SendMsg(TB_ADDBUTTONSW, 1, (LPARAM)&b) != 0; }
    bool DeleteButton(int index) const { return SendMsg(TB_DELETEBUTTON, index) != 0; }
    int GetButtonCount() const { return (int)SendMsg(TB_BUTTONCOUNT); }
    bool GetButton(int index, TBBUTTON *b) const { return SendMsg(TB_GETBUTTON, index, (LPARAM)b) != 0; }
    int CommandToIndex(int command) const { return (int)SendMsg(TB_COMMANDTOINDEX, command); }
    bool CheckButton(int command, bool check) const { return SendMsg(TB_CHECKBUTTON, command, check) != 0; }
    bool IsButtonChecked(int command) const { return SendMsg(TB_ISBUTTONCHECKED, command) != 0; }
    bool EnableButton(int command, bool enable) const { return SendMsg(TB_ENABLEBUTTON, command, enable) != 0; }
    bool IsButtonEnabled(int command) const { return SendMsg(TB_ISBUTTONENABLED, command) != 0; }
    bool SetButtonText(int command, const wchar_t *text) const
    {
        TBBUTTONINFOW bi = {};
        bi.cbSize = sizeof(bi);
        bi.dwMask = TBIF_TEXT;
        bi.pszText = const_cast<wchar_t *>(text);
        return SendMsg(TB_SETBUTTONINFOW, command, (LPARAM)&bi) != 0;
    }
    std::wstring GetButtonText(int command) const
    {
        wchar_t buffer[256] = L"";
        TBBUTTONINFOW bi = {};
        bi.cbSize = sizeof(bi);
        bi.dwMask = TBIF_TEXT;
        bi.pszText = buffer;
        bi.cchText = 256;
        SendMsg(TB_GETBUTTONINFOW, command, (LPARAM)&bi);
        return buffer;
    }
    bool GetItemRect(int index, RECT *r) const { return SendMsg(TB_GETITEMRECT, index, (LPARAM)r) != 0; }
    void AutoSize() const { SendMsg(TB_AUTOSIZE); }
};

} // namespace ui
