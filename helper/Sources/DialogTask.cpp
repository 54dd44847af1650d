/*
 * Decides, poll by poll, whether a queued dialog task may be shown now, must wait or has lost its
 * purpose. IsReady() is the entry point and keeps its progress in the task's own fields, so it has
 * to be called repeatedly. A leftovers task first waits for its process tree to end and for a
 * quiet period, then scans and takes the totals. After that it passes the same desktop and main
 * program checks as the other kinds. True is returned both for a task that may go ahead and for
 * one that ended, so done must be read along with it.
 */
#include "helper/Sources/EventManager.h"

#include <shellapi.h>
#include <shlobj.h>

#include "helper/Sources/HelperGlobals.h"
#include "helper/Sources/MainProgramLink.h"
#include "core/SettingsStore.h"

namespace {

// The first two limits are added to created and compared in seconds; the last two are
// milliseconds, measured by the readiness probes.
constexpr long long kLeftoverWaitSeconds = 3600;
constexpr long long kWrapperGraceSeconds = 600;
constexpr ULONGLONG kQuietMilliseconds = 30000;
constexpr DWORD kIdleMilliseconds = 10000;

bool MainProgramStillRuns()
{
    HANDLE process = MainProgramProcess();
    if (process == INVALID_HANDLE_VALUE)
        return false;
    DWORD code = 0;
    // A failed query counts as still running, so the task waits rather than showing up beside the
    // main program.
    if (!GetExitCodeProcess(process, &code) || code == STILL_ACTIVE)
        return true;
    ResetMainProgramProcess();
    return false;
}

bool SystemIdleMilliseconds(DWORD& out)
{
    LASTINPUTINFO input = {sizeof(input)};
    if (!GetLastInputInfo(&input))
        return false;
    // 32-bit ticks on both sides: right across the 49.7-day wrap.
    out = static_cast<DWORD>(GetTickCount() - input.dwTime);
    return true;
}

bool SystemNotificationState(int& out)
{
    QUERY_USER_NOTIFICATION_STATE state;
    if (FAILED(SHQueryUserNotificationState(&state)))
        return false;
    out = state;
    return true;
}

ULONGLONG SystemTick()
{
    return GetTickCount64();
}

// The user is at the machine and the desktop takes notifications.
bool IsDesktopFree(DialogTask& task, long long now)
{
    HWND window = CurrentNotificationWindow;
    if (window && IsWindow(window))
        return false;
    if (NotificationQueue::Count() >= 1)
        return false;
    DWORD idle = 0;
    // A probe that fails does not block the task; only a known idle time of 10 seconds or more
    // does.
    if (ReadinessProbes().idleMilliseconds(idle) && idle >= kIdleMilliseconds)
        return false;
    int state = 0;
    if (ReadinessProbes().notificationState(state))
    {
        // After a refusing state, the first accepting poll only starts a ten-second delay:
        // accepted at 100, the task is held until 110. Another refusal in between starts this
        // over.
        if (state != QUNS_ACCEPTS_NOTIFICATIONS)
        {
            task.notificationsAccepted = false;
            return false;
        }
        if (!task.notificationsAccepted)
        {
            task.notificationsAccepted = true;
            task.notBefore = now + 10;
            return false;
        }
    }
    if (task.notBefore != 0 && now < task.notBefore)
        return false;
    return true;
}

} // namespace

DesktopProbes& ReadinessProbes()
{
    // Returned by reference, so a probe replaced by a caller takes effect for all later checks.
    static DesktopProbes probes = {SystemTick, SystemIdleMilliseconds, SystemNotificationState};
    return probes;
}

std::shared_ptr<DialogTask> DialogTask::Create(int kind)
{
    std::shared_ptr<DialogTask> task = std::make_shared<DialogTask>();
    task->kind = kind;
    task->created = NowSeconds();
    return task;
}

void DialogTask::AttachDetection(const HelperAppPtr& record, const ProcessInfoPtr& proc)
{
    process = proc;
    scanJob.reset();
    // A failed allocation leaves scanJob null, which IsReady() turns into done.
    scanJob.reset(new (std::nothrow) LeftoverScannerWrapper(record));
}

bool DialogTask::IsInstallFolderRecreated() const
{
    if (!app || app->m_strInstallLocation.empty())
        return false;
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(app->m_strInstallLocation.c_str(), GetFileExInfoStandard, &data))
        return false;
    ULARGE_INTEGER t;
    // Unix seconds become FILETIME units of 100 ns since 1601: 1700000000 gives
    // 133444736000000000.
    t.QuadPart = static_cast<ULONGLONG>(created + 11644473600LL) * 10000000ULL;
    FILETIME createdTime = {t.LowPart, t.HighPart};
    return CompareFileTime(&createdTime, &data.ftCreationTime) <= 0;
}

