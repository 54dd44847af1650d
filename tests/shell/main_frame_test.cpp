// The main frame in this process: one tab per tool, the tool-window calls in
// their order, settings broadcasts, the log-level keys, and a close that
// waits for a busy worker, but not for ever.
#include "shell/CMainFrame.h"
#include "shell/CZNResizableDialog.h"
#include "shell/ShellCoreLink.h"
#include "shell/WorkerSignals.h"
#include "inventory/CUninstallerDefDlg.h"
#include "inventory/ProgramsViewFrameLink.h"
#include "ui/CTbButton.h"
#include "ui/Dpi.h"
#include "tests/common/WinTestSupport.h"
#include <gtest/gtest.h>
#include <atomic>

namespace {

// Empties the message queue and returns without waiting for more. It would also swallow a WM_QUIT,
// so the tests that wait for the end of the message loop use RunUntilQuit instead.
void Pump()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// A tool that writes each call into a shared log and owns one toolbar button.
class CRecordingTool : public CZNResizableDialog {
public:
    // The log is held by reference and must outlive the tool. Two tools writing into one string
    // show the order of calls between them, which separate logs could not.
    CRecordingTool(std::wstring name, int command, std::wstring &log) : m_name(std::move(name)), m_command(command), m_log(log) {}
    bool Open(HWND parent) { return CreateEmpty(parent, WS_CHILD | DS_CONTROL, 0, 100, 100); }
    void RemoveToolbarButtons() override
    {
        Log(L"remove");
        // The button was added with two command ids, m_command and the one after it, so both are
        // handed over for its removal.
        CToolHost::MainHost()->RemoveToolbarButton(m_command, m_command + 1);
    }
    void AddToolbarButtons() override
    {
        Log(L"add");
        // The tool's button goes to a fixed index. The Windows apps button, where there is one,
        // stands before it and moves it from 5 to 6.
        int first = CToolHost::MainHost()->HasWindowsAppsButton() ? 6 : 5;
        CToolHost::MainHost()->AddToolbarButton({first, 0, 0, m_command, m_command + 1, 0, 0, 0});
    }
    void ShowStatusPanes() override { Log(L"panes"); }
    void OnViewActivated() override
    {
        Log(L"activated");
        // The tool itself tells the host that it is the current view, and takes that back in
        // OnViewClosed; the tab tests read the result through GetCurrentView.
        CToolHost::MainHost()->SetCurrentView(this);
    }
    void OnViewClosed() override
    {
        Log(L"closed");
        CToolHost::MainHost()->RemoveCurrentView();
    }
    void OnSettingsChanged(int code) override { Log(L"settings" + std::to_wstring(code)); }
    void OnStatusPaneClick(int pane) override { Log(L"pane" + std::to_wstring(pane)); }

private:
    // Each entry ends in a blank, for example "A:add ", so the expected strings in the tests end
    // in one too.
    void Log(const std::wstring &what) { m_log += m_name + L":" + what + L" "; }
    std::wstring m_name;
    int m_command;
    std::wstring &m_log;
};

class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&icc);
        // No update check: its worker slot is the hung-worker test's.
        WriteSettingDword(L"General\\", L"AU on startup", 0);
        // Hidden: without a window manager, destroying a shown window
        // waits two seconds for the X server.
        ASSERT_TRUE(frame.LoadFrame());
        // Handles what was posted while the frame loaded, so that a test starts with an empty
        // queue.
        Pump();
    }
    void Command(int id)
    {
        // The command is sent and so has run on return; Pump then handles the messages it posted.
        frame.SendMsg(WM_COMMAND, id);
        Pump();
    }
    int Tabs() { return frame.GetChildView().GetPageCount(); }
    int Active() { return frame.GetChildView().GetActivePage(); }
    // googletest builds a new fixture for each test, so each one has its own frame. The settings
    // live outside it and carry over, which is why tests write the values they depend on.
    CMainFrame frame;
};

TEST_F(MainFrameTest, OpensWithTheProgramsTabAndFrameButtons)
{
    ASSERT_EQ(1, Tabs());
    EXPECT_EQ(frame.GetToolView(ToolPrograms), frame.GetCurrentView());
    // With the programs tab in front there is no selected tool command, reported as -1; an opened
    // tool gives its own id, such as 11069.
    EXPECT_EQ(-1, frame.GetSelectedToolCommand());
    EXPECT_GE(frame.GetMainToolBar().CommandToIndex(11070), 0);
    EXPECT_GE(frame.GetMainToolBar().CommandToIndex(11035), 0);
    EXPECT_EQ(8, frame.GetToolsToolBar().GetButtonCount());
    EXPECT_EQ(frame.HasWindowsAppsButton(), frame.GetMainToolBar().CommandToIndex(11012) >= 0);
    EXPECT_FALSE(frame.IsToolsToolBarShown());
    // Starts at a value that is not the default, so that the 0 checked below must have come from
    // the stored setting.
    DWORD small = 7;
    EXPECT_TRUE(ReadSettingDword(L"View\\", L"Small Icons", small)) << "written with its default";
    EXPECT_EQ(0u, small);
}

// At the frame's default width, with the programs view's buttons and its
// Change-or-Repair button, every button shows its picture and its whole
// caption, and the last one ("Upgrade to Pro") lies inside the toolbar.
TEST_F(MainFrameTest, ToolbarButtonsShowTheirPicturesAndWholeCaptionsAtTheDefaultWidth)
{
    ShowModifyButton(frame, true);
    Pump();
    ui::CToolBar &bar = frame.GetMainToolBar();
    RECT client = {};
    ::GetClientRect(bar.Handle(), &client);
    ASSERT_GT(client.right, 0);
    HDC dc = GetDC(bar.Handle());
    int buttons = 0;
    for (ui::CToolBar *toolbar : {&bar, &frame.GetToolsToolBar()}) {
        // Each toolbar is asked for its own image list, because a button's iBitmap is an index
        // into the list of the toolbar it sits on.
        HIMAGELIST images = reinterpret_cast<HIMAGELIST>(toolbar->SendMsg(TB_GETIMAGELIST));
        for (int i = 0; i < toolbar->GetButtonCount(); ++i) {
            TBBUTTON b = {};
            ASSERT_TRUE(toolbar->GetButton(i, &b));
            // Separators have neither picture nor caption to check, and they are left out of the
            // count as well.
            if (b.fsStyle & BTNS_SEP)
                continue;
            ++buttons;
            const std::wstring caption = toolbar->GetButtonText(b.idCommand);
            // Narrowed character by character, which is enough for the failure messages it is used
            // in.
            std::string name(caption.begin(), caption.end());
            RECT r = {};
            toolbar->GetItemRect(i, &r);
            EXPECT_TRUE(testsupport::ImageIsDrawn(images, b.iBitmap)) << name << ": a blank picture";
            // The caption is measured by the button class itself and compared with the button's
            // whole width; a wider caption would be cut off.
            EXPECT_LE(ui::CTbButton::CaptionSize(dc, caption).cx, r.right - r.left) << name << ": clipped";
            // The client width was taken from the main toolbar, so only that toolbar's buttons can
            // be compared with it.
            if (toolbar == &bar)
                EXPECT_LE(r.right, client.right) << name << ": beyond the toolbar's end";
        }
    }
    ReleaseDC(bar.Handle(), dc);
    // At least ten real buttons on the main toolbar and the eight of the tools toolbar; a loop
    // that skipped nearly everything would otherwise pass.
    EXPECT_GE(buttons, 10 + 8);
    EXPECT_GE(bar.CommandToIndex(11147), 0) << "the promo button is there";
}

