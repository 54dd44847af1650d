// Command lines resolved to executables on Wine's real folders, and a real
// child process opened against a refusing access list and ended.
#include "core/ProcessUtils.h"
#include "tests/common/WinTestSupport.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <memory>
#include <algorithm>
#include <string>
#include <vector>

namespace {

using testsupport::Narrow;
using testsupport::OwnUserSid;
using testsupport::ShellFolder;

void MakeFile(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << "cannot create the fixture file";
    CloseHandle(file);
}

std::wstring Resolve(const std::wstring& commandLine, BOOL* ok = nullptr)
{
    wchar_t result[CommandBufferChars] = {};
    BOOL found = GetExePathFromCommandLine(commandLine.c_str(), result);
    if (ok)
        *ok = found;
    return found ? result : L"";
}

// Fixture files below Program Files and in a work folder, removed afterwards.
class CommandLines : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
        windows = ShellFolder(CSIDL_WINDOWS);
        CreateDirectoryW((programFiles + L"\\KajuVendor").c_str(), nullptr);
        CreateDirectoryW((programFiles + L"\\Kaju Vendor App").c_str(), nullptr);
        MakeFile(programFiles + L"\\KajuVendor\\setup.exe");
        MakeFile(programFiles + L"\\Kaju Vendor App\\unins000.exe");
        CreateDirectoryW(L"C:\\work", nullptr);
        CreateDirectoryW(L"C:\\work\\two words", nullptr);
        MakeFile(L"C:\\work\\two words\\tool.exe");
        MakeFile(L"C:\\work\\both.com");
        MakeFile(L"C:\\work\\both.exe");
        MakeFile(L"C:\\work\\script.cmd");
        MakeFile(L"C:\\work\\kajuonpath.exe");
    }

    static std::wstring programFiles;
    static std::wstring windows;
};

std::wstring CommandLines::programFiles;
std::wstring CommandLines::windows;

} // namespace

TEST(CommandLineFileName, TakesTheFileNameUpToTheFirstExe)
{
    struct Row
    {
        const wchar_t* commandLine;
        const wchar_t* expected; // null: no result
    } rows[] = {
        {L"\"C:\\Program Files\\App\\app.exe\" /uninstall", L"app.exe"},
        {L"C:\\App\\setup.exe.bak\\run.exe", L"setup.exe"},
        {L"plain.exe -x", L"plain.exe"},
        {L"C:/forward/slash.exe", L"slash.exe"},
        {L"C:\\APP\\SETUP.EXE", nullptr},
        {L"rundll32 shell32,Control_RunDLL", nullptr},
        {L"", nullptr},
    };
    for (const Row& row : rows)
    {
        std::unique_ptr<wchar_t[]> name(GetExeFileNameFromCommandLine(row.commandLine));
        if (!row.expected)
            EXPECT_EQ(nullptr, name.get()) << Narrow(row.commandLine);
        else
        {
            ASSERT_NE(nullptr, name.get()) << Narrow(row.commandLine);
            EXPECT_EQ(std::wstring(row.expected), name.get());
        }
    }
    EXPECT_EQ(nullptr, GetExeFileNameFromCommandLine(nullptr));
}

TEST_F(CommandLines, ResolvesToTheExecutable)
{
    const std::wstring system32 = windows + L"\\system32";
    struct Row
    {
        std::wstring commandLine;
        std::wstring expected; // empty: FALSE
    } rows[] = {
        // Environment reference, a system executable, arguments after a blank.
        {L"%SystemRoot%\\system32\\notepad.exe /p C:\\x.txt", system32 + L"\\notepad.exe"},
        // A bare name found along Path with ".exe" appended.
        {L"notepad", system32 + L"\\notepad.exe"},
        // Unquoted Program Files path with arguments: the normal name comes back.
        {programFiles + L"\\KajuVendor\\setup.exe /uninstall /quiet", programFiles + L"\\KajuVendor\\setup.exe"},
        {programFiles + L"\\Kaju Vendor App\\unins000.exe /SILENT", programFiles + L"\\Kaju Vendor App\\unins000.exe"},
        // Quoted path holding a blank, with arguments.
        {L"\"C:\\work\\two words\\tool.exe\" --remove", L"C:\\work\\two words\\tool.exe"},
        // Unquoted blanks: the prefixes before each blank are tried.
        {L"C:\\work\\two words\\tool.exe --remove", L"C:\\work\\two words\\tool.exe"},
        // Extensions in their order: .com before .exe; .cmd found.
        {L"C:\\work\\both", L"C:\\work\\both.com"},
        {L"C:\\work\\script -run", L"C:\\work\\script.cmd"},
        // A folder and nothing else; nothing at all.
        {windows, L""},
        {L"C:\\work\\missing.exe /x", L""},
        {L"", L""},
    };
    for (const Row& row : rows)
    {
        BOOL ok = FALSE;
        std::wstring result = Resolve(row.commandLine, &ok);
        EXPECT_EQ(!row.expected.empty(), !!ok) << Narrow(row.commandLine);
        EXPECT_EQ(0, StrCmpIW(row.expected.c_str(), result.c_str()))
            << Narrow(row.commandLine) << " gave " << Narrow(result);
    }
}

