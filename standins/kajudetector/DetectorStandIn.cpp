#include "standins/kajudetector/DetectorStandIn.h"
#include "helper/Sources/ProcessDetector.h"

#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace {

struct StandIn
{
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::vector<BYTE>> records;
    bool cancelled = false;
    bool watch = false;
    std::atomic<bool> watching{false};
    std::atomic<size_t> served{0};
    // What the watcher saw of each process it noted, and the order it noted them.
    std::map<DWORD, std::wstring> how;
    std::vector<DWORD> seenOrder;
    HANDLE device = nullptr;
    HANDLE watcherReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

StandIn& State()
{
    static StandIn state;
    return state;
}

std::vector<BYTE> MakeRecord(DWORD id, DWORD parentId, const std::wstring& command)
{
    std::vector<BYTE> record(8 + (command.size() + 1) * sizeof(wchar_t), 0);
    memcpy(record.data(), &id, 4);
    memcpy(record.data() + 4, &parentId, 4);
    memcpy(record.data() + 8, command.c_str(), command.size() * sizeof(wchar_t));
    return record;
}

using QueryProcess = NTSTATUS(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

QueryProcess QueryFunction()
{
    static QueryProcess query =
        reinterpret_cast<QueryProcess>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    return query;
}

bool CommandLineByQuery(HANDLE process, std::wstring& out)
{
    const ULONG kProcessCommandLineInformation = 60;
    std::vector<BYTE> buffer(65536);
    ULONG length = 0;
    if (!QueryFunction() ||
        QueryFunction()(process, kProcessCommandLineInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                        &length) != 0)
        return false;
    const UNICODE_STRING* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
    out.assign(text->Buffer, text->Length / sizeof(wchar_t));
    return true;
}

bool CommandLineFromPeb(HANDLE process, std::wstring& out)
{
    PROCESS_BASIC_INFORMATION basic = {};
    ULONG length = 0;
    if (!QueryFunction() || QueryFunction()(process, 0, &basic, sizeof(basic), &length) != 0 || !basic.PebBaseAddress)
        return false;
    PEB peb = {};
    RTL_USER_PROCESS_PARAMETERS parameters = {};
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof(peb), &read) ||
        !ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof(parameters), &read))
        return false;
    std::wstring text(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
    if (!text.empty() && !ReadProcessMemory(process, parameters.CommandLine.Buffer, &text[0],
                                            parameters.CommandLine.Length, &read))
        return false;
    out = text;
    return true;
}

struct Seen
{
    DWORD id;
    DWORD parentId;
    bool operator<(const Seen& o) const { return id < o.id || (id == o.id && parentId < o.parentId); }
};

// New processes of one snapshot, parents before their children.
std::vector<PROCESSENTRY32W> NewProcesses(std::set<Seen>& known, bool report)
{
    std::vector<PROCESSENTRY32W> fresh;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return fresh;
    std::set<Seen> now;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    {
        Seen s = {entry.th32ProcessID, entry.th32ParentProcessID};
        now.insert(s);
        if (report && !known.count(s))
            fresh.push_back(entry);
    }
    CloseHandle(snapshot);
    known.swap(now);
    std::vector<PROCESSENTRY32W> ordered;
    while (!fresh.empty())
    {
        size_t before = fresh.size();
        for (size_t i = 0; i < fresh.size();)
        {
            bool parentPending = false;
            for (const PROCESSENTRY32W& other : fresh)
                parentPending |= other.th32ProcessID == fresh[i].th32ParentProcessID;
            if (parentPending)
            {
                ++i;
                continue;
            }
            ordered.push_back(fresh[i]);
            fresh.erase(fresh.begin() + i);
        }
        if (fresh.size() == before)
        {
            ordered.insert(ordered.end(), fresh.begin(), fresh.end());
            break;
        }
    }
    return ordered;
}

// A new process shows in the list before it has started: it has no name in
// the list, no image path and no command line yet, and under load it can
// stay so for many seconds. Once started, its image path is known at once
// and its command line soon after. A short one (an uninstaller that starts
// its copy in the temporary folder and ends) may end before a busy watcher
// gets to read its line. So each process is opened at first sight, which
// keeps its image path readable after it ends; it is reported with its
// command line once that can be read, or else by its image path once it
// ended or once its line stayed unreadable for a while after it started.
// Records keep the order in which the processes appeared.
struct Waiting
{
    PROCESSENTRY32W entry;
    ULONGLONG since;
    HANDLE process;
    std::wstring command;
    bool resolved;
    int tries;
    int unsoundLines;
    ULONGLONG startedAt; // when its image path was first known; 0 before
};

