/*
 * Follows process starts reported by a driver and tells whether a started process, or anything
 * descended from it, still runs. NextProcessEvent starts the reader on demand: it loads the
 * driver, opens its device and creates a thread that turns raw buffers into linked ProcessInfo
 * records and queues them for NextProcessEvent to hand out. The records live in tables shared by
 * both threads under one recursive lock, while the queue and the reader pointer have mutexes of
 * their own. Driver and system calls go through a replaceable DetectorOps table. UnloadDetector
 * detaches and stops the reader, after which NextProcessEvent may start a new one.
 */
#include "helper/Sources/ProcessDetector.h"

#include <cwctype>

#include "core/CVersion.h"
#include "core/LogFile.h"
#include "core/SystemServices.h"
#include "helper/Sources/HelperGlobals.h"
#include "scanner/HelperUtils.h"

const wchar_t kDetectorService[] = L"kajuprocessdetector";
const wchar_t kDetectorInf[] = L"KajuProcessDetector.inf";

namespace {

const wchar_t kSource[] = L"ProcessDetector";
// A child whose parent's file name is in this list becomes HostChildProcess instead of
// ChildProcess, see the ProcessInfo constructor.
const wchar_t* const kHostProcessNames[] = {L"msiexec.exe",  L"msiexec32.exe", L"rundll.exe",        L"rundll32.exe",
                                            L"dllhost.exe", L"dllhost32.exe", L"systemsettings.exe"};
// Lower bound for the table size at which Create prunes, so a small table is not scanned on every
// process start.
constexpr size_t kMinPruneThreshold = 256;

// FNV-1a, as the tables of the detector hash their keys.
struct Fnv1a
{
    static size_t Bytes(const void* data, size_t n)
    {
        const BYTE* p = static_cast<const BYTE*>(data);
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 16777619u;
        return h;
    }
    size_t operator()(DWORD id) const { return Bytes(&id, sizeof(id)); }
    // Hashes the raw characters, and key equality is case-sensitive too, so paths must be
    // lowercased before they are used as keys; SplitCommand does that.
    size_t operator()(const std::wstring& s) const { return Bytes(s.data(), s.size() * sizeof(wchar_t)); }
};

using GroupsByPath = std::unordered_map<std::wstring, std::shared_ptr<SameImageGroup>, Fnv1a>;

// The tables and the links between records (children, groups) are written
// by the reader thread and walked by the event loop: one lock for all.
struct ProcessTables
{
    // Recursive because Create holds it while calling MarkRepeated and PruneEndedProcesses, which
    // take it again.
    std::recursive_mutex lock;
    std::unordered_map<DWORD, ProcessInfoPtr, Fnv1a> processes;
    // Keyed by parent process id, then by image path. The groups hold weak pointers, so they do
    // not keep a record alive.
    std::unordered_map<DWORD, GroupsByPath, Fnv1a> groups;
    size_t pruneThreshold = kMinPruneThreshold;

