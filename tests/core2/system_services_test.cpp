// Message boxes and their skip settings, the user and session, the default
// browser, web addresses and install-folder plausibility on Wine.
#include "core/SystemServices.h"
#include "tests/common/WinTestSupport.h"

#include "core/SettingsStore.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// These tests run against the real registry, window system and file system, and replace only what
// would need a person or a broken system: the message box and the session query have hooks that
// take a plain function. Tests that install a hook set it back to null at the end, since it is
// process-wide and later tests need the normal behaviour. Most tests first delete the keys they
// depend on, so running them wipes those settings of the current user. Window tests create their
// own windows and also pump messages or answer a dialog from a second thread.
const wchar_t* const GeneralKey = L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\General";

using testsupport::Narrow;
using testsupport::ShellFolder;

// An empty name writes the key's default value. A failed assertion returns only from this helper,
// so the calling test goes on.
void SetString(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    HKEY handle = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr));
    // REG_SZ data is sized in bytes and includes the terminator, hence one character more than the
    // string's length.
    RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

// Answers boxes for the test and records what they showed.
struct BoxRecorder
{
    // Static because the hook carries no context pointer. The values outlast a test, so each test
    // sets or clears what it reads.
    static std::vector<std::wstring> texts;
    static HWND owner;
    static int answer;
    // Stands in for the system box: the value returned here becomes the user's answer.
    static int Answer(HWND boxOwner, LPCWSTR text, LPCWSTR, UINT)
    {
        texts.push_back(text);
        owner = boxOwner;
        return answer;
    }
};
std::vector<std::wstring> BoxRecorder::texts;
HWND BoxRecorder::owner = nullptr;
int BoxRecorder::answer = IDYES;

} // namespace

TEST(MessageBoxWithSkip, HonoursTheSkipSettings)
{
    struct Row
    {
        const char* what;
        // The two settings are independent: each row shows that only the setting belonging to its
        // own kind can suppress the box.
        int skipInfo; // -1: value missing
        int skipWarn;
        int kind;
        bool shown;
    } rows[] = {
        {"warning skipped", 0, 1, MessageKindWarning, false},
        {"information still shown while warnings are skipped", 0, 1, MessageKindInfo, true},
        {"information skipped", 1, 0, MessageKindInfo, false},
        {"missing settings: shown", -1, -1, MessageKindInfo, true},
        {"other kinds always shown", 1, 1, 2, true},
    };
    SetMessageBoxAnswerFunction(&BoxRecorder::Answer);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Removes what the previous row wrote; otherwise the row with missing settings would still
        // find values.
        RegDeleteTreeW(HKEY_CURRENT_USER, GeneralKey);
        if (row.skipInfo >= 0)
            WriteSettingDword(L"General\\", L"Skip Info", row.skipInfo);
        if (row.skipWarn >= 0)
            WriteSettingDword(L"General\\", L"Skip Warn", row.skipWarn);
        BoxRecorder::texts.clear();
        // IDNO differs from both the recorder's initial IDYES and the -1 of a skipped box, so the
        // result shows where it came from.
        BoxRecorder::answer = IDNO;
        int result = MessageBoxWithSkip(nullptr, L"Remove the leftovers?", L"Kaju Uninstaller", MB_YESNO, row.kind);
        EXPECT_EQ(row.shown ? 1u : 0u, BoxRecorder::texts.size());
        // A skipped box returns -1, which is no button code, so callers must not take it for a yes
        // or no.
        EXPECT_EQ(row.shown ? IDNO : -1, result);
    }
    // A missing setting is written back as 0.
    RegDeleteTreeW(HKEY_CURRENT_USER, GeneralKey);
    MessageBoxWithSkip(nullptr, L"Done.", L"Kaju Uninstaller", MB_ICONINFORMATION, MessageKindInfo);
    // A start value other than 0 proves that the 0 checked below was really read from the
    // registry.
    DWORD value = 7;
    EXPECT_TRUE(ReadSettingDword(L"General\\", L"Skip Info", value));
    EXPECT_EQ(0u, value);
    SetMessageBoxAnswerFunction(nullptr);
}

