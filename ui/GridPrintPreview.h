// CGridPrintPreview: the print preview of a report list: a window of its
// own showing one page at a time as it will print, with Print, Previous,
// Next and Close, and "Page n of m".
#pragma once
#include "ui/CustomWindow.h"
#include "ui/GridPrint.h"

namespace ui {

class CGridPrintPreview : public CCustomWindow {
public:
    enum : int { IDC_PRINT = 1, IDC_PREVIOUS = 2, IDC_NEXT = 3, IDC_CLOSE = 4, IDC_PAGE_TEXT = 5 };

    // Opens the preview owned by `owner` on the printer's page (A4 when
    // there is none). False when the window cannot be made.
    bool Open(HWND owner, const GridPrintTable &table);
    const GridPageLayout &Layout() const { return m_layout; }
    const GridPageMetrics &Metrics() const { return m_metrics; }
    int CurrentPage() const { return m_page; }
    void ShowPage(int page);
    // The page drawn at its own size (1/96 inch per pixel); the caller
    // deletes the bitmap.
    HBITMAP RenderPage(int page) const;

protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

private:
    void Paint();
    void PlaceControls(int cx);
    GridPrintTable m_table;
    GridPageMetrics m_metrics;
    GridPageLayout m_layout;
    int m_page = 0;
};

} // namespace ui
