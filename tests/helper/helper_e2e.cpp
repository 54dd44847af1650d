// Run by helper_e2e_test.sh in a prefix where "Kaju E2E App" is installed:
// the helper's event manager with the detector stand-in catches the
// program's uninstaller started from the shell, waits for its process tree,
// scans, hands the task out, and the hand-over starts KajuUnin with
// "/leftovers" and the three files.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "helper/Sources/EventManager.h"
#include "helper/Sources/HelperGlobals.h"
#include "helper/Sources/MainProgramLink.h"
#include "scanner/LeftoverSummaryFile.h"
#include "standins/kajudetector/DetectorStandIn.h"

namespace {

// An unset variable, an empty one and one that does not fit all give an empty string. For a value
// that is too long the call returns the size needed, which is 1024 or more here, so no cut-off
// path is ever used.
std::wstring Env(const wchar_t* name)
{
    wchar_t value[1024] = {};
    DWORD n = GetEnvironmentVariableW(name, value, 1024);
    return n > 0 && n < 1024 ? std::wstring(value) : std::wstring();
}

// A missing file and an empty one both give an empty vector, so a check for content also checks
// that the file exists. The result is cut to the bytes really read.
std::vector<BYTE> ReadBytes(const std::wstring& path)
{
    std::vector<BYTE> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    bytes.resize(GetFileSize(file, nullptr));
    DWORD read = 0;
    if (!bytes.empty())
        ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    bytes.resize(read);
    CloseHandle(file);
    return bytes;
}

// Relies on the two-byte wchar_t of Windows; an odd last byte is dropped. No byte order mark is
// removed.
std::wstring Utf16Text(const std::vector<BYTE>& bytes)
{
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
}

// The user is at the machine: the readiness test shows nothing to an idle user.
class UserActivity
{
public:
    UserActivity()
        : m_thread([this] {
              while (!m_stop)
              {
                  INPUT input = {};
                  input.type = INPUT_MOUSE;
                  // Alternates between one step left and one step right, so there is constant
                  // input while the pointer stays where it was.
                  input.mi.dx = (m_moves++ % 2) ? 1 : -1;
                  input.mi.dwFlags = MOUSEEVENTF_MOVE;
                  SendInput(1, &input, sizeof(input));
                  Sleep(500);
              }
          })
    {
    }
    ~UserActivity()
    {
        // The thread looks at the flag once per round, so the join can take about the half second
        // of its sleep.
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    int m_moves = 0;
    // Declared last because members are built in this order and the thread reads m_stop and
    // m_moves as soon as it starts.
    std::thread m_thread;
};

// Ends WaitForTask by the run flag when the flow never gets there.
class Deadline
{
public:
    explicit Deadline(DWORD milliseconds)
        : m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_thread([this, milliseconds] {
              if (WaitForSingleObject(m_event, milliseconds) == WAIT_TIMEOUT)
              {
                  // Set before the run flag is cleared, so a test whose wait ends through that
                  // flag already sees Expired() as true.
                  m_expired = true;
                  HelperRunFlag = false;
              }
          })
    {
    }
    ~Deadline()
    {
        // Wakes the thread at once instead of letting it wait out the time; the event is closed
        // only after the join, when nothing waits on it any more.
        SetEvent(m_event);
        m_thread.join();
        CloseHandle(m_event);
    }
    bool Expired() const { return m_expired; }

private:
    HANDLE m_event;
    std::atomic<bool> m_expired{false};
    // Declared after the event and the expired flag, since the thread uses both from its start.
    std::thread m_thread;
};

// Looks at the pending tasks every 100 ms and leaves the task in the list, so WaitForTask can
// still hand it out later. Returns null when the time is up.
DialogTaskPtr WaitForLeftoversTask(EventManager& manager, DWORD milliseconds)
{
    const ULONGLONG end = GetTickCount64() + milliseconds;
    while (GetTickCount64() < end)
    {
        for (const DialogTaskPtr& task : manager.PendingTasks())
            if (task->kind == LeftoversDetected)
                return task;
        Sleep(100);
    }
    return nullptr;
}

// Cuts each character to one byte, which is enough for the ASCII names and paths in failure
// messages.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// What the detector reported of the process and what the cache holds of the
// program, for a failure message.
std::string Diagnosis(DWORD uninstallerId)
{
    std::string text = "records served " + std::to_string(DetectorRecordsServed()) + "; ";
    ProcessInfoPtr proc = FindProcessRecord(uninstallerId);
    if (proc)
        text += "process [" + Narrow(proc->imagePath) + "] [" + Narrow(proc->arguments) + "] state " +
                std::to_string(proc->state) + "; ";
    else
        text += "process " + std::to_string(uninstallerId) + " not reported; ";
    text += "the watcher saw: " + Narrow(WatcherHistory()) + "\n";
    std::lock_guard<std::mutex> lock(InstalledAppsCacheMutex());
    InstalledAppsCache& cache = InstalledAppsCache::Get(true);
    for (auto& entry : cache.ByDisplayName)
        if (entry.first.find(L"kaju") != std::wstring::npos)
            for (const HelperAppPtr& r : entry.second)
                text += "program [" + Narrow(r->UninstallerPath) + "] [" + Narrow(r->UninstallerArguments) + "]; ";
    return text;
}

// The fixture's uninstaller waits for this file before it removes anything.
bool AllowUninstallToProceed(const std::wstring& goFile)
{
    // CREATE_NEW fails if the file is already there. Such a file would have let the uninstaller
    // run on before the test was ready, so this is reported as a failure.
    HANDLE file = CreateFileW(goFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

// The go file splits the run in two. Until it exists the uninstaller stands still, so recognition
// can be checked without a race; after that the tree ends, the scan runs and the finished task is
// handed out.
TEST(HelperEndToEnd, UninstallStartedFromTheShellEndsInTheHandOverToKajuUnin)
{
    const std::wstring uninstaller = Env(L"KAJU_E2E_UNINSTALLER");
    const std::wstring probeOut = Env(L"KAJU_PROBE_OUT");
    ASSERT_FALSE(uninstaller.empty());
    ASSERT_FALSE(probeOut.empty());
    CreateDirectoryW(probeOut.c_str(), nullptr);

    InstallDetectorStandIn(true);
    KeepStartedMainPrograms();
    EventManager manager;
    // The uninstaller is started only once the watcher runs; a process started earlier could go
    // unreported.
    ASSERT_TRUE(WaitForProcessWatcher(120000)) << "the detector stand-in never started";
    UserActivity user;

    SHELLEXECUTEINFOW run = {sizeof(run)};
    // Asks the shell to return the process handle, which is needed to learn the process id and is
    // closed right after.
    run.fMask = SEE_MASK_NOCLOSEPROCESS;
    run.lpVerb = L"open";
    run.lpFile = uninstaller.c_str();
    run.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(ShellExecuteExW(&run));
    const DWORD uninstallerId = GetProcessId(run.hProcess);
    CloseHandle(run.hProcess);

    DialogTaskPtr task = WaitForLeftoversTask(manager, 180000);
    ASSERT_TRUE(task) << "the uninstaller was not recognised: " << Diagnosis(uninstallerId);
    ASSERT_TRUE(task->app);
    EXPECT_EQ(L"Kaju E2E App", task->app->m_strDisplayName);
    EXPECT_EQ(uninstallerId, task->process->processId);
    EXPECT_EQ(UninstallerProcess, task->process->state);
    ASSERT_TRUE(AllowUninstallToProceed(Env(L"KAJU_E2E_GO_FILE")));

    DialogTaskPtr handed;
    {
        // Covers only the blocking WaitForTask. Ten minutes without a ready task clear the run
        // flag, so the test fails with a message instead of hanging.
        Deadline deadline(600000);
        handed = manager.WaitForTask();
        ASSERT_FALSE(deadline.Expired()) << "no task became ready; scan started: " << task->scanStarted
                                         << ", done: " << task->done;
    }
    ASSERT_EQ(task, handed);
    EXPECT_FALSE(task->done);
    // The tree has ended, so no child is added any more.
    EXPECT_FALSE(task->process->children.empty()) << "the uninstaller's copy of itself is in its tree";
    EXPECT_FALSE(task->process->IsTreeAlive(task->created + 600)) << "handed out while the uninstall still ran";
    EXPECT_TRUE(task->scanStarted);
    EXPECT_GT(task->registryItemCount, 0) << "the Run value left behind";

    // Created before the hand-over so that the event exists by the time KajuUnin signals it. As a
    // manual-reset event it stays set even if that happens before the wait begins.
    HANDLE probeDone = CreateEventW(nullptr, TRUE, FALSE, L"KajuHandOverProbeDone");
    SetEnvironmentVariableW(L"KAJU_PROBE_OUT", probeOut.c_str());
    ASSERT_TRUE(task->scanJob->HandOverLeftovers());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(probeDone, 120000)) << "KajuUnin did not start";
    CloseHandle(probeDone);
    EXPECT_NE(INVALID_HANDLE_VALUE, MainProgramProcess()) << "the helper waits for the KajuUnin it started";

    // One argument per line: the word "leftovers", then the three files in the order of their
    // index, 0 to 2.
    const std::wstring expectedArgs = L"leftovers\n" + task->scanJob->HandOverFile(0) + L"\n" +
                                      task->scanJob->HandOverFile(1) + L"\n" + task->scanJob->HandOverFile(2) + L"\n";
    EXPECT_EQ(expectedArgs, Utf16Text(ReadBytes(probeOut + L"\\args.txt")));
    const std::vector<BYTE> fileA = ReadBytes(task->scanJob->HandOverFile(0));
    // The first file must match the record formatted again here, and a.out must match that file,
    // so both the writing and the reading back are covered.
    EXPECT_EQ(LeftoverSummaryBytes(FormatLeftoverSummary(*task->app)), fileA);
    EXPECT_EQ(fileA, ReadBytes(probeOut + L"\\a.out")) << "KajuUnin read the record back";
    EXPECT_FALSE(ReadBytes(probeOut + L"\\b.out").empty());
    EXPECT_FALSE(ReadBytes(probeOut + L"\\c.out").empty());
    // Cleared before the locals are destroyed, so loops that run on this flag can end.
    HelperRunFlag = false;
}

} // namespace
