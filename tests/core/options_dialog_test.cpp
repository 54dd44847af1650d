// The options dialog driven through its controls, in-process: the dialog runs
// modally on the main thread while a driver thread finds its windows, clicks
// and types as a user would. Settings land in the prefix's real registry;
// a recording window stands in for the main window.
#include "core/CDlgMainOptions.h"
#include "core/CIniData.h"
#include "core/OptionPages.h"
#include "core/OptionsSettings.h"
#include "core/SettingsStore.h"
#include "shell/WorkerSignals.h"

#include <gtest/gtest.h>
#include <commctrl.h>
#include <shlwapi.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// The settings root under the current user; the snapshots cover everything below it.
const wchar_t kRoot[] = L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller";

// ---------------------------------------------------------------- registry

using Snapshot = std::map<std::wstring, std::wstring>;

// Collects every value below a key into one map, with the path and value name as the key and the
// type and data as the text. It calls itself for each subkey with the full path from the hive. A
// key that cannot be opened adds nothing, so an absent root gives an empty map.
void SnapshotKey(HKEY parent, const std::wstring& path, Snapshot& out)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    for (DWORD i = 0;; ++i) {
        wchar_t name[1024];
        // Set anew for each value, because the call overwrites both lengths with the actual ones
        // and a short value would leave too little room for the next.
        DWORD nameLen = 1024, type = 0, size = 4096;
        BYTE data[4096];
        if (RegEnumValueW(key, i, name, &nameLen, nullptr, &type, data, &size) != ERROR_SUCCESS)
            break;
        // The bytes are taken as wide characters whatever the type is. A DWORD becomes two
        // characters, unreadable but good enough for comparing, and the type number in front keeps
        // equal bytes of different types apart.
        std::wstring text(reinterpret_cast<wchar_t*>(data), size / sizeof(wchar_t));
        out[path + L"|" + name] = std::to_wstring(type) + L":" + text;
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[1024];
        DWORD nameLen = 1024;
        if (RegEnumKeyExW(key, i, name, &nameLen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        SnapshotKey(parent, path + L"\\" + name, out);
    }
    RegCloseKey(key);
}

// Two equal snapshots mean that no value was added, removed or changed in between. A subkey
// without values leaves no trace in them.
Snapshot SettingsSnapshot()
{
    Snapshot s;
    SnapshotKey(HKEY_CURRENT_USER, kRoot, s);
    return s;
}

// A setting that is missing comes back as 0xDEAD, so a test for 0 cannot pass just because nothing
// was stored.
DWORD Dword(LPCWSTR section, LPCWSTR name)
{
    DWORD v = 0xDEAD;
    ReadSettingDword(section, name, v);
    return v;
}

bool HasRow(LPCWSTR section, const std::wstring& text, DWORD* flags = nullptr)
{
    std::vector<std::wstring> names;
    std::vector<DWORD> data;
    ReadSettingValues(section, names, data);
    for (size_t i = 0; i < names.size(); ++i)
        if (lstrcmpiW(names[i].c_str(), text.c_str()) == 0) {
            if (flags)
                *flags = data[i];
            return true;
        }
    return false;
}

size_t RowCount(LPCWSTR section)
{
    std::vector<std::wstring> names;
    std::vector<DWORD> data;
    ReadSettingValues(section, names, data);
    return names.size();
}

// ---------------------------------------------------------------- main window

std::vector<UINT> g_frameMessages;

// Keeps the order of the three messages the dialog uses and hands the rest to Windows, so creating
// and destroying the window adds nothing to the record.
LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == UM_REBUILD_TOOLBARS || msg == UM_SETTINGS_CHANGED || msg == UM_REFRESH_VIEWS) {
        g_frameMessages.push_back(msg);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, w, l);
}

