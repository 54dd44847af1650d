// Tab container, status bar panes, anchors, and the program's own controls.
#include "tests/ui/UiTestHost.h"
#include "tests/ui/WindowPixels.h"
#include "ui/CExtGridCellStringOurSorting.h"
#include "ui/CExtOurLabelBF.h"
#include "ui/COurExtButtonBF.h"
#include "ui/COurExtCheckBoxBF.h"
#include "ui/Dpi.h"
#include "ui/CExtZNEdit.h"
#include "ui/CKajuExtPaintManagerOffice2010_R2_Silver.h"
#include "ui/ResizableDialog.h"
#include "ui/StatusBar.h"
#include "ui/ToolBar.h"
#include "ui/TabContainer.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <utility>

namespace {

// Writes every selection call into a log: "-old>new" before, "+old>new" after.
class CLoggingTabs : public ui::CTabContainer {
public:
    // Entries end in a space and carry raw indices, so "no page yet" shows as -1 and the first
    // announcement reads "--1>0 ": the dash for "before", then -1>0.
    std::wstring log;
    // Vetoes just the "before" call; the "after" call returns true whatever this holds. A refused
    // change is still logged, because the log line is written ahead of the answer.
    bool refuse = false;

protected:
    bool OnSelectionChange(int oldIndex, int newIndex, bool before) override
    {
        log += (before ? L"-" : L"+") + std::to_wstring(oldIndex) + L">" + std::to_wstring(newIndex) + L" ";
        return !(before && refuse);
    }
    void OnPageRemoving(int index, HWND) override { log += L"x" + std::to_wstring(index) + L" "; }
};

// Reads the style bit instead of calling IsWindowVisible, which also demands that every ancestor
// is visible. The host is created without WS_VISIBLE, so that call could report a selected page as
// hidden.
bool HasVisibleStyle(HWND w) { return (GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE) != 0; }

// The page starts without WS_VISIBLE and as a child of the host, so a visible style or a new
// parent seen later is the container's doing.
HWND MakePage(HWND parent)
{
    return CreateWindowExW(0, L"STATIC", L"page", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
}

TEST(TabContainer, SelectionIsAnnouncedBeforeAndAfterAndCanBeRefused)
{
    CTestHost host;
    CLoggingTabs tabs;
    ASSERT_TRUE(tabs.Create(host, 10));
    tabs.Move(0, 0, 300, 200);
    HWND a = MakePage(host), b = MakePage(host), c = MakePage(host);
    EXPECT_EQ(0, tabs.AddPage(a, L"A"));
    EXPECT_EQ(1, tabs.AddPage(b, L"B"));
    EXPECT_EQ(-1, tabs.AddPage(b, L"B again")) << "a page is in the container once";
    // Adding A moves the selection from -1 to 0, adding B from 0 to 1, each with a before and an
    // after entry. The rejected second B leaves no trace in the log.
    EXPECT_EQ(L"--1>0 +-1>0 -0>1 +0>1 ", tabs.log);
    EXPECT_EQ(1, tabs.GetActivePage());
    EXPECT_TRUE(HasVisibleStyle(b));
    EXPECT_FALSE(HasVisibleStyle(a));
    EXPECT_EQ(tabs.Handle(), GetParent(a));

    tabs.log.clear();
    tabs.refuse = true;
    EXPECT_FALSE(tabs.SelectPage(0));
    EXPECT_EQ(1, tabs.GetActivePage());
    tabs.refuse = false;
    EXPECT_TRUE(tabs.SelectPage(1)) << "the active page: nothing to announce";
    // One entry stands for two calls: the refused change logs its "before" and gets no "after",
    // and selecting the already active page logs nothing.
    EXPECT_EQ(L"-1>0 ", tabs.log);

    // Position -1 appends: C lands at index 2, behind A and B, which is why it is found at index 1
    // once B has gone.
    tabs.AddPage(c, L"C", -1, false);
    EXPECT_EQ(1, tabs.GetActivePage()) << "added without activation";
    tabs.log.clear();
    EXPECT_TRUE(tabs.RemovePage(1));
    // The pages are A, B, C with B active. Removing index 1 logs "x1", then a selection whose old
    // index is -1 because B no longer has one. C has slid from 2 to 1 and becomes the new page.
    EXPECT_EQ(L"x1 --1>1 +-1>1 ", tabs.log) << "the removed page hears nothing after its removal";
    EXPECT_EQ(2, tabs.GetPageCount());
    EXPECT_EQ(c, tabs.GetPage(tabs.GetActivePage()));
    EXPECT_EQ(L"C", tabs.GetPageTitle(1));
    EXPECT_TRUE(tabs.SetPageTitle(1, L"Cleaner"));
    EXPECT_EQ(L"Cleaner", tabs.GetPageTitle(1));
}

TEST(StatusBar, PanesAreAddedRemovedAndKeepTheirTexts)
{
    CTestHost host;
    ui::CStatusBar bar;
    ASSERT_TRUE(bar.Create(host, 59393));
    EXPECT_TRUE(bar.AddPane(1, 150));
    EXPECT_TRUE(bar.AddPane(7, 100));
    EXPECT_FALSE(bar.AddPane(7, 100)) << "ids are unique";
    // The third argument is a position, not an id: pane 5 goes in at index 1 and pushes pane 7 to
    // index 2. Removing pane 5 later brings 7 back to index 1, which its text has to survive.
    EXPECT_TRUE(bar.AddPane(5, 80, 1));
    EXPECT_EQ(3, bar.GetPartCount());
    EXPECT_EQ(1, bar.PaneIndex(5));
    EXPECT_TRUE(bar.SetPaneText(7, L"12 programs"));
    EXPECT_TRUE(bar.SetPaneText(1, L"Ready"));
    EXPECT_TRUE(bar.RemovePane(5));
    EXPECT_EQ(2, bar.GetPartCount());
    EXPECT_EQ(L"12 programs", bar.GetPaneText(7)) << "texts follow their pane to its new place";
    EXPECT_EQ(L"Ready", bar.GetPaneText(1));
    EXPECT_FALSE(bar.SetPaneText(5, L"gone"));
    bar.SetMinHeight(25);
    EXPECT_GE(bar.GetHeight(), 25);
}

// A link pane is drawn by the bar's owner, keeps its text, draws it in the
// link colour after its icon, and is found under a point; a plain pane is
// none of these.
TEST(StatusBar, LinkPanesAreDrawnAsLinksWithTheirIcon)
{
    CTestHost host;
    ui::CStatusBar bar;
    ASSERT_TRUE(bar.Create(host, 59393));
    bar.SetMinHeight(25);
    bar.AddPane(1, 120);
    bar.AddPane(2, 150);
    bar.SetPaneText(1, L"Installations: 3");
    bar.SetPaneText(2, L"Like us");
    // A shared icon belongs to the system, so the test must not destroy it and has no cleanup for
    // it.
    HICON icon = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(32516), IMAGE_ICON, 16, 16,
                                               LR_SHARED));
    ASSERT_TRUE(bar.SetPaneLink(2, icon));
    EXPECT_FALSE(bar.SetPaneLink(9)) << "no such pane";
    EXPECT_TRUE(bar.IsLinkPane(2));
    EXPECT_FALSE(bar.IsLinkPane(1));
    // SB_GETTEXTLENGTHW returns the text length in the low word and the drawing type in the high
    // word. It takes the part index, so pane id 2 is asked for as part 1.
    EXPECT_TRUE(HIWORD(bar.SendMsg(SB_GETTEXTLENGTHW, 1)) & SBT_OWNERDRAW) << "the owner draws the link";
    EXPECT_FALSE(HIWORD(bar.SendMsg(SB_GETTEXTLENGTHW, 0)) & SBT_OWNERDRAW);
    EXPECT_EQ(L"Like us", bar.GetPaneText(2));
    bar.SetPaneText(2, L"Like us!");
    EXPECT_EQ(L"Like us!", bar.GetPaneText(2));
    EXPECT_TRUE(HIWORD(bar.SendMsg(SB_GETTEXTLENGTHW, 1)) & SBT_OWNERDRAW) << "a new text keeps the link";