// How long a started process's line may stay unreadable (a process of another
// bitness, say) before it is reported by its image path.
constexpr ULONGLONG kCommandLineWaitMs = 10000;
// A process that never finishes starting is reported by its name in the list.
constexpr ULONGLONG kStartWaitMs = 300000;

// A line read while the process still sets it up can be blank or hold NULs;
// no command line does.
bool IsSoundCommandLine(const std::wstring& line)
{
    return line.find(L'\0') == std::wstring::npos && line.find_first_not_of(L" \t") != std::wstring::npos;
}

// unsound: set when a line was read but was not sound.
bool CommandLineOf(HANDLE process, std::wstring& out, bool* unsound = nullptr)
{
    for (bool (*read)(HANDLE, std::wstring&) : {CommandLineByQuery, CommandLineFromPeb})
    {
        std::wstring line;
        if (!read(process, line) || line.empty())
            continue;
        if (IsSoundCommandLine(line))
        {
            out = line;
            return true;
        }
        if (unsound)
            *unsound = true;
    }
    return false;
}

bool Ended(const Waiting& w)
{
    if (!w.process)
        return HasProcessEnded(w.entry.th32ProcessID);
    return WaitForSingleObject(w.process, 0) == WAIT_OBJECT_0;
}

// Empty while the process has not started.
std::wstring ImagePath(HANDLE process)
{
    wchar_t path[MAX_PATH * 2] = {};
    DWORD length = MAX_PATH * 2;
    if (process && QueryFullProcessImageNameW(process, 0, path, &length) && length)
        return std::wstring(path, length);
    return std::wstring();
}

Waiting Noted(const PROCESSENTRY32W& entry)
{
    Waiting w = {entry, GetTickCount64(), nullptr, std::wstring(), false, 0, 0, 0};
    w.process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, entry.th32ProcessID);
    DWORD openError = w.process ? 0 : GetLastError();
    // A process of more rights than ours still tells its image path and its end.
    if (!w.process)
        w.process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID);
    StandIn& s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    s.seenOrder.push_back(entry.th32ProcessID);
    s.how[entry.th32ProcessID] = L"first seen as [" + std::wstring(entry.szExeFile) + L"], child of " +
                                 std::to_wstring(entry.th32ParentProcessID) +
                                 (!openError ? L""
                                  : w.process ? L", opened for its image path only (error " +
                                                    std::to_wstring(openError) + L")"
                                              : L", not opened (error " + std::to_wstring(openError) + L")");
    s.changed.notify_all();
    return w;
}

void Explain(const Waiting& w, const std::wstring& how)
{
    StandIn& s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    s.how[w.entry.th32ProcessID] += L"; " + how + L"; reported as [" + w.command + L"]";
}

std::wstring HexCode(DWORD code)
{
    wchar_t text[16];
    swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(code));
    return text;
}

// Reports by image path, quoted as a command line without arguments, or by
// the name in the list where there is none.
void ResolveByImage(Waiting& w, const std::wstring& image, std::wstring how)
{
    if (!image.empty())
        w.command = L"\"" + image + L"\"";
    else
    {
        w.command = w.entry.szExeFile;
        how += w.process ? L", no image path, so by its name in the list" : L", so by its name in the list";
    }
    w.resolved = true;
    Explain(w, how);
}

void TryToResolve(Waiting& w)
{
    ++w.tries;
    const ULONGLONG now = GetTickCount64();
    auto tries = [&] {
        return L"after " + std::to_wstring(now - w.since) + L" ms and " + std::to_wstring(w.tries) + L" reads" +
               (w.unsoundLines ? L" (" + std::to_wstring(w.unsoundLines) + L" blank or with NULs)" : L"");
    };
    bool unsound = false;
    if (w.process && CommandLineOf(w.process, w.command, &unsound))
    {
        w.resolved = true;
        Explain(w, tries() + L", its command line");
        return;
    }
    w.unsoundLines += unsound;
    const bool ended = Ended(w);
    const std::wstring image = ImagePath(w.process);
    if (!image.empty() && !w.startedAt)
        w.startedAt = now;
    DWORD exitCode = 0;
    if (ended)
        ResolveByImage(w, image,
                       tries() + L", ended" +
                           (w.process && GetExitCodeProcess(w.process, &exitCode)
                                ? L" with code " + HexCode(exitCode)
                                : std::wstring()));
    else if (w.startedAt && now - w.startedAt >= kCommandLineWaitMs)
        ResolveByImage(w, image, tries() + L", line still not readable");
    else if (!w.startedAt && now - w.since >= kStartWaitMs)
        ResolveByImage(w, image, tries() + L", never finished starting");
}

