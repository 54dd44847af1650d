/*
 * Shows a short message in a skinned popup that slides out at the taskbar, waits and slides back.
 * Show starts the cycle and OnTimer moves it through Appearing, Waiting and Disappearing back to
 * Hidden, with one timer for each moving or waiting phase. The window must exist before SetSkin,
 * which sizes it, and the skin must be loaded before Show, because its width and height are also
 * the slide distance. A click is passed to the parent as a posted ClickMessage.
 */
#include "shell/CTaskbarNotifier.h"
#include <vector>

namespace {
const UINT_PTR TimerAppear = 1, TimerWait = 2, TimerDisappear = 3;
const wchar_t kClass[] = L"KajuTaskbarNotifier";
} // namespace

// The window goes first because its painting uses the fonts and the skin. The hand cursor is a
// shared system cursor and is not deleted.
CTaskbarNotifier::~CTaskbarNotifier()
{
    if (IsWindow())
        Destroy();
    for (HGDIOBJ o : {(HGDIOBJ)m_normalFont, (HGDIOBJ)m_hoverFont, (HGDIOBJ)m_skin})
        if (o)
            DeleteObject(o);
}

bool CTaskbarNotifier::Create(HWND parent)
{
    m_parent = parent;
    return ui::CCustomWindow::Create(kClass, L"", WS_POPUP, 0, 0, 0, 0, 0, parent, nullptr,
                                     GetSysColorBrush(COLOR_WINDOW));
}