// The class stays registered for the life of the process: in later tests the registration fails
// and the window is created from the class of the first one. The window is not shown.
HWND CreateRecordingFrame()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = FrameProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OptionsTestFrame";
    RegisterClassW(&wc);
    return CreateWindowW(L"OptionsTestFrame", L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// Takes what is already queued and returns without waiting. A posted message reaches FrameProc
// only when a loop like this dispatches it.
void PumpPending()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// ---------------------------------------------------------------- driving

class RecordingHelper : public options::HelperControl
{
public:
    // The calls in the order they came, so a test can compare the sequence and not just the
    // number.
    std::vector<std::wstring> calls;
    BOOL IsTaskPresent(bool& present) override
    {
        // Answers that no task exists, which is why enabling the helper is expected to lead to a
        // create and a start.
        calls.push_back(L"query");
        present = false;
        return TRUE;
    }
    BOOL CreateTask(bool deleteOnly) override
    {
        calls.push_back(deleteOnly ? L"delete" : L"create");
        return TRUE;
    }
    void StartHelper() override { calls.push_back(L"start"); }
    void StopHelper() override { calls.push_back(L"stop"); }
};

// What the driver thread does to the open dialog; failures are collected and
// reported on the main thread.
class Driver
{
public:
    // Filled on the driver thread without a lock; the main thread reads it after RunDriven has
    // joined that thread.
    std::vector<std::string> failures;

    // Waits (up to a minute, the emulated start of a dialog is slow) for a
    // visible top-level window with that title.
    HWND WaitWindow(LPCWSTR title)
    {
        // 600 tries with 100 ms between them make the minute. A window that exists but is not yet
        // visible is not taken.
        for (int i = 0; i < 600; ++i) {
            HWND w = FindWindowW(nullptr, title);
            if (w && IsWindowVisible(w))
                return w;
            Sleep(100);
        }
        Fail("no window titled " + Narrow(title));
        return nullptr;
    }
    // A hidden window counts as gone too, since a dialog may be hidden a moment before it is
    // destroyed.
    bool WaitGone(HWND w)
    {
        for (int i = 0; i < 600; ++i) {
            if (!IsWindow(w) || !IsWindowVisible(w))
                return true;
            Sleep(100);
        }
        Fail("window stayed open");
        return false;
    }

    struct Search {
        int id;
        HWND found;
    };
    // Returning FALSE ends the enumeration, so the first window with the id wins.
    static BOOL CALLBACK FindById(HWND w, LPARAM l)
    {
        auto* s = reinterpret_cast<Search*>(l);
        if (GetDlgCtrlID(w) != s->id)
            return TRUE;
        s->found = w;
        return FALSE;
    }
    // Looks through all levels of child windows, so a control on a page is found from the dialog
    // itself, where GetDlgItem would see direct children only. A missing control is recorded and
    // returned as null, and the script runs on.
    HWND Control(HWND root, int id)
    {
        Search s = {id, nullptr};
        EnumChildWindows(root, FindById, reinterpret_cast<LPARAM>(&s));
        if (!s.found)
            Fail("no control " + std::to_string(id));
        return s.found;
    }

    void SelectCategory(HWND dialog, int index)
    {
        // Setting the selection by message does not notify the parent, so the notification is sent
        // by hand. Both are sent, not posted, so the page has changed when this returns.
        HWND list = Control(dialog, CDlgMainOptions::IDC_CATEGORIES);
        SendMessageW(list, LB_SETCURSEL, index, 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(CDlgMainOptions::IDC_CATEGORIES, LBN_SELCHANGE), (LPARAM)list);
    }
    // Flips whatever state the box is in; the results the scripts expect rest on the defaults or
    // the values stored before.
    void Toggle(HWND dialog, int id) { SendMessageW(Control(dialog, id), BM_CLICK, 0, 0); }
    bool Checked(HWND dialog, int id) { return SendMessageW(Control(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    // For buttons that open a modal dialog: the click is queued.
    void Press(HWND dialog, int id) { PostMessageW(Control(dialog, id), BM_CLICK, 0, 0); }
    // For buttons that act at once: returns once the click was handled.
    void PressNow(HWND dialog, int id) { SendMessageW(Control(dialog, id), BM_CLICK, 0, 0); }

    // Presses a button that opens an entry dialog, types the text and OKs it.
    void EnterText(HWND dialog, int buttonId, LPCWSTR dialogTitle, LPCWSTR text)
    {
        // A sent click would not return until the entry dialog closed, and this thread could then
        // never type into it.
        Press(dialog, buttonId);
        HWND entry = WaitWindow(dialogTitle);
        if (!entry)
            return;
        SendMessageW(GetDlgItem(entry, 100), WM_SETTEXT, 0, (LPARAM)text);
        // Typing has to enable OK. If it does not, the failure is noted and the rest still runs,
        // so the wait below reports a dialog that stays open as well.
        if (!IsWindowEnabled(GetDlgItem(entry, IDOK)))
            Fail("OK stays disabled after typing");
        PostMessageW(GetDlgItem(entry, IDOK), BM_CLICK, 0, 0);
        WaitGone(entry);
        // Handled only after the Add handler has returned to the dialog's loop.
        SendMessageW(dialog, WM_NULL, 0, 0);
    }

    // Sets selection and focus together, as a click would. The structure can be passed by its
    // address because the driver lives in the same process as the dialog.
    void SelectRow(HWND grid, int row)
    {
        LVITEMW item = {};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(grid, LVM_SETITEMSTATE, row, (LPARAM)&item);
    }
    int Rows(HWND grid) { return (int)SendMessageW(grid, LVM_GETITEMCOUNT, 0, 0); }
    // Reads the first column, at most 511 characters; a row that does not exist gives an empty
    // text.
    std::wstring RowText(HWND grid, int row)
    {
        wchar_t text[512] = {};
        LVITEMW item = {};
        item.pszText = text;
        item.cchTextMax = 512;
        SendMessageW(grid, LVM_GETITEMTEXTW, row, (LPARAM)&item);
        return text;
    }
    std::wstring WindowText(HWND w)
    {
        wchar_t text[256] = {};
        GetWindowTextW(w, text, 256);
        return text;
    }

    // Posted, so the script can return while the dialog ends its loop on the other thread.
    void Close(HWND dialog, int id) { PostMessageW(Control(dialog, id), BM_CLICK, 0, 0); }

    void Fail(const std::string& what) { failures.push_back(what); }
    void Expect(bool ok, const std::string& what)
    {
        if (!ok)
            Fail(what);
    }
    // Cuts each character down to one byte, which keeps plain ASCII titles readable in the failure
    // texts.
    static std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
};

// Runs the dialog on this thread while `script` drives it from another.
INT_PTR RunDriven(OptionsContext context, const std::function<void(Driver&, HWND)>& script, Driver& driver)
{
    // The thread has to start before the dialog is shown, because ShowOptionsDialog returns only
    // after it has closed. The driver finds the dialog by waiting for its title.
    std::thread worker([&] {
        HWND dialog = driver.WaitWindow(L"Options");
        if (!dialog)
            return;
        script(driver, dialog);
        // A script that failed may have returned without closing the dialog, and the main thread
        // would then stay in it.
        if (IsWindow(dialog) && !driver.failures.empty())
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); // do not hang on a failure
    });
    INT_PTR result = ShowOptionsDialog(nullptr, context);
    // After this the script no longer touches the driver or anything it captured, and the failures
    // can be read.
    worker.join();
    PumpPending(); // posted messages reach the frame after the dialog
    return result;
}

class OptionsDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without stored settings each test begins as a first opening, with the default lists and
        // switches.
        SHDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\ZN Kaju Group");
        g_frameMessages.clear();
        frame = CreateRecordingFrame();
        context.mainWindow = frame;
        context.helper = &helper;
        // The Helper page is shown unless a test turns it off.
        context.helperPage = true;
    }
    void TearDown() override
    {
        DestroyWindow(frame);
        SHDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\ZN Kaju Group");
    }
    // Turns the texts gathered on the driver thread into test failures on the main thread; call it
    // after RunDriven.
    void ExpectNoFailures(const Driver& d)
    {
        for (const std::string& f : d.failures)
            ADD_FAILURE() << f;
    }
    HWND frame = nullptr;
    RecordingHelper helper;
    OptionsContext context;
};

// Category indexes.
enum { General, Uninstaller, JunkFiles, View, Helper };

} // namespace

