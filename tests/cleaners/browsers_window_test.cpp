// The browsers traces cleaner window: 28 rows in five groups, check boxes
// kept in TrackCleaner\Browsers\*, the context commands, and the Clear
// command running the checked rows through the "Processing" dialog.
#include "BrowserFixture.h"
#include "cleaners/BrowserTraceItems.h"
#include "cleaners/CDlgTrackBrowsers.h"
#include "core/SettingsStore.h"
#include "core/SystemServices.h"
#include <gtest/gtest.h>
#include <shlwapi.h>

namespace {

// Drives the real dialog inside a visible frame and compares its check boxes, its stored settings
// and the files it deletes. Message boxes are diverted to Answer, which records them here so that
// no test waits for a user. A row number means the same row in kExpected, BrowserTraceItems and
// the list view: 0 to 4 are IE, 5 to 10 Firefox, 11 to 16 Chrome, 17 to 21 Opera and 22 to 27
// Edge. Tests that need given states save them before calling Open.
struct Box {
    std::wstring text;
    UINT style;
};
std::vector<Box> g_boxes;
// Answering yes lets a cleaning run pass its confirmation; the boxes are kept in the order they
// appeared.
int Answer(HWND, LPCWSTR text, LPCWSTR, UINT style)
{
    g_boxes.push_back({text, style});
    return IDYES;
}

// The exact sections and value names of the 28 rows.
const wchar_t* const kExpected[BrowserOptionCount][2] = {
    {L"TrackCleaner\\Browsers\\IE\\", L"Clear History of Visited Internet Web Pages"},
    {L"TrackCleaner\\Browsers\\IE\\", L"Delete Address Bar History"},
    {L"TrackCleaner\\Browsers\\IE\\", L"Delete Temporary Internet Files"},
    {L"TrackCleaner\\Browsers\\IE\\", L"Delete Cookies"},
    {L"TrackCleaner\\Browsers\\IE\\", L"Delete Index.dat files"},
    {L"TrackCleaner\\Browsers\\FF\\", L"Clear History of Visited Internet Web Pages"},
    {L"TrackCleaner\\Browsers\\FF\\", L"Delete Temporary Internet Files"},
    {L"TrackCleaner\\Browsers\\FF\\", L"Delete Cookies"},
    {L"TrackCleaner\\Browsers\\FF\\", L"Delete Download History"},
    {L"TrackCleaner\\Browsers\\FF\\", L"Delete Form History"},
    {L"TrackCleaner\\Browsers\\FF\\", L"Delete Session History"},
    {L"TrackCleaner\\Browsers\\CHR\\", L"Clear History of Visited Internet Web Pages"},
    {L"TrackCleaner\\Browsers\\CHR\\", L"Delete Temporary Internet Files"},
    {L"TrackCleaner\\Browsers\\CHR\\", L"Delete Cookies"},
    {L"TrackCleaner\\Browsers\\CHR\\", L"Delete Download History"},
    {L"TrackCleaner\\Browsers\\CHR\\", L"Delete Form History"},
    {L"TrackCleaner\\Browsers\\CHR\\", L"Delete Session History"},
    {L"TrackCleaner\\Browsers\\Opera\\", L"Clear History of Visited Internet Web Pages"},
    {L"TrackCleaner\\Browsers\\Opera\\", L"Delete Download History"},
    {L"TrackCleaner\\Browsers\\Opera\\", L"Delete Temporary Internet Files"},
    {L"TrackCleaner\\Browsers\\Opera\\", L"Delete Cookies"},
    {L"TrackCleaner\\Browsers\\Opera\\", L"Delete Session History"},
    {L"TrackCleaner\\Browsers\\EDGE\\", L"Clear History of Visited Internet Web Pages"},
    {L"TrackCleaner\\Browsers\\EDGE\\", L"Delete Temporary Internet Files"},
    {L"TrackCleaner\\Browsers\\EDGE\\", L"Delete Cookies"},
    {L"TrackCleaner\\Browsers\\EDGE\\", L"Delete Download History"},
    {L"TrackCleaner\\Browsers\\EDGE\\", L"Delete Form History"},
    {L"TrackCleaner\\Browsers\\EDGE\\", L"Delete Session History"},
};

// Reads a row's setting by the literal names above, not through the code under test, so a renamed
// section or value shows up. The starting 0xFFFF is neither 0 nor 1, so a read that leaves it
// untouched fails the comparison.
DWORD Stored(int row)
{
    DWORD value = 0xFFFF;
    ReadSettingDword(kExpected[row][0], kExpected[row][1], value);
    return value;
}

class BrowsersWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list is global, so boxes from an earlier test would spoil the counts.
        g_boxes.clear();
        SetMessageBoxAnswerFunction(&Answer);
        m_frame = CreateWindowExW(0, L"STATIC", L"Browsers Cleaner test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 500,
                                  nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        // The dialog goes before the frame that holds it; a test that never called Open has no
        // dialog window to destroy.
        if (m_dialog.IsWindow())
            DestroyWindow(m_dialog.Handle());
        DestroyWindow(m_frame);
        SetMessageBoxAnswerFunction(nullptr);
    }
    // ShowWindow returns whether the window was visible before, not success, so the comparison
    // accepts both answers and the result rests on CreateTool.
    bool Open() { return m_dialog.CreateTool(m_frame, CDlgTrackBrowsers::TemplateId) && ShowWindow(m_dialog.Handle(), SW_SHOW) >= 0; }
    void Select(int row)
    {
        LVITEMW state = {};
        // The mask names the bits to change. The group commands take their browser from the row
        // selected here.
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        m_dialog.List().SendMsg(LVM_SETITEMSTATE, row, (LPARAM)&state);
    }

