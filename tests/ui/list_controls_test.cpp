// CReportCtrl and CSortListCtrl: item records, check clicks, the space bar,
// the value order of sizes, numbers and dates, header-click sorting, and the
// icon list's items and painting.
#include "tests/ui/UiTestHost.h"
#include "ui/CReportCtrl.h"
#include "ui/CSortListCtrl.h"
#include <gtest/gtest.h>
#include <algorithm>

namespace {

// Drives a check-box report list, a sortable list and an icon list box with window messages and
// method calls, then reads their state or painted pixels back. Each test builds its own parent
// window and control, so rows, checks and sort order never carry over. The report tests also read
// the messages recorded by the parent, since a check click has to be announced there. The sort
// tests store cell texts twice, in the list view and in the control's own arrays, and take the row
// order from the arrays. The painting test compares captured pixels with fixed colours.
class ReportCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(report.Create(host, 200, {0, 0, 280, 180}, LVS_NOCOLUMNHEADER));
        report.SetCheckboxes();
        ASSERT_EQ(0, report.InsertColumn(200));
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(i, report.InsertItem(i, (L"row " + std::to_wstring(i)).c_str(), 0));
    }
    // A point on the row's check box, found by hit-testing along the row.
    POINT CheckBoxPoint(int row)
    {
        RECT r = {};
        // LVM_GETITEMRECT reads the wanted portion from left on input and then overwrites the
        // whole rectangle, so LVIR_BOUNDS has to be set before the call.
        r.left = LVIR_BOUNDS;
        report.SendMsg(LVM_GETITEMRECT, row, (LPARAM)&r);
        // Walks x from 0 to 39 at the row's mid height and stops at the first point that hits both
        // this row and its state icon, so no check box size or indent is assumed.
        for (int x = 0; x < 40; ++x) {
            LVHITTESTINFO hit = {};
            hit.pt = {x, (r.top + r.bottom) / 2};
            if (report.SendMsg(LVM_HITTEST, 0, (LPARAM)&hit) == row && (hit.flags & LVHT_ONITEMSTATEICON))
                return hit.pt;
        }
        // A fatal assertion cannot be used in a function that returns a value. This one records
        // the failure and the test goes on with the point (0, 0).
        ADD_FAILURE() << "no check box found on row " << row;
        return {0, 0};
    }
    int SelectedCount() { return (int)report.SendMsg(LVM_GETSELECTEDCOUNT); }
    // Declared before the control, so the parent is constructed first and destroyed last.
    CTestHost host;
    ui::CReportCtrl report;
};

TEST_F(ReportCtrlTest, StyleIsAFullRowReportWithCheckBoxes)
{
    EXPECT_EQ(LVS_REPORT, report.GetStyle() & LVS_TYPEMASK);
    EXPECT_TRUE(report.GetStyle() & LVS_NOCOLUMNHEADER) << "template bits stay";
    DWORD ex = (DWORD)report.SendMsg(LVM_GETEXTENDEDLISTVIEWSTYLE);
    // The mask on the other side drops all other extended bits, so extra styles do not fail the
    // test.
    EXPECT_EQ(DWORD(LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES | LVS_EX_CHECKBOXES),
              ex & (LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES | LVS_EX_CHECKBOXES));
}

TEST_F(ReportCtrlTest, ItemDataIsTheCallersValueNotTheRecord)
{
    LVITEMW set = {};
    set.mask = LVIF_PARAM;
    set.iItem = 2;
    set.lParam = 0x1234;
    ASSERT_TRUE(report.SetItem(&set));
    LVITEMW get = {};
    get.mask = LVIF_PARAM;
    get.iItem = 2;
    ASSERT_TRUE(report.GetItem(&get));
    EXPECT_EQ(0x1234, get.lParam);
    // The structure is used again and still holds 0x1234 here, so reading 0 shows that GetItem
    // really wrote the value for row 1.
    get.iItem = 1;
    ASSERT_TRUE(report.GetItem(&get));
    EXPECT_EQ(0, get.lParam) << "a fresh item's data is 0";
}

TEST_F(ReportCtrlTest, ChecksReadBackAndDeleteAllCountsTheItems)
{
    EXPECT_FALSE(report.HasCheckedItems());
    // Row 3 is the last one, so a search for checked items that stopped early would miss it.
    report.SetItemCheck(3, true);
    EXPECT_TRUE(report.GetItemCheck(3));
    EXPECT_TRUE(report.HasCheckedItems());
    report.SetItemCheck(3, false);
    EXPECT_FALSE(report.HasCheckedItems());
    // The plain LVM_DELETEALLITEMS message answers TRUE or FALSE; this method has to return how
    // many rows there were, here 4.
    EXPECT_EQ(4, report.DeleteAllItems());
    EXPECT_EQ(0, report.GetItemCount());
}

