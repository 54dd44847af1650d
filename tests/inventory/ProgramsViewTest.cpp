// The installed-programs view in this process, over programs that the test
// script installed (an NSIS setup, a Windows Installer package) and entries
// it added: view types, sort, search, details page, status count, reload on
// a change of the Uninstall key, uninstall and repair from the menu, links,
// exports, and what the user has (selection, search, commands) across and
// during a reload.
#include "core/CIniData.h"
#include "core/RegistryPaths.h"
#include "core/SettingsStore.h"
#include "core/SystemServices.h"
#include "inventory/CDlgExportProps.h"
#include "inventory/CDlgUninSameLocWarn.h"
#include "inventory/CUninstallerDefDlg.h"
#include "inventory/ProgramListRules.h"
#include "inventory/ProgramsRefresh.h"
#include "inventory/UninstallWizardLink.h"
#include "ui/Dpi.h"
#include "tests/common/WinTestSupport.h"
#include "shell/WorkerSignals.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// Targets that the view asked to open, in order, recorded by NoteOpen and not opened. SetUp
// empties it, so a test can compare the whole vector: an extra entry fails as surely as a missing
// one.
std::vector<std::wstring> Opened;
void NoteOpen(const std::wstring& target)
{
    // Records the target and opens nothing; SetUp installs this function as the view's shell
    // opener and TearDown takes it out again.
    Opened.push_back(target);
}

// Texts of the message boxes asked for since SetUp. Tests also use it to prove that no box came
// up, by expecting it to be empty.
std::vector<std::wstring> BoxTexts;
// Answers at once with Yes, so no real box can block the test thread in a modal loop. The window,
// caption and style are ignored; what a test can check afterwards is the text.
int AnswerYes(HWND, LPCWSTR text, LPCWSTR, UINT)
{
    BoxTexts.push_back(text);
    return IDYES;
}

// The Registry Editor as the view would start it: recorded, and started or not.
std::vector<std::wstring> Editors;
// Launcher for the case where the editor starts: the call is recorded and reported as a success.
// EditorFails below records in the same way and differs in its result alone, so a test can expect
// one recorded call from either.
bool EditorStarts(const std::wstring& editor)
{
    Editors.push_back(editor);
    return true;
}
bool EditorFails(const std::wstring& editor)
{
    Editors.push_back(editor);
    return false;
}
// Wine's shell has no text for the editor's top node.
HRESULT ComputerText(LPCWSTR, LPWSTR out, UINT chars)
{
    // lstrcpynW cuts the text to the caller's buffer and ends it with a null, so a short buffer is
    // not overrun.
    lstrcpynW(out, L"Computer", static_cast<int>(chars));
    return S_OK;
}

// Makes wide text printable in a test's failure message. Characters of 128 and above become '?',
// so the result is for reading and is not used in comparisons.
std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// Empties the thread's message queue and returns without waiting for more. The view takes a
// finished load's result from a dispatched message, so its rows can change during this call.
void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Dispatches messages until the condition holds. The bound only stops a
// broken build from hanging; a pass never depends on it.
template <typename Condition> bool WaitPumping(Condition condition, DWORD boundMs = 60000)
{
    const ULONGLONG end = GetTickCount64() + boundMs;
    while (!condition()) {
        if (GetTickCount64() > end)
            return false;
        // Sleeps until a message arrives, but for no more than 50 ms. The time limit matters
        // because some conditions, such as a marker file written by another process, come true
        // without a message to wake this thread.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        Pump();
    }
    return true;
}

// Waits for the condition without dispatching: a view waiting for its next
// list stays so until messages are dispatched again.
template <typename Condition> bool WaitWithoutPumping(Condition condition, DWORD boundMs = 60000)
{
    const ULONGLONG end = GetTickCount64() + boundMs;
    while (!condition()) {
        if (GetTickCount64() > end)
            return false;
        // Gives up the time slice instead of waiting for messages, so another thread can make the
        // condition true while this thread's queue stays as it is.
        SwitchToThread();
    }
    return true;
}

// Runs a command to its end and tells whether it exited with 0. A process that could not be
// started gives false as well. Nothing is dispatched during the wait, so what the command changed
// reaches the view's rows when a test pumps afterwards.
bool RunAndWait(const std::wstring& commandLine)
{
    // CreateProcessW may write into its command line, so it gets a mutable copy with its own
    // ending null and not the constant string.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return false;
    WaitForSingleObject(pi.hProcess, INFINITE);
    // Starts as a failure, so an exit code that cannot be read does not count as success.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code == 0;
}

// Reads one column from top to bottom. Index i in the result is row i of the control, and callers
// rely on that to turn a found name back into a row number.
std::vector<std::wstring> ColumnTexts(ui::CListView view, int column)
{
    std::vector<std::wstring> texts;
    for (int i = 0; i < view.GetItemCount(); ++i)
        texts.push_back(view.GetItemText(i, column));
    return texts;
}

bool Contains(const std::vector<std::wstring>& texts, const std::wstring& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Reads an exported file as UTF-16 text without its byte order mark. A missing file or a missing
// mark comes back as a text in angle brackets, so the caller's comparison fails and prints the
// reason.
std::wstring ReadExport(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return L"<missing>";
    // Room for 1 << 20 = 1,048,576 bytes, filled by a single read. The resize below cuts the
    // buffer to the bytes that were read.
    std::string bytes(1 << 20, '\0');
    DWORD read = 0;
    ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE')
        return L"<no byte order mark>";
    // Skips the two mark bytes and halves the rest to count characters: a file of 10 bytes gives
    // (10 - 2) / 2 = 4 of them.
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
}

// Display names of the programs that must be installed before these tests run. Three share the
// start "Kaju View" and the Windows Installer one does not, which is why a search for "kaju view"
// is expected to find three.
const wchar_t NsisName[] = L"Kaju View NSIS";
const wchar_t RepairName[] = L"Kaju View Repair";
const wchar_t MsiName[] = L"Kaju Fixture MSI";
const wchar_t LinksName[] = L"Kaju View Links";

// Gives each test a new view in a hidden host window, with its first load finished and with shell
// opens and message boxes caught. The installed programs and the stored settings outlive a test,
// so one that changes them has to put them back.
class ProgramsViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Registers the list view and link control classes once for the suite; creating such a
        // control before its class is registered would fail.
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES | ICC_LISTVIEW_CLASSES | ICC_LINK_CLASS};
        InitCommonControlsEx(&icc);
    }
    void SetUp() override
    {
        Opened.clear();
        BoxTexts.clear();
        // Both hooks are set before the view exists, so nothing it does from its creation on can
        // open a real target or show a real box.
        CUninstallerDefDlg::SetShellOpener(NoteOpen);
        SetMessageBoxAnswerFunction(AnswerYes);
        // Every test starts from the defaults: Details, sorted by name.
        DeleteSettingValues(L"Uninstaller\\", L"ViewType");
        // Removes the stored grid layout, so columns and sorting left by an earlier test's view do
        // not carry over. The layout-reset test also needs this key to be absent at its start.
        RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\AllProgramsReportGridSettings");
        // Never shown: tests that run beside this one take screenshots of
        // the same display.
        m_parent = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP, 0, 0, 1000, 700, nullptr, nullptr, nullptr,
                                   nullptr);
        OpenView();
    }
    void TearDown() override
    {
        // The view goes first, while its host window and both hooks are still there. Destroying
        // the host first would take the child windows away from under the view object.
        m_view.reset();
        DestroyWindow(m_parent);
        CUninstallerDefDlg::SetShellOpener(nullptr);
        SetMessageBoxAnswerFunction(nullptr);
    }
    // Creates the view and waits for its first list. Tests may call it again after resetting
    // m_view to get a second view within the same test.
    void OpenView()
    {
        m_view = std::make_unique<CUninstallerDefDlg>();
        ASSERT_TRUE(m_view->CreateTool(m_parent, 5021));
        m_view->Move(0, 0, 1000, 700);
        // Sets the view's own visible style although the host stays hidden. Tests therefore look
        // at WS_VISIBLE in the style; IsWindowVisible would be false because of the host.
        m_view->Show(SW_SHOW);
        // Both halves are needed: before the first load starts the view is not loading either, so
        // the load count tells "finished" from "not yet begun".
        ASSERT_TRUE(WaitPumping([&] { return m_view->LoadCount() >= 1 && !m_view->IsLoading(); }));
    }
    // Picks the control that shows the programs now: the grid for view type 2 (Details), the list
    // for types 0 and 1. Names() goes through it, so the same check works in each view type.
    ui::CListView Shown() const
    {
        return m_view->ViewType() == 2 ? ui::CListView(m_view->Grid().Handle()) : m_view->List();
    }
    std::vector<std::wstring> Names() const { return ColumnTexts(Shown(), CUninstallerDefDlg::ColName); }
    // Selects by display name and then pumps, so that work posted by the selection is done before
    // the caller looks. A test that must hold a reload back has to call SelectProgram directly,
    // because this pump would let the reload finish.
    bool Select(const wchar_t* name)
    {
        if (!m_view->SelectProgram(name))
            return false;
        Pump();
        return true;
    }
    // Sends the view the notification that a click on a grid column header produces, without
    // moving a mouse over a window that is not on screen.
    void ClickGridHeader(int column)
    {
        NMLISTVIEW click = {};
        click.hdr.hwndFrom = m_view->Grid().Handle();
        click.hdr.idFrom = CUninstallerDefDlg::IDC_GRID;
        click.hdr.code = LVN_COLUMNCLICK;
        // A column click belongs to no row, so the item is -1 and the column travels in iSubItem.
        click.iItem = -1;
        click.iSubItem = column;
        SendMessageW(m_view->Handle(), WM_NOTIFY, CUninstallerDefDlg::IDC_GRID, reinterpret_cast<LPARAM>(&click));
    }
    HWND m_parent = nullptr;
    std::unique_ptr<CUninstallerDefDlg> m_view;
};

} // namespace