DWORD WINAPI WatchProcesses(LPVOID)
{
    std::set<Seen> known;
    std::deque<Waiting> waiting;
    NewProcesses(known, false);
    SetEvent(State().watcherReady);
    while (State().watching)
    {
        for (const PROCESSENTRY32W& p : NewProcesses(known, true))
            waiting.push_back(Noted(p));
        for (Waiting& w : waiting)
            if (!w.resolved)
                TryToResolve(w);
        while (!waiting.empty() && waiting.front().resolved)
        {
            Waiting& w = waiting.front();
            ReportProcessStart(w.entry.th32ProcessID, w.entry.th32ParentProcessID, w.command);
            if (w.process)
                CloseHandle(w.process);
            waiting.pop_front();
        }
        Sleep(5);
    }
    for (Waiting& w : waiting)
        if (w.process)
            CloseHandle(w.process);
    return 0;
}

HRESULT StandInFilter(LPCWSTR)
{
    return S_OK;
}

bool StandInPrivileges()
{
    return true;
}

HANDLE StandInOpenDevice()
{
    StandIn& s = State();
    {
        std::lock_guard<std::mutex> lock(s.lock);
        s.cancelled = false;
    }
    s.device = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (s.watch && !s.watching.exchange(true))
    {
        HANDLE thread = CreateThread(nullptr, 0, WatchProcesses, nullptr, 0, nullptr);
        if (thread)
            CloseHandle(thread);
    }
    return s.device;
}

bool StandInReadRecord(HANDLE, BYTE* buffer, DWORD size, DWORD& returned)
{
    StandIn& s = State();
    std::unique_lock<std::mutex> lock(s.lock);
    s.changed.wait(lock, [&] { return s.cancelled || !s.records.empty(); });
    if (s.cancelled)
        return false;
    std::vector<BYTE> record = std::move(s.records.front());
    s.records.pop_front();
    returned = static_cast<DWORD>((std::min)(record.size(), static_cast<size_t>(size)));
    memcpy(buffer, record.data(), returned);
    ++s.served;
    return true;
}

void StandInCancel(HANDLE)
{
    StandIn& s = State();
    s.watching = false;
    std::lock_guard<std::mutex> lock(s.lock);
    s.cancelled = true;
    s.changed.notify_all();
}

} // namespace

void ReportProcessStart(DWORD processId, DWORD parentId, const std::wstring& commandLine)
{
    StandIn& s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    s.records.push_back(MakeRecord(processId, parentId, commandLine));
    s.changed.notify_all();
}

bool WaitForProcessWatcher(DWORD milliseconds)
{
    return WaitForSingleObject(State().watcherReady, milliseconds) == WAIT_OBJECT_0;
}

std::wstring HowProcessWasReported(DWORD processId)
{
    StandIn& s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    auto found = s.how.find(processId);
    return found == s.how.end() ? L"never seen by the watcher" : found->second;
}

std::wstring WatcherHistory()
{
    StandIn& s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    std::wstring text;
    for (DWORD id : s.seenOrder)
        text += L"\n  process " + std::to_wstring(id) + L": " + s.how[id];
    return text.empty() ? L"no process seen" : text;
}

size_t DetectorRecordsServed()
{
    return State().served;
}

void InstallDetectorStandIn(bool watchProcesses)
{
    State().watch = watchProcesses;
    DetectorOps ops = SystemDetectorOps();
    ops.filterLoad = StandInFilter;
    ops.filterUnload = StandInFilter;
    ops.enablePrivileges = StandInPrivileges;
    ops.openDevice = StandInOpenDevice;
    ops.readRecord = StandInReadRecord;
    ops.cancelRead = StandInCancel;
    SetDetectorOps(ops);
}
