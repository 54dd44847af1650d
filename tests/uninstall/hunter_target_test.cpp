// Hunter target resolution against real windows: a running program's window
// and notification icon, and the desktop icons and Quick Launch buttons of
// the fake shell (standins/fakeshell), seeded from real files and shortcuts.
#include "uninstall/HunterTarget.h"

#include "../cleaners/AutorunFixture.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <map>
#include <set>

using namespace autoruntest;

namespace {

// Starts a fake shell and a target program once for the suite, asks the shell for the screen
// points of its items, and feeds those points to ResolveHunterTarget. The path and the desktop
// label that come back are compared with the files and shortcuts the suite set up. The order of
// the setup matters: the Desktop is redirected and filled before the shell starts, and the tests
// begin once the target's icon has reached the tray. HunterResolveState carries memory from one
// call to the next, so probes take a fresh one unless that memory is what is tested.
const UINT kItemCentre = WM_APP + 50, kTrayCount = WM_APP + 51;
const wchar_t *const kTargetExe = L"C:\\testdata\\hunter_target.exe";

// The title is part of the search because a real taskbar has the same window class. The result is
// null until the shell is up.
HWND FakeTray() { return FindWindowW(L"Shell_TrayWnd", L"Kaju Fake Shell"); }

template <class Test> bool WaitFor(Test test)
{
    // Tests at once, then every 100 ms for up to two minutes. The unsigned difference stays right
    // when the tick count wraps: from 0xFFFFFF00 to 0x00000100 it gives 512.
    for (DWORD start = GetTickCount(); GetTickCount() - start < 120000; Sleep(100))
        if (test())
            return true;
    return false;
}

// The caller owns the returned process handle and gives it up through Stop; null means the program
// did not start.
HANDLE Start(const std::wstring &commandLine)
{
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into its command line, so it gets a copy that can be changed.
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// Clears the caller's handle, which makes a second call, or one after a failed start, do nothing.
void Stop(HANDLE &process)
{
    if (process) {
        TerminateProcess(process, 0);
        // TerminateProcess returns before the process is gone, hence the wait, limited to ten
        // seconds.
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
        process = nullptr;
    }
}

// Brings short and long spellings of a file to one form for comparison. A path that cannot be
// converted, such as that of a missing file, comes back as it was.
std::wstring LongPath(const std::wstring &path)
{
    wchar_t full[MAX_PATH * 4];
    DWORD n = GetLongPathNameW(path.c_str(), full, MAX_PATH * 4);
    return n > 0 && n < MAX_PATH * 4 ? full : path;
}

// POINT of fake-shell item `index` of a kind (0 desktop, 1 Quick Launch, 2 tray).
bool ItemCentre(int kind, int index, POINT &point)
{
    LRESULT packed = SendMessageW(FakeTray(), kItemCentre, kind, index);
    // The shell answers -1 for an index it has no item for, which is what ends the callers'
    // counting loops.
    if (packed == -1)
        return false;
    // The casts to short keep negative coordinates: a low word of 0xFFF6 is -10, not 65526.
    point = {(short)LOWORD(packed), (short)HIWORD(packed)};
    return true;
}

std::wstring TrayAreaText()
{
    wchar_t text[64] = L"";
    HWND area = FindWindowExW(FakeTray(), nullptr, L"TrayNotifyWnd", nullptr);
    GetWindowTextW(area, text, 64);
    return text;
}

class HunterTargetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The prefix's own Desktop links outside the test area: the desktop
        // of these tests is a folder of the prefix.
        CreateDirectoryW(L"C:\\KajuDesktop", nullptr);
        // Both keys are set so that a reader of either one finds the same Desktop.
        for (const wchar_t *key : {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                                   L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"})
            SetValue(HKEY_CURRENT_USER, key, L"Desktop", REG_EXPAND_SZ, L"C:\\KajuDesktop");
        CreateDirectoryW(L"C:\\Tools", nullptr);
        for (const wchar_t *exe : {L"C:\\Tools\\App.EXE", L"C:\\Tools\\Editor.exe", L"C:\\Tools\\Alpha.exe",
                                   L"C:\\Tools\\Runner.exe"})
            WriteFileBytes(exe, "MZ");
        // Asked for after the redirection, so the links below land in C:\KajuDesktop.
        std::wstring desktop = ShellDir(CSIDL_DESKTOPDIRECTORY);
        ASSERT_TRUE(MakeShortcut(desktop + L"\\App.lnk", L"C:\\Tools\\App.EXE"));
        ASSERT_TRUE(MakeShortcut(desktop + L"\\Editor.lnk", L"C:\\Tools\\Editor.exe"));
        // Shares the label Editor with the shortcut above, so the two icons cannot be told apart
        // by label.
        WriteFileBytes(desktop + L"\\Editor.url", "[InternetShortcut]\r\nURL=http://127.0.0.1/\r\n");
        WriteFileBytes(desktop + L"\\Notes.txt", "notes");
        WriteFileBytes(desktop + L"\\TOOL.EXE", "MZ");
        std::wstring quickLaunch = ShellDir(CSIDL_APPDATA) + L"\\Microsoft\\Internet Explorer\\Quick Launch";
        SHCreateDirectoryExW(nullptr, quickLaunch.c_str(), nullptr);
        ASSERT_TRUE(MakeShortcut(quickLaunch + L"\\Alpha.lnk", L"C:\\Tools\\Alpha.exe"));
        ASSERT_TRUE(MakeShortcut(quickLaunch + L"\\Runner.lnk", L"C:\\Tools\\Runner.exe"));

        s_shell = Start(L"C:\\testdata\\fakeshell.exe");
        ASSERT_TRUE(s_shell != nullptr);
        ASSERT_TRUE(WaitFor([] { return FakeTray() != nullptr; })) << "the fake shell shows no taskbar";
        s_target = Start(std::wstring(kTargetExe) + L" 900 100 300 200");
        ASSERT_TRUE(s_target != nullptr);
        // The target creates its window before it adds the icon, so a count of 1 also means that
        // its window exists.
        ASSERT_TRUE(WaitFor([] { return SendMessageW(FakeTray(), kTrayCount, 0, 0) == 1; }))
            << "the target's notification icon never reached the shell";
    }
    static void TearDownTestSuite()
    {
        Stop(s_target);
        Stop(s_shell);
    }
    static HANDLE s_shell, s_target;
};
HANDLE HunterTargetTest::s_shell, HunterTargetTest::s_target;

TEST_F(HunterTargetTest, WindowOfARunningProgramResolvesToItsImage)
{
    HWND window = FindWindowW(L"KajuHunterTarget", L"Hunter Target");
    ASSERT_TRUE(window);
    RECT r;
    GetWindowRect(window, &r);
    // With the arguments given at the start the window spans 900 to 1200 and 100 to 300, which
    // puts the centre at 1050, 200.
    POINT centre = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    HunterResolveState state;
    state.desktopLabel = L"Earlier Icon";
    std::wstring path;
    EXPECT_TRUE(ResolveHunterTarget(state, centre, path));
    // Both sides go through LongPath and a comparison without case, since the image path may be
    // spelled differently from the constant.
    EXPECT_EQ(0, lstrcmpiW(LongPath(kTargetExe).c_str(), LongPath(path).c_str())) << path;
    EXPECT_EQ(L"", state.desktopLabel) << "a window must not be named after an earlier desktop icon";
}

TEST_F(HunterTargetTest, NotificationIconResolvesToItsOwnersImage)
{
    POINT icon;
    // The tray's first icon is the target's. The point lies on a window of the shell, yet the
    // answer must be the program that registered the icon.
    ASSERT_TRUE(ItemCentre(2, 0, icon));
    HunterResolveState state;
    std::wstring path;
    EXPECT_TRUE(ResolveHunterTarget(state, icon, path));
    EXPECT_EQ(0, lstrcmpiW(LongPath(kTargetExe).c_str(), LongPath(path).c_str())) << path;
}

TEST_F(HunterTargetTest, DesktopIconsResolveByLabel)
{
    struct Outcome {
        BOOL resolved;
        std::wstring path;
    };
    // A multimap, because the shortcut and the .url both show as Editor and neither result may
    // replace the other.
    std::multimap<std::wstring, Outcome> byLabel;
    POINT icon;
    for (int i = 0; ItemCentre(0, i, icon); i++) {
        HunterResolveState state;
        std::wstring path;
        BOOL resolved = ResolveHunterTarget(state, icon, path);
        byLabel.insert({state.desktopLabel, {resolved, path}});
    }
    struct Case {
        const wchar_t *label;
        BOOL resolved;
        const wchar_t *path;
    } cases[] = {
        {L"App", TRUE, L"C:\\Tools\\App.EXE"},      // the final extension test ignores case
        {L"Notes", FALSE, L""},                     // neither a shortcut nor a program
        {L"TOOL", FALSE, L""},                      // ".EXE" is not the exact ".exe"
        {L"Editor", TRUE, L"C:\\Tools\\Editor.exe"},  // the .url is passed over, whatever the order
    };
    std::wstring seen;
    for (const auto &entry : byLabel)
        seen += L"[" + entry.first + L"] ";
    for (const Case &c : cases) {
        auto range = byLabel.equal_range(c.label);
        // Without this check a label that is missing altogether would skip the loop below and
        // pass.
        ASSERT_NE(range.first, range.second)
            << "no desktop icon labelled " << testing::PrintToString(c.label) << "; seen " << testing::PrintToString(seen);
        for (auto it = range.first; it != range.second; ++it) {
            EXPECT_EQ(c.resolved, it->second.resolved) << testing::PrintToString(c.label);
            EXPECT_EQ(0, lstrcmpiW(c.path, it->second.path.c_str()))
                << testing::PrintToString(c.label) << " gave " << testing::PrintToString(it->second.path);
        }
    }
}

TEST_F(HunterTargetTest, EachQuickLaunchButtonResolvesToItsOwnShortcut)
{
    // The buttons' command ids are not their indices: the text must be asked
    // for by command id, or every button reads as the first entry.
    std::set<std::wstring> paths;
    POINT button;
    int count = 0;
    for (; ItemCentre(1, count, button); count++) {
        HunterResolveState state;
        std::wstring path;
        EXPECT_TRUE(ResolveHunterTarget(state, button, path)) << "button " << count;
        paths.insert(path);
    }
    EXPECT_EQ(2, count);
    // If both buttons read as the first entry, the set would hold one path and differ from the two
    // expected.
    EXPECT_EQ((std::set<std::wstring>{L"C:\\Tools\\Alpha.exe", L"C:\\Tools\\Runner.exe"}), paths);
}

TEST_F(HunterTargetTest, HiddenIconsAreShownOncePerEntryIntoTheNotificationArea)
{
    POINT icon, quick, desktop;
    ASSERT_TRUE(ItemCentre(2, 0, icon));
    ASSERT_TRUE(ItemCentre(1, 0, quick));
    ASSERT_TRUE(ItemCentre(0, 0, desktop));
    HunterResolveState state;
    std::wstring path;
    std::wstring before = TrayAreaText();
    // The number follows the nine characters of "expanded ". It is read as a starting value
    // because earlier tests may already have opened the hidden icons.
    int start = _wtoi(before.c_str() + 9);
    // Begins outside the notification area, so that the two calls on the icon count as one entry.
    ResolveHunterTarget(state, desktop, path);
    ResolveHunterTarget(state, icon, path);
    ResolveHunterTarget(state, icon, path);
    EXPECT_EQ(L"expanded " + std::to_wstring(start + 1), TrayAreaText());
    ResolveHunterTarget(state, quick, path);  // another toolbar re-arms it
    ResolveHunterTarget(state, icon, path);
    EXPECT_EQ(L"expanded " + std::to_wstring(start + 2), TrayAreaText());
}

// The shell is known by the process that owns the taskbar, not only by the
// Windows folder's explorer.exe: no forced uninstall of a shell elsewhere.
TEST_F(HunterTargetTest, TheRunningShellIsRecognisedWhereverItLies)
{
    EXPECT_TRUE(IsExplorerPath(L"C:\\testdata\\fakeshell.exe"));
    EXPECT_TRUE(IsExplorerPath(L"C:\\TESTDATA\\FAKESHELL.EXE"));
    EXPECT_FALSE(IsExplorerPath(kTargetExe));
}

TEST(HunterTargetPaths, ExplorerIsRecognisedWhateverItsCase)
{
    wchar_t windows[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_WINDOWS, nullptr, 0, windows)));
    EXPECT_TRUE(IsExplorerPath(std::wstring(windows) + L"\\EXPLORER.EXE"));
    EXPECT_FALSE(IsExplorerPath(std::wstring(windows) + L"\\notepad.exe"));
    // Process id 0 is the system's idle process, which cannot be opened, so the path has to come
    // back empty.
    EXPECT_EQ(L"", ProcessImagePath(0));
}

} // namespace

