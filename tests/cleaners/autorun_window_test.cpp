// The autostart manager's window in this process, over seeded sources: the
// grouped rows, the check box that moves entries (and goes back when a move
// fails), Run, Kill, Remove, Go to Location, Copy Launch Path, the entry
// menu and the exports as the grid shows the rows.
#include "AutorunFixture.h"
#include "cleaners/AutorunMoves.h"
#include "cleaners/CAutoRunManager.h"
#include "cleaners/CDlgARExportProps.h"
#include "core/ProcessUtils.h"
#include "core/RegistryPaths.h"
#include "core/SystemServices.h"
#include <gtest/gtest.h>
#include <shlobj.h>

using namespace autoruntest;

namespace {

// The answer functions are plain functions and can't carry state, so the texts they are shown are
// collected here. SetUp empties the list before a test, which lets tests check the number of boxes
// as well as their wording.
std::vector<std::wstring> BoxTexts;

int AnswerYes(HWND, LPCWSTR text, LPCWSTR, UINT)
{
    BoxTexts.push_back(text);
    return IDYES;
}

// Declines the question but records it just as AnswerYes does, so a test can tell a refused
// question from one that was not asked.
int AnswerNo(HWND, LPCWSTR text, LPCWSTR, UINT)
{
    BoxTexts.push_back(text);
    return IDNO;
}

// The editor paths handed to NoteLaunch. It reports success without starting anything, so a test
// can count the launches and no editor window is left open.
std::vector<std::wstring> Launched;
bool NoteLaunch(const std::wstring &editor)
{
    Launched.push_back(editor);
    return true;
}

// Wine's shell32 lacks the text of the editor's "Computer" node.
HRESULT ComputerText(LPCWSTR, LPWSTR out, UINT chars)
{
    // Copies at most chars - 1 characters and ends the text with a null, so the caller's buffer is
    // not overrun.
    lstrcpynW(out, L"Computer", chars);
    return S_OK;
}

// Keeps the low byte of a character, which is enough for the ASCII names, keys and messages used
// here. It makes them readable in failure output.
std::string Narrow(const std::wstring &text)
{
    return std::string(text.begin(), text.end());
}

// Reads the key that the registry editor opens at on its next start. A missing value gives an
// empty string, and the text is taken up to its first null.
std::wstring LastRegEditKey()
{
    RawValue v = GetValue(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit",
                          L"LastKey");
    return v.exists ? std::wstring((const wchar_t *)v.bytes.data()) : L"";
}

// Handles what is already queued for this thread and returns without waiting. A caller that
// expects a later message has to wait for it first, as pumpUntil does.
[[maybe_unused]] void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Gives a test a fresh manager window inside a hidden host, over sources that are seeded once for
// the whole suite. The registry and files outlive a single test, so what one test adds stays
// visible to the next unless it is deleted.
class AutorunWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES | ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&icc);
        // Problems are kept as text and not asserted here; SetUp checks them, so the tests
        // themselves fail with the list of what is missing.
        s_seedProblems = SeedAllSources();
    }
    void SetUp() override
    {
        ASSERT_EQ(s_seedProblems, "") << "the seed is incomplete";
        m_parent = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP, 0, 0, 900, 600, nullptr, nullptr, nullptr,
                                   nullptr);
        // The hooks are in place and the records empty before the window is created, so a box or
        // launch during creation would be caught too. AnswerYes is the default; a test that needs
        // a refusal switches to AnswerNo itself.
        SetMessageBoxAnswerFunction(AnswerYes);
        SetRegEditLauncher(NoteLaunch);
        SetIndirectStringLoader(ComputerText);
        BoxTexts.clear();
        Launched.clear();
        ASSERT_TRUE(m_dlg.CreateTool(m_parent, 5400));
    }
    void TearDown() override
    {
        // The manager goes before its host window, and the hooks are taken out after it, so they
        // still apply while it closes.
        m_dlg.Destroy();
        SetMessageBoxAnswerFunction(nullptr);
        SetRegEditLauncher(nullptr);
        SetIndirectStringLoader(nullptr);
        DestroyWindow(m_parent);
    }
    // A missing row is reported as a non-fatal failure and the negative index is still returned,
    // because a fatal assertion can't be used in a function that returns a value. Callers that go
    // on to use the row therefore assert it again.
    int Row(const wchar_t *name, const wchar_t *location)
    {
        int row = m_dlg.FindRow(name, location);
        EXPECT_GE(row, 0) << Narrow(name);
        return row;
    }
    HWND m_parent = nullptr;
    CAutoRunManager m_dlg;
    static std::string s_seedProblems;
};
std::string AutorunWindowTest::s_seedProblems;

