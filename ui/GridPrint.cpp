/*
 * Prints a list view as a table with a title, column captions and numbered pages. ReadGridForPrint
 * copies the list into strings and widths, so the later steps don't need the control. PrintGrid
 * then measures the page, lays out the rows and draws page after page, all in units of 1/96 inch,
 * whatever the printer's resolution. The printer choice is shared: GridPrintSetup and PrintGrid
 * store it, and PrinterPageSize measures with it.
 */
#include "ui/GridPrint.h"
#include <commctrl.h>
#include <commdlg.h>
#include <algorithm>

namespace ui {

namespace {

// The printer the user chose in the set-up, kept for later prints.
HGLOBAL ChosenDevMode = nullptr;
// Both are global memory handles that the print dialog may replace, so its values are copied back
// after each accepted dialog.
HGLOBAL ChosenDevNames = nullptr;

const int kFontPoints = 9;
const int kTitlePoints = 12;

// 9 points become 12 units and 12 points become 16. The minus sign asks for character height
// without internal leading. The caller deletes the font.
HFONT PrintFont(int points, bool bold)
{
    // Heights in 1/96 inch: points * 96 / 72.
    return CreateFontW(-MulDiv(points, 96, 72), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, L"Arial");
}

int LineHeight(HDC dc, HFONT font)
{
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    return tm.tmHeight + tm.tmExternalLeading;
}

// A DC whose logical units are 1/96 inch over the device's page.
void MapInchNinetySixths(HDC dc, int pageWidth, int pageHeight)
{
    // The extents below take effect only in a mode with free scaling, so the mode is set first.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, pageWidth, pageHeight, nullptr);
    SetViewportExtEx(dc, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES), nullptr);
}

bool PagesOf(HDC dc, int &width, int &height)
{
    int dpiX = GetDeviceCaps(dc, LOGPIXELSX), dpiY = GetDeviceCaps(dc, LOGPIXELSY);
    if (dpiX <= 0 || dpiY <= 0)
        return false;
    // HORZRES is the printable width in device pixels: 4800 pixels at 600 dpi give 768 units.
    width = MulDiv(GetDeviceCaps(dc, HORZRES), 96, dpiX);
    height = MulDiv(GetDeviceCaps(dc, VERTRES), 96, dpiY);
    return width > 0 && height > 0;
}

// The rectangle is a copy, so the inset of 3 units on each side doesn't reach the caller.
void DrawCell(HDC dc, const std::wstring &text, RECT cell)
{
    cell.left += 3;
    cell.right -= 3;
    DrawTextW(dc, text.c_str(), -1, &cell, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

} // namespace

GridPrintTable ReadGridForPrint(HWND list, const std::wstring &title)
{
    GridPrintTable table;
    table.title = title;
    HWND header = ListView_GetHeader(list);
    int columns = header ? Header_GetItemCount(header) : 0;
    // At least one element, so that the array is never empty even for a list without columns.
    std::vector<int> order(columns > 0 ? columns : 1);
    if (columns > 0)
        ListView_GetColumnOrderArray(list, columns, order.data());
    std::vector<int> shown;
    for (int i = 0; i < columns; ++i) {
        // Columns are taken in the order shown on screen, and those of width 0 are left out. With
        // the order 2, 0, 1 and column 0 hidden, shown holds 2, 1, and each row gets its cells in
        // that same order.
        int c = order[i];
        int width = ListView_GetColumnWidth(list, c);
        if (width <= 0)
            continue;
        wchar_t caption[260] = {};
        LVCOLUMNW info = {};
        info.mask = LVCF_TEXT;
        info.pszText = caption;
        info.cchTextMax = 260;
        ListView_GetColumn(list, c, &info);
        table.captions.push_back(caption);
        table.widths.push_back(width);
        shown.push_back(c);
    }
    const int count = ListView_GetItemCount(list);
    std::vector<wchar_t> text(1024);
    for (int r = 0; r < count; ++r) {
        std::vector<std::wstring> cells;
        for (int c : shown) {
            // Cleared first, so that a failed read gives an empty cell and not the text of the one
            // before.
            text[0] = L'\0';
            ListView_GetItemText(list, r, c, text.data(), (int)text.size());
            cells.push_back(text.data());
        }
        table.rows.push_back(cells);
    }
    return table;
}

GridPageMetrics MeasureGridPage(int pageWidth, int pageHeight)
{
    GridPageMetrics m;
    m.pageWidth = pageWidth;
    m.pageHeight = pageHeight;
    // The fonts' heights are given in 1/96 inch, so any memory DC measures
    // them in the page's units.
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT title = PrintFont(kTitlePoints, true), body = PrintFont(kFontPoints, false);
    const int titleLine = LineHeight(dc, title), bodyLine = LineHeight(dc, body);
    // Two title lines: DrawGridPage puts the title in the upper one and leaves the lower one as a
    // gap.
    m.titleHeight = titleLine * 2;
    m.rowHeight = bodyLine + 6;
    DeleteObject(title);
    DeleteObject(body);
    DeleteDC(dc);
    return m;
}

GridPageLayout LayoutGridPages(int rowCount, const GridPageMetrics &m)
{
    GridPageLayout layout;
    // Title, the column captions, the rows, then the footer line.
    int room = m.pageHeight - 2 * m.margin - m.titleHeight - 2 * m.rowHeight;
    // A height of 1056, margins of 48, a title of 38 and rows of 20 leave 1056 - 96 - 38 - 40 =
    // 882, so 44 rows. At least one row is placed on a page however small it is, which also keeps
    // the division below from dividing by zero.
    layout.rowsPerPage = m.rowHeight > 0 ? std::max(1, room / m.rowHeight) : 1;
    // Rounded up: 100 rows at 44 a page give 143 / 44 = 3 pages. An empty table still gets one
    // page, with its title and captions.
    layout.pageCount = std::max(1, (rowCount + layout.rowsPerPage - 1) / layout.rowsPerPage);
    return layout;
}

// Expects a DC already mapped to the units of m, and a page number counted from 0. The DC gets its
// former font and pen back, but keeps the text colour and background mode set here.
void DrawGridPage(HDC dc, const GridPrintTable &table, const GridPageMetrics &m, const GridPageLayout &layout, int page)
{
    HFONT titleFont = PrintFont(kTitlePoints, true), bodyFont = PrintFont(kFontPoints, false),
          captionFont = PrintFont(kFontPoints, true);
    HGDIOBJ oldFont = SelectObject(dc, titleFont);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    const int left = m.margin, right = m.pageWidth - m.margin;
    int y = m.margin;
    RECT line = {left, y, right, y + m.titleHeight / 2};
    DrawTextW(dc, table.title.c_str(), -1, &line, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    y += m.titleHeight;

    // Columns keep their shown proportions across the printable width.
    int shownWidth = 0;
    for (int w : table.widths)
        shownWidth += w;
    // One edge more than there are columns; column c lies between edges c and c + 1. Widths of
    // 100, 50 and 150 across 600 units from a left margin of 50 give 50, 250, 350 and 650.
    std::vector<int> edges = {left};
    for (int w : table.widths)
        edges.push_back(edges.back() + (shownWidth > 0 ? MulDiv(w, right - left, shownWidth) : 0));

    HPEN pen = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    SelectObject(dc, captionFont);
    for (size_t c = 0; c < table.captions.size(); ++c)
        DrawCell(dc, table.captions[c], {edges[c], y, edges[c + 1], y + m.rowHeight});
    y += m.rowHeight;
    MoveToEx(dc, left, y, nullptr);
    LineTo(dc, right, y);

    SelectObject(dc, bodyFont);
    const int first = layout.FirstRow(page);
    // The last page may hold fewer rows than fit.
    const int last = std::min((int)table.rows.size(), first + layout.rowsPerPage);
    for (int r = first; r < last; ++r) {
        const std::vector<std::wstring> &cells = table.rows[r];
        // A row with text in its first cell alone (a group's label) spans
        // the page, as it does in the list.
        bool labelOnly = !cells.empty();
        for (size_t c = 1; c < cells.size(); ++c)
            labelOnly = labelOnly && cells[c].empty();
        // Group rows are tested first because they take the caption font, which is put back to the
        // body font for the next row. In an ordinary row, cells beyond the last column edge are
        // not drawn.
        if (table.IsGroupRow(r)) {
            SelectObject(dc, captionFont);
            DrawCell(dc, cells.empty() ? L"" : cells[0], {edges.front(), y, edges.back(), y + m.rowHeight});
            SelectObject(dc, bodyFont);
        } else if (labelOnly)
            DrawCell(dc, cells[0], {edges.front(), y, edges.back(), y + m.rowHeight});
        else
            for (size_t c = 0; c < cells.size() && c + 1 < edges.size(); ++c)
                DrawCell(dc, cells[c], {edges[c], y, edges[c + 1], y + m.rowHeight});
        y += m.rowHeight;
    }

    wchar_t footer[64];
    swprintf(footer, 64, L"Page %d of %d", page + 1, layout.pageCount);
    // The footer takes the lowest row height above the margin, which LayoutGridPages has kept
    // free.
    RECT bottom = {left, m.pageHeight - m.margin - m.rowHeight, right, m.pageHeight - m.margin};
    DrawTextW(dc, footer, -1, &bottom, DT_SINGLELINE | DT_CENTER | DT_VCENTER);

    // The old pen and font go back first, because a GDI object must not be deleted while it is
    // selected into a DC.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldFont);
    DeleteObject(pen);
    DeleteObject(titleFont);
    DeleteObject(bodyFont);
    DeleteObject(captionFont);
}

// Finds the page size without showing a dialog: from the stored printer if there is one, otherwise
// from the default printer. An information context is enough, since only device capabilities are
// read.
bool PrinterPageSize(int &width, int &height)
{
    PRINTDLGW pd = {sizeof(pd)};
    pd.hDevMode = ChosenDevMode;
    pd.hDevNames = ChosenDevNames;
    pd.Flags = PD_RETURNDEFAULT | PD_RETURNIC;
    if (ChosenDevNames)
        pd.Flags = PD_RETURNIC;   // the set-up's choice, without asking
    HDC ic = nullptr;
    if (ChosenDevNames) {
        auto *names = static_cast<DEVNAMES *>(GlobalLock(ChosenDevNames));
        auto *mode = ChosenDevMode ? static_cast<DEVMODEW *>(GlobalLock(ChosenDevMode)) : nullptr;
        // The offsets in DEVNAMES count characters from the start of the structure, hence the cast
        // before adding.
        if (names)
            ic = CreateICW((const wchar_t *)names + names->wDriverOffset, (const wchar_t *)names + names->wDeviceOffset,
                           nullptr, mode);
        if (mode)
            GlobalUnlock(ChosenDevMode);
        GlobalUnlock(ChosenDevNames);
    } else if (PrintDlgW(&pd)) {
        ic = pd.hDC;
        // The default printer isn't kept as the user's choice, so its handles are freed here.
        if (pd.hDevMode)
            GlobalFree(pd.hDevMode);
        if (pd.hDevNames)
            GlobalFree(pd.hDevNames);
    }
    if (!ic)
        return false;
    int w = 0, h = 0;
    bool ok = PagesOf(ic, w, h);
    DeleteDC(ic);
    // PagesOf may write its outputs even when it fails, so the caller's values are set only on
    // success.
    if (ok) {
        width = w;
        height = h;
    }
    return ok;
}

bool GridPrintSetup(HWND owner)
{
    PRINTDLGW pd = {sizeof(pd)};
    pd.hwndOwner = owner;
    // The stored choice goes in as the dialog's starting point; a cancelled dialog leaves the two
    // variables as they were.
    pd.hDevMode = ChosenDevMode;
    pd.hDevNames = ChosenDevNames;
    pd.Flags = PD_PRINTSETUP;
    if (!PrintDlgW(&pd))
        return false;
    ChosenDevMode = pd.hDevMode;
    ChosenDevNames = pd.hDevNames;
    return true;
}

bool PrintGrid(HWND owner, const GridPrintTable &table)
{
    PRINTDLGW pd = {sizeof(pd)};
    pd.hwndOwner = owner;
    pd.hDevMode = ChosenDevMode;
    pd.hDevNames = ChosenDevNames;
    // Page range and selection are switched off because the loop below prints the whole table.
    pd.Flags = PD_RETURNDC | PD_NOSELECTION | PD_NOPAGENUMS;
    // Cancelling gives false, just as a failed print does.
    if (!PrintDlgW(&pd) || !pd.hDC)
        return false;
    // Stored before printing starts, so the choice is kept even if the job fails.
    ChosenDevMode = pd.hDevMode;
    ChosenDevNames = pd.hDevNames;
    HDC dc = pd.hDC;
    int width = 0, height = 0;
    bool ok = PagesOf(dc, width, height);
    if (ok) {
        GridPageMetrics metrics = MeasureGridPage(width, height);
        GridPageLayout layout = LayoutGridPages((int)table.rows.size(), metrics);
        DOCINFOW doc = {sizeof(doc)};
        doc.lpszDocName = table.title.c_str();
        ok = StartDocW(dc, &doc) > 0;
        for (int page = 0; ok && page < layout.pageCount; ++page) {
            ok = StartPage(dc) > 0;
            if (!ok)
                break;
            // Set on each page before drawing, because DrawGridPage's coordinates are in 1/96 inch
            // and not in device pixels.
            MapInchNinetySixths(dc, width, height);
            DrawGridPage(dc, table, metrics, layout, page);
            ok = EndPage(dc) > 0;
        }
        // A page that failed to start or end leaves ok false, and the job is then abandoned
        // instead of completed.
        if (ok)
            EndDoc(dc);
        else
            AbortDoc(dc);
    }
    // PD_RETURNDC hands the DC over to the caller, so it is deleted here on success and on
    // failure.
    DeleteDC(dc);
    return ok;
}

} // namespace ui