bool CTaskbarNotifier::SetSkin()
{
    HBITMAP skin = static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(SkinResource), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    // A failed load returns before anything changes, so an earlier skin and its size stay in use.
    if (!skin)
        return false;
    if (m_skin)
        DeleteObject(m_skin);
    m_skin = skin;
    BITMAP info = {};
    GetObjectW(skin, sizeof(info), &info);
    m_skinWidth = info.bmWidth;
    m_skinHeight = info.bmHeight;
    SetWindowPos(m_hwnd, nullptr, 0, 0, m_skinWidth, m_skinHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

void CTaskbarNotifier::SetTextFont()
{
    // The two fonts differ only in the underline, which the hover font has.
    for (HFONT *font : {&m_normalFont, &m_hoverFont}) {
        if (*font)
            DeleteObject(*font);
        HDC dc = GetDC(nullptr);
        // Nine points in pixels: at 96 dpi this is 9 * 96 / 72 = 12. The minus sign asks for
        // character height instead of cell height.
        int height = -MulDiv(9, GetDeviceCaps(dc, LOGPIXELSY), 72);
        ReleaseDC(nullptr, dc);
        *font = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, font == &m_hoverFont, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Arial");
    }
}

void CTaskbarNotifier::SetTextColor()
{
    m_normalColor = RGB(0, 0, 0);
    m_hoverColor = RGB(0, 0, 200);
    RedrawWindow(m_hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

// The rectangle is in client coordinates, as Paint hands it to DrawTextW.
void CTaskbarNotifier::SetTextRect(const RECT &rect)
{
    m_textRect = rect;
}

// Where the taskbar is, from the work area against the screen.
void CTaskbarNotifier::FindSlide(const RECT &work)
{
    int screenX = GetSystemMetrics(SM_CXSCREEN), screenY = GetSystemMetrics(SM_CYSCREEN);
    int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
    // The start position lies just outside the work area, so the popup emerges from the taskbar's
    // side. A narrower work area that still begins at 0 means a taskbar on the right, hence a
    // slide to the left.
    if (workWidth < screenX && work.left == 0) {
        m_direction = Left;
        m_startX = work.right;
        m_startY = work.bottom - m_skinHeight;
    } else if (workWidth < screenX) {
        m_direction = Right;
        m_startX = work.left - m_skinWidth;
        m_startY = work.bottom - m_skinHeight;
    } else if (workHeight < screenY && work.top != 0) {
        m_direction = Down;
        m_startX = work.right - m_skinWidth;
        m_startY = work.top - m_skinHeight;
    } else {
        // Also taken when the work area equals the screen. With a 1920 by 1080 screen, a work area
        // ending at 1040 and a skin 200 by 100, the popup starts at (1720, 1040) and rises to 940.
        m_direction = Up;
        m_startX = work.right - m_skinWidth;
        m_startY = work.bottom;
    }
}

void CTaskbarNotifier::Show(const std::wstring &text)
{
    m_text = text;
    // The text is also the window's name, for accessibility tools.
    SetWindowTextW(m_hwnd, text.c_str());
    m_appearTime = 500;
    m_waitTime = 4000;
    m_disappearTime = 500;
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Remembered so that OnTimer can give the foreground back once the popup is hidden.
    m_previousForeground = GetForegroundWindow();
    SetForegroundWindow(m_hwnd);
    // A call while the popup is already up replaces the text without starting a second slide.
    switch (m_state) {
    case Hidden: {
        FindSlide(work);
        int span = (m_direction == Left || m_direction == Right) ? m_skinWidth : m_skinHeight;
        int steps = span / m_step;
        // A skin smaller than one step would give 0 steps and a division by zero below. As an
        // example, a span of 100 with a step of 5 gives 20 steps of 500 / 20 = 25 ms.
        if (steps < 1)
            steps = 1;
        m_appearInterval = m_appearTime / steps;
        m_disappearInterval = m_disappearTime / steps;
        m_x = m_startX;
        m_y = m_startY;
        m_state = Appearing;
        // Placed before it is shown: shown first, it would flash where it
        // was last left (the top-left corner) until the first step.
        Place();
        ShowWindow(m_hwnd, SW_SHOW);
        SetTimer(TimerAppear, m_appearInterval);
        break;
    }
    // The running timer goes on with the slide, and the full wait follows it anyway.
    case Appearing:
        Redraw();
        break;
    // Restarting the timer gives the new text the full four seconds.
    case Waiting:
        Redraw();
        KillTimer(TimerWait);
        SetTimer(TimerWait, m_waitTime);
        break;
    // The popup jumps back to its fully shown place, one skin size from the start along the slide
    // direction, and waits again.
    case Disappearing:
        KillTimer(TimerDisappear);
        SetTimer(TimerWait, m_waitTime);
        m_state = Waiting;
        m_x = m_startX + (m_direction == Right ? m_skinWidth : m_direction == Left ? -m_skinWidth : 0);
        m_y = m_startY + (m_direction == Down ? m_skinHeight : m_direction == Up ? -m_skinHeight : 0);
        Place();
        Redraw();
        break;
    }
}

void CTaskbarNotifier::OnTimer(UINT_PTR id)
{
    // The state is checked as well as the id, because KillTimer does not remove a WM_TIMER already
    // in the queue.
    if (id == TimerAppear && m_state == Appearing) {
        bool moving = false;
        switch (m_direction) {
        case Down: moving = m_y - m_startY < m_skinHeight; if (moving) m_y += m_step; break;
        case Right: moving = m_x - m_startX < m_skinWidth; if (moving) m_x += m_step; break;
        case Left: moving = m_x > m_startX - m_skinWidth; if (moving) m_x -= m_step; break;
        case Up: moving = m_y > m_startY - m_skinHeight; if (moving) m_y -= m_step; break;
        }
        // The tick that finds the distance covered moves nothing and only changes the phase. The
        // last step may overshoot: 100 pixels in steps of 3 end at 102.
        if (!moving) {
            KillTimer(TimerAppear);
            SetTimer(TimerWait, m_waitTime);
            m_state = Waiting;
        }
        Place();
    } else if (id == TimerWait) {
        KillTimer(TimerWait);
        SetTimer(TimerDisappear, m_disappearInterval);
        m_state = Disappearing;
    } else if (id == TimerDisappear && m_state == Disappearing) {
        bool moving = false;
        switch (m_direction) {
        case Down: moving = m_y > m_startY; if (moving) m_y -= m_step; break;
        case Right: moving = m_x > m_startX; if (moving) m_x -= m_step; break;
        case Left: moving = m_x < m_startX; if (moving) m_x += m_step; break;
        case Up: moving = m_y < m_startY; if (moving) m_y += m_step; break;
        }
        if (!moving) {
            KillTimer(TimerDisappear);
            // The hidden window is left with no size; Place restores the skin size at the next
            // Show.
            MoveWindow(m_hwnd, 0, 0, 0, 0, FALSE);
            ShowWindow(m_hwnd, SW_HIDE);
            m_state = Hidden;
            // The remembered window may have been destroyed while the popup was showing.
            if (m_previousForeground && ::IsWindow(m_previousForeground))
                SetForegroundWindow(m_previousForeground);
            // Going on to Place would give the hidden window its size and position back.
            return;
        }
        Place();
    }
}

void CTaskbarNotifier::Place()
{
    SetWindowPos(m_hwnd, nullptr, m_x, m_y, m_skinWidth, m_skinHeight,
                 SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOZORDER);
}

// Erasing repaints the skin, which removes the old text under the transparent new one. The update
// happens before the call returns.
void CTaskbarNotifier::Redraw()
{
    RedrawWindow(m_hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

void CTaskbarNotifier::Paint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hwnd, &ps);
    std::vector<wchar_t> buffer(m_text.begin(), m_text.end());
    // The zeros end the string, which DrawTextW needs when the length is -1.
    buffer.resize(m_text.size() + 10, L'\0');
    SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, m_hover ? m_hoverColor : m_normalColor);
    HGDIOBJ old = SelectObject(dc, m_hover ? m_hoverFont : m_normalFont);
    RECT r = m_textRect;
    DrawTextW(dc, buffer.data(), -1, &r, DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_END_ELLIPSIS);
    SelectObject(dc, old);
    EndPaint(m_hwnd, &ps);
}

bool CTaskbarNotifier::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    switch (msg) {
    case WM_CREATE:
        m_hand = LoadCursorW(nullptr, IDC_HAND);
        result = 0;
        return true;
    case WM_TIMER:
        OnTimer(w);
        return true;
    case WM_ERASEBKGND: {
        if (m_skin) {
            HDC dc = reinterpret_cast<HDC>(w);
            HDC memory = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(memory, m_skin);
            BitBlt(dc, 0, 0, m_skinWidth, m_skinHeight, memory, 0, 0, SRCCOPY);
            SelectObject(memory, old);
            DeleteDC(memory);
        }
        // A nonzero result tells Windows the background is done.
        result = 1;
        return true;
    }
    case WM_PAINT:
        Paint();
        return true;
    case WM_MOUSEMOVE: {
        // Tracking ends with each hover or leave message, so every mouse move requests it again.
        // The hover time of 1 ms makes the highlight appear almost at once.
        TRACKMOUSEEVENT track = {sizeof(track), TME_HOVER | TME_LEAVE, m_hwnd, 1};
        TrackMouseEvent(&track);
        return true;
    }
    case WM_MOUSEHOVER:
        // Hover messages repeat while the mouse moves, so only a change of state repaints.
        if (!m_hover) {
            m_hover = true;
            Redraw();
        }
        return true;
    case WM_MOUSELEAVE:
        if (m_hover) {
            m_hover = false;
            Redraw();
        }
        return true;
    // Returning TRUE keeps the class cursor from replacing the hand; outside the client area the
    // message is left unhandled.
    case WM_SETCURSOR:
        if (LOWORD(l) == HTCLIENT && m_hand) {
            ::SetCursor(m_hand);
            result = TRUE;
            return true;
        }
        return false;
    case WM_LBUTTONUP:
        // Posting lets this handler return before the parent reacts. The popup stays up until its
        // timers end the cycle.
        PostMessageW(m_parent, ClickMessage, 0, 0);
        return true;
    }
    return false;
}
