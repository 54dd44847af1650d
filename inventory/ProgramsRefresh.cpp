#include "inventory/ProgramsRefresh.h"

#include "core/WindowsVersion.h"
#include "inventory/InstalledPrograms.h"
#include "shell/WorkerSignals.h"

#include <string>
#include <vector>

namespace {

// How often a refused reload is tried again while another load runs.
const DWORD BusyRetryMs = 100;
// Uninstallers write several values in a row: one reload after the burst.
const DWORD ChangeSettleMs = 100;

bool WaitStopFor(HANDLE viewStop, DWORD ms)
{
    const HANDLE stops[] = {viewStop, StopWorkersEvent};
    const DWORD result = WaitForMultipleObjects(2, stops, FALSE, ms);
    return result == WAIT_OBJECT_0 || result == WAIT_OBJECT_0 + 1;
}

struct WatchedKey
{
    HKEY root = nullptr;
    REGSAM view = 0;
    HKEY key = nullptr;
    HANDLE changed = nullptr;
};

bool Arm(WatchedKey& watched)
{
    ResetEvent(watched.changed);
    return RegNotifyChangeKeyValue(watched.key, TRUE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                   watched.changed, TRUE) == ERROR_SUCCESS;
}

// Opens the Uninstall key, creating it when missing: a fresh profile has no
// per-user one until the first program installs for the user alone, and a
// key that is not there cannot be watched.
bool OpenWatched(WatchedKey& watched)
{
    return RegCreateKeyExW(watched.root, UninstallKeyPath, 0, nullptr, 0, KEY_READ | watched.view, nullptr,
                           &watched.key, nullptr) == ERROR_SUCCESS ||
           RegOpenKeyExW(watched.root, UninstallKeyPath, 0, KEY_READ | watched.view, &watched.key) == ERROR_SUCCESS;
}

} // namespace

HANDLE ProgramsRefreshWanted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
HANDLE ProgramsRefreshTrigger = CreateEventW(nullptr, TRUE, FALSE, nullptr);

void RequestProgramsRefresh()
{
    SetEvent(ProgramsRefreshWanted);
    SetEvent(ProgramsRefreshTrigger);
}

void RunRefreshLoop(HANDLE viewStop, const std::function<bool()>& reload)
{
    const HANDLE events[] = {viewStop, StopWorkersEvent, ProgramsRefreshTrigger};
    for (;;) {
        const DWORD result = WaitForMultipleObjects(3, events, FALSE, INFINITE);
        if (result == WAIT_OBJECT_0 || result == WAIT_OBJECT_0 + 1)
            return;
        if (result != WAIT_OBJECT_0 + 2)
            continue;
        ResetEvent(ProgramsRefreshTrigger);
        if (WaitForSingleObject(ProgramsRefreshWanted, 0) != WAIT_OBJECT_0)
            continue;
        ResetEvent(ProgramsRefreshWanted);
        while (!reload())
            if (WaitStopFor(viewStop, BusyRetryMs))
                return;
    }
}

void RunUninstallKeyWatcher(HANDLE viewStop, HANDLE armed)
{
    std::vector<WatchedKey> keys;
    const bool twoViews = IsWow64() != FALSE;
    const struct
    {
        HKEY root;
        REGSAM view;
    } sources[] = {{HKEY_CURRENT_USER, 0}, {HKEY_LOCAL_MACHINE, 0}, {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY}};
    for (const auto& source : sources) {
        if (source.view && !twoViews)
            continue;
        WatchedKey watched;
        watched.root = source.root;
        watched.view = source.view;
        if (!OpenWatched(watched))
            continue;
        watched.changed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!watched.changed || !Arm(watched)) {
            RegCloseKey(watched.key);
            if (watched.changed)
                CloseHandle(watched.changed);
            continue;
        }
        keys.push_back(watched);
    }
    if (armed)
        SetEvent(armed);
    std::vector<HANDLE> events = {viewStop, StopWorkersEvent};
    for (const WatchedKey& watched : keys)
        events.push_back(watched.changed);
    for (;;) {
        const DWORD result = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, INFINITE);
        if (result == WAIT_OBJECT_0 || result == WAIT_OBJECT_0 + 1)
            break;
        if (result >= WAIT_OBJECT_0 + 2 && result < WAIT_OBJECT_0 + events.size()) {
            if (WaitStopFor(viewStop, ChangeSettleMs))
                break;
            // Armed again before the reload is asked for: a write during the
            // reload is seen and asks for one more.
            for (WatchedKey& watched : keys)
                Arm(watched);
            RequestProgramsRefresh();
        } else if (WaitStopFor(viewStop, ChangeSettleMs)) {
            break;
        }
    }
    for (WatchedKey& watched : keys) {
        RegCloseKey(watched.key);
        CloseHandle(watched.changed);
    }
}
