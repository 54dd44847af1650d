// CExtOurLabelBF: a label painted in the program's larger font and the
// theme's label colour, keeping its alignment style.
#pragma once
#include "ui/OwnFontControl.h"

namespace ui {

class CExtOurLabelBF : public COwnFontControl {
protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;
};

} // namespace ui