TEST_F(ProgramsViewTest, OpensInDetailsWithTheInstalledProgramsAndTheirCount)
{
    // Starts at a value that is no view type, so the 2 expected below must have come from the
    // settings. SetUp deleted the stored type; opening the view wrote it.
    DWORD viewType = 9;
    ASSERT_TRUE(ReadSettingDword(L"Uninstaller\\", L"ViewType", viewType));
    EXPECT_EQ(viewType, 2u);
    EXPECT_EQ(m_view->ViewType(), 2);
    EXPECT_NE(m_view->Grid().GetStyle() & WS_VISIBLE, 0);
    const auto names = Names();
    for (const wchar_t* name : {NsisName, RepairName, MsiName, LinksName})
        EXPECT_TRUE(Contains(names, name)) << Narrow(name);
    EXPECT_FALSE(Contains(names, L"Kaju View Part")) << "a system component is hidden";
    // The view's own count and the control's count are kept apart; a mismatch would mean rows that
    // were filtered but not handed to the grid, or the reverse.
    EXPECT_EQ(m_view->GridCount(), m_view->Grid().GetItemCount());
    EXPECT_EQ(m_view->StatusText(), L"Installations: " + std::to_wstring(m_view->Grid().GetItemCount()));
    // The NSIS program's row as the grid shows it.
    const int row = static_cast<int>(std::find(names.begin(), names.end(), NsisName) - names.begin());
    ui::CReportGrid grid = m_view->Grid();
    EXPECT_EQ(grid.GetItemText(row, CUninstallerDefDlg::ColVersion), L"2.5.1");
    EXPECT_EQ(grid.GetItemText(row, CUninstallerDefDlg::ColCompany), L"Kaju Fixtures Ltd");
    EXPECT_EQ(grid.GetItemText(row, CUninstallerDefDlg::ColType), L"32-bit");
    // One date form wherever a date is shown: the user's short date.
    SYSTEMTIME date = {};
    date.wYear = 2019;
    date.wMonth = 3;
    date.wDay = 15;
    wchar_t shortDate[64] = L"";
    // The expected text comes from the same user locale as the view's, so the test holds under any
    // regional date format.
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr, shortDate, 64);
    EXPECT_EQ(grid.GetItemText(row, CUninstallerDefDlg::ColDate), shortDate);
    ASSERT_TRUE(Select(NsisName));
    // The details page must agree with the grid cell for the same program, not merely show some
    // date.
    EXPECT_EQ(m_view->Details().ShownValue(CDlgProgramDetails::DET_DATE), shortDate);
}

// The date's source: "InstallDate" only while "Use Reg Install Date" is set
// (the prefix's setting); without it, or without the value, the time the
// entry was written (today). Every date in the user's short format.
TEST_F(ProgramsViewTest, DatesComeFromInstallDateOnlyWhenTheSettingAsksForIt)
{
    auto shortDate = [](WORD year, WORD month, WORD day) {
        SYSTEMTIME date = {};
        date.wYear = year;
        date.wMonth = month;
        date.wDay = day;
        wchar_t text[64] = L"";
        GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr, text, 64);
        return std::wstring(text);
    };
    // Today's date is the expected answer wherever InstallDate is not used, because the test
    // entries were written shortly before this run.
    SYSTEMTIME now;
    GetLocalTime(&now);
    const std::wstring today = shortDate(now.wYear, now.wMonth, now.wDay);
    // Looks the row up again on each call, since a reload may move it. A program that is gone
    // yields "<not listed>", which fails the comparison with a clear text and avoids asking for a
    // row past the end.
    auto dateOf = [&](const wchar_t* name) {
        const auto names = Names();
        const auto at = std::find(names.begin(), names.end(), name);
        return at == names.end() ? std::wstring(L"<not listed>")
                                 : m_view->Grid().GetItemText(static_cast<int>(at - names.begin()),
                                                              CUninstallerDefDlg::ColDate);
    };
    // Each case needs its own load. The NSIS program gives 15 March 2019 with the setting at 1 and
    // today with 0; the links program has no InstallDate and gives today under both.
    struct {
        DWORD useRegInstallDate;
        const wchar_t* name;
        std::wstring date;
    } cases[] = {
        {1, NsisName, shortDate(2019, 3, 15)},   // InstallDate 20190315
        {1, LinksName, today},                    // no InstallDate, its folder missing
        {0, NsisName, today},                     // the entry's write time
        {0, LinksName, today},
    };
    for (const auto& c : cases) {
        WriteSettingDword(L"Uninstaller\\", L"Use Reg Install Date", c.useRegInstallDate);
        // As the options page does when the setting changed.
        const int loads = m_view->LoadCount();
        m_view->OnSettingsChanged(0);
        ASSERT_TRUE(WaitPumping([&] { return m_view->LoadCount() > loads && !m_view->IsLoading(); }));
        EXPECT_EQ(dateOf(c.name), c.date) << Narrow(c.name) << " with Use Reg Install Date " << c.useRegInstallDate;
    }
    // Puts back the value that the other tests expect, such as the opening test with its 2019
    // date.
    WriteSettingDword(L"Uninstaller\\", L"Use Reg Install Date", 1);
}

TEST_F(ProgramsViewTest, ViewTypesShareOneProgramList)
{
    // The rows of the opening Details view serve as the reference for all three view types.
    const auto gridNames = Names();
    const int loads = m_view->LoadCount();
    struct
    {
        int command;
        int type;
        LONG_PTR style;
    } steps[] = {{CUninstallerDefDlg::ID_VIEW_ICONS, 0, LVS_ICON},
                 {CUninstallerDefDlg::ID_VIEW_LIST, 1, LVS_LIST},
                 {CUninstallerDefDlg::ID_VIEW_DETAILS, 2, LVS_REPORT}};
    for (const auto& step : steps) {
        // Each switch is checked in four places: the view's own type, the stored setting, the
        // window style and the mode that the control reports. They are separate states that a
        // switch has to keep in step.
        ASSERT_TRUE(m_view->RouteCommand(step.command, 0));
        EXPECT_EQ(m_view->ViewType(), step.type);
        DWORD stored = 9;
        ReadSettingDword(L"Uninstaller\\", L"ViewType", stored);
        EXPECT_EQ(stored, static_cast<DWORD>(step.type));
        EXPECT_EQ(Shown().GetStyle() & LVS_TYPEMASK, step.style);
        // Indexed by the view type, so the order has to stay icon, list, details to match 0, 1, 2.
        const LRESULT views[] = {LV_VIEW_ICON, LV_VIEW_LIST, LV_VIEW_DETAILS};
        EXPECT_EQ(Shown().SendMsg(LVM_GETVIEW), views[step.type]);
        auto names = Names();
        // Both sides are sorted because this test compares which programs are shown, not their
        // order; the order is checked by the sort test.
        std::sort(names.begin(), names.end());
        auto expected = gridNames;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << "view type " << step.type;
    }
    EXPECT_EQ(m_view->LoadCount(), loads) << "a switch fills from the list, not from the registry";
    EXPECT_EQ(m_view->ListCount(), m_view->GridCount());
}

