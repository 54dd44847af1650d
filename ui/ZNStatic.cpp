/*
 * Takes over the painting of a label: WM_PAINT leads to Paint, which composes the background and
 * text in a memory bitmap and copies it to the screen in one step. Erasing is suppressed because
 * that copy covers the whole client area. A text change goes to the default procedure first and
 * then triggers a repaint, so Paint reads the new text.
 */
#include "ui/ZNStatic.h"
#include "ui/CKajuExtPaintManagerOffice2010_R2_Silver.h"

namespace ui {

void ZNStatic::Paint(HDC screen) const
{
    RECT client;
    GetClientRect(&client);
    // Drawn off screen, then copied, so the label never flickers.
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    const auto &theme = CKajuExtPaintManagerOffice2010_R2_Silver::Instance();
    theme.PaintPushButtonBackground(dc, client, false);
    HFONT font = GetFont();
    // A control that was never given a font answers null, and the theme's font stands in.
    HGDIOBJ oldFont = SelectObject(dc, font ? font : theme.NormalFont());
    std::wstring text = GetText();
    RECT measure = {0, 0, client.right, client.bottom};
    // DT_CALCRECT only measures. A text 16 high in a client area 40 high then starts at (40 - 16)
    // / 2 = 12.
    DrawTextW(dc, text.c_str(), -1, &measure, DT_CALCRECT | DT_LEFT);
    int textHeight = measure.bottom - measure.top;
    RECT r = {10, (client.bottom - textHeight) / 2, client.right, client.bottom};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, theme.GetColor(CKajuExtPaintManagerOffice2010_R2_Silver::ColorLabelText));
    DrawTextW(dc, text.c_str(), -1, &r, DT_LEFT);
    BitBlt(screen, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    SelectObject(dc, oldFont);
    // A bitmap still selected into a DC cannot be deleted, so the old one goes back first.
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

bool ZNStatic::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    switch (msg) {
    case WM_ERASEBKGND:
        result = 1;
        return true;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(m_hwnd, &ps);
        Paint(dc);
        EndPaint(m_hwnd, &ps);
        result = 0;
        return true;
    }
    case WM_SETTEXT:
        result = DefaultProc(msg, w, l);
        Invalidate(false);
        return true;
    }
    return false;
}

} // namespace ui
