// The three tool windows in this process, without a main frame: the Office
// cleaner's Clear asks first and a "No" deletes nothing; the Windows cleaner
// keeps its check states; the launcher lists the offered tools sorted.
#include "TracesTestSupport.h"
#include "cleaners/CDlgTrackER.h"
#include "cleaners/CDlgTrackMSOffice.h"
#include "cleaners/CDlgTrackUD.h"
#include "cleaners/OfficeTraces.h"
#include "ui/ColumnFit.h"
#include "ui/Dpi.h"
#include "ui/TwoLineCheckRows.h"
#include "cleaners/CDlgTrackWindows.h"
#include "cleaners/CDlgWinTools.h"
#include "cleaners/WindowsTraces.h"
#include "core/CIniData.h"
#include "core/SystemServices.h"
#include <gtest/gtest.h>
#include <algorithm>

using namespace tracestest;

namespace {

// Texts of the message boxes in the order they were asked for. SetUp empties the list and the
// tests empty it again between steps, so an index such as BoxTexts[1] counts from the step being
// checked.
std::vector<std::wstring> BoxTexts;
// What AnswerBox returns for the next boxes. SetUp does not reset it, so a test sets it before the
// step that asks.
int NextAnswer = IDYES;

// Takes the place of the real message box: it notes the text and returns at once, so a question
// does not stop the run waiting for a click.
int AnswerBox(HWND, LPCWSTR text, LPCWSTR, UINT)
{
    BoxTexts.push_back(text);
    return NextAnswer;
}

// Gives the tests a hidden host window for the tools and catches their message boxes. A test
// destroys its own dialog before TearDown destroys the host.
class ToolWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registers the common controls, list view and header among them, before a tool window
        // creates one.
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&icc);
        // WS_POPUP without WS_VISIBLE: the host has a real handle and size to serve as parent, but
        // does not appear on the screen.
        m_parent = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
        SetMessageBoxAnswerFunction(AnswerBox);
        BoxTexts.clear();
    }
    void TearDown() override
    {
        // Takes AnswerBox out again, so the hook lasts no longer than the test that uses it.
        SetMessageBoxAnswerFunction(nullptr);
        DestroyWindow(m_parent);
    }
    HWND m_parent = nullptr;
};

TEST_F(ToolWindowsTest, OfficeClearAsksFirstAndNoDeletesNothing)
{
    // The question is judged by whether this key survives, so the value below is there to make the
    // key exist.
    const std::wstring wordList = L"Software\\Microsoft\\Office\\16.0\\Word\\File MRU";
    SetUserValue(wordList, L"Item 1", L"[F00000000]*C:\\letter.docx");
    CDlgTrackMSOffice dlg;
    ASSERT_TRUE(dlg.CreateTool(m_parent, 6600));
    // Row 0 alone is checked. The key must therefore belong to that row for the second half of the
    // test to see it go.
    dlg.SetCheckedRows({true, false, false, false, false});

    // Exactly one box, the question, shows that Clear stopped there: a run that went on would have
    // added the completion text as a second one.
    NextAnswer = IDNO;
    dlg.OnClear();
    ASSERT_EQ(BoxTexts.size(), 1u);
    EXPECT_EQ(BoxTexts[0], L"Are you sure you want to clear all selected history?");
    EXPECT_TRUE(UserKeyExists(wordList));

    // The list is emptied first, so the question is box 0 and the completion text box 1 of this
    // second run.
    NextAnswer = IDYES;
    BoxTexts.clear();
    dlg.OnClear();
    // The key itself is gone, not just the value "Item 1" in it.
    EXPECT_FALSE(UserKeyExists(wordList));
    ASSERT_EQ(BoxTexts.size(), 2u);
    EXPECT_EQ(BoxTexts[1], L"Track cleaning operations for the selected items is completed!");
    dlg.Destroy();
}

