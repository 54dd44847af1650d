/*
 * Shows a report list page by page as a bitmap scaled to fit under a bar of buttons. Open copies
 * the table, measures and lays out the pages, and only then creates the window and its controls.
 * ShowPage keeps the current page in range and invalidates the window; the paint that follows has
 * RenderPage draw the page at full size and shrinks or enlarges the result. The table, metrics and
 * layout are shared by these steps and must be set before a page is shown.
 */
#include "ui/GridPrintPreview.h"
#include "ui/Dpi.h"
#include <algorithm>
#include <cstdio>

namespace ui {

namespace {

const int kBarHeight = 34;

HWND MakeButton(HWND parent, const wchar_t *text, int id)
{
    // For a child window the menu argument carries the control's id, which WM_COMMAND and
    // GetDlgItem use later. The position and size are placeholders until PlaceControls runs.
    return CreateWindowExW(0, L"BUTTON", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10, 10, parent,
                           (HMENU)(INT_PTR)id, GetModuleHandleW(nullptr), nullptr);
}

} // namespace

bool CGridPrintPreview::Open(HWND owner, const GridPrintTable &table)
{
    m_table = table;
    // The present metrics go in as the fallback, because PrinterPageSize leaves a size in place
    // when there is no printer.
    int width = m_metrics.pageWidth, height = m_metrics.pageHeight;
    PrinterPageSize(width, height);
    m_metrics = MeasureGridPage(width, height);
    m_layout = LayoutGridPages((int)m_table.rows.size(), m_metrics);
    m_page = 0;
    if (!Create(L"KajuGridPrintPreview", (L"Print Preview - " + m_table.title).c_str(),
                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, CW_USEDEFAULT, CW_USEDEFAULT, ScaleByDpi(700),
                ScaleByDpi(800), owner, nullptr, GetSysColorBrush(COLOR_APPWORKSPACE)))
        return false;
    HFONT font = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
    const struct {
        const wchar_t *text;
        int id;
    } buttons[] = {{L"Print...", IDC_PRINT}, {L"Previous Page", IDC_PREVIOUS}, {L"Next Page", IDC_NEXT},
                   {L"Close", IDC_CLOSE}};
    for (const auto &b : buttons)
        SendMessageW(MakeButton(m_hwnd, b.text, b.id), WM_SETFONT, (WPARAM)font, FALSE);
    HWND pageText = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE, 0, 0, 10, 10, m_hwnd,
                                    (HMENU)(INT_PTR)IDC_PAGE_TEXT, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(pageText, WM_SETFONT, (WPARAM)font, FALSE);
    RECT client;
    ::GetClientRect(m_hwnd, &client);
    // The controls did not exist while the window was being created, so they are placed once here
    // rather than waiting for the next WM_SIZE.
    PlaceControls(client.right);
    ShowPage(0);
    Show(SW_SHOW);
    return true;
}

void CGridPrintPreview::ShowPage(int page)
{
    // Out-of-range pages are clamped: with 3 pages, 5 becomes 2 and -1 becomes 0. The buttons can
    // therefore pass m_page plus or minus 1 unchecked.
    m_page = std::max(0, std::min(page, m_layout.pageCount - 1));
    wchar_t text[64];
    swprintf(text, 64, L"Page %d of %d", m_page + 1, m_layout.pageCount);
    SetDlgItemTextW(m_hwnd, IDC_PAGE_TEXT, text);
    EnableWindow(GetDlgItem(m_hwnd, IDC_PREVIOUS), m_page > 0);
    EnableWindow(GetDlgItem(m_hwnd, IDC_NEXT), m_page + 1 < m_layout.pageCount);
    InvalidateRect(m_hwnd, nullptr, TRUE);
}

HBITMAP CGridPrintPreview::RenderPage(int page) const
{
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made compatible with the screen, not with the new memory DC, whose initial bitmap is
    // monochrome and would give a black-and-white page.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, m_metrics.pageWidth, m_metrics.pageHeight);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, m_metrics.pageWidth, m_metrics.pageHeight};
    FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    DrawGridPage(dc, m_table, m_metrics, m_layout, page);
    // The bitmap must leave this DC before it is returned, since a bitmap can be selected into one
    // DC at a time and Paint selects it into another.
    SelectObject(dc, old);
    DeleteDC(dc);
    return bitmap;
}

void CGridPrintPreview::PlaceControls(int cx)
{
    // At 100% scaling the buttons are 34 - 2 * 5 = 24 high and start at x = 5, 106, 207 and 308;
    // the page text takes what remains from 409.
    const int bar = ScaleByDpi(kBarHeight), pad = ScaleByDpi(5), width = ScaleByDpi(96), height = bar - 2 * pad;
    int x = pad;
    for (int id : {IDC_PRINT, IDC_PREVIOUS, IDC_NEXT, IDC_CLOSE}) {
        MoveWindow(GetDlgItem(m_hwnd, id), x, pad, width, height, TRUE);
        x += width + pad;
    }
    MoveWindow(GetDlgItem(m_hwnd, IDC_PAGE_TEXT), x, pad, std::max(0, cx - x - pad), height, TRUE);
}

void CGridPrintPreview::Paint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hwnd, &ps);
    RECT client;
    ::GetClientRect(m_hwnd, &client);
    const int bar = ScaleByDpi(kBarHeight), pad = ScaleByDpi(10);
    // The page as large as the window allows, its proportions kept.
    int roomW = client.right - 2 * pad, roomH = client.bottom - bar - 2 * pad;
    if (roomW > 0 && roomH > 0) {
        // Fits the width first, then the height if that is too tall. A 794 x 1123 page in 680 x
        // 746 would need a height of 962, so it becomes 746 high and 527 wide.
        int w = roomW, h = MulDiv(roomW, m_metrics.pageHeight, m_metrics.pageWidth);
        if (h > roomH) {
            h = roomH;
            w = MulDiv(roomH, m_metrics.pageWidth, m_metrics.pageHeight);
        }
        int x = (client.right - w) / 2, y = bar + pad;
        HBITMAP page = RenderPage(m_page);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, page);
        // HALFTONE averages the source pixels, so thin lines and small text survive the shrinking.
        SetStretchBltMode(dc, HALFTONE);
        StretchBlt(dc, x, y, w, h, mem, 0, 0, m_metrics.pageWidth, m_metrics.pageHeight, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(page);
    }
    EndPaint(m_hwnd, &ps);
}

bool CGridPrintPreview::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    switch (msg) {
    case WM_PAINT:
        Paint();
        result = 0;
        return true;
    case WM_SIZE:
        PlaceControls(LOWORD(l));
        InvalidateRect(m_hwnd, nullptr, TRUE);
        // Left unclaimed, so the usual handling of WM_SIZE can still follow.
        return false;
    case WM_COMMAND:
        switch (LOWORD(w)) {
        case IDC_PRINT:
            PrintGrid(m_hwnd, m_table);
            return true;
        case IDC_PREVIOUS:
            ShowPage(m_page - 1);
            return true;
        case IDC_NEXT:
            ShowPage(m_page + 1);
            return true;
        case IDC_CLOSE:
            Destroy();
            return true;
        }
        return false;
    case WM_KEYDOWN:
        if (w == VK_ESCAPE) {
            Destroy();
            return true;
        }
        return false;
    }
    return false;
}

} // namespace ui