    ProcessTables()
    {
        processes.max_load_factor(1.0f);
        processes.rehash(8);
        groups.max_load_factor(1.0f);
        groups.rehash(8);
    }
};

ProcessTables& Tables()
{
    static ProcessTables tables;
    return tables;
}

std::wstring LastComponent(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

void TrimTrailingBlanks(std::wstring& text)
{
    while (!text.empty() && text.back() == L' ')
        text.pop_back();
}

bool IsHostProcessName(const std::wstring& name)
{
    for (const wchar_t* host : kHostProcessNames)
        if (_wcsicmp(name.c_str(), host) == 0)
            return true;
    return false;
}

// Removes expired members from the group of this parent and path, then the group and the parent's
// entry once they are empty. The caller must hold the table lock and must already have released
// the record, or its weak pointer has not expired yet and stays. imagePath must not refer into the
// released record.
void DropFromGroups(ProcessTables& t, DWORD parentId, const std::wstring& imagePath)
{
    auto byParent = t.groups.find(parentId);
    if (byParent == t.groups.end())
        return;
    auto byPath = byParent->second.find(imagePath);
    if (byPath != byParent->second.end())
    {
        SameImageGroup& group = *byPath->second;
        for (size_t i = 0; i < group.size();)
            if (group[i].expired())
                group.erase(group.begin() + i);
            else
                ++i;
        if (group.empty())
            byParent->second.erase(byPath);
    }
    if (byParent->second.empty())
        t.groups.erase(byParent);
}

// --- System operations of the real driver ----------------------------------

using FilterFunction = HRESULT(WINAPI*)(LPCWSTR);

// Looks the function up at run time, so the helper starts even where the library or the export is
// absent. The library is loaded once and stays loaded; null makes the two callers below return a
// "procedure not found" error.
FilterFunction FilterEntry(const char* name)
{
    static HMODULE fltlib = LoadLibraryW(L"fltlib.dll");
    return fltlib ? reinterpret_cast<FilterFunction>(reinterpret_cast<void*>(GetProcAddress(fltlib, name))) : nullptr;
}

HRESULT SystemFilterLoad(LPCWSTR name)
{
    FilterFunction load = FilterEntry("FilterLoad");
    return load ? load(name) : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
}

HRESULT SystemFilterUnload(LPCWSTR name)
{
    FilterFunction unload = FilterEntry("FilterUnload");
    return unload ? unload(name) : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
}

bool EnablePrivilege(HANDLE token, LPCWSTR name)
{
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid))
        return false;
    if (!AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr))
        return false;
    // AdjustTokenPrivileges also reports success when the token does not hold the privilege; only
    // the last error tells the two apart.
    return GetLastError() == ERROR_SUCCESS;
}

bool SystemEnablePrivileges()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    bool ok = EnablePrivilege(token, L"SeDebugPrivilege") && EnablePrivilege(token, L"SeLoadDriverPrivilege");
    CloseHandle(token);
    return ok;
}

