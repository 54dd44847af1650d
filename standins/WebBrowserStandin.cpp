/*
 * Shows a page as plain text in a child window, with the reading done away from the window's own
 * thread. Navigate runs on the thread of the window: it asks the parent, logs the outcome, blanks
 * the text control and starts ReadPage on a new thread. That thread fetches the bytes, has
 * PageTextFromBytes turn them into text and posts the result back, so the text control is filled
 * from WindowProc. The two threads share no data; each heap object passes from one owner to the
 * next. A generation number in the window's user data tells a current result from a stale one.
 */
#include "standins/WebBrowserStandin.h"
#include "standins/PageText.h"
#include <shlwapi.h>
#include <wininet.h>
#include <string>

namespace standins {

const wchar_t WebBrowserClass[] = L"KajuWebBrowser";

namespace {

// Does nothing when the variable is unset. Each call opens and closes the file again, so a line
// can be read as soon as the call returns.
void Record(const wchar_t *what, const std::wstring &url)
{
    wchar_t path[MAX_PATH];
    if (!GetEnvironmentVariableW(L"KAJU_WEBBROWSER_LOG", path, MAX_PATH))
        return;
    std::wstring line = std::wstring(what) + L" " + url + L"\n";
    // The length -1 makes the count include the terminating null, which is why the write below
    // leaves out the last byte.
    int n = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, &bytes[0], n, nullptr, nullptr);
    // Append access puts each write at the end of the file, and the share flags let another
    // process hold the log open meanwhile.
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(n - 1), &written, nullptr);
    CloseHandle(file);
}

// Returns the parent's verdict. SendMessageW waits for the parent, so the pointer into url stays
// valid for the whole call; nm.cancel starts as zero, so a parent that ignores the notification
// lets the navigation go on.
BOOL Notify(HWND hwnd, UINT code, const std::wstring &url)
{
    NMWEBBROWSER nm = {};
    nm.hdr.hwndFrom = hwnd;
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    nm.hdr.code = code;
    nm.url = url.c_str();
    SendMessageW(GetParent(hwnd), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
    return nm.cancel;
}

// The page's text arrives from its reader thread with this message.
const UINT WM_PAGE_TEXT = WM_APP + 0x57;
const int kTextId = 0x5742;
// Checked before each read of up to 8192 bytes, so after short reads a page can pass 4194304 bytes
// by at most 8191.
const size_t kMaxPageBytes = 4 << 20;

// Made by Navigate and deleted by ReadPage, or by Navigate itself when no thread could be started.
struct PageRequest {
    HWND control;
    LONG generation;
    std::wstring url;
};

// Made on the reader thread and deleted by WindowProc once handled, or by ReadPage when it could
// not be posted.
struct PageText {
    LONG generation;
    std::wstring text;
};

bool ReadLocalPage(const std::wstring &url, std::string &bytes)
{
    wchar_t path[MAX_PATH * 2] = L"";
    DWORD size = MAX_PATH * 2;
    std::wstring file;
    if (SUCCEEDED(PathCreateFromUrlW(url.c_str(), path, &size, 0)))
        file = path;
    else
        file = url.substr(7);   // "file://" and a plain path
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    char buffer[8192];
    DWORD read = 0;
    while (bytes.size() < kMaxPageBytes && ReadFile(h, buffer, sizeof(buffer), &read, nullptr) && read)
        bytes.append(buffer, read);
    CloseHandle(h);
    return true;
}

bool ReadWebPage(const std::wstring &url, std::string &bytes)
{
    HINTERNET session = InternetOpenW(L"Kaju Uninstaller", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!session)
        return false;
    HINTERNET page = InternetOpenUrlW(session, url.c_str(), nullptr, 0,
                                      INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI, 0);
    bool ok = false;
    if (page) {
        DWORD status = 0, length = sizeof(status);
        // A status that cannot be queried counts as success. A 404 sets ok to false, so the loop
        // reads nothing of the error page.
        ok = !HttpQueryInfoW(page, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &length, nullptr) ||
             status < 400;
        char buffer[8192];
        DWORD read = 0;
        while (ok && bytes.size() < kMaxPageBytes && InternetReadFile(page, buffer, sizeof(buffer), &read) && read)
            bytes.append(buffer, read);
        InternetCloseHandle(page);
    }
    InternetCloseHandle(session);
    return ok;
}

// A page that could not be read still posts a result with empty text. If the post fails, for
// instance because the window is gone, the result has no receiver and is freed here.
DWORD WINAPI ReadPage(void *param)
{
    PageRequest *request = static_cast<PageRequest *>(param);
    std::string bytes;
    const bool local = _wcsnicmp(request->url.c_str(), L"file:", 5) == 0;
    const bool read = local ? ReadLocalPage(request->url, bytes) : ReadWebPage(request->url, bytes);
    PageText *result = new PageText{request->generation, read ? PageTextFromBytes(bytes) : std::wstring()};
    if (!PostMessageW(request->control, WM_PAGE_TEXT, 0, reinterpret_cast<LPARAM>(result)))
        delete result;
    delete request;
    return 0;
}

HWND TextControl(HWND hwnd)
{
    return GetDlgItem(hwnd, kTextId);
}

// Every navigation, from the host or from a link: BeforeNavigate2 first.
void Navigate(HWND hwnd, const std::wstring &url)
{
    if (Notify(hwnd, WBN_BEFORENAVIGATE2, url)) {
        Record(L"cancelled", url);
        return;
    }
    Record(L"navigate", url);
    // The control's own window text holds the current address; the page's text goes to the child
    // control.
    SetWindowTextW(hwnd, url.c_str());
    SetWindowTextW(TextControl(hwnd), L"");
    // A newer navigation makes the text of an older one stale.
    const LONG generation = static_cast<LONG>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)) + 1;
    // Stored before the thread starts, so its result finds the matching number. The first
    // navigation gets 1, and a second one started before the first result arrives makes it 2, so
    // the result numbered 1 is dropped.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, generation);
    PageRequest *request = new PageRequest{hwnd, generation, url};
    HANDLE thread = CreateThread(nullptr, 0, ReadPage, request, 0, nullptr);
    if (thread)
        CloseHandle(thread);
    else
        delete request;
    // Sent without waiting for the reader thread, so the parent can hear of completion while the
    // text is still empty.
    Notify(hwnd, WBN_NAVIGATECOMPLETE2, url);
}