TEST_F(AutorunWindowTest, RowsAreGroupedByLocationWithLabelsAndStatuses)
{
    ui::CReportGrid grid = m_dlg.Grid();
    ASSERT_GT(grid.GetItemCount(), 0);
    // The first row has to be a group: the loop below takes the header of an entry from the last
    // group seen, and the list of groups would be empty otherwise.
    ASSERT_TRUE(m_dlg.IsGroupRow(0));
    // Group rows: ascending locations, no check box; each followed by its rows.
    std::vector<std::wstring> groups;
    for (int r = 0; r < grid.GetItemCount(); ++r) {
        if (m_dlg.IsGroupRow(r)) {
            // A state image of 0 means that the list view draws no check box for the row.
            EXPECT_EQ(grid.GetItemState(r, LVIS_STATEIMAGEMASK), 0u);
            groups.push_back(grid.GetItemText(r, 0));
            continue;
        }
        std::wstring header = groups.back();
        EXPECT_NE(header.find(grid.GetItemText(r, CAutoRunManager::ColLocation)), std::wstring::npos);
    }
    // The comparison skips the first five characters of a header and ignores case, as the order is
    // that of the text after them.
    EXPECT_TRUE(std::is_sorted(groups.begin(), groups.end(), [](const std::wstring &a, const std::wstring &b) {
        return lstrcmpiW(a.c_str() + 5, b.c_str() + 5) < 0;
    }));
    // The check tells whether the entry is enabled and the status is separate from it: an enabled
    // entry can be NOT VALID or UNKNOWN, and a disabled one NOT RUNNING or NOT VALID.
    struct Cell {
        const wchar_t *name, *location;
        bool checked;
        const wchar_t *status;
    } cells[] = {
        {L"Kaju Missing", L"Registry: HKCU Run", true, L"NOT VALID"},
        {L"Kaju Disabled", L"Registry: HKCU Run", false, L"NOT RUNNING"},
        {L"notes.txt", L"Current User Startup", true, L"UNKNOWN"},
        {L"Kaju Off Service", L"Services", false, L"NOT VALID"},
    };
    for (const Cell &c : cells) {
        int row = Row(c.name, c.location);
        ASSERT_GE(row, 0);
        EXPECT_EQ(grid.GetCheckState(row), c.checked) << Narrow(c.name);
        EXPECT_EQ(grid.GetItemText(row, CAutoRunManager::ColStatus), c.status) << Narrow(c.name);
    }
    // Group rows are not counted as items, so this number is smaller than the grid's row count.
    EXPECT_EQ(m_dlg.ItemCount(), (int)m_dlg.Entries().size());
    // Every group header fits its column: from where its label starts, the
    // whole text ends within the first column.
    HWND list = grid.Handle();
    for (int r = 0; r < grid.GetItemCount(); ++r) {
        if (!m_dlg.IsGroupRow(r))
            continue;
        RECT bounds = {}, label = {};
        ListView_GetItemRect(list, r, &bounds, LVIR_BOUNDS);
        ListView_GetItemRect(list, r, &label, LVIR_LABEL);
        const std::wstring header = grid.GetItemText(r, 0);
        // Both sides are measured from the list's client area, so a horizontal scroll shifts them
        // alike. With a row starting at 0, a column of 200 pixels and a label starting at 20, the
        // header text may be 180 pixels wide at most.
        const int textEnd = label.left + ListView_GetStringWidth(list, header.c_str());
        EXPECT_LE(textEnd, bounds.left + ListView_GetColumnWidth(list, 0)) << Narrow(header.c_str());
    }
}