bool IsProgramNameInstalled(const std::wstring& displayName)
{
    std::wstring key;
    if (!StripBitnessWords(displayName, key))
        key = displayName;
    key = LowerCase(key);
    // Held until the return, because found points into the shared cache.
    std::lock_guard<std::mutex> lock(InstalledAppsCacheMutex());
    InstalledAppsCache& cache = InstalledAppsCache::Get(true);
    auto found = cache.ByBaseName.find(key);
    return found != cache.ByBaseName.end() && !found->second.empty();
}

// False means either still scanning or something found; scanTotalsTaken tells them apart. After a
// find, the desktop checks begin with the next poll.
bool DialogTask::TakeScanResult()
{
    switch (scanJob->GetState())
    {
    case LeftoverScannerWrapper::ScanState::Scanning:
        return false;
    case LeftoverScannerWrapper::ScanState::Finished:
        break;
    default:
        return done = true;
    }
    scanTotalsTaken = true;
    LONGLONG count = 0;
    ULONGLONG size = 0;
    LONGLONG registryItems = 0;
    const bool found = scanJob->ComputeTotals(count, size, registryItems) != FALSE;
    pathCount = static_cast<int>(count);
    totalSize = static_cast<unsigned>(size);
    registryItemCount = static_cast<int>(registryItems);
    done = !found;
    return !found;
}

bool DialogTask::IsReady()
{
    if (done)
        return true;
    const long long now = NowSeconds();
    if (kind == LeftoversDetected && scanStarted && !scanTotalsTaken)
    {
        // With created at 1000, a poll at 4600 still waits and one at 4601 gives up.
        if (!scanJob || now > created + kLeftoverWaitSeconds)
            return done = true;
        return TakeScanResult();
    }
    if (kind == LeftoversDetected && (!scanJob || !scanJob->IsScanned()))
    {
        if (!scanJob || !process || now > created + kLeftoverWaitSeconds)
            return done = true;
        if (FindMainProgramProcess() != 0)
        {
            HANDLE main = MainProgramProcess();
            if (main == INVALID_HANDLE_VALUE)
                return done = true;
            DWORD code = 0;
            if (GetExitCodeProcess(main, &code) && code != STILL_ACTIVE)
            {
                ResetMainProgramProcess();
                return done = true;
            }
        }
        if (process->IsTreeAlive(created + kWrapperGraceSeconds))
            return false;
        // Zero means the quiet period has not begun. Begun at tick 50000, it lets the scan start
        // from 80000.
        if (quietSince == 0)
        {
            quietSince = ReadinessProbes().tick();
            return false;
        }
        if (ReadinessProbes().tick() < quietSince + kQuietMilliseconds)
            return false;
        if (process->IsTreeAlive(created + kWrapperGraceSeconds))
            return false;
        quietSince = 0;
        scanStarted = true;
        // The scan runs on its own thread: the event loop keeps polling (and
        // answering a quit) until it has ended.
        if (!scanJob->IsUninstallKeyGone() || IsInstallFolderRecreated() || !scanJob->StartConfiguredScan())
            return done = true;
        return TakeScanResult();
    }
    if (!IsDesktopFree(*this, now))
        return false;
    if (MainProgramStillRuns())
        return false;
    if (kind == NewVersion && FindMainProgramProcess() != 0)
        return false;
    if (now < LastNotificationCloseTime + 5)
        return false;
    if (kind == LeftoversDetected)
    {
        // Asked again because the program may have been reinstalled while the task waited for a
        // free desktop.
        if (IsInstallFolderRecreated() || (app && IsProgramNameInstalled(app->m_strDisplayName)))
            return done = true;
        Sleep(2000);
        // scanJob cannot be null here, as a leftovers task without one ended above. The key is
        // checked after the two-second pause, which blocks the calling thread, so one that
        // reappears meanwhile ends the task.
        if (!scanJob->IsUninstallKeyGone())
            done = true;
        return true;
    }
    if (kind == NewVersion || kind == Advert)
    {
        const DateText today = DateText::FromTime(now);
        if (!today.IsValid())
            return false;
        std::wstring lastNotification;
        // Both kinds share this stored date, so a match with today ends either one. A failed read
        // counts as no notification today.
        if (ReadHelperString(L"Helper", L"LastNotificationDate", lastNotification) && lastNotification == today.Text())
            done = true;
        return true;
    }
    return true;
}
