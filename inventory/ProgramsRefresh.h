// The reload machinery of the installed-programs view without its window:
// the list lock, the refresh request events, the refresher loop and the
// watcher of the Uninstall keys.
#pragma once

#include <windows.h>

#include <functional>

// Guards the program list, the image lists and the items outside the
// user-interface thread's own handlers.
extern CRITICAL_SECTION ProgramsListLock;
// Manual reset: a reload is wanted (a change was seen or asked for).
extern HANDLE ProgramsRefreshWanted;
// Manual reset: wakes the refresher; alone it reloads nothing.
extern HANDLE ProgramsRefreshTrigger;

// Holds ProgramsListLock for a scope. A worker waits for it; the user-
// interface thread only tries (Try), since a worker that holds it may be
// waiting for a message that the user-interface thread has to handle.
class ProgramsListHold
{
public:
    ProgramsListHold() : m_held(true) { EnterCriticalSection(&ProgramsListLock); }
    struct TryTag
    {
    };
    explicit ProgramsListHold(TryTag) : m_held(TryEnterCriticalSection(&ProgramsListLock) != FALSE) {}
    ~ProgramsListHold()
    {
        if (m_held)
            LeaveCriticalSection(&ProgramsListLock);
    }
    ProgramsListHold(const ProgramsListHold&) = delete;
    ProgramsListHold& operator=(const ProgramsListHold&) = delete;
    bool Held() const { return m_held; }

private:
    bool m_held;
};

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