TEST_F(AutorunWindowTest, UncheckingMovesTheEntryAndCheckingBringsItBack)
{
    int row = Row(L"Kaju Once", L"Registry: HKCU RunOnce");
    ASSERT_GE(row, 0);
    // Counts are compared with this reading and not with a fixed number, which would depend on the
    // seed and on entries other tests left behind.
    int enabled = m_dlg.EnabledCount();
    m_dlg.Grid().SetCheckState(row, false);  // what a click on the box does
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, RunOnceKey, L"Kaju Once").exists);
    // Disabling is a move: the value leaves the live key and reappears under the mirror root, in a
    // subkey named after its hive and key.
    EXPECT_TRUE(GetValue(HKEY_CURRENT_USER, std::wstring(MirrorRoot) + L"\\HKCU\\RunOnce", L"Kaju Once").exists);
    EXPECT_EQ(m_dlg.EnabledCount(), enabled - 1);
    // The toggle command works on the focused row. The same index is used again, so this also
    // relies on the entry keeping its row after being disabled.
    m_dlg.FocusRow(row);
    m_dlg.RouteCommand(CAutoRunManager::ID_TOGGLE, 1);  // Ctrl+E
    EXPECT_TRUE(m_dlg.Grid().GetCheckState(row));
    EXPECT_TRUE(GetValue(HKEY_CURRENT_USER, RunOnceKey, L"Kaju Once").exists);
    EXPECT_EQ(m_dlg.EnabledCount(), enabled);
    // Moves that succeed are silent; a box here would mean a question or a failure.
    EXPECT_TRUE(BoxTexts.empty());
}

// The check and the count tell the truth when the move fails.
TEST_F(AutorunWindowTest, FailedMoveRevertsTheCheckAndTellsTheUser)
{
    std::wstring startup = ShellDir(CSIDL_STARTUP);
    std::wstring adcu = ShellDir(CSIDL_APPDATA) + L"\\ZN Kaju Group\\Kaju Uninstaller\\ADCU";
    MakeShortcut(startup + L"\\Kaju Stuck.lnk", IdleTarget());
    // The folder must exist before the older file can be put there. That file has the name the
    // shortcut would get when disabled, and this occupied name is what makes the move fail.
    SHCreateDirectoryExW(nullptr, adcu.c_str(), nullptr);
    WriteFileBytes(adcu + L"\\Kaju Stuck.lnk", "older");
    // The shortcut was made after the window had read its sources, so it has no row until they are
    // read again.
    m_dlg.Refresh();
    int row = Row(L"Kaju Stuck.lnk", L"Current User Startup");
    ASSERT_GE(row, 0);
    int enabled = m_dlg.EnabledCount();
    m_dlg.Grid().SetCheckState(row, false);
    // The box is checked again although it was just cleared, the count is back to its old value,
    // and the shortcut is still in the Startup folder. The list thus matches what is on disk.
    EXPECT_TRUE(m_dlg.Grid().GetCheckState(row));
    EXPECT_EQ(m_dlg.EnabledCount(), enabled);
    EXPECT_TRUE(Exists(startup + L"\\Kaju Stuck.lnk"));
    ASSERT_EQ(BoxTexts.size(), 1u);
    EXPECT_EQ(BoxTexts[0], L"The entry could not be moved or deleted; it stays where it was.");
}

