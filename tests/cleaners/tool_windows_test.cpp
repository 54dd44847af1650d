// The three tool windows in this process, without a main frame: the Office
// cleaner's Clear asks first and a "No" deletes nothing; the Windows cleaner
// keeps its check states; the launcher lists the offered tools sorted.
#include "TracesTestSupport.h"
#include "cleaners/CDlgTrackER.h"
#include "cleaners/CDlgTrackMSOffice.h"
#include "cleaners/OfficeTraces.h"
#include "ui/ColumnFit.h"
#include "cleaners/CDlgTrackWindows.h"
#include "cleaners/CDlgWinTools.h"
#include "cleaners/WindowsTraces.h"
#include "core/CIniData.h"
#include "core/SystemServices.h"
#include <gtest/gtest.h>
#include <algorithm>

using namespace tracestest;

namespace {

std::vector<std::wstring> BoxTexts;
int NextAnswer = IDYES;

int AnswerBox(HWND, LPCWSTR text, LPCWSTR, UINT)
{
    BoxTexts.push_back(text);
    return NextAnswer;
}

class ToolWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&icc);
        m_parent = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
        SetMessageBoxAnswerFunction(AnswerBox);
        BoxTexts.clear();
    }
    void TearDown() override
    {
        SetMessageBoxAnswerFunction(nullptr);
        DestroyWindow(m_parent);
    }
    HWND m_parent = nullptr;
};

TEST_F(ToolWindowsTest, OfficeClearAsksFirstAndNoDeletesNothing)
{
    const std::wstring wordList = L"Software\\Microsoft\\Office\\16.0\\Word\\File MRU";
    SetUserValue(wordList, L"Item 1", L"[F00000000]*C:\\letter.docx");
    CDlgTrackMSOffice dlg;
    ASSERT_TRUE(dlg.CreateTool(m_parent, 6600));
    dlg.SetCheckedRows({true, false, false, false, false});

    NextAnswer = IDNO;
    dlg.OnClear();
    ASSERT_EQ(BoxTexts.size(), 1u);
    EXPECT_EQ(BoxTexts[0], L"Are you sure you want to clear all selected history?");
    EXPECT_TRUE(UserKeyExists(wordList));

    NextAnswer = IDYES;
    BoxTexts.clear();
    dlg.OnClear();
    EXPECT_FALSE(UserKeyExists(wordList));
    ASSERT_EQ(BoxTexts.size(), 2u);
    EXPECT_EQ(BoxTexts[1], L"Track cleaning operations for the selected items is completed!");
    dlg.Destroy();
}

TEST_F(ToolWindowsTest, ChecksAreSavedWhenTheViewClosesAndLoadedByTheNextWindow)
{
    {
        CDlgTrackWindows dlg;
        ASSERT_TRUE(dlg.CreateTool(m_parent, 6900));
        std::vector<bool> rows = dlg.CheckedRows();
        ASSERT_GE(rows.size(), 15u);
        std::fill(rows.begin(), rows.end(), false);
        rows[WinRowRecycleBin] = rows[WinRowPaint] = true;
        dlg.SetCheckedRows(rows);
        dlg.OnViewClosed();
        dlg.Destroy();
    }
    CDlgTrackWindows again;
    ASSERT_TRUE(again.CreateTool(m_parent, 6900));
    std::vector<bool> rows = again.CheckedRows();
    EXPECT_TRUE(rows[WinRowRecycleBin]);
    EXPECT_TRUE(rows[WinRowPaint]);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), true), 2);
    again.Destroy();
}

TEST_F(ToolWindowsTest, LauncherListsTheOfferedToolsSortedAndEmptySpaceRunsNothing)
{
    CDlgWinTools dlg;
    ASSERT_TRUE(dlg.CreateTool(m_parent, 5700));
    WinToolsSystem system;
    ASSERT_TRUE(CurrentWinToolsSystem(system));
    std::vector<std::wstring> expected;
    for (const WinToolEntry &e : BuildWinToolEntries(system, [](int n) { return CIniData::LoadStringTableText(n); }))
        if (!e.path.empty())
            expected.push_back(e.title);
    std::sort(expected.begin(), expected.end());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(dlg.ListedTitles(), expected);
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
    HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageW(list, WM_GETFONT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t title[256] = L"";
        ListView_GetItemText(list, i, 0, title, 256);
        RECT text = {0, 0, 0, 0};
        DrawTextW(dc, title, -1, &text, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        RECT label = {};
        ASSERT_TRUE(ListView_GetItemRect(list, i, &label, LVIR_LABEL));
        std::wstring wide(title);
        EXPECT_LE(text.right - text.left, label.right - label.left) << std::string(wide.begin(), wide.end());
    }
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    dlg.Destroy();
}

} // namespace

// Every row of the Office and Windows cleaners has an icon of the program's
// own, not a blank or borrowed one.
TEST_F(ToolWindowsTest, RowIconsAreThePrograms)
{
    std::vector<int> ids;
    for (int r = 0; r < OfficeRowCount; ++r)
        ids.push_back(OfficeRows[r].iconId);
    for (int r = 0; r < WinRowCount; ++r)
        ids.push_back(WindowsRows[r].iconId);
    ids.push_back(5703);   // the Windows tools' fallback
    for (int id : ids) {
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
        const int needed = ui::HeaderTextWidth(list, c);
        EXPECT_GT(needed, 0) << "column " << c << " has no header text";
        EXPECT_GE(ListView_GetColumnWidth(list, c), needed) << "column " << c;
    }
    dlg.Destroy();
}