    RECT part0 = {}, part1 = {};
    bar.SendMsg(SB_GETRECT, 0, (LPARAM)&part0);
    bar.SendMsg(SB_GETRECT, 1, (LPARAM)&part1);
    // The centre of each part is probed. The answer is the pane id, not the part index, and 0
    // means that no link lies there.
    EXPECT_EQ(2, bar.LinkPaneAt({(part1.left + part1.right) / 2, (part1.top + part1.bottom) / 2}));
    EXPECT_EQ(0, bar.LinkPaneAt({(part0.left + part0.right) / 2, (part0.top + part0.bottom) / 2}));

    // Drawn into a picture of the part's size: the icon at the left, the text
    // in the link colour after it.
    const int w = part1.right - part1.left, h = part1.bottom - part1.top;
    BITMAPINFO bi = {};
    // The negative height makes the bitmap top-down, so row 0 is the top one. With 32 bits per
    // pixel the rows need no padding, and p[y * w + x] addresses a pixel directly.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB};
    void *bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP picture = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, picture);
    RECT all = {0, 0, w, h};
    FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_STATIC;
    // As in a real WM_DRAWITEM from a status bar, itemID is the part index: 1 means the pane with
    // id 2.
    item.itemID = 1;
    item.hwndItem = bar.Handle();
    item.hDC = dc;
    item.rcItem = all;
    ASSERT_TRUE(bar.DrawPane(item));
    // GDI may batch drawing calls; the flush finishes them before the bitmap memory is read
    // directly.
    GdiFlush();
    const DWORD *p = static_cast<const DWORD *>(bits);
    // A COLORREF keeps red in the low byte, a 32-bit DIB keeps blue there. So RGB(0, 0, 200) is
    // 0xc80000 as a COLORREF but 0x0000c8 in these pixels.
    const DWORD link = 0x0000c8;   // RGB(0, 0, 200) as the DIB keeps it
    // firstLink starts at the width, so with no link pixel at all it would still pass the "after
    // the icon" check; the count of link pixels covers that case.
    int linkPixels = 0, firstLink = w, iconPixels = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The top byte is not part of the colour and GDI may leave anything in it, so it is
            // masked off before comparing.
            const DWORD c = p[y * w + x] & 0xffffff;
            if (c == link) {
                ++linkPixels;
                firstLink = std::min(firstLink, x);
            } else if (c != 0xffffff && x < 20) {
                // Neither background nor pure link colour. The limit of 20 columns keeps the
                // blended edges of letters further right from counting as icon.
                ++iconPixels;
            }
        }
    EXPECT_GT(linkPixels, 20) << "the text in the link colour";
    EXPECT_GT(iconPixels, 20) << "the icon at the left";
    EXPECT_GE(firstLink, 18) << "the text after the icon";
    item.itemID = 0;
    EXPECT_FALSE(bar.DrawPane(item)) << "a plain pane is the bar's own";
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(picture);
    DeleteDC(dc);
}

