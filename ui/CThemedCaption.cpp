/*
 * Takes over the window's caption: OnMessage intercepts non-client messages, CaptionRect and
 * ButtonRects work out the geometry, and Paint composes band, icon, title and buttons. Hit testing
 * and painting both use ButtonRects, so the button that lights up is the one that reacts. The hot
 * and pressed members carry the button state between messages. A press captures the mouse, which
 * is why the following moves and the release are handled as client messages. Under high contrast,
 * or without a full caption, the system keeps its own handling.
 */
#include "ui/CThemedCaption.h"
#include "ui/CKajuExtPaintManagerOffice2010_R2_Silver.h"
#include "ui/Dpi.h"
#include <string>

namespace ui {

namespace {

using Theme = CKajuExtPaintManagerOffice2010_R2_Silver;

RECT Offset(RECT r, int dx, int dy)
{
    OffsetRect(&r, dx, dy);
    return r;
}

} // namespace

// Judged by the button face colour alone: pure black or pure white counts as high contrast.
bool CThemedCaption::IsHighContrast()
{
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    return face == RGB(0, 0, 0) || face == RGB(255, 255, 255);
}

RECT CThemedCaption::CaptionRect() const
{
    RECT window = {}, frame = {0, 0, 0, 0};
    GetWindowRect(m_hwnd, &window);
    // Adjusting an empty rectangle yields the frame's margins as negative left and top. With {-8,
    // -31, 8, 8} and a window 800 wide, the caption is {8, 8, 792, 31}, relative to the window's
    // corner as a window DC expects.
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(m_hwnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(m_hwnd, GWL_EXSTYLE)));
    int border = -frame.left;
    return {border, border, window.right - window.left - border, -frame.top};
}

void CThemedCaption::ButtonRects(RECT &close, RECT &maximize, RECT &minimize) const
{
    RECT caption = CaptionRect();
    int height = caption.bottom - caption.top - 4;
    int width = GetSystemMetrics(SM_CXSIZE);
    LONG_PTR style = GetWindowLongPtrW(m_hwnd, GWL_STYLE);
    // A margin of 2 is left on the right, above and below. For a caption of {8, 8, 792, 31} and a
    // width of 30, this is {760, 10, 790, 29}.
    close = {caption.right - 2 - width, caption.top + 2, caption.right - 2, caption.top + 2 + height};
    maximize = Offset(close, -width, 0);
    // Zero width marks an absent button, which is what PaintButtons tests for.
    if (!(style & WS_MAXIMIZEBOX))
        maximize.left = maximize.right;
    minimize = Offset(maximize, -width, 0);
    if (!(style & WS_MINIMIZEBOX))
        minimize.right = minimize.left;
    Theme::LayoutCaptionButtons(close, maximize, minimize, DpiFactor);
}

int CThemedCaption::ButtonAt(POINT screen) const
{
    RECT window;
    GetWindowRect(m_hwnd, &window);
    // The button rectangles are relative to the window's corner, so the screen point is converted
    // first.
    POINT p = {screen.x - window.left, screen.y - window.top};
    RECT close, maximize, minimize;
    ButtonRects(close, maximize, minimize);
    if (PtInRect(&close, p))
        return HTCLOSE;
    if (PtInRect(&maximize, p))
        return HTMAXBUTTON;
    if (PtInRect(&minimize, p))
        return HTMINBUTTON;
    return HTNOWHERE;
}

int CThemedCaption::StateOf(int button) const
{
    // While a button is held it looks pressed only with the cursor on it, and no other button
    // shows hover.
    if (m_pressed == button)
        return m_pressedInside ? Theme::StatePressed : Theme::StateNormal;
    return m_hot == button && m_pressed == HTNOWHERE ? Theme::StateHover : Theme::StateNormal;
}

