// Process-wide state of KajuUninHelper, shared by its threads: the run
// flags, the quit event of the registry watcher, the queue of tasks handed
// to the notification thread and the values the readiness test reads.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

struct DialogTask;

// Cleared to end the helper: the quit message, the tray's Exit, kind 15.
extern std::atomic<bool> HelperRunFlag;
// Cleared to end the listener thread.
extern std::atomic<bool> ListenerRunFlag;
// Set when the main program's settings closed: the listener is started or
// stopped by the mask again.
extern std::atomic<bool> SettingsChangedFlag;
// The listener thread, INVALID_HANDLE_VALUE when none.
extern std::atomic<HANDLE> ListenerThread;
// Ends the registry watcher (auto-reset).
HANDLE QuitEvent();

// The open notification window (none here yet) and when the last one closed.
extern std::atomic<HWND> CurrentNotificationWindow;
extern std::atomic<long long> LastNotificationCloseTime;

// Tasks on their way to the notification thread.
class NotificationQueue
{
public:
    static void Push(std::shared_ptr<DialogTask> task);
    static std::shared_ptr<DialogTask> Pop();
    static size_t Count();
};

// The last task the event loop handed out (empty after an empty round).
void SetLastHandedTask(std::shared_ptr<DialogTask> task);
std::shared_ptr<DialogTask> GetLastHandedTask();

// Seconds of the C run-time clock.
long long NowSeconds();