TEST_F(ReportCtrlTest, ClickOnACheckBoxSelectsOnlyThatRowAndTellsTheParent)
{
    // Selects every row but the one to be clicked, so going from 3 selected rows to 1 means the
    // click both cleared the others and selected row 2. The temporary item lives until the end of
    // the full expression, long enough for the sent message.
    for (int i : {0, 1, 3})
        report.SendMsg(LVM_SETITEMSTATE, i, (LPARAM) & (const LVITEMW &)LVITEMW{0, 0, 0, LVIS_SELECTED, LVIS_SELECTED});
    ASSERT_EQ(3, SelectedCount());
    POINT p = CheckBoxPoint(2);
    report.SendMsg(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    report.SendMsg(WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    EXPECT_TRUE(report.GetItemCheck(2));
    EXPECT_EQ(1, SelectedCount());
    EXPECT_EQ(LVIS_SELECTED | LVIS_FOCUSED, (UINT)report.SendMsg(LVM_GETITEMSTATE, 2, LVIS_SELECTED | LVIS_FOCUSED));
    // Exactly one message is allowed for the down and up pair: the row goes in w, the mouse
    // message in l, and the button's release adds nothing.
    ASSERT_EQ(1u, host.messages.size());
    EXPECT_EQ(UINT(WM_APP + 10000), host.messages[0].msg);
    EXPECT_EQ(2u, host.messages[0].w);
    EXPECT_EQ(LPARAM(WM_LBUTTONDOWN), host.messages[0].l);
}

TEST_F(ReportCtrlTest, SpaceBarNeverTogglesACheckBox)
{
    // A stock list view with check boxes toggles the focused row on space, so row 1 needs the
    // focus for this test to mean anything.
    report.SendMsg(LVM_SETITEMSTATE, 1, (LPARAM) & (const LVITEMW &)LVITEMW{0, 0, 0, LVIS_SELECTED | LVIS_FOCUSED,
                                                                          LVIS_SELECTED | LVIS_FOCUSED});
    report.SetFocus();
    report.SendMsg(WM_KEYDOWN, VK_SPACE, 0);
    report.SendMsg(WM_CHAR, L' ', 0);
    report.SendMsg(WM_KEYUP, VK_SPACE, 0);
    EXPECT_FALSE(report.GetItemCheck(1));
    EXPECT_TRUE(host.messages.empty());
}

TEST(SortListCompare, OrdersSizesNumbersDatesAndWordsByValue)
{
    // The pairs are chosen so that plain text order would often be wrong: "9.5 MB" sorts after "10
    // MB" as text but before it by value, and "31.12.2019" sorts after "01.02.2020" as text but is
    // the earlier day.
    struct Case {
        const wchar_t *a, *b;
        int expected;   // sign, ascending
    } cases[] = {
        {L"9.5 MB", L"10 MB", -1},
        {L"100 MB", L"10 MB", 1},
        {L"1.5 mb", L"1.50 MB", 0},
        {L"", L"7", -1},          // an empty text counts as the number 0
        {L"12", L"7", 1},
        {L"31.12.2019", L"01.02.2020", -1},
        {L"01.03.2020", L"02.02.2020", 1},
        {L"10 MB", L"apple", -1},  // a size beside a word: the locale's text order
        {L"b", L"B", -1},
        {L"same", L"same", 0},
    };
    auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    for (const Case &c : cases) {
        EXPECT_EQ(c.expected, sign(ui::CSortListCtrl::CompareTexts(c.a, c.b, true))) << c.a << " / " << c.b;
        // Each pair runs again in descending order with the sign turned round; an expected 0 stays
        // 0, so equal texts are equal both ways.
        EXPECT_EQ(-c.expected, sign(ui::CSortListCtrl::CompareTexts(c.a, c.b, false))) << "descending " << c.a;
    }
    // A null text is the lowest value. It stands before "x" in ascending order and, as the next
    // check shows, after it in descending order.
    EXPECT_EQ(-1, ui::CSortListCtrl::CompareTexts(nullptr, L"x", true)) << "a missing text comes first";
    EXPECT_EQ(-1, ui::CSortListCtrl::CompareTexts(L"x", nullptr, false));
    EXPECT_EQ(0, ui::CSortListCtrl::CompareTexts(nullptr, nullptr, true));
    // "1 MB" has 4 characters and "12 MB" has 5, so the two checks sit on either side of the
    // length limit.
    EXPECT_FALSE(ui::CSortListCtrl::IsMegabyteSizeText(L"1 MB")) << "fewer than 5 characters";
    EXPECT_TRUE(ui::CSortListCtrl::IsMegabyteSizeText(L"12 MB"));
}

class SortListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 280, 180, host,
                                    (HMENU)300, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(sorted.Attach(list));
        const wchar_t *captions[] = {L"Name", L"Size"};
        for (int c = 0; c < 2; ++c) {
            LVCOLUMNW col = {LVCF_TEXT | LVCF_WIDTH, 0, 100, const_cast<wchar_t *>(captions[c])};
            sorted.SendMsg(LVM_INSERTCOLUMNW, c, (LPARAM)&col);
        }
        // The insertion order beta, alpha, gamma is neither column's sorted order, so a sort
        // always shows. Sizes compared as text would put "9.5 MB" last instead of first.
        AddRow(L"beta", L"10 MB");
        AddRow(L"alpha", L"9.5 MB");
        AddRow(L"gamma", L"100 MB");
    }
    // Appends a row and stores its texts in both places, which must agree. A failed assertion here
    // leaves only this helper, not the SetUp that called it.
    void AddRow(const wchar_t *name, const wchar_t *size)
    {
        LVITEMW it = {LVIF_TEXT, (int)sorted.SendMsg(LVM_GETITEMCOUNT), 0, 0, 0, const_cast<wchar_t *>(name)};
        int row = (int)sorted.SendMsg(LVM_INSERTITEMW, 0, (LPARAM)&it);
        it.iSubItem = 1;
        it.pszText = const_cast<wchar_t *>(size);
        sorted.SendMsg(LVM_SETITEMTEXTW, row, (LPARAM)&it);
        ASSERT_TRUE(sorted.SetItemTextArray(row, {name, size}));
    }
    // Reads the first text of every row's array, each followed by a space. A row without an array
    // would be dereferenced as null, so this must not be called after FreeItemData.
    std::wstring NamesInOrder()
    {
        std::wstring names;
        int n = (int)sorted.SendMsg(LVM_GETITEMCOUNT);
        for (int i = 0; i < n; ++i)
            names += (*sorted.GetItemTextArray(i))[0] + L" ";
        return names;
    }
    // Sends the notification a list view gives its parent on a header click. It goes to the parent
    // window, so the control has to pick it up from there.
    void ClickHeader(int column)
    {
        NMLISTVIEW nm = {};
        nm.hdr = {sorted.Handle(), 300, LVN_COLUMNCLICK};
        nm.iItem = -1;
        nm.iSubItem = column;
        SendMessageW(host, WM_NOTIFY, 300, (LPARAM)&nm);
    }
    CTestHost host;
    ui::CSortListCtrl sorted;
};

