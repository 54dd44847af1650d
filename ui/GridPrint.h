// Printing a report list as it is shown: its title, the visible columns in
// display order with their captions repeated at the top of every page, the
// rows in list order and "Page n of m" at the bottom. Pages are laid out in
// units of 1/96 inch whatever the device, so the preview and the printer
// cut the rows into the same pages.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

namespace ui {

struct GridPrintTable {
    std::wstring title;
    std::vector<std::wstring> captions;
    std::vector<int> widths;                    // as shown, in pixels
    std::vector<std::vector<std::wstring>> rows;
    // Rows that are a group's label (true), printed in bold across the page;
    // rows beyond its end are not.
    std::vector<bool> groupRows;
    bool IsGroupRow(size_t row) const { return row < groupRows.size() && groupRows[row]; }
};

// The page in 1/96 inch and the heights the layout needs.
struct GridPageMetrics {
    int pageWidth = 794;     // A4 when no printer tells otherwise
    int pageHeight = 1123;
    int margin = 48;         // half an inch on every side
    int titleHeight = 0;
    int rowHeight = 0;       // also the column-caption line and the footer
};

struct GridPageLayout {
    int rowsPerPage = 1;
    int pageCount = 1;       // an empty list still prints one page
    int FirstRow(int page) const { return page * rowsPerPage; }
};

// The table of a report list view: columns with a width above 0, in the
// header's order.
GridPrintTable ReadGridForPrint(HWND list, const std::wstring &title);
// Title and row heights measured in the print fonts, for a page size.
GridPageMetrics MeasureGridPage(int pageWidth, int pageHeight);
GridPageLayout LayoutGridPages(int rowCount, const GridPageMetrics &metrics);
// Draws one page (0-based) on `dc`, whose logical units are 1/96 inch.
void DrawGridPage(HDC dc, const GridPrintTable &table, const GridPageMetrics &metrics, const GridPageLayout &layout,
                  int page);

// The page size of the chosen (or default) printer in 1/96 inch; false, with
// A4 kept, when there is no printer.
bool PrinterPageSize(int &width, int &height);
// The system's page set-up of the printer; the choice is kept for the next
// print and preview of this process. False when cancelled or no printer.
bool GridPrintSetup(HWND owner);
// The system's print dialog, then every page on the chosen printer. False when
// cancelled, without a printer, or when the printer failed.
bool PrintGrid(HWND owner, const GridPrintTable &table);

} // namespace ui