// Checking a disabled entry whose name a live command already uses asks,
// showing both commands: "No" keeps everything as it was, "Yes" replaces the
// live command and the list shows the one entry that is left.
TEST_F(AutorunWindowTest, CheckingAnEntryOverALiveCommandAsksFirst)
{
    const std::wstring mirror = std::wstring(MirrorRoot) + L"\\HKCU\\Run";
    SetValue(HKEY_CURRENT_USER, RunKey, L"Kaju Twin", REG_SZ, L"C:\\live.exe");
    SetValue(HKEY_CURRENT_USER, mirror, L"Kaju Twin", REG_SZ, L"C:\\parked.exe");
    m_dlg.Refresh();
    // FindRow goes by name and location, which the live and the disabled twin share, so the
    // disabled one is found by its state. The scan may run past the last row: rows without an
    // entry give null and are passed over.
    auto disabledRow = [&] {
        for (int r = 0; r < 2000; ++r)
            if (const AutorunEntry *e = m_dlg.EntryOfRow(r))
                if (e->name == L"Kaju Twin" && !e->enabled)
                    return r;
        return -1;
    };
    int row = disabledRow();
    ASSERT_GE(row, 0);
    const int enabled = m_dlg.EnabledCount();

    // The refusal comes first because it leaves both values and the list unchanged, so the same
    // row can be checked again for the "Yes" part.
    SetMessageBoxAnswerFunction(AnswerNo);
    m_dlg.Grid().SetCheckState(row, true);
    ASSERT_EQ(BoxTexts.size(), 1u) << "one question, no failure box after it";
    EXPECT_NE(BoxTexts[0].find(L"C:\\live.exe"), std::wstring::npos) << Narrow(BoxTexts[0]);
    EXPECT_NE(BoxTexts[0].find(L"C:\\parked.exe"), std::wstring::npos) << Narrow(BoxTexts[0]);
    EXPECT_FALSE(m_dlg.Grid().GetCheckState(row));
    EXPECT_EQ(m_dlg.EnabledCount(), enabled);
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, RunKey, L"Kaju Twin").bytes, TextBytes(L"C:\\live.exe"));
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, mirror, L"Kaju Twin").bytes, TextBytes(L"C:\\parked.exe"));

    SetMessageBoxAnswerFunction(AnswerYes);
    // Drops the refused question, so that the count below covers the second attempt alone.
    BoxTexts.clear();
    m_dlg.Grid().SetCheckState(row, true);
    EXPECT_EQ(BoxTexts.size(), 1u);
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, RunKey, L"Kaju Twin").bytes, TextBytes(L"C:\\parked.exe"));
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, mirror, L"Kaju Twin").exists);
    // Two rows have become one. The entry left is enabled and carries the command that had been
    // disabled; the former live command is gone.
    EXPECT_EQ(disabledRow(), -1);
    int left = Row(L"Kaju Twin", L"Registry: HKCU Run");
    ASSERT_GE(left, 0);
    EXPECT_TRUE(m_dlg.EntryOfRow(left)->enabled);
    EXPECT_EQ(m_dlg.EntryOfRow(left)->launchPath, L"C:\\parked.exe");
    // The value would otherwise remain in the Run key for the tests that follow.
    DeleteRunValue(HKEY_CURRENT_USER, RunKey, L"Kaju Twin");
}

// A Run value added by another program while the window is open shows
// without a manual refresh, and one removed leaves the list.
TEST_F(AutorunWindowTest, RunValuesChangedWhileTheWindowIsOpenShowUp)
{
    const wchar_t *const name = L"Kaju Added Later";
    // The name must be absent at the start, or the first wait would succeed at once without
    // showing that the window noticed a change.
    ASSERT_LT(m_dlg.FindRow(name, L"Registry: HKCU Run"), 0);
    SetValue(HKEY_CURRENT_USER, RunKey, name, REG_SZ, IdleTarget());
    // Waits until the row's presence equals wanted, for 60 seconds at most. Timer messages reach
    // the window only if this thread dispatches them, hence the Pump in the loop. A single wait
    // lasts up to 1000 ms, so the deadline is checked even when no message arrives. The final
    // lookup decides the result, also after a timeout.
    auto pumpUntil = [&](bool wanted) {
        // The window's own timer does the work; this waits for its messages.
        ULONGLONG deadline = GetTickCount64() + 60000;
        while ((m_dlg.FindRow(name, L"Registry: HKCU Run") >= 0) != wanted && GetTickCount64() < deadline) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
            Pump();
        }
        return (m_dlg.FindRow(name, L"Registry: HKCU Run") >= 0) == wanted;
    };
    EXPECT_TRUE(pumpUntil(true)) << "the added value never appeared";
    HKEY key = nullptr;
    // The value is deleted straight in the registry and not through the window, as another program
    // would do it.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, RunKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    RegDeleteValueW(key, name);
    RegCloseKey(key);
    EXPECT_TRUE(pumpUntil(false)) << "the removed value stayed";
}