TEST(ResizableDialog, AnchorsMoveAndStretchByTheirPercentages)
{
    struct Case {
        ui::AnchorPoint tl, br;
        RECT expected;
    } cases[] = {
        {ui::ANCHOR_TOP_LEFT, ui::ANCHOR_TOP_LEFT, {10, 10, 50, 30}},
        {ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT, {10, 10, 150, 90}},
        {ui::ANCHOR_BOTTOM_RIGHT, ui::ANCHOR_BOTTOM_RIGHT, {110, 70, 150, 90}},
        {{50, 0}, {50, 0}, {60, 10, 100, 30}},
    };
    for (const Case &c : cases) {
        // The dialog is taken to have grown by 100 x 60, and each corner moves by its own
        // percentage of that. With {50, 0} for both corners, left goes from 10 to 60 and right
        // from 50 to 100, while top and bottom stay.
        RECT r = ui::CResizableDialog::AnchoredRect({10, 10, 50, 30}, c.tl, c.br, 100, 60);
        EXPECT_EQ(c.expected.left, r.left);
        EXPECT_EQ(c.expected.top, r.top);
        EXPECT_EQ(c.expected.right, r.right);
        EXPECT_EQ(c.expected.bottom, r.bottom);
    }
}

TEST(ResizableDialog, ControlsFollowTheDialogSize)
{
    class CDlg : public ui::CResizableDialog {
    public:
        HWND button = nullptr;

    protected:
        // Runs during CreateEmpty: the test uses the button right after that call returns.
        bool OnInit() override
        {
            button = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE, 10, 10, 40, 20, m_hwnd, (HMENU)1,
                                     nullptr, nullptr);
            // The 1 is the control id given to the button through its HMENU argument. Both corners
            // have the same anchor, so the button moves without changing size.
            AddAnchor(1, ui::ANCHOR_BOTTOM_RIGHT, ui::ANCHOR_BOTTOM_RIGHT);
            return true;
        }
    } dlg;
    ASSERT_TRUE(dlg.CreateEmpty(nullptr, WS_POPUP | WS_THICKFRAME, 0, 100, 100));
    RECT before, after;
    GetWindowRect(dlg.button, &before);
    RECT w;
    dlg.GetWindowRect(&w);
    // The frame keeps its thickness, so growing the outer size by 30 x 20 grows the client area
    // equally. SWP_NOMOVE holds the top left corner still, which lets the screen coordinates
    // before and after be compared directly.
    SetWindowPos(dlg, nullptr, 0, 0, w.right - w.left + 30, w.bottom - w.top + 20, SWP_NOMOVE | SWP_NOZORDER);
    GetWindowRect(dlg.button, &after);
    EXPECT_EQ(before.left + 30, after.left);
    EXPECT_EQ(before.top + 20, after.top);
    EXPECT_EQ(before.right - before.left, after.right - after.left);
    dlg.Destroy();
}