TEST_F(MainFrameTest, WindowsAppsButtonFromWindows8On)
{
    DWORD major = 0, minor = 0;
    GetWindowsVersion(major, minor);
    // Windows 8 is version 6.2: 6.1 gives false, 6.2 and 10.0 give true.
    bool windows8OrLater = major > 6 || (major == 6 && minor >= 2);
    ASSERT_EQ(windows8OrLater, frame.HasWindowsAppsButton());
#if KAJU_TEST_WINDOWS10
    // The build says which Windows the run is meant for. Without this, a wrong version number
    // could make the frame and the test agree on the wrong answer.
    ASSERT_TRUE(windows8OrLater) << "this run has a Windows 10 prefix";
#else
    ASSERT_FALSE(windows8OrLater) << "this run has a Windows 7 prefix";
#endif
    if (!windows8OrLater) {
        EXPECT_LT(frame.GetMainToolBar().CommandToIndex(11012), 0);
        // Index 1 belongs to the Windows apps button when it exists; without it Tools stands
        // there.
        EXPECT_EQ(1, frame.GetMainToolBar().CommandToIndex(11027)) << "Tools moves up one place";
        return;
    }
    EXPECT_EQ(1, frame.GetMainToolBar().CommandToIndex(11012));
    Command(11012);
    EXPECT_EQ(2, Tabs());
    EXPECT_EQ(frame.GetToolView(ToolWindowsApps), frame.GetCurrentView());
    EXPECT_TRUE(frame.GetMainToolBar().IsButtonChecked(11012));
    EXPECT_FALSE(frame.GetMainToolBar().IsButtonChecked(11070));
}

TEST_F(MainFrameTest, OpeningAToolTwiceGivesOneTab)
{
    Command(11069);
    ASSERT_EQ(2, Tabs());
    EXPECT_EQ(1, Active());
    EXPECT_EQ(11069, frame.GetSelectedToolCommand());
    // Kept to compare with the view after the second command: the same pointer means that the open
    // view was brought to the front and not built again.
    CZNResizableDialog *autorun = frame.GetToolView(ToolAutoRun);
    Command(11070);
    EXPECT_EQ(0, Active());
    EXPECT_EQ(-1, frame.GetSelectedToolCommand());
    Command(11004);   // the small-icon command of the same tool
    EXPECT_EQ(2, Tabs());
    EXPECT_EQ(1, Active());
    EXPECT_EQ(autorun, frame.GetToolView(ToolAutoRun)) << "no second view";
    // The programs view and the one tool; a second copy of the tool would make three.
    EXPECT_EQ(2u, frame.GetOpenViews().size());
    // The tool was reached through 11004 this time, yet the button marked in the tools toolbar is
    // the one with 11069.
    EXPECT_TRUE(frame.GetToolsToolBar().IsButtonChecked(11069));
}

TEST_F(MainFrameTest, ClosingATabLetsTheSameToolOpenAgain)
{
    Command(11063);
    ASSERT_EQ(2, Tabs());
    // Tab 0 is the programs view, so the tool just opened is tab 1.
    frame.CloseToolTab(1);
    Pump();
    EXPECT_EQ(1, Tabs());
    // The list of open views has to shrink together with the tabs; an entry left behind would make
    // the next command look for a tab that is gone.
    EXPECT_EQ(1u, frame.GetOpenViews().size());
    Command(11063);
    EXPECT_EQ(2, Tabs());
    EXPECT_EQ(1, Active());
}

TEST_F(MainFrameTest, SwitchingTabsRemovesOldButtonsBeforeNewOnesAreAdded)
{
    std::wstring log;
    // Each tool uses its command and the next one, 20000 and 20001 against 20010 and 20011, so the
    // two ranges do not overlap.
    CRecordingTool a(L"A", 20000, log), b(L"B", 20010, log);
    ASSERT_TRUE(a.Open(frame.GetChildView()));
    ASSERT_TRUE(b.Open(frame.GetChildView()));
    frame.GetChildView().AddPage(a.Handle(), L"A");
    // Adding a page also activates it. The programs view that was in front writes no log, so its
    // part of the switch does not appear here.
    EXPECT_EQ(L"A:activated A:add A:panes ", log);
    int first = frame.HasWindowsAppsButton() ? 6 : 5;
    EXPECT_EQ(first, frame.GetMainToolBar().CommandToIndex(20000)) << "between the separators after Options";

    // Cleared before each step, so that the string compared next holds the calls of that step
    // alone.
    log.clear();
    frame.GetChildView().AddPage(b.Handle(), L"B");
    EXPECT_EQ(L"A:remove B:activated B:add B:panes ", log);
    // Both tools insert at the same fixed index. Were A's button still there, B's would push it
    // aside and the toolbar would show the buttons of a tool that is no longer in front.
    EXPECT_LT(frame.GetMainToolBar().CommandToIndex(20000), 0) << "never both sets";
    EXPECT_EQ(first, frame.GetMainToolBar().CommandToIndex(20010));

    log.clear();
    frame.GetChildView().RemovePage(frame.GetChildView().FindPage(b.Handle()));
    // B takes its buttons off while it is still the current view and only then hears that it is
    // closed; after that the remaining tab A goes through the full activation again.
    EXPECT_EQ(L"B:remove B:closed A:activated A:add A:panes ", log);
    EXPECT_EQ(&a, frame.GetCurrentView());
    EXPECT_LT(frame.GetMainToolBar().CommandToIndex(20010), 0);
    // The tools are locals while the frame belongs to the fixture and outlives them, so they leave
    // the tabs and are destroyed before the test returns.
    frame.GetChildView().RemovePage(frame.GetChildView().FindPage(a.Handle()));
    a.Destroy();
    b.Destroy();
}

