// CKajuExtPaintManagerOffice2010_R2_Silver: the program's theme: its fonts,
// its colours and the look of the caption buttons (minimize, maximize or
// restore, close) of its windows.
#pragma once
#include <windows.h>

namespace ui {

class CKajuExtPaintManagerOffice2010_R2_Silver {
public:
    enum Color {
        ColorWindow = 5,
        ColorLabelText = 1007,
        ColorListText = 1015,
    };
    enum CaptionButton { ButtonMinimize, ButtonMaximize, ButtonRestore, ButtonClose };
    enum ButtonState { StateNormal, StateHover, StatePressed };

    // The one theme of the program.
    static CKajuExtPaintManagerOffice2010_R2_Silver &Instance();

    LOGFONTW NormalLogFont() const;
    HFONT NormalFont() const { return m_normalFont; }
    HFONT SelectedFont() const { return m_selectedFont; }
    HFONT CaptionFont() const { return m_captionFont; }
    COLORREF GetColor(int index) const;
    // A new font like the normal one with lfHeight -13 x DPI factor; the
    // caller deletes it.
    HFONT CreateLargerFont(double dpiFactor) const;

    // The push-button face used as background by the own controls.
    void PaintPushButtonBackground(HDC dc, const RECT &r, bool pressed) const;

    // Places the caption buttons after the system's own layout: each 45 x DPI
    // wide, ending one pixel left of its right neighbour; the close button
    // keeps its right edge and grows one pixel up and right. A hidden button
    // (narrower than 2 pixels) collapses to zero width.
    static void LayoutCaptionButtons(RECT &close, RECT &maximize, RECT &minimize, double dpiFactor);
    static void DrawCaptionButton(HDC dc, const RECT &r, CaptionButton button, ButtonState state);

private:
    CKajuExtPaintManagerOffice2010_R2_Silver();
    ~CKajuExtPaintManagerOffice2010_R2_Silver();
    HFONT m_normalFont;
    HFONT m_selectedFont;
    HFONT m_captionFont;
};

} // namespace ui
