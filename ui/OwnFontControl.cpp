/*
 * Creates the larger font with the object, gives it to the control on attaching and draws the
 * control's text with it.
 */
#include "ui/OwnFontControl.h"
#include "ui/CKajuExtPaintManagerOffice2010_R2_Silver.h"
#include "ui/Dpi.h"

namespace ui {

COwnFontControl::COwnFontControl()
    : m_font(CKajuExtPaintManagerOffice2010_R2_Silver::Instance().CreateLargerFont(DpiFactor))
{
}

COwnFontControl::~COwnFontControl()
{
    // Detached before the font is deleted, so no later painting through this object can select it.
    Unsubclass();
    DeleteObject(m_font);
}

bool COwnFontControl::Attach(HWND control)
{
    if (!Subclass(control))
        return false;
    SetFont(m_font);
    return true;
}

void COwnFontControl::DrawOwnText(HDC dc, RECT r, UINT format, COLORREF color) const
{
    std::wstring text = GetText();
    HGDIOBJ old = SelectObject(dc, m_font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, IsWindowEnabled(m_hwnd) ? color : GetSysColor(COLOR_GRAYTEXT));
    DrawTextW(dc, text.c_str(), -1, &r, format);
    SelectObject(dc, old);
}

} // namespace ui