TEST_F(MainFrameTest, LanguageChangeRenamesTabsAndDescription)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + L"deutsch.ini";
    // Each text has a number as its key; the three written here turn up below as the tab title,
    // the description bar's title and the description.
    WritePrivateProfileStringW(L"Texte", L"15075", L"Alle Programme", path.c_str());
    WritePrivateProfileStringW(L"Texte", L"16007", L"Beschreibung", path.c_str());
    WritePrivateProfileStringW(L"Texte", L"122", L"Alle installierten Programme", path.c_str());
    CIniData texts;
    texts.LoadFile(path.c_str());
    frame.m_pLangTexts = &texts;
    // The frame and the view each hold their own pointer to the texts, so both are set before the
    // reload.
    frame.GetToolView(ToolPrograms)->m_pLangTexts = &texts;
    frame.ReloadTexts();
    EXPECT_EQ(L"Alle Programme", frame.GetChildView().GetPageTitle(0));
    EXPECT_EQ(L"Alle installierten Programme", frame.GetDescriptionPane().GetDescription());
    EXPECT_EQ(L"Beschreibung", frame.GetDescriptionBar().GetTitle());
    // The texts are a local object and the frame is destroyed after it, so both pointers are
    // cleared first.
    frame.m_pLangTexts = nullptr;
    frame.GetToolView(ToolPrograms)->m_pLangTexts = nullptr;
    DeleteFileW(path.c_str());
}

// The current tool's buttons keep their place through a language change;
// the Windows apps view gives them the new language's labels.
TEST_F(MainFrameTest, LanguageChangeRelabelsTheWindowsAppsButtons)
{
    if (!frame.HasWindowsAppsButton())
        GTEST_SKIP() << "the Windows apps view comes with Windows 8";
    Command(11012);
    CZNResizableDialog *apps = frame.GetToolView(ToolWindowsApps);
    ASSERT_EQ(apps, frame.GetCurrentView());
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + L"deutsch-apps.ini";
    WritePrivateProfileStringW(L"Texte", L"110", L"Deinstallieren", path.c_str());
    WritePrivateProfileStringW(L"Texte", L"407", L"Starten", path.c_str());
    WritePrivateProfileStringW(L"Texte", L"112", L"Aktualisieren", path.c_str());
    CIniData texts;
    texts.LoadFile(path.c_str());
    frame.m_pLangTexts = &texts;
    apps->m_pLangTexts = &texts;
    frame.ReloadTexts();
    ui::CToolBar &bar = frame.GetMainToolBar();
    // A button of this view is on the toolbar under one of two ids, for large or small icons. The
    // helper asks for whichever is there, so the test does not depend on the icon setting.
    auto label = [&bar](int large, int small) {
        return bar.GetButtonText(bar.CommandToIndex(large) >= 0 ? large : small);
    };
    EXPECT_EQ(L"Deinstallieren", label(5522, 5523));
    EXPECT_EQ(L"Starten", label(5526, 5527));
    EXPECT_EQ(L"Aktualisieren", label(5524, 5525));
    frame.m_pLangTexts = nullptr;
    apps->m_pLangTexts = nullptr;
    DeleteFileW(path.c_str());
}

// A click on a status-bar pane reaches the current tool with the pane's id
// (the programs tab's panes are links).
TEST_F(MainFrameTest, StatusPaneClicksReachTheCurrentTool)
{
    std::wstring log;
    CRecordingTool a(L"A", 20000, log);
    ASSERT_TRUE(a.Open(frame.GetChildView()));
    frame.GetChildView().AddPage(a.Handle(), L"A");
    ASSERT_TRUE(frame.GetStatusBar().AddPane(30000, 50, 0));
    // Drops the entries from the activation, leaving only what the click causes.
    log.clear();
    NMMOUSE click = {};
    click.hdr.hwndFrom = frame.GetStatusBar().Handle();
    click.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(frame.GetStatusBar().Handle()));
    click.hdr.code = NM_CLICK;
    // The notification carries the pane's index, as a real click does, while the tool is expected
    // to get the id. The frame has to translate one into the other.
    click.dwItemSpec = static_cast<DWORD_PTR>(frame.GetStatusBar().PaneIndex(30000));
    // Sent straight to the frame in place of the status bar, so no mouse and no visible window are
    // needed.
    frame.SendMsg(WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(L"A:pane30000 ", log);
    frame.GetStatusBar().RemovePane(30000);
    frame.GetChildView().RemovePage(frame.GetChildView().FindPage(a.Handle()));
    a.Destroy();
}

// The frame's buttons are made again in the new language around the current
// tool's own, which keep their place after Options.
TEST_F(MainFrameTest, LanguageChangeKeepsTheToolsButtonsInTheirPlace)
{
    std::wstring log;
    CRecordingTool a(L"A", 20000, log);
    ASSERT_TRUE(a.Open(frame.GetChildView()));
    frame.GetChildView().AddPage(a.Handle(), L"A");
    const int first = frame.HasWindowsAppsButton() ? 6 : 5;
    ASSERT_EQ(first, frame.GetMainToolBar().CommandToIndex(20000));
    // Remembered because Help stands behind the tool's button. If the reload lost a button or made
    // one twice, this index would change.
    const int help = frame.GetMainToolBar().CommandToIndex(11041);
    ASSERT_GT(help, first);
    frame.ReloadTexts();
    EXPECT_EQ(first, frame.GetMainToolBar().CommandToIndex(20000));
    EXPECT_EQ(help, frame.GetMainToolBar().CommandToIndex(11041)) << "Help after the tool's buttons";
    frame.GetChildView().RemovePage(frame.GetChildView().FindPage(a.Handle()));
    a.Destroy();
}

// Run as a second program by the test below: takes Ctrl+1..4 as hot keys of
// its own and ends with 0 when it got all four.
const bool g_keyProbe = [] {
    // This runs while the globals are initialised, before googletest starts, so the second program
    // ends without running a test. In the ordinary run the switch is absent and the variable is
    // simply false.
    if (!wcsstr(GetCommandLineW(), L"--take-ctrl-digits"))
        return false;
    bool all = true;
    // RegisterHotKey stands before "&& all", so it is called for each of the four keys even after
    // one has failed. The digits' virtual-key codes equal their characters, so '1' + i gives the
    // keys 1 to 4.
    for (int i = 0; i < 4; ++i)
        all = RegisterHotKey(nullptr, 1 + i, MOD_CONTROL, '1' + i) && all;
    // The hot keys belong to this thread and are released when the process ends, so the probe
    // leaves nothing registered.
    ExitProcess(all ? 0 : 1);
}();