// Icons are extracted off the user-interface thread and join the rows
// afterwards: the Windows Installer product's own icon ends up in its row in
// both controls, while a program without one keeps the shared default.
TEST_F(ProgramsViewTest, ProgramIconsReachTheirRowsInEveryViewType)
{
    // Details fills the grid and Icons fills the list control, so the two rounds cover the image
    // lists of both controls.
    for (int command : {CUninstallerDefDlg::ID_VIEW_DETAILS, CUninstallerDefDlg::ID_VIEW_ICONS}) {
        ASSERT_TRUE(m_view->RouteCommand(command, 0));
        const ui::CListView shown = Shown();
        // Finds the program's row by name each time and asks the control for the image index
        // alone. Rows with equal indexes show the same picture.
        auto imageOf = [&](const wchar_t* name) {
            const auto names = Names();
            const auto at = std::find(names.begin(), names.end(), std::wstring(name));
            LVITEMW item = {};
            item.mask = LVIF_IMAGE;
            item.iItem = static_cast<int>(at - names.begin());
            shown.SendMsg(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
            return item.iImage;
        };
        // The rows first appear with the default picture, so equal indexes are normal at the
        // start. The wait ends when the product's index moves away from that of a program without
        // an icon.
        EXPECT_TRUE(WaitPumping([&] { return imageOf(MsiName) != imageOf(NsisName); }))
            << "view type " << m_view->ViewType() << ": the product icon never replaced the default";
        EXPECT_GE(imageOf(MsiName), 0);
        EXPECT_EQ(imageOf(NsisName), imageOf(RepairName)) << "programs without an icon share the default";
    }
}

// Needs no view: it checks the string table and the bitmap resources, so it does without the
// fixture and its load.
TEST(ProgramsViewToolbar, ButtonsHaveTheirTextsAndPictures)
{
    struct
    {
        int textId;
        const wchar_t* label;
        int largeBitmap, smallBitmap;
    } buttons[] = {{110, L"Uninstall", 5024, 5095},
                   {15179, L"Change\nor Repair", 5104, 5103},
                   {112, L"Refresh", 5105, 5097},
                   {102, L"View", 5027, 5098}};
    for (const auto& button : buttons) {
        EXPECT_EQ(CIniData::LoadStringTableText(button.textId), button.label);
        // Pairs a bitmap's number with the side it must have: 32 pixels for the large toolbar and
        // 16 for the small one, square in both cases.
        for (const auto& picture : {std::make_pair(button.largeBitmap, 32), std::make_pair(button.smallBitmap, 16)}) {
            // The pictures are looked up in the test program's own module, so they must be linked
            // into it. A size of 0 by 0 keeps the resource's real size; with fixed sizes the
            // bitmap would be stretched and the check below would prove nothing.
            HANDLE bitmap = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(picture.first), IMAGE_BITMAP, 0, 0,
                                       LR_CREATEDIBSECTION);
            ASSERT_NE(bitmap, nullptr) << "bitmap " << picture.first;
            BITMAP info = {};
            GetObjectW(bitmap, sizeof(info), &info);
            EXPECT_EQ(info.bmWidth, picture.second) << "bitmap " << picture.first;
            EXPECT_EQ(info.bmHeight, picture.second) << "bitmap " << picture.first;
            DeleteObject(bitmap);
        }
    }
}

TEST_F(ProgramsViewTest, GridSortIsFollowedByTheList)
{
    ClickGridHeader(CUninstallerDefDlg::ColName); // ascending by name already: now descending
    auto names = Names();
    auto descending = names;
    // Uses the system's locale-aware comparison. A plain comparison of character codes would put
    // upper and lower case in another order than a user's sorted list.
    std::sort(descending.begin(), descending.end(),
              [](const std::wstring& a, const std::wstring& b) { return lstrcmpW(a.c_str(), b.c_str()) > 0; });
    EXPECT_EQ(names, descending);
    ClickGridHeader(CUninstallerDefDlg::ColVersion);
    const auto versions = ColumnTexts(Shown(), CUninstallerDefDlg::ColVersion);
    // Checks neighbours in ascending order and allows equal ones, since several programs have
    // version 2.5.1. The comparison is by version and not by text, where "10.0" would come before
    // "9.0".
    for (size_t i = 1; i < versions.size(); ++i)
        EXPECT_LE(CompareVersionTexts(versions[i - 1].c_str(), versions[i].c_str(), true), 0);
    ASSERT_TRUE(m_view->RouteCommand(CUninstallerDefDlg::ID_VIEW_LIST, 0));
    // The list control is filled at the switch, and its rows must come in the order chosen in the
    // grid.
    EXPECT_EQ(ColumnTexts(m_view->List(), CUninstallerDefDlg::ColVersion), versions);
}

// The rows are the view's own (a virtual list selects by index): a sort
// moves the selection with its program, and typing a name's start finds it.
TEST_F(ProgramsViewTest, SortingKeepsTheSelectedProgramAndTypingFindsOne)
{
    ASSERT_TRUE(Select(NsisName));
    // The name column comes twice: from the opening ascending order the first click gives
    // descending and the second ascending again. The date column then sorts by another key, so the
    // row index changes for different reasons.
    for (int column : {CUninstallerDefDlg::ColName, CUninstallerDefDlg::ColName, CUninstallerDefDlg::ColDate}) {
        ClickGridHeader(column);
        Pump();
        // Starting after -1 searches from the first row. In a virtual list the selection is bound
        // to an index, so without the view's help it would stay on the old row number and mark
        // another program.
        const int selected = m_view->Grid().GetNextItem(-1, LVNI_SELECTED);
        ASSERT_GE(selected, 0) << "column " << column;
        EXPECT_EQ(m_view->Grid().GetSelectedCount(), 1u);
        EXPECT_EQ(m_view->Grid().GetItemText(selected, CUninstallerDefDlg::ColName), NsisName) << "column " << column;
        // The details page has to follow the program as well, not just the highlighted row.
        EXPECT_EQ(m_view->Details().ShownValue(CDlgProgramDetails::DET_VERSION), L"2.5.1");
    }
    const auto names = Names();
    // The same request the control makes when a user types. A virtual list holds no texts of its
    // own and passes the search to its owner, so the result shows that the view answers it.
    LVFINDINFOW find = {};
    find.flags = LVFI_PARTIAL | LVFI_STRING | LVFI_WRAP;
    // Lower case and incomplete on purpose: "kaju view r" must match "Kaju View Repair" by its
    // start and without regard to case.
    find.psz = L"kaju view r";
    const int found = static_cast<int>(m_view->Grid().SendMsg(LVM_FINDITEMW, static_cast<WPARAM>(-1),
                                                               reinterpret_cast<LPARAM>(&find)));
    ASSERT_GE(found, 0);
    EXPECT_EQ(names[static_cast<size_t>(found)], RepairName);
    find.psz = L"no such program";
    // An unknown name must give -1. Row 0 as an answer would move the user to the first program
    // for text that matches nothing.
    EXPECT_EQ(m_view->Grid().SendMsg(LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), -1);
}

TEST_F(ProgramsViewTest, SearchByNameAndByCompany)
{
    // Counted before a search narrows the rows; the status pane must keep showing this number
    // throughout.
    const int all = m_view->Grid().GetItemCount();
    // The second value picks the field: 0 searches names and 1 companies. "KAJU MSI FIX" is in the
    // MSI program's company and not in its name, and "Kaju View" is in three names but in no
    // company, so each case would fail if the wrong field were searched.
    struct
    {
        const wchar_t* text;
        int by;
        std::vector<std::wstring> names;
        const wchar_t* found;
    } cases[] = {
        {L"view nsis", 0, {NsisName}, L" Found 1 program"},
        {L"KAJU MSI FIX", 1, {MsiName}, L" Found 1 program"},
        {L"kaju view", 0, {LinksName, NsisName, RepairName}, L" Found 3 programs"},
        {L"Kaju View", 1, {}, L" Found 0 programs"},
    };
    for (const auto& c : cases) {
        m_view->SetSearch(c.text, c.by);
        auto names = Names();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names) << Narrow(c.text);
        EXPECT_EQ(m_view->FoundText(), c.found);
        EXPECT_TRUE(m_view->IsFoundVisible());
        EXPECT_EQ(m_view->StatusText(), L"Installations: " + std::to_wstring(all)) << "the pane counts all";
    }
    // An empty text ends the search: all rows return and the found text is hidden, where a search
    // with no hits keeps it visible with a count of 0.
    m_view->SetSearch(L"", 0);
    EXPECT_EQ(m_view->Grid().GetItemCount(), all);
    EXPECT_FALSE(m_view->IsFoundVisible());
}

