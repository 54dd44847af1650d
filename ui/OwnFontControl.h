// COwnFontControl: a control that shows its text in the program's larger
// font (the theme's normal font with lfHeight -13 x DPI factor); the object
// owns the font.
#pragma once
#include "ui/Window.h"

namespace ui {

class COwnFontControl : public CWindow {
public:
    COwnFontControl();
    ~COwnFontControl() override;
    COwnFontControl(const COwnFontControl &) = delete;
    COwnFontControl &operator=(const COwnFontControl &) = delete;

    // Takes over a control of a dialog and gives it the font.
    void Attach(HWND control);
    HFONT Font() const { return m_font; }

private:
    HFONT m_font;
};

} // namespace ui
