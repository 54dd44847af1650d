/*
 * Holds the handle of the started main program and runs the thread that reports registry changes
 * to the installed-apps cache. The thread arms one event for each source that has a key path, then
 * waits on them together with the quit event. A change invalidates that one source under the cache
 * mutex, after which its notification is armed again.
 */
#include "helper/Sources/MainProgramLink.h"

#include <atomic>
#include <mutex>
#include <string>

#include "core/CRegistry.h"
#include "core/LogFile.h"
#include "helper/Sources/HelperGlobals.h"
#include "helper/Sources/InstalledApps.h"
#include "scanner/HelperUtils.h"

namespace {

const wchar_t kSource[] = L"RegistryDetector";
std::atomic<HANDLE> StartedMainProgram{INVALID_HANDLE_VALUE};

// Takes ownership of the handle; the atomic exchange lets only one caller receive, and close, the
// previous one.
void KeepMainProgram(HANDLE process)
{
    HANDLE previous = StartedMainProgram.exchange(process);
    if (previous != INVALID_HANDLE_VALUE && previous)
        CloseHandle(previous);
}

HKEY WatchedRoot(int source, std::wstring& path)
{
    // Sources 1 and 5 pass this test (5 % 4 = 1); the products sources 3 and 7 stay under
    // HKEY_LOCAL_MACHINE.
    if (source % kSourcesPerView != UserUninstall)
        return HKEY_LOCAL_MACHINE;
    std::wstring sid;
    if (GetLoadedSessionUserSid(sid))
    {
        path = sid + L"\\" + path;
        return HKEY_USERS;
    }
    return HKEY_CURRENT_USER;
}

} // namespace

HANDLE MainProgramProcess()
{
    return StartedMainProgram;
}

void ResetMainProgramProcess()
{
    KeepMainProgram(INVALID_HANDLE_VALUE);
}

void KeepStartedMainPrograms()
{
    SetStartedMainProgramSink(KeepMainProgram);
}

DWORD WINAPI RegistryWatcherThread(LPVOID)
{
    const DWORD filter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
    HANDLE events[SourceCount + 1] = {};
    CRegistry* keys[SourceCount] = {};
    for (int i = 0; i < SourceCount; ++i)
    {
        events[i] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::wstring path;
        InstalledAppsCache::GetSourceKeyPath(i, path);
        if (path.empty())
        {
            LogPrint(1, kSource, __LINE__, L"Cannot scan for registry changes. Key = %s", path.c_str());
            // The key stays null and its event is never armed, so the loop below cannot pick this
            // source.
            continue;
        }
        HKEY root = WatchedRoot(i, path);
        keys[i] = new CRegistry(root);
        keys[i]->Open(path.c_str(), KEY_READ | InstalledAppsCache::SourceView(i));
    }
    for (int i = 0; i < SourceCount; ++i)
        if (keys[i])
            keys[i]->NotifyChange(events[i], filter, TRUE, TRUE);
    events[SourceCount] = QuitEvent();
    for (;;)
    {
        DWORD which = WaitForMultipleObjects(SourceCount + 1, events, FALSE, INFINITE);
        if (which >= WAIT_OBJECT_0 + SourceCount)
            break;
        const int source = static_cast<int>(which - WAIT_OBJECT_0);
        {
            std::lock_guard<std::mutex> lock(InstalledAppsCacheMutex());
            InstalledAppsCache::Get(false).Invalidate(source);
        }
        // The event is manual-reset and a registry notification fires once, so both must be
        // renewed.
        ResetEvent(events[source]);
        keys[source]->NotifyChange(events[source], filter, TRUE, TRUE);
        Sleep(100);
    }
    for (int i = 0; i < SourceCount; ++i)
    {
        delete keys[i];
        CloseHandle(events[i]);
    }
    return 0;
}
