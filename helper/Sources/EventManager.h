// The helper program's scheduler: pending notification tasks, the quit
// mailslot, and the listener thread that turns reported process starts into
// leftovers tasks when they are uninstallers.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "helper/Sources/HelperFeed.h"
#include "helper/Sources/InstalledApps.h"
#include "helper/Sources/ProcessDetector.h"
#include "scanner/LeftoverScannerWrapper.h"

enum DialogTaskKind
{
    NewVersion = 1,
    Advert = 2,
    LeftoversDetected = 4,
    QuitNotificationThread = 15,
};

struct DialogTask
{
    int kind = 0;
    std::atomic<bool> done{false};
    ProcessInfoPtr process;
    HelperAppPtr app;
    std::shared_ptr<UpdateInfo> updateInfo;
    std::shared_ptr<Advertisement> advertisement;
    int registryItemCount = 0;
    unsigned totalSize = 0;
    int pathCount = 0;
    long long notBefore = 0;
    bool notificationsAccepted = false;
    std::unique_ptr<LeftoverScannerWrapper> scanJob;
    ULONGLONG quietSince = 0;
    long long created = 0;
    std::atomic<bool> scanStarted{false};
    // The finished scan's totals are in (its outcome decided).
    bool scanTotalsTaken = false;

    static std::shared_ptr<DialogTask> Create(int kind);
    void AttachDetection(const HelperAppPtr& record, const ProcessInfoPtr& proc);
    // TRUE: the task leaves the pending list (shown unless done).
    bool IsReady();
    // The leftover scan's outcome once it has ended; false while it runs.
    bool TakeScanResult();
    bool IsInstallFolderRecreated() const;
};
using DialogTaskPtr = std::shared_ptr<DialogTask>;

// What the readiness test asks the system; tests put in their own.
struct DesktopProbes
{
    ULONGLONG (*tick)();                       // milliseconds, GetTickCount64
    bool (*idleMilliseconds)(DWORD& out);      // since the last input
    bool (*notificationState)(int& out);       // QUERY_USER_NOTIFICATION_STATE
};
DesktopProbes& ReadinessProbes();

bool IsProgramNameInstalled(const std::wstring& displayName);

// Parsed installer command: product code in braces, 2 = uninstall switch.
struct CDetectedInstaller
{
    std::wstring productCode;
    int uninstallFlag = 1;
};

bool ParseSetupLauncherCommand(const std::wstring& path, const std::wstring& arguments, bool& uninstall,
                               std::wstring& productCode);
bool ParseMsiexecCommand(const std::wstring& path, const std::wstring& arguments, bool& uninstall,
                         std::wstring& productCode);
std::shared_ptr<CDetectedInstaller> RecogniseInstallerCommand(const std::wstring& path,
                                                              const std::wstring& arguments);
bool MatchDetectedInstaller(const CDetectedInstaller& info, InstalledAppsCache& cache, HelperAppPtr& out);
bool IsCurrentlyUninstalling(const std::wstring& displayName);

std::wstring HelperMailslotName();

class EventManager
{
public:
    // startListener: false builds the manager without its listener (tests of
    // the task list).
    explicit EventManager(bool startListener = true);
    ~EventManager();
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

    DialogTaskPtr WaitForTask();
    void QueueTask(DialogTaskPtr task);
    bool IsKindSuppressedOrQueued(int kind);
    long long NextNotificationTime();
    // Every 121st round: an advert or a new-version notice when one is due.
    void PeriodicCheck();
    DialogTaskPtr CheckNewVersion();
    void StartListener();
    void StopListenerForShutdown();
    bool IsExcludedProcess(const std::wstring& imagePath) const;
    void ClassifyProcess(const ProcessInfoPtr& proc, HelperAppPtr& app);
    // One process start as the listener handles it.
    void HandleProcessEvent(const ProcessInfoPtr& proc);
    // Reads one pending mailslot message; true when it asked to quit.
    bool ReadQuitMessage();
    size_t PendingTaskCount();
    std::vector<DialogTaskPtr> PendingTasks();

private:
    static DWORD WINAPI ListenerLoop(LPVOID self);
    void MarkTasksDone(bool (*match)(const DialogTask&, const void*), const void* context);

    std::vector<DialogTaskPtr> m_tasks;
    std::mutex m_tasksMutex;
    std::vector<long long> m_notificationSchedule;
    std::vector<std::wstring> m_excludedNames;
    std::vector<std::wstring> m_rundllPaths;
    std::vector<std::wstring> m_windowsFolders;
    BYTE m_mailslotBuffer[512] = {};
    HANDLE m_mailslot = INVALID_HANDLE_VALUE;
};

DWORD ReadNeverShowAgainMask();