TEST(MessageBoxWithSkip, AnOwnerThatIsNoWindowBecomesTheMainWindow)
{
    RegDeleteTreeW(HKEY_CURRENT_USER, GeneralKey);
    // Never made visible; the windows are needed only as valid handles.
    HWND mainWindow = CreateWindowW(L"STATIC", L"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND page = CreateWindowW(L"STATIC", L"page", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, mainWindow);
    SetMessageBoxAnswerFunction(&BoxRecorder::Answer);

    // 0x1234 is a handle value that names no window. It is replaced by the main window, or by null
    // while none is set.
    MessageBoxWithSkip(reinterpret_cast<HWND>(0x1234), L"x", L"Kaju Uninstaller", MB_OK, MessageKindInfo);
    EXPECT_EQ(nullptr, BoxRecorder::owner) << "no main window yet";
    SetAppMainWindow(mainWindow);
    MessageBoxWithSkip(reinterpret_cast<HWND>(0x1234), L"x", L"Kaju Uninstaller", MB_OK, MessageKindInfo);
    EXPECT_EQ(mainWindow, BoxRecorder::owner);
    MessageBoxWithSkip(page, L"x", L"Kaju Uninstaller", MB_OK, MessageKindInfo);
    EXPECT_EQ(page, BoxRecorder::owner) << "a worker's dialog stays the owner";

    // Cleared before the window is destroyed, so that no later box gets a dead handle as its
    // owner.
    SetAppMainWindow(nullptr);
    SetMessageBoxAnswerFunction(nullptr);
    DestroyWindow(page);
    DestroyWindow(mainWindow);
}

TEST(MessageBoxWithSkip, ShowsTheSystemBoxThatTheUserAnswers)
{
    RegDeleteTreeW(HKEY_CURRENT_USER, GeneralKey);
    std::atomic<bool> answered{false};
    // The box blocks the calling thread until it is answered, so a second thread has to play the
    // user. It looks every 50 ms, at most 200 times, which gives about 10 seconds.
    std::thread user([&answered] {
        for (int i = 0; i < 200 && !answered; ++i)
        {
            // #32770 is the window class of system dialogs. The title must match the one passed
            // below exactly, and it is unique to this test so that no other box gets answered.
            HWND box = FindWindowW(L"#32770", L"Kaju Uninstaller test box");
            if (box)
            {
                // A dialog receives the same command when its No button is pressed.
                PostMessageW(box, WM_COMMAND, IDNO, 0);
                answered = true;
            }
            Sleep(50);
        }
    });
    // The system box refuses an invalid owner, so this also shows that the handle is replaced
    // before the real call.
    int result = MessageBoxWithSkip(reinterpret_cast<HWND>(0x1234), L"Delete?", L"Kaju Uninstaller test box",
                                    MB_YESNO | MB_ICONWARNING, MessageKindWarning);
    user.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(IDNO, result);
}

TEST(UserAndSession, CurrentUserSidIsTheTokenUser)
{
    const std::wstring expected = testsupport::OwnUserSid();
    ASSERT_FALSE(expected.empty());

    std::wstring sid;
    GetCurrentUserSid(sid);
    EXPECT_EQ(expected, sid);
}

namespace {

BOOL FailingSessionQuery(std::wstring&)
{
    // Sets an error code as a failing system call would.
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

} // namespace

TEST(UserAndSession, SessionUserIsTheLoggedOnUser)
{
    wchar_t user[256] = {};
    // In characters, including the terminator; the call overwrites it with the length used.
    DWORD chars = 256;
    ASSERT_TRUE(GetUserNameW(user, &chars));
    std::wstring name;
    EXPECT_TRUE(GetSessionUserName(name));
    EXPECT_EQ(std::wstring(user), name);

    // With the query failing, the function must report failure rather than fall back to another
    // source for the name.
    SetSessionUserNameQuery(&FailingSessionQuery);
    EXPECT_FALSE(GetSessionUserName(name));
    SetSessionUserNameQuery(nullptr);
}

TEST(DefaultBrowser, ReadsTheUserChoiceCommand)
{
    const std::wstring choice = L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\";
    struct Row
    {
        const char* what;
        // The lookup goes from the scheme's UserChoice to its ProgId, and from there to that
        // class's open command. The http row shows that http is consulted when https has no
        // choice.
        const wchar_t* scheme; // where the choice is stored
        const wchar_t* command;
        // The path is the text between the first pair of quotes and the name is what follows its
        // last backslash. Without quotes both stay empty, since the end of a path with spaces
        // could not be told.
        const wchar_t* name;
        const wchar_t* path;
    } rows[] = {
        {"quoted command under https", L"https", L"\"C:\\Program Files\\Kaju Browser\\kbrowser.exe\" -osint -url \"%1\"",
         L"kbrowser.exe", L"C:\\Program Files\\Kaju Browser\\kbrowser.exe"},
        {"only the http choice", L"http", L"\"C:\\Apps\\web.exe\" %1", L"web.exe", L"C:\\Apps\\web.exe"},
        {"command without a quote", L"https", L"C:\\Apps\\web.exe %1", L"", L""},
        {"quoted name without folder", L"https", L"\"web.exe\" %1", L"web.exe", L"web.exe"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Clears both schemes, so that an https choice from an earlier row cannot answer for the
        // http row.
        RegDeleteTreeW(HKEY_CURRENT_USER, choice.c_str());
        SetString(HKEY_CURRENT_USER, choice + row.scheme + L"\\UserChoice", L"ProgId", L"KajuTestURL");
        SetString(HKEY_CLASSES_ROOT, L"KajuTestURL\\shell\\open\\command", L"", row.command);
        std::wstring path = L"unchanged";
        EXPECT_EQ(std::wstring(row.name), GetDefaultBrowser(&path));
        // For a command without a browser path, only the empty name is checked; what happens to
        // the path is left open.
        if (*row.path)
        {
            EXPECT_EQ(std::wstring(row.path), path);
        }
        // The path is optional, and leaving it out must not change the name.
        EXPECT_EQ(std::wstring(row.name), GetDefaultBrowser(nullptr));
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, choice.c_str());
    EXPECT_EQ(L"", GetDefaultBrowser(nullptr));
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"KajuTestURL");
}

TEST(WebSearch, EncodesTheWholeQuery)
{
    const std::wstring base = WebSearchQueryAddress;
    struct Row
    {
        std::wstring text;
        BOOL ok;
        std::wstring query;
    } rows[] = {
        {L"Tom & Jerry", TRUE, L"Tom%20%26%20Jerry"},
        {L"a&tbm=isch#x", TRUE, L"a%26tbm%3Disch%23x"},
        {L"c++ 100%", TRUE, L"c%2B%2B%20100%25"},
        {L"M\u00fcller", TRUE, L"M%C3%BCller"},
        {L"safe-_.~09AZaz", TRUE, L"safe-_.~09AZaz"},
        {std::wstring(3699, L'x'), TRUE, std::wstring(3699, L'x')},
        {std::wstring(3700, L'x'), FALSE, L""},
        {L"", FALSE, L""},
    };
    for (const Row& row : rows)
    {
        std::wstring address;
        EXPECT_EQ(row.ok, BuildWebSearchAddress(row.text.c_str(), address)) << Narrow(row.text.substr(0, 20));
        if (row.ok)
        {
            EXPECT_EQ(base + row.query, address);
        }
    }
    std::wstring address;
    EXPECT_FALSE(BuildWebSearchAddress(nullptr, address));
    // The query is simply appended, so the base address has to end with its parameter name and
    // equals sign.
    EXPECT_EQ(L"q=", base.substr(base.size() - 2));
}

TEST(WebUrl, NormalizesWwwAddresses)
{
    struct Row
    {
        const wchar_t* in;
        BOOL ok;
        const wchar_t* out;
    } rows[] = {
        {L"WWW.Example.com/x", TRUE, L"http://WWW.Example.com/x"},
        {L"www.example.com", TRUE, L"http://www.example.com"},
        {L"http://example.com", TRUE, L"http://example.com"},
        {L"https://example.com", TRUE, L"https://example.com"},
        {L"ftp://example.com", FALSE, L"ftp://example.com"},
        {L"example.com", FALSE, L"example.com"},
        {L"", FALSE, L""},
    };
    for (const Row& row : rows)
    {
        std::wstring url = row.in;
        EXPECT_EQ(row.ok, NormalizeWebUrl(url)) << Narrow(row.in);
        EXPECT_EQ(std::wstring(row.out), url);
    }
}

TEST(InstallFolder, PlausibleFolders)
{
    const std::wstring programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
    const std::wstring windows = ShellFolder(CSIDL_WINDOWS);
    // One accepted row exists and one does not, which shows that existence is not what decides.
    // The result is ignored because the folder may remain from an earlier run.
    CreateDirectoryW((programFiles + L"\\KajuPlausible").c_str(), nullptr);
    // The short (8.3) spelling of Program Files names the same folder.
    wchar_t shortForm[MAX_PATH] = {};
    // If the volume keeps no short names, this yields the long path and the row still expects
    // FALSE.
    GetShortPathNameW(programFiles.c_str(), shortForm, MAX_PATH);
    struct Row
    {
        // Quotes, a trailing backslash, environment variables and short names must be resolved
        // before comparing, or a shared system folder would pass as a program's own folder.
        std::wstring folder;
        BOOL expected;
    } rows[] = {
        {windows + L"\\", FALSE},
        {L"\"" + windows + L"\"", FALSE},
        {programFiles, FALSE},
        {shortForm, FALSE},
        {L"%ProgramFiles%", FALSE},
        {ShellFolder(CSIDL_PROGRAM_FILESX86), FALSE},
        {programFiles + L"\\KajuPlausible", TRUE},
        {programFiles + L"\\Does Not Exist", TRUE},
        {L"C:\\", FALSE},
        {L"\\\\server\\share\\app", FALSE},
        {L"relative\\app", FALSE},
        {L"", FALSE},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, IsPlausibleInstallFolder(row.folder.c_str())) << Narrow(row.folder);
}

TEST(InstallFolder, PaidEditionLogsFolder)
{
    const std::wstring key = L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller Pro\\Uninstaller\\AppBar";
    // Starts without the key, so the three stages can be told apart: no key, key without LogsDir,
    // and LogsDir present.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller Pro");
    std::wstring folder = L"unchanged";
    EXPECT_FALSE(GetProEditionLogsFolder(folder));
    // A failed lookup must not touch the caller's text.
    EXPECT_EQ(L"unchanged", folder);
    SetString(HKEY_CURRENT_USER, key, L"Other", L"x");
    EXPECT_FALSE(GetProEditionLogsFolder(folder));
    SetString(HKEY_CURRENT_USER, key, L"LogsDir", L"C:\\ProgramData\\Kaju Pro\\Logs\\");
    EXPECT_TRUE(GetProEditionLogsFolder(folder));
    EXPECT_EQ(L"C:\\ProgramData\\Kaju Pro\\Logs\\", folder);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller Pro");
}

TEST(InstallFolder, FuzePerUserFolder)
{
    const std::wstring fuzeBox = ShellFolder(CSIDL_LOCAL_APPDATA) + L"\\FuzeBox";
    // Removes the folder only if it is empty; if files are in it, the creation below fails and
    // stops the test.
    RemoveDirectoryW(fuzeBox.c_str());
    const wchar_t* const command = L"\"C:\\testdata\\core2_fuze.exe\" /uninstall";
    std::wstring folder;
    EXPECT_FALSE(GetFuzeInstallFolder(L"Fuze (per-user)", command, folder)) << "no FuzeBox folder yet";
    ASSERT_TRUE(CreateDirectoryW(fuzeBox.c_str(), nullptr));
    struct Row
    {
        // The name, the version data of the program in the command and the existing folder must
        // all fit; each refused row breaks the name or the command.
        const wchar_t* name;
        const wchar_t* command;
        BOOL expected;
    } rows[] = {
        {L"Fuze (per-user)", command, TRUE},
        {L"Fuze", command, FALSE},
        {L"Fuze (per-user)", L"\"C:\\testdata\\core2_sleeper.exe\" /uninstall", FALSE}, // no Fuze version
        {L"Fuze (per-user)", L".exe", FALSE},
        {L"Fuze (per-user)", L"", FALSE},
        {L"", command, FALSE},
    };
    for (const Row& row : rows)
    {
        // Emptied for each row, so a folder found by an earlier row cannot be mistaken for this
        // row's result.
        folder.clear();
        EXPECT_EQ(row.expected, GetFuzeInstallFolder(row.name, row.command, folder)) << Narrow(row.name);
        EXPECT_EQ(row.expected ? fuzeBox : L"", folder);
    }
}

namespace {

// Answers the private message with 42, a value the default handling would not give, so the reply
// proves that this procedure ran.
LRESULT CALLBACK CountingWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER + 1)
        return 42;
    return DefWindowProcW(window, message, wParam, lParam);
}

struct WorkerJob
{
    // Belongs to the test's thread, which is the only one that can dispatch messages sent to it.
    HWND window;
    // Atomic because the worker writes it and the test reads it. Both the job and the reply live
    // on the test's stack and must outlast the worker.
    std::atomic<LRESULT>* reply;
};

// Blocks in SendMessage until the owner thread dispatches the message.
DWORD WINAPI SendingWorker(void* parameter)
{
    auto* job = static_cast<WorkerJob*>(parameter);
    *job->reply = SendMessageW(job->window, WM_USER + 1, 0, 0);
    return 0;
}

} // namespace

