// The process detector: a minifilter driver (not ours) reports every process
// start through the device "\\.\KajuDetector". The reader thread turns each
// report into a ProcessInfo linked to its parent and its same-image
// siblings; the listener takes them one by one; the readiness test asks
// whether an uninstaller or anything it started still runs.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

enum ProcessState
{
    NewProcess = 0,
    UninstallerProcess = 2,
    ChildProcess = 3,
    RepeatedStart = 4,
    HostChildProcess = 5,
};

struct ProcessInfo;
using ProcessInfoPtr = std::shared_ptr<ProcessInfo>;
// The processes with the same parent and image path. Members are weak: the
// group never keeps an ended process in memory.
using SameImageGroup = std::vector<std::weak_ptr<ProcessInfo>>;

struct ProcessInfo
{
    std::wstring arguments;
    std::wstring fileName;
    bool alive = true;
    std::wstring imagePath;
    DWORD processId = 0;
    DWORD parentProcessId = 0;
    std::unordered_map<DWORD, ProcessInfoPtr> children;
    std::weak_ptr<ProcessInfo> parent;
    int state = NewProcess;
    std::wstring productName;
    std::wstring fileVersion;
    std::wstring companyName;
    std::shared_ptr<SameImageGroup> sameImageGroup;
    HANDLE handle = INVALID_HANDLE_VALUE;

    ProcessInfo(const std::wstring& command, DWORD id, DWORD parentId);
    ~ProcessInfo();
    ProcessInfo(const ProcessInfo&) = delete;
    ProcessInfo& operator=(const ProcessInfo&) = delete;

    // Builds the record and enters it in the process tables.
    static ProcessInfoPtr Create(const std::wstring& command, DWORD id, DWORD parentId);
    // deadline: seconds of the C run-time clock after which a wrapper
    // process no longer counts.
    bool IsTreeAlive(long long deadline);
    bool IsRunning(long long deadline);
    bool IsRunningOrChildRunning(long long deadline);
    void MarkRepeated();
    std::shared_ptr<ProcessInfo> Parent() const { return parent.lock(); }
};

bool IsIgnorableWrapperProcess(const ProcessInfo& p, long long deadline);

// command -> path (unquoted, "\??\" removed, lower-cased), arguments (trailing
// blanks removed) and the path's last component in its own case.
void SplitCommand(const std::wstring& command, std::wstring& path, std::wstring& arguments, std::wstring* fileName);

// --- Process tables --------------------------------------------------------

// Number of records in the process table.
// True when the process is gone or has exited (no handle is kept).
bool HasProcessEnded(DWORD id);

size_t ProcessTableSize();
// The record of a process id, or empty.
ProcessInfoPtr FindProcessRecord(DWORD id);
// Drops the records of ended processes that nothing outside the tables holds
// and that have no children left in them; returns how many went.
size_t PruneEndedProcesses();
// Empties the tables (between tests).
void ClearProcessTables();
// How many records the table may hold before the next prune.
size_t ProcessTablePruneThreshold();

// --- Driver and device -----------------------------------------------------

// What the reader needs of the system; replaced by a stand-in where the
// driver cannot run.
struct DetectorOps
{
    HRESULT (*filterLoad)(LPCWSTR name);
    HRESULT (*filterUnload)(LPCWSTR name);
    bool (*enablePrivileges)();
    // Starts a program (no shell) and waits for it; false when it did not start.
    bool (*runAndWait)(const std::wstring& application, const std::wstring& commandLine);
    bool (*fileExists)(const std::wstring& path);
    HANDLE (*openDevice)();
    // One record into the buffer; blocks until a process has started.
    bool (*readRecord)(HANDLE device, BYTE* buffer, DWORD size, DWORD& returned);
    // Wakes a reader blocked in readRecord, if the channel can (may be null).
    void (*cancelRead)(HANDLE device);
};
const DetectorOps& SystemDetectorOps();
void SetDetectorOps(const DetectorOps& ops);
const DetectorOps& CurrentDetectorOps();

constexpr DWORD kDetectorIoctl = 0x9C40E000;
constexpr DWORD kDetectorBufferBytes = 16384;
extern const wchar_t kDetectorService[];
extern const wchar_t kDetectorInf[];

bool EnableDriverPrivileges();
bool LoadDetectorDriver();
// The install command of the driver's INF: rundll32 of the System folder,
// with its full path.
std::wstring DriverInstallApplication();
std::wstring DriverInstallCommandLine(const std::wstring& infPath);
// "sc.exe stop kajuprocessdetector" with the System folder's sc.exe.
std::wstring ServiceStopApplication();

struct DetectorReader
{
    HANDLE device = INVALID_HANDLE_VALUE;
    HANDLE readerThread = INVALID_HANDLE_VALUE;
    std::vector<BYTE> buffer = std::vector<BYTE>(kDetectorBufferBytes + 8);
    std::deque<ProcessInfoPtr> pending;
    std::mutex pendingMutex;
    // Set to end this reader's thread; a later reader has its own.
    std::atomic<bool> stop{false};
};

// Waits for the next process start; empty when the detector is not there or
// the listener is being stopped.
ProcessInfoPtr NextProcessEvent();
// Stops and frees the process-wide reader (no-op when none). A reader thread
// that does not end within 2 s is left to end by itself with its reader, never
// cut off: it may hold a lock.
void UnloadDetector();
bool DetectorReaderExists();
// One record turned into a process entry (what the reader thread does with
// each record); false when the record names no process.
bool HandleDetectorRecord(const BYTE* record, DWORD length, std::deque<ProcessInfoPtr>& pending);
