// A stand-in for the WebBrowser control, which Wine runs only with its Gecko
// package: a child window of class "KajuWebBrowser" that shows the text of
// the page it was sent to (a local file or a web page read in the
// background) in a read-only text control (id 0x5742), records each
// navigation, and tells its parent about each one as the control's events
// do (BeforeNavigate2, which may cancel, then NavigateComplete2).
//
// Recording: each line "navigate <url>" or "cancelled <url>" is appended
// (UTF-8) to the file named by the environment variable
// KAJU_WEBBROWSER_LOG, when it is set.
#pragma once
#include <windows.h>

namespace standins {

extern const wchar_t WebBrowserClass[];

// Messages to the control.
const UINT WBM_NAVIGATE = WM_USER + 1;      // lParam: const wchar_t* address (Navigate2)
const UINT WBM_FOLLOW_LINK = WM_USER + 2;   // lParam: const wchar_t* address: a link of the page was clicked
// WM_COPYDATA with dwData WBM_FOLLOW_LINK and a UTF-16 address: the same
// from another process.

// Notifications to the parent (WM_NOTIFY).
const UINT WBN_BEFORENAVIGATE2 = 0x0A01;   // set cancel to stop the navigation
const UINT WBN_NAVIGATECOMPLETE2 = 0x0A02;

struct NMWEBBROWSER {
    NMHDR hdr;
    const wchar_t *url;
    BOOL cancel;
};

// Registers the window class once; true when it can be created.
bool RegisterWebBrowserStandin();

} // namespace standins
