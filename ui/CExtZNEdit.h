// CExtZNEdit: an edit box that Esc empties (the owner sees the change).
#pragma once
#include "ui/SubclassedWindow.h"

namespace ui {

class CExtZNEdit : public CSubclassedWindow {
public:
    bool Attach(HWND edit) { return Subclass(edit); }

protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override
    {
        if (msg == WM_KEYDOWN && w == VK_ESCAPE) {
            SendMsg(EM_SETSEL, 0, -1);
            SendMsg(EM_SCROLLCARET);
            SendMsg(WM_CLEAR);
        }
        return false;
    }
};

} // namespace ui
