// The notification thread's windows and tray icon. The placement, size and
// link rules run anywhere; the windows run inside helper_feed_test.sh, which
// serves the advert picture over HTTPS, takes a screenshot when the test
// writes C:\feed\shots\<name>.ready and answers with <name>.taken.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "core/SettingsStore.h"
#include "helper/Sources/EventManager.h"
#include "helper/Sources/HelperGlobals.h"
#include "helper/Sources/LanguageTexts.h"
#include "helper/Sources/NotificationWindows.h"
#include "helper/Sources/UserShellOpen.h"

namespace {

TEST(NotificationPlacement, CornerNextToTheTaskbar)
{
    struct Row
    {
        int w, h;
        bool taskbarKnown;
        RECT taskbar;
        NotificationPlacement expected;
    };
    const Row rows[] = {
        {1920, 1080, true, {0, 1040, 1920, 1080}, {1558, 738, 362, 302, 2}},
        {800, 600, true, {0, 560, 800, 600}, {512, 320, 288, 240, 2}},
        {1920, 1080, true, {0, 0, 62, 1080}, {62, 778, 362, 302, 0}},
        {1920, 1080, true, {1858, 0, 1920, 1080}, {1496, 778, 362, 302, 1}},
        {1920, 1080, true, {0, 0, 1920, 40}, {1558, 40, 362, 302, 3}},
        {1920, 1080, false, {}, {1558, 738, 362, 302, 2}},
    };
    for (const Row& row : rows)
    {
        const NotificationPlacement p = PlaceNotification(row.w, row.h, row.taskbarKnown ? &row.taskbar : nullptr);
        EXPECT_EQ(row.expected.x, p.x) << row.w << "x" << row.h << " edge " << row.expected.edge;
        EXPECT_EQ(row.expected.y, p.y) << row.w << "x" << row.h << " edge " << row.expected.edge;
        EXPECT_EQ(row.expected.width, p.width);
        EXPECT_EQ(row.expected.height, p.height);
        EXPECT_EQ(row.expected.edge, p.edge);
    }
}

// A taskbar taller than the one assumed, a bar on another edge or a docked
// bar beside the taskbar: the window still lies wholly in the work area.
TEST(NotificationPlacement, InsideTheWorkArea)
{
    struct Row
    {
        NotificationPlacement place;
        RECT work;
        int x, y;
    };
    const Row rows[] = {
        {{1558, 738, 362, 302, 2}, {0, 0, 1920, 1040}, 1558, 738},   // already inside
        {{1558, 738, 362, 302, 2}, {0, 0, 1920, 1000}, 1558, 698},   // an 80-pixel taskbar
        {{1558, 738, 362, 302, 2}, {0, 0, 1860, 1040}, 1498, 738},   // a docked bar at the right
        {{62, 778, 362, 302, 0}, {100, 0, 1920, 1080}, 100, 778},    // a wider bar at the left
        {{1558, 40, 362, 302, 3}, {0, 60, 1920, 1080}, 1558, 60},    // a taller bar at the top
    };
    for (const Row& row : rows)
    {
        const NotificationPlacement p = KeepInsideWorkArea(row.place, row.work);
        EXPECT_EQ(row.x, p.x);
        EXPECT_EQ(row.y, p.y);
        EXPECT_EQ(row.place.width, p.width);
        EXPECT_EQ(row.place.height, p.height);
        EXPECT_EQ(row.place.edge, p.edge);
    }
}

// A taskbar inside the reported work area is taken out of it, at any edge.
TEST(NotificationPlacement, WorkAreaLeavesOutTheTaskbar)
{
    const RECT screen = {0, 0, 1024, 768};
    struct Row
    {
        RECT bar, expected;
    };
    const Row rows[] = {
        {{0, 748, 1024, 768}, {0, 0, 1024, 748}},
        {{0, 0, 1024, 30}, {0, 30, 1024, 768}},
        {{0, 0, 60, 768}, {60, 0, 1024, 768}},
        {{980, 0, 1024, 768}, {0, 0, 980, 768}},
    };
    for (const Row& row : rows)
    {
        const RECT work = WorkAreaBesideTaskbar(screen, &row.bar);
        EXPECT_TRUE(EqualRect(&work, &row.expected)) << work.left << "," << work.top << "," << work.right << ","
                                                     << work.bottom;
    }
    // A work area the shell already made smaller stays as it is.
    const RECT smaller = {0, 0, 1024, 728};
    const RECT bar = {0, 728, 1024, 768};
    const RECT work = WorkAreaBesideTaskbar(smaller, &bar);
    EXPECT_TRUE(EqualRect(&work, &smaller));
}

TEST(NotificationTexts, LeftoverSizeInMegabytesElseKilobytes)
{
    EXPECT_EQ(L"5 MB", LeftoverSizeText(5242880));
    EXPECT_EQ(L"1023 KB", LeftoverSizeText(1048575));
    EXPECT_EQ(L"0 KB", LeftoverSizeText(1023));
    EXPECT_EQ(L"0 KB", LeftoverSizeText(0));
}

TEST(NotificationTexts, OnlyWebLinksOpenAndOnlyHttpsPicturesLoad)
{
    // The link goes to the browser's command line through the shell: no
    // quote, blank or line break may add arguments of its own.
    const struct
    {
        const char* link;
        bool web;
    } links[] = {
        {"https://www.example.com/", true},
        {"HTTP://www.example.com/", true},
        {"C:\\Windows\\notepad.exe", false},
        {"file:///C:/x.exe", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"http://a.test/\" --gpu-launcher=calc.exe", false},
        {"https://a.test/ x", false},
        {"https://a.test/\r\nx", false},
        {"https://a.test/\tx", false},
        {"", false},
    };
    for (const auto& c : links)
        EXPECT_EQ(c.web, IsWebLink(c.link)) << c.link;
    EXPECT_TRUE(IsSecureAddress("https://cdn.example.com/ad.png"));
    EXPECT_FALSE(IsSecureAddress("http://cdn.example.com/ad.png"));
    EXPECT_FALSE(IsSecureAddress("file:///C:/secret.png"));
}

void WriteLanguageFile(const wchar_t* name, const std::string& text)
{
    wchar_t module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring folder(module);
    folder = folder.substr(0, folder.rfind(L'\\')) + L"\\lang";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::ofstream((folder + L"\\" + name).c_str(), std::ios::binary) << text;
}

TEST(HelperLanguageTexts, FileThenStringTableAndTheSettingFollowed)
{
    RegDeleteKeyValueW(HKEY_CURRENT_USER, (std::wstring(SettingsRoot) + L"General").c_str(), L"Language file");
    WriteLanguageFile(L"english.ini", "[Info]\r\nName=English\r\n[Helper]\r\n30000=A newer release\\nis here\r\n"
                                      "[Other]\r\n30000=Second section\r\n");
    WriteLanguageFile(L"deutsch.ini", "[Helper]\r\n30000=Neue Version\r\n");
    // The setting is created with english.ini by the first lookup.
    EXPECT_EQ(L"A newer release\nis here", GetHelperLangText(30000));
    std::wstring setting;
    ReadHelperString(L"General", L"Language file", setting);
    EXPECT_EQ(L"english.ini", setting);
    // Not in the file: the string table, as it stands.
    EXPECT_EQ(L"Never Show Again", GetHelperLangText(30018));
    // Number 0: the first key without digits.
    EXPECT_EQ(L"English", GetHelperLangText(0));
    // Another language follows the setting; a missing file keeps the texts.
    WriteHelperString(L"General", L"Language file", L"deutsch.ini");
    EXPECT_EQ(L"Neue Version", GetHelperLangText(30000));
    WriteHelperString(L"General", L"Language file", L"missing.ini");
    EXPECT_EQ(L"Neue Version", GetHelperLangText(30000));
    WriteHelperString(L"General", L"Language file", L"english.ini");
}

bool Exists(const wchar_t* path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// Waits (polling) for a condition; false after the limit.
template <class Condition> bool WaitFor(Condition condition, DWORD limitMs = 120000)
{
    const ULONGLONG end = GetTickCount64() + limitMs;
    while (GetTickCount64() < end)
    {
        if (condition())
            return true;
        Sleep(50);
    }
    return condition();
}

// A left click through the system's input queue at a point of a control.
void ClickAt(HWND control, POINT at)
{
    ClientToScreen(control, &at);
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    INPUT inputs[3] = {};
    const DWORD flags[] = {MOUSEEVENTF_MOVE, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
    for (int i = 0; i < 3; ++i) {
        inputs[i].type = INPUT_MOUSE;
        // The centre of the pixel, in the 0..65535 scale of absolute input.
        inputs[i].mi.dx = static_cast<LONG>((at.x * 65536LL + 32768) / width);
        inputs[i].mi.dy = static_cast<LONG>((at.y * 65536LL + 32768) / height);
        inputs[i].mi.dwFlags = flags[i] | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    }
    SendInput(3, inputs, sizeof(INPUT));
}

// The browser of web links as the shell finds it (Wine reads it from the
// machine's classes only); the test puts its own there and gives the old one
// back.
class BrowserOfWebLinks
{
public:
    explicit BrowserOfWebLinks(const std::wstring& command)
    {
        for (int i = 0; i < 2; ++i)
        {
            wchar_t old[1024] = {};
            DWORD size = sizeof(old);
            m_had[i] = RegGetValueW(HKEY_LOCAL_MACHINE, Key(i).c_str(), nullptr, RRF_RT_REG_SZ, nullptr, old, &size) ==
                       ERROR_SUCCESS;
            m_old[i] = old;
            m_set[i] = Set(i, command);
        }
    }
    ~BrowserOfWebLinks()
    {
        for (int i = 0; i < 2; ++i)
            if (m_had[i])
                Set(i, m_old[i]);
            else
                RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, Key(i).c_str(), nullptr);
    }
    bool Set() const { return m_set[0] && m_set[1]; }

private:
    static std::wstring Key(int i)
    {
        return std::wstring(L"Software\\Classes\\") + (i ? L"https" : L"http") + L"\\shell\\open\\command";
    }
    static bool Set(int i, const std::wstring& command)
    {
        return RegSetKeyValueW(HKEY_LOCAL_MACHINE, Key(i).c_str(), nullptr, REG_SZ, command.c_str(),
                               static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    bool m_had[2] = {};
    bool m_set[2] = {};
    std::wstring m_old[2];
};

std::wstring RecordedCommandLine(const wchar_t* path)
{
    std::ifstream raw(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << raw.rdbuf();
    const std::string data = bytes.str();
    return std::wstring(reinterpret_cast<const wchar_t*>(data.data()), data.size() / 2);
}

// The advert's link as the browser gets it: the recording stand-in (inside
// helper_feed_test.sh) is the browser of http and https links and records the
// command line it is started with. Links that are no plain web link start
// nothing: the first record is that of the one web link, given whole as the
// browser's one argument. (Elevated, the helper hands the link to the desktop
// shell's own ShellExecute; on Windows that runs in Explorer, unelevated,
// while Wine's shell object runs in the calling process.)
TEST(AdvertLink, OnlyAWebLinkReachesTheBrowserAsItsOneArgument)
{
    const wchar_t* browser = L"C:\\feed\\tests\\KajuUnin.exe";
    const wchar_t* record = L"C:\\feed\\kajuunin-args.txt";
    if (!Exists(browser))
        GTEST_SKIP() << "runs inside helper_feed_test.sh, which gives the recording stand-in";
    const std::wstring command = std::wstring(L"\"") + browser + L"\" \"%1\"";
    BrowserOfWebLinks standIn(command);
    ASSERT_TRUE(standIn.Set());
    DeleteFileW(record);
    std::cout << "this process runs " << (IsProcessElevated() ? "elevated" : "unelevated") << std::endl;
    for (const char* link : {"file:///C:/feed/tests/KajuUnin.exe", "C:\\feed\\tests\\KajuUnin.exe",
                             "http://a.test/\" --gpu-launcher=calc.exe", "https://a.test/ x", "https://"})
        EXPECT_FALSE(OpenLinkAsShellUser(link)) << link;
    ASSERT_TRUE(OpenLinkAsShellUser("https://a.test/spring?ad=1&from=helper"));
    ASSERT_TRUE(WaitFor([&] { return Exists(record); }, 60000));
    EXPECT_EQ(command.substr(0, command.find(L"%1")) + L"https://a.test/spring?ad=1&from=helper\"",
              RecordedCommandLine(record));
    DeleteFileW(record);
}

std::wstring Setting(const wchar_t* section, const wchar_t* name)
{
    std::wstring value;
    ReadHelperString(section, name, value);
    return value;
}

class NotificationWindows : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!Exists(L"C:\\feed\\shots"))
            return;
        thread = CreateThread(nullptr, 0, GuiThread, nullptr, 0, &threadId);
    }

    static void TearDownTestSuite()
    {
        if (!thread)
            return;
        NotificationQueue::Push(DialogTask::Create(QuitNotificationThread));
        PostThreadMessageW(threadId, WM_USER + 50, 0, 0);
        WaitForSingleObject(thread, 10000);
        CloseHandle(thread);
    }

    void SetUp() override
    {
        if (!thread)
            GTEST_SKIP() << "no screenshot exchange folder (run by helper_feed_test.sh)";
        WriteSettingDword(L"Helper", L"NeverShowAgain", 0);
    }

    // Shows the task through the notification thread, waits until it stands
    // at its place, keeps it there (pointer over it) and has it photographed;
    // `touched` is called before the pointer comes.
    static HWND ShowAndShoot(const DialogTaskPtr& task, const wchar_t* name,
                             const std::function<void(HWND)>& touched = nullptr)
    {
        NotificationQueue::Push(task);
        PostThreadMessageW(threadId, WM_USER + 50, 0, 0);
        HWND window = nullptr;
        const bool shown = WaitFor([&] {
            window = CurrentNotificationHandle();
            if (!window || !IsWindowVisible(window))
                return false;
            const NotificationPlacement place = PlaceNotificationOnScreen();
            RECT at;
            GetWindowRect(window, &at);
            return at.left == place.x && at.top == place.y;
        }, 60000);
        if (!shown)
            return nullptr;
        // Clear of the taskbar, whichever way the shell tells of it.
        RECT bar, at, overlap;
        GetWindowRect(window, &at);
        if (FindTaskbar(bar))
            EXPECT_FALSE(IntersectRect(&overlap, &bar, &at)) << "the notification lies over the taskbar";
        MONITORINFO monitor = {sizeof(monitor)};
        RECT inside = {};
        if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
            EXPECT_TRUE(IntersectRect(&inside, &monitor.rcWork, &at) && EqualRect(&inside, &at))
                << "the notification leaves the work area";
        if (touched)
            touched(window);
        SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
        Shoot(name);
        return window;
    }

    static void Shoot(const wchar_t* name)
    {
        const std::wstring ready = std::wstring(L"C:\\feed\\shots\\") + name + L".ready";
        const std::wstring taken = std::wstring(L"C:\\feed\\shots\\") + name + L".taken";
        std::ofstream(ready.c_str()) << "ready";
        EXPECT_TRUE(WaitFor([&] { return Exists(taken.c_str()); }, 240000)) << "no screenshot taken";
    }

    static HANDLE thread;
    static DWORD threadId;
};

HANDLE NotificationWindows::thread = nullptr;
DWORD NotificationWindows::threadId = 0;

TEST_F(NotificationWindows, LeftoversWindowNeverShowAgain)
{
    DialogTaskPtr task = DialogTask::Create(LeftoversDetected);
    task->app = std::make_shared<HelperAppRecord>();
    task->app->m_strDisplayName = L"Example Editor 3";
    task->pathCount = 42;
    task->registryItemCount = 17;
    task->totalSize = 5242880;
    HWND window = ShowAndShoot(task, L"leftovers");
    ASSERT_NE(nullptr, window);
    // A click on the caption does not check the box; one in the box does.
    // Real clicks, then one on the close cross: the window's thread takes
    // them in order and knows where each one was.
    HWND check = GetDlgItem(window, 1200);
    HWND close = GetDlgItem(window, 1100);
    ASSERT_NE(nullptr, check);
    ASSERT_NE(nullptr, close);
    RECT r;
    GetClientRect(check, &r);
    RECT cross;
    GetClientRect(close, &cross);
    ClickAt(check, {r.right - 10, r.bottom / 2});
    ClickAt(check, {r.bottom / 2, r.bottom / 2});
    ClickAt(close, {cross.right / 2, cross.bottom / 2});
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(window); }, 10000));
    DWORD mask = 0;
    ReadSettingDword(L"Helper", L"NeverShowAgain", mask);
    EXPECT_EQ(0x10u, mask) << "one toggle only: the caption click changes nothing";
}

