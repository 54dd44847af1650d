// The report grid and the check-box tree: rows and items are inserted,
// checked, sorted and read back through the controls' own messages.
#include "tests/ui/UiTestHost.h"
#include "ui/CheckTree.h"
#include "ui/ReportGrid.h"
#include <gtest/gtest.h>

namespace {

// Fills a report grid and a check-box tree through their own methods and reads every result back
// through them. Each test starts with an empty control in a fresh parent window; the grid also
// gets its two columns in SetUp. The sorting tests set data or checks first and sort afterwards,
// because what matters is that a row or item keeps everything attached to it when it moves. The
// group test first asks a plain list view whether groups work at all and is skipped if they do
// not.
class ReportGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.IsWindow());
        ASSERT_TRUE(grid.Create(host, 100, {0, 0, 400, 300}, true));
        grid.AddColumn(L"Name", 120);
        grid.AddColumn(L"Size", 80);
    }
    // Collects one column from top to bottom in the current row order, so a single comparison
    // checks both the order and the number of rows.
    std::vector<std::wstring> Column(int c)
    {
        std::vector<std::wstring> out;
        for (int i = 0; i < grid.GetItemCount(); ++i)
            out.push_back(grid.GetItemText(i, c));
        return out;
    }
    CTestHost host;
    ui::CReportGrid grid;
};

TEST_F(ReportGridTest, RowsReadBackWithTheirCellsAndData)
{
    EXPECT_EQ(2, grid.GetColumnCount());
    EXPECT_EQ(0, grid.AddRow({L"beta", L"20"}, 0xB));
    EXPECT_EQ(1, grid.AddRow({L"alpha", L"3"}, 0xA));
    // Inserting at 0 pushes the others down: beta moves from 0 to 1 and alpha from 1 to 2, which
    // is where their data 0xB and 0xA are looked for below.
    EXPECT_EQ(0, grid.InsertRow(0, {L"first", L"1"}, 0xF));
    ASSERT_EQ(3, grid.GetItemCount());
    EXPECT_EQ((std::vector<std::wstring>{L"first", L"1"}), grid.GetRow(0));
    EXPECT_EQ((std::vector<std::wstring>{L"alpha", L"3"}), grid.GetRow(2));
    EXPECT_EQ(0xB, grid.GetItemData(1));
    EXPECT_EQ(2, grid.FindItemByData(0xA));
}

TEST_F(ReportGridTest, CheckStatesAreKeptPerRow)
{
    for (const wchar_t *name : {L"a", L"b", L"c", L"d"})
        grid.AddRow({name, L""});
    EXPECT_TRUE(grid.GetCheckedRows().empty()) << "new rows start unchecked";
    EXPECT_TRUE(grid.SetCheckState(1, true));
    EXPECT_TRUE(grid.SetCheckState(3, true));
    EXPECT_EQ((std::vector<int>{1, 3}), grid.GetCheckedRows());
    grid.SetCheckState(1, false);
    EXPECT_EQ((std::vector<int>{3}), grid.GetCheckedRows());
    grid.SetAllChecks(true);
    EXPECT_EQ(4u, grid.GetCheckedRows().size());
    grid.SetAllChecks(false);
    EXPECT_TRUE(grid.GetCheckedRows().empty());
}

TEST_F(ReportGridTest, SortingMovesWholeRowsAndMarksTheHeader)
{
    // The capital C tells the two orders apart: by code point it would come first (C, a, b), by
    // locale it comes last (a, b, C).
    grid.AddRow({L"b", L"2"}, 2);
    grid.AddRow({L"C", L"3"}, 3);
    grid.AddRow({L"a", L"1"}, 1);
    grid.SetCheckState(1, true);   // "C"

    ASSERT_TRUE(grid.SortByColumn(0, true));
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"b", L"C"}), Column(0)) << "locale order, not code-point order";
    EXPECT_EQ((std::vector<std::wstring>{L"1", L"2", L"3"}), Column(1)) << "cells travel with their row";
    EXPECT_EQ(3, grid.GetItemData(2));
    // "C" was checked at index 1 and now stands at index 2, so the check must have moved along
    // with it.
    EXPECT_EQ((std::vector<int>{2}), grid.GetCheckedRows()) << "check state travels with its row";
    bool ascending = false;
    EXPECT_EQ(0, grid.GetSortMark(&ascending));
    EXPECT_TRUE(ascending);

    ASSERT_TRUE(grid.SortByColumn(1, false));
    EXPECT_EQ((std::vector<std::wstring>{L"3", L"2", L"1"}), Column(1));
    EXPECT_EQ(1, grid.GetSortMark(&ascending));
    EXPECT_FALSE(ascending) << "one arrow only, on the sorted column";

    // The grid has columns 0 and 1 only; an index beyond them is refused with false.
    EXPECT_FALSE(grid.SortByColumn(5, true)) << "no such column";
}

