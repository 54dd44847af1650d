// The readiness test of notification tasks with a clock, a tick count and a
// desktop state that the test sets: the quiet periods, the 10 seconds after
// the desktop accepts notifications, the 5 seconds after a close, the idle
// rule and the one-notification-a-day rule.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <thread>

#include "core/SettingsStore.h"
#include "helper/Sources/EventManager.h"
#include "helper/Sources/HelperGlobals.h"
#include "scanner/LeftoverScannerWrapper.h"

namespace {

// SetUp puts neither Now nor Tick back, so both run on from test to test and expectations are
// written relative to them. Starting at noon keeps the seconds and the one hour added in a run
// from crossing midnight UTC.
long long Now = 1893456000 + 12 * 3600;  // 2030-01-01 12:00 UTC
ULONGLONG Tick = 5000000;
DWORD Idle = 0;
int State = QUNS_ACCEPTS_NOTIFICATIONS;
bool StateKnown = true;

long long TestClock()
{
    return Now;
}
ULONGLONG TestTick()
{
    return Tick;
}
// The idle time is always reported as known; only TestState can answer that it has no value.
bool TestIdle(DWORD& out)
{
    out = Idle;
    return true;
}
bool TestState(int& out)
{
    out = State;
    return StateKnown;
}

const wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ReadinessTestApp";

class Readiness : public ::testing::Test
{
protected:
    // Tests that loop over cases also call this directly, so that each case starts from the same
    // state and not from what the case before it left.
    void SetUp() override
    {
        SetClockForTests(TestClock);
        ReadinessProbes() = DesktopProbes{TestTick, TestIdle, TestState};
        Idle = 0;
        State = QUNS_ACCEPTS_NOTIFICATIONS;
        StateKnown = true;
        LastNotificationCloseTime = 0;
        CurrentNotificationWindow = nullptr;
        // The queue outlives a test, and a task left in it would hold back the next test's task.
        while (NotificationQueue::Pop())
        {
        }
        // A stored date of today would drop version and advert tasks in unrelated tests. The
        // result is ignored because the value may not exist.
        RegDeleteKeyValueW(HKEY_CURRENT_USER, (std::wstring(SettingsRoot) + L"Helper").c_str(),
                           L"LastNotificationDate");
    }

