#include "helper/Sources/EventManager.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cwctype>

#include "core/HelperMailslot.h"
#include "core/LogFile.h"
#include "core/SettingsStore.h"
#include "core/SystemServices.h"
#include "helper/Sources/HelperGlobals.h"
#include "core/deletion/DeletionGuard.h"

namespace {

const wchar_t kSource[] = L"EventManager";
const wchar_t kHelperSection[] = L"Helper";
constexpr DWORD kListenerOffBit = 0x10;
constexpr size_t kMaxLeftoverTasks = 35;
constexpr int kRoundsPerPeriodicCheck = 120;
constexpr UINT kWakeNotificationThread = WM_USER + 50;
constexpr int kMaxNullLines = 100;

std::atomic<DWORD> NotificationThreadId{0};
std::atomic<int> NullEventLines{0};

std::wstring Trim(const std::wstring& text)
{
    size_t first = text.find_first_not_of(L' ');
    if (first == std::wstring::npos)
        return std::wstring();
    return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

std::wstring ShellFolderLower(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE))
        return std::wstring();
    return LowerCase(path);
}

std::wstring LastComponent(const std::wstring& path)
{
    size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool ContainsEither(const std::wstring& a, const std::wstring& b)
{
    return !a.empty() && !b.empty() && (a.find(b) != std::wstring::npos || b.find(a) != std::wstring::npos);
}

std::wstring WithoutBitness(const std::wstring& name)
{
    std::wstring stripped;
    return StripBitnessWords(name, stripped) ? stripped : name;
}

} // namespace

void SetNotificationThreadId(DWORD id)
{
    NotificationThreadId = id;
}

DWORD ReadNeverShowAgainMask()
{
    DWORD mask = 0;
    if (!ReadSettingDword(kHelperSection, L"NeverShowAgain", mask))
    {
        WriteSettingDword(kHelperSection, L"NeverShowAgain", 0);
        mask = 0;
    }
    return mask;
}

std::wstring HelperMailslotName()
{
    static const std::wstring name = SessionHelperMailslotName();
    return name;
}

// --- Installer commands --------------------------------------------------------

bool ParseSetupLauncherCommand(const std::wstring& path, const std::wstring& arguments, bool& uninstall,
                               std::wstring& productCode)
{
    if (path.empty() || arguments.empty() ||
        (_wcsicmp(path.c_str(), L"rundll.exe") != 0 && _wcsicmp(path.c_str(), L"rundll32.exe") != 0))
        return false;
    const std::wstring args = Trim(arguments);
    size_t p = args.find(L"\\Ctor.dll");
    if (p == std::wstring::npos)
        p = args.find(L"\\ctor.dll");
    if (p == std::wstring::npos)
        return false;
    size_t c = args.find(L"LaunchSetup", p);
    if (c == std::wstring::npos)
        return false;
    size_t d = args.find(L"\\{", c + 11);
    if (d == std::wstring::npos)
        return false;
    size_t e = args.find(L"}\\", d);
    if (e == std::wstring::npos)
        return false;
    productCode = args.substr(d + 1, e - d);
    uninstall = (args.size() >= 12 && args.compare(args.size() - 12, 12, L" - uninstall") == 0) ||
                (args.size() >= 11 && args.compare(args.size() - 11, 11, L" -uninstall") == 0);
    return true;
}

bool ParseMsiexecCommand(const std::wstring& path, const std::wstring& arguments, bool& uninstall,
                         std::wstring& productCode)
{
    if (path.empty() || arguments.empty() || _wcsicmp(path.c_str(), L"msiexec.exe") != 0)
        return false;
    const std::wstring args = Trim(arguments);
    size_t c = args.find(L" /x ");
    if (c == std::wstring::npos)
        c = args.find(L" /X ");
    uninstall = c != std::wstring::npos;
    size_t d = args.find(L" {", uninstall ? c : 0);
    if (d == std::wstring::npos)
        return false;
    size_t e = args.find(L'}', d);
    if (e == std::wstring::npos)
        return false;
    productCode = args.substr(d + 1, e - d);
    return true;
}

