// COwnFontControl: a control that the program paints itself, in its larger
// font (the theme's normal font with lfHeight -13 x DPI factor) and the
// theme's colours; the object owns the font. Buttons and check boxes become
// owner-drawn: their parent dialog passes WM_DRAWITEM back to them.
#pragma once
#include "ui/SubclassedWindow.h"
#include <string>

namespace ui {

class COwnFontControl : public CSubclassedWindow {
public:
    COwnFontControl();
    ~COwnFontControl() override;
    COwnFontControl(const COwnFontControl &) = delete;
    COwnFontControl &operator=(const COwnFontControl &) = delete;

    // Takes over a control of a dialog and gives it the font.
    virtual bool Attach(HWND control);
    HFONT Font() const { return m_font; }

protected:
    // Draws the window text into `r` in the own font.
    void DrawOwnText(HDC dc, RECT r, UINT format, COLORREF color) const;

private:
    HFONT m_font;
};

} // namespace ui
