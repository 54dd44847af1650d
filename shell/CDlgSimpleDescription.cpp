/*
 * Shows a text in a pane and scrolls it vertically when it doesn't fit. The text sits in one
 * static label as tall as the wrapped text, and scrolling moves this label up by m_scrollPos.
 * SetText, ScrollTo and OnSize all go through LayoutText, which measures the text, lets
 * UpdateScrollBar limit the position, and then moves the label.
 */
#include "shell/CDlgSimpleDescription.h"
#include "ui/CKajuExtPaintManagerOffice2010_R2_Silver.h"
#include "ui/Dpi.h"

namespace {
const int kMargin = 6;
}

bool CDlgSimpleDescription::CreatePane(HWND parent, int id)
{
    if (!CreateEmpty(parent, WS_CHILD | WS_VISIBLE | DS_CONTROL | WS_CLIPCHILDREN | WS_VSCROLL, WS_EX_CONTROLPARENT,
                     200, 40))
        return false;
    SetWindowLongPtrW(m_hwnd, GWLP_ID, id);
    return true;
}

bool CDlgSimpleDescription::OnInit()
{
    auto &theme = ui::CKajuExtPaintManagerOffice2010_R2_Silver::Instance();
    HWND text = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0, m_hwnd,
                                (HMENU)(INT_PTR)TextId, nullptr, nullptr);
    ::SendMessageW(text, WM_SETFONT, (WPARAM)theme.NormalFont(), FALSE);
    return true;
}

bool CDlgSimpleDescription::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    if (msg == WM_VSCROLL) {
        SCROLLINFO info = {sizeof(info), SIF_ALL};
        GetScrollInfo(m_hwnd, SB_VERT, &info);
        int line = ui::ScaleByDpi(16);
        switch (LOWORD(w)) {
        case SB_LINEUP: ScrollTo(m_scrollPos - line); break;
        case SB_LINEDOWN: ScrollTo(m_scrollPos + line); break;
        // A page is the visible height that UpdateScrollBar last gave to the scroll bar.
        case SB_PAGEUP: ScrollTo(m_scrollPos - static_cast<int>(info.nPage)); break;
        case SB_PAGEDOWN: ScrollTo(m_scrollPos + static_cast<int>(info.nPage)); break;
        case SB_THUMBTRACK:
        // The position comes from SCROLLINFO because the message itself carries just 16 bits of
        // it.
        case SB_THUMBPOSITION: ScrollTo(info.nTrackPos); break;
        case SB_TOP: ScrollTo(0); break;
        // The content height lies beyond the last valid position; UpdateScrollBar brings it back
        // to that.
        case SB_BOTTOM: ScrollTo(m_contentHeight); break;
        }
        result = 0;
        return true;
    }
    if (msg == WM_MOUSEWHEEL) {
        // One notch away from the user is a delta of 120 and moves the text by three lines towards
        // its top: 1 * 16 * 3 = 48 pixels at 96 DPI.
        ScrollTo(m_scrollPos - GET_WHEEL_DELTA_WPARAM(w) / WHEEL_DELTA * ui::ScaleByDpi(16) * 3);
        result = 0;
        return true;
    }
    return false;
}

std::wstring CDlgSimpleDescription::GetDescription() const
{
    return m_text;
}

void CDlgSimpleDescription::SetText(const std::wstring &text)
{
    m_text = text;
    ::SetDlgItemTextW(m_hwnd, TextId, text.c_str());
    m_scrollPos = 0;   // a new text starts at its top
    LayoutText();
    ::InvalidateRect(GetItem(TextId), nullptr, TRUE);
}

// The label takes the height its text needs at the pane's width (word wrap).
void CDlgSimpleDescription::LayoutText()
{
    RECT client;
    GetClientRect(&client);
    int width = client.right - 2 * kMargin;
    if (width < 1)
        width = 1;
    HWND label = GetItem(TextId);
    HDC dc = GetDC(label);
    // A new device context has the system font, so the label's own is selected to measure the text
    // as it will be drawn.
    HGDIOBJ old = SelectObject(dc, (HFONT)::SendMessageW(label, WM_GETFONT, 0, 0));
    RECT r = {0, 0, width, 0};
    // DT_CALCRECT draws nothing; it extends r.bottom to the height of the wrapped text.
    DrawTextExW(dc, const_cast<wchar_t *>(m_text.c_str()), -1, &r, DT_CALCRECT | DT_WORDBREAK, nullptr);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    int height = r.bottom - r.top;
    if (height < 1)
        height = 1;
    m_contentHeight = height;
    // This must come before the move below, because it can change m_scrollPos, for instance when
    // the pane has grown.
    UpdateScrollBar(client.bottom);
    ::MoveWindow(label, kMargin, -m_scrollPos, width, height, TRUE);
}

// The text scrolls when it is taller than the pane.
void CDlgSimpleDescription::UpdateScrollBar(int visibleHeight)
{
    m_visibleHeight = visibleHeight > 0 ? visibleHeight : 0;
    int maxPos = m_contentHeight - m_visibleHeight;
    // The upper limit is applied first and zero last, so a text that fits ends at 0. With content
    // 30 and a visible height of 50, maxPos is -20, and the second check raises the position to 0.
    if (m_scrollPos > maxPos)
        m_scrollPos = maxPos;
    if (m_scrollPos < 0)
        m_scrollPos = 0;
    // SIF_DISABLENOSCROLL greys the bar out instead of hiding it. Hiding it would widen the client
    // area and so change the word wrap that was just measured.
    SCROLLINFO info = {sizeof(info), SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL};
    info.nMin = 0;
    // The highest position a scroll bar reaches is nMax - nPage + 1. For content 100 and a visible
    // height of 40 that is 99 - 40 + 1 = 60, the same as maxPos.
    info.nMax = m_contentHeight - 1;
    info.nPage = static_cast<UINT>(m_visibleHeight);
    info.nPos = m_scrollPos;
    SetScrollInfo(m_hwnd, SB_VERT, &info, TRUE);
}

// Takes any position, also a negative one; the layout limits it to the valid range.
void CDlgSimpleDescription::ScrollTo(int position)
{
    m_scrollPos = position;
    LayoutText();
    ::InvalidateRect(m_hwnd, nullptr, TRUE);
}

bool CDlgSimpleDescription::OnSize(UINT type, int cx, int cy)
{
    LayoutText();
    return true;
}
