// Reachability of network hosts named in UNC paths.
#pragma once

#include <windows.h>

// TRUE when the host answered a name query (host + ".local", type A) within
// the last three seconds or answers one now.
BOOL IsHostResolvable(LPCWSTR host);

// TRUE for a UNC path with a host name ("\\host\..."; not "\\?\"), with
// hostAnswers = IsHostResolvable(host). FALSE and hostAnswers = 0 otherwise.
BOOL TestUncHost(LPCWSTR path, BOOL& hostAnswers);