TEST_F(AutorunWindowTest, RunStartsTheExecutableWithoutArgumentsAndKillEndsIt)
{
    std::wstring idle = IdleTarget();
    // A copy already running would satisfy the wait below without Run having started anything.
    ASSERT_FALSE(FindProcessByPath(idle.c_str(), FALSE));
    int row = Row(L"Kaju Expand", L"Registry: HKLM Run");  // "...idle_target.exe -q"
    ASSERT_GE(row, 0);
    m_dlg.FocusRow(row);
    ASSERT_TRUE(m_dlg.CanRun());
    m_dlg.RouteCommand(CAutoRunManager::ID_RUN, 0);
    ASSERT_TRUE(WaitForProcess(idle, true));
    // The row is looked up afresh, since starting the program updates the list. Comparing it with
    // the focused row shows that the focus stayed on the entry, and the Kill command below depends
    // on that.
    row = Row(L"Kaju Expand", L"Registry: HKLM Run");
    EXPECT_EQ(m_dlg.Grid().GetItemText(row, CAutoRunManager::ColStatus), L"RUNNING");
    EXPECT_EQ(m_dlg.FocusedRow(), row);
    EXPECT_TRUE(m_dlg.CanKill());
    EXPECT_FALSE(m_dlg.CanRun());

    m_dlg.RouteCommand(CAutoRunManager::ID_KILL, 0);
    // One box in total: Run asked nothing, and Kill asked once before ending the process.
    ASSERT_EQ(BoxTexts.size(), 1u);
    EXPECT_EQ(BoxTexts[0], L"Are you sure you want to close selected the application?\nAny unsaved data will be lost! ");
    EXPECT_TRUE(WaitForProcess(idle, false));
}

TEST_F(AutorunWindowTest, GoToLocationOpensTheRealKeyOrTheServiceKey)
{
    // For a disabled entry the expected key is the live Run key, not the mirror key where its
    // value is stored. A service leads to the key of its service name, which differs from the name
    // shown in the list.
    struct Case {
        const wchar_t *name, *location, *key;
    } cases[] = {
        {L"Kaju Disabled", L"Registry: HKCU Run", L"HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"},
        {L"Kaju Machine Once", L"Registry: HKLM RunOnce",
         L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
        {L"Kaju Auto Service", L"Services", L"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\KajuAutoSvc"},
    };
    for (const Case &c : cases) {
        int row = Row(c.name, c.location);
        ASSERT_GE(row, 0);
        m_dlg.FocusRow(row);
        m_dlg.RouteCommand(CAutoRunManager::ID_GO_TO_LOCATION, 0);
        std::wstring last = LastRegEditKey(), key = c.key;
        // The stored path may begin with the editor's root node, as in
        // "Computer\HKEY_CURRENT_USER\...", so its end is what gets compared. The length check
        // comes first because the subtraction would wrap around for a shorter path.
        ASSERT_GE(last.size(), key.size());
        EXPECT_EQ(Narrow(last.substr(last.size() - key.size())), Narrow(key));
    }
    EXPECT_EQ(Launched.size(), 3u);
}

TEST_F(AutorunWindowTest, CopyLaunchPathPutsTheCommandOnTheClipboard)
{
    int row = Row(L"Kaju Expand", L"Registry: HKLM Run");
    ASSERT_GE(row, 0);
    m_dlg.FocusRow(row);
    m_dlg.RouteCommand(CAutoRunManager::ID_COPY_LAUNCH_PATH, 0);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    // The handle belongs to the clipboard, so the text is copied before the clipboard is closed
    // and the handle is not freed. Without Unicode text the handle is null and the comparison
    // fails on an empty string.
    std::wstring text = data ? (const wchar_t *)GlobalLock(data) : L"";
    if (data)
        GlobalUnlock(data);
    CloseClipboard();
    // The command is copied as it is registered, with the variable unexpanded and the argument
    // kept.
    EXPECT_EQ(text, L"%KAJU_IDLE%\\idle_target.exe -q");
}

TEST_F(AutorunWindowTest, EntryMenuOfAServiceEndsWithWindowsServices)
{
    struct Case {
        const wchar_t *name, *location, *first, *last;
        bool runEnabled;
    } cases[] = {
        {L"Kaju Auto Service", L"Services", L"Disable Auto Starting", L"Open Windows Services", false},
        {L"Kaju Disabled", L"Registry: HKCU Run", L"Enable Auto Starting", L"Properties", true},
    };
    for (const Case &c : cases) {
        // The menu is built for the focused row. Its first item offers the opposite of the entry's
        // present state: Disable for the enabled service, Enable for the disabled Run value.
        m_dlg.FocusRow(Row(c.name, c.location));
        HMENU menu = m_dlg.BuildEntryMenu();
        ASSERT_TRUE(menu);
        int count = GetMenuItemCount(menu);
        wchar_t text[128] = L"";
        GetMenuStringW(menu, count - 1, text, 128, MF_BYPOSITION);
        EXPECT_STREQ(text, c.last);
        GetMenuStringW(menu, 0, text, 128, MF_BYPOSITION);
        EXPECT_STREQ(text, c.first);
        bool runGrayed = GetMenuState(menu, CAutoRunManager::ID_RUN_PROCESS, MF_BYCOMMAND) & MF_GRAYED;
        EXPECT_EQ(!runGrayed, c.runEnabled) << Narrow(c.name);
        // The menu is not attached to a window, so the caller has to destroy it.
        DestroyMenu(menu);
    }
}

TEST_F(AutorunWindowTest, RemoveSelectedDeletesTheValueAndTheRow)
{
    SetValue(HKEY_CURRENT_USER, RunKey, L"Kaju Doomed", REG_SZ, L"C:\\Nowhere\\doomed.exe");
    m_dlg.Refresh();
    // Taken after the refresh, so the new entry is included and its removal must lower the count
    // by exactly one.
    int count = m_dlg.ItemCount();
    m_dlg.FocusRow(Row(L"Kaju Doomed", L"Registry: HKCU Run"));
    m_dlg.RouteCommand(CAutoRunManager::ID_REMOVE, 0);
    ASSERT_EQ(BoxTexts.size(), 1u);
    EXPECT_EQ(BoxTexts[0], L"Are you sure you want to delete the selected item?");
    // The value must leave the registry as well as the list; a row that was merely hidden would
    // return with the next refresh.
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, RunKey, L"Kaju Doomed").exists);
    EXPECT_EQ(m_dlg.FindRow(L"Kaju Doomed", L"Registry: HKCU Run"), -1);
    EXPECT_EQ(m_dlg.ItemCount(), count - 1);
}

