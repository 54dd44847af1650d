// COurExtButtonBF: a push button painted with the theme's face and the
// program's larger font (owner-drawn).
#pragma once
#include "ui/OwnFontControl.h"

namespace ui {

class COurExtButtonBF : public COwnFontControl {
public:
    bool Attach(HWND button) override;

protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;
};

} // namespace ui
