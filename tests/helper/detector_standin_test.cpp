// The detector stand-in's watcher of the real process list: an uninstaller
// that starts its copy and ends may be gone before a busy watcher reads its
// command line; it must still be reported by its image path (so the helper
// can recognise it), and ahead of its copy, which is reported with its line.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <string>
#include <thread>
#include <vector>

#include "helper/Sources/ProcessDetector.h"
#include "standins/kajudetector/DetectorStandIn.h"
#include "tests/helper/short_process.h"

namespace {

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(towlower(c));
    return text;
}

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

struct Record
{
    DWORD id = 0;
    DWORD parentId = 0;
    std::wstring command;
};

// Cancels the device's read when a record does not come in time.
class ReadDeadline
{
public:
    ReadDeadline(HANDLE device, DWORD milliseconds)
        : m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_thread([this, device, milliseconds] {
              if (WaitForSingleObject(m_event, milliseconds) == WAIT_TIMEOUT)
                  CurrentDetectorOps().cancelRead(device);
          })
    {
    }
    ~ReadDeadline()
    {
        SetEvent(m_event);
        m_thread.join();
        CloseHandle(m_event);
    }

private:
    HANDLE m_event;
    std::thread m_thread;
};

// The next records of the given processes, in the order served; records of
// the session's other processes are passed over.
std::vector<Record> RecordsOf(HANDLE device, const std::vector<DWORD>& ids)
{
    std::vector<Record> found;
    ReadDeadline deadline(device, 120000);
    std::vector<BYTE> buffer(70000);
    DWORD returned = 0;
    while (found.size() < ids.size() &&
           CurrentDetectorOps().readRecord(device, buffer.data(), static_cast<DWORD>(buffer.size()), returned))
    {
        Record r;
        memcpy(&r.id, buffer.data(), 4);
        memcpy(&r.parentId, buffer.data() + 4, 4);
        r.command = reinterpret_cast<const wchar_t*>(buffer.data() + 8);
        for (DWORD id : ids)
            if (r.id == id)
                found.push_back(r);
    }
    return found;
}

// sddl: the process's own access rules, or none for the default ones.
PROCESS_INFORMATION StartSuspended(const std::wstring& exe, const std::wstring& arguments, const wchar_t* sddl = nullptr)
{
    std::wstring line = L"\"" + exe + L"\" " + arguments;
    SECURITY_ATTRIBUTES rules = {sizeof(rules), nullptr, FALSE};
    if (sddl && !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                                      &rules.lpSecurityDescriptor, nullptr))
        ADD_FAILURE() << "bad access rules: error " << GetLastError();
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(exe.c_str(), &line[0], sddl ? &rules : nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &info))
        ADD_FAILURE() << "cannot start " << Narrow(line) << ": error " << GetLastError();
    LocalFree(rules.lpSecurityDescriptor);
    return info;
}

bool WaitUntilReported(DWORD processId, const char* how, DWORD milliseconds)
{
    for (ULONGLONG end = GetTickCount64() + milliseconds; GetTickCount64() < end; Sleep(10))
        if (Narrow(HowProcessWasReported(processId)).find(how) != std::string::npos)
            return true;
    return false;
}

TEST(DetectorStandInWatcher, EndedUninstallerByItsImagePathThenItsRunningCopyByItsLine)
{
    InstallDetectorStandIn(true);
    HANDLE device = CurrentDetectorOps().openDevice();
    ASSERT_TRUE(WaitForProcessWatcher(120000)) << "the watcher never started";
    const std::wstring exe = ShortProcessExe();

    // The uninstaller's line cannot be read (it lets others only ask its
    // image path and wait for it) and it ends; its copy's line is read
    // first, yet its record must wait for the uninstaller's.
    PROCESS_INFORMATION ended = StartSuspended(exe, L"--uninstall", L"D:(A;;0x101000;;;WD)");
    PROCESS_INFORMATION copy = StartSuspended(exe, L"--copy _?=C:\\App\\");
    ASSERT_TRUE(ended.hProcess && copy.hProcess);
    EXPECT_TRUE(WaitUntilReported(copy.dwProcessId, "its command line", 120000))
        << "the copy's line: " << Narrow(HowProcessWasReported(copy.dwProcessId));
    EXPECT_NE(std::string::npos, Narrow(HowProcessWasReported(ended.dwProcessId)).find("image path only"))
        << Narrow(HowProcessWasReported(ended.dwProcessId));
    ResumeThread(ended.hThread);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ended.hProcess, 120000));

    const std::vector<Record> records = RecordsOf(device, {ended.dwProcessId, copy.dwProcessId});
    TerminateProcess(copy.hProcess, 0);
    for (HANDLE h : {ended.hProcess, ended.hThread, copy.hProcess, copy.hThread})
        CloseHandle(h);
    CurrentDetectorOps().cancelRead(device);

    ASSERT_EQ(2u, records.size()) << "records of the two processes";
    EXPECT_EQ(ended.dwProcessId, records[0].id) << "reported in the order they appeared";
    EXPECT_EQ(GetCurrentProcessId(), records[0].parentId);
    std::wstring path, arguments;
    SplitCommand(records[0].command, path, arguments, nullptr);
    EXPECT_EQ(Narrow(Lower(exe)), Narrow(path)) << "the ended process by its full image path: "
                                                << Narrow(records[0].command);
    EXPECT_EQ("", Narrow(arguments));

    EXPECT_NE(std::string::npos, Narrow(HowProcessWasReported(ended.dwProcessId)).find("ended"))
        << Narrow(HowProcessWasReported(ended.dwProcessId));

    EXPECT_EQ(copy.dwProcessId, records[1].id);
    EXPECT_EQ(Narrow(L"\"" + exe + L"\" --copy _?=C:\\App\\"), Narrow(records[1].command))
        << "the running process by its command line";
}

} // namespace