TEST(OwnControls, LargerFontIsMinus13TimesTheDpiFactorTruncated)
{
    auto &theme = ui::CKajuExtPaintManagerOffice2010_R2_Silver::Instance();
    // Truncation goes towards zero: -13 * 1.5 = -19.5 becomes -19, where rounding down would give
    // -20, and -13 * 1.25 = -16.25 becomes -16.
    for (auto c : {std::make_pair(1.0, -13L), std::make_pair(1.5, -19L), std::make_pair(1.25, -16L)}) {
        HFONT font = theme.CreateLargerFont(c.first);
        LOGFONTW lf = {};
        GetObjectW(font, sizeof(lf), &lf);
        EXPECT_EQ(c.second, lf.lfHeight) << "factor " << c.first;
        // The caller owns the font it gets and has to delete it.
        DeleteObject(font);
    }
}

TEST(OwnControls, CheckBoxTogglesBeforeItsOwnerHearsTheClick)
{
    CTestHost host;
    HWND box = CreateWindowExW(0, L"BUTTON", L"Create a restore point", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 0,
                               200, 20, host, (HMENU)6, nullptr, nullptr);
    // Checked before Attach, so the later check shows that the state survives the change of button
    // type.
    SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
    ui::COurExtCheckBoxBF check;
    ASSERT_TRUE(check.Attach(box));
    // The type bits hold one kind of button at a time, so BS_OWNERDRAW replaces BS_AUTOCHECKBOX.
    // The system no longer toggles the box on a click; the attached class has to do it and answer
    // BM_GETCHECK.
    EXPECT_EQ(BS_OWNERDRAW, GetWindowLongW(box, GWL_STYLE) & BS_TYPEMASK);
    EXPECT_TRUE(check.IsChecked()) << "the template's state is kept";
    SendMessageW(box, BM_CLICK, 0, 0);
    EXPECT_EQ(UINT(BST_UNCHECKED), (UINT)SendMessageW(box, BM_GETCHECK, 0, 0));
    // BM_CLICK is handled before SendMessageW returns, so the host has already recorded the state
    // it saw. Exactly one entry means one click notification, and its value shows whether the
    // toggle came first.
    ASSERT_EQ(1u, host.checkStatesAtClick.size());
    EXPECT_EQ(UINT(BST_UNCHECKED), host.checkStatesAtClick[0]);
    CheckDlgButton(host, 6, BST_CHECKED);
    EXPECT_TRUE(check.IsChecked());
    LOGFONTW lf = {};
    GetObjectW((HFONT)SendMessageW(box, WM_GETFONT, 0, 0), sizeof(lf), &lf);
    EXPECT_EQ(static_cast<LONG>(-13 * ui::DpiFactor), lf.lfHeight);
}