    HWND m_frame = nullptr;
    CDlgTrackBrowsers m_dialog;
};

} // namespace

TEST_F(BrowsersWindowTest, TheTwentyEightStatesAreSavedAndRestored)
{
    // A missing value reads unchecked and is written as 0.
    std::vector<bool> first = LoadBrowserCheckStates();
    ASSERT_EQ((size_t)BrowserOptionCount, first.size());
    // Loading has to come first: it is what writes the zeros that Stored then finds.
    for (int row = 0; row < BrowserOptionCount; ++row) {
        EXPECT_FALSE(first[row]);
        EXPECT_EQ(0u, Stored(row)) << row;
    }
    // Every row alone, then a mixed pattern, through the settings and back.
    for (int lit = -1; lit < BrowserOptionCount; ++lit) {
        // With lit at -1 the pattern is the mixed one, rows 1, 4, 7 and so on up to 25; from 0 to
        // 27 just the row numbered lit is set. A single lit row exposes two rows that share one
        // setting.
        std::vector<bool> pattern(BrowserOptionCount);
        for (int row = 0; row < BrowserOptionCount; ++row)
            pattern[row] = lit < 0 ? row % 3 == 1 : row == lit;
        SaveBrowserCheckStates(pattern);
        for (int row = 0; row < BrowserOptionCount; ++row)
            ASSERT_EQ(pattern[row] ? 1u : 0u, Stored(row)) << "row " << row << " pattern " << lit;
        ASSERT_EQ(pattern, LoadBrowserCheckStates()) << "pattern " << lit;
    }
}

TEST_F(BrowsersWindowTest, RowsStatesAndContextCommands)
{
    std::vector<bool> pattern(BrowserOptionCount);
    // The first row, one in the middle and the last, in three different groups.
    pattern[0] = pattern[9] = pattern[27] = true;
    SaveBrowserCheckStates(pattern);
    ASSERT_TRUE(Open());
    ASSERT_EQ(BrowserOptionCount, m_dialog.List().GetItemCount());
    EXPECT_EQ(pattern, m_dialog.CheckStates()) << "the window shows the stored states";
    wchar_t text[128] = {};
    ListView_GetItemText(m_dialog.List().Handle(), 13, 0, text, 128);
    EXPECT_STREQ(L"Delete Cookies", text);

    Select(13); // a Chrome row
    m_dialog.OnCheckCommand(CDlgTrackBrowsers::CheckGroupCommand);
    // Rows 11 to 16 become checked while 0, 9 and 27 keep their marks, nine in all: the command
    // adds to the other groups' states and does not reset them.
    for (int row = 0; row < BrowserOptionCount; ++row)
        EXPECT_EQ(pattern[row] || (row >= 11 && row <= 16), m_dialog.CheckStates()[row]) << row;
    m_dialog.OnCheckCommand(CDlgTrackBrowsers::UncheckAllCommand);
    EXPECT_EQ(std::vector<bool>(BrowserOptionCount, false), m_dialog.CheckStates());
    m_dialog.OnCheckCommand(CDlgTrackBrowsers::CheckAllCommand);
    EXPECT_EQ(std::vector<bool>(BrowserOptionCount, true), m_dialog.CheckStates());
    // Row 23 belongs to Edge, so from a fully checked list rows 22 to 27 are cleared and 0 to 21
    // stay.
    Select(23);
    m_dialog.OnCheckCommand(CDlgTrackBrowsers::UncheckGroupCommand);
    for (int row = 0; row < BrowserOptionCount; ++row)
        EXPECT_EQ(row < 22, m_dialog.CheckStates()[row]) << row;

    // Closing writes the window's states to the settings, which the loop then reads back directly.
    m_dialog.OnAppClosing();
    for (int row = 0; row < BrowserOptionCount; ++row)
        EXPECT_EQ(row < 22 ? 1u : 0u, Stored(row)) << row;
}

