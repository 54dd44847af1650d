/*
 * Starts a program and waits until it and the processes it starts have ended. Start puts the
 * suspended program into a job whose messages go to a completion port; Wait sleeps on that port
 * and asks TreeEnded after each wake, so the messages only prompt a look and do not decide the
 * result. A default browser or Windows Explorer left in the job does not hold up the wait. Without
 * a job only the first process is waited for. Start has to come before Wait, which otherwise
 * answers Ended at once.
 */
#include "core/ProcessTree.h"

#include <algorithm>
#include <vector>

#include "core/SystemServices.h"

namespace {

// Completion keys: the job's own messages, and the packet that a set cancel
// event posts.
const ULONG_PTR kJobKey = 1;
const ULONG_PTR kCancelKey = 2;
// The job's messages say when to look again; their delivery is not promised,
// so the tree is also looked at this often.
const DWORD kRecheckMs = 1000;
// Process ids read from the job at once; a tree of more is still running.
const DWORD kListedIds = 256;

bool SameText(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

std::wstring FileNameOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring ImagePathOf(DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return std::wstring();
    wchar_t path[MAX_PATH * 4] = {};
    DWORD size = static_cast<DWORD>(std::size(path));
    const BOOL read = QueryFullProcessImageNameW(process, 0, path, &size);
    CloseHandle(process);
    return read ? std::wstring(path, size) : std::wstring();
}

std::wstring WindowsFolder()
{
    wchar_t folder[MAX_PATH] = {};
    const UINT n = GetWindowsDirectoryW(folder, MAX_PATH);
    return n == 0 || n >= MAX_PATH ? std::wstring() : std::wstring(folder, n);
}

VOID CALLBACK PostCancelPacket(PVOID port, BOOLEAN)
{
    PostQueuedCompletionStatus(static_cast<HANDLE>(port), 0, kCancelKey, nullptr);
}

bool IsSet(HANDLE event)
{
    return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// Time left until the deadline (GetTickCount64), INFINITE without one.
DWORD TimeLeft(ULONGLONG deadline)
{
    if (deadline == 0)
        return INFINITE;
    const ULONGLONG now = GetTickCount64();
    // Capped one below INFINITE so that a distant deadline is not taken for none; a deadline of
    // 10000 at tick 9400 leaves 600 ms.
    return now >= deadline ? 0 : static_cast<DWORD>((std::min<ULONGLONG>)(deadline - now, INFINITE - 1));
}

} // namespace

// The browser is matched by file name alone, Explorer by its full path: with C:\Windows as the
// folder, C:\Windows\explorer.exe counts and D:\Tools\explorer.exe does not, unless that is the
// browser's name. An empty path, as from an unreadable process, answers false, so such a process
// keeps the wait going.
bool IsProcessLeftOpenAfterUninstall(const std::wstring& imagePath, const std::wstring& browser,
                                     const std::wstring& windowsFolder)
{
    if (imagePath.empty())
        return false;
    if (!browser.empty() && SameText(FileNameOf(imagePath), browser))
        return true;
    return !windowsFolder.empty() && SameText(imagePath, windowsFolder + L"\\explorer.exe");
}

ProcessTree::~ProcessTree()
{
    // Closing the job ends none of its processes, since MakeJob sets no kill-on-close limit.
    CloseJob();
    if (m_process)
        CloseHandle(m_process);
}

bool ProcessTree::MakeJob()
{
    m_job = CreateJobObjectW(nullptr, nullptr);
    m_port = m_job ? CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1) : nullptr;
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association = {reinterpret_cast<PVOID>(kJobKey), m_port};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    // Lets a child created with CREATE_BREAKAWAY_FROM_JOB leave the job; without this limit its
    // creation would fail. Such a child is not waited for.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    if (m_port &&
        SetInformationJobObject(m_job, JobObjectAssociateCompletionPortInformation, &association,
                                sizeof association) &&
        SetInformationJobObject(m_job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return true;
    CloseJob();
    return false;
}

void ProcessTree::CloseJob()
{
    if (m_job)
        CloseHandle(m_job);
    if (m_port)
        CloseHandle(m_port);
    // A null job is what makes Wait fall back to the first process.
    m_job = m_port = nullptr;
}

bool ProcessTree::Start(LPCWSTR application, const std::wstring& commandLine)
{
    if (m_process)
        return false;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    PROCESS_INFORMATION process = {};
    // Suspended until it is in the job, so that none of its processes
    // escapes the wait.
    if (!CreateProcessW(application, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &process))
        return false;
    // A job that cannot be made or joined does not stop the start: the program still runs and Wait
    // watches it alone.
    if (MakeJob() && !AssignProcessToJobObject(m_job, process.hProcess))
        CloseJob();
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    m_process = process.hProcess;
    m_processId = process.dwProcessId;
    return true;
}

bool ProcessTree::TreeEnded() const
{
    // The first process has to be gone whatever its image is; the exception for the browser and
    // Explorer covers only the others.
    if (WaitForSingleObject(m_process, 0) != WAIT_OBJECT_0)
        return false;
    struct
    {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[kListedIds - 1];
    } ids = {};
    ids.list.NumberOfAssignedProcesses = kListedIds;
    if (!QueryInformationJobObject(m_job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr))
    {
        // Reached, for instance, when the ids do not fit the buffer; the tree then counts as ended
        // only if no process is active.
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION counts = {};
        return QueryInformationJobObject(m_job, JobObjectBasicAccountingInformation, &counts, sizeof counts,
                                         nullptr) &&
               counts.ActiveProcesses == 0;
    }
    if (ids.list.NumberOfProcessIdsInList == 0)
        return true;
    if (ids.list.NumberOfProcessIdsInList < ids.list.NumberOfAssignedProcesses)
        return false;
    const std::wstring browser = GetDefaultBrowser(nullptr);
    const std::wstring windows = WindowsFolder();
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i)
    {
        const DWORD id = static_cast<DWORD>(ids.list.ProcessIdList[i]);
        if (!IsProcessLeftOpenAfterUninstall(ImagePathOf(id), browser, windows))
            return false;
    }
    return true;
}

ProcessTree::WaitResult ProcessTree::WaitForProcessOnly(HANDLE cancel, DWORD timeoutMs) const
{
    HANDLE waits[2] = {m_process, cancel};
    const DWORD woke = WaitForMultipleObjects(cancel ? 2 : 1, waits, FALSE, timeoutMs);
    // If both handles are signalled the lower index wins, so here an ended process goes before a
    // cancel. A failed wait comes out as TimedOut.
    if (woke == WAIT_OBJECT_0)
        return WaitResult::Ended;
    return woke == WAIT_OBJECT_0 + 1 ? WaitResult::Cancelled : WaitResult::TimedOut;
}

ProcessTree::WaitResult ProcessTree::Wait(HANDLE cancel, DWORD timeoutMs)
{
    if (!m_process)
        return WaitResult::Ended;
    if (IsSet(cancel))
        return WaitResult::Cancelled;
    if (!m_job)
        return WaitForProcessOnly(cancel, timeoutMs);
    // A set cancel event posts a packet of its own to the port, which ends
    // the wait below at once.
    HANDLE cancelWait = nullptr;
    // The event has to stay set: the packet only wakes the loop, which then reads the event again.
    if (cancel && !RegisterWaitForSingleObject(&cancelWait, cancel, PostCancelPacket, m_port, INFINITE,
                                               WT_EXECUTEONLYONCE | WT_EXECUTEINWAITTHREAD))
        cancelWait = nullptr;
    const ULONGLONG deadline = timeoutMs == INFINITE ? 0 : GetTickCount64() + timeoutMs;
    WaitResult result = WaitResult::TimedOut;
    for (;;)
    {
        if (IsSet(cancel))
        {
            result = WaitResult::Cancelled;
            break;
        }
        // Looked at before the time left, so a timeout of 0 still gets one look at the tree.
        if (TreeEnded())
        {
            result = WaitResult::Ended;
            break;
        }
        const DWORD left = TimeLeft(deadline);
        if (left == 0)
            break;
        // A cancel that could not be registered is looked at each round.
        const DWORD slice = (std::min)(left, kRecheckMs);
        DWORD message = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED detail = nullptr;
        // Result and key are not examined: a job message, the cancel packet and an elapsed slice
        // all lead to the same new look.
        GetQueuedCompletionStatus(m_port, &message, &key, &detail, slice);
    }
    // Waits for a callback still running, so that none posts to the port after it is closed.
    if (cancelWait)
        UnregisterWaitEx(cancelWait, INVALID_HANDLE_VALUE);
    return result;
}