    // A task that has seen the desktop accept notifications 10 seconds ago.
    static DialogTaskPtr SettledTask(int kind)
    {
        DialogTaskPtr task = DialogTask::Create(kind);
        // The first call is what starts the ten-second wait. Without it the caller's own call
        // would be the first one and would answer false whatever it wanted to test.
        EXPECT_FALSE(task->IsReady());
        Now += 10;
        return task;
    }
};

TEST_F(Readiness, ReadyTenSecondsAfterTheDesktopAcceptsNotifications)
{
    DialogTaskPtr task = DialogTask::Create(Advert);
    EXPECT_FALSE(task->IsReady());
    // notBefore is a point in time, not a duration. The limit itself counts as ready: false at 9
    // seconds, true at 10.
    EXPECT_EQ(Now + 10, task->notBefore);
    Now += 9;
    EXPECT_FALSE(task->IsReady());
    Now += 1;
    EXPECT_TRUE(task->IsReady());
    // IsReady also answers true for a task that is to be dropped; done tells the two apart, so it
    // is checked beside the result.
    EXPECT_FALSE(task->done);
}

TEST_F(Readiness, PresentationModeWaitsThenTenSecondsMore)
{
    DialogTaskPtr task = SettledTask(Advert);
    State = QUNS_PRESENTATION_MODE;
    // Far longer than the first wait, so a task that merely remembered its old notBefore would be
    // ready here.
    Now += 1000;
    EXPECT_FALSE(task->IsReady());
    State = QUNS_ACCEPTS_NOTIFICATIONS;
    // The earlier wait no longer counts: the task is not ready on return, nor 9 seconds later, but
    // is at 10.
    EXPECT_FALSE(task->IsReady());
    Now += 9;
    EXPECT_FALSE(task->IsReady());
    Now += 1;
    EXPECT_TRUE(task->IsReady());
}

TEST_F(Readiness, ShowingConditions)
{
    struct Row
    {
        const char* what;
        DWORD idle;
        long long sinceClose;  // seconds since the last window closed; -1: none
        bool queued;
        bool ready;
    };
    // The rows sit on both sides of each limit: 9999 ms idle still shows and 10000 does not, 4
    // seconds after a close is too early and 5 is enough.
    const Row rows[] = {
        {"all free", 0, -1, false, true},
        {"idle 9999 ms", 9999, -1, false, true},
        {"idle 10000 ms", 10000, -1, false, false},
        {"closed 4 s ago", 0, 4, false, false},
        {"closed 5 s ago", 0, 5, false, true},
        {"another task queued", 0, -1, true, false},
    };
    for (const Row& row : rows)
    {
        SetUp();
        DialogTaskPtr task = SettledTask(NewVersion);
        Idle = row.idle;
        // Zero means that no window was closed. This must follow SettledTask, which moves Now on
        // by 10 seconds: taken before it, "closed 4 s ago" would really be 14 seconds ago.
        LastNotificationCloseTime = row.sinceClose < 0 ? 0 : Now - row.sinceClose;
        if (row.queued)
            NotificationQueue::Push(DialogTask::Create(Advert));
        EXPECT_EQ(row.ready, task->IsReady()) << row.what;
        // A condition that is not met only postpones the task; it must not drop it.
        EXPECT_FALSE(task->done) << row.what;
    }
}

TEST_F(Readiness, AnUnknownDesktopStateSkipsItsStep)
{
    StateKnown = false;
    DialogTaskPtr task = DialogTask::Create(Advert);
    // Ready on the very first call: with no state to judge by, the ten-second wait is not started
    // either.
    EXPECT_TRUE(task->IsReady());
}

TEST_F(Readiness, OneVersionOrAdvertNotificationADay)
{
    for (int kind : {NewVersion, Advert})
    {
        SetUp();
        // 86400 seconds are one day, so the stored text is yesterday's date and must not block the
        // task.
        WriteHelperString(L"Helper", L"LastNotificationDate", DateText::FromTime(Now - 86400).Text().c_str());
        DialogTaskPtr yesterday = SettledTask(kind);
        EXPECT_TRUE(yesterday->IsReady());
        EXPECT_FALSE(yesterday->done);
        WriteHelperString(L"Helper", L"LastNotificationDate", DateText::FromTime(Now).Text().c_str());
        DialogTaskPtr today = SettledTask(kind);
        // A dropped task reports ready with done set, rather than staying not ready.
        EXPECT_TRUE(today->IsReady());
        EXPECT_TRUE(today->done) << "dropped: one a day";
    }
}

TEST_F(Readiness, DateTextHasNoLeadingZeros)
{
    DateText date;
    date.year = 2024;
    date.month = 3;
    date.day = 7;
    EXPECT_EQ(L"2024-3-7", date.Text());
    // This time is exactly midnight UTC. The UTC form keeps the expected day independent of the
    // machine's time zone.
    EXPECT_EQ(L"2030-1-1", DateText::FromTimeUtc(1893456000).Text());
}

// Adds a leftovers task whose program still has its uninstall key and whose uninstaller counts as
// running. A test ends the uninstaller by clearing process->alive and removes the key itself if it
// wants the scan to go on.
class LeftoversWaiting : public Readiness
{
protected:
    void SetUp() override
    {
        Readiness::SetUp();
        HKEY key = nullptr;
        // The key lies in the 32-bit view, and deleting it must name the same view. The call opens
        // the key if it already exists. It needs rights to write to HKEY_LOCAL_MACHINE.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstall, 0, nullptr, 0,
                                                 KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr));
        RegCloseKey(key);
        app = std::make_shared<HelperAppRecord>();
        app->m_strDisplayName = L"Readiness Test App";
        app->m_strKeyPath = std::wstring(L"HKEY_LOCAL_MACHINE\\") + kUninstall;
        // The test's own process id belongs to a process that surely runs for the whole test.
        process = std::make_shared<ProcessInfo>(L"C:\\windows\\system32\\cmd.exe", GetCurrentProcessId(), 0);
        task = DialogTask::Create(LeftoversDetected);
        task->AttachDetection(app, process);
        task->app = app;
    }

    HelperAppPtr app;
    ProcessInfoPtr process;
    DialogTaskPtr task;
};