TEST_F(ProgramsViewTest, TheDetailsPageShowsTheSelectedProgram)
{
    ASSERT_TRUE(Select(NsisName));
    // A reference to the view's one page, so the later selection of another program can be read
    // through it without fetching it again.
    const CDlgProgramDetails& page = m_view->Details();
    EXPECT_EQ(page.ShownValue(CDlgProgramDetails::DET_VERSION), L"2.5.1");
    EXPECT_EQ(page.ShownValue(CDlgProgramDetails::DET_COMPANY), L"Kaju Fixtures Ltd");
    EXPECT_EQ(page.ShownValue(CDlgProgramDetails::DET_HELP), L"https://example.invalid/help");
    EXPECT_EQ(page.ShownValue(CDlgProgramDetails::DET_UPDATE), L"https://example.invalid/update");
    EXPECT_FALSE(page.ShownValue(CDlgProgramDetails::DET_DATE).empty());
    EXPECT_EQ(page.ShownValue(CDlgProgramDetails::DET_SIZE_LABEL), L"Size:");
    EXPECT_FALSE(page.ShownValue(CDlgProgramDetails::DET_SIZE).empty());
    // The second program lacks values that the first one had. Anything left over from the NSIS
    // program would show up here as a version, a size or an update link.
    ASSERT_TRUE(Select(LinksName));
    EXPECT_EQ(page.ShownValue(CDlgProgramDetails::DET_VERSION), L"") << "no version: hidden";
    // Its folder is missing, so its size is unknown: no label without a value.
    EXPECT_EQ(page.ShownValue(CDlgProgramDetails::DET_SIZE), L"");
    EXPECT_EQ(page.ShownValue(CDlgProgramDetails::DET_SIZE_LABEL), L"") << "a size label with no size";
    // The characters & and < must appear as they are stored, neither escaped nor taken as markup.
    EXPECT_EQ(page.ShownValue(CDlgProgramDetails::DET_COMPANY), L"Links & <Co>");
    EXPECT_EQ(page.ShownValue(CDlgProgramDetails::DET_UPDATE), L"") << "a file address is no link";
}

TEST_F(ProgramsViewTest, ARegAddUnderTheUninstallKeyReloadsTheView)
{
    // Remembered so that the test can prove a reload happened; a listed name by itself would not
    // show how it got there.
    const int loads = m_view->LoadCount();
    const std::wstring key = L"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kaju Added Later";
    ASSERT_TRUE(RunAndWait(L"reg.exe add \"" + key + L"\" /v DisplayName /d \"Kaju Added Later\" /f"));
    ASSERT_TRUE(RunAndWait(L"reg.exe add \"" + key + L"\" /v UninstallString /d \"C:\\later\\remove.exe\" /f"));
    // A reload may run after either of the two commands, so the wait asks for the outcome, the
    // name in the rows, and not for a number of loads. Requiring that no load runs keeps the
    // checks below from reading rows about to be replaced.
    EXPECT_TRUE(WaitPumping([&] { return !m_view->IsLoading() && Contains(Names(), L"Kaju Added Later"); }));
    EXPECT_GT(m_view->LoadCount(), loads);
    EXPECT_EQ(m_view->StatusText(), L"Installations: " + std::to_wstring(m_view->Grid().GetItemCount()));
    // The key would outlive this test and change the counts in later ones. Deleting it also checks
    // the other direction, a removed entry leaving the rows.
    ASSERT_TRUE(RunAndWait(L"reg.exe delete \"" + key + L"\" /f"));
    EXPECT_TRUE(WaitPumping([&] { return !m_view->IsLoading() && !Contains(Names(), L"Kaju Added Later"); }));
}

TEST_F(ProgramsViewTest, ChangeOrRepairRunsTheModifyPath)
{
    // The marker may be left from an earlier test that ran the same command, so it has to go first
    // or the wait at the end would pass without a new run.
    DeleteFileW(L"C:\\modify-marker.txt");
    ASSERT_TRUE(Select(RepairName));
    // The selection goes from a program with a modify command to one without and back, so the
    // buttons must both appear and disappear with it.
    EXPECT_TRUE(m_view->HasModifyButtons());
    ASSERT_TRUE(Select(LinksName));
    EXPECT_FALSE(m_view->HasModifyButtons()) << "no ModifyPath";
    ASSERT_TRUE(Select(RepairName));
    ASSERT_TRUE(m_view->RouteCommand(CUninstallerDefDlg::ID_MODIFY, 0));
    // The command runs as a process of its own, and the file it creates is the sign that it really
    // ran. RouteCommand returning true shows no more than that the command was accepted.
    EXPECT_TRUE(WaitPumping([] { return GetFileAttributesW(L"C:\\modify-marker.txt") != INVALID_FILE_ATTRIBUTES; }));
}

