// Where an installed browser's program is, so that the browsers cleaner can
// show the browser's own icon: the program's registration under "App Paths"
// (the current user's first, then the machine's, in both registry views),
// else the browser's entry among the system's web browsers
// ("Clients\StartMenuInternet"). The browsers' folders are found by the
// cleaning itself; this only finds a picture.
#pragma once
#include <string>

// The existing program file of the browser of a group (1 Internet Explorer
// ... 5 Microsoft Edge), or empty when it is not installed.
std::wstring FindBrowserExecutable(int groupId);