TEST_F(AutorunWindowTest, ExportsFollowTheGridAndLeaveCollapsedGroupsOut)
{
    std::wstring path = L"C:\\grid.txt";
    // One chosen column keeps the lines short enough to check by length: "Location", a TAB and the
    // line break are 8 + 1 + 2 = 11 characters.
    ASSERT_TRUE(m_dlg.ExportToFile(1, path, {L"Location"}));
    std::vector<BYTE> bytes = FileBytes(path);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    // Skips the two bytes of the mark and halves the rest to get characters: a file of 24 bytes
    // holds 11 of them.
    std::wstring text((const wchar_t *)(bytes.data() + 2), (bytes.size() - 2) / 2);
    EXPECT_EQ(text.substr(0, 11), L"Location\t\r\n");
    size_t lines = 0;
    for (size_t at = text.find(L"\r\n"); at != std::wstring::npos; at = text.find(L"\r\n", at + 1))
        ++lines;
    // One line per entry plus the caption line. Group rows add none, or the number would be
    // higher.
    EXPECT_EQ(lines, (size_t)m_dlg.ItemCount() + 1);

    // Built while the groups are still open, so its row count is the full one that the collapsed
    // export is measured against.
    AutorunExportTable all = m_dlg.BuildExportTable(
        {L"Startup Name", L"Launch Path", L"Description", L"Publisher", L"Status", L"Location"});
    EXPECT_EQ(all.captions, (std::vector<std::wstring>{L"Startup Name", L"Launch Path", L"Description",
                                                       L"Publisher", L"Status", L"Location"}));
    // Collapsing the first group leaves its rows out.
    size_t firstGroupRows = 0;
    // Counting starts below the group row at 0 and stops at the next group or at the end of the
    // grid. It has to happen before the collapse, which takes these rows out of the grid.
    for (int r = 1; r < m_dlg.Grid().GetItemCount() && !m_dlg.IsGroupRow(r); ++r)
        ++firstGroupRows;
    m_dlg.ToggleGroup(0);
    EXPECT_EQ(m_dlg.BuildExportTable({L"Location"}).rows.size(), all.rows.size() - firstGroupRows);
}

TEST(AutorunExportChoice, ColumnChoiceIsKeptInTheSettings)
{
    // With nothing saved yet, all six columns are chosen. The load must come before the save for
    // that default to be seen.
    std::vector<bool> first = LoadExportColumnChoice();
    EXPECT_EQ(first, std::vector<bool>(6, true));
    // A mixed choice is saved, so neither the default nor a list of equal values could pass for
    // the stored one.
    SaveExportColumnChoice({true, false, false, false, false, true});
    EXPECT_EQ(LoadExportColumnChoice(), (std::vector<bool>{true, false, false, false, false, true}));
}

} // namespace