DWORD RunKeyProbe()
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // The program path is quoted because it may contain blanks. The line is a string of its own
    // because CreateProcessW may write into the buffer it is given.
    std::wstring line = L"\"" + std::wstring(exe) + L"\" --take-ctrl-digits";
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(exe, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 99;
    // The codes tell the failures apart: 0 and 1 come from the probe, 99 means it did not start,
    // and 98 stays when it did not end within a minute.
    DWORD code = 98;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

// Ctrl+digit typed on the keyboard, then the frame's message loop runs until
// the level setting reads `level` (at most 10 s).
bool TypeCtrlDigitUntilLevel(CMainFrame &frame, char digit, DWORD level)
{
    INPUT keys[4] = {};
    // Control goes down before the digit and comes up after it; in another order the digit would
    // be typed alone. Control is released at the end so that it does not stay pressed for later
    // tests.
    const WORD order[4][2] = {{VK_CONTROL, 0}, {(WORD)digit, 0}, {(WORD)digit, KEYEVENTF_KEYUP}, {VK_CONTROL, KEYEVENTF_KEYUP}};
    for (int i = 0; i < 4; ++i) {
        keys[i].type = INPUT_KEYBOARD;
        keys[i].ki.wVk = order[i][0];
        keys[i].ki.dwFlags = order[i][1];
    }
    // SendInput returns how many events it inserted; with fewer than four the shortcut is
    // incomplete and waiting for its effect is pointless.
    if (SendInput(4, keys, sizeof(INPUT)) != 4)
        return false;
    DWORD deadline = GetTickCount() + 10000;
    while (GetTickCount() < deadline) {
        MSG m;
        // PreTranslateMessage gets each message first, because that is where the frame turns
        // Ctrl+digit into a command. A message it has handled must not be dispatched as well.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            if (!frame.PreTranslateMessage(m)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
        // Starts at 9, which no caller waits for, so a setting that could not be read does not
        // count as reached.
        DWORD stored = 9;
        if (ReadSettingDword(L"General\\", L"Log Level", stored) && stored == level)
            return true;
        // Sleeps until a message arrives, but at most 50 ms, so the setting and the deadline are
        // looked at again even when nothing comes in.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    return false;
}

TEST_F(MainFrameTest, CtrlDigitsAreKeysOfTheFrameNotOfTheSystem)
{
    // RegisterHotKey fails for a combination that is already taken. The fixture's frame is loaded
    // by now, so a result of 1 would mean that one of the four was held system-wide.
    EXPECT_EQ(0u, RunKeyProbe()) << "another program can take Ctrl+1..4 while the frame runs";
    WriteSettingDword(L"General\\", L"Skip Info", 1);   // no box in a test
    // Ctrl+n sets level n - 1. Starting at 3 makes Ctrl+2 a real change to 1, and Ctrl+4 a real
    // change back to 3.
    WriteSettingDword(L"General\\", L"Log Level", 3);
    frame.Show(SW_SHOW);
    // SendInput delivers to whichever window has the keyboard, so the frame must be shown, in
    // front and focused before the keys are typed.
    SetForegroundWindow(frame);
    frame.SetFocus();
    EXPECT_TRUE(TypeCtrlDigitUntilLevel(frame, '2', 1)) << "Ctrl+2 through the frame's message loop";
    EXPECT_TRUE(TypeCtrlDigitUntilLevel(frame, '4', 3)) << "Ctrl+4";
    // Hidden again before the fixture destroys it, for the reason given in SetUp.
    frame.Show(SW_HIDE);
}

TEST_F(MainFrameTest, LogLevelKeysWriteTheLevelOnce)
{
    WriteSettingDword(L"General\\", L"Skip Info", 1);   // no box in a test
    WriteSettingDword(L"General\\", L"Log Level", 2);
    // The 1 in the high word marks the command as coming from an accelerator key and not from a
    // menu.
    frame.SendMsg(WM_COMMAND, MAKEWPARAM(1003, 1));   // Ctrl+3: level 2, already set
    DWORD level = 9;
    ReadSettingDword(L"General\\", L"Log Level", level);
    EXPECT_EQ(2u, level);
    frame.SendMsg(WM_COMMAND, MAKEWPARAM(1001, 1));   // Ctrl+1: level 0
    ReadSettingDword(L"General\\", L"Log Level", level);
    EXPECT_EQ(0u, level);
}

TEST_F(MainFrameTest, MaximisedFrameCoversTheWorkAreaFromOnePixelRight)
{
    MONITORINFO mi = {sizeof(mi)};
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(frame, MONITOR_DEFAULTTONEAREST), &mi));
    // The 800 x 600 in the message is deliberately unlike the work area: the frame has to take its
    // size from the monitor.
    frame.SendMsg(WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(800, 600));
    RECT r;
    frame.GetWindowRect(&r);
    // Only the left edge moves by one, the width stays that of the work area. With an area from 0
    // to 1920 the frame runs from 1 to 1921.
    EXPECT_EQ(mi.rcWork.left + 1, r.left);
    EXPECT_EQ(mi.rcWork.top, r.top);
    EXPECT_EQ(mi.rcWork.right - mi.rcWork.left, r.right - r.left);
    EXPECT_EQ(mi.rcWork.bottom - mi.rcWork.top, r.bottom - r.top);
}

TEST_F(MainFrameTest, OptionsAreDisabledWhileAListLoads)
{
    // The programs tab loads its list too, and counts itself in the same
    // counter: the test waits for that load, then counts one of its own.
    const DWORD deadline = GetTickCount() + 120000;
    while (ListLoadingInProgress != 0 && GetTickCount() < deadline) {
        // Waiting on the message queue lets the load go on without a busy loop, and the 50 ms
        // limit brings the counter and the deadline round again.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        Pump();
    }
    ASSERT_EQ(0, ListLoadingInProgress) << "the programs tab never ended its load";
    InterlockedIncrement(&ListLoadingInProgress);
    // The timer message is sent directly, so the state of the button is brought up to date at once
    // and not at the next tick.
    frame.SendMsg(WM_TIMER, 1);
    EXPECT_FALSE(frame.GetMainToolBar().IsButtonEnabled(11035));
    // Takes back exactly the one count added above, so the counter is at zero again for the second
    // check.
    InterlockedDecrement(&ListLoadingInProgress);
    frame.SendMsg(WM_TIMER, 1);
    EXPECT_TRUE(frame.GetMainToolBar().IsButtonEnabled(11035));
}