// What the deletion guard kept is named after Clear, in place of "completed":
// an old file in a temporary folder below the Windows folder other than its
// own Temp stays.
TEST_F(ToolWindowsTest, WindowsClearNamesWhatTheGuardKeptInsteadOfCompleted)
{
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    // The last folder is named Temp, so the temp row accepts the place and it is left to the guard
    // to refuse the single file.
    const std::wstring temp = std::wstring(windows) + L"\\ServiceProfiles\\NetworkService\\AppData\\Local\\Temp";
    const std::wstring kept = temp + L"\\kaju-old.tmp";
    MakeFolders(temp);
    ASSERT_TRUE(WriteFileText(kept));
    // Three days old, so its age does not protect the file. If it stays, the guard kept it.
    ASSERT_TRUE(SetAccessedHoursAgo(kept, 72));
    // GetTempPath looks at TMP before TEMP. Setting both leaves no doubt about which folder the
    // row gets.
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
    CDlgTrackWindows dlg;
    ASSERT_TRUE(dlg.CreateTool(m_parent, 6900));
    // Sized from the dialog, since the number of rows depends on the Windows version. With the
    // others unchecked, the second box speaks of the temp row alone.
    std::vector<bool> rows(dlg.CheckedRows().size(), false);
    rows[WinRowTempFiles] = true;
    dlg.SetCheckedRows(rows);
    NextAnswer = IDYES;
    dlg.OnClear();
    EXPECT_TRUE(FileExists(kept));
    ASSERT_EQ(BoxTexts.size(), 2u);
    // A find result of 0 means that the message starts with this text. The reason after the
    // opening bracket is left open, so its wording may change.
    EXPECT_EQ(BoxTexts[1].find(L"These items are protected and were not deleted:\n" + kept + L": protected: not deleted ("),
              0u)
        << testing::PrintToString(BoxTexts[1]);
    dlg.Destroy();
    // Clear was meant to leave this file, so the test removes it itself.
    DeleteFileW(kept.c_str());
}

TEST_F(ToolWindowsTest, ChecksAreSavedWhenTheViewClosesAndLoadedByTheNextWindow)
{
    {
        // The first window lives in its own block and is destroyed before the second is created,
        // so what the second shows must come from the saved states.
        CDlgTrackWindows dlg;
        ASSERT_TRUE(dlg.CreateTool(m_parent, 6900));
        std::vector<bool> rows = dlg.CheckedRows();
        // Fifteen is the count without the thumbnail row, which older Windows versions do not
        // have.
        ASSERT_GE(rows.size(), 15u);
        // Starts from nothing checked, whatever an earlier run saved, so that the count of 2 at
        // the end is exact.
        std::fill(rows.begin(), rows.end(), false);
        rows[WinRowRecycleBin] = rows[WinRowPaint] = true;
        dlg.SetCheckedRows(rows);
        // Closing the view is the step that saves. Destroy follows it, so the states are read
        // while the window still exists.
        dlg.OnViewClosed();
        dlg.Destroy();
    }
    CDlgTrackWindows again;
    ASSERT_TRUE(again.CreateTool(m_parent, 6900));
    std::vector<bool> rows = again.CheckedRows();
    EXPECT_TRUE(rows[WinRowRecycleBin]);
    EXPECT_TRUE(rows[WinRowPaint]);
    // The count also shows that the unchecked rows came back unchecked; the two lines before it
    // could not tell that.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), true), 2);
    again.Destroy();
}

TEST_F(ToolWindowsTest, LauncherListsTheOfferedToolsSortedAndEmptySpaceRunsNothing)
{
    // The expected list is built from the same catalogue and the same system data as the window's
    // own, then reduced to the entries with a path and sorted by character code. The comparison
    // covers order and number as well as the titles.
    CDlgWinTools dlg;
    ASSERT_TRUE(dlg.CreateTool(m_parent, 5700));
    WinToolsSystem system;
    ASSERT_TRUE(CurrentWinToolsSystem(system));
    std::vector<std::wstring> expected;
    for (const WinToolEntry &e : BuildWinToolEntries(system, [](int n) { return CIniData::LoadStringTableText(n); }))
        if (!e.path.empty())
            expected.push_back(e.title);
    std::sort(expected.begin(), expected.end());
    // Without this, two empty lists would compare equal and the test would prove nothing.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(dlg.ListedTitles(), expected);
    // A list view reports item -1 for a click beside the items. 1000 lies past the end of the
    // list. Both must be turned down without starting a program.
    EXPECT_FALSE(dlg.RunItem(-1));
    EXPECT_FALSE(dlg.RunItem(1000));
    dlg.Destroy();
}

