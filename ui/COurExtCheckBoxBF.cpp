/*
 * Replaces a check box's look and its check state. An owner-drawn button keeps no check state, so
 * m_checked holds it: Attach copies the initial value, BM_GETCHECK and BM_SETCHECK work on it, and
 * a finished click or space press flips it. Draw shows it when the parent reflects the draw
 * request.
 */
#include "ui/COurExtCheckBoxBF.h"
#include "ui/CKajuExtPaintManagerOffice2010_R2_Silver.h"
#include "ui/Dpi.h"

namespace ui {

bool COurExtCheckBoxBF::Attach(HWND checkBox)
{
    // Must be read before subclassing and the style change; afterwards BM_GETCHECK is answered
    // from m_checked itself.
    m_checked = ::SendMessageW(checkBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
    if (!COwnFontControl::Attach(checkBox))
        return false;
    SetStyle((GetStyle() & ~BS_TYPEMASK) | BS_OWNERDRAW);
    Invalidate(true);
    return true;
}

void COurExtCheckBoxBF::Draw(const DRAWITEMSTRUCT &d) const
{
    FillRect(d.hDC, &d.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    int box = ScaleByDpi(13);
    // Centres the box in the row: 24 high with a box of 13 gives a top of 5.
    int top = (d.rcItem.top + d.rcItem.bottom - box) / 2;
    RECT glyph = {d.rcItem.left, top, d.rcItem.left + box, top + box};
    UINT state = DFCS_BUTTONCHECK | (m_checked ? DFCS_CHECKED : 0) | ((d.itemState & ODS_SELECTED) ? DFCS_PUSHED : 0) |
                 ((d.itemState & ODS_DISABLED) ? DFCS_INACTIVE : 0);
    DrawFrameControl(d.hDC, &glyph, DFC_BUTTON, state);
    RECT text = d.rcItem;
    text.left = glyph.right + ScaleByDpi(5);
    DrawOwnText(d.hDC, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE,
                CKajuExtPaintManagerOffice2010_R2_Silver::Instance().GetColor(
                    CKajuExtPaintManagerOffice2010_R2_Silver::ColorLabelText));
    if (d.itemState & ODS_FOCUS)
        DrawFocusRect(d.hDC, &text);
}

bool COurExtCheckBoxBF::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    switch (msg) {
    case BM_GETCHECK:
        result = m_checked ? BST_CHECKED : BST_UNCHECKED;
        return true;
    case BM_SETCHECK:
        // Any value but BST_CHECKED clears the box, BST_INDETERMINATE included.
        m_checked = w == BST_CHECKED;
        Invalidate(true);
        result = 0;
        return true;
    case WM_LBUTTONUP: {
        // The button sends BN_CLICKED from here when the press ends inside.
        RECT client;
        GetClientRect(&client);
        // The casts keep the sign: with the mouse captured, a release left of or above the control
        // has negative coordinates.
        POINT p = {(short)LOWORD(l), (short)HIWORD(l)};
        bool pushed = (SendMsg(BM_GETSTATE) & BST_PUSHED) != 0;
        if (pushed && PtInRect(&client, p))
            m_checked = !m_checked;
        // Left unclaimed so that the button still ends the press and notifies its owner, after the
        // flip.
        return false;
    }
    case WM_KEYUP:
        // Space counts only if it was holding the button down.
        if (w == VK_SPACE && (SendMsg(BM_GETSTATE) & BST_PUSHED))
            m_checked = !m_checked;
        return false;
    case WM_REFLECTED_DRAWITEM:
        Draw(*reinterpret_cast<DRAWITEMSTRUCT *>(l));
        result = TRUE;
        return true;
    }
    return false;
}

} // namespace ui
