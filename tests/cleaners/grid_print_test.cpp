// The autostart manager's grid printed: the print preview opens on a list
// long enough for several pages, cuts the rows into pages of the same size,
// repeats the column captions at the top of every page and numbers them;
// Previous and Next walk the pages. Printed through the system's print
// set-up and print dialogs on a PostScript printer whose port is a file,
// the grid comes out in the preview's pages.
#include "AutorunFixture.h"
#include "cleaners/CAutoRunManager.h"
#include "core/SystemServices.h"
#include "tests/common/WinTestSupport.h"
#include <gtest/gtest.h>
#include <cstdio>

using namespace autoruntest;

namespace {

const int kSeededRows = 150;

std::wstring PageText(const ui::CGridPrintPreview &preview)
{
    wchar_t text[64] = {};
    GetDlgItemTextW(preview.Handle(), ui::CGridPrintPreview::IDC_PAGE_TEXT, text, 64);
    return text;
}

bool Enabled(const ui::CGridPrintPreview &preview, int id)
{
    return IsWindowEnabled(GetDlgItem(preview.Handle(), id)) != FALSE;
}

// Rows of the page picture that hold any dark pixel, between two heights.
bool InkBetween(HBITMAP page, int width, int top, int bottom)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, page);
    bool ink = false;
    for (int y = top; y < bottom && !ink; ++y)
        for (int x = 0; x < width && !ink; x += 1) {
            COLORREF c = GetPixel(dc, x, y);
            ink = GetRValue(c) < 128 && GetGValue(c) < 128 && GetBValue(c) < 128;
        }
    SelectObject(dc, old);
    DeleteDC(dc);
    return ink;
}

// The system's dialogs that a command opens over `Owner` are answered OK as
// soon as they show; their captions are kept in order.
HWND Owner = nullptr;
std::vector<std::wstring> AnsweredDialogs;

BOOL CALLBACK AnswerOwnedDialog(HWND hwnd, LPARAM)
{
    wchar_t cls[32] = {};
    GetClassNameW(hwnd, cls, 32);
    if (!IsWindowVisible(hwnd) || wcscmp(cls, L"#32770") != 0 || GetWindow(hwnd, GW_OWNER) != Owner)
        return TRUE;
    wchar_t caption[256] = {};
    GetWindowTextW(hwnd, caption, 256);
    AnsweredDialogs.push_back(caption);
    SendMessageW(hwnd, WM_COMMAND, IDOK, 0);
    return FALSE;
}

void CALLBACK WatchForDialogs(HWND, UINT, UINT_PTR, DWORD)
{
    EnumThreadWindows(GetCurrentThreadId(), AnswerOwnedDialog, 0);
}

class GridPrintTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES | ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&icc);
        for (int i = 0; i < kSeededRows; ++i) {
            wchar_t name[32];
            swprintf(name, 32, L"Print Row %03d", i);
            SetValue(HKEY_CURRENT_USER, RunKey, name, REG_SZ, L"C:\\nowhere\\row.exe");
        }
    }
    void SetUp() override
    {
        m_parent = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP, 0, 0, 900, 600, nullptr, nullptr, nullptr,
                                   nullptr);
        ASSERT_TRUE(m_dlg.CreateTool(m_parent, 5400));
    }
    void TearDown() override
    {
        m_dlg.Destroy();
        DestroyWindow(m_parent);
    }
    HWND m_parent = nullptr;
    CAutoRunManager m_dlg;
};