// The shell's own file view in a process of the other width (Wine's explorer
// is a 64-bit program in a 64-bit prefix): its list view reads the item
// record in its own layout, and an icon of the desktop folder still resolves.
namespace {

// Searches depth first, since FindWindowExW looks at direct children and the view may lie several
// levels down.
HWND FindDescendant(HWND parent, const wchar_t *className)
{
    for (HWND child = FindWindowExW(parent, nullptr, nullptr, nullptr); child;
         child = FindWindowExW(parent, child, nullptr, nullptr)) {
        wchar_t name[64] = L"";
        GetClassNameW(child, name, 64);
        if (lstrcmpW(name, className) == 0)
            return child;
        if (HWND found = FindDescendant(child, className))
            return found;
    }
    return nullptr;
}

// The caller fills in the process id; FindFolderList leaves the list view it finds, or null, in
// the other field.
struct FolderViewSearch {
    DWORD processId;
    HWND list;
};

BOOL CALLBACK FindFolderList(HWND window, LPARAM param)
{
    auto *search = reinterpret_cast<FolderViewSearch *>(param);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId != search->processId || !IsWindowVisible(window))
        return TRUE;
    HWND view = FindDescendant(window, L"SHELLDLL_DefView");
    search->list = view ? FindWindowExW(view, nullptr, L"SysListView32", nullptr) : nullptr;
    // Returning FALSE stops the enumeration at the first list found; a window without one lets it
    // go on.
    return search->list == nullptr;
}

} // namespace

