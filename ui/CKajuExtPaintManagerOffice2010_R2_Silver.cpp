/*
 * Holds the fonts and colours that the controls share and draws button faces and caption buttons.
 * Instance builds the one object on first use, and its constructor creates three fonts from the
 * system's metrics, which live until the object is destroyed. Controls borrow those fonts and must
 * not delete them, while CreateLargerFont hands out a new one at each call. The caption button
 * functions are static and need no theme object.
 */
#include "ui/CKajuExtPaintManagerOffice2010_R2_Silver.h"
#include <shlwapi.h>

namespace ui {

namespace {

// If the metrics can't be read, the stock GUI font stands in for both the message and the caption
// font, so the constructor still has something to build from.
NONCLIENTMETRICSW SystemMetrics()
{
    NONCLIENTMETRICSW m = {};
    m.cbSize = sizeof(m);
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(m), &m, 0)) {
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(LOGFONTW), &m.lfMessageFont);
        m.lfCaptionFont = m.lfMessageFont;
    }
    return m;
}

// Luminance runs from 0 to 240 in this HLS scale, so add is a fraction of that range: 0.05 adds
// 12. The sum is capped at 240.
COLORREF Lighter(COLORREF c, double add)
{
    WORD h, l, s;
    ColorRGBToHLS(c, &h, &l, &s);
    int lum = l + static_cast<int>(add * 240);
    return ColorHLSToRGB(h, static_cast<WORD>(lum > 240 ? 240 : lum), s);
}

void Line(HDC dc, int x1, int y1, int x2, int y2)
{
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
}

} // namespace

CKajuExtPaintManagerOffice2010_R2_Silver &CKajuExtPaintManagerOffice2010_R2_Silver::Instance()
{
    static CKajuExtPaintManagerOffice2010_R2_Silver theme;
    return theme;
}

CKajuExtPaintManagerOffice2010_R2_Silver::CKajuExtPaintManagerOffice2010_R2_Silver()
{
    NONCLIENTMETRICSW m = SystemMetrics();
    m_normalFont = CreateFontIndirectW(&m.lfMessageFont);
    LOGFONTW bold = m.lfMessageFont;
    bold.lfWeight = FW_BOLD;
    m_selectedFont = CreateFontIndirectW(&bold);
    m_captionFont = CreateFontIndirectW(&m.lfCaptionFont);
}

CKajuExtPaintManagerOffice2010_R2_Silver::~CKajuExtPaintManagerOffice2010_R2_Silver()
{
    DeleteObject(m_normalFont);
    DeleteObject(m_selectedFont);
    DeleteObject(m_captionFont);
}

LOGFONTW CKajuExtPaintManagerOffice2010_R2_Silver::NormalLogFont() const
{
    LOGFONTW lf = {};
    GetObjectW(m_normalFont, sizeof(lf), &lf);
    return lf;
}

// A negative lfHeight asks for a character height rather than a cell height. The product is cut to
// a whole number: factor 1.25 gives -16.25, hence -16.
HFONT CKajuExtPaintManagerOffice2010_R2_Silver::CreateLargerFont(double dpiFactor) const
{
    LOGFONTW lf = NormalLogFont();
    lf.lfHeight = static_cast<LONG>(-13 * dpiFactor);
    return CreateFontIndirectW(&lf);
}

COLORREF CKajuExtPaintManagerOffice2010_R2_Silver::GetColor(int index) const
{
    switch (index) {
    case ColorLabelText:
        return RGB(59, 59, 59);
    case ColorListText:
        return RGB(30, 30, 30);
    default:
        // Other indexes are taken as system colour numbers; ColorWindow comes through here, since
        // its value 5 is COLOR_WINDOW.
        return GetSysColor(index);
    }
}

void CKajuExtPaintManagerOffice2010_R2_Silver::PaintPushButtonBackground(HDC dc, const RECT &r, bool pressed) const
{
    // Silver: a light face, a little darker when pressed.
    HBRUSH brush = CreateSolidBrush(pressed ? RGB(214, 219, 226) : RGB(239, 242, 246));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// Works from right to left, as each button is placed against the one already moved. At factor 1,
// close 192..238, maximize 146..192 and minimize 100..146 become 193..239, 147..192 and 101..146.
void CKajuExtPaintManagerOffice2010_R2_Silver::LayoutCaptionButtons(RECT &close, RECT &maximize, RECT &minimize,
                                                                    double dpiFactor)
{
    int width = static_cast<int>(45 * dpiFactor);
    // The left edge is taken from the right edge before that grows by one pixel.
    close.left = close.right - width;
    close.top -= 1;
    close.right += 1;
    if (maximize.right - maximize.left < 2) {
        // A hidden maximize button collapses onto the close button's left edge, so minimize moves
        // up beside close without a gap for it.
        maximize.left = maximize.right = close.left;
    } else {
        maximize.right = close.left - 1;
        maximize.left = maximize.right - width;
    }
    if (minimize.right - minimize.left < 2) {
        minimize.right = minimize.left;
    } else {
        minimize.right = maximize.left - 1;
        minimize.left = minimize.right - width;
    }
}

void CKajuExtPaintManagerOffice2010_R2_Silver::DrawCaptionButton(HDC dc, const RECT &r, CaptionButton button,
                                                                 ButtonState state)
{
    const COLORREF dark = RGB(50, 50, 50);
    COLORREF glyph = dark;
    // CLR_INVALID marks a button without a fill of its own: in the normal state only the glyph is
    // drawn, over whatever is already there.
    COLORREF back = CLR_INVALID;
    if (button == ButtonClose) {
        if (state == StateHover)
            back = RGB(240, 0, 0), glyph = RGB(240, 240, 240);
        else if (state == StatePressed)
            back = RGB(241, 112, 122), glyph = RGB(240, 240, 240);
    } else if (state == StateHover) {
        back = RGB(170, 180, 180);
    } else if (state == StatePressed) {
        back = Lighter(RGB(170, 180, 180), 0.05);
    }
    if (back != CLR_INVALID) {
        HBRUSH brush = CreateSolidBrush(back);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    }
    // Glyphs reach half / 2 to each side of the centre: a button 30 high gives 15 and then 7, so a
    // glyph about 14 pixels across.
    int h = r.bottom - r.top, half = h / 2;
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // The two outlines of the restore glyph lie only 2 pixels apart, so they get the thinner pen.
    HPEN pen = CreatePen(PS_SOLID, button == ButtonRestore ? 1 : 2, glyph);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // With no brush Rectangle draws just the outline, leaving the fill behind it visible.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    switch (button) {
    case ButtonMinimize:
        Line(dc, cx - half / 2, cy + 1, cx + half / 2, cy + 1);
        break;
    case ButtonMaximize:
        Rectangle(dc, cx - half / 2, cy - half / 2, cx + half / 2, cy + half / 2);
        break;
    case ButtonRestore:
        Rectangle(dc, cx - half / 2 + 2, cy - half / 2, cx + half / 2, cy + half / 2 - 2);
        Rectangle(dc, cx - half / 2, cy - half / 2 + 2, cx + half / 2 - 2, cy + half / 2);
        break;
    case ButtonClose:
        Line(dc, cx - half / 2, cy - half / 2, cx + half / 2, cy + half / 2);
        Line(dc, cx + half / 2, cy - half / 2, cx - half / 2, cy + half / 2);
        break;
    }
    // The old objects go back first, because a pen must not be deleted while it is selected into a
    // DC.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

} // namespace ui
