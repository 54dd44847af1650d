/*
 * Makes a button owner-drawn and paints it when the parent reflects the draw request. Attach has
 * to subclass first and then change the style; OnMessage leaves other messages unclaimed.
 */
#include "ui/COurExtButtonBF.h"
#include "ui/CKajuExtPaintManagerOffice2010_R2_Silver.h"

namespace ui {

bool COurExtButtonBF::Attach(HWND button)
{
    if (!COwnFontControl::Attach(button))
        return false;
    // Button types are values in a shared field, so the old type is cleared before BS_OWNERDRAW is
    // set.
    SetStyle((GetStyle() & ~BS_TYPEMASK) | BS_OWNERDRAW);
    Invalidate(true);
    return true;
}

bool COurExtButtonBF::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    if (msg != WM_REFLECTED_DRAWITEM)
        return false;
    const auto &d = *reinterpret_cast<DRAWITEMSTRUCT *>(l);
    const auto &theme = CKajuExtPaintManagerOffice2010_R2_Silver::Instance();
    bool pressed = (d.itemState & ODS_SELECTED) != 0;
    RECT r = d.rcItem;
    theme.PaintPushButtonBackground(d.hDC, r, pressed);
    HBRUSH frame = CreateSolidBrush((d.itemState & ODS_FOCUS) ? RGB(90, 130, 190) : RGB(160, 166, 176));
    FrameRect(d.hDC, &r, frame);
    DeleteObject(frame);
    // Only the text moves when pressed; the face and frame are already drawn, and the focus
    // rectangle starts again from rcItem.
    if (pressed)
        OffsetRect(&r, 1, 1);
    DrawOwnText(d.hDC, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                theme.GetColor(CKajuExtPaintManagerOffice2010_R2_Silver::ColorLabelText));
    if (d.itemState & ODS_FOCUS) {
        RECT focus = d.rcItem;
        InflateRect(&focus, -3, -3);
        DrawFocusRect(d.hDC, &focus);
    }
    result = TRUE;
    return true;
}

} // namespace ui