TEST_F(ProgramsViewTest, LinksOpenOnlyAsWebAddressesAndFoldersOnlyWhenTheyExist)
{
    ASSERT_TRUE(Select(LinksName));
    // The menu is built for one program and belongs to the caller, who must destroy it. It is not
    // shown, so no modal menu loop starts.
    HMENU menu = m_view->BuildProgramMenu(m_view->SelectedProgram());
    EXPECT_NE(GetMenuState(menu, CUninstallerDefDlg::ID_ABOUT_LINK, MF_BYCOMMAND) & MF_GRAYED, 0u);
    // GetMenuState gives -1 for an item that is not there, and that value has the gray bit set.
    // Expecting 0 here therefore proves both that the item exists and that it is enabled.
    EXPECT_EQ(GetMenuState(menu, CUninstallerDefDlg::ID_HELP_LINK, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_NE(GetMenuState(menu, CUninstallerDefDlg::ID_UPDATE_LINK, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_NE(GetMenuState(menu, CUninstallerDefDlg::ID_INSTALL_LOCATION, MF_BYCOMMAND) & MF_GRAYED, 0u);
    DestroyMenu(menu);
    // Graying a menu item does not stop a command that arrives by another way, so the handlers
    // must refuse by themselves. Of these four commands only the help link may reach the opener.
    for (int command : {CUninstallerDefDlg::ID_ABOUT_LINK, CUninstallerDefDlg::ID_UPDATE_LINK,
                        CUninstallerDefDlg::ID_INSTALL_LOCATION, CUninstallerDefDlg::ID_HELP_LINK})
        m_view->RouteCommand(command, 0);
    EXPECT_EQ(Opened, std::vector<std::wstring>{L"http://www.example.invalid/help"});
    Opened.clear();
    ASSERT_TRUE(Select(NsisName));
    m_view->RouteCommand(CUninstallerDefDlg::ID_INSTALL_LOCATION, 0);
    m_view->RouteCommand(CUninstallerDefDlg::ID_UPDATE_LINK, 0);
    // The size is asserted, not just expected, because the lines below index the vector.
    ASSERT_EQ(Opened.size(), 2u);
    // Looks for the folder's name within the path, since the full path depends on where the setup
    // installed it.
    EXPECT_NE(Opened[0].find(L"KajuViewNsis"), std::wstring::npos);
    EXPECT_EQ(Opened[1], L"https://example.invalid/update");
}

// "Open Registry Key..." hands the program's key to the Registry Editor; when
// that fails the user is told, instead of nothing happening.
TEST_F(ProgramsViewTest, OpenRegistryKeySaysSoWhenTheEditorCannotBeOpened)
{
    // Named after the top-level key in full and without the editor's "Computer" node, as the
    // message to the user shows it.
    const std::wstring key =
        L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kaju View NSIS";
    // Gives the top node a text for this test; the fixture does not reset this hook or the
    // launcher, so both are cleared at the end of the test.
    SetIndirectStringLoader(ComputerText);
    ASSERT_TRUE(Select(NsisName));
    // Each run has the launcher to use and the number of message boxes it must lead to. The
    // program and the command are the same in both, so the launcher's result alone decides whether
    // the user is told.
    const struct {
        const char* what;
        RegEditLauncher launcher;
        size_t boxes;
    } runs[] = {{"the editor starts", EditorStarts, 0}, {"the editor does not start", EditorFails, 1}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        BoxTexts.clear();
        Editors.clear();
        SetRegEditLauncher(run.launcher);
        m_view->RouteCommand(CUninstallerDefDlg::ID_REGISTRY_KEY, 0);
        // One attempt in both runs: a failed start must lead to the message and not to a second
        // try.
        EXPECT_EQ(1u, Editors.size());
        ASSERT_EQ(run.boxes, BoxTexts.size());
        if (run.boxes)
            EXPECT_EQ(L"The Registry Editor could not be opened at this key:\n" + key, BoxTexts[0])
                << Narrow(BoxTexts[0]);
    }
    SetRegEditLauncher(nullptr);
    SetIndirectStringLoader(nullptr);
}

TEST_F(ProgramsViewTest, ExportsAreByteExact)
{
    ASSERT_TRUE(m_view->RouteCommand(CUninstallerDefDlg::ID_VIEW_DETAILS, 0));
    // Every program of the last load, before the search narrows the rows.
    const int loaded = m_view->Grid().GetItemCount();
    // More than the three programs that the search below leaves. With exactly three, the title's
    // count of all programs could not be told from the count of the rows found.
    ASSERT_GT(loaded, 3);
    // The text export is made from the List view and the HTML one from Details, so both controls
    // serve as the source of an export.
    ASSERT_TRUE(m_view->RouteCommand(CUninstallerDefDlg::ID_VIEW_LIST, 0));
    m_view->SetSearch(L"kaju view", 0);
    const std::wstring text = L"C:\\programs.txt";
    // Format 1 writes text. A tab follows each field, the last one included, so the links program
    // without a version becomes its name, two tabs and the line end.
    ASSERT_TRUE(m_view->ExportToFile(1, text, {L"Application", L"Version"}));
    EXPECT_EQ(ReadExport(text), L"Application\tVersion\t\r\n"
                                L"Kaju View Links\t\t\r\n"
                                L"Kaju View NSIS\t2.5.1\t\r\n"
                                L"Kaju View Repair\t2.5.1\t\r\n");
    ASSERT_TRUE(m_view->RouteCommand(CUninstallerDefDlg::ID_VIEW_DETAILS, 0));
    m_view->SetSearch(L"kaju view", 0);
    const std::wstring html = L"C:\\programs.html";
    // Format 2 writes HTML. The columns differ from those of the text export, so this one also
    // covers a column that holds links.
    ASSERT_TRUE(m_view->ExportToFile(2, html, {L"Application", L"Company", L"Web Site"}));
    const std::wstring page = ReadExport(html);
    // The time of the export cannot be known in advance. It is cut out from between "<br>" (four
    // characters, hence the + 4) and the end of its paragraph, and put back into the expected
    // page, so everything around it is still compared exactly.
    const size_t whenStart = page.find(L"<br>") + 4;
    const size_t whenEnd = page.find(L"</p>\r\n<table");
    // Asserted before substr, because a length worked out from a missing end mark would be
    // meaningless.
    ASSERT_NE(whenEnd, std::wstring::npos);
    const std::wstring when = page.substr(whenStart, whenEnd - whenStart);
    EXPECT_FALSE(when.empty());
    // The title counts all programs of the last load, also after a search.
    const std::wstring title = L"All Programs List - " + std::to_wstring(loaded) + L" programs";
    // Rows alternate in style from "evenrow" on: rows 1 and 3 have it and row 2 has "row". Text
    // from the registry is escaped, so "Links & <Co>" must appear as "Links &amp; &lt;Co&gt;", and
    // the first column is aligned left while the others are centred.
    const std::wstring expected =
        L"<html><META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n<head>\r\n<title>" + title +
        L"</title>\r\n<style type=\"text/css\">\r\n.doctitle{font: bold 14pt \"Arial\";color:#000000;}"
        L"\r\n\t\t\t\t\t\t\t.subtitle{font: bold 10pt \"Arial\";color:#000000;}"
        L"\r\n\t\t\t\t\t\t\t.header{font: bold 11pt \"Tahoma\";color:#FFFFFF;background-color:#5F9DD8;}"
        L"\r\n\t\t\t\t\t\t\t.row{font: 10pt \"Tahoma\";color:#000000;}"
        L"\r\n\t\t\t\t\t\t\t.evenrow{font: 10pt \"Tahoma\";color:#000000;background-color:#D5E6F5;}"
        L"\r\n\t\t\t\t\t\t\t</style></head>\r\n<body>\r\n<p class=\"doctitle\">" +
        title + L"</p>\r\n<p class=\"subtitle\">\r\nExported by <a href=\"https://www.kajuuninstaller.com/\">"
                L"Kaju Uninstaller</a><br>" + when +
        L"</p>\r\n<table border=\"0\" cellpadding=\"5\" cellspacing=\"1\">\r\n"
        L"<col width=\"370\"> <col width=\"80\"> <col width=\"120\"><tr class=\"header\">"
        L"<td style=\"text-align:left\">Application</td><td style=\"text-align:center\">Company</td>"
        L"<td style=\"text-align:center\">Web Site</td></tr>\r\n"
        L"<tr class =\"evenrow\"><td style=\"text-align:left\">Kaju View Links</td>"
        L"<td style=\"text-align:center\">Links &amp; &lt;Co&gt;</td><td style=\"text-align:center\"> "
        L"<a href=\"http://www.example.invalid/help\">http://www.example.invalid/help</a></td></tr>\r\n"
        L"<tr class =\"row\"><td style=\"text-align:left\">Kaju View NSIS</td>"
        L"<td style=\"text-align:center\">Kaju Fixtures Ltd</td><td style=\"text-align:center\"> "
        L"<a href=\"https://example.invalid/help\">https://example.invalid/help</a></td></tr>\r\n"
        L"<tr class =\"evenrow\"><td style=\"text-align:left\">Kaju View Repair</td>"
        L"<td style=\"text-align:center\">Kaju Fixtures Ltd</td><td style=\"text-align:center\"> "
        L"<a href=\"https://example.invalid/help\">https://example.invalid/help</a></td></tr>\r\n"
        L"</table></body></html>";
    EXPECT_EQ(page, expected);
    m_view->SetSearch(L"", 0);
}

TEST_F(ProgramsViewTest, StoredExportChoiceFollowsTheSettings)
{
    // Switches off one column to show that the stored choice is read: "Size" must be absent from
    // the result while the others keep their fixed order.
    WriteSettingDword(L"Uninstaller\\Export\\", L"ColSize", 0);
    const auto chosen = CDlgExportProps::StoredChoice(nullptr);
    EXPECT_EQ(chosen, (std::vector<std::wstring>{L"Application", L"Version", L"Type", L"Installation Date",
                                                 L"Company", L"Web Site", L"Comment"}));
    // Stored settings outlive the test, so the column is switched on again for those that follow.
    WriteSettingDword(L"Uninstaller\\Export\\", L"ColSize", 1);
}

// What the user had before a reload is there after it: the selected
// program with its details and its Change-or-Repair buttons, the search with
// its new count, the view type and the status count.
TEST_F(ProgramsViewTest, AReloadKeepsTheSelectionAndTheSearch)
{
    // This program also matches the search set below. A selected program that the search hides
    // could not show whether the reload kept the selection.
    ASSERT_TRUE(Select(RepairName));
    ASSERT_TRUE(m_view->HasModifyButtons());
    m_view->SetSearch(L"kaju view", 0);
    const int loads = m_view->LoadCount();
    // The new name contains "Kaju View", so it must pass the active search after the reload and
    // raise the count from 3 to 4.
    const std::wstring key = L"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kaju View Later";
    ASSERT_TRUE(RunAndWait(L"reg.exe add \"" + key + L"\" /v DisplayName /d \"Kaju View Later\" /f"));
    ASSERT_TRUE(RunAndWait(L"reg.exe add \"" + key + L"\" /v UninstallString /d \"C:\\later\\remove.exe\" /f"));
    ASSERT_TRUE(WaitPumping([&] { return !m_view->IsLoading() && Contains(Names(), L"Kaju View Later"); }));
    EXPECT_GT(m_view->LoadCount(), loads);
    auto names = Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Kaju View Later", LinksName, NsisName, RepairName}));
    EXPECT_EQ(m_view->SearchText(), L"kaju view");
    EXPECT_EQ(m_view->FoundText(), L" Found 4 programs");
    // Asks the control and not the view's own record, because a refilled grid can lose its
    // highlight while the view still remembers the program.
    const int selected = m_view->Grid().GetNextItem(-1, LVNI_SELECTED);
    ASSERT_GE(selected, 0) << "the selection is gone";
    EXPECT_EQ(m_view->Grid().GetItemText(selected, CUninstallerDefDlg::ColName), RepairName);
    EXPECT_EQ(m_view->Details().ShownValue(CDlgProgramDetails::DET_VERSION), L"2.5.1");
    EXPECT_TRUE(m_view->HasModifyButtons());
    // The pane counts all programs while the grid shows just those found, so the search is ended
    // before the two numbers are compared.
    m_view->SetSearch(L"", 0);
    EXPECT_EQ(m_view->StatusText(), L"Installations: " + std::to_wstring(m_view->Grid().GetItemCount()));
    ASSERT_TRUE(RunAndWait(L"reg.exe delete \"" + key + L"\" /f"));
    EXPECT_TRUE(WaitPumping([&] { return !m_view->IsLoading() && !Contains(Names(), L"Kaju View Later"); }));
}

// While a reload runs (nothing is dispatched here, so the view cannot take
// its result), every command works on the programs shown: search, selection,
// details, links, Change or Repair, view switches and the menu.
TEST_F(ProgramsViewTest, CommandsWorkWhileAReloadRuns)
{
    // Removed before the reload starts, so the marker seen at the end must come from the command
    // given during the reload.
    DeleteFileW(L"C:\\modify-marker.txt");
    const int all = m_view->Grid().GetItemCount();
    RequestProgramsRefresh();
    // From here until the wait that pumps, nothing may dispatch messages, or the reload's result
    // would be taken and the test would lose its subject. For that reason this stretch calls
    // SelectProgram and not the fixture's Select, which pumps.
    ASSERT_TRUE(WaitWithoutPumping([&] { return m_view->IsLoading(); }));
    // The search has to narrow the old rows at once, without waiting for the new list.
    m_view->SetSearch(L"kaju view", 0);
    auto names = Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{LinksName, NsisName, RepairName}));
    EXPECT_EQ(m_view->FoundText(), L" Found 3 programs");
    ASSERT_TRUE(m_view->SelectProgram(LinksName));
    EXPECT_EQ(m_view->Details().ShownValue(CDlgProgramDetails::DET_COMPANY), L"Links & <Co>");
    m_view->RouteCommand(CUninstallerDefDlg::ID_HELP_LINK, 0);
    EXPECT_EQ(Opened, std::vector<std::wstring>{L"http://www.example.invalid/help"});
    HMENU menu = m_view->BuildProgramMenu(m_view->SelectedProgram());
    EXPECT_EQ(GetMenuState(menu, CUninstallerDefDlg::ID_MENU_UNINSTALL, MF_BYCOMMAND) & MF_GRAYED, 0u);
    DestroyMenu(menu);
    // Uninstall reaches the wizard with the selected program.
    static std::wstring wizardFor;
    wizardFor.clear();
    // The starter is given as a lambda without captures, so it reaches the result through a static
    // variable. It notes which program it was handed and reports success without starting a
    // wizard.
    SetUninstallWizardStarter([](HWND, CIniData*, const CInstalledAppData& program, const std::wstring&) -> BOOL {
        wizardFor = program.m_strDisplayName;
        return TRUE;
    });
    ASSERT_TRUE(m_view->RouteCommand(CUninstallerDefDlg::ID_UNINSTALL, 0));
    SetUninstallWizardStarter(nullptr);
    // A name, not just a flag, is compared: a wizard opened for the wrong program would be worse
    // than one that did not open.
    EXPECT_EQ(wizardFor, LinksName) << "Uninstall did nothing during the reload";
    ASSERT_TRUE(m_view->SelectProgram(RepairName));
    EXPECT_TRUE(m_view->HasModifyButtons());
    ASSERT_TRUE(m_view->RouteCommand(CUninstallerDefDlg::ID_MODIFY, 0));
    // A view switch mid-reload shows the same programs in the other control.
    ASSERT_TRUE(m_view->RouteCommand(CUninstallerDefDlg::ID_VIEW_LIST, 0));
    EXPECT_EQ(m_view->ViewType(), 1);
    names = Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{LinksName, NsisName, RepairName}));
    // Proves that all the commands above ran during the reload. If it had ended earlier, the
    // checks so far would say nothing about commands given in the middle of one.
    EXPECT_TRUE(m_view->IsLoading()) << "the reload ended before the commands ran";
    // Messages are dispatched again here, so the view can take the new list. The checks below make
    // sure that it does not undo the search or the view switch made meanwhile.
    ASSERT_TRUE(WaitPumping([&] { return !m_view->IsLoading(); }));
    EXPECT_TRUE(WaitPumping([] { return GetFileAttributesW(L"C:\\modify-marker.txt") != INVALID_FILE_ATTRIBUTES; }));
    EXPECT_EQ(m_view->SearchText(), L"kaju view");
    // Both controls must hold the narrowed rows after the reload, the hidden grid as well as the
    // visible list.
    EXPECT_EQ(m_view->ListCount(), 3);
    EXPECT_EQ(m_view->GridCount(), 3);
    EXPECT_EQ(m_view->StatusText(), L"Installations: " + std::to_wstring(all));
    // Ending the search brings back the number of rows counted before the reload, so narrowing
    // during a load lost no program.
    m_view->SetSearch(L"", 0);
    EXPECT_EQ(m_view->List().GetItemCount(), all);
    ASSERT_TRUE(m_view->RouteCommand(CUninstallerDefDlg::ID_VIEW_DETAILS, 0));
    EXPECT_EQ(m_view->Grid().GetItemCount(), all);
}