// A pending reset of the grid layouts holds until the tools have gone: the
// programs tab, closed with the frame, stores no layout of its grid.
TEST_F(MainFrameTest, ResetRequestsAreConsumedWhenTheFrameGoes)
{
    const wchar_t gridLayout[] = L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\AllProgramsReportGridSettings";
    DWORD viewType = 9;
    ASSERT_TRUE(ReadSettingDword(L"Uninstaller\\", L"ViewType", viewType));
    // A precondition: in another view type there might be no grid layout to store, and the test
    // would pass without showing anything.
    ASSERT_EQ(2u, viewType) << "the programs tab shows its grid";
    // Removes what an earlier run may have stored, so that a key found afterwards can only come
    // from the Destroy below.
    RegDeleteKeyW(HKEY_CURRENT_USER, gridLayout);
    WriteSettingDword(L"View\\", L"ResBars", 1);
    WriteSettingDword(L"View\\", L"ResDetailsView", 1);
    frame.Destroy();
    EXPECT_FALSE(SettingValueExists(L"View\\", L"ResBars"));
    EXPECT_FALSE(SettingValueExists(L"View\\", L"ResDetailsView"));
    HKEY stored = nullptr;
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, gridLayout, 0, KEY_READ, &stored))
        << "the grid layout was stored despite the reset";
}

TEST_F(MainFrameTest, ToolsCommandShowsTheToolsToolbar)
{
    Command(11027);
    EXPECT_TRUE(frame.IsToolsToolBarShown());
    EXPECT_TRUE(frame.GetMainToolBar().IsButtonChecked(11027));
    // Programs and Tools are marked in turn: choosing one clears the other, in both directions.
    EXPECT_FALSE(frame.GetMainToolBar().IsButtonChecked(11070));
    Command(11070);
    EXPECT_FALSE(frame.IsToolsToolBarShown());
    EXPECT_TRUE(frame.GetMainToolBar().IsButtonChecked(11070));
}

TEST_F(MainFrameTest, ThemedCloseButtonIsHitAndClosesTheFrame)
{
    if (ui::CThemedCaption::IsHighContrast())
        GTEST_SKIP() << "high-contrast scheme: the system caption stays";
    RECT close, maximize, minimize, window;
    frame.GetCaption().ButtonRects(close, maximize, minimize);
    // The product is cut to a whole number and the rectangle is one pixel wider than that: 46 at a
    // factor of 1, and at 1.5 the 67.5 becomes 67 and the width 68.
    EXPECT_EQ(static_cast<int>(45 * ui::DpiFactor), close.right - close.left - 1) << "45 x DPI, one pixel wider";
    EXPECT_EQ(maximize.right, close.left - 1);
    frame.GetWindowRect(&window);
    // The button rectangles count from the window's corner, while the hit test expects screen
    // coordinates, so the window's position is added to the middle of the button.
    POINT p = {window.left + (close.left + close.right) / 2, window.top + (close.top + close.bottom) / 2};
    EXPECT_EQ(HTCLOSE, (int)frame.SendMsg(WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)));
    POINT m = {window.left + (maximize.left + maximize.right) / 2, p.y};
    EXPECT_EQ(HTMAXBUTTON, (int)frame.SendMsg(WM_NCHITTEST, 0, MAKELPARAM(m.x, m.y)));

    // Press on the close button, release on it: the frame closes.
    HWND hwnd = frame.Handle();
    // The press is a non-client message in screen coordinates, the release a client message in
    // client coordinates, so the same point is converted in between.
    frame.SendMsg(WM_NCLBUTTONDOWN, HTCLOSE, MAKELPARAM(p.x, p.y));
    POINT client = p;
    ScreenToClient(hwnd, &client);
    frame.SendMsg(WM_LBUTTONUP, 0, MAKELPARAM(client.x, client.y));
    Pump();
    // Asks the system about the handle saved before the press, since the window it named should be
    // gone.
    EXPECT_FALSE(IsWindow(hwnd));
}

// Runs this thread's message loop until WM_QUIT; false after `limitMs`.
bool RunUntilQuit(DWORD limitMs)
{
    MSG msg = {};
    DWORD deadline = GetTickCount() + limitMs;
    while (GetTickCount() < deadline) {
        // With an empty queue it sleeps for at most 100 ms and then checks the time again. The
        // deadline is looked at only between messages: a handler that blocks holds up this
        // function too.
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
            continue;
        }
        // The WM_QUIT has been taken out of the queue here, so it cannot end the loop of a later
        // test.
        if (msg.message == WM_QUIT)
            return true;
        DispatchMessageW(&msg);
    }
    return false;
}

// Written by the worker thread and read by the test's thread, hence atomic.
std::atomic<bool> g_frameAliveWhenWorkerEnded{false};
HWND g_frame = nullptr;

DWORD WINAPI BusyWorker(void *)
{
    WaitForSingleObject(StopWorkersEvent, INFINITE);
    // Answered only once the close sequence dispatches while it waits for
    // this worker: the worker ends while the frame is waiting for it.
    SendMessageW(g_frame, WM_NULL, 0, 0);
    // Looked up before the idle event is set. From that moment the frame is free to go, and the
    // answer would depend on which thread is faster.
    g_frameAliveWhenWorkerEnded = IsWindow(g_frame) != FALSE;
    SetEvent(WorkerIdleEvents[IdleListLoader]);
    return 0;
}

TEST_F(MainFrameTest, CloseWaitsForABusyWorkerThenEnds)
{
    // A signalled idle event means that the worker is idle. Resetting it makes the frame believe
    // that the list loader is busy.
    ResetEvent(WorkerIdleEvents[IdleListLoader]);
    // Set before the thread is created, since the worker reads it.
    g_frame = frame.Handle();
    HANDLE worker = CreateThread(nullptr, 0, BusyWorker, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, worker);
    // Posted and not sent, so that the close runs inside the loop below, as it does in the
    // program.
    frame.PostMsg(WM_CLOSE);
    EXPECT_TRUE(RunUntilQuit(20000)) << "the frame ended the message loop";
    // A wait of 0 ms only reads the state. The event is still set after the worker has waited on
    // it, so it reaches more than one waiting worker.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(StopWorkersEvent, 0)) << "workers were told to stop";
    EXPECT_EQ(1, DownloadAbortFlag);
    EXPECT_TRUE(g_frameAliveWhenWorkerEnded) << "the window stayed until the worker was idle";
    EXPECT_FALSE(IsWindow(g_frame));
    WaitForSingleObject(worker, 5000);
    CloseHandle(worker);
}


