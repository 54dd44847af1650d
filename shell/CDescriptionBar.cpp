/*
 * Builds a bar with a bold title line above a container of pages. OnInit creates the title, the
 * container and the description page in that order, since each pane needs its parent, and Layout
 * then places them again on every size change. The title font belongs to the bar and is freed when
 * its window is destroyed.
 */
#include "shell/CDescriptionBar.h"
#include "ui/CKajuExtPaintManagerOffice2010_R2_Silver.h"
#include "ui/Dpi.h"

namespace {
const int kMargin = 6;
}

bool CDescriptionBar::CreateBar(HWND parent, int id)
{
    if (!CreateEmpty(parent, WS_CHILD | WS_VISIBLE | DS_CONTROL | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, 200, 40))
        return false;
    // The dialog is created without an id, so it is set here for the parent to find the bar by.
    SetWindowLongPtrW(m_hwnd, GWLP_ID, id);
    return true;
}

bool CDescriptionBar::OnInit()
{
    auto &theme = ui::CKajuExtPaintManagerOffice2010_R2_Silver::Instance();
    LOGFONTW lf = theme.NormalLogFont();
    // A bold copy of the theme's normal font; the theme keeps its own.
    lf.lfWeight = FW_BOLD;
    m_titleFont = CreateFontIndirectW(&lf);
    HWND title = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS,
                                 0, 0, 0, 0, m_hwnd, (HMENU)(INT_PTR)TitleId, nullptr, nullptr);
    ::SendMessageW(title, WM_SETFONT, (WPARAM)m_titleFont, FALSE);
    if (!m_pages.Create(m_hwnd, PagesId) || !m_description.CreatePane(m_pages.Handle(), DescriptionPageId))
        return false;
    m_pages.InsertPage(m_description.Handle());
    Layout();
    return true;
}

bool CDescriptionBar::OnMessage(UINT msg, WPARAM, LPARAM, LRESULT &)
{
    // The handle is cleared after deletion, and the message still goes on to its default handling.
    if (msg == WM_DESTROY && m_titleFont) {
        DeleteObject(m_titleFont);
        m_titleFont = nullptr;
    }
    return false;
}

// The text is stored twice: in the label for display and as the bar's window text, which GetTitle
// reads.
void CDescriptionBar::SetTitle(const std::wstring &title)
{
    ::SetDlgItemTextW(m_hwnd, TitleId, title.c_str());
    SetText(title);
}

// The title line on top, the pages below it.
void CDescriptionBar::Layout()
{
    RECT client;
    GetClientRect(&client);
    int width = client.right - 2 * kMargin;
    if (width < 1)
        width = 1;
    const int titleHeight = ui::ScaleByDpi(18);
    ::MoveWindow(GetItem(TitleId), kMargin, 4, width, titleHeight, TRUE);
    // The title starts at 4 and the pages start at 6 plus its height. At 96 DPI that is 4 to 22
    // for the title and 24 for the pages, which leaves a gap of two pixels.
    const int top = 6 + titleHeight;
    m_pages.Move(0, top, client.right, client.bottom > top ? client.bottom - top : 0);
}

bool CDescriptionBar::OnSize(UINT, int, int)
{
    Layout();
    return true;
}