TEST_F(CommandLines, ReadsAPathVariableLongerThanTheBuffer)
{
    wchar_t saved[32768] = {};
    GetEnvironmentVariableW(L"Path", saved, 32768);
    std::wstring longPath;
    for (int i = 0; longPath.size() < 5000; ++i)
        longPath += L"C:\\no\\such\\folder" + std::to_wstring(i) + L";";
    longPath += L"C:\\work";
    ASSERT_TRUE(SetEnvironmentVariableW(L"Path", longPath.c_str()));

    wchar_t result[CommandBufferChars] = {};
    BOOL found = SearchPathForFile(L"kajuonpath", result);
    SetEnvironmentVariableW(L"Path", saved);
    EXPECT_TRUE(found);
    EXPECT_STREQ(L"C:\\work\\kajuonpath.exe", result);
}

TEST_F(CommandLines, TriesExtensionsInOrder)
{
    wchar_t result[CommandBufferChars] = {};
    EXPECT_TRUE(TryExecutableExtensions(L"C:\\work\\both", result));
    EXPECT_STREQ(L"C:\\work\\both.com", result);
    EXPECT_FALSE(TryExecutableExtensions(L"C:\\work\\nothing", result));
    EXPECT_FALSE(TryExecutableExtensions(L"", result));
}