TEST_F(SortListTest, HeaderClickDoesNothingWhileSortingIsDisabled)
{
    ClickHeader(1);
    EXPECT_EQ(L"beta alpha gamma ", NamesInOrder());
    EXPECT_EQ(-1, sorted.GetSortColumn());
    EXPECT_TRUE(sorted.IsSortAscending());
}

TEST_F(SortListTest, SameColumnTwiceReversesAnotherColumnStartsAscending)
{
    sorted.EnableSort(true);
    ClickHeader(1);
    EXPECT_EQ(L"alpha beta gamma ", NamesInOrder()) << "sizes by value";
    bool ascending = false;
    EXPECT_EQ(1, sorted.Header().GetSortMark(&ascending));
    EXPECT_TRUE(ascending);
    ClickHeader(1);
    EXPECT_EQ(L"gamma beta alpha ", NamesInOrder());
    EXPECT_FALSE(sorted.IsSortAscending());
    // The last sort was descending, so this also shows that a newly chosen column does not inherit
    // the direction.
    ClickHeader(0);
    EXPECT_EQ(L"alpha beta gamma ", NamesInOrder());
    EXPECT_EQ(0, sorted.Header().GetSortMark(&ascending));
    EXPECT_TRUE(ascending);
}

TEST_F(SortListTest, ColumnOutsideZeroToEightSortsByTheFirst)
{
    for (int column : {9, -1}) {
        sorted.SortByColumn(column, true, false);
        EXPECT_EQ(0, sorted.GetSortColumn());
        EXPECT_EQ(L"alpha beta gamma ", NamesInOrder());
        EXPECT_EQ(-1, sorted.Header().GetSortMark(nullptr)) << "no mark asked for";
        // Leaves the rows descending by size with a mark on column 1, so the second round has an
        // order to undo and a mark to remove.
        sorted.SortByColumn(1, false, true);
    }
}

TEST_F(SortListTest, FreedItemsLoseTheirTexts)
{
    sorted.FreeItemData(1);
    EXPECT_EQ(nullptr, sorted.GetItemTextArray(1));
    // Row 1 has already lost its texts, so deleting everything must cope with a row whose data is
    // gone.
    sorted.DeleteAllItems();
    EXPECT_EQ(0, (int)sorted.SendMsg(LVM_GETITEMCOUNT));
}

} // namespace

#include "tests/ui/WindowPixels.h"
#include "ui/CIconListBox.h"

