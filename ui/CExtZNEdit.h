// CExtZNEdit: an edit box that Esc empties (the owner sees the change). It
// claims Esc from the dialog manager, which would otherwise turn the key
// into IDCANCEL and close the dialog.
#pragma once
#include "ui/SubclassedWindow.h"

namespace ui {

class CExtZNEdit : public CSubclassedWindow {
public:
    bool Attach(HWND edit) { return Subclass(edit); }

protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override
    {
        if (msg == WM_GETDLGCODE) {
            const MSG *key = reinterpret_cast<const MSG *>(l);
            result = DefaultProc(msg, w, l);
            if (key && key->message == WM_KEYDOWN && key->wParam == VK_ESCAPE)
                result |= DLGC_WANTMESSAGE;
            return true;
        }
        if (msg == WM_KEYDOWN && w == VK_ESCAPE) {
            SendMsg(EM_SETSEL, 0, -1);
            SendMsg(EM_SCROLLCARET);
            SendMsg(WM_CLEAR);
        }
        return false;
    }
};

} // namespace ui
