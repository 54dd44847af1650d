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

#include "ui/WebBrowserHost.h"

namespace standins {

extern const wchar_t WebBrowserClass[];

// The messages and notifications of the control it stands in for
// (ui/WebBrowserHost.h). Besides: WM_COPYDATA with dwData WBM_FOLLOW_LINK
// and a UTF-16 address follows a link from another process.
using ui::NMWEBBROWSER;
using ui::WBM_FOLLOW_LINK;
using ui::WBM_NAVIGATE;
using ui::WBN_BEFORENAVIGATE2;
using ui::WBN_NAVIGATECOMPLETE2;

// Registers the window class once; true when it can be created.
bool RegisterWebBrowserStandin();

} // namespace standins
