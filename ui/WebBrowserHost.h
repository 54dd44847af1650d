// The system's web-browser control (IWebBrowser2) in a child window of our
// own, hosted through OLE in-place activation without a framework: the host
// window of class WebBrowserHostClass creates the control, keeps it the size
// of its client area, navigates on WBM_NAVIGATE and tells its parent about
// every navigation as the control's events do (BeforeNavigate2, which may
// cancel it, then NavigateComplete2). Systems without a browser engine (Wine
// without its one) have no such control: WebBrowserHostAvailable says so,
// and the caller shows the page otherwise.
#pragma once

#include <windows.h>

struct IWebBrowser2;

namespace ui {

extern const wchar_t WebBrowserHostClass[];

// Messages to a web view (this host, or a window that stands in for it).
const UINT WBM_NAVIGATE = WM_USER + 1;     // lParam: const wchar_t* address (Navigate2)
const UINT WBM_FOLLOW_LINK = WM_USER + 2;  // lParam: const wchar_t* address: a link of the page was clicked

// Notifications to the parent (WM_NOTIFY).
const UINT WBN_BEFORENAVIGATE2 = 0x0A01;   // set cancel to stop the navigation
const UINT WBN_NAVIGATECOMPLETE2 = 0x0A02;

struct NMWEBBROWSER {
    NMHDR hdr;
    const wchar_t *url;
    BOOL cancel;
};

// TRUE when this system can create the control and the engine that shows
// its pages (asked once; OLE must be initialised on the calling thread).
bool WebBrowserHostAvailable();

// Registers the host's window class once; true when it is registered.
bool RegisterWebBrowserHost();

// The host's control, for a test that looks at what it shows (null when the
// window is no host or its control could not be created); not add-ref'd.
IWebBrowser2 *WebBrowserOf(HWND host);

} // namespace ui