TEST(WindowHelpers, WaitThreadPumpingServesTheWorkersMessages)
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = CountingWindow;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KajuPumpTest";
    RegisterClassW(&windowClass);
    // A message-only window is never shown but still receives sent messages.
    HWND window = CreateWindowW(L"KajuPumpTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);

    std::atomic<LRESULT> reply{0};
    WorkerJob job{window, &reply};
    HANDLE worker = CreateThread(nullptr, 0, SendingWorker, &job, 0, nullptr);
    ASSERT_NE(nullptr, worker);
    PostQuitMessage(0); // taken while waiting, not passed on
    // A plain wait would deadlock here: the worker waits for this thread to answer while this
    // thread waits for the worker to end. A loop that stopped at the quit message could return
    // before the worker is done.
    EXPECT_TRUE(WaitThreadPumping(worker));
    EXPECT_EQ(42, reply);
    CloseHandle(worker);
    DestroyWindow(window);
    EXPECT_FALSE(WaitThreadPumping(nullptr));
}

TEST(WindowHelpers, SortsTreeChildrenDepthFirst)
{
    // Registers the tree view class, without which the window below could not be created.
    InitCommonControls();
    HWND tree = CreateWindowW(WC_TREEVIEWW, L"", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, tree);
    auto insert = [tree](HTREEITEM parent, const wchar_t* text) {
        TVINSERTSTRUCTW item = {};
        item.hParent = parent;
        // Appending keeps the insertion order, so any order seen later comes from the sort.
        item.hInsertAfter = TVI_LAST;
        item.item.mask = TVIF_TEXT;
        // The structure wants a writable pointer, but inserting only reads the text.
        item.item.pszText = const_cast<LPWSTR>(text);
        return TreeView_InsertItem(tree, &item);
    };
    // Each of the three levels below is filled out of order: SOFTWARE before HKCU, Zeta before
    // Alpha and Mid, b before a.
    HTREEITEM root = insert(TVI_ROOT, L"REGISTRY");
    HTREEITEM software = insert(root, L"SOFTWARE");
    insert(root, L"HKCU");
    insert(software, L"Zeta");
    insert(software, L"Alpha");
    HTREEITEM middle = insert(software, L"Mid");
    insert(middle, L"b");
    insert(middle, L"a");

    SortTreeChildrenRecursive(tree, root);
    // Joins the direct children of one item in display order, so one string comparison checks a
    // whole level.
    auto texts = [tree](HTREEITEM parent) {
        std::wstring all;
        for (HTREEITEM child = TreeView_GetChild(tree, parent); child; child = TreeView_GetNextSibling(tree, child))
        {
            wchar_t text[64] = {};
            TVITEMW item = {};
            item.mask = TVIF_TEXT;
            item.hItem = child;
            item.pszText = text;
            item.cchTextMax = 64;
            TreeView_GetItem(tree, &item);
            all += std::wstring(text) + L" ";
        }
        return all;
    };
    EXPECT_EQ(L"HKCU SOFTWARE ", texts(root));
    // The deeper levels show that the sort descends and that Mid keeps its own children when it
    // moves.
    EXPECT_EQ(L"Alpha Mid Zeta ", texts(software));
    EXPECT_EQ(L"a b ", texts(middle));
    DestroyWindow(tree);
}