// "Show small icons in Details view" takes effect on the open view when the
// options ask the views to refresh.
TEST_F(ProgramsViewTest, SmallIconsInDetailsApplyToTheOpenView)
{
    // Sizes go through ScaleByDpi on both sides of the comparison, so the test does not depend on
    // the display's resolution.
    EXPECT_EQ(m_view->GridIconSide(), ui::ScaleByDpi(32));
    WriteSettingDword(L"View\\", L"Small Icons in Details", 1);
    // The setting is stored first and the view told afterwards; writing the value does not by
    // itself change a view that is already open.
    m_view->OnRefresh();
    EXPECT_EQ(m_view->GridIconSide(), ui::ScaleByDpi(16));
    // Asks the grid for the image list it really uses, since the view's own number could change
    // while the control kept its old images. The list stays the view's and is not destroyed here.
    HIMAGELIST shown = reinterpret_cast<HIMAGELIST>(m_view->Grid().SendMsg(LVM_GETIMAGELIST, LVSIL_SMALL));
    int cx = 0, cy = 0;
    ImageList_GetIconSize(shown, &cx, &cy);
    EXPECT_EQ(cx, ui::ScaleByDpi(16)) << "the grid shows the new images";
    WriteSettingDword(L"View\\", L"Small Icons in Details", 0);
    m_view->OnRefresh();
    EXPECT_EQ(m_view->GridIconSide(), ui::ScaleByDpi(32));
    // Lets a load that is still running finish before the view is taken down.
    ASSERT_TRUE(WaitPumping([&] { return !m_view->IsLoading(); }));
}

// The status bar's app link and "Like us" panes open their pages; a stored
// link that is no web address opens nothing.
TEST_F(ProgramsViewTest, StatusPanesOpenTheirLinks)
{
    // An empty stored link still opens a page from the app link pane, and a local file path must
    // open nothing. The count pane is no link, so a click on it opens nothing either.
    struct
    {
        const wchar_t* stored;
        int pane;
        bool opens;
    } cases[] = {
        {L"https://example.invalid/app", CUninstallerDefDlg::PANE_APP_LINK, true},
        {L"", CUninstallerDefDlg::PANE_APP_LINK, true},
        {L"C:\\windows\\notepad.exe", CUninstallerDefDlg::PANE_APP_LINK, false},
        {L"", CUninstallerDefDlg::PANE_LIKE, true},
        {L"", CUninstallerDefDlg::PANE_COUNT, false},
    };
    for (const auto& c : cases) {
        Opened.clear();
        WriteGeneralString(L"AdStatusLink", c.stored);
        m_view->OnStatusPaneClick(c.pane);
        ASSERT_EQ(Opened.size(), c.opens ? 1u : 0u) << Narrow(c.stored) << " pane " << c.pane;
        if (c.opens) {
            // rfind with position 0 can match only at the start, so this tests the prefix without
            // searching the rest of the text. Where nothing is stored, the exact address is left
            // open.
            EXPECT_EQ(Opened[0].rfind(L"https://", 0), 0u) << Narrow(Opened[0]);
        }
    }
    // Leaves the setting with a known web address after the cases, and checks that this address
    // reaches the opener unchanged.
    WriteGeneralString(L"AdStatusLink", L"https://example.invalid/app");
    Opened.clear();
    m_view->OnStatusPaneClick(CUninstallerDefDlg::PANE_APP_LINK);
    EXPECT_EQ(Opened, std::vector<std::wstring>{L"https://example.invalid/app"});
}