// A worker that never finishes by itself: the test lets it go at the end. A
// watchdog lets it go after 60 s so that a close waiting for ever still ends
// (and the test sees that it had to).
HANDLE g_releaseHungWorker = CreateEventW(nullptr, TRUE, FALSE, nullptr);
std::atomic<bool> g_watchdogReleased{false};

DWORD WINAPI HungWorker(void *)
{
    // Woken by the test this returns early and the flag stays false; only the full 60 s without a
    // release set it. The idle event is set either way, so a waiting frame is let go in both
    // cases.
    if (WaitForSingleObject(g_releaseHungWorker, 60000) == WAIT_TIMEOUT)
        g_watchdogReleased = true;
    SetEvent(WorkerIdleEvents[IdleUpdateCheck]);
    return 0;
}

TEST_F(MainFrameTest, CloseGivesUpOnAHungWorkerAfterItsLimitAndLogsIt)
{
    StartLogger();
    WriteSettingDword(L"General\\", L"Log Level", 3);
    SetLogLevelInEffect(3);
    ResetEvent(g_releaseHungWorker);
    // Marks the update check as busy. SetUp switched the real check off, so only HungWorker will
    // set this event again.
    ResetEvent(WorkerIdleEvents[IdleUpdateCheck]);
    HANDLE worker = CreateThread(nullptr, 0, HungWorker, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, worker);
    HWND hwnd = frame.Handle();
    // One second for the frame, against 30 s for the loop and 60 s for the watchdog: if the limit
    // works, the close is over long before the others matter.
    frame.SetWorkerStopLimit(1000);
    frame.PostMsg(WM_CLOSE);
    bool quit = RunUntilQuit(30000);
    // Read before the worker is released. One line later the event could be set, and the test
    // could no longer tell whether the frame had given up or had waited.
    bool stillHung = WaitForSingleObject(WorkerIdleEvents[IdleUpdateCheck], 0) == WAIT_TIMEOUT;
    SetEvent(g_releaseHungWorker);
    // The results are collected first and checked only after the thread has ended, so a failed
    // check does not leave it running into the next test.
    WaitForSingleObject(worker, 5000);
    CloseHandle(worker);
    EXPECT_TRUE(quit) << "the frame ended the message loop";
    EXPECT_TRUE(stillHung) << "while the worker was still busy";
    EXPECT_FALSE(g_watchdogReleased) << "the close waited until the worker was let go";
    EXPECT_FALSE(IsWindow(hwnd));
    StopLogger();   // writes the queued lines
    std::string log;
    // Opened in binary mode and collected in blocks, so the file is searched exactly as it was
    // written.
    if (FILE *f = _wfopen(GetLogFilePath().c_str(), L"rb")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof(buffer), f)) > 0;)
            log.append(buffer, n);
        fclose(f);
    }
    std::string expected = "update check";
    EXPECT_NE(std::string::npos, log.find(expected)) << "the busy worker is named in the log:\n" << log;
}

// The bars shown when the frame closed come back with its placement; a reset
// request forgets both.
TEST_F(MainFrameTest, BarLayoutIsSavedWithTheWindowPlacement)
{
    const wchar_t *view = L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\View";
    // Without an old value, the number read below must have been written by this close.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, view, L"Bar Layout");
    frame.ActivateFrame(SW_SHOWNORMAL);
    Command(10200);   // the description bar's toggle: hidden
    // The style bit is tested and not IsWindowVisible, which also depends on the windows above:
    // the second frame is loaded but not shown, and there each bar would count as invisible.
    ASSERT_FALSE(frame.GetDescriptionBar().GetStyle() & WS_VISIBLE);
    frame.PostMsg(WM_CLOSE);
    ASSERT_TRUE(RunUntilQuit(20000));
    DWORD layout = 0, size = sizeof(layout);
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, view, L"Bar Layout", RRF_RT_REG_DWORD, nullptr, &layout,
                                          &size));
    EXPECT_EQ(1u, layout) << "status bar shown, description bar hidden";

    // The first frame is already closed, so what the second one knows about the bars comes from
    // the stored value.
    CMainFrame next;
    ASSERT_TRUE(next.LoadFrame());
    EXPECT_FALSE(next.GetDescriptionBar().GetStyle() & WS_VISIBLE) << "the stored layout applies at the next start";
    EXPECT_TRUE(next.GetStatusBar().GetStyle() & WS_VISIBLE);
    WriteSettingDword(L"View\\", L"ResBars", 1);
    // Destroy acts on the reset request just written: this time the layout is removed and not
    // saved, so reading it fails.
    next.Destroy();
    EXPECT_NE(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, view, L"Bar Layout", RRF_RT_REG_DWORD, nullptr, &layout,
                                          &size));
}

// A description taller than its pane scrolls; a new one starts at its top.
TEST_F(MainFrameTest, DescriptionScrollsAndANewTextStartsAtTheTop)
{
    std::wstring longText;
    for (int i = 0; i < 40; ++i)
        longText += L"A line of the description that wraps in the narrow pane. ";
    CDlgSimpleDescription &pane = frame.GetDescriptionPane();
    frame.SetDescription(longText);
    EXPECT_EQ(0, pane.GetScrollPosition());
    RECT client;
    pane.GetClientRect(&client);
    // If the text fitted, there would be nothing to scroll and the checks below would say nothing
    // about scrolling.
    ASSERT_GT(pane.GetContentHeight(), client.bottom) << "the text is taller than the pane";
    pane.SendMsg(WM_VSCROLL, SB_PAGEDOWN);
    EXPECT_GT(pane.GetScrollPosition(), 0);
    SCROLLINFO info = {sizeof(info), SIF_POS};
    GetScrollInfo(pane.Handle(), SB_VERT, &info);
    // The position kept by the pane and the thumb shown by the scroll bar are two values that have
    // to move together.
    EXPECT_EQ(pane.GetScrollPosition(), info.nPos);
    // One character more makes it a different text of the same length in lines, so the jump to the
    // top comes from the new text and not from a lack of scroll range.
    frame.SetDescription(longText + L"!");
    EXPECT_EQ(0, pane.GetScrollPosition());
}

