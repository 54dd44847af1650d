#include "helper/Sources/HelperGlobals.h"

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

long long NowSeconds()
{
    time_t now = time(nullptr);
    return now == static_cast<time_t>(-1) ? 0 : static_cast<long long>(now);
}