TEST_F(LeftoversWaiting, ThirtyQuietSecondsAfterTheUninstallerEnds)
{
    EXPECT_FALSE(task->IsReady()) << "the uninstaller still runs";
    process->alive = false;
    EXPECT_FALSE(task->IsReady());
    // The quiet time starts at the first call that sees the process ended, not at the end itself.
    // It is counted in milliseconds of Tick: 29999 is too early, 30000 is enough.
    EXPECT_EQ(Tick, task->quietSince);
    Tick += 29999;
    EXPECT_FALSE(task->IsReady());
    EXPECT_FALSE(task->scanStarted);
    Tick += 1;
    // The quiet period is over; the uninstall key still exists: dropped.
    EXPECT_TRUE(task->IsReady());
    EXPECT_TRUE(task->scanStarted);
    EXPECT_TRUE(task->done);
}

// The leftover scan runs beside the event loop: a scan that does not end
// never keeps the loop from its next round (where a quit is answered).
TEST_F(LeftoversWaiting, AScanThatDoesNotEndNeverHoldsTheLoop)
{
    // With the key still there the task would be dropped after the quiet period, as in the test
    // above, and would never stay waiting on the scan.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUninstall, KEY_WOW64_32KEY, 0));
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Holds the scan at its Prune stage until release is set. It has to be in place before the
    // IsReady call that starts the scan.
    task->scanJob->Engine()->StageTrace = [release](const std::wstring& event) {
        if (event == L"run Prune")
            WaitForSingleObject(release, INFINITE);
    };
    process->alive = false;
    EXPECT_FALSE(task->IsReady());
    Tick += 30000;
    HANDLE answered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Starts as true so that the false expected below can only come from IsReady.
    bool ready = true;
    // IsReady runs on its own thread so that a call that blocks shows up as a timeout after 60
    // seconds instead of hanging the test.
    std::thread loop([&] {
        ready = task->IsReady();
        SetEvent(answered);
    });
    const DWORD waited = WaitForSingleObject(answered, 60000);
    EXPECT_EQ(WAIT_OBJECT_0, waited) << "the loop waited for the scan";
    EXPECT_FALSE(ready) << "not ready while the scan runs";
    EXPECT_TRUE(task->scanStarted);
    EXPECT_FALSE(task->done);
    // Released before the join: if IsReady did wait for the scan, joining first would never
    // return.
    SetEvent(release);
    loop.join();
    ASSERT_TRUE(task->scanJob->WaitForScan(INFINITE));
    // Nothing of the program is left: dropped once the scan has ended.
    EXPECT_TRUE(task->IsReady());
    EXPECT_TRUE(task->done);
    // The handles are closed only after the scan has ended, since the trace callback waits on
    // release.
    CloseHandle(answered);
    CloseHandle(release);
}

TEST_F(LeftoversWaiting, DroppedAfterAnHourWithTheUninstallerRunning)
{
    // The process stays alive throughout. Exactly 3600 seconds is still within the hour; the task
    // is dropped at 3601.
    Now += 3600;
    EXPECT_FALSE(task->IsReady());
    EXPECT_FALSE(task->done);
    Now += 1;
    EXPECT_TRUE(task->IsReady());
    EXPECT_TRUE(task->done);
}

} // namespace