// A pending layout reset: the view going away stores no grid layout.
TEST_F(ProgramsViewTest, APendingLayoutResetStoresNoGridLayout)
{
    const wchar_t key[] = L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\AllProgramsReportGridSettings";
    WriteSettingDword(L"View\\", L"ResDetailsView", 1);
    // Destroying the view is the moment when it would store its layout, so the check has to come
    // after this and not while the view is open.
    m_view.reset();
    HKEY stored = nullptr;
    // SetUp deleted the key, so its absence shows that this view wrote nothing. A failed open
    // leaves no handle to close.
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &stored), ERROR_SUCCESS);
    // Without the flag the same open and close must create the key. This second half shows that
    // the first one passed because of the flag and not because layouts are not stored at all.
    DeleteSettingValues(L"View\\", L"ResDetailsView");
    OpenView();
    m_view.reset();
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &stored), ERROR_SUCCESS) << "stored without a reset";
    RegCloseKey(stored);
    OpenView();
}

// What the related-programs warning showed, read from its window.
struct RelatedWarning {
    // Stays false when the dialog does not appear in time. The other members then keep their empty
    // defaults, so a test should look at this one first.
    bool shown = false;
    std::wstring question, heading, yes, no;
    bool warningIconDrawn = false;
    std::vector<std::wstring> rows;
    // Runs in step with rows: entry i tells whether the icon of row i has visible pixels.
    std::vector<bool> iconsDrawn;
};