void CThemedCaption::PaintButtons(HDC dc, const RECT &caption) const
{
    RECT close, maximize, minimize;
    ButtonRects(close, maximize, minimize);
    // The bitmap starts at the caption's corner, so a button at x 760 in a caption starting at 8
    // is drawn at 752.
    auto local = [&caption](RECT r) { return Offset(r, -caption.left, -caption.top); };
    Theme::DrawCaptionButton(dc, local(close), Theme::ButtonClose, (Theme::ButtonState)StateOf(HTCLOSE));
    if (maximize.right - maximize.left > 0)
        Theme::DrawCaptionButton(dc, local(maximize), IsZoomed(m_hwnd) ? Theme::ButtonRestore : Theme::ButtonMaximize,
                                 (Theme::ButtonState)StateOf(HTMAXBUTTON));
    if (minimize.right - minimize.left > 0)
        Theme::DrawCaptionButton(dc, local(minimize), Theme::ButtonMinimize, (Theme::ButtonState)StateOf(HTMINBUTTON));
}

void CThemedCaption::Paint() const
{
    RECT caption = CaptionRect();
    int cx = caption.right - caption.left, cy = caption.bottom - caption.top;
    if (cx <= 0 || cy <= 0)
        return;
    // A client DC would not reach the caption. Everything is composed in a bitmap and copied in
    // one step, so no half-drawn state shows.
    HDC window = GetWindowDC(m_hwnd);
    if (!window)
        return;
    HDC dc = CreateCompatibleDC(window);
    HBITMAP bitmap = CreateCompatibleBitmap(window, cx, cy);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    // Office 2010 silver: a light band, a little darker while active.
    TRIVERTEX band[2] = {{0, 0, 0, 0, 0, 0}, {cx, cy, 0, 0, 0, 0}};
    COLORREF top = m_active ? RGB(233, 237, 242) : RGB(246, 247, 249);
    COLORREF bottom = m_active ? RGB(214, 220, 228) : RGB(236, 238, 241);
    // The gradient takes 16-bit channels, so the 8-bit values move to the high byte: 233 becomes
    // 59648.
    band[0].Red = GetRValue(top) << 8, band[0].Green = GetGValue(top) << 8, band[0].Blue = GetBValue(top) << 8;
    band[1].Red = GetRValue(bottom) << 8, band[1].Green = GetGValue(bottom) << 8, band[1].Blue = GetBValue(bottom) << 8;
    GRADIENT_RECT gr = {0, 1};
    GradientFill(dc, band, 2, &gr, 1, GRADIENT_FILL_RECT_V);

    int iconSize = GetSystemMetrics(SM_CXSMICON);
    HICON icon = (HICON)SendMessageW(m_hwnd, WM_GETICON, ICON_SMALL, 0);
    // Without an icon of its own the window falls back on its class's small one. Both are only
    // borrowed, so neither is destroyed here.
    if (!icon)
        icon = (HICON)GetClassLongPtrW(m_hwnd, GCLP_HICONSM);
    if (icon)
        DrawIconEx(dc, 4, (cy - iconSize) / 2, icon, iconSize, iconSize, 0, nullptr, DI_NORMAL);

    int length = GetWindowTextLengthW(m_hwnd);
    // One more character makes room for the terminator; the string is then cut to what was really
    // copied, since the reported length may be too high.
    std::wstring title(length + 1, L'\0');
    title.resize(GetWindowTextW(m_hwnd, &title[0], length + 1));
    HGDIOBJ oldFont = SelectObject(dc, Theme::Instance().CaptionFont());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, m_active ? RGB(40, 40, 40) : RGB(130, 130, 130));
    // Keeps the title clear of the icon and of room for three buttons. With a 16 pixel icon, a
    // width of 784 and ScaleByDpi(45) giving 45, it runs from 24 to 641.
    RECT text = {iconSize + 8, 0, cx - ScaleByDpi(45) * 3 - 8, cy};
    UINT format = DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
    if (GetWindowLongPtrW(m_hwnd, GWL_EXSTYLE) & WS_EX_LAYOUTRTL)
        format |= DT_RTLREADING;
    DrawTextW(dc, title.c_str(), -1, &text, format);
    SelectObject(dc, oldFont);

    PaintButtons(dc, caption);
    BitBlt(window, caption.left, caption.top, cx, cy, dc, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while selected into a DC, so the old one goes back first.
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(m_hwnd, window);
}

void CThemedCaption::SetHot(int button)
{
    // Mouse moves come in quick succession, so the caption is repainted only when the hot button
    // changes.
    if (button == m_hot)
        return;
    m_hot = button;
    Paint();
}

