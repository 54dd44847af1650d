// The system's web-browser control in our own OLE host: the control sits
// in-place in the host window and tells the parent of each navigation; where
// the system also has its engine, the host shows a page and a navigation the
// parent cancels does not happen. Where the engine is missing (Wine without
// its browser engine) the host says so, and the update dialog shows text.
#include "ui/WebBrowserHost.h"

#include <gtest/gtest.h>

#include <exdisp.h>
#include <mshtml.h>
#include <ole2.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const CLSID HtmlDocumentClass = {0x25336920, 0x03F9, 0x11CF, {0x8F, 0xD0, 0x00, 0xAA, 0x00, 0x68, 0x6F, 0x13}};

struct Seen {
    std::vector<std::wstring> before, complete;
    std::wstring cancelPart;  // a navigation whose address holds it is cancelled
};
Seen Events;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_NOTIFY) {
        auto *nm = reinterpret_cast<ui::NMWEBBROWSER *>(l);
        if (nm->hdr.code == ui::WBN_BEFORENAVIGATE2) {
            Events.before.push_back(nm->url);
            nm->cancel = !Events.cancelPart.empty() && std::wstring(nm->url).find(Events.cancelPart) != std::wstring::npos;
        } else if (nm->hdr.code == ui::WBN_NAVIGATECOMPLETE2) {
            Events.complete.push_back(nm->url);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, msg, w, l);
}

template <class F> bool PumpUntil(F done, DWORD boundMs = 60000)
{
    for (DWORD start = GetTickCount(); !done();) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (GetTickCount() - start > boundMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    return true;
}

std::wstring PageFile(const wchar_t *name, const char *html)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring path = std::wstring(temp) + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, html, static_cast<DWORD>(strlen(html)), &written, nullptr);
    CloseHandle(file);
    return path;
}

std::wstring FileUrl(const std::wstring &path)
{
    std::wstring url = L"file:///" + path;
    for (wchar_t &c : url)
        if (c == L'\\')
            c = L'/';
    return url;
}

class WebBrowserHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() { OleInitialize(nullptr); }
    static void TearDownTestSuite() { OleUninitialize(); }
    void SetUp() override
    {
        Events = Seen();
        WNDCLASSW wc = {};
        wc.lpfnWndProc = ParentProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KajuBrowserTestParent";
        RegisterClassW(&wc);
        parent = CreateWindowExW(0, wc.lpszClassName, L"browser test", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                                 nullptr, wc.hInstance, nullptr);
        ASSERT_TRUE(parent);
        ASSERT_TRUE(ui::RegisterWebBrowserHost());
    }
    void TearDown() override { DestroyWindow(parent); }
    HWND CreateHost()
    {
        return CreateWindowExW(0, ui::WebBrowserHostClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 600, 400, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(77)), GetModuleHandleW(nullptr), nullptr);
    }
    HWND parent = nullptr;
};

// Where the system has no browser engine the host says so: the update
// dialog then shows the page as text.
TEST_F(WebBrowserHost, WithoutAnEngineTheHostSaysSo)
{
    IUnknown *document = nullptr;
    const bool engine = SUCCEEDED(CoCreateInstance(HtmlDocumentClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                                   reinterpret_cast<void **>(&document)));
    if (document)
        document->Release();
    IOleObject *control = nullptr;
    const bool hasControl = SUCCEEDED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                                       reinterpret_cast<void **>(&control)));
    if (control)
        control->Release();
    std::printf("the web-browser control: %s; its engine: %s\n", hasControl ? "present" : "absent",
                engine ? "present" : "absent");
    EXPECT_EQ(engine && hasControl, ui::WebBrowserHostAvailable());
}

// The control in the host, with or without its engine: in-place active in
// the host window, and its BeforeNavigate2 reaches the parent with the
// address, where the parent may cancel it.
TEST_F(WebBrowserHost, HostsTheControlAndTellsItsParentOfANavigation)
{
    IOleObject *control = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                reinterpret_cast<void **>(&control))))
        GTEST_SKIP() << "this system has no web-browser control";
    control->Release();
    HWND host = CreateHost();
    ASSERT_TRUE(host) << "the host could not hold the control";
    EXPECT_TRUE(ui::WebBrowserOf(host));
    EXPECT_TRUE(GetWindow(host, GW_CHILD)) << "the control made no window in the host";
    // Cancelled: nothing is ever asked of this address.
    const std::wstring page = L"http://127.0.0.1:1/kaju-news.html";
    Events.cancelPart = L"kaju-news";
    SendMessageW(host, ui::WBM_NAVIGATE, 0, reinterpret_cast<LPARAM>(page.c_str()));
    ASSERT_TRUE(PumpUntil([&] { return !Events.before.empty(); })) << "no BeforeNavigate2 reached the parent";
    EXPECT_EQ(page, Events.before[0]);
    DestroyWindow(host);
}

// Where the control and its engine exist: the page is shown, its
// navigations reach the parent, and a cancelled one does not happen.
TEST_F(WebBrowserHost, ShowsThePageAndLetsTheParentCancelNavigations)
{
    if (!ui::WebBrowserHostAvailable())
        GTEST_SKIP() << "no web-browser engine on this system (Wine without its browser engine): the text view "
                        "stands in, see shell_update_dialog_test";
    const std::wstring page = FileUrl(PageFile(L"kaju-browser-page.html",
                                               "<html><head><title>Kaju News</title></head><body>new</body></html>"));
    const std::wstring other = FileUrl(PageFile(L"kaju-browser-other.html",
                                                "<html><head><title>Other</title></head><body>no</body></html>"));
    HWND host = CreateHost();
    ASSERT_TRUE(host) << "the host could not hold the control";
    IWebBrowser2 *browser = ui::WebBrowserOf(host);
    ASSERT_TRUE(browser);
    SendMessageW(host, ui::WBM_NAVIGATE, 0, reinterpret_cast<LPARAM>(page.c_str()));
    ASSERT_TRUE(PumpUntil([&] {
        READYSTATE state = READYSTATE_UNINITIALIZED;
        return !Events.complete.empty() && SUCCEEDED(browser->get_ReadyState(&state)) && state == READYSTATE_COMPLETE;
    })) << "the page never completed";
    ASSERT_EQ(1u, Events.before.size());
    EXPECT_NE(std::wstring::npos, Events.before[0].find(L"kaju-browser-page.html"));
    IDispatch *dispatch = nullptr;
    ASSERT_TRUE(SUCCEEDED(browser->get_Document(&dispatch)) && dispatch);
    IHTMLDocument2 *document = nullptr;
    ASSERT_TRUE(SUCCEEDED(dispatch->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void **>(&document))));
    BSTR title = nullptr;
    document->get_title(&title);
    EXPECT_EQ(std::wstring(L"Kaju News"), title ? title : L"");
    SysFreeString(title);
    document->Release();
    dispatch->Release();

    Events.cancelPart = L"kaju-browser-other.html";
    const size_t completed = Events.complete.size();
    SendMessageW(host, ui::WBM_NAVIGATE, 0, reinterpret_cast<LPARAM>(other.c_str()));
    ASSERT_TRUE(PumpUntil([&] { return Events.before.size() == 2; }));
    EXPECT_NE(std::wstring::npos, Events.before[1].find(L"kaju-browser-other.html"));
    EXPECT_EQ(completed, Events.complete.size()) << "the cancelled page was shown";
    DestroyWindow(host);
}

} // namespace