namespace {

// The mask is one bit per pixel and all 0, the colour data four bytes per pixel. Size 16 gives 32
// and 1024 bytes. Mask rows must fill whole 16-bit words, so use multiples of 16. The caller
// destroys the icon.
HICON SolidIcon(int size)
{
    return CreateIcon(nullptr, size, size, 1, 32, std::vector<BYTE>(size * size / 8, 0).data(),
                      std::vector<BYTE>(size * size * 4, 0x80).data());
}

TEST(IconListBox, ItemsKeepTheirTextDataAndShareTheWidestIconArea)
{
    CTestHost host;
    HWND box = CreateWindowExW(0, L"LISTBOX", L"", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWVARIABLE | LBS_NOTIFY, 0, 0,
                               200, 300, host, (HMENU)400, nullptr, nullptr);
    ui::CIconListBox list;
    ASSERT_TRUE(list.Attach(box));
    HICON small = SolidIcon(16), large = SolidIcon(32);
    int data = 7;
    EXPECT_EQ(0, list.AddItem(small, L"General", &data, 0));
    EXPECT_EQ(1, list.AddItem(large, L"Uninstaller", nullptr, 1));
    // The icons go away before anything is measured, so the measurements below cannot depend on
    // the caller's handles.
    DestroyIcon(small);
    DestroyIcon(large);
    EXPECT_EQ(2, (int)SendMessageW(box, LB_GETCOUNT, 0, 0));
    ASSERT_NE(nullptr, list.GetItem(1));
    EXPECT_EQ(L"Uninstaller", list.GetItem(1)->text);
    EXPECT_EQ(&data, list.GetItem(0)->data);
    EXPECT_EQ(1, list.GetItem(1)->indent);
    EXPECT_EQ(list.GetDpiFactor(), list.GetItem(0)->dpiFactor);
    // The widest icon sets the area for all items: at a factor of 1.5 that is 15 + 32 = 47,
    // although item 0 has a 16 pixel icon.
    EXPECT_EQ(static_cast<int>(10 * list.GetDpiFactor()) + 32, list.IconAreaWidth());
    EXPECT_GE(list.MeasureItemHeight(1), 32 + static_cast<int>(8 * list.GetDpiFactor()));
    EXPECT_EQ(nullptr, list.GetItem(2));
}

TEST(IconListBox, PaintsItsWholeAreaEmptyOrFilled)
{
    const COLORREF face = RGB(239, 242, 246), pressed = RGB(214, 219, 226);
    CTestHost host;
    HWND box = CreateWindowExW(0, L"LISTBOX", L"", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWVARIABLE | LBS_NOTIFY, 10, 10,
                               200, 150, host, (HMENU)400, nullptr, nullptr);
    ui::CIconListBox list;
    ASSERT_TRUE(list.Attach(box));
    ShowWindow(host, SW_SHOWNOACTIVATE);
    host.Pump();

    SmearAndRepaint(box);
    {
        CWindowPixels empty(box);
        empty.Save(L"icon-list-empty.bmp");
        EXPECT_EQ(0, empty.CountOther({0, 0, empty.Width(), empty.Height()}, face))
            << "an empty list shows the face colour everywhere";
    }

    HICON icon = SolidIcon(32);
    list.AddItem(icon, L"General", nullptr, 0);
    list.AddItem(icon, L"Uninstaller", nullptr, 1);
    DestroyIcon(icon);
    // Selects the second item so that the first stays on the face colour and its icon and text can
    // be counted against it.
    SendMessageW(box, LB_SETCURSEL, 1, 0);
    SmearAndRepaint(box);
    CWindowPixels filled(box);
    filled.Save(L"icon-list-filled.bmp");
    RECT first = {}, second = {};
    SendMessageW(box, LB_GETITEMRECT, 0, (LPARAM)&first);
    SendMessageW(box, LB_GETITEMRECT, 1, (LPARAM)&second);
    // CountOther counts the pixels that differ from the given colour, so a count equal to the
    // whole area means that not one is magenta.
    EXPECT_EQ(filled.Width() * filled.Height(),
              filled.CountOther({0, 0, filled.Width(), filled.Height()}, RGB(255, 0, 255)))
        << "no magenta is left";
    RECT firstIcon = {first.left, first.top, first.left + list.IconAreaWidth(), first.bottom};
    RECT firstText = {first.left + list.IconAreaWidth(), first.top, first.right, first.bottom};
    EXPECT_GT(filled.CountOther(firstIcon, face), 32 * 32 / 2) << "the icon";
    EXPECT_GT(filled.CountOther(firstText, face), 20) << "the text";
    EXPECT_EQ(pressed, filled.At(second.right - 2, second.top + 1)) << "the selected item looks pressed";
    RECT below = {0, second.bottom, filled.Width(), filled.Height()};
    EXPECT_EQ(0, filled.CountOther(below, face)) << "the free space below the items";
}

} // namespace