bool SystemRunAndWait(const std::wstring& application, const std::wstring& commandLine)
{
    // CreateProcessW may write into its command line, so it gets a writable, zero-terminated copy.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info))
        return false;
    // Waits without a time limit. The result says that the program was started and has ended, not
    // that it succeeded: its exit code is not looked at.
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

bool SystemFileExists(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

HANDLE SystemOpenDevice()
{
    // Opened without sharing and without overlapped I/O, so a read blocks the reader thread.
    // UnloadDetector has to cancel that read to get the thread to stop.
    return CreateFileW(L"\\\\.\\KajuDetector", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool SystemReadRecord(HANDLE device, BYTE* buffer, DWORD size, DWORD& returned)
{
    returned = 0;
    return DeviceIoControl(device, kDetectorIoctl, nullptr, 0, buffer, size, &returned, nullptr) != FALSE;
}

// The last entry, cancelRead, is null for the real driver; UnloadDetector then cancels the
// thread's blocking call with CancelSynchronousIo.
const DetectorOps kSystemOps = {SystemFilterLoad, SystemFilterUnload, SystemEnablePrivileges, SystemRunAndWait,
                                SystemFileExists, SystemOpenDevice,   SystemReadRecord,       nullptr};

DetectorOps& Ops()
{
    static DetectorOps ops = kSystemOps;
    return ops;
}

std::wstring SystemFolder()
{
    wchar_t folder[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    // When the buffer is too small the call returns the size it needs and not a length, so a value
    // of MAX_PATH or more counts as failure, as 0 does.
    return n > 0 && n < MAX_PATH ? std::wstring(folder) : std::wstring(L"C:\\Windows\\System32");
}

// --- The reader ------------------------------------------------------------

struct ReaderHolder
{
    // Guards the pointer below. Where both are needed it is taken before the reader's
    // pendingMutex; keep that order to avoid a deadlock.
    std::mutex lock;
    DetectorReader* reader = nullptr;
};

ReaderHolder& Holder()
{
    static ReaderHolder holder;
    return holder;
}

DWORD WINAPI DetectorReaderLoop(LPVOID argument)
{
    DetectorReader* reader = static_cast<DetectorReader*>(argument);
    const DetectorOps& ops = CurrentDetectorOps();
    while (HelperRunFlag && !reader->stop)
    {
        DWORD returned = 0;
        if (!ops.readRecord(reader->device, reader->buffer.data(), kDetectorBufferBytes, returned))
        {
            // A read cancelled by UnloadDetector ends up here, so the stop flag is checked before
            // the pause. Other failures wait 100 ms, which keeps a failing device from spinning
            // the thread.
            if (reader->stop)
                break;
            Sleep(100);
            continue;
        }
        if (!HelperRunFlag || reader->stop)
            break;
        // Records are built into a local queue first. Building one may read a file's version data,
        // and doing that under pendingMutex would block NextProcessEvent meanwhile.
        std::deque<ProcessInfoPtr> fresh;
        HandleDetectorRecord(reader->buffer.data(), returned, fresh);
        if (fresh.empty())
            continue;
        std::lock_guard<std::mutex> lock(reader->pendingMutex);
        for (ProcessInfoPtr& p : fresh)
            reader->pending.push_back(std::move(p));
    }
    return 0;
}

} // namespace

// A process that cannot be opened, or whose exit code cannot be read, counts as ended.
bool HasProcessEnded(DWORD id)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process)
        return true;
    DWORD code = 0;
    bool ended = !GetExitCodeProcess(process, &code) || code != STILL_ACTIVE;
    CloseHandle(process);
    return ended;
}

// --- ProcessInfo -------------------------------------------------------------

void SplitCommand(const std::wstring& command, std::wstring& path, std::wstring& arguments, std::wstring* fileName)
{
    // The command is cut at the first blank after the extension, so blanks in folder names do no
    // harm. For example, "C:\My App\Setup.exe" /S with its quotes gives arguments /S, fileName
    // Setup.exe and path c:\my app\setup.exe. Without an extension or a later blank, the whole
    // command is the path and arguments is left as passed in.
    size_t dot = command.find(L".exe");
    if (dot == std::wstring::npos)
        dot = command.find(L".EXE");
    path = command;
    if (dot != std::wstring::npos)
    {
        size_t blank = command.find(L' ', dot);
        if (blank != std::wstring::npos)
        {
            arguments = command.substr(blank + 1);
            path = command.substr(0, blank);
        }
    }
    std::wstring unquoted;
    for (wchar_t c : path)
        if (c != L'"')
            unquoted += c;
    path = unquoted;
    TrimTrailingBlanks(arguments);
    TrimTrailingBlanks(path);
    if (path.compare(0, 4, L"\\??\\") == 0)
        path.erase(0, 4);
    // Taken before the lowercasing below, so the file name keeps its original case while the path
    // does not.
    if (fileName)
        *fileName = LastComponent(path);
    for (wchar_t& c : path)
        if (c < 128)
            c = static_cast<wchar_t>(towlower(c));
}

ProcessInfo::ProcessInfo(const std::wstring& command, DWORD id, DWORD parentId)
    : processId(id), parentProcessId(parentId)
{
    SplitCommand(command, imagePath, arguments, &fileName);
    // Installer processes started from different folders share one image path this way, and so
    // fall into the same group under one parent.
    if (LastComponent(imagePath) == L"msiexec.exe")
        imagePath = L"msiexec.exe";
    // A file's version data can take long to read (a slow or stalled disk):
    // read before the tables are locked, so a stall never holds the lock.
    if (!imagePath.empty())
    {
        CVersion version(imagePath.c_str());
        if (version.Read())
        {
            version.GetProductName(productName);
            version.GetFileVersionText(fileVersion);
            version.GetCompanyName(companyName);
        }
    }
    ProcessTables& t = Tables();
    std::lock_guard<std::recursive_mutex> lock(t.lock);
    auto found = t.processes.find(parentId);
    if (found != t.processes.end())
    {
        parent = found->second;
        // The state keeps its initial value when the parent is unknown or is itself still
        // NewProcess. Otherwise the parent's file name decides: a child of rundll32.exe becomes
        // HostChildProcess.
        if (found->second->state != NewProcess)
            state = IsHostProcessName(LastComponent(found->second->imagePath)) ? HostChildProcess : ChildProcess;
    }
}

ProcessInfo::~ProcessInfo()
{
    // The handle is opened by IsRunning and owned by the record; both null and
    // INVALID_HANDLE_VALUE mean there is nothing to close.
    if (handle != INVALID_HANDLE_VALUE && handle)
        CloseHandle(handle);
}

ProcessInfoPtr ProcessInfo::Create(const std::wstring& command, DWORD id, DWORD parentId)
{
    // Built (its version data read) before the tables are locked.
    ProcessInfoPtr record = std::make_shared<ProcessInfo>(command, id, parentId);
    ProcessTables& t = Tables();
    std::lock_guard<std::recursive_mutex> lock(t.lock);
    // Finds repeated starts of one image by one parent. The first start leaves an empty group
    // here; the second finds the first record by the table scan below and puts both in the group;
    // the third finds the group filled and just joins it. The newcomer is marked repeated, while
    // the earlier record keeps its state.
    std::shared_ptr<SameImageGroup>& group = t.groups[parentId][record->imagePath];
    if (!group)
        group = std::make_shared<SameImageGroup>();
    if (!group->empty())
    {
        group->push_back(record);
        record->sameImageGroup = group;
        record->MarkRepeated();
    }
    else
    {
        for (auto& entry : t.processes)
        {
            const ProcessInfoPtr& r = entry.second;
            if (r->parentProcessId != parentId || r->imagePath != record->imagePath)
                continue;
            *group = {record, r};
            record->sameImageGroup = group;
            r->sameImageGroup = group;
            record->MarkRepeated();
        }
    }
    // The parent's children map owns the record as well, which PruneEndedProcesses takes into
    // account when it counts references.
    if (ProcessInfoPtr p = record->Parent())
        p->children[id] = record;
    // Entered after the scan above, so the record cannot match itself. A process id used again
    // replaces the older record in the table.
    t.processes[id] = record;
    // Pruning may erase groups, so the group reference above must not be used from here on. The
    // new record survives because the local pointer still holds it. The next limit is twice what
    // is left, at least 256: 200 survivors give 400, 100 give 256. This keeps full scans rare when
    // many processes stay alive.
    if (t.processes.size() >= t.pruneThreshold)
    {
        PruneEndedProcesses();
        t.pruneThreshold = (std::max)(kMinPruneThreshold, t.processes.size() * 2);
    }
    return record;
}

// Marks the record and all its descendants, taking the recursive lock again at each level.
void ProcessInfo::MarkRepeated()
{
    std::lock_guard<std::recursive_mutex> lock(Tables().lock);
    state = RepeatedStart;
    for (auto& child : children)
        child.second->MarkRepeated();
}

// Tells whether a running wrapper process should no longer count as running. Up to and including
// the deadline, in seconds, the answer is false.
bool IsIgnorableWrapperProcess(const ProcessInfo& p, long long deadline)
{
    if (NowSeconds() <= deadline)
        return false;
    if (p.imagePath == L"aliyunwrapexe.exe")
        return true;
    if (!p.imagePath.empty())
        return false;
    std::wstring lower = p.arguments;
    for (wchar_t& c : lower)
        c = static_cast<wchar_t>(towlower(c));
    // With no image path, the wrapper is looked for in the arguments. The backslash and the blank
    // make sure a whole file name followed by something is matched, and position 0 is refused
    // because a folder must come before it. In c:\x\aliyunwrapexe.exe /s the match is at 4, so the
    // result is true.
    size_t at = lower.find(L"\\aliyunwrapexe.exe ");
    return at != std::wstring::npos && at != 0;
}

bool ProcessInfo::IsRunning(long long deadline)
{
    // Once found ended, a record stays ended. A later process that gets the same id cannot bring
    // it back to life.
    if (!alive)
        return false;
    if (handle == INVALID_HANDLE_VALUE)
    {
        // The handle is opened at the first check and kept, so later checks ask about the same
        // process even if its id is reused. Where full access is refused, limited rights are
        // enough to read the exit code. If both fail, the process counts as ended for good.
        handle = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
        if (!handle)
            handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, processId);
        if (!handle)
            handle = INVALID_HANDLE_VALUE;
    }
    DWORD code = 0;
    alive = handle != INVALID_HANDLE_VALUE && GetExitCodeProcess(handle, &code) && code == STILL_ACTIVE;
    // alive is left true here, so the record is not written off: a later call with a later
    // deadline can still return true.
    if (alive && IsIgnorableWrapperProcess(*this, deadline))
        return false;
    return alive;
}

// Checks the process and its children but not its own same-image group. IsTreeAlive calls this for
// group members, so two members do not keep asking each other in circles.
bool ProcessInfo::IsRunningOrChildRunning(long long deadline)
{
    if (IsRunning(deadline))
        return true;
    // The children are copied under the lock and checked after it is released, as the checks open
    // processes and recurse. The copies also keep the records from being pruned meanwhile.
    std::vector<ProcessInfoPtr> kids;
    {
        std::lock_guard<std::recursive_mutex> lock(Tables().lock);
        for (auto& child : children)
            kids.push_back(child.second);
    }
    for (const ProcessInfoPtr& child : kids)
        if (child->IsTreeAlive(deadline))
            return true;
    return false;
}

// True while the process, a child's tree, or another start of the same image by the same parent is
// alive.
bool ProcessInfo::IsTreeAlive(long long deadline)
{
    if (IsRunning(deadline))
        return true;
    std::vector<ProcessInfoPtr> kids;
    std::vector<ProcessInfoPtr> group;
    {
        std::lock_guard<std::recursive_mutex> lock(Tables().lock);
        for (auto& child : children)
            kids.push_back(child.second);
        if (sameImageGroup)
            for (const std::weak_ptr<ProcessInfo>& member : *sameImageGroup)
                if (ProcessInfoPtr p = member.lock())
                    group.push_back(p);
    }
    for (const ProcessInfoPtr& child : kids)
    {
        if (!child->IsTreeAlive(deadline))
            continue;
        // A live child that is the default browser does not count, so a web page opened by the
        // process does not keep its tree alive after it ends. When no default browser is known,
        // every live child counts.
        const std::wstring browser = GetDefaultBrowser(nullptr);
        if (browser.empty() || _wcsicmp(child->fileName.c_str(), browser.c_str()) != 0)
            return true;
    }
    for (const ProcessInfoPtr& member : group)
        if (member.get() != this && member->IsRunningOrChildRunning(deadline))
            return true;
    return false;
}

size_t ProcessTableSize()
{
    std::lock_guard<std::recursive_mutex> lock(Tables().lock);
    return Tables().processes.size();
}

size_t ProcessTablePruneThreshold()
{
    std::lock_guard<std::recursive_mutex> lock(Tables().lock);
    return Tables().pruneThreshold;
}

// Returns null when the id is not in the table.
ProcessInfoPtr FindProcessRecord(DWORD id)
{
    std::lock_guard<std::recursive_mutex> lock(Tables().lock);
    auto found = Tables().processes.find(id);
    return found == Tables().processes.end() ? nullptr : found->second;
}

size_t PruneEndedProcesses()
{
    ProcessTables& t = Tables();
    std::lock_guard<std::recursive_mutex> lock(t.lock);
    size_t pruned = 0;
    // Only records without children can go, so removing one may free its parent. With A, B and C
    // ended, B a child of A and C of B, C must go before B and B before A; passes repeat until one
    // removes nothing.
    for (bool again = true; again;)
    {
        again = false;
        for (auto it = t.processes.begin(); it != t.processes.end();)
        {
            const ProcessInfoPtr& record = it->second;
            ProcessInfoPtr parent = record->Parent();
            const bool inParent = parent && parent->children.count(record->processId) &&
                                  parent->children[record->processId] == record;
            // Held by the table, its parent's children and the local parent
            // lookup only: no task, queue or caller holds it.
            const long held = 1 + (inParent ? 1 : 0);
            // The cheap tests come first, so a process is opened only when nothing else holds its
            // record.
            if (!record->children.empty() || record.use_count() != held || !HasProcessEnded(record->processId))
            {
                ++it;
                continue;
            }
            // Copied because record refers into the table entry, which the erase below destroys.
            const DWORD parentId = record->parentProcessId;
            const std::wstring imagePath = record->imagePath;
            if (inParent)
                parent->children.erase(record->processId);
            // This drops the last owning reference, so the group's weak pointer has expired by the
            // time DropFromGroups looks for it. The link from the parent must be gone before this.
            it = t.processes.erase(it);
            DropFromGroups(t, parentId, imagePath);
            ++pruned;
            again = true;
        }
    }
    return pruned;
}

void ClearProcessTables()
{
    ProcessTables& t = Tables();
    std::lock_guard<std::recursive_mutex> lock(t.lock);
    // Records still held by a caller outlive the tables; without their child links they no longer
    // keep descendants alive.
    for (auto& entry : t.processes)
        entry.second->children.clear();
    t.processes.clear();
    t.groups.clear();
    t.pruneThreshold = kMinPruneThreshold;
}

// Reads one raw record: process id in bytes 0 to 3, parent id in bytes 4 to 7, then the command
// text. A record shorter than 8 bytes or with process id 0 returns false and leaves the queue
// unchanged.
bool HandleDetectorRecord(const BYTE* record, DWORD length, std::deque<ProcessInfoPtr>& pending)
{
    if (length < 8)
        return false;
    DWORD id = 0;
    DWORD parentId = 0;
    memcpy(&id, record, 4);
    memcpy(&parentId, record + 4, 4);
    if (id == 0)
        return false;
    const wchar_t* text = reinterpret_cast<const wchar_t*>(record + 8);
    // The text may lack a terminating zero, so its length is bounded by the bytes received: 28
    // bytes leave room for (28 - 8) / 2 = 10 characters.
    const size_t maxChars = (length - 8) / sizeof(wchar_t);
    size_t n = 0;
    while (n < maxChars && text[n])
        ++n;
    pending.push_back(ProcessInfo::Create(std::wstring(text, n), id, parentId));
    return true;
}

// --- Driver ------------------------------------------------------------------

const DetectorOps& SystemDetectorOps()
{
    return kSystemOps;
}

// Replaces the whole table without a lock. A running reader thread holds a reference to the same
// table, so make the switch while no reader exists.
void SetDetectorOps(const DetectorOps& ops)
{
    Ops() = ops;
}

const DetectorOps& CurrentDetectorOps()
{
    return Ops();
}

bool EnableDriverPrivileges()
{
    return CurrentDetectorOps().enablePrivileges();
}

std::wstring DriverInstallApplication()
{
    return SystemFolder() + L"\\rundll32.exe";
}

std::wstring DriverInstallCommandLine(const std::wstring& infPath)
{
    // CreateProcessW passes this line on as it stands, so the program's own path is repeated as
    // the first word, in quotes because it may contain blanks.
    return L"\"" + DriverInstallApplication() + L"\" SETUPAPI.DLL,InstallHinfSection DefaultInstall 132 " + infPath;
}

std::wstring ServiceStopApplication()
{
    return SystemFolder() + L"\\sc.exe";
}

bool LoadDetectorDriver()
{
    const DetectorOps& ops = CurrentDetectorOps();
    if (!ops.enablePrivileges())
        return false;
    HRESULT hr = ops.filterLoad(kDetectorService);
    // On this result the driver is installed from the INF file in the module's folder and loaded
    // once more. The second result also goes through the checks below.
    if (hr == static_cast<HRESULT>(0x80070002))
    {
        const std::wstring inf = GetModuleFolder() + L"\\" + kDetectorInf;
        if (!ops.fileExists(inf))
            return false;
        if (!ops.runAndWait(DriverInstallApplication(), DriverInstallCommandLine(inf)))
            return false;
        hr = ops.filterLoad(kDetectorService);
        if (hr == static_cast<HRESULT>(0x80070002))
            return false;
    }
    // The driver is unloaded and loaded again. If the unload fails, the instance already there is
    // kept and counts as loaded.
    if (hr == static_cast<HRESULT>(0x800700B7))
    {
        if (FAILED(ops.filterUnload(kDetectorService)))
            return true;
        return SUCCEEDED(ops.filterLoad(kDetectorService));
    }
    if (hr == static_cast<HRESULT>(0x80070420))
    {
        // Comes to the same as the case above: false only when the unload worked and the load
        // after it failed.
        if (SUCCEEDED(ops.filterUnload(kDetectorService)) && FAILED(ops.filterLoad(kDetectorService)))
            return false;
        return true;
    }
    // Any other result, failures included, is passed on as loaded; opening the device in
    // NextProcessEvent then decides whether the driver can be used.
    return true;
}

// Blocks until a record is queued and returns the oldest one. Returns null when the listener is
// told to stop, when the reader has been detached, or when there is no usable device.
ProcessInfoPtr NextProcessEvent()
{
    ReaderHolder& holder = Holder();
    DetectorReader* reader = nullptr;
    {
        std::lock_guard<std::mutex> lock(holder.lock);
        // The whole setup runs under the holder's lock, so concurrent callers cannot create two
        // readers, and UnloadDetector waits until setup is complete.
        if (!holder.reader && HelperRunFlag)
        {
            reader = new (std::nothrow) DetectorReader;
            if (!reader)
                return nullptr;
            if (LoadDetectorDriver())
            {
                reader->device = CurrentDetectorOps().openDevice();
                if (reader->device != INVALID_HANDLE_VALUE)
                {
                    HANDLE thread = CreateThread(nullptr, 0, DetectorReaderLoop, reader, 0, nullptr);
                    reader->readerThread = thread ? thread : INVALID_HANDLE_VALUE;
                }
            }
            // Stored even when the driver or device failed, so later calls return null at once
            // instead of repeating the setup. UnloadDetector clears it, which allows a new
            // attempt.
            holder.reader = reader;
        }
        reader = holder.reader;
    }
    if (!reader || reader->device == INVALID_HANDLE_VALUE)
        return nullptr;
    while (ListenerRunFlag)
    {
        {
            std::lock_guard<std::mutex> lock(holder.lock);
            // UnloadDetector clears the pointer under this lock before it deletes the reader, so a
            // match proves the reader still exists for as long as the lock is held.
            if (holder.reader != reader)
                return nullptr;
            std::lock_guard<std::mutex> pendingLock(reader->pendingMutex);
            if (!reader->pending.empty())
            {
                ProcessInfoPtr next = reader->pending.front();
                reader->pending.pop_front();
                return next;
            }
        }
        // Sleeps with no lock held, so the reader can queue records and UnloadDetector can detach
        // it.
        Sleep(400);
    }
    return nullptr;
}

bool DetectorReaderExists()
{
    std::lock_guard<std::mutex> lock(Holder().lock);
    return Holder().reader != nullptr;
}

void UnloadDetector()
{
    ReaderHolder& holder = Holder();
    DetectorReader* reader = nullptr;
    {
        std::lock_guard<std::mutex> lock(holder.lock);
        reader = holder.reader;
        // Detached before anything is stopped: NextProcessEvent leaves at its next look, and a
        // second call to this function finds nothing to do.
        holder.reader = nullptr;
    }
    if (!reader)
        return;
    const DetectorOps& ops = CurrentDetectorOps();
    if (reader->readerThread != INVALID_HANDLE_VALUE)
    {
        // Wake the thread out of its blocking read and let it end by itself:
        // a thread killed while it holds a lock would leave that lock taken.
        reader->stop = true;
        if (ops.cancelRead)
            ops.cancelRead(reader->device);
        else
            CancelSynchronousIo(reader->readerThread);
        // Gives the thread up to two seconds. Closing its handle afterwards does not end it.
        const bool ended = WaitForSingleObject(reader->readerThread, 2000) == WAIT_OBJECT_0;
        CloseHandle(reader->readerThread);
        if (!ended)
        {
            // Still inside a read or a lock: it ends at its next look at the
            // stop flag. Its device and buffer stay its own until the process
            // ends, as freeing them under it would be worse.
            LogPrint(1, kSource, __LINE__, L"The detector reader did not stop; left to end by itself");
            if (FAILED(ops.filterUnload(kDetectorService)))
                ops.runAndWait(ServiceStopApplication(), L"sc.exe stop kajuprocessdetector");
            return;
        }
    }
    // Reached when the thread has ended or was not started, so nothing else uses the device or the
    // buffer and both can be released. The service's stop command is the fallback when the filter
    // does not unload.
    if (FAILED(ops.filterUnload(kDetectorService)))
        ops.runAndWait(ServiceStopApplication(), L"sc.exe stop kajuprocessdetector");
    if (reader->device != INVALID_HANDLE_VALUE)
        CloseHandle(reader->device);
    delete reader;
}
