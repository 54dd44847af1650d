#include "helper/Sources/HelperGlobals.h"

#include <cstdio>
#include <ctime>

std::atomic<bool> HelperRunFlag{true};
std::atomic<bool> ListenerRunFlag{true};
std::atomic<bool> SettingsChangedFlag{false};
std::atomic<HANDLE> ListenerThread{INVALID_HANDLE_VALUE};
std::atomic<HWND> CurrentNotificationWindow{nullptr};
std::atomic<long long> LastNotificationCloseTime{0};

namespace {

std::mutex NotificationQueueMutex;
std::deque<std::shared_ptr<DialogTask>>& Queue()
{
    static std::deque<std::shared_ptr<DialogTask>> queue;
    return queue;
}

std::mutex LastHandedTaskMutex;
std::shared_ptr<DialogTask> LastHandedTask;

} // namespace

HANDLE QuitEvent()
{
    static const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return event;
}

void NotificationQueue::Push(std::shared_ptr<DialogTask> task)
{
    std::lock_guard<std::mutex> lock(NotificationQueueMutex);
    Queue().push_back(std::move(task));
}

std::shared_ptr<DialogTask> NotificationQueue::Pop()
{
    std::lock_guard<std::mutex> lock(NotificationQueueMutex);
    if (Queue().empty())
        return nullptr;
    std::shared_ptr<DialogTask> task = Queue().front();
    Queue().pop_front();
    return task;
}

size_t NotificationQueue::Count()
{
    std::lock_guard<std::mutex> lock(NotificationQueueMutex);
    return Queue().size();
}

void SetLastHandedTask(std::shared_ptr<DialogTask> task)
{
    std::lock_guard<std::mutex> lock(LastHandedTaskMutex);
    LastHandedTask = std::move(task);
}

std::shared_ptr<DialogTask> GetLastHandedTask()
{
    std::lock_guard<std::mutex> lock(LastHandedTaskMutex);
    return LastHandedTask;
}

namespace {

long long (*TestClock)() = nullptr;

DateText FromTm(const struct tm* parts)
{
    DateText date;
    if (parts)
    {
        date.year = parts->tm_year + 1900;
        date.month = parts->tm_mon + 1;
        date.day = parts->tm_mday;
    }
    return date;
}

} // namespace

void SetClockForTests(long long (*clock)())
{
    TestClock = clock;
}

DateText DateText::FromTime(long long t)
{
    const time_t value = static_cast<time_t>(t);
    return FromTm(localtime(&value));
}

DateText DateText::FromTimeUtc(long long t)
{
    const time_t value = static_cast<time_t>(t);
    return FromTm(gmtime(&value));
}

void DateText::Format(std::wstring& out) const
{
    wchar_t text[64];
    swprintf(text, 64, L"%d%ls%d%ls%d", year, L"-", month, L"-", day);
    out = text;
}

std::wstring DateText::Text() const
{
    std::wstring out;
    Format(out);
    return out;
}

long long NowSeconds()
{
    if (TestClock)
        return TestClock();
    time_t now = time(nullptr);
    return now == static_cast<time_t>(-1) ? 0 : static_cast<long long>(now);
}