// Each tool's title shows whole under its icon (the label's place is as wide
// as the title in the list's font), not cut to "System File...".
TEST_F(ToolWindowsTest, LauncherTitlesAreNotCut)
{
    CDlgWinTools dlg;
    ASSERT_TRUE(dlg.CreateTool(m_parent, 5700));
    HWND list = GetDlgItem(dlg.Handle(), CDlgWinTools::IDC_TOOLS);
    ASSERT_TRUE(list != nullptr);
    const int count = ListView_GetItemCount(list);
    ASSERT_GT(count, 0);
    HDC dc = GetDC(list);
    // Text is measured in the font selected into the device context, and a fresh one holds the
    // system font. The list's own font has to go in first or the widths would not compare.
    HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageW(list, WM_GETFONT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t title[256] = L"";
        ListView_GetItemText(list, i, 0, title, 256);
        RECT text = {0, 0, 0, 0};
        // DT_CALCRECT fills in the size without drawing. DT_NOPREFIX counts an "&" as a character
        // instead of taking it for an underline mark.
        DrawTextW(dc, title, -1, &text, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        RECT label = {};
        // LVIR_LABEL gives the place kept for the text alone, without the icon above it.
        ASSERT_TRUE(ListView_GetItemRect(list, i, &label, LVIR_LABEL));
        std::wstring wide(title);
        EXPECT_LE(text.right - text.left, label.right - label.left) << std::string(wide.begin(), wide.end());
    }
    // The earlier font goes back before the context is released, so the list's font is not left
    // selected in it.
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    dlg.Destroy();
}

} // namespace

// Every row of the Office and Windows cleaners has an icon of the program's
// own, not a blank or borrowed one.
TEST_F(ToolWindowsTest, RowIconsAreThePrograms)
{
    // The numbers come from the two row tables, so a row added there is checked here without a
    // change to the test.
    std::vector<int> ids;
    for (int r = 0; r < OfficeRowCount; ++r)
        ids.push_back(OfficeRows[r].iconId);
    for (int r = 0; r < WinRowCount; ++r)
        ids.push_back(WindowsRows[r].iconId);
    ids.push_back(5703);   // the Windows tools' fallback
    for (int id : ids) {
        // Looks in this module, which must therefore carry the program's icon resources. The icon
        // is loaded without LR_SHARED, so the test owns it and destroys it.
        HICON icon = (HICON)LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, 32, 32, 0);
        EXPECT_TRUE(icon != nullptr) << "icon " << id;
        if (icon)
            DestroyIcon(icon);
    }
}

// The evidence remover's drive list shows each header whole.
TEST_F(ToolWindowsTest, EvidenceRemoverHeadersAreNotCut)
{
    CDlgTrackER dlg;
    ASSERT_TRUE(dlg.CreateTool(m_parent, 800));
    HWND list = dlg.Grid().Handle();
    for (int c = 0; c < 4; ++c) {
        // The width the header text needs. It must be above 0, because a missing column would need
        // nothing and the width check after it would pass for no reason.
        const int needed = ui::HeaderTextWidth(list, c);
        EXPECT_GT(needed, 0) << "column " << c << " has no header text";
        EXPECT_GE(ListView_GetColumnWidth(list, c), needed) << "column " << c;
    }
    dlg.Destroy();
}

// Delete Forever on a list whose file is gone afterwards says the work is
// done; one whose file is held open by another program keeps that row and
// says that the remaining items cannot be deleted now.
TEST_F(ToolWindowsTest, UnrecoverableDeleteSaysWhenItemsStayInTheList)
{
    const wchar_t done[] = L"Track cleaning operations for the selected items is completed!";
    const wchar_t remaining[] = L"Remaining items in the list can't be deleted now.\nBe sure they are not used by "
                                L"Windows or another program and try again.";
    // One file per case: whether it is held open during the delete, how many rows the list keeps,
    // and how the last message box begins.
    struct Case {
        const wchar_t *name;
        bool heldOpen;
        int rowsAfter;
        const wchar_t *box;
    } cases[] = {
        {L"C:\\forever-free.txt", false, 0, done},
        {L"C:\\forever-held.txt", true, 1, remaining},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(WriteFileText(c.name, "secret"));
        // Share mode 0 lets nobody else open or delete the file while this handle is open, which
        // is what a file in use by another program looks like.
        HANDLE held = c.heldOpen ? CreateFileW(c.name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)
                                 : INVALID_HANDLE_VALUE;
        CDlgTrackUD dlg;
        ASSERT_TRUE(dlg.CreateTool(m_parent, 7500));
        dlg.AddPath(c.name, false);
        // Emptied just before the delete, so that the last text belongs to this case.
        BoxTexts.clear();
        NextAnswer = IDYES;
        dlg.OnDeleteForever();
        // Closed before the checks, so a failing assertion cannot leave the file locked, and
        // before the DeleteFileW below, which would fail on a held file.
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        EXPECT_EQ((int)dlg.ListedPaths().size(), c.rowsAfter) << testing::PrintToString(std::wstring(c.name));
        ASSERT_FALSE(BoxTexts.empty());
        // Looks at the last box and compares its beginning alone, so that further text may follow
        // the expected sentence.
        EXPECT_EQ(BoxTexts.back().substr(0, wcslen(c.box)), c.box) << testing::PrintToString(BoxTexts.back());
        dlg.Destroy();
        DeleteFileW(c.name);
    }
}