// The scroll bar is there only while the text is taller than the pane, and
// the text wraps at the width the bar leaves.
TEST_F(MainFrameTest, DescriptionShowsAScrollBarOnlyWhileItIsTaller)
{
    std::wstring longText;
    for (int i = 0; i < 40; ++i)
        longText += L"A line of the description that wraps in the narrow pane. ";
    CDlgSimpleDescription &pane = frame.GetDescriptionPane();
    HWND label = GetDlgItem(pane.Handle(), CDlgSimpleDescription::TextId);
    // The scroll bar takes its width from the client area, so this also catches a label still laid
    // out for the full pane. Only widths are compared, as one rectangle is in screen and the other
    // in client coordinates.
    auto labelWidthFits = [&] {
        RECT client, text;
        pane.GetClientRect(&client);
        GetWindowRect(label, &text);
        return text.right - text.left <= client.right;
    };
    const struct {
        const std::wstring text;
        bool scrollBar;
    } cases[] = {{L"A short description.", false}, {longText, true}, {L"Short again.", false}};
    // The order of the cases matters: short, long, short shows that the bar appears and also goes
    // away again, on one and the same pane.
    for (const auto &c : cases) {
        frame.SetDescription(c.text);
        EXPECT_EQ(c.scrollBar, (pane.GetStyle() & WS_VSCROLL) != 0) << testsupport::Narrow(c.text.substr(0, 20));
        EXPECT_TRUE(labelWidthFits()) << "the text wraps inside the pane: " << testsupport::Narrow(c.text.substr(0, 20));
    }
}

// The selected program's details are a page of the description bar, titled
// "<name> Details", while exactly one program is selected in the programs
// view and that view is the current one; the keyboard focus stays where the
// user had it. The page goes with the view.
TEST_F(MainFrameTest, OneSelectedProgramShowsItsDetailsInTheDescriptionBar)
{
    const std::wstring uninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    struct Program {
        const wchar_t *key, *name, *version, *publisher, *help, *update;
    } const programs[] = {
        {L"KajuDetailsFull", L"Kaju Details Full", L"4.2.1", L"Probe Works", L"https://example.invalid/help",
         L"https://example.invalid/update"},
        {L"KajuDetailsBare", L"Kaju Details Bare", L"", L"", L"", L""},
    };
    for (const Program &p : programs) {
        const std::wstring key = uninstall + p.key;
        // The two arrays pair registry value names with the program's fields. Empty fields are
        // skipped in the loop, so for the bare program those values are missing and not merely
        // empty.
        const std::pair<const wchar_t *, const wchar_t *> values[] = {
            {L"DisplayName", p.name}, {L"UninstallString", L"C:\\probe\\uninstall.exe"},
            {L"DisplayVersion", p.version}, {L"Publisher", p.publisher}, {L"HelpLink", p.help},
            {L"URLUpdateInfo", p.update}};
        // The size is in bytes and includes the final zero: "4.2.1" has five characters, so (5 +
        // 1) * 2 = 12.
        for (const auto &value : values)
            if (*value.second)
                ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), value.first, REG_SZ, value.second,
                                                         static_cast<DWORD>((wcslen(value.second) + 1) * 2)));
    }
    // The bare program's size is known (kilobytes), the full one's is not.
    const DWORD kilobytes = 2048;
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, (uninstall + L"KajuDetailsBare").c_str(),
                                             L"EstimatedSize", REG_DWORD, &kilobytes, sizeof(kilobytes)));
    frame.ActivateFrame(SW_SHOWNORMAL);
    auto *view = dynamic_cast<CUninstallerDefDlg *>(frame.GetToolView(ToolPrograms));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view, frame.GetCurrentView());
    CDescriptionBar &bar = frame.GetDescriptionBar();
    // The window handle is kept apart from the view, because it is looked up once more at the end,
    // when the view has been closed.
    const HWND page = view->Details().Handle();
    ASSERT_TRUE(IsChild(bar.GetPages().Handle(), page)) << "the details page is no page of the description bar";
    const int pageIndex = bar.GetPages().FindPage(page);
    // Page 0 is the description, so the details must be at a later place.
    ASSERT_GT(pageIndex, 0);
    // SelectProgram fails until the program is in the list. The helper therefore keeps handling
    // messages for up to two minutes, and afterwards confirms that the one selected program is the
    // one asked for.
    auto select = [&](const wchar_t *name) {
        const DWORD deadline = GetTickCount() + 120000;
        while (!view->SelectProgram(name) && GetTickCount() < deadline) {
            Pump();
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
        Pump();
        return view->SelectedProgram() && view->SelectedProgram()->m_strDisplayName == name;
    };
    // Focus is put on the list first, so that any later change must come from showing or hiding
    // the details.
    const HWND grid = view->Grid().Handle();
    ::SetFocus(grid);
    ASSERT_EQ(grid, GetFocus());

    ASSERT_TRUE(select(L"Kaju Details Full")) << "the seeded program was never listed";
    EXPECT_EQ(L"Kaju Details Full Details", bar.GetTitle());
    EXPECT_EQ(L"Kaju Details Full Details", bar.GetItemText(CDescriptionBar::TitleId)) << "the title line";
    EXPECT_EQ(pageIndex, bar.GetPages().GetSelectedPage());
    EXPECT_TRUE(IsWindowVisible(page));
    EXPECT_FALSE(IsWindowVisible(frame.GetDescriptionPane().Handle())) << "the description is behind the details";
    EXPECT_EQ(grid, GetFocus()) << "the focus left the list";
    const CDlgProgramDetails &details = view->Details();
    EXPECT_EQ(L"4.2.1", details.ShownValue(CDlgProgramDetails::DET_VERSION));
    EXPECT_EQ(L"Probe Works", details.ShownValue(CDlgProgramDetails::DET_COMPANY));
    EXPECT_EQ(L"https://example.invalid/help", details.ShownValue(CDlgProgramDetails::DET_HELP));
    EXPECT_EQ(L"https://example.invalid/update", details.ShownValue(CDlgProgramDetails::DET_UPDATE));
    EXPECT_TRUE(SendDlgItemMessageW(page, CDlgProgramDetails::DET_ICON, STM_GETICON, 0, 0)) << "no icon";
    // No EstimatedSize was written for this program, so its label has to be hidden along with the
    // value.
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, CDlgProgramDetails::DET_SIZE_LABEL))) << "a size label with no size";
    RECT pageRect, barRect;
    ::GetWindowRect(page, &pageRect);
    bar.GetWindowRect(&barRect);
    EXPECT_TRUE(pageRect.top >= barRect.top && pageRect.bottom <= barRect.bottom + 1) << "the page lies outside the bar";

    // Only date and size for a program that has nothing else.
    ASSERT_TRUE(select(L"Kaju Details Bare"));
    EXPECT_EQ(L"Kaju Details Bare Details", bar.GetTitle());
    for (int id : {CDlgProgramDetails::DET_VERSION, CDlgProgramDetails::DET_COMPANY, CDlgProgramDetails::DET_HELP,
                   CDlgProgramDetails::DET_UPDATE})
        EXPECT_EQ(L"", details.ShownValue(id)) << "control " << id;
    // No date was seeded, so the test asks only that one is shown and not which.
    EXPECT_NE(L"", details.ShownValue(CDlgProgramDetails::DET_DATE));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, CDlgProgramDetails::DET_SIZE_LABEL)));
    // 2048 kilobytes divided by 1024, with two decimals.
    EXPECT_EQ(L"2.00 MB", details.ShownValue(CDlgProgramDetails::DET_SIZE));

    // No program selected: the description again.
    view->Grid().SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    Pump();
    EXPECT_EQ(L"Description Panel", bar.GetTitle());
    EXPECT_EQ(0, bar.GetPages().GetSelectedPage());
    EXPECT_TRUE(IsWindowVisible(frame.GetDescriptionPane().Handle()));
    EXPECT_EQ(grid, GetFocus());

    // Another tool is current: the programs view leaves the bar alone.
    ASSERT_TRUE(select(L"Kaju Details Full"));
    // Opens another tool, which takes the place of the current view while the program stays
    // selected in the programs view.
    Command(11069);
    ASSERT_NE(view, frame.GetCurrentView());
    EXPECT_EQ(L"Description Panel", bar.GetTitle());
    EXPECT_EQ(0, bar.GetPages().GetSelectedPage());
    // A new selection in the view behind would normally show its details; the bar must stay on the
    // description because that view is not the current one.
    view->SelectProgram(L"Kaju Details Bare");
    Pump();
    EXPECT_EQ(0, bar.GetPages().GetSelectedPage()) << "a view in the background took the bar";

    // Closing the programs tab takes its page out of the bar.
    frame.CloseToolTab(frame.GetChildView().FindPage(view->Handle()));
    Pump();
    // The page has to be gone from the bar together with its view, leaving the description as the
    // single page.
    EXPECT_EQ(-1, bar.GetPages().FindPage(page));
    EXPECT_EQ(1, bar.GetPages().GetPageCount());
    EXPECT_EQ(0, bar.GetPages().GetSelectedPage());
    for (const Program &p : programs)
        RegDeleteTreeW(HKEY_CURRENT_USER, (uninstall + p.key).c_str());
}

