// The main program's process-wide worker signals and the private messages of
// its main window. They exist before the application object (static
// initialisers) and are header-only so that every folder can use them.
#pragma once
#include <windows.h>

// Option pages ask the main frame to rebuild its toolbars, to pass a settings
// change (lParam = code) to every open tool, and to reload the lists.
const UINT UM_REBUILD_TOOLBARS = WM_USER + 24;
const UINT UM_SETTINGS_CHANGED = WM_USER + 26;
const UINT UM_REFRESH_VIEWS = WM_USER + 39;

// The long-running workers of the main window, one idle event each.
enum WorkerIdleIndex {
    IdleListLoader,
    IdleListFillers,
    IdleListRefresher,
    IdleUninstallKeyWatcher,
    IdleRunKeysWatcher,
    IdleUpdateCheck,
    WorkerIdleCount
};

namespace workersignals_detail {
inline HANDLE MakeIdleEvents(HANDLE *events)
{
    for (int i = 0; i < WorkerIdleCount; ++i)
        events[i] = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    return events[0];
}
} // namespace workersignals_detail

// Set when the main window closes: every background worker stops at its
// next check. Manual reset, not signalled at start.
inline HANDLE StopWorkersEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
// Manual reset, signalled at start: a worker resets its event while it runs
// and sets it when it ends.
inline HANDLE WorkerIdleEvents[WorkerIdleCount] = {};
inline const HANDLE WorkerIdleEventsCreated = workersignals_detail::MakeIdleEvents(WorkerIdleEvents);
// Downloads in progress abort when this is 1.
inline volatile LONG DownloadAbortFlag = 0;
// Set by the list loaders while they load; the Options command waits for it.
inline volatile LONG ListLoadingInProgress = 0;