TEST_F(BrowsersWindowTest, ClearRunsTheCheckedRowsOnly)
{
    browserfixture::Build();
    std::wstring edge = browserfixture::LocalAppData() + L"\\Microsoft\\Edge\\User Data\\Default\\";
    std::wstring chrome = browserfixture::LocalAppData() + L"\\Google\\Chrome\\User Data\\Default\\";
    ASSERT_TRUE(Open());
    // Opening restores stored states, which an earlier test may have left checked.
    m_dialog.OnCheckCommand(CDlgTrackBrowsers::UncheckAllCommand);

    m_dialog.OnClean(); // nothing checked: the warning, no run
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ(L"There are no checked items.\nYou must check at least one item to proceed.", g_boxes[0].text);

    g_boxes.clear();
    m_dialog.List().SetItemCheck(27, true); // Edge: session history only
    m_dialog.OnClean();
    ASSERT_EQ(2u, g_boxes.size());
    EXPECT_EQ(L"Are you sure you want to clear all selected history?", g_boxes[0].text);
    EXPECT_EQ(L"Track cleaning operations for the selected items is completed!", g_boxes[1].text);
    // Three outcomes tell the row's reach: its own file is gone, another Edge file whose row was
    // unchecked remains, and the file of the same name in Chrome's profile remains.
    EXPECT_FALSE(PathFileExistsW((edge + L"Current Session").c_str()));
    EXPECT_TRUE(PathFileExistsW((edge + L"History").c_str()));
    EXPECT_TRUE(PathFileExistsW((chrome + L"Current Session").c_str()));
}

// Every row tells its browser: by the group headers where the list view has
// groups, else by name in the row; and each group has its own icon.
TEST_F(BrowsersWindowTest, EveryRowNamesItsBrowser)
{
    ASSERT_TRUE(Open());
    HWND list = m_dialog.List().Handle();
    // Asked of the control itself, since group view is not available in each environment; the
    // answer decides where the browser's name is looked for.
    const bool grouped = SendMessageW(list, LVM_ISGROUPVIEWENABLED, 0, 0) != 0;
    for (int row = 0; row < BrowserOptionCount; ++row) {
        const int group = BrowserTraceItems[row].groupId;
        wchar_t text[128] = {};
        if (grouped) {
            // The structure's size must be filled in before the call, and cchHeader counts
            // characters, not bytes. The message finds the group by its id, not by its position.
            LVGROUP header = {};
            header.cbSize = sizeof(header);
            header.mask = LVGF_HEADER;
            header.pszHeader = text;
            header.cchHeader = 128;
            SendMessageW(list, LVM_GETGROUPINFO, group, (LPARAM)&header);
        } else {
            ListView_GetItemText(list, row, 1, text, 128);
        }
        EXPECT_STREQ(BrowserGroupHeader(group), text) << "row " << row;
        // Loaded from the running program's own module, so the icons must be linked into this
        // test. Without LR_SHARED the caller owns the icon and destroys it below.
        HICON icon = (HICON)LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(BrowserTraceItems[row].iconId),
                                       IMAGE_ICON, 32, 32, 0);
        EXPECT_TRUE(icon != nullptr) << "no icon resource for row " << row;
        if (icon)
            DestroyIcon(icon);
    }
}