void CreateTextControl(HWND hwnd)
{
    RECT r;
    GetClientRect(hwnd, &r);
    HWND text = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                                0, 0, r.right, r.bottom, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextId)),
                                GetModuleHandleW(nullptr), nullptr);
    SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    switch (msg) {
    case WBM_NAVIGATE:
    case WBM_FOLLOW_LINK:
        if (l)
            Navigate(hwnd, reinterpret_cast<const wchar_t *>(l));
        return 0;
    case WM_COPYDATA: {
        auto *data = reinterpret_cast<const COPYDATASTRUCT *>(l);
        if (data->dwData != WBM_FOLLOW_LINK || !data->lpData)
            return FALSE;
        // The length comes from cbData, so no terminating null is needed: 24 bytes give 12
        // characters. The copy matters because the sender's data is valid just during this
        // message.
        Navigate(hwnd, std::wstring(static_cast<const wchar_t *>(data->lpData), data->cbData / sizeof(wchar_t)));
        return TRUE;
    }
    case WM_CREATE:
        CreateTextControl(hwnd);
        return 0;
    case WM_SIZE:
        MoveWindow(TextControl(hwnd), 0, 0, LOWORD(l), HIWORD(l), TRUE);
        return 0;
    case WM_SETFONT:
        SendMessageW(TextControl(hwnd), WM_SETFONT, w, l);
        return 0;
    case WM_PAGE_TEXT: {
        PageText *page = reinterpret_cast<PageText *>(l);
        // A stale page is not shown, but it is deleted like a current one.
        if (page->generation == static_cast<LONG>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
            SetWindowTextW(TextControl(hwnd), page->text.c_str());
        delete page;
        return 0;
    }
    }
    return DefWindowProcW(hwnd, msg, w, l);
}

} // namespace

// An existing class counts as success, since registering the same name again would fail.
bool RegisterWebBrowserStandin()
{
    WNDCLASSW wc = {};
    if (GetClassInfoW(GetModuleHandleW(nullptr), WebBrowserClass, &wc))
        return true;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = WebBrowserClass;
    return RegisterClassW(&wc) != 0;
}

} // namespace standins