// Waits (on a thread of its own, while the view's thread runs the modal
// dialog) for the warning, reads it and answers with the button given.
RelatedWarning AnswerRelatedWarning(int button)
{
    // Runs on the helper thread in the order find, read, answer. Each read sends a message that
    // the dialog's own thread handles in its modal loop, so the dialog must still be open until
    // the last value is taken.
    RelatedWarning seen;
    const std::wstring caption = CDlgUninSameLocWarn::Caption(nullptr);
    HWND dialog = nullptr;
    const ULONGLONG end = GetTickCount64() + 60000;
    // Shown once its controls are made.
    auto ready = [&] {
        // Finds the window by the system's dialog class and by the caption that the dialog itself
        // reports, so the two cannot drift apart.
        dialog = FindWindowW(L"#32770", caption.c_str());
        return dialog && IsWindowVisible(dialog) && GetDlgItem(dialog, IDCANCEL);
    };
    while (!ready() && GetTickCount64() < end)
        SwitchToThread();
    // Asks once more, because the loop may have ended at the time limit. With no dialog there is
    // nothing to answer, and the result says so through its shown member.
    if (!ready())
        return seen;
    seen.shown = true;
    wchar_t text[4096] = L"";
    GetDlgItemTextW(dialog, CDlgUninSameLocWarn::IDC_QUESTION, text, 4096);
    seen.question = text;
    GetDlgItemTextW(dialog, IDOK, text, 4096);
    seen.yes = text;
    GetDlgItemTextW(dialog, IDCANCEL, text, 4096);
    seen.no = text;
    HICON warning = reinterpret_cast<HICON>(
        SendDlgItemMessageW(dialog, CDlgUninSameLocWarn::IDC_WARNING_ICON, STM_GETICON, 0, 0));
    if (warning) {
        // The helper checks an image within an image list, so the icon is copied into a list of
        // one 48 by 48 entry. The list is made here and destroyed here; the icon itself stays with
        // its control.
        HIMAGELIST one = ImageList_Create(48, 48, ILC_COLOR32 | ILC_MASK, 1, 1);
        seen.warningIconDrawn = testsupport::ImageIsDrawn(one, ImageList_AddIcon(one, warning));
        ImageList_Destroy(one);
    }
    HWND grid = GetDlgItem(dialog, CDlgUninSameLocWarn::IDC_RELATED_GRID);
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT;
    column.pszText = text;
    column.cchTextMax = 4096;
    // The buffer still holds the text of the No button. Emptying it makes a failed column query
    // give an empty heading and not that old text.
    text[0] = 0;
    SendMessageW(grid, LVM_GETCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    seen.heading = text;
    HIMAGELIST images = reinterpret_cast<HIMAGELIST>(SendMessageW(grid, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
    const int rows = static_cast<int>(SendMessageW(grid, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < rows; ++i) {
        wchar_t name[512] = L"";
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = i;
        item.pszText = name;
        item.cchTextMax = 512;
        SendMessageW(grid, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        seen.rows.push_back(name);
        // Without an image list no icon can be drawn, so false is recorded and the helper is not
        // called with a null list.
        seen.iconsDrawn.push_back(images && testsupport::ImageIsDrawn(images, item.iImage));
    }
    // Posted and not sent: the button ends the dialog, and a sent message would hold this thread
    // until the dialog's handler is done. It comes last because the window may be gone right after
    // it.
    PostMessageW(dialog, WM_COMMAND, button, 0);
    return seen;
}

// At namespace scope so that the starter, a lambda without captures, can count its calls. Each
// round of the test sets it back to 0.
int WizardsStarted = 0;

// A program that shares the selected program's folder: Uninstall first shows
// it, with its icon, in the warning's grid; No stops the uninstall, Yes goes
// on to the wizard.
TEST_F(ProgramsViewTest, RelatedProgramsShowInTheWarningsGridAndOnlyYesGoesOn)
{
    ASSERT_TRUE(Select(NsisName));
    // Copied into a string of its own, since the reloads below replace the list that the selected
    // program came from.
    const std::wstring folder = m_view->SelectedProgram()->m_strInstallLocation;
    ASSERT_FALSE(folder.empty());
    const std::wstring key = L"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kaju View Sibling";
    // The name is written last, after the folder, the uninstall command and the icon. The wait
    // below ends when the name is listed, so the entry is complete by then; with the name first, a
    // reload in between could list it without its folder.
    ASSERT_TRUE(RunAndWait(L"reg.exe add \"" + key + L"\" /v InstallLocation /d \"" + folder + L"\" /f"));
    ASSERT_TRUE(RunAndWait(L"reg.exe add \"" + key + L"\" /v UninstallString /d \"C:\\sibling\\remove.exe\" /f"));
    ASSERT_TRUE(RunAndWait(L"reg.exe add \"" + key + L"\" /v DisplayIcon /d \"C:\\windows\\system32\\winecfg.exe\" /f"));
    ASSERT_TRUE(RunAndWait(L"reg.exe add \"" + key + L"\" /v DisplayName /d \"Kaju View Sibling\" /f"));
    ASSERT_TRUE(WaitPumping([&] { return !m_view->IsLoading() && Contains(Names(), L"Kaju View Sibling"); }));
    // Selected again so that the uninstall starts from this program whatever the reload did to the
    // selection.
    ASSERT_TRUE(Select(NsisName));

    SetUninstallWizardStarter([](HWND, CIniData*, const CInstalledAppData&, const std::wstring&) -> BOOL {
        ++WizardsStarted;
        return TRUE;
    });
    // Pairs the button pressed with the number of wizards it must start: IDCANCEL, labelled No,
    // gives 0 and IDOK, labelled Yes, gives 1.
    for (const auto& answerWith : {std::make_pair(IDCANCEL, 0), std::make_pair(IDOK, 1)}) {
        WizardsStarted = 0;
        RelatedWarning seen;
        // Started before the command, because RouteCommand does not return until the dialog is
        // closed. An answer given on this thread afterwards would come too late.
        std::thread answer([&] { seen = AnswerRelatedWarning(answerWith.first); });
        m_view->RouteCommand(CUninstallerDefDlg::ID_UNINSTALL, 0);
        // The result may be read only after the join; until then the other thread may still be
        // writing it.
        answer.join();
        EXPECT_TRUE(seen.shown) << "no related-programs warning";
        // AnswerYes would have agreed to a plain message box without a trace in the dialog's
        // result, so the recorded texts are checked too.
        EXPECT_TRUE(BoxTexts.empty()) << "a message box instead of the warning";
        EXPECT_NE(seen.question.find(NsisName), std::wstring::npos) << Narrow(seen.question);
        EXPECT_EQ(seen.question.rfind(L"Listed programs are installed on the same install location as ", 0), 0u)
            << Narrow(seen.question);
        EXPECT_EQ(seen.heading, L"Program Name");
        EXPECT_EQ(seen.yes, L"Yes");
        EXPECT_EQ(seen.no, L"No");
        EXPECT_TRUE(seen.warningIconDrawn) << "no warning icon";
        // The selected program itself must not be in the grid, just the one that shares its
        // folder.
        EXPECT_EQ(seen.rows, std::vector<std::wstring>{L"Kaju View Sibling"});
        EXPECT_EQ(seen.iconsDrawn, std::vector<bool>{true});
        EXPECT_EQ(WizardsStarted, answerWith.second) << "answered " << answerWith.first;
    }
    SetUninstallWizardStarter(nullptr);

    // Without the sibling the NSIS program has its folder to itself again, which the test of
    // uninstalling from the menu depends on.
    ASSERT_TRUE(RunAndWait(L"reg.exe delete \"" + key + L"\" /f"));
    EXPECT_TRUE(WaitPumping([&] { return !m_view->IsLoading() && !Contains(Names(), L"Kaju View Sibling"); }));
}

// Last: it removes the NSIS program that the others use (and installs it
// again).
// The uninstalled program leaves the list while the wizard still works on it
// (the watcher reloads the view behind the wizard): no other program is
// selected meanwhile, and once the wizard has ended its neighbour is.
CUninstallerDefDlg* WizardView = nullptr;
// Tells three outcomes apart: this start text means the wizard did not get as far as asking, an
// empty text means no program was selected, and anything else names the program that was.
std::wstring SelectedDuringWizard = L"<never asked>";
TEST_F(ProgramsViewTest, AProgramThatLeavesDuringItsWizardHandsItsSelectionOnAfterIt)
{
    // The starter below reads the grid directly, so Details must be the view in use.
    ASSERT_TRUE(m_view->RouteCommand(CUninstallerDefDlg::ID_VIEW_DETAILS, 0));
    ASSERT_TRUE(Select(NsisName));
    const std::vector<std::wstring> before = Names();
    const auto at = std::find(before.begin(), before.end(), NsisName);
    // The expected heir is the row right below, so the program must be listed and must not be the
    // last row; otherwise reading the next entry would run past the end.
    ASSERT_TRUE(at != before.end() && at + 1 != before.end());
    const std::wstring neighbour = *(at + 1);
    // The starter has no captures and the fixture's members are out of its reach, so the view is
    // passed through this pointer. It does not own the view.
    WizardView = m_view.get();
    SelectedDuringWizard = L"<never asked>";
    // Runs inside RouteCommand, as the wizard does, so the view still counts the wizard as open
    // while messages are dispatched here. The real uninstaller removes the entry during that time.
    SetUninstallWizardStarter([](HWND, CIniData*, const CInstalledAppData&, const std::wstring& command) -> BOOL {
        // The wizard's first page: the program's own (silent) uninstaller, then
        // the wait for its end, with the view's reloads dispatched meanwhile.
        RunUninstallCommand(command);
        CUninstallerDefDlg& view = *WizardView;
        const auto names = [&] { return ColumnTexts(ui::CListView(view.Grid().Handle()), CUninstallerDefDlg::ColName); };
        // Allows two minutes because an uninstaller has to run to its end. If the time runs out,
        // the recorded text stays "<never asked>" and the check after the command fails.
        if (!WaitPumping([&] { return !view.IsLoading() && !Contains(names(), NsisName); }, 120000))
            return TRUE;
        // Asked at the point where the program has left the rows but the wizard has not returned.
        // That is when a selection passed on too early would show.
        const CInstalledAppData* selected = view.SelectedProgram();
        SelectedDuringWizard = selected ? selected->m_strDisplayName : L"";
        return TRUE;
    });
    ASSERT_TRUE(m_view->RouteCommand(CUninstallerDefDlg::ID_MENU_UNINSTALL, 0));
    SetUninstallWizardStarter(nullptr);
    EXPECT_EQ(SelectedDuringWizard, L"") << "another program was selected while the wizard ran";
    // A reload may still be running after the wizard, so the selection is read once the rows have
    // settled.
    EXPECT_TRUE(WaitPumping([&] { return !m_view->IsLoading(); }));
    const CInstalledAppData* selected = m_view->SelectedProgram();
    ASSERT_TRUE(selected) << "no program selected after the wizard";
    EXPECT_EQ(selected->m_strDisplayName, neighbour);
    // The page is compared with the selected program's own version, since which program is the
    // neighbour depends on what is installed.
    EXPECT_EQ(m_view->Details().ShownValue(CDlgProgramDetails::DET_VERSION), selected->m_strVersion);
    // The program back for the tests after this one.
    ASSERT_TRUE(RunAndWait(L"C:\\fixtures\\view.exe /S"));
    // Waits for the reinstalled program to be listed, so that this view has taken the change
    // before it goes away and the next test begins.
    EXPECT_TRUE(WaitPumping([&] { return !m_view->IsLoading() && Contains(Names(), NsisName); }, 120000));
}

TEST_F(ProgramsViewTest, UninstallFromTheMenuRunsTheProgramsUninstaller)
{
    // Starts in the Icons view, so uninstalling is covered with the list control in charge and not
    // the grid.
    ASSERT_TRUE(m_view->RouteCommand(CUninstallerDefDlg::ID_VIEW_ICONS, 0));
    ASSERT_TRUE(Select(NsisName));
    HMENU menu = m_view->BuildProgramMenu(m_view->SelectedProgram());
    EXPECT_EQ(GetMenuState(menu, CUninstallerDefDlg::ID_MENU_UNINSTALL, MF_BYCOMMAND) & MF_GRAYED, 0u);
    // GetMenuState gives -1 for an item that does not exist. The forced uninstall for Windows
    // Installer products must be left out for an NSIS program, not merely grayed.
    EXPECT_EQ(GetMenuState(menu, CUninstallerDefDlg::ID_FORCED_MSI, MF_BYCOMMAND), static_cast<UINT>(-1));
    DestroyMenu(menu);
    ASSERT_TRUE(m_view->RouteCommand(CUninstallerDefDlg::ID_MENU_UNINSTALL, 0));
    EXPECT_TRUE(BoxTexts.empty()) << "no related programs for its own folder";
    // The silent NSIS uninstaller removes its key; the watcher reloads.
    EXPECT_TRUE(WaitPumping([&] { return !m_view->IsLoading() && !Contains(Names(), NsisName); }, 120000));
    // One program leaving must not take others with it; the repair program comes from the same
    // fixtures but has its own key.
    EXPECT_TRUE(Contains(Names(), RepairName));

    // The same setup run again while the view is open: the program is listed
    // again, and what the user had stays (selection, details, buttons, count).
    ASSERT_TRUE(m_view->RouteCommand(CUninstallerDefDlg::ID_VIEW_DETAILS, 0));
    ASSERT_TRUE(Select(RepairName));
    // Counted while the NSIS program is missing, so its return must make exactly one row more.
    const int rows = m_view->Grid().GetItemCount();
    ASSERT_TRUE(RunAndWait(L"C:\\fixtures\\view.exe /S"));
    EXPECT_TRUE(WaitPumping([&] { return !m_view->IsLoading() && Contains(Names(), NsisName); }, 120000))
        << "the reinstalled program is not listed";
    EXPECT_EQ(m_view->Grid().GetItemCount(), rows + 1);
    EXPECT_EQ(m_view->StatusText(), L"Installations: " + std::to_wstring(rows + 1));
    // The returning program sorts in among the others and can shift the rows, so the selection is
    // compared by name and not by position.
    const CInstalledAppData* selected = m_view->SelectedProgram();
    ASSERT_TRUE(selected) << "the selection is gone";
    EXPECT_EQ(selected->m_strDisplayName, RepairName);
    EXPECT_EQ(m_view->Details().ShownValue(CDlgProgramDetails::DET_VERSION), L"2.5.1");
    EXPECT_TRUE(m_view->HasModifyButtons());
    // The program that came back must be fully usable and not just a name in a row: it can be
    // selected, and its details have a version.
    ASSERT_TRUE(Select(NsisName));
    EXPECT_FALSE(m_view->Details().ShownValue(CDlgProgramDetails::DET_VERSION).empty());
}