// A pixel of a control as it draws itself now.
COLORREF DrawnPixel(HWND control, int x, int y)
{
    RECT r;
    GetClientRect(control, &r);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, r.right, r.bottom);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    const COLORREF pixel = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return pixel;
}

// The window is see-through until the pointer touches it, then opaque, and
// stays so when the pointer leaves. The buttons show that the pointer is
// over them, and stop showing it once it has left. The close cross has no background of its own: off its
// strokes the title bar's gradient goes on as the bar draws it, hovered or
// not.
TEST_F(NotificationWindows, ButtonsShowTheirHoverState)
{
    DialogTaskPtr task = DialogTask::Create(LeftoversDetected);
    task->app = std::make_shared<HelperAppRecord>();
    task->app->m_strDisplayName = L"Hover Test App";
    task->pathCount = 1;
    task->totalSize = 4096;
    auto opacity = [](HWND w) {
        BYTE alpha = 0;
        DWORD flags = 0;
        return GetLayeredWindowAttributes(w, nullptr, &alpha, &flags) && (flags & LWA_ALPHA) ? int(alpha) : -1;
    };
    int untouched = -1;
    SetCursorPos(0, 0);  // far from the corner where the window comes
    HWND window = ShowAndShoot(task, L"hover", [&](HWND w) { untouched = opacity(w); });
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(200, untouched) << "before the pointer came";
    EXPECT_EQ(255, opacity(window)) << "with the pointer over it";
    SendMessageW(window, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(255, opacity(window)) << "after the pointer left";
    for (int id : {1115, 1100})
    {
        SCOPED_TRACE(id == 1115 ? "Clean button" : "close cross");
        HWND button = GetDlgItem(window, id);
        ASSERT_NE(nullptr, button);
        RECT r;
        GetClientRect(button, &r);
        // A pixel of the fill, or the cross's centre.
        const int x = id == 1115 ? 3 : r.right / 2, y = id == 1115 ? 3 : r.bottom / 2;
        const COLORREF normal = DrawnPixel(button, x, y);
        SendMessageW(button, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        const COLORREF hovered = DrawnPixel(button, x, y);
        EXPECT_NE(normal, hovered) << "no hover state";
        SendMessageW(button, WM_MOUSELEAVE, 0, 0);
        EXPECT_EQ(normal, DrawnPixel(button, x, y)) << "the hover state stays after the pointer left";
    }
    HWND close = GetDlgItem(window, 1100), bar = GetDlgItem(window, 1000);
    ASSERT_NE(nullptr, bar);
    RECT cross;
    GetClientRect(close, &cross);
    POINT offset = {0, 0};
    MapWindowPoints(close, bar, &offset, 1);
    for (bool hovered : {false, true})
    {
        SCOPED_TRACE(hovered ? "hovered" : "not hovered");
        SendMessageW(close, hovered ? WM_MOUSEMOVE : WM_MOUSELEAVE, 0, MAKELPARAM(1, 1));
        // The top row and the left column lie off both strokes.
        for (POINT at : {POINT{0, 0}, POINT{cross.right / 2, 0}, POINT{cross.right - 1, 0}, POINT{0, cross.bottom / 2}})
            EXPECT_EQ(DrawnPixel(bar, offset.x + at.x, offset.y + at.y), DrawnPixel(close, at.x, at.y))
                << "at " << at.x << "," << at.y;
    }
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(1100, BN_CLICKED), 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(window); }, 10000));
}