// A window's client area as it paints itself, top-down rows of pixels.
std::vector<COLORREF> PaintedClient(HWND window, int &width, int &height)
{
    RECT client;
    GetClientRect(window, &client);
    width = client.right;
    height = client.bottom;
    BITMAPINFO info = {};
    // The negative height makes the bitmap top-down and 32 bits a pixel leave no padding at the
    // row ends. Pixel (x, y) is therefore at y * width + x, the formula the callers use.
    info.bmiHeader = {sizeof(info.bmiHeader), width, -height, 1, 32, BI_RGB};
    void *bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // Asks the window to paint into the memory bitmap, so it need not be visible. The background
    // must be asked for as well: the bitmap starts as zeros, and black left in it would count as
    // text.
    SendMessageW(window, WM_PRINTCLIENT, (WPARAM)dc, PRF_CLIENT | PRF_ERASEBKGND);
    // GDI may hold drawing calls back in a batch. They must be carried out before the bits are
    // read directly.
    GdiFlush();
    std::vector<COLORREF> pixels;
    for (int i = 0; i < width * height; ++i) {
        DWORD p = static_cast<const DWORD *>(bits)[i];
        // The bitmap stores a pixel as 0x00RRGGBB and a COLORREF is 0x00BBGGRR, so the channels
        // are taken apart and put together again: 0x00FF0000 in the bitmap, pure red, becomes
        // 0x000000FF.
        pixels.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    }
    // A bitmap cannot be deleted while it is selected, so the old one goes back first. The pixels
    // have been copied by now, since deleting the bitmap frees its bits.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
}

// The Office cleaner's rows are two-line check cells in one column: each
// cell holds "\r\n", the title, "\r\n" and the description, each row is
// tall enough for its 32-pixel icon and two lines, the row paints its icon
// and its two lines (the title ending above the row's middle, the
// description starting below it), and a click on a row's box checks and
// unchecks it.
TEST_F(ToolWindowsTest, OfficeRowsAreTwoLineCheckCells)
{
    CDlgTrackMSOffice dlg;
    ASSERT_TRUE(dlg.CreateTool(m_parent, 6600));
    HWND list = GetDlgItem(dlg.Handle(), CDlgTrackMSOffice::IDC_GRID);
    ASSERT_TRUE(list != nullptr);
    EXPECT_EQ(Header_GetItemCount(ListView_GetHeader(list)), 1);
    ASSERT_EQ(ListView_GetItemCount(list), OfficeRowCount);
    for (int r = 0; r < OfficeRowCount; ++r) {
        wchar_t text[512] = {};
        ListView_GetItemText(list, r, 0, text, 512);
        EXPECT_EQ(std::wstring(text), ui::TwoLineCellText(CIniData::LoadStringTableText(OfficeRows[r].titleText),
                                                          CIniData::LoadStringTableText(OfficeRows[r].descriptionText)))
            << "row " << r;
        RECT row = {LVIR_BOUNDS};
        ListView_GetItemRect(list, r, &row, LVIR_BOUNDS);
        // Room for the icon and two lines, scaled in the same way as the window so that the check
        // holds at other screen resolutions.
        EXPECT_GE(row.bottom - row.top, ui::ScaleByDpi(60)) << "row " << r;
    }
    int width = 0, height = 0;
    const std::vector<COLORREF> pixels = PaintedClient(list, width, height);
    // Counts a pixel as text when its three channels are all below 128. A coloured pixel such as
    // RGB(0, 0, 200) does not count, so a tinted background is not taken for letters.
    auto dark = [&](int x, int y) {
        COLORREF c = pixels[(size_t)y * width + x];
        return GetRValue(c) < 128 && GetGValue(c) < 128 && GetBValue(c) < 128;
    };
    for (int r = 0; r < OfficeRowCount; ++r) {
        RECT row = {LVIR_BOUNDS}, icon = {LVIR_ICON};
        ListView_GetItemRect(list, r, &row, LVIR_BOUNDS);
        ListView_GetItemRect(list, r, &icon, LVIR_ICON);
        const int middle = (row.top + row.bottom) / 2, side = ui::ScaleByDpi(32);
        // The distances the row painter keeps: the icon starts 2 pixels after the list's icon
        // place and the text 6 pixels after the icon. With icon.right at 18 and a side of 32, that
        // is 20 and 58.
        const int iconLeft = icon.right + 2, textLeft = iconLeft + side + 6;
        // The row must lie wholly inside the painted area, because the loops below index the
        // pixels without a check of their own.
        ASSERT_LE(row.bottom, height);
        int iconInk = 0, above = 0, below = 0, across = 0;
        // A pixel counts as icon when it differs from the one at the row's top in the same column,
        // so plain background adds nothing. More than a quarter must differ: over 256 of the 1024
        // pixels at a side of 32.
        for (int y = middle - side / 2; y < middle + side / 2; ++y)
            for (int x = iconLeft; x < iconLeft + side; ++x)
                iconInk += pixels[(size_t)y * width + x] != pixels[(size_t)row.top * width + x];
        for (int x = textLeft; x < row.right - 4; ++x) {
            for (int y = row.top; y < middle; ++y)
                above += dark(x, y);
            for (int y = middle + 2; y < row.bottom; ++y)
                below += dark(x, y);
            across += dark(x, middle) + dark(x, middle + 1);
        }
        EXPECT_GT(iconInk, side * side / 4) << "no icon, row " << r;
        EXPECT_GT(above, 0) << "no title line, row " << r;
        EXPECT_GT(below, 0) << "no description line, row " << r;
        EXPECT_EQ(across, 0) << "a line runs across the row's middle, row " << r;
    }

    std::wstring first, second;
    // Splitting must undo the joining: the leading line break is dropped and the two texts come
    // back without break characters.
    ui::SplitTwoLineCellText(L"\r\nTitle\r\nWhat it covers", first, second);
    EXPECT_EQ(first, L"Title");
    EXPECT_EQ(second, L"What it covers");

    // Starts unchecked, so that the first click must check the row and the second uncheck it.
    dlg.SetCheckedRows({false, false, false, false, false});
    RECT icon = {LVIR_ICON};
    ListView_GetItemRect(list, 2, &icon, LVIR_ICON);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(ListView_GetImageList(list, LVSIL_STATE), &cx, &cy);
    // The check box is the state image just left of the icon place, so half its width to the left
    // is its centre: with icon.left at 20 and a 16-pixel image, x is 12.
    const LPARAM box = MAKELPARAM(icon.left - cx / 2, (icon.top + icon.bottom) / 2);
    for (bool expected : {true, false}) {
        SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, box);
        SendMessageW(list, WM_LBUTTONUP, 0, box);
        EXPECT_EQ(dlg.CheckedRows()[2], expected);
    }
    dlg.Destroy();
}