// Whether the system's list view keeps groups at all, asked of a plain list
// view of the test's own, without the grid.
bool ListViewsHaveGroups(HWND parent)
{
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | LVS_REPORT, 0, 0, 100, 100, parent, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    // Group view is off in a new list view and is switched on before the group is inserted.
    SendMessageW(list, LVM_ENABLEGROUPVIEW, TRUE, 0);
    LVGROUP group = {};
    group.cbSize = sizeof(group);
    group.mask = LVGF_HEADER | LVGF_GROUPID;
    group.pszHeader = const_cast<wchar_t*>(L"probe");
    group.iGroupId = 7;
    // An index of -1 appends the group, and the answer is its index or -1 on failure. The count is
    // asked as well, because an accepted message alone does not show that the group was kept.
    const bool kept = SendMessageW(list, LVM_INSERTGROUP, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&group)) >= 0 &&
                      SendMessageW(list, LVM_GETGROUPCOUNT, 0, 0) == 1;
    DestroyWindow(list);
    return kept;
}

TEST_F(ReportGridTest, RowsKeepTheirGroups)
{
    // Only a system without list-view groups excuses the grid; where the
    // system keeps them, the grid must too.
    if (!ListViewsHaveGroups(host.Handle()))
        GTEST_SKIP() << "the system's list view keeps no groups (LVM_INSERTGROUP or LVM_GETGROUPCOUNT)";
    ASSERT_TRUE(grid.AddGroup(1, L"Desktop programs"));
    ASSERT_TRUE(grid.AddGroup(2, L"System updates"));
    EXPECT_EQ(2, grid.GetGroupCount());
    EXPECT_TRUE(grid.HasGroup(2));
    // The first row goes into group 2 and the second into group 1, so a group number taken from
    // the row order would not pass.
    grid.AddRow({L"x", L""}, 0, 2);
    grid.AddRow({L"y", L""}, 0, 1);
    EXPECT_EQ(2, grid.GetRowGroup(0));
    EXPECT_EQ(1, grid.GetRowGroup(1));
    EXPECT_TRUE(grid.SetRowGroup(0, 1));
    EXPECT_EQ(1, grid.GetRowGroup(0));
}

class CheckTreeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tree.Create(host, 101, {0, 0, 300, 200})); }
    CTestHost host;
    ui::CCheckTree tree;
};

TEST_F(CheckTreeTest, ItemsReadBackWithTextDataAndChecks)
{
    HTREEITEM root = tree.InsertItem(nullptr, L"REGISTRY", 1);
    HTREEITEM hklm = tree.InsertItem(root, L"HKEY_LOCAL_MACHINE", 2);
    HTREEITEM soft = tree.InsertItem(hklm, L"SOFTWARE", 3);
    ASSERT_TRUE(root && hklm && soft);
    EXPECT_EQ(3, tree.GetCount());
    EXPECT_EQ(root, tree.GetRoot());
    EXPECT_EQ(hklm, tree.GetChild(root));
    EXPECT_EQ(hklm, tree.GetParentItem(soft));
    EXPECT_EQ(L"SOFTWARE", tree.GetItemText(soft));
    EXPECT_EQ(3, tree.GetItemData(soft));
    EXPECT_FALSE(tree.GetCheck(soft)) << "new items start unchecked";
    EXPECT_TRUE(tree.SetCheck(soft, true));
    EXPECT_TRUE(tree.GetCheck(soft));
    // Checking an item does not spread upwards: the parent of the checked item stays unchecked.
    EXPECT_FALSE(tree.GetCheck(hklm));
    // A null item makes the count cover the whole tree.
    EXPECT_EQ(1, tree.CountChecked(nullptr));
}

TEST_F(CheckTreeTest, CheckingABranchChecksEverythingBelowIt)
{
    HTREEITEM root = tree.InsertItem(nullptr, L"root");
    HTREEITEM a = tree.InsertItem(root, L"a");
    tree.InsertItem(a, L"a1");
    tree.InsertItem(a, L"a2");
    HTREEITEM b = tree.InsertItem(root, L"b");
    tree.SetCheckWithChildren(a, true);
    // The three are a, a1 and a2. The root and b stay unchecked, so the change went down from a
    // but neither up nor sideways.
    EXPECT_EQ(3, tree.CountChecked(root));
    EXPECT_FALSE(tree.GetCheck(b));
    tree.SetCheckWithChildren(root, false);
    EXPECT_EQ(0, tree.CountChecked(nullptr));
}

TEST_F(CheckTreeTest, SortingChildrenOrdersEveryLevel)
{
    HTREEITEM root = tree.InsertItem(nullptr, L"root");
    // Both levels are inserted in reverse order, zeta before alpha and two before one, so each has
    // to be sorted to pass.
    HTREEITEM z = tree.InsertItem(root, L"zeta");
    tree.InsertItem(root, L"alpha");
    tree.InsertItem(z, L"two");
    tree.InsertItem(z, L"one");
    tree.SetCheck(z, true);
    // Only the root is passed in, so the children of zeta come into order only if the sort goes
    // down the tree.
    ASSERT_TRUE(tree.SortChildren(root, true));
    HTREEITEM first = tree.GetChild(root);
    EXPECT_EQ(L"alpha", tree.GetItemText(first));
    HTREEITEM second = tree.GetNextSibling(first);
    EXPECT_EQ(L"zeta", tree.GetItemText(second));
    EXPECT_TRUE(tree.GetCheck(second)) << "the check stays with its item";
    EXPECT_EQ(L"one", tree.GetItemText(tree.GetChild(second)));
}

} // namespace