TEST_F(NotificationWindows, NewVersionUpdateStartsKajuUnin)
{
    DeleteFileW(L"C:\\feed\\kajuunin-args.txt");
    DialogTaskPtr task = DialogTask::Create(NewVersion);
    task->updateInfo = std::make_shared<UpdateInfo>();
    task->updateInfo->installedVersion = L"4.0.1.0";
    task->updateInfo->latestVersion = L"4.2.0.0";
    HWND window = ShowAndShoot(task, L"newversion");
    ASSERT_NE(nullptr, window);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(1115, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, 1115)));
    ASSERT_TRUE(WaitFor([] { return Exists(L"C:\\feed\\kajuunin-args.txt"); }, 60000));
    std::ifstream raw(L"C:\\feed\\kajuunin-args.txt", std::ios::binary);
    std::ostringstream bytes;
    bytes << raw.rdbuf();
    const std::string data = bytes.str();
    std::wstring line(reinterpret_cast<const wchar_t*>(data.data()), data.size() / 2);
    CharLowerW(&line[0]);
    EXPECT_NE(std::wstring::npos, line.find(L"\\kajuunin.exe\"")) << std::string(line.begin(), line.end());
    EXPECT_EQ(L" /update", line.substr(line.size() - 8)) << std::string(line.begin(), line.end());
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(window); }, 10000));
    EXPECT_EQ(L"4.2.0.0", Setting(L"Helper", L"Last Version Notification"));
    EXPECT_EQ(DateText::FromTime(NowSeconds()).Text(), Setting(L"Helper", L"LastNotificationDate"));
}

