// Each tool window's own keys, typed on the keyboard into the main frame of
// this process while the focus sits on a control of the tool other than its
// grid or list: the key's command runs, seen by what it does (a registry
// value moved, a process started or ended, a file deleted, a tool started,
// the command's question or the system's dialog asked, the uninstall
// started).
#include "AutorunFixture.h"
#include "cleaners/CAutoRunManager.h"
#include "cleaners/CDlgJunkFiles.h"
#include "cleaners/CDlgTrackBrowsers.h"
#include "cleaners/CDlgTrackUD.h"
#include "cleaners/CDlgWinTools.h"
#include "cleaners/CTracesCheckListTool.h"
#include "cleaners/JunkScan.h"
#include "core/ProcessUtils.h"
#include "core/SettingsStore.h"
#include "core/SystemServices.h"
#include "inventory/CUninstallerDefDlg.h"
#include "inventory/UninstallWizardLink.h"
#include "shell/CMainFrame.h"
#include "tests/common/WinTestSupport.h"
#include "ui/Dpi.h"
#include <gtest/gtest.h>
#include <functional>
#include <utility>
#include <vector>
#include <shlobj.h>

using namespace autoruntest;

namespace {

// Texts of the boxes asked so far, oldest first. AnswerBox only appends, so a test that waits for
// a new question clears the list beforehand.
std::vector<std::wstring> BoxTexts;
// The button that AnswerBox reports as pressed. SetUp puts it back to No, and a test that needs
// consent sets IDYES itself.
int BoxAnswer = IDNO;

// Takes the place of the message box through SetMessageBoxAnswerFunction. It returns at once, so
// no modal box holds up the test while it waits for a key's effect.
int AnswerBox(HWND, LPCWSTR text, LPCWSTR, UINT)
{
    BoxTexts.push_back(text);
    return BoxAnswer;
}

// Compares the whole text, so a question whose wording differs in one character does not count.
bool Asked(const wchar_t *text)
{
    for (const std::wstring &t : BoxTexts)
        if (t == text)
            return true;
    return false;
}

std::vector<std::wstring> UninstallsStarted;
// Takes the place of the uninstall starter: it notes the display name and reports success without
// running the program's uninstall command.
BOOL RecordUninstall(HWND, CIniData *, const CInstalledAppData &program, const std::wstring &)
{
    UninstallsStarted.push_back(program.m_strDisplayName);
    return TRUE;
}

// A modal dialog that a command opens (the junk scan's) is cancelled as soon
// as it shows; its caption is kept.
std::wstring CancelledDialog;
// The frame's window, set in SetUp. The enumeration below accepts only dialogs owned by it, which
// leaves other windows of the thread alone.
HWND DialogOwner = nullptr;

// Enumeration callback: TRUE goes on to the next window, FALSE stops at the first match. A match
// is a visible window of the system dialog class #32770 whose owner is the frame.
BOOL CALLBACK CancelOwnedDialog(HWND hwnd, LPARAM)
{
    wchar_t cls[32] = {};
    GetClassNameW(hwnd, cls, 32);
    if (hwnd == DialogOwner || !IsWindowVisible(hwnd) || wcscmp(cls, L"#32770") != 0 ||
        GetWindow(hwnd, GW_OWNER) != DialogOwner)
        return TRUE;
    wchar_t caption[256] = {};
    GetWindowTextW(hwnd, caption, 256);
    CancelledDialog = caption;
    // Posted, not sent, so this callback returns first and the dialog's own message loop then
    // handles the cancel.
    PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
    return FALSE;
}

// Timer procedure of a timer without a window. Any message loop of the thread dispatches it,
// including the one inside a modal dialog, so it still runs while the command that opened the
// dialog has not returned.
void CALLBACK WatchForDialog(HWND, UINT, UINT_PTR, DWORD)
{
    EnumThreadWindows(GetCurrentThreadId(), CancelOwnedDialog, 0);
}

// The result ends with a backslash, so callers append a bare file name.
std::wstring SystemFolder()
{
    wchar_t path[MAX_PATH];
    GetSystemDirectoryW(path, MAX_PATH);
    return std::wstring(path) + L"\\";
}

bool FileThere(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Replaces an existing file and succeeds only when all four bytes were written. The handle is
// closed before returning, so the file can be deleted or started from right away.
bool WriteSmallFile(const std::wstring &path)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    WriteFile(f, "junk", 4, &written, nullptr);
    CloseHandle(f);
    return written == 4;
}

struct ChildSearch {
    const wchar_t *cls;
    HWND found;
};

// Stops at the first visible window of the wanted class. Class names are compared without regard
// to case, as Windows itself treats them.
BOOL CALLBACK MatchChildClass(HWND hwnd, LPARAM l)
{
    auto *s = reinterpret_cast<ChildSearch *>(l);
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    if (_wcsicmp(cls, s->cls) != 0 || !IsWindowVisible(hwnd))
        return TRUE;
    s->found = hwnd;
    return FALSE;
}

// EnumChildWindows also visits children of children, so a nested control is found. The result is
// null when nothing matches.
HWND FirstChildOfClass(HWND parent, const wchar_t *className)
{
    ChildSearch search = {className, nullptr};
    EnumChildWindows(parent, MatchChildClass, (LPARAM)&search);
    return search.found;
}

class ToolKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES | ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&icc);
        // The settings and the box answer function are in place before LoadFrame, so they already
        // apply while the frame is being created.
        WriteSettingDword(L"General\\", L"AU on startup", 0);
        WriteSettingDword(L"General\\", L"Skip Warn", 0);
        WriteSettingDword(L"General\\", L"Skip Info", 0);
        SetMessageBoxAnswerFunction(AnswerBox);
        BoxTexts.clear();
        BoxAnswer = IDNO;
        ASSERT_TRUE(frame.LoadFrame());
        frame.Show(SW_SHOW);
        SetForegroundWindow(frame);
        // The handle exists only once LoadFrame has succeeded.
        DialogOwner = frame.Handle();
    }
    void TearDown() override
    {
        // The answer function is shared by the whole process, so it is taken out before the next
        // test.
        SetMessageBoxAnswerFunction(nullptr);
        frame.Show(SW_HIDE);
    }

    // Opens a tool by its frame command; its window, now the current view.
    template <class Tool> Tool *Open(int toolCommand)
    {
        // The command is sent and so has been handled on return; Pump then works off the messages
        // it posted. The cast gives null when the current view is of another type, which is why
        // callers check the pointer.
        frame.SendMsg(WM_COMMAND, toolCommand);
        Pump();
        return dynamic_cast<Tool *>(frame.GetCurrentView());
    }

    // A focusable control of the tool's own, beside its grid.
    HWND Probe(HWND tool)
    {
        // The probe is a child of the tool, so Windows destroys it together with the tool's
        // window. For a child window the menu argument carries the control id.
        HWND probe = CreateWindowExW(0, L"BUTTON", L"probe", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 60, 20, tool,
                                     (HMENU)(INT_PTR)4321, nullptr, nullptr);
        return probe;
    }

    // Empties the queue without waiting. The frame sees each message first, as in a normal message
    // loop, and one that it takes as a shortcut is not dispatched to the focused control.
    void Pump()
    {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            if (!frame.PreTranslateMessage(m)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
    }

    bool TypeCtrlKey(HWND focus, char key, const std::function<bool()> &done)
    {
        return TypeKeys(focus, {VK_CONTROL}, key, done);
    }

    // The modifiers held while `key` is typed with the focus on `focus`; the
    // frame's message loop runs until `done` holds (at most a minute).
    bool TypeKeys(HWND focus, const std::vector<WORD> &modifiers, char key, const std::function<bool()> &done)
    {
        // SendInput delivers keys to whatever window has the keyboard focus, so the frame is
        // brought forward first. Pump lets the activation messages run, and since these can move
        // the focus, it is checked before typing.
        SetForegroundWindow(frame);
        ::SetFocus(focus);
        Pump();
        if (GetFocus() != focus)
            return false;
        std::vector<std::pair<WORD, DWORD>> order;
        // Modifiers go down in the given order and come up in reverse. For Ctrl+Shift+P that makes
        // six events: Ctrl down, Shift down, P down, P up, Shift up, Ctrl up. A missing release
        // would leave the modifier held for later keys.
        for (WORD m : modifiers)
            order.push_back({m, 0});
        // The virtual-key code of a letter is its capital's character code, so callers must pass
        // 'R'; a small 'r' is 0x72, the code of F3.
        order.push_back({(WORD)key, 0});
        order.push_back({(WORD)key, KEYEVENTF_KEYUP});
        for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
            order.push_back({*m, KEYEVENTF_KEYUP});
        std::vector<INPUT> keys(order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            keys[i].type = INPUT_KEYBOARD;
            keys[i].ki.wVk = order[i].first;
            keys[i].ki.dwFlags = order[i].second;
        }
        // A smaller count than asked for means that the system did not accept all the events.
        if (SendInput((UINT)keys.size(), keys.data(), sizeof(INPUT)) != keys.size())
            return false;
        DWORD deadline = GetTickCount() + 60000;
        while (GetTickCount() < deadline) {
            // When the key opens a modal dialog, this call does not return until the dialog has
            // closed, so `done` cannot be the one to close it.
            Pump();
            if (done())
                return true;
            // Wakes on new input or after 50 ms. The time limit matters for effects that send this
            // thread no message, such as a process starting or a file vanishing.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
        return false;
    }

    // The test framework builds a new fixture for each test, so no test inherits another's frame
    // or open tool.
    CMainFrame frame;
};

TEST_F(ToolKeysTest, AutostartManagerRunsKillsTogglesAndRemovesFromItsKeys)
{
    const std::wstring name = L"KeysProbe", target = RunningTarget();
    ASSERT_TRUE(Exists(target));
    // The path is quoted so that spaces in it do not split the command line.
    SetValue(HKEY_CURRENT_USER, RunKey, name, REG_SZ, L"\"" + target + L"\" --from-run");
    CAutoRunManager *tool = Open<CAutoRunManager>(11069);
    ASSERT_NE(tool, nullptr);
    HWND probe = Probe(tool->Handle());
    const std::wstring location = L"Registry: HKCU Run";
    // Looks the row up by name and location at the time of the call and returns false when the
    // entry is not listed.
    auto focusEntry = [&] {
        int row = tool->FindRow(name, location);
        if (row >= 0)
            tool->FocusRow(row);
        return row >= 0;
    };
    auto running = [&] { return FindProcessByPath(target.c_str(), FALSE) != FALSE; };
    auto inRunKey = [&] { return GetValue(HKEY_CURRENT_USER, RunKey, name).exists; };

    // The order matters, as each key starts from the state the one before left: Ctrl+K needs the
    // process from Ctrl+R, and Ctrl+M removes the entry that Ctrl+E has disabled. Ctrl+K also has
    // to raise a box, so a program that ended by itself does not pass.
    struct Case {
        char key;
        const char *what;
        std::function<bool()> done;
    } cases[] = {
        {'R', "Ctrl+R starts the entry's program", running},
        {'K', "Ctrl+K ends it", [&] { return !running() && !BoxTexts.empty(); }},
        {'E', "Ctrl+E disables the entry: its value leaves the Run key", [&] { return !inRunKey(); }},
        {'M', "Ctrl+M removes the entry from the list", [&] { return tool->FindRow(name, location) < 0; }},
    };
    // The frame's Alt+Shift+P reaches the grid: its print preview opens.
    EXPECT_TRUE(TypeKeys(probe, {VK_MENU, VK_SHIFT}, 'P', [&] { return tool->Preview() != nullptr; }))
        << "Alt+Shift+P opened no print preview";
    if (ui::CGridPrintPreview *preview = tool->Preview())
        preview->Destroy();
    // Ctrl+P and Ctrl+Shift+P open the system's print and print set-up
    // dialogs (cancelled as they show) for the printer there is.
    const std::wstring printer = L"Kaju Keys Printer";
    std::string why;
    ASSERT_TRUE(testsupport::InstallFilePrinter(printer, L"C:\\keys-print.ps", why)) << why;
    struct {
        std::vector<WORD> modifiers;
        const wchar_t *dialog;
    } printKeys[] = {{{VK_CONTROL}, L"Print"}, {{VK_CONTROL, VK_SHIFT}, L"Print Setup"}};
    // Started before the keys are typed, because the print dialogs are modal and only this timer
    // closes them.
    UINT_PTR watch = SetTimer(nullptr, 0, 50, WatchForDialog);
    for (const auto &k : printKeys) {
        // Without this, a failure would report the caption of the previous dialog.
        CancelledDialog.clear();
        EXPECT_TRUE(TypeKeys(probe, k.modifiers, 'P', [&] { return CancelledDialog == k.dialog; }))
            << "no " << testing::PrintToString(std::wstring(k.dialog)) << " dialog; "
            << testing::PrintToString(CancelledDialog);
    }
    KillTimer(nullptr, watch);
    testsupport::RemovePrinter(printer);

    // Focused once: each command, and the reloads that follow Run, Kill and
    // the move, keep the entry focused for the next key.
    BoxAnswer = IDYES;
    ASSERT_TRUE(focusEntry()) << "the entry is not listed";
    for (const Case &c : cases) {
        // Makes Ctrl+K raise a box of its own instead of passing on one from an earlier key.
        BoxTexts.clear();
        EXPECT_TRUE(TypeCtrlKey(probe, c.key, c.done))
            << c.what << "; boxes: " << testing::PrintToString(BoxTexts.size() ? BoxTexts.back() : L"");
    }
    // Removing the disabled entry must not bring its value back into the Run key.
    EXPECT_FALSE(inRunKey());
    // Cleans up when Ctrl+K did not end the program, so it does not run on into later tests.
    if (running())
        FindProcessByPath(target.c_str(), TRUE);
}

TEST_F(ToolKeysTest, JunkCleanerScansAndDeletesFromItsKeysWhereverTheFocusIs)
{
    CDlgJunkFiles *tool = Open<CDlgJunkFiles>(11063);
    ASSERT_NE(tool, nullptr);
    ASSERT_GT(tool->Drives().GetItemCount(), 0);
    const struct {
        const char *what;
        HWND focus;
    } places[] = {{"the result list", tool->Results().Handle()},
                  {"the drive list", tool->Drives().Handle()},
                  {"a control beside both lists", Probe(tool->Handle())}};
    for (const auto &place : places) {
        SCOPED_TRACE(place.what);
        // Ctrl+D deletes the checked result's file.
        const std::wstring junk = L"C:\\keys-probe.tmp";
        ASSERT_TRUE(WriteSmallFile(junk));
        // The result is added by hand, so no scan is needed. The 4 equals the number of bytes
        // WriteSmallFile writes.
        tool->Results().AddResult(junk, -1, 4, 0);
        // One checked result shows that the new row starts out checked and, from the second round
        // on, that the row deleted before no longer counts.
        ASSERT_EQ(tool->Results().CheckedCount(), 1);
        EXPECT_TRUE(TypeCtrlKey(place.focus, 'D', [&] { return !FileThere(junk); })) << "Ctrl+D deleted nothing";

        // Ctrl+S starts a scan (its window is cancelled when it shows).
        CancelledDialog.clear();
        UINT_PTR watch = SetTimer(nullptr, 0, 50, WatchForDialog);
        EXPECT_TRUE(TypeCtrlKey(place.focus, 'S', [] { return !CancelledDialog.empty(); }))
            << "Ctrl+S opened no scan";
        KillTimer(nullptr, watch);
    }
}

TEST_F(ToolKeysTest, TracesCleanersAskBeforeClearingOnCtrlC)
{
    struct Case {
        int toolCommand;
        const char *what;
    } cases[] = {{11064, "browsers"}, {11065, "Office"}, {11066, "Windows"}};
    const wchar_t question[] = L"Are you sure you want to clear all selected history?";
    for (const Case &c : cases) {
        // Opened through the common base class, as the three tools differ in type; the casts below
        // pick the way to check their first row.
        CZNResizableDialog *tool = Open<CZNResizableDialog>(c.toolCommand);
        ASSERT_NE(tool, nullptr) << c.what;
        if (auto *browsers = dynamic_cast<CDlgTrackBrowsers *>(tool))
            browsers->List().SetItemCheck(0, TRUE);
        else if (auto *checks = dynamic_cast<CTracesCheckListTool *>(tool))
            checks->SetCheckedRows({true});
        else
            FAIL() << c.what << ": not a traces cleaner";
        // The three tools ask the same question, so a text left by the browsers tool would let the
        // Office one pass without asking.
        BoxTexts.clear();
        EXPECT_TRUE(TypeCtrlKey(Probe(tool->Handle()), 'C', [&] { return Asked(question); })) << c.what;
    }
}

TEST_F(ToolKeysTest, EvidenceRemoverAndUnrecoverableDeleteAskOnTheirKeys)
{
    CZNResizableDialog *remover = Open<CZNResizableDialog>(11067);
    ASSERT_NE(remover, nullptr);
    EXPECT_TRUE(TypeCtrlKey(Probe(remover->Handle()), 'E', [] {
        return Asked(L"Are you sure you want to erase left traces and evidence on selected drives?");
    })) << "Ctrl+E in the evidence remover";

    CDlgTrackUD *deleter = Open<CDlgTrackUD>(11068);
    ASSERT_NE(deleter, nullptr);
    // The path is only put on the list; the test creates no such file, and the question is
    // answered with No.
    deleter->AddPath(L"C:\\keys-probe-forever.txt", false);
    // The evidence remover's text is still in BoxTexts here, but its wording differs, so it cannot
    // satisfy this check.
    EXPECT_TRUE(TypeCtrlKey(Probe(deleter->Handle()), 'D', [] {
        return Asked(L"Are you sure you want to delete forever selected files and folders?");
    })) << "Ctrl+D in unrecoverable delete";
}

TEST_F(ToolKeysTest, WindowsToolsRunTheSelectedToolOnCtrlR)
{
    // The Services console through the mmc.exe stand-in, which records its start.
    const std::wstring standin = L"C:\\testdata\\mmc.exe";
    ASSERT_TRUE(FileThere(standin));
    // FALSE lets the copy replace an mmc.exe that is already there.
    ASSERT_TRUE(CopyFileW(standin.c_str(), (SystemFolder() + L"mmc.exe").c_str(), FALSE));
    ASSERT_TRUE(WriteSmallFile(SystemFolder() + L"services.msc"));
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring record = std::wstring(temp) + L"kaju-mmc-record.txt";
    // The record is the only sign of a start, so one left by an earlier run would pass before any
    // key took effect.
    DeleteFileW(record.c_str());
    // A child process inherits the environment as it is when it starts, so the variable is set
    // before the key is typed.
    SetEnvironmentVariableW(L"KAJU_MMC_RECORD", record.c_str());

    CDlgWinTools *tool = Open<CDlgWinTools>(11062);
    ASSERT_NE(tool, nullptr);
    HWND list = GetDlgItem(tool->Handle(), CDlgWinTools::IDC_TOOLS);
    // LVFI_STRING alone matches the whole item text, and the search from -1 begins at the first
    // item.
    LVFINDINFOW find = {LVFI_STRING, L"Services"};
    int item = ListView_FindItem(list, -1, &find);
    ASSERT_GE(item, 0);
    ListView_SetItemState(list, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_TRUE(TypeCtrlKey(Probe(tool->Handle()), 'R', [&] { return FileThere(record); }))
        << "Ctrl+R started no tool";
}

TEST_F(ToolKeysTest, ProgramsViewUninstallsOnCtrlUAndRefreshesOnCtrlR)
{
    const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KeysProbe";
    // The program is written to the registry before the view opens, so its first listing can
    // include it.
    SetValue(HKEY_CURRENT_USER, key, L"DisplayName", REG_SZ, L"Keys Probe");
    SetValue(HKEY_CURRENT_USER, key, L"UninstallString", REG_SZ, L"C:\\keys-probe\\uninstall.exe");
    // Starts from 0 so that the later change to 1 gives Ctrl+R a visible effect.
    WriteSettingDword(L"View\\", L"Small Icons in Details", 0);
    SetUninstallWizardStarter(RecordUninstall);
    UninstallsStarted.clear();
    frame.OpenUninstallerView();
    auto *view = dynamic_cast<CUninstallerDefDlg *>(frame.GetCurrentView());
    ASSERT_NE(view, nullptr);
    DWORD deadline = GetTickCount() + 120000;
    // SelectProgram fails until the program is listed. Pumping between tries lets the view's
    // messages through, for two minutes at most.
    while (!view->SelectProgram(L"Keys Probe") && GetTickCount() < deadline) {
        Pump();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    // The loop may have ended on its deadline, so the selection is tried once more. Success leaves
    // the program selected for Ctrl+U.
    ASSERT_TRUE(view->SelectProgram(L"Keys Probe")) << "the seeded program was never listed";
    // The search box is a text field with key handling of its own, so the shortcuts have to get
    // past it to reach the view.
    HWND search = FirstChildOfClass(view->Handle(), L"Edit");
    ASSERT_TRUE(search != nullptr) << "no search box";

    EXPECT_TRUE(TypeCtrlKey(search, 'U', [] { return !UninstallsStarted.empty(); })) << "Ctrl+U started nothing";
    if (!UninstallsStarted.empty())
        EXPECT_EQ(UninstallsStarted[0], L"Keys Probe");

    // Refresh applies a changed icon size to the open grid at once.
    WriteSettingDword(L"View\\", L"Small Icons in Details", 1);
    EXPECT_TRUE(TypeCtrlKey(search, 'R', [&] { return view->GridIconSide() == ui::ScaleByDpi(16); }))
        << "Ctrl+R did not refresh";
    // The starter outlives this test's frame, so the recording function is taken out again.
    SetUninstallWizardStarter(nullptr);
}

} // namespace
