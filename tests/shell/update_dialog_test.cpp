// The update dialog in this process, with the stand-in browser: it opens the
// feed's what's-new page, keeps every later navigation out of the control,
// and never shows a page that is not a web address.
#include "shell/ZNBrowserDlg.h"
#include "standins/PageText.h"
#include "standins/WebBrowserStandin.h"
#include "ui/WebBrowserHost.h"
#include <gtest/gtest.h>
#include <cstring>
#include <ole2.h>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::wstring TempPath(const wchar_t *name)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + name;
}

UpdateFeed Feed(const char *whatsNew)
{
    UpdateFeed feed;
    EXPECT_TRUE(ParseUpdateFeed(std::string("<UNINSTALLER><INFO><VERSION>9.0.0.0</VERSION></INFO><ENG><WHATSNEWURL>") +
                                    whatsNew + "</WHATSNEWURL></ENG></UNINSTALLER>",
                                feed));
    return feed;
}

std::string ReadLog(const std::wstring &path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the user does while the dialog is up: two links of the page, then Close.
const wchar_t *const kLinks[] = {L"file:///C:/windows/system32/notepad.exe", L"javascript:alert(1)"};
// The window class of the page view the dialog showed.
std::wstring PageViewSeen;

void CALLBACK ActOnDialog(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND dialog = FindWindowW(L"#32770", L"Update");
    if (!dialog || GetWindowThreadProcessId(dialog, nullptr) != GetCurrentThreadId())
        return;
    KillTimer(nullptr, timer);
    HWND browser = GetDlgItem(dialog, ZNBrowserDlg::IdBrowser);
    wchar_t name[64] = {};
    GetClassNameW(browser, name, 64);
    PageViewSeen = name;
    for (const wchar_t *link : kLinks)
        SendMessageW(browser, standins::WBM_FOLLOW_LINK, 0, reinterpret_cast<LPARAM>(link));
    PostMessageW(dialog, WM_CLOSE, 0, 0);
}

class UpdateDialog : public ::testing::Test {
protected:
    // As in the program, whose start-up initialises OLE.
    static void SetUpTestSuite() { OleInitialize(nullptr); }
    static void TearDownTestSuite() { OleUninitialize(); }
    void SetUp() override
    {
        log = TempPath(L"browser-test.log");
        DeleteFileW(log.c_str());
        SetEnvironmentVariableW(L"KAJU_WEBBROWSER_LOG", log.c_str());
    }
    void Run(const UpdateFeed &feed)
    {
        SetTimer(nullptr, 0, 100, ActOnDialog);
        ZNBrowserDlg dialog;
        dialog.SetFeed(feed);
        dialog.DoModal(nullptr);
    }
    std::wstring log;
};

TEST_F(UpdateDialog, ShowsTheWhatsNewPageAndKeepsLinksOutOfTheControl)
{
    Run(Feed("http://127.0.0.1:1/new"));
    EXPECT_EQ("navigate http://127.0.0.1:1/new\n"
              "cancelled file:///C:/windows/system32/notepad.exe\n"
              "cancelled javascript:alert(1)\n",
              ReadLog(log));
}

// The page shows in the system's web-browser control where the system has
// it with its engine, else in the text view; this Wine (without its browser
// engine) has the text view.
TEST_F(UpdateDialog, ThePageViewIsTheSystemsControlWhereItHasOne)
{
    PageViewSeen.clear();
    Run(Feed("http://127.0.0.1:1/new"));
    EXPECT_EQ(std::wstring(ui::WebBrowserHostAvailable() ? ui::WebBrowserHostClass : standins::WebBrowserClass),
              PageViewSeen);
    EXPECT_EQ(PageViewSeen, ZNBrowserDlg::PageViewClass());
}

TEST_F(UpdateDialog, APageThatIsNoWebAddressIsNotShown)
{
    Run(Feed("file:///C:/windows/win.ini"));
    std::string text = ReadLog(log);
    EXPECT_EQ(std::string::npos, text.find("win.ini")) << text;
}

// The page the dialog shows when the feed does not come, as the dialog
// opened it, and whether that file was there while it was shown.
std::wstring ShownErrorPage;
bool ErrorPageExisted = false;
DWORD ErrorPageWaitStart = 0;

void CALLBACK CloseOnErrorPage(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND dialog = FindWindowW(L"#32770", L"Update");
    if (!dialog || GetWindowThreadProcessId(dialog, nullptr) != GetCurrentThreadId())
        return;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::string text = ReadLog(std::wstring(temp) + L"browser-test.log");
    const size_t at = text.find("navigate file://");
    if (at == std::string::npos && GetTickCount() - ErrorPageWaitStart < 60000)
        return;
    KillTimer(nullptr, timer);
    if (at != std::string::npos) {
        const size_t start = at + strlen("navigate file://");
        const std::string path = text.substr(start, text.find('\n', start) - start);
        ShownErrorPage.assign(path.begin(), path.end());
        ErrorPageExisted = GetFileAttributesW(ShownErrorPage.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    PostMessageW(dialog, WM_CLOSE, 0, 0);
}

// The error page goes into a file of its own, made new: a file (or a link)
// that something placed under the old fixed name beforehand is neither
// written through nor overwritten. Closing the dialog removes the page.
TEST_F(UpdateDialog, TheErrorPageIsANewFileOfItsOwn)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\General",
                                             0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr));
    const wchar_t unreachable[] = L"http://127.0.0.1:1/update.xml";
    RegSetValueExW(key, L"Update Feed URL", 0, REG_SZ, reinterpret_cast<const BYTE *>(unreachable),
                   sizeof(unreachable));
    const std::wstring fixed = TempPath(L"ZNKErr.html");
    std::ofstream(fixed.c_str(), std::ios::binary) << "placed beforehand";

    ErrorPageWaitStart = GetTickCount();
    SetTimer(nullptr, 0, 100, CloseOnErrorPage);
    ZNBrowserDlg dialog;
    dialog.DoModal(nullptr);
    RegDeleteValueW(key, L"Update Feed URL");
    RegCloseKey(key);

    ASSERT_FALSE(ShownErrorPage.empty()) << "no error page shown: " << ReadLog(log);
    EXPECT_TRUE(ErrorPageExisted) << "the page shown was a file";
    EXPECT_NE(0, _wcsicmp(fixed.c_str(), ShownErrorPage.c_str())) << "the fixed name is used";
    EXPECT_NE(std::wstring::npos, ShownErrorPage.find(L"ZNKErr-"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(ShownErrorPage.c_str())) << "the page stays after closing";
    EXPECT_EQ("placed beforehand", ReadLog(fixed)) << "the file placed under the fixed name was changed";
    DeleteFileW(fixed.c_str());
}

// The text pane shows what a reader of the page sees, never markup.
TEST(PageText, ShowsThePagesTextWithoutMarkup)
{
    struct Case {
        const char *bytes;
        const wchar_t *text;
    } cases[] = {
        {"<html><head><title>T</title><style>p{color:red}</style></head><body><h1>What&#39;s new</h1>"
         "<p>Faster   scans &amp; fewer\n clicks.</p><script>var a = '<p>x</p>';</script></body></html>",
         L"What's new\r\nFaster scans & fewer clicks."},
        {"<ul><li>One<li>Two &lt;3&gt;</ul><!-- <p>hidden</p> -->End", L"One\r\nTwo <3>\r\nEnd"},
        {"\xEF\xBB\xBF" "Caf\xC3\xA9<br/>Ol\xC3\xA1", L"Caf\u00e9\r\nOl\u00e1"},
        {"Caf\xe9 na\xefve", L"Caf\u00e9 na\u00efve"},   // not UTF-8: code page 1252
        {"", L""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(std::wstring(c.text), standins::PageTextFromBytes(c.bytes)) << c.bytes;
    // The dialog's own error page: UTF-16 with its byte-order mark, up to the NUL.
    const wchar_t page[] = L"\xFEFF<HTML><META charset=utf-8> No connection. <HTML>";
    std::string bytes(reinterpret_cast<const char *>(page), sizeof(page));
    EXPECT_EQ(L"No connection.", standins::PageTextFromBytes(bytes));
}

} // namespace