TEST_F(NotificationWindows, AdvertWindowAndTrayIcon)
{
    char server[256] = {};
    ASSERT_TRUE(GetEnvironmentVariableA("KAJU_FEED_SERVER", server, sizeof(server)));
    DialogTaskPtr task = DialogTask::Create(Advert);
    task->advertisement = std::make_shared<Advertisement>();
    task->advertisement->campaignName = L"Spring";
    task->advertisement->pictureAddress = std::string("https://") + server + "/ad.png";
    task->advertisement->link = "  C:\\Windows\\notepad.exe  ";
    HWND window = ShowAndShoot(task, L"advert");
    ASSERT_NE(nullptr, window);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(1100, BN_CLICKED), 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(window); }, 10000));
    EXPECT_EQ(L"Spring", Setting(L"Helper", L"LastCampaignName"));
    EXPECT_EQ(DateText::FromTime(NowSeconds()).Text(), Setting(L"Helper", L"LastAdvertDate"));
    DWORD starts = 7;
    ReadSettingDword(L"General", L"Times Started SLA", starts);
    EXPECT_EQ(0u, starts);
    EXPECT_NE(nullptr, TrayWindow());
    // The tray icon, with no window over the taskbar's corner.
    Shoot(L"tray");
}

std::set<std::wstring> TempFiles()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::set<std::wstring> names;
    WIN32_FIND_DATAW data = {};
    HANDLE find = FindFirstFileW((std::wstring(temp) + L"*.tmp").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do
        names.insert(data.cFileName);
    while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

// An advert that the next notification replaces (never closed) takes its
// picture file with it.
TEST_F(NotificationWindows, AReplacedAdvertLeavesNoPictureFile)
{
    char server[256] = {};
    ASSERT_TRUE(GetEnvironmentVariableA("KAJU_FEED_SERVER", server, sizeof(server)));
    const std::set<std::wstring> before = TempFiles();
    DialogTaskPtr task = DialogTask::Create(Advert);
    task->advertisement = std::make_shared<Advertisement>();
    task->advertisement->campaignName = L"Replaced";
    task->advertisement->pictureAddress = std::string("https://") + server + "/ad.png";
    task->advertisement->link = "https://localhost/";
    NotificationQueue::Push(task);
    PostThreadMessageW(threadId, WM_USER + 50, 0, 0);
    HWND advert = nullptr;
    ASSERT_TRUE(WaitFor([&] { return NotificationQueue::Count() == 0 && (advert = CurrentNotificationHandle()); },
                        60000));
    EXPECT_NE(before, TempFiles()) << "the advert keeps its picture in a temporary file";
    DialogTaskPtr next = DialogTask::Create(NewVersion);
    next->updateInfo = std::make_shared<UpdateInfo>();
    next->updateInfo->latestVersion = L"4.4.0.0";
    NotificationQueue::Push(next);
    PostThreadMessageW(threadId, WM_USER + 50, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return CurrentNotificationHandle() && CurrentNotificationHandle() != advert; }, 60000));
    EXPECT_FALSE(IsWindow(advert));
    EXPECT_EQ(before, TempFiles());
    SendMessageW(CurrentNotificationHandle(), WM_COMMAND, MAKEWPARAM(1100, BN_CLICKED), 0);
}