TEST_F(HunterTargetTest, IconOfAFolderViewOfTheOtherWidthResolves)
{
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    if (!wow64)
        GTEST_SKIP() << "a 32-bit system: every shell view has this program's width";
    HANDLE explorer = Start(L"C:\\windows\\explorer.exe C:\\KajuDesktop");
    ASSERT_TRUE(explorer != nullptr);
    // Starts as TRUE so that a failed query fails the assertion instead of passing for a 64-bit
    // process.
    BOOL explorerWow64 = TRUE;
    IsWow64Process(explorer, &explorerWow64);
    ASSERT_FALSE(explorerWow64) << "explorer.exe is not a 64-bit program here";
    FolderViewSearch search = {GetProcessId(explorer), nullptr};
    ASSERT_TRUE(WaitFor([&] {
        EnumWindows(FindFolderList, reinterpret_cast<LPARAM>(&search));
        // Explorer fills its view after the window appears, so the wait goes on until at least
        // four of the folder's five files are listed.
        return search.list && SendMessageW(search.list, LVM_GETITEMCOUNT, 0, 0) >= 4;
    })) << "explorer shows no folder view";
    std::multimap<std::wstring, std::wstring> resolved;
    const int count = (int)SendMessageW(search.list, LVM_GETITEMCOUNT, 0, 0);
    // The list view writes the rectangle through a pointer that must be valid in explorer's own
    // address space. A RECT is four 32-bit numbers in either width, so it needs no conversion.
    RemoteProcessBuffer rect(search.processId, sizeof(RECT));
    ASSERT_TRUE(rect.Valid());
    for (int i = 0; i < count; i++) {
        // On the way in, left says which part of the item is wanted. The answer overwrites it, so
        // the record is written anew for each item.
        RECT r = {LVIR_LABEL, 0, 0, 0};
        rect.Write(&r, sizeof r);
        ASSERT_TRUE(SendMessageW(search.list, LVM_GETITEMRECT, i, rect.Address()));
        rect.Read(&r, sizeof r);
        POINT centre = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(search.list, &centre);
        HunterResolveState state;
        std::wstring path;
        ResolveHunterTarget(state, centre, path);
        resolved.insert({state.desktopLabel, path});
    }
    // Ended before the checks below, so that a failed one does not leave explorer running.
    Stop(explorer);
    std::wstring seen;
    for (const auto &entry : resolved)
        seen += L"[" + entry.first + L"] ";
    auto app = resolved.find(L"App");
    ASSERT_NE(resolved.end(), app) << "no icon labelled App; seen " << testing::PrintToString(seen);
    EXPECT_EQ(0, lstrcmpiW(L"C:\\Tools\\App.EXE", app->second.c_str())) << testing::PrintToString(app->second);
}
