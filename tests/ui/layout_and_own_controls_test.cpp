// Tab container, status bar panes, anchors, and the program's own controls.
#include "tests/ui/UiTestHost.h"
#include "ui/CExtGridCellStringOurSorting.h"
#include "ui/CExtOurLabelBF.h"
#include "ui/COurExtButtonBF.h"
#include "ui/COurExtCheckBoxBF.h"
#include "ui/Dpi.h"
#include "ui/CExtZNEdit.h"
#include "ui/CKajuExtPaintManagerOffice2010_R2_Silver.h"
#include "ui/ResizableDialog.h"
#include "ui/StatusBar.h"
#include "ui/TabContainer.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <string>

namespace {

// Writes every selection call into a log: "-old>new" before, "+old>new" after.
class CLoggingTabs : public ui::CTabContainer {
public:
    std::wstring log;
    bool refuse = false;

protected:
    bool OnSelectionChange(int oldIndex, int newIndex, bool before) override
    {
        log += (before ? L"-" : L"+") + std::to_wstring(oldIndex) + L">" + std::to_wstring(newIndex) + L" ";
        return !(before && refuse);
    }
    void OnPageRemoving(int index, HWND) override { log += L"x" + std::to_wstring(index) + L" "; }
};

bool HasVisibleStyle(HWND w) { return (GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE) != 0; }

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
    EXPECT_EQ(L"-1>0 ", tabs.log);

    tabs.AddPage(c, L"C", -1, false);
    EXPECT_EQ(1, tabs.GetActivePage()) << "added without activation";
    tabs.log.clear();
    EXPECT_TRUE(tabs.RemovePage(1));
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
        bool OnInit() override
        {
            button = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE, 10, 10, 40, 20, m_hwnd, (HMENU)1,
                                     nullptr, nullptr);
            AddAnchor(1, ui::ANCHOR_BOTTOM_RIGHT, ui::ANCHOR_BOTTOM_RIGHT);
            return true;
        }
    } dlg;
    ASSERT_TRUE(dlg.CreateEmpty(nullptr, WS_POPUP | WS_THICKFRAME, 0, 100, 100));
    RECT before, after;
    GetWindowRect(dlg.button, &before);
    RECT w;
    dlg.GetWindowRect(&w);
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
    for (auto c : {std::make_pair(1.0, -13L), std::make_pair(1.5, -19L), std::make_pair(1.25, -16L)}) {
        HFONT font = theme.CreateLargerFont(c.first);
        LOGFONTW lf = {};
        GetObjectW(font, sizeof(lf), &lf);
        EXPECT_EQ(c.second, lf.lfHeight) << "factor " << c.first;
        DeleteObject(font);
    }
}

TEST(OwnControls, CheckBoxTogglesBeforeItsOwnerHearsTheClick)
{
    CTestHost host;
    HWND box = CreateWindowExW(0, L"BUTTON", L"Create a restore point", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 0,
                               200, 20, host, (HMENU)6, nullptr, nullptr);
    SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
    ui::COurExtCheckBoxBF check;
    ASSERT_TRUE(check.Attach(box));
    EXPECT_EQ(BS_OWNERDRAW, GetWindowLongW(box, GWL_STYLE) & BS_TYPEMASK);
    EXPECT_TRUE(check.IsChecked()) << "the template's state is kept";
    SendMessageW(box, BM_CLICK, 0, 0);
    EXPECT_EQ(UINT(BST_UNCHECKED), (UINT)SendMessageW(box, BM_GETCHECK, 0, 0));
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
    host.commandCodes.clear();
    SendMessageW(push, BM_CLICK, 0, 0);
    EXPECT_EQ(std::vector<UINT>{BN_CLICKED}, host.commandCodes);
    EXPECT_TRUE(label.SetText(L"Changed"));
    EXPECT_EQ(L"Changed", label.GetText());
    // Painting runs through the own handlers (the button's via WM_DRAWITEM).
    SendMessageW(push, WM_PAINT, 0, 0);
    SendMessageW(text, WM_PAINT, 0, 0);
}

TEST(OwnControls, EscEmptiesTheSearchBoxAndTheOwnerSeesTheChange)
{
    CTestHost host;
    HWND edit = CreateWindowExW(0, L"EDIT", L"chrome", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, host, (HMENU)5,
                                nullptr, nullptr);
    ui::CExtZNEdit search;
    ASSERT_TRUE(search.Attach(edit));
    host.commandCodes.clear();
    SendMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(L"", search.GetText());
    EXPECT_NE(host.commandCodes.end(), std::find(host.commandCodes.begin(), host.commandCodes.end(), UINT(EN_CHANGE)));
    host.commandCodes.clear();
    SendMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(host.commandCodes.end(), std::find(host.commandCodes.begin(), host.commandCodes.end(), UINT(EN_CHANGE)))
        << "an empty box stays unchanged";
}

TEST(OwnControls, GridCellsOrderAsTheLocaleDoes)
{
    EXPECT_LT(ui::CExtGridCellStringOurSorting::Compare(L"a", L"B"), 0);
    EXPECT_GT(ui::CExtGridCellStringOurSorting::Compare(L"b", L"A"), 0);
    EXPECT_EQ(0, ui::CExtGridCellStringOurSorting::Compare(L"x", L"x"));
}

TEST(OwnControls, CaptionButtonsAre45TimesDpiWideSideBySide)
{
    using Theme = ui::CKajuExtPaintManagerOffice2010_R2_Silver;
    RECT close = {980, 5, 1000, 25}, max = {950, 5, 970, 25}, min = {920, 5, 940, 25};
    Theme::LayoutCaptionButtons(close, max, min, 1.0);
    EXPECT_EQ(955, close.left);
    EXPECT_EQ(1001, close.right);
    EXPECT_EQ(4, close.top);
    EXPECT_EQ(954, max.right);
    EXPECT_EQ(909, max.left);
    EXPECT_EQ(908, min.right);
    EXPECT_EQ(863, min.left);

    RECT close2 = {980, 5, 1000, 25}, hidden = {960, 5, 961, 25}, min2 = {920, 5, 940, 25};
    Theme::LayoutCaptionButtons(close2, hidden, min2, 2.0);
    EXPECT_EQ(910, close2.left);
    EXPECT_EQ(910, hidden.left);
    EXPECT_EQ(910, hidden.right) << "a hidden button collapses at the close button";
    EXPECT_EQ(909, min2.right);
}

} // namespace