TEST_F(NotificationWindows, PlainHttpPictureIsNotFetched)
{
    char server[256] = {};
    ASSERT_TRUE(GetEnvironmentVariableA("KAJU_PLAIN_SERVER", server, sizeof(server)));
    DialogTaskPtr task = DialogTask::Create(Advert);
    task->advertisement = std::make_shared<Advertisement>();
    task->advertisement->campaignName = L"Plain";
    task->advertisement->pictureAddress = std::string("http://") + server + "/ad.png";
    task->advertisement->link = "https://localhost/";
    NotificationQueue::Push(task);
    // A second task behind it: once it is shown, the first one was handled.
    DialogTaskPtr after = DialogTask::Create(NewVersion);
    after->updateInfo = std::make_shared<UpdateInfo>();
    after->updateInfo->latestVersion = L"4.3.0.0";
    NotificationQueue::Push(after);
    PostThreadMessageW(threadId, WM_USER + 50, 0, 0);
    ASSERT_TRUE(WaitFor([] { return NotificationQueue::Count() == 0 && CurrentNotificationHandle(); }, 60000));
    SendMessageW(CurrentNotificationHandle(), WM_COMMAND, MAKEWPARAM(1100, BN_CLICKED), 0);
    std::ifstream log("C:\\feed\\requests.log");
    std::ostringstream text;
    text << log.rdbuf();
    EXPECT_EQ(std::string::npos, text.str().find("plain /ad.png")) << text.str();
}

} // namespace
