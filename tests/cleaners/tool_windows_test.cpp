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

// What the deletion guard kept is named after Clear, in place of "completed":
// an old file in a temporary folder below the Windows folder other than its
// own Temp stays.
TEST_F(ToolWindowsTest, WindowsClearNamesWhatTheGuardKeptInsteadOfCompleted)
{
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring temp = std::wstring(windows) + L"\\ServiceProfiles\\NetworkService\\AppData\\Local\\Temp";
    const std::wstring kept = temp + L"\\kaju-old.tmp";
    MakeFolders(temp);
    ASSERT_TRUE(WriteFileText(kept));
    ASSERT_TRUE(SetAccessedHoursAgo(kept, 72));
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
    CDlgTrackWindows dlg;
    ASSERT_TRUE(dlg.CreateTool(m_parent, 6900));
    std::vector<bool> rows(dlg.CheckedRows().size(), false);
    rows[WinRowTempFiles] = true;
    dlg.SetCheckedRows(rows);
    NextAnswer = IDYES;
    dlg.OnClear();
    EXPECT_TRUE(FileExists(kept));
    ASSERT_EQ(BoxTexts.size(), 2u);
    EXPECT_EQ(BoxTexts[1].find(L"These items are protected and were not deleted:\n" + kept + L": protected: not deleted ("),
              0u)
        << testing::PrintToString(BoxTexts[1]);
    dlg.Destroy();
    DeleteFileW(kept.c_str());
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