// Every page's settings, changed through the controls, are stored by OK, and
// the main window hears of the changes in order.
TEST_F(OptionsDialog, OkStoresEveryPageAndNotifiesTheMainWindow)
{
    Driver d;
    INT_PTR result = RunDriven(
        context,
        [](Driver& d, HWND dlg) {
            // The notes beside the clicks give the state after the click, counted from the
            // defaults of an empty settings key.
            d.Toggle(dlg, 12020); // Skip Info on
            d.Toggle(dlg, 12008); // AU on startup off

            d.SelectCategory(dlg, Uninstaller);
            d.Toggle(dlg, 5073); // Show System Updates
            d.Toggle(dlg, 5199); // FastLoadMode
            d.Toggle(dlg, 5198); // DelToBin off
            HWND reg = d.Control(dlg, 5201);
            d.Expect(d.Rows(reg) == 19, "registry exclusions show the 19 defaults");
            // The spaces around the key have to go: the check after OK looks for the row without
            // them.
            d.EnterText(dlg, 5202, L"Add Registry Key", L"  HKEY_CURRENT_USER\\Software\\Kaju Test  ");
            d.Expect(d.Rows(reg) == 20, "a new registry key is added");
            // The same key in other letter case must not make a second row, so the count stays at
            // 20.
            d.EnterText(dlg, 5202, L"Add Registry Key", L"hkey_current_user\\software\\KAJU TEST");
            d.Expect(d.Rows(reg) == 20, "a letter-case duplicate is refused");
            d.SelectRow(reg, 0);
            d.Expect(IsWindowEnabled(d.Control(dlg, 5203)) != FALSE, "Remove enabled with a selection");
            // One button has two duties: with a row selected it edits that row, without a
            // selection it adds one.
            d.Expect(d.WindowText(d.Control(dlg, 5202)) == L"Edit", "Add reads Edit with a selection");
            // Row 0 is the CLSID key, whose absence from the registry is checked after OK. The 19
            // defaults and the added key, less this one, make 19 again.
            d.PressNow(dlg, 5203); // remove the first default row
            d.Expect(d.Rows(reg) == 19, "Remove deletes the row");
            d.Expect(IsWindowEnabled(d.Control(dlg, 5203)) == FALSE, "Remove disabled after removing");

            d.SelectCategory(dlg, JunkFiles);
            d.Toggle(dlg, 5911); // Delete to bin on
            d.Toggle(dlg, 5912); // Ignore last 24 fours off
            HWND masks = d.Control(dlg, 5909);
            d.Expect(d.Rows(masks) == 17, "junk masks show the 17 defaults");
            // The title is spelled as the dialog has it; WaitWindow looks for exactly this text
            // and would not find another spelling.
            d.EnterText(dlg, 5906, L"Add Pattrn", L"*.bak");
            // One of the default masks already covers this one in some letter case, so of the two
            // entries only "*.bak" is added: 17 and 1 make 18.
            d.EnterText(dlg, 5906, L"Add Pattrn", L"*.TMP");
            d.Expect(d.Rows(masks) == 18, "one new mask, the duplicate refused");
            HWND excl = d.Control(dlg, 5917);
            d.Expect(d.Rows(excl) == 30, "junk exclusions show the 30 defaults");
            d.EnterText(dlg, 5920, L"Add Exclude Pattern", L"*/kaju/");
            d.SelectRow(excl, 0);
            // With row 0 selected the button opens its dialog under the title "Edit", and the text
            // replaces that row instead of adding one.
            d.EnterText(dlg, 5920, L"Edit", L"*/SendTo2/");
            d.Expect(d.RowText(excl, 0) == L"*/SendTo2/", "editing replaces the row text");

            d.SelectCategory(dlg, View);
            d.Toggle(dlg, 12026); // Small Icons in Details
            d.Toggle(dlg, 12018); // Show Text off
            d.Toggle(dlg, 12019); // Small Icons on

            d.SelectCategory(dlg, Helper);
            d.Toggle(dlg, 21181); // enable the helper: every notification on
            d.Expect(d.Checked(dlg, 21178) && d.Checked(dlg, 21179) && d.Checked(dlg, 21180),
                     "enabling checks the notifications");
            // Switched off after the helper was enabled, since enabling checks all three
            // notifications and would undo an earlier choice.
            d.Toggle(dlg, 21179); // no update notifications

            d.Close(dlg, IDOK);
        },
        d);
    ExpectNoFailures(d);
    EXPECT_EQ(IDOK, result);

    EXPECT_EQ(1u, Dword(L"General\\", L"Skip Info"));
    EXPECT_EQ(0u, Dword(L"General\\", L"AU on startup"));
    // Not touched by the script: OK stores unchanged switches too, with their defaults.
    EXPECT_EQ(0u, Dword(L"General\\", L"Skip Warn"));
    EXPECT_EQ(1u, Dword(L"Uninstaller\\", L"Show System Updates"));
    EXPECT_EQ(1u, Dword(L"Uninstaller\\", L"FastLoadMode"));
    EXPECT_EQ(0u, Dword(L"Uninstaller\\", L"DelToBin"));
    EXPECT_EQ(1u, Dword(L"Uninstaller\\", L"Select leftovers by default"));
    DWORD flags = 0;
    EXPECT_TRUE(HasRow(options::RegExcludeSection, L"HKEY_CURRENT_USER\\Software\\Kaju Test", &flags));
    // A row added by hand is stored switched on.
    EXPECT_EQ(options::RegExcludeOn, flags);
    EXPECT_FALSE(HasRow(options::RegExcludeSection, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID"));
    EXPECT_TRUE(HasRow(options::RegExcludeSection, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\Shell", &flags));
    // The flags of a default row have to survive the trip through the grid and back unchanged.
    EXPECT_EQ(12u, flags);
    EXPECT_EQ(19u, RowCount(options::RegExcludeSection));
    EXPECT_EQ(1u, Dword(L"Junk Files\\General\\", L"Delete to bin"));
    EXPECT_EQ(0u, Dword(L"Junk Files\\General\\", L"Ignore last 24 fours"));
    EXPECT_TRUE(HasRow(options::JunkMasksSection, L"*.bak"));
    EXPECT_EQ(18u, RowCount(options::JunkMasksSection));
    EXPECT_TRUE(HasRow(options::JunkExcludeSection, L"*/kaju/"));
    EXPECT_TRUE(HasRow(options::JunkExcludeSection, L"*/SendTo2/"));
    // An edit must remove the row under its former name, or the section would hold both.
    EXPECT_FALSE(HasRow(options::JunkExcludeSection, L"*/sendto/"));
    EXPECT_EQ(1u, Dword(L"View", L"Small Icons in Details"));
    EXPECT_EQ(0u, Dword(L"View", L"Show Text"));
    EXPECT_EQ(1u, Dword(L"View", L"Small Icons"));
    EXPECT_EQ(1u, Dword(L"Helper", L"HelperEnabled"));
    // The setting names what is not to be shown, so the one box left unchecked appears here and
    // the two checked ones do not.
    EXPECT_EQ(options::NeverShowUpdates, Dword(L"Helper", L"NeverShowAgain"));
    // The order matters: the query finds no task, so one is created, and only then is the helper
    // started.
    EXPECT_EQ((std::vector<std::wstring>{L"query", L"create", L"start"}), helper.calls);

    // Sent while applying (refresh, then rebuild once); the posted settings
    // change arrives after the dialog.
    EXPECT_EQ((std::vector<UINT>{UM_REFRESH_VIEWS, UM_REBUILD_TOOLBARS, UM_SETTINGS_CHANGED}), g_frameMessages);

    // OK again without a change: everything read back as stored, no message.
    g_frameMessages.clear();
    // Taken between the two openings, so the comparison at the end covers the second OK alone.
    Snapshot before = SettingsSnapshot();
    Driver again;
    // Uses a driver of its own, so failures of the first run are not reported again.
    RunDriven(
        context,
        [](Driver& d, HWND dlg) {
            d.Expect(d.Checked(dlg, 12020) && !d.Checked(dlg, 12008), "General reads back");
            d.Expect(d.Checked(dlg, 5073) && d.Checked(dlg, 5199) && !d.Checked(dlg, 5198), "Uninstaller reads back");
            d.Expect(d.Rows(d.Control(dlg, 5201)) == 19 && d.Rows(d.Control(dlg, 5909)) == 18,
                     "lists read back");
            d.Expect(d.Checked(dlg, 5911) && !d.Checked(dlg, 5912), "Junk switches read back");
            d.Expect(d.Checked(dlg, 12026) && !d.Checked(dlg, 12018) && d.Checked(dlg, 12019), "View reads back");
            d.Expect(d.Checked(dlg, 21181) && !d.Checked(dlg, 21179) && d.Checked(dlg, 21178), "Helper reads back");
            d.Close(dlg, IDOK);
        },
        again);
    ExpectNoFailures(again);
    EXPECT_TRUE(g_frameMessages.empty());
    EXPECT_EQ(before, SettingsSnapshot());
}

// The first opening stores the defaults; a later Cancel after changes on
// every page writes nothing.
TEST_F(OptionsDialog, CancelWritesNothing)
{
    Driver first;
    // Closed at once and with Cancel, so all that is stored afterwards comes from the opening
    // itself.
    EXPECT_EQ(IDCANCEL, RunDriven(context, [](Driver& d, HWND dlg) { d.Close(dlg, IDCANCEL); }, first));
    ExpectNoFailures(first);
    // Defaults written once, at the first opening.
    EXPECT_EQ(19u, RowCount(options::RegExcludeSection));
    EXPECT_EQ(17u, RowCount(options::JunkMasksSection));
    EXPECT_EQ(30u, RowCount(options::JunkExcludeSection));
    EXPECT_EQ(1u, Dword(L"View", L"Show Text"));
    EXPECT_EQ(1u, Dword(L"Uninstaller\\", L"Select leftovers by default"));
    EXPECT_EQ(1u, Dword(L"General\\", L"AU on startup"));

    // The defaults are already stored here, so any difference found later comes from the second
    // opening.
    Snapshot before = SettingsSnapshot();
    Driver d;
    INT_PTR result = RunDriven(
        context,
        [](Driver& d, HWND dlg) {
            d.Toggle(dlg, 12020);
            d.SelectCategory(dlg, Uninstaller);
            d.Toggle(dlg, 5073);
            // A changed list is the harder case: the row is in the grid, but must not reach the
            // registry without OK.
            d.EnterText(dlg, 5202, L"Add Registry Key", L"HKEY_CURRENT_USER\\Software\\Cancelled");
            d.PressNow(dlg, 5204); // Set Default of the registry list changes the grid only
            d.SelectCategory(dlg, JunkFiles);
            d.Toggle(dlg, 5911);
            d.EnterText(dlg, 5906, L"Add Pattrn", L"*.cancelled");
            d.SelectCategory(dlg, View);
            d.Toggle(dlg, 12026);
            d.SelectCategory(dlg, Helper);
            d.Toggle(dlg, 21181);
            d.Close(dlg, IDCANCEL);
        },
        d);
    ExpectNoFailures(d);
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_EQ(before, SettingsSnapshot());
    EXPECT_TRUE(g_frameMessages.empty());
    // Checking the helper box must not even query the task; the calls belong to OK.
    EXPECT_TRUE(helper.calls.empty());
}

// The junk lists' Set Default stores at once, so Cancel keeps it.
TEST_F(OptionsDialog, JunkSetDefaultSurvivesCancel)
{
    // A section that already has a row keeps it when the dialog opens, so the defaults do not fill
    // it and the button has something to replace.
    options::SaveList(options::JunkMasksSection, {{L"*.one", 1}});
    Driver d;
    RunDriven(
        context,
        [](Driver& d, HWND dlg) {
            d.SelectCategory(dlg, JunkFiles);
            d.Expect(d.Rows(d.Control(dlg, 5909)) == 1, "the stored mask is shown");
            d.PressNow(dlg, 5908);
            d.Expect(d.Rows(d.Control(dlg, 5909)) == 17, "Set Default shows the 17 masks");
            d.Close(dlg, IDCANCEL);
        },
        d);
    ExpectNoFailures(d);
    // Read after Cancel, so these 17 rows can only have been stored by the button. The former mask
    // is gone, which shows that the list was replaced and not added to.
    EXPECT_EQ(17u, RowCount(options::JunkMasksSection));
    EXPECT_FALSE(HasRow(options::JunkMasksSection, L"*.one"));
}

// Before Windows 7 there is no Helper page.
TEST_F(OptionsDialog, HelperPageOnlyWhenAsked)
{
    context.helperPage = false;
    Driver d;
    RunDriven(
        context,
        [](Driver& d, HWND dlg) {
            HWND list = d.Control(dlg, CDlgMainOptions::IDC_CATEGORIES);
            // The five categories without Helper.
            d.Expect(SendMessageW(list, LB_GETCOUNT, 0, 0) == 4, "four categories");
            // Closed with OK, so the empty call list below shows that storing leaves the helper
            // alone when its page is absent.
            d.Close(dlg, IDOK);
        },
        d);
    ExpectNoFailures(d);
    EXPECT_TRUE(helper.calls.empty());
}

// A language chosen on the General page is stored and loaded; the main window
// is relabelled only when the dialog runs from the main window.
TEST_F(OptionsDialog, LanguageChangeRelabelsOnlyTheMainWindowsDialog)
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    PathRemoveFileSpecW(exe);
    // Language files are looked for in a "lang" folder beside the program, here the test program.
    const std::wstring lang = std::wstring(exe) + L"\\lang";
    CreateDirectoryW(lang.c_str(), nullptr);
    const char body[] = "[Info]\r\nLanguage=Deutsch\r\nTranslator=Jemand\r\nWebLang=GER\r\n[Texts]\r\n103=Optionen\r\n";
    HANDLE f = CreateFileW((lang + L"\\german.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD n = 0;
    // One byte less than the array, so the closing zero does not end up in the file.
    WriteFile(f, body, sizeof(body) - 1, &n, nullptr);
    CloseHandle(f);

    for (bool settingsSwitch : {false, true}) {
        // The round before stored german.ini; without this the second round would open with a
        // language already selected.
        SHDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\ZN Kaju Group");
        // Names a file that is not in the folder, so the list opens without a selection and
        // choosing the first entry is a real change.
        WriteGeneralString(L"Language file", L"english.ini");
        CIniData texts;
        int relabelled = 0;
        context.texts = &texts;
        context.settingsSwitch = settingsSwitch;
        // The context points to locals of this round. That holds because RunDriven returns only
        // after the dialog has closed, and the next round sets new ones.
        context.reloadTexts = [&relabelled] { ++relabelled; };
        Driver d;
        RunDriven(
            context,
            [](Driver& d, HWND dlg) {
                HWND combo = d.Control(dlg, COptionsGeneral::IDC_LANGUAGE);
                d.Expect(SendMessageW(combo, CB_GETCURSEL, 0, 0) == CB_ERR, "no file of the stored name");
                // Selecting by message sends no notification, so it is sent by hand, to the parent
                // of the list, which is the page and not the dialog.
                SendMessageW(combo, CB_SETCURSEL, 0, 0);
                SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(COptionsGeneral::IDC_LANGUAGE, CBN_SELCHANGE),
                             (LPARAM)combo);
                d.Expect(d.WindowText(d.Control(dlg, COptionsGeneral::IDC_TRANSLATOR)) == L"Jemand",
                         "the translator of the chosen file");
                d.Close(dlg, IDOK);
            },
            d);
        ExpectNoFailures(d);
        std::wstring value;
        ReadGeneralString(L"Language file", value);
        EXPECT_EQ(L"german.ini", value);
        ReadGeneralString(L"WebLang", value);
        EXPECT_EQ(L"GER", value);
        // Text 103 comes from the chosen file in both rounds: the texts are loaded even when the
        // main window is not relabelled.
        EXPECT_EQ(L"Optionen", texts.GetLangText(103));
        // The switch alone decides this: 1 call without it, 0 with it.
        EXPECT_EQ(settingsSwitch ? 0 : 1, relabelled) << "settings switch " << settingsSwitch;
    }
}