std::shared_ptr<CDetectedInstaller> RecogniseInstallerCommand(const std::wstring& path, const std::wstring& arguments)
{
    bool uninstall = false;
    std::wstring code;
    if (!ParseSetupLauncherCommand(path, arguments, uninstall, code) &&
        !ParseMsiexecCommand(path, arguments, uninstall, code))
        return nullptr;
    auto info = std::make_shared<CDetectedInstaller>();
    info->productCode = code;
    info->uninstallFlag = uninstall ? 2 : 1;
    return info;
}

bool MatchDetectedInstaller(const CDetectedInstaller& info, InstalledAppsCache& cache, HelperAppPtr& out)
{
    if (info.productCode.empty() || info.uninstallFlag != 2)
        return false;
    auto found = cache.ByKeyName.find(LowerCase(info.productCode));
    if (found == cache.ByKeyName.end() || found->second.size() < 2)
        return false;
    out = found->second.front();
    return true;
}

bool IsCurrentlyUninstalling(const std::wstring& displayName)
{
    std::wstring value;
    if (!ReadHelperString(L"Uninstaller\\", L"CurrentlyUninstalling", value))
        return false;
    DeleteOwnSettingsValue(L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\Uninstaller", L"CurrentlyUninstalling");
    return value == displayName;
}

// --- EventManager ----------------------------------------------------------------

EventManager::EventManager(bool startListener)
{
    SettingsChangedFlag = false;
    const std::wstring windows = ShellFolderLower(CSIDL_WINDOWS);
    if (!windows.empty())
        m_windowsFolders.push_back(windows);
    const std::wstring system = ShellFolderLower(CSIDL_SYSTEM);
    if (!system.empty())
        m_rundllPaths.push_back(system + L"\\rundll32.exe");
    m_excludedNames = {L"backgroundtaskhost.exe", L"backgroundtransferhost.exe", L"svchost.exe", L"conhost.exe",
                       L"git.exe",                L"taskhostw.exe",              L"svchost.exe", L"mpcmdrun.exe"};
    if (startListener)
        StartListener();
    m_mailslot = CreateMailslotW(HelperMailslotName().c_str(), HelperMailslotMessageLimit, 0, nullptr);
    if (m_mailslot == INVALID_HANDLE_VALUE)
        LogPrint(1, kSource, __LINE__, L"Failed to create the ipc mailbox!");
}

EventManager::~EventManager()
{
    StopListenerForShutdown();
    if (m_mailslot != INVALID_HANDLE_VALUE)
        CloseHandle(m_mailslot);
    FreeFeedDocument();
    std::lock_guard<std::mutex> lock(m_tasksMutex);
    m_tasks.clear();
}

void EventManager::StopListenerForShutdown()
{
    ListenerRunFlag = false;
    HANDLE thread = ListenerThread.exchange(INVALID_HANDLE_VALUE);
    if (thread == INVALID_HANDLE_VALUE)
        return;
    // The listener ends within one poll of the detector queue once the flag
    // is clear. One stuck elsewhere may hold the cache's lock: it is left to
    // end with the process, never cut off.
    if (WaitForSingleObject(thread, 3000) != WAIT_OBJECT_0)
        LogPrint(1, kSource, __LINE__, L"The listener did not stop; left to end with the program");
    CloseHandle(thread);
}

size_t EventManager::PendingTaskCount()
{
    std::lock_guard<std::mutex> lock(m_tasksMutex);
    return m_tasks.size();
}

std::vector<DialogTaskPtr> EventManager::PendingTasks()
{
    std::lock_guard<std::mutex> lock(m_tasksMutex);
    return m_tasks;
}

bool EventManager::ReadQuitMessage()
{
    if (m_mailslot == INVALID_HANDLE_VALUE)
        return false;
    DWORD next = 0;
    DWORD count = 0;
    if (!GetMailslotInfo(m_mailslot, nullptr, &next, &count, nullptr) || count < 1 || next == 0 ||
        next == MAILSLOT_NO_MESSAGE)
        return false;
    DWORD read = 0;
    if (!ReadFile(m_mailslot, m_mailslotBuffer, sizeof(m_mailslotBuffer), &read, nullptr))
        return false;
    // Only the quit text itself, with or without its NUL, counts.
    const DWORD textBytes = HelperQuitBytes - sizeof(wchar_t);
    if (read != textBytes && read != HelperQuitBytes)
        return false;
    if (memcmp(m_mailslotBuffer, HelperQuitText, textBytes) != 0)
        return false;
    return read == textBytes || (m_mailslotBuffer[textBytes] == 0 && m_mailslotBuffer[textBytes + 1] == 0);
}

DialogTaskPtr EventManager::WaitForTask()
{
    if (!HelperRunFlag)
        return nullptr;
    int rounds = 0;
    for (;;)
    {
        // Readiness is decided on a copy: the test may look into the cache,
        // whose lock must never be taken while the task list is held.
        std::vector<DialogTaskPtr> snapshot = PendingTasks();
        for (const DialogTaskPtr& task : snapshot)
        {
            if (!task->IsReady())
                continue;
            {
                std::lock_guard<std::mutex> lock(m_tasksMutex);
                for (size_t i = 0; i < m_tasks.size(); ++i)
                    if (m_tasks[i] == task)
                    {
                        m_tasks.erase(m_tasks.begin() + i);
                        break;
                    }
            }
            if (!task->done)
                return task;
        }
        Sleep(2000);
        if (SettingsChangedFlag)
        {
            StartListener();
            SettingsChangedFlag = false;
        }
        if (rounds >= kRoundsPerPeriodicCheck)
        {
            rounds = 0;
            HANDLE pro = OpenMutexA(READ_CONTROL, FALSE, "GlobalKajuHelperProMutex");
            if (pro)
            {
                CloseHandle(pro);
                return nullptr;
            }
            PeriodicCheck();
        }
        else
            ++rounds;
        if (ReadQuitMessage())
            HelperRunFlag = false;
        if (NotificationQueue::Count() >= 1 && NotificationThreadId)
            PostThreadMessageW(NotificationThreadId, kWakeNotificationThread, 0, 0);
        if (!HelperRunFlag)
            return nullptr;
    }
}

void EventManager::QueueTask(DialogTaskPtr task)
{
    if (!task)
        return;
    if (ReadNeverShowAgainMask() & (1u << task->kind))
        return;
    std::lock_guard<std::mutex> lock(m_tasksMutex);
    if (task->kind == LeftoversDetected && !m_tasks.empty())
    {
        size_t leftovers = 0;
        for (const DialogTaskPtr& pending : m_tasks)
        {
            if (pending->kind != LeftoversDetected)
                continue;
            if (pending->app && task->app && pending->app->m_strDisplayName == task->app->m_strDisplayName)
                return;
            ++leftovers;
        }
        if (leftovers >= kMaxLeftoverTasks)
            return;
    }
    m_tasks.push_back(std::move(task));
}

bool EventManager::IsKindSuppressedOrQueued(int kind)
{
    if (ReadNeverShowAgainMask() & (1u << kind))
        return true;
    std::lock_guard<std::mutex> lock(m_tasksMutex);
    for (const DialogTaskPtr& task : m_tasks)
        if (task->kind == kind)
            return true;
    return false;
}

long long EventManager::NextNotificationTime()
{
    long long t = NowSeconds();
    t = t ? t + 5 : 0;
    for (long long s : m_notificationSchedule)
        if ((t > s ? t - s : s - t) < 3600)
            t = s + 3600;
    m_notificationSchedule.push_back(t);
    return t;
}

void EventManager::PeriodicCheck()
{
    HWND window = CurrentNotificationWindow;
    if (window && IsWindow(window))
        return;
    const DateText today = DateText::FromTime(NowSeconds());
    if (!today.IsValid())
        return;
    std::wstring lastNotification;
    if (ReadHelperString(kHelperSection, L"LastNotificationDate", lastNotification) && lastNotification == today.Text())
        return;
    if (!IsKindSuppressedOrQueued(Advert))
    {
        if (std::shared_ptr<Advertisement> advert = GetAdvertIfDue())
        {
            DialogTaskPtr task = DialogTask::Create(Advert);
            task->notBefore = NextNotificationTime();
            task->advertisement = advert;
            QueueTask(task);
            return;
        }
    }
    QueueTask(CheckNewVersion());
}

DialogTaskPtr EventManager::CheckNewVersion()
{
    if (IsKindSuppressedOrQueued(NewVersion))
        return nullptr;
    std::shared_ptr<UpdateInfo> info = GetUpdateInfo();
    if (!info)
        return nullptr;
    std::wstring lastAnnounced;
    if (ReadHelperString(kHelperSection, L"Last Version Notification", lastAnnounced) &&
        lastAnnounced == info->latestVersion)
        return nullptr;
    DialogTaskPtr task = DialogTask::Create(NewVersion);
    task->notBefore = NextNotificationTime();
    task->updateInfo = info;
    return task;
}

void EventManager::StartListener()
{
    DWORD mask = 0;
    if (!ReadSettingDword(kHelperSection, L"NeverShowAgain", mask))
        WriteSettingDword(kHelperSection, L"NeverShowAgain", 0);
    else if (mask & kListenerOffBit)
    {
        ListenerRunFlag = false;
        HANDLE thread = ListenerThread.exchange(INVALID_HANDLE_VALUE);
        if (thread != INVALID_HANDLE_VALUE)
        {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        return;
    }
    if (ListenerThread != INVALID_HANDLE_VALUE)
        return;
    ListenerRunFlag = true;
    HANDLE thread = CreateThread(nullptr, 0, ListenerLoop, this, 0, nullptr);
    if (!thread)
        LogPrint(1, kSource, __LINE__, L"Failed to create the listener thread!");
    else
        ListenerThread = thread;
}

DWORD WINAPI EventManager::ListenerLoop(LPVOID self)
{
    EventManager* manager = static_cast<EventManager*>(self);
    while (ListenerRunFlag)
    {
        ProcessInfoPtr proc = NextProcessEvent();
        if (!proc)
        {
            if (!ListenerRunFlag)
                break;
            if (NullEventLines++ < kMaxNullLines)
                LogPrint(1, kSource, __LINE__, L"Unexpected nullptr! %d", GetLastError());
            Sleep(200);
            continue;
        }
        manager->HandleProcessEvent(proc);
    }
    UnloadDetector();
    return 0;
}

void EventManager::HandleProcessEvent(const ProcessInfoPtr& proc)
{
    if (IsExcludedProcess(proc->imagePath))
        return;
    HelperAppPtr app;
    ClassifyProcess(proc, app);
    if (proc->state != UninstallerProcess || !app)
        return;
    DialogTaskPtr task = DialogTask::Create(LeftoversDetected);
    if (!task)
        return;
    task->AttachDetection(app, proc);
    task->app = app;
    LogPrint(LOG_LEVEL_INFO, kSource, __LINE__, L"Uninstaller of %s recognised (process %lu)",
             app->m_strDisplayName.c_str(), static_cast<unsigned long>(proc->processId));
    QueueTask(task);
}

bool EventManager::IsExcludedProcess(const std::wstring& imagePath) const
{
    const std::wstring path = LowerCase(imagePath);
    for (const std::wstring& rundll : m_rundllPaths)
    {
        size_t at = path.find(rundll);
        if (at == 0 || at == 4)
            return false;
    }
    for (const std::wstring& folder : m_windowsFolders)
    {
        size_t at = path.find(folder);
        if (at == 0 || at == 4)
            return true;
    }
    for (const std::wstring& name : m_excludedNames)
        if (path.find(name) != std::wstring::npos)
            return true;
    return false;
}

void EventManager::MarkTasksDone(bool (*match)(const DialogTask&, const void*), const void* context)
{
    std::lock_guard<std::mutex> lock(m_tasksMutex);
    for (const DialogTaskPtr& task : m_tasks)
        if (task->kind == LeftoversDetected && match(*task, context))
            task->done = true;
}

void EventManager::ClassifyProcess(const ProcessInfoPtr& proc, HelperAppPtr& app)
{
    if (proc->state != NewProcess && proc->state != RepeatedStart && proc->state != HostChildProcess)
        return;
    if (proc->imagePath.empty())
    {
        proc->state = NewProcess;
        return;
    }
    std::wstring reinstalledProduct;
    {
        std::lock_guard<std::mutex> lock(InstalledAppsCacheMutex());
        InstalledAppsCache& cache = InstalledAppsCache::Get(true);
        proc->arguments = Trim(proc->arguments);
        const std::wstring fileOfImage = LastComponent(proc->imagePath);
        for (auto& entry : cache.ByKeyPath)
            for (const HelperAppPtr& x : entry.second)
            {
                if (x->UninstallerPath.empty())
                    continue;
                x->UninstallerArguments = Trim(x->UninstallerArguments);
                const bool a = x->UninstallerPath == proc->imagePath;
                const bool b = x->UninstallerPath == fileOfImage;
                const bool c = x->UninstallerArguments == proc->arguments;
                const bool d = proc->arguments.find(x->UninstallerPath) != std::wstring::npos;
                if (((a || b) && c) || d)
                {
                    if (IsCurrentlyUninstalling(x->m_strDisplayName))
                        proc->state = NewProcess;
                    else
                    {
                        CompleteProgramLocation(*x);
                        app = x;
                        proc->state = UninstallerProcess;
                    }
                    return;
                }
            }
        std::shared_ptr<CDetectedInstaller> info = RecogniseInstallerCommand(proc->imagePath, proc->arguments);
        if (info)
        {
            HelperAppPtr found;
            if (MatchDetectedInstaller(*info, cache, found))
            {
                if (IsCurrentlyUninstalling(found->m_strDisplayName))
                    proc->state = NewProcess;
                else
                {
                    CompleteProgramLocation(*found);
                    app = found;
                    proc->state = UninstallerProcess;
                }
                return;
            }
            if (info->uninstallFlag == 1)
                reinstalledProduct = info->productCode;
        }
    }
    // The task list is taken only after the cache lock is given back.
    if (!reinstalledProduct.empty())
        MarkTasksDone(
            [](const DialogTask& task, const void* code) {
                return task.app &&
                       _wcsicmp(task.app->m_strKeyName.c_str(), static_cast<const std::wstring*>(code)->c_str()) == 0;
            },
            &reinstalledProduct);
    if (proc->imagePath.empty() || proc->productName.empty() || proc->fileName.empty() ||
        LowerCase(proc->fileName).compare(0, 7, L"msiexec") == 0)
        return;
    MarkTasksDone(
        [](const DialogTask& task, const void* context) {
            const ProcessInfo& p = *static_cast<const ProcessInfo*>(context);
            if (!task.scanStarted || !task.process || task.process->productName.empty())
                return false;
            const ProcessInfo& q = *task.process;
            return ContainsEither(WithoutBitness(p.productName), WithoutBitness(q.productName)) ||
                   ContainsEither(p.companyName, q.companyName) || p.fileName == q.fileName;
        },
        proc.get());
}