// A 24-bit bitmap file of one colour.
bool WriteBitmap(const std::wstring &path, int size, COLORREF colour, bool valid)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    if (!valid) {
        // Twelve bytes are the text without its final zero: a file that exists and can be read but
        // has no bitmap header.
        WriteFile(f, "not a bitmap", 12, &written, nullptr);
        CloseHandle(f);
        return true;
    }
    // Bitmap rows are padded to a multiple of four bytes, and this buffer has no padding, so the
    // size must be a multiple of 4. With 32 a row is 96 bytes and the picture 3072.
    std::vector<BYTE> pixels(size * size * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        // A 24-bit bitmap stores blue first, then green and red, the reverse of the order in
        // RGB().
        pixels[i] = GetBValue(colour);
        pixels[i + 1] = GetGValue(colour);
        pixels[i + 2] = GetRValue(colour);
    }
    BITMAPINFOHEADER info = {sizeof(info), size, size, 1, 24, BI_RGB, static_cast<DWORD>(pixels.size())};
    // The sizes add up to the whole file, and the last field says where the pixels begin: 14 + 40
    // = 54 bytes in, for a total of 3126 with a 32-pixel picture.
    BITMAPFILEHEADER file = {0x4D42, static_cast<DWORD>(sizeof(file) + sizeof(info) + pixels.size()), 0, 0,
                             sizeof(file) + sizeof(info)};
    WriteFile(f, &file, sizeof(file), &written, nullptr);
    WriteFile(f, &info, sizeof(info), &written, nullptr);
    WriteFile(f, pixels.data(), static_cast<DWORD>(pixels.size()), &written, nullptr);
    CloseHandle(f);
    return true;
}

// The colour in the middle of a main-toolbar button's picture.
COLORREF ButtonPictureColour(CMainFrame &frame, int command)
{
    HWND bar = frame.GetMainToolBar().Handle();
    TBBUTTONINFOW info = {sizeof(info), TBIF_IMAGE};
    // The message returns -1 for an unknown command; CLR_INVALID then cannot be mistaken for a
    // colour of the picture.
    if (::SendMessageW(bar, TB_GETBUTTONINFOW, command, (LPARAM)&info) < 0)
        return CLR_INVALID;
    HIMAGELIST images = (HIMAGELIST)::SendMessageW(bar, TB_GETIMAGELIST, 0, 0);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen's context: a new memory context holds a monochrome bitmap, and one
    // compatible with that would lose the colour.
    HBITMAP canvas = CreateCompatibleBitmap(screen, 32, 32);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, canvas);
    ImageList_Draw(images, info.iImage, dc, 0, 0, ILD_NORMAL);
    COLORREF colour = GetPixel(dc, 16, 16);
    // A bitmap cannot be deleted while it is selected, so the old one is put back first.
    SelectObject(dc, old);
    DeleteObject(canvas);
    DeleteDC(dc);
    return colour;
}

// The promo button shows the picture the update check downloaded; a file
// that is no bitmap leaves the built-in picture.
TEST(MainFramePromo, PromoButtonShowsTheDownloadedPicture)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring picture = std::wstring(temp) + L"promo-test.bmp";
    const COLORREF red = RGB(255, 0, 0);
    COLORREF builtIn;
    {
        // The block ends the first frame before the second is loaded. The setting is written
        // before LoadFrame because the picture has to be known when the button is made, which is
        // why this test does not use the fixture.
        ASSERT_TRUE(WriteBitmap(picture, 32, red, false));
        WriteGeneralString(L"AdIconPath", picture.c_str());
        CMainFrame frame;
        ASSERT_TRUE(frame.LoadFrame());
        builtIn = ButtonPictureColour(frame, 11147);
        // Also shows that the built-in picture is not red in the middle, so red further below can
        // only come from the file.
        EXPECT_NE(red, builtIn) << "no bitmap: the built-in picture";
    }
    ASSERT_TRUE(WriteBitmap(picture, 32, red, true));
    WriteGeneralString(L"AdIconPath", picture.c_str());
    CMainFrame frame;
    ASSERT_TRUE(frame.LoadFrame());
    EXPECT_EQ(red, ButtonPictureColour(frame, 11147));
    DeleteFileW(picture.c_str());
    // Emptied so that a later frame is not pointed at the deleted picture.
    WriteGeneralString(L"AdIconPath", L"");
}

} // namespace