bool CThemedCaption::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. A window with only a border passes the
    // first test and is turned away by the second.
    if (!m_hwnd || IsHighContrast() || !(GetWindowLongPtrW(m_hwnd, GWL_STYLE) & WS_CAPTION) ||
        (GetWindowLongPtrW(m_hwnd, GWL_STYLE) & WS_CAPTION) != WS_CAPTION)
        return false;
    // Used only by the mouse messages. The non-client ones carry screen coordinates; WM_MOUSEMOVE
    // and WM_LBUTTONUP carry client ones and convert the point first.
    POINT screen = {(short)LOWORD(l), (short)HIWORD(l)};
    switch (msg) {
    case WM_NCPAINT:
    case WM_SETTEXT:
    case WM_SETICON:
        // The default handling may draw the system caption, so it has to run before ours is
        // painted over it.
        result = DefWindowProcW(m_hwnd, msg, w, l);
        Paint();
        return true;
    case WM_NCACTIVATE:
        // Stored before Paint, which picks the colours by it.
        m_active = w != FALSE;
        result = DefWindowProcW(m_hwnd, msg, w, l);
        Paint();
        return true;
    case WM_NCHITTEST: {
        int button = ButtonAt(screen);
        result = button != HTNOWHERE ? button : DefWindowProcW(m_hwnd, msg, w, l);
        if (button == HTNOWHERE && (result == HTCLOSE || result == HTMAXBUTTON || result == HTMINBUTTON))
            result = HTCAPTION;   // the system's own button places are caption here
        return true;
    }
    case WM_NCMOUSEMOVE:
        SetHot(ButtonAt(screen));
        // A leave request is good for one notice, so it is made again only after WM_NCMOUSELEAVE
        // has cleared the flag.
        if (!m_trackingLeave) {
            TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE | TME_NONCLIENT, m_hwnd, 0};
            m_trackingLeave = TrackMouseEvent(&tme) != FALSE;
        }
        return false;
    case WM_NCMOUSELEAVE:
        m_trackingLeave = false;
        SetHot(HTNOWHERE);
        return false;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
        // Presses elsewhere, such as dragging the window by its caption, stay with the system.
        if (w != HTCLOSE && w != HTMAXBUTTON && w != HTMINBUTTON)
            return false;
        m_pressed = static_cast<int>(w);
        m_pressedInside = true;
        // With the capture, the release reaches this window even when the cursor has left it.
        // Returning true keeps the system from running its own button tracking.
        SetCapture(m_hwnd);
        Paint();
        result = 0;
        return true;
    case WM_MOUSEMOVE:
        if (m_pressed == HTNOWHERE)
            return false;
        ClientToScreen(m_hwnd, &screen);
        // Dragging off the button releases its look, and coming back presses it again.
        m_pressedInside = ButtonAt(screen) == m_pressed;
        Paint();
        result = 0;
        return true;
    case WM_LBUTTONUP: {
        if (m_pressed == HTNOWHERE)
            return false;
        ClientToScreen(m_hwnd, &screen);
        int pressed = m_pressed;
        bool inside = ButtonAt(screen) == pressed;
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that case would
        // otherwise still see a press. The local copy keeps the button for the command below.
        m_pressed = HTNOWHERE;
        ReleaseCapture();
        Paint();
        if (inside) {
            WPARAM command = pressed == HTCLOSE ? SC_CLOSE
                             : pressed == HTMINBUTTON ? SC_MINIMIZE
                             : IsZoomed(m_hwnd) ? SC_RESTORE : SC_MAXIMIZE;
            // Sent last, with the press state already reset, because SC_CLOSE may destroy the
            // window.
            SendMessageW(m_hwnd, WM_SYSCOMMAND, command, 0);
        }
        result = 0;
        return true;
    }
    case WM_CAPTURECHANGED:
        // Another window took the mouse, so the press is dropped without a command.
        if (m_pressed != HTNOWHERE && reinterpret_cast<HWND>(l) != m_hwnd) {
            m_pressed = HTNOWHERE;
            Paint();
        }
        return false;
    }
    return false;
}

} // namespace ui
