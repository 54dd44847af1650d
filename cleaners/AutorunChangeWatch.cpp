/*
 * Start opens each registry source that exists and pairs its key with an event in m_watched;
 * Changed polls the events, and Stop releases both handles. Sources that cannot be opened or armed
 * are left out. Start calls Stop first, so a restart does not double the entries.
 */
#include "cleaners/AutorunChangeWatch.h"
#include "cleaners/AutorunSources.h"

namespace {
const DWORD kFilter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
}

bool AutorunChangeWatch::Arm(const Watched &watched)
{
    // FALSE leaves changes inside subkeys out; TRUE makes the call return at once and signal the
    // event later.
    return RegNotifyChangeKeyValue(watched.key, FALSE, kFilter, watched.event, TRUE) == ERROR_SUCCESS;
}

void AutorunChangeWatch::Start()
{
    Stop();
    for (const AutorunSource &source : AutorunSourceTable()) {
        if (source.kind != AutorunSourceKind::Registry || !source.keyPath)
            continue;
        HKEY key = nullptr;
        if (RegOpenKeyExW(source.root, source.keyPath, 0, KEY_NOTIFY, &key) != ERROR_SUCCESS)
            continue;
        Watched watched = {key, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        if (!watched.event || !Arm(watched)) {
            if (watched.event)
                CloseHandle(watched.event);
            RegCloseKey(key);
            continue;
        }
        m_watched.push_back(watched);
    }
}

void AutorunChangeWatch::Stop()
{
    for (const Watched &watched : m_watched) {
        RegCloseKey(watched.key);   // ends the pending notification
        CloseHandle(watched.event);
    }
    m_watched.clear();
}

bool AutorunChangeWatch::Changed()
{
    bool changed = false;
    for (const Watched &watched : m_watched) {
        if (WaitForSingleObject(watched.event, 0) != WAIT_OBJECT_0)
            continue;
        changed = true;
        // Reset before arming, or a change arriving in between would be wiped.
        ResetEvent(watched.event);
        Arm(watched);
    }
    return changed;
}