namespace {

// A sleeping child process started by the test, ended at the latest when the
// object goes.
class Child
{
public:
    Child()
    {
        STARTUPINFOW start = {sizeof start};
        wchar_t commandLine[] = L"C:\\testdata\\core2_sleeper.exe";
        m_started = CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start,
                                   &m_info) != FALSE;
    }
    ~Child()
    {
        if (m_started)
        {
            TerminateProcess(m_info.hProcess, 99);
            CloseHandle(m_info.hThread);
            CloseHandle(m_info.hProcess);
        }
    }
    bool Started() const { return m_started; }
    DWORD Id() const { return m_info.dwProcessId; }
    HANDLE Handle() const { return m_info.hProcess; }
    // The exit code once it has ended within the time, else STILL_ACTIVE.
    DWORD ExitCodeAfterWait()
    {
        WaitForSingleObject(m_info.hProcess, 10000);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(m_info.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION m_info = {};
    bool m_started = false;
};

// Refuses the access rights the test names, as a process whose access list
// leaves the caller out would (Wine grants every local open).
DWORD g_refusedAccess = 0;
bool g_refuseWriteDac = false;
bool g_refuseEverything = false;
// Every access asked for, in order.
std::vector<DWORD> g_askedAccess;

HANDLE WINAPI RefusingOpen(DWORD access, BOOL inherit, DWORD processId)
{
    g_askedAccess.push_back(access);
    if (g_refuseEverything || access == g_refusedAccess || (g_refuseWriteDac && (access & WRITE_DAC)))
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return OpenProcess(access, inherit, processId);
}

struct OpenerScope
{
    OpenerScope(DWORD refused, bool refuseWriteDac, bool refuseEverything = false)
    {
        g_refusedAccess = refused;
        g_refuseWriteDac = refuseWriteDac;
        g_refuseEverything = refuseEverything;
        g_askedAccess.clear();
        SetProcessOpenFunction(&RefusingOpen);
    }
    ~OpenerScope() { SetProcessOpenFunction(nullptr); }
};

// The SIDs (as text) of the allow entries in the process object's list.
std::wstring AllowedSids(HANDLE process)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(process, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return L"<unreadable>";
    const std::wstring sids = testsupport::AllowEntrySids(dacl);
    LocalFree(descriptor);
    return sids;
}

} // namespace

TEST(ProcessForcedOpen, GrantsTheCallerNotEveryoneAndEndsTheChild)
{
    struct Row
    {
        const char* what;
        bool refuseWriteDac; // also take the ownership route
    } rows[] = {{"access list refuses the caller", false}, {"owner must be taken first", true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        Child child;
        ASSERT_TRUE(child.Started());
        HANDLE process = nullptr;
        {
            OpenerScope refuse(PROCESS_TERMINATE, row.refuseWriteDac);
            process = OpenProcessForced(child.Id(), PROCESS_TERMINATE);
        }
        ASSERT_NE(nullptr, process);
        std::wstring sids = AllowedSids(child.Handle());
        EXPECT_NE(std::wstring::npos, sids.find(OwnUserSid() + L";")) << Narrow(sids);
        EXPECT_EQ(std::wstring::npos, sids.find(L"S-1-1-0;")) << Narrow(sids);
        EXPECT_TRUE(TerminateProcess(process, 7));
        CloseHandle(process);
        EXPECT_EQ(7u, child.ExitCodeAfterWait());
    }
}

TEST(ProcessForcedOpen, GivesNullWhenARunningProcessRefusesEveryOpen)
{
    // A real, running process that refuses the access, WRITE_DAC and
    // WRITE_OWNER alike: every route is tried, none gives a handle.
    Child child;
    ASSERT_TRUE(child.Started());
    {
        OpenerScope refuse(0, true, true);
        EXPECT_EQ(nullptr, OpenProcessForced(child.Id(), PROCESS_TERMINATE));
        auto asked = [](DWORD access) {
            return std::find(g_askedAccess.begin(), g_askedAccess.end(), access) != g_askedAccess.end();
        };
        EXPECT_TRUE(asked(PROCESS_TERMINATE)) << "the access itself";
        EXPECT_TRUE(asked(WRITE_DAC | READ_CONTROL) || asked(WRITE_DAC)) << "the access list route";
        EXPECT_TRUE(asked(WRITE_OWNER)) << "the ownership route";
    }
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(child.Handle(), &code));
    EXPECT_EQ(STILL_ACTIVE, code) << "the child was not touched";
}

TEST(ProcessTerminate, EndsTheChildWithExitCodeOne)
{
    Child child;
    ASSERT_TRUE(child.Started());
    EXPECT_TRUE(TerminateProcessById(child.Id()));
    EXPECT_EQ(1u, child.ExitCodeAfterWait());
    EXPECT_FALSE(TerminateProcessById(0xFFFFFFF0u));
}

TEST(ProcessByPath, FindsAndEndsTheChildByItsImagePath)
{
    Child child;
    ASSERT_TRUE(child.Started());
    struct Row
    {
        const wchar_t* path;
        BOOL found;
    } rows[] = {
        {L"C:\\testdata\\core2_sleeper.exe", TRUE},
        {L"c:\\TESTDATA\\Core2_Sleeper.EXE", TRUE},
        {L"%SystemDrive%\\testdata\\core2_sleeper.exe", TRUE},
        {L"C:\\testdata\\core2_sleeper", FALSE},
        {L"C:\\elsewhere\\core2_sleeper.exe", FALSE},
        {L"", FALSE},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.found, FindProcessByPath(row.path, FALSE)) << Narrow(row.path);
    EXPECT_FALSE(FindProcessByPath(nullptr, FALSE));

    // Ending it answers FALSE as well, and the process is gone afterwards.
    EXPECT_FALSE(FindProcessByPath(L"C:\\testdata\\core2_sleeper.exe", TRUE));
    EXPECT_EQ(1u, child.ExitCodeAfterWait());
    EXPECT_FALSE(FindProcessByPath(L"C:\\testdata\\core2_sleeper.exe", FALSE));
    EXPECT_FALSE(FindProcessByPath(L"C:\\testdata\\core2_sleeper.exe", TRUE));
}