TEST_F(GridPrintTest, PreviewCutsTheGridIntoNumberedPagesWithTheCaptionsOnEach)
{
    const int gridRows = m_dlg.Grid().GetItemCount();
    ASSERT_GE(gridRows, kSeededRows);
    m_dlg.RouteCommand(CAutoRunManager::ID_PRINT_PREVIEW, 1);
    ui::CGridPrintPreview *preview = m_dlg.Preview();
    ASSERT_NE(preview, nullptr) << "no preview opened";

    // The table is the grid as shown: the hidden Location column is left out.
    ui::GridPrintTable table = m_dlg.PrintTable();
    ASSERT_EQ(table.rows.size(), (size_t)gridRows);
    ASSERT_FALSE(table.captions.empty());
    EXPECT_EQ(table.captions[0], L"Startup Name");
    for (const std::wstring &caption : table.captions)
        EXPECT_NE(caption, m_dlg.ColumnCaption(CAutoRunManager::ColLocation));

    const ui::GridPageLayout layout = preview->Layout();
    const ui::GridPageMetrics metrics = preview->Metrics();
    ASSERT_GT(layout.rowsPerPage, 10) << "an A4 page holds far more rows";
    EXPECT_EQ(layout.pageCount, (gridRows + layout.rowsPerPage - 1) / layout.rowsPerPage);
    ASSERT_GE(layout.pageCount, 2);
    // Every page but the last is full; the last holds the rest.
    const int lastRows = gridRows - (layout.pageCount - 1) * layout.rowsPerPage;
    ASSERT_GT(lastRows, 0);
    ASSERT_LT(lastRows, layout.rowsPerPage) << "choose a row count that leaves the last page part empty";

    const int captionTop = metrics.margin + metrics.titleHeight, rowsTop = captionTop + metrics.rowHeight;
    for (int page = 0; page < layout.pageCount; ++page) {
        HBITMAP picture = preview->RenderPage(page);
        ASSERT_TRUE(picture != nullptr);
        const int rowsHere = page + 1 < layout.pageCount ? layout.rowsPerPage : lastRows;
        const int lastRowTop = rowsTop + (rowsHere - 1) * metrics.rowHeight;
        EXPECT_TRUE(InkBetween(picture, metrics.pageWidth, metrics.margin, captionTop)) << "title, page " << page;
        EXPECT_TRUE(InkBetween(picture, metrics.pageWidth, captionTop, rowsTop - 1)) << "captions, page " << page;
        EXPECT_TRUE(InkBetween(picture, metrics.pageWidth, lastRowTop, lastRowTop + metrics.rowHeight))
            << "last row, page " << page;
        const int footerTop = metrics.pageHeight - metrics.margin - metrics.rowHeight;
        EXPECT_FALSE(InkBetween(picture, metrics.pageWidth, lastRowTop + metrics.rowHeight + 1, footerTop))
            << "nothing below the page's rows, page " << page;
        EXPECT_TRUE(InkBetween(picture, metrics.pageWidth, footerTop, metrics.pageHeight - metrics.margin))
            << "page number, page " << page;
        DeleteObject(picture);
    }

    wchar_t expected[64];
    swprintf(expected, 64, L"Page 1 of %d", layout.pageCount);
    EXPECT_EQ(PageText(*preview), expected);
    EXPECT_FALSE(Enabled(*preview, ui::CGridPrintPreview::IDC_PREVIOUS));
    for (int page = 2; page <= layout.pageCount; ++page) {
        SendMessageW(preview->Handle(), WM_COMMAND, ui::CGridPrintPreview::IDC_NEXT, 0);
        swprintf(expected, 64, L"Page %d of %d", page, layout.pageCount);
        EXPECT_EQ(PageText(*preview), expected);
    }
    EXPECT_FALSE(Enabled(*preview, ui::CGridPrintPreview::IDC_NEXT));
    SendMessageW(preview->Handle(), WM_COMMAND, ui::CGridPrintPreview::IDC_PREVIOUS, 0);
    EXPECT_EQ(preview->CurrentPage(), layout.pageCount - 2);
    SendMessageW(preview->Handle(), WM_COMMAND, ui::CGridPrintPreview::IDC_CLOSE, 0);
    EXPECT_EQ(m_dlg.Preview(), nullptr);
}

// Print set-up (Ctrl+Shift+P) and Print (Ctrl+P) open the system's dialogs;
// after OK the printer receives as many pages as the preview shows for its
// page.
TEST_F(GridPrintTest, PrintThroughTheSystemsDialogsGivesThePreviewsPages)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring output = std::wstring(temp) + L"kaju-grid-print.ps";
    const std::wstring printer = L"Kaju Grid Printer";
    DeleteFileW(output.c_str());
    std::string why;
    ASSERT_TRUE(testsupport::InstallFilePrinter(printer, output, why)) << why;
    struct PrinterGone {
        std::wstring name;
        ~PrinterGone() { testsupport::RemovePrinter(name); }
    } gone{printer};

    m_dlg.RouteCommand(CAutoRunManager::ID_PRINT_PREVIEW, 1);
    ui::CGridPrintPreview *preview = m_dlg.Preview();
    ASSERT_NE(preview, nullptr);
    const ui::GridPageLayout layout = preview->Layout();
    const ui::GridPageMetrics metrics = preview->Metrics();
    // The printer's page, not the A4 sheet assumed without one: what it
    // prints of A4 (a quarter inch off every edge), in 1/96 inch.
    EXPECT_NEAR(metrics.pageWidth, (577 - 18) * 96 / 72, 2);
    EXPECT_NEAR(metrics.pageHeight, (824 - 18) * 96 / 72, 2);
    ASSERT_GE(layout.pageCount, 2);
    SendMessageW(preview->Handle(), WM_COMMAND, ui::CGridPrintPreview::IDC_CLOSE, 0);

    Owner = m_parent;
    AnsweredDialogs.clear();
    UINT_PTR watch = SetTimer(nullptr, 0, 50, WatchForDialogs);
    m_dlg.RouteCommand(CAutoRunManager::ID_PRINT_SETUP, 1);
    m_dlg.RouteCommand(CAutoRunManager::ID_PRINT, 1);
    KillTimer(nullptr, watch);
    EXPECT_EQ(AnsweredDialogs, (std::vector<std::wstring>{L"Print Setup", L"Print"}));
    EXPECT_EQ(testsupport::PostScriptPageCount(output), layout.pageCount);
    DeleteFileW(output.c_str());
}

} // namespace