// Unrecoverable delete's three toolbar pictures, large and small: each of
// its own size, drawn (more than one colour) and unlike the other two.
TEST_F(ToolWindowsTest, UnrecoverableDeleteToolbarPicturesAreItsOwn)
{
    struct Set {
        int ids[3];
        int side;
    } sets[] = {{{7507, 7508, 7509}, 32}, {{7521, 7522, 7523}, 16}};
    for (const Set &set : sets) {
        std::vector<std::vector<COLORREF>> pictures;
        for (int id : set.ids) {
            // Size 0 by 0 without LR_DEFAULTSIZE loads the picture in its stored size, so the size
            // checks below test the resource itself and not a stretched copy.
            HBITMAP bitmap = (HBITMAP)LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0,
                                                 LR_CREATEDIBSECTION);
            ASSERT_TRUE(bitmap != nullptr) << "bitmap " << id;
            BITMAP info = {};
            GetObjectW(bitmap, sizeof(info), &info);
            EXPECT_EQ(info.bmWidth, set.side) << "bitmap " << id;
            EXPECT_EQ(info.bmHeight, set.side) << "bitmap " << id;
            HDC dc = CreateCompatibleDC(nullptr);
            HGDIOBJ old = SelectObject(dc, bitmap);
            std::vector<COLORREF> pixels;
            for (int y = 0; y < info.bmHeight; ++y)
                for (int x = 0; x < info.bmWidth; ++x)
                    pixels.push_back(GetPixel(dc, x, y));
            SelectObject(dc, old);
            DeleteDC(dc);
            DeleteObject(bitmap);
            // Works on a copy, since sorting would destroy the picture that is compared with the
            // others afterwards.
            std::vector<COLORREF> colours = pixels;
            std::sort(colours.begin(), colours.end());
            // std::unique drops equal neighbours alone, hence the sort before it: colours a, b, a,
            // c become a, a, b, c and leave three. At least three must remain.
            EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 2) << "bitmap " << id;
            pictures.push_back(pixels);
        }
        // Three comparisons cover the pairs among three pictures, so one picture used for two
        // buttons is found.
        EXPECT_NE(pictures[0], pictures[1]);
        EXPECT_NE(pictures[1], pictures[2]);
        EXPECT_NE(pictures[0], pictures[2]);
    }
}