TEST(OwnControls, ButtonAndLabelKeepTheirBehaviourInTheOwnFont)
{
    CTestHost host;
    HWND push = CreateWindowExW(0, L"BUTTON", L"Next", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 30, 80, 24, host,
                                (HMENU)7, nullptr, nullptr);
    HWND text = CreateWindowExW(0, L"STATIC", L"Warning", WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 60, 80, 24, host,
                                (HMENU)8, nullptr, nullptr);
    ui::COurExtButtonBF button;
    ui::CExtOurLabelBF label;
    ASSERT_TRUE(button.Attach(push));
    ASSERT_TRUE(label.Attach(text));
    EXPECT_EQ(button.Font(), (HFONT)SendMessageW(push, WM_GETFONT, 0, 0));
    EXPECT_EQ(label.Font(), (HFONT)SendMessageW(text, WM_GETFONT, 0, 0));
    // Drops whatever creation and attaching may have sent, so that the comparison below sees the
    // click alone.
    host.commandCodes.clear();
    SendMessageW(push, BM_CLICK, 0, 0);
    EXPECT_EQ(std::vector<UINT>{BN_CLICKED}, host.commandCodes);
    EXPECT_TRUE(label.SetText(L"Changed"));
    EXPECT_EQ(L"Changed", label.GetText());
    // Both paint themselves: every pixel anew, the text in the label colour.
    ShowWindow(host, SW_SHOWNOACTIVATE);
    const COLORREF ink = ui::CKajuExtPaintManagerOffice2010_R2_Silver::Instance().GetColor(
        ui::CKajuExtPaintManagerOffice2010_R2_Silver::ColorLabelText);
    for (HWND w : {push, text}) {
        // Magenta goes over the whole client area and the window then repaints at once. Any
        // magenta in the snapshot taken afterwards is a pixel that the control's own painting
        // missed.
        SmearAndRepaint(w);
        CWindowPixels pixels(w);
        RECT all = {0, 0, pixels.Width(), pixels.Height()};
        EXPECT_EQ(0, pixels.Count(all, RGB(255, 0, 255))) << "no pixel left unpainted";
        // Counts exact matches only; smoothed letter edges are blends and do not count, hence the
        // low threshold.
        EXPECT_GT(pixels.Count(all, ink), 10) << "the text in the label colour";
    }
    EXPECT_EQ(RGB(239, 242, 246), CWindowPixels(push).At(2, 2)) << "the button's own face";
}

bool Contains(const std::vector<UINT> &v, UINT x) { return std::find(v.begin(), v.end(), x) != v.end(); }

