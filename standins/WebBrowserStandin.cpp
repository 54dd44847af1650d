#include "standins/WebBrowserStandin.h"
#include <string>

namespace standins {

const wchar_t WebBrowserClass[] = L"KajuWebBrowser";

namespace {

void Record(const wchar_t *what, const std::wstring &url)
{
    wchar_t path[MAX_PATH];
    if (!GetEnvironmentVariableW(L"KAJU_WEBBROWSER_LOG", path, MAX_PATH))
        return;
    std::wstring line = std::wstring(what) + L" " + url + L"\n";
    int n = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, &bytes[0], n, nullptr, nullptr);
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(n - 1), &written, nullptr);
    CloseHandle(file);
}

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

// Every navigation, from the host or from a link: BeforeNavigate2 first.
void Navigate(HWND hwnd, const std::wstring &url)
{
    if (Notify(hwnd, WBN_BEFORENAVIGATE2, url)) {
        Record(L"cancelled", url);
        return;
    }
    Record(L"navigate", url);
    SetWindowTextW(hwnd, url.c_str());
    InvalidateRect(hwnd, nullptr, TRUE);
    Notify(hwnd, WBN_NAVIGATECOMPLETE2, url);
}

void Paint(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
    FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
    wchar_t url[2048] = L"";
    GetWindowTextW(hwnd, url, 2048);
    std::wstring text = std::wstring(L"Web page (stand-in browser):\n") + url;
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    InflateRect(&r, -6, -6);
    DrawTextW(dc, text.c_str(), -1, &r, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    EndPaint(hwnd, &ps);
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
        Navigate(hwnd, std::wstring(static_cast<const wchar_t *>(data->lpData), data->cbData / sizeof(wchar_t)));
        return TRUE;
    }
    case WM_PAINT:
        Paint(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    }
    return DefWindowProcW(hwnd, msg, w, l);
}

} // namespace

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
