#include "shell/CDlgSimpleDescription.h"
#include "ui/CKajuExtPaintManagerOffice2010_R2_Silver.h"
#include "ui/Dpi.h"

namespace {
const int kMargin = 6;
}

bool CDlgSimpleDescription::CreatePane(HWND parent, int id)
{
    if (!CreateEmpty(parent, WS_CHILD | WS_VISIBLE | DS_CONTROL | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, 200, 40))
        return false;
    SetWindowLongPtrW(m_hwnd, GWLP_ID, id);
    return true;
}

bool CDlgSimpleDescription::OnInit()
{
    auto &theme = ui::CKajuExtPaintManagerOffice2010_R2_Silver::Instance();
    LOGFONTW lf = theme.NormalLogFont();
    lf.lfWeight = FW_BOLD;
    m_titleFont = CreateFontIndirectW(&lf);
    HWND title = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0,
                                 m_hwnd, (HMENU)(INT_PTR)TitleId, nullptr, nullptr);
    ::SendMessageW(title, WM_SETFONT, (WPARAM)m_titleFont, FALSE);
    HWND text = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0, m_hwnd,
                                (HMENU)(INT_PTR)TextId, nullptr, nullptr);
    ::SendMessageW(text, WM_SETFONT, (WPARAM)theme.NormalFont(), FALSE);
    return true;
}

bool CDlgSimpleDescription::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    if (msg == WM_DESTROY && m_titleFont) {
        DeleteObject(m_titleFont);
        m_titleFont = nullptr;
    }
    return false;
}

void CDlgSimpleDescription::SetTitle(const std::wstring &title)
{
    ::SetDlgItemTextW(m_hwnd, TitleId, title.c_str());
    ::SetWindowTextW(m_hwnd, title.c_str());
}

std::wstring CDlgSimpleDescription::GetDescription() const
{
    return m_text;
}

void CDlgSimpleDescription::SetText(const std::wstring &text)
{
    m_text = text;
    ::SetDlgItemTextW(m_hwnd, TextId, text.c_str());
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
    HWND title = GetItem(TitleId);
    HWND label = GetItem(TextId);
    int titleHeight = ui::ScaleByDpi(18);
    ::MoveWindow(title, kMargin, 4, width, titleHeight, TRUE);
    HDC dc = GetDC(label);
    HGDIOBJ old = SelectObject(dc, (HFONT)::SendMessageW(label, WM_GETFONT, 0, 0));
    RECT r = {0, 0, width, 0};
    DrawTextExW(dc, const_cast<wchar_t *>(m_text.c_str()), -1, &r, DT_CALCRECT | DT_WORDBREAK, nullptr);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    int height = r.bottom - r.top;
    ::MoveWindow(label, kMargin, 6 + titleHeight, width, height < 1 ? 1 : height, TRUE);
}

bool CDlgSimpleDescription::OnSize(UINT type, int cx, int cy)
{
    LayoutText();
    return true;
}