TEST(OwnControls, EscEmptiesTheSearchBoxAndTheDialogStaysOpen)
{
    CTestHost host;
    HWND edit = CreateWindowExW(0, L"EDIT", L"chrome", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 100, 20, host,
                                (HMENU)5, nullptr, nullptr);
    ui::CExtZNEdit search;
    ASSERT_TRUE(search.Attach(edit));
    // The keys are posted, not sent, because IsDialogMessageW sees just what the loop takes from
    // the queue. Both logs are emptied first, so each press is judged by itself.
    auto pressEsc = [&] {
        host.commandCodes.clear();
        host.commandIds.clear();
        PostMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PostMessageW(edit, WM_KEYUP, VK_ESCAPE, 0xC0010001);
        host.PumpThroughDialogManager();
    };
    pressEsc();
    EXPECT_EQ(L"", search.GetText());
    EXPECT_TRUE(Contains(host.commandCodes, EN_CHANGE));
    EXPECT_EQ(host.commandIds.end(), std::find(host.commandIds.begin(), host.commandIds.end(), IDCANCEL))
        << "Esc belongs to the search box, not to the dialog's Cancel";
    pressEsc();
    EXPECT_FALSE(Contains(host.commandCodes, EN_CHANGE)) << "an empty box stays unchanged";
    EXPECT_EQ(host.commandIds.end(), std::find(host.commandIds.begin(), host.commandIds.end(), IDCANCEL));

    // Other keys keep their dialog meaning: Esc in a plain edit is Cancel.
    HWND plain = CreateWindowExW(0, L"EDIT", L"x", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 30, 100, 20, host,
                                 (HMENU)6, nullptr, nullptr);
    host.commandIds.clear();
    // The key-down alone is enough, since the dialog manager turns Esc into IDCANCEL on that
    // message.
    PostMessageW(plain, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    host.PumpThroughDialogManager();
    // The counter-check for the two above: without it, a missing IDCANCEL could simply mean that
    // Esc never reached the dialog manager.
    EXPECT_NE(host.commandIds.end(), std::find(host.commandIds.begin(), host.commandIds.end(), IDCANCEL))
        << "the dialog manager is in the loop";
}

TEST(OwnControls, GridCellsOrderAsTheLocaleDoes)
{
    // By character code "a" (97) comes after "B" (66), so a plain code comparison would fail here.
    EXPECT_LT(ui::CExtGridCellStringOurSorting::Compare(L"a", L"B"), 0);
    EXPECT_GT(ui::CExtGridCellStringOurSorting::Compare(L"b", L"A"), 0);
    EXPECT_EQ(0, ui::CExtGridCellStringOurSorting::Compare(L"x", L"x"));
}

TEST(OwnControls, CaptionButtonsAre45TimesDpiWideSideBySide)
{
    using Theme = ui::CKajuExtPaintManagerOffice2010_R2_Silver;
    RECT close = {980, 5, 1000, 25}, max = {950, 5, 970, 25}, min = {920, 5, 940, 25};
    // The rectangles are changed in place, from right to left. At factor 1.0, close starts at 1000
    // - 45 = 955, max ends one pixel before it at 954 and starts at 954 - 45 = 909, and min
    // follows from 908 to 863.
    Theme::LayoutCaptionButtons(close, max, min, 1.0);
    EXPECT_EQ(955, close.left);
    EXPECT_EQ(1001, close.right);
    EXPECT_EQ(4, close.top);
    EXPECT_EQ(954, max.right);
    EXPECT_EQ(909, max.left);
    EXPECT_EQ(908, min.right);
    EXPECT_EQ(863, min.left);

    // A rectangle one pixel wide stands for a hidden button. At factor 2.0 close starts at 1000 -
    // 90 = 910, the hidden one takes no width there, and min ends at 909 as if it were next to
    // close.
    RECT close2 = {980, 5, 1000, 25}, hidden = {960, 5, 961, 25}, min2 = {920, 5, 940, 25};
    Theme::LayoutCaptionButtons(close2, hidden, min2, 2.0);
    EXPECT_EQ(910, close2.left);
    EXPECT_EQ(910, hidden.left);
    EXPECT_EQ(910, hidden.right) << "a hidden button collapses at the close button";
    EXPECT_EQ(909, min2.right);
}

// A toolbar in a dialog that passes its custom drawing to it, as the main
// frame does.
class CToolBarHost : public CTestHost {
public:
    ui::CToolBar bar;

protected:
    bool OnNotify(int, NMHDR *header, LRESULT &result) override
    {
        // Both tests are needed before the cast below: NMHDR is the start of an NMTBCUSTOMDRAW
        // only when a toolbar sends NM_CUSTOMDRAW.
        if (header->hwndFrom != bar.Handle() || header->code != NM_CUSTOMDRAW)
            return false;
        // The result has to reach the toolbar, since it decides which further drawing stages the
        // toolbar announces.
        result = bar.OnCustomDraw(*reinterpret_cast<NMTBCUSTOMDRAW *>(header));
        return true;
    }
};

// The first and last pixel row of the rectangle that holds `color`, or {-1, -1}.
std::pair<int, int> RowsHolding(const CWindowPixels &pixels, RECT r, COLORREF color)
{
    std::pair<int, int> rows = {-1, -1};
    // Looks at strips one pixel high. Rows without the colour between two hits are not noticed, so
    // the pair gives the span of the text, including the gap between two lines.
    for (int y = r.top; y < r.bottom; ++y)
        if (pixels.Count({r.left, y, r.right, y + 1}, color) > 0) {
            if (rows.first < 0)
                rows.first = y;
            rows.second = y;
        }
    return rows;
}

TEST(TbButton, ALineFeedStartsASecondCaptionLine)
{
    EXPECT_EQ(L"Windows\nApps", ui::CTbButton(1, 0, L"Windows\nApps").Caption());

    CToolBarHost host;
    SetWindowPos(host, nullptr, 0, 0, 400, 160, SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_TRUE(host.bar.Create(host, 0xE800, WS_VISIBLE | TBSTYLE_FLAT | CCS_TOP | CCS_NODIVIDER));
    host.bar.SetMaxTextRows(2);
    host.bar.UseOwnCaptions();
    HIMAGELIST images = ImageList_Create(32, 32, ILC_COLOR32 | ILC_MASK, 1, 1);
    ImageList_AddIcon(images, LoadIconW(nullptr, IDI_APPLICATION));
    host.bar.SetImageList(images);
    ui::CTbButton apps(11012, 0, L"Windows\nApps"), tools(11027, 0, L"Tools");
    ASSERT_TRUE(host.bar.AddButton(apps.ToTbButton()));
    ASSERT_TRUE(host.bar.AddButton(tools.ToTbButton()));
    host.bar.AutoSize();
    EXPECT_EQ(L"Windows\nApps", host.bar.GetButtonText(11012));
    ShowWindow(host, SW_SHOWNOACTIVATE);
    host.bar.Invalidate();
    // Paints at once, so that the snapshot below does not catch the bar before its captions are
    // drawn.
    host.bar.Update();

    CWindowPixels pixels(host.bar);
    pixels.Save(L"toolbar-captions.bmp");
    HDC dc = GetDC(host.bar);
    SIZE line = ui::CTbButton::CaptionSize(dc, L"Tools");
    SIZE area = ui::CTbButton::CaptionArea(dc, L"Tools");
    ReleaseDC(host.bar, dc);
    EXPECT_GE(area.cy, 2 * line.cy - 1) << "the caption area holds two lines";
    RECT first = {}, second = {};
    host.bar.GetItemRect(0, &first);
    host.bar.GetItemRect(1, &second);
    EXPECT_GE(second.bottom - second.top, 32 + area.cy) << "a one-word caption still reserves two lines";

    // Caption rows: the text colour in the caption area under the icon.
    const COLORREF text = GetSysColor(COLOR_BTNTEXT);
    // The band searched begins 3 pixels plus the caption area above the button's bottom edge,
    // which keeps the icon's own pixels out of the count as far as possible.
    auto appsRows = RowsHolding(pixels, {first.left, first.bottom - 3 - area.cy, first.right, first.bottom}, text);
    auto toolsRows = RowsHolding(pixels, {second.left, second.bottom - 3 - area.cy, second.right, second.bottom}, text);
    ASSERT_GE(appsRows.first, 0) << "the caption is drawn";
    ASSERT_GE(toolsRows.first, 0);
    // More than one and a half line heights cannot come from a single line: with a line of 16
    // pixels the span must exceed 24, while "Tools" may take 16 at most.
    EXPECT_GT(appsRows.second - appsRows.first + 1, line.cy + line.cy / 2) << "Windows, then Apps below it";
    EXPECT_LE(toolsRows.second - toolsRows.first + 1, line.cy) << "one line";
    host.bar.Destroy();
    // A toolbar does not destroy its image list, so the test does, after the bar that draws from
    // it is gone.
    ImageList_Destroy(images);
}

} // namespace
