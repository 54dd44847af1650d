/*
 * Paints a static control in place of the system: WM_PAINT fills the client area and draws the
 * text through DrawOwnText, reading the alignment from the window style at each paint. Text and
 * enable changes reach the control first and then force a repaint.
 */
#include "ui/CExtOurLabelBF.h"
#include "ui/CKajuExtPaintManagerOffice2010_R2_Silver.h"

namespace ui {

bool CExtOurLabelBF::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    switch (msg) {
    case WM_ERASEBKGND:
        result = 1;
        return true;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(m_hwnd, &ps);
        RECT client;
        GetClientRect(&client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        DWORD style = static_cast<DWORD>(GetStyle());
        // The SS_ types are values under a mask, not single flags, so they are compared whole.
        UINT format = DT_NOPREFIX | ((style & SS_TYPEMASK) == SS_LEFTNOWORDWRAP ? DT_SINGLELINE : DT_WORDBREAK);
        if ((style & SS_TYPEMASK) == SS_CENTER)
            format |= DT_CENTER;
        else if ((style & SS_TYPEMASK) == SS_RIGHT)
            format |= DT_RIGHT;
        DrawOwnText(dc, client, format,
                    CKajuExtPaintManagerOffice2010_R2_Silver::Instance().GetColor(
                        CKajuExtPaintManagerOffice2010_R2_Silver::ColorLabelText));
        EndPaint(m_hwnd, &ps);
        result = 0;
        return true;
    }
    case WM_SETTEXT:
    case WM_ENABLE:
        // The control must store the new text or state before the repaint reads it.
        result = DefaultProc(msg, w, l);
        Invalidate(true);
        return true;
    }
    return false;
}

} // namespace ui
