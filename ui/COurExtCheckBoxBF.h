// COurExtCheckBoxBF: a check box painted with the program's larger font
// (owner-drawn). It keeps its check state itself and answers BM_GETCHECK and
// BM_SETCHECK, so the owner uses it like any check box; a click has toggled
// the state before the owner hears BN_CLICKED.
#pragma once
#include "ui/OwnFontControl.h"

namespace ui {

class COurExtCheckBoxBF : public COwnFontControl {
public:
    bool Attach(HWND checkBox) override;
    bool IsChecked() const { return m_checked; }

protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

private:
    void Draw(const DRAWITEMSTRUCT &d) const;
    bool m_checked = false;
};

} // namespace ui
