// Process-wide state of KajuUninHelper, shared by its threads: the run
// flags, the quit event of the registry watcher, the queue of tasks handed
// to the notification thread and the values the readiness test reads.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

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

// Seconds of the C run-time clock (or of the clock a test set).
long long NowSeconds();
// Replaces the clock of NowSeconds; null: the C run-time clock again.
void SetClockForTests(long long (*clock)());

// A calendar date as the helper's settings store it: year-month-day in
// decimal without leading zeros ("2024-3-7").
struct DateText
{
    int year = -1;
    int month = -1;
    int day = -1;

    bool IsValid() const { return year >= 0; }
    // The local date of t.
    static DateText FromTime(long long t);
    // The date of t in universal time.
    static DateText FromTimeUtc(long long t);
    void Format(std::wstring& out) const;
    std::wstring Text() const;
};
