// The reload machinery of the installed-programs view without its window:
// the refresh request events, the refresher loop and the
// watcher of the Uninstall keys.
#pragma once

#include <windows.h>

#include <functional>

// Manual reset: a reload is wanted (a change was seen or asked for).
extern HANDLE ProgramsRefreshWanted;
// Manual reset: wakes the refresher; alone it reloads nothing.
extern HANDLE ProgramsRefreshTrigger;

// Sets ProgramsRefreshWanted, then ProgramsRefreshTrigger.
void RequestProgramsRefresh();

// The refresher's loop; ends when viewStop or StopWorkersEvent is set.
// Each wake-up with a wanted reload consumes the request before reloading, so
// a change seen during the reload is kept for one more reload. reload answers
// false when it could not start (another load runs): the request then stays
// pending and is tried again once that load has ended.
void RunRefreshLoop(HANDLE viewStop, const std::function<bool()>& reload);

// Watches the Uninstall keys of HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE
// (both registry views where there are two) until viewStop or
// StopWorkersEvent is set; each change asks for a reload. A missing
// Uninstall key is created, so that it can be watched. `armed`, when given,
// is set once every key is watched.
void RunUninstallKeyWatcher(HANDLE viewStop, HANDLE armed = nullptr);
