// Hunter mode at logon: the Run value of Windows 5.x and the logon task of
// later versions, registered through the real Task Scheduler interface.
#include "uninstall/HunterAutostart.h"

#include "../cleaners/AutorunFixture.h"
#include "core/LogonTask.h"
#include "core/SettingsStore.h"
#include "tests/common/TaskSchedulerReady.h"

#include <gtest/gtest.h>
#include <aclapi.h>
#include <sddl.h>

using namespace autoruntest;

namespace {

// The tests read this key under HKEY_CURRENT_USER, so the value belongs to the current user alone.
const std::wstring kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// A folder that only Administrators and SYSTEM may change; users may read.
bool MakeAdministratorsOnlyFolder(const std::wstring &folder)
{
    // The result is not looked at, so a folder that already exists is used again; if there is no
    // folder, setting its access list below fails and the function returns false.
    CreateDirectoryW(folder.c_str(), nullptr);
    PSECURITY_DESCRIPTOR sd = nullptr;
    // Administrators and SYSTEM get full access, users get read and execute, and OICI passes each
    // entry on to files and subfolders.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)", SDDL_REVISION_1, &sd, nullptr))
        return false;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    // The PROTECTED flag keeps out entries inherited from the parent folder, which could otherwise
    // let users write. dacl points into sd, so sd may be freed only after this call.
    DWORD error = SetNamedSecurityInfoW(const_cast<wchar_t *>(folder.c_str()), SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, dacl, nullptr);
    LocalFree(sd);
    return error == ERROR_SUCCESS;
}

// Gives the folder's access list as SDDL text, to show in the skip message what the file system
// really kept. The text is empty if the conversion fails.
std::wstring AccessListText(const std::wstring &path)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                              nullptr, &sd) != ERROR_SUCCESS)
        return L"(unreadable)";
    wchar_t *text = nullptr;
    std::wstring result;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                             nullptr))
        result = text;
    // text is still null after a failed conversion, which LocalFree accepts.
    LocalFree(text);
    LocalFree(sd);
    return result;
}

// The scheduler of the prefix answers before any test asks it for a task.
class TaskSchedulerRunning : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A fatal failure in an environment's SetUp keeps the tests from running, so a scheduler
        // that does not answer is reported once, here.
        ASSERT_TRUE(testsupport::WaitForTaskScheduler()) << "the Task Scheduler answers no connection";
    }
};
::testing::Environment *const schedulerRunning = ::testing::AddGlobalTestEnvironment(new TaskSchedulerRunning);

// Opens a new session for each question, so the answer comes from the scheduler and not from an
// earlier connection. A session without a root folder also gives false, so a false answer tells
// something only while the scheduler can be reached.
bool TaskExists()
{
    TaskSchedulerSession scheduler(L"test");
    return scheduler.Root() && IsTaskRegistered(scheduler.Root(), HunterTaskName);
}

// The last argument, 5, selects the Run value instead of the logon task. The setting has to follow
// the switch both ways.
TEST(HunterAutostart, WindowsXpTogglesTheRunValueAndTheSetting)
{
    const std::wstring exe = L"C:\\Program Files\\Kaju\\KajuUnin.exe";
    EXPECT_EQ(HunterAutostartResult::Registered, SetHunterAutostartFor(true, exe, 5));
    RawValue value = GetValue(HKEY_CURRENT_USER, kRunKey, HunterRunValueName);
    ASSERT_TRUE(value.exists);
    EXPECT_EQ((DWORD)REG_SZ, value.type);
    // The path contains a space, so the command must hold it in quotes, with /hunter outside them.
    EXPECT_EQ(TextBytes(L"\"" + exe + L"\" /hunter"), value.bytes);
    DWORD setting = 0;
    EXPECT_TRUE(ReadSettingDword(L"General", L"Start Hunter", setting));
    EXPECT_EQ(1u, setting);

    EXPECT_EQ(HunterAutostartResult::Removed, SetHunterAutostartFor(false, exe, 5));
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, kRunKey, HunterRunValueName).exists);
    // Switching off keeps the setting and stores 0 in it, whereas the Run value is deleted.
    EXPECT_TRUE(ReadSettingDword(L"General", L"Start Hunter", setting));
    EXPECT_EQ(0u, setting);
}

// Registers through RegisterHunterLogonTask directly but removes through SetHunterAutostartFor
// with 10, so both must work on the same task name.
TEST(HunterAutostart, LogonTaskIsRegisteredThroughTheSchedulerAndRemoved)
{
    const std::wstring exe = L"C:\\Program Files\\Kaju Uninstaller\\KajuUnin.exe";
    ASSERT_EQ(HunterAutostartResult::Registered, RegisterHunterLogonTask(exe));
    EXPECT_TRUE(TaskExists());
    // (Wine's scheduler keeps only part of a definition, so its text is
    // checked where it is built: TaskXmlQuotesAndEscapesThePath.)

    EXPECT_EQ(HunterAutostartResult::Removed, SetHunterAutostartFor(false, exe, 10));
    EXPECT_FALSE(TaskExists());
}

TEST(HunterAutostart, FolderOnlyAdministratorsCanChangeGetsTheTask)
{
    const std::wstring folder = L"C:\\Admin Only Kaju";
    ASSERT_TRUE(MakeAdministratorsOnlyFolder(folder));
    // Where the access list was not kept, the folder still counts as writable and registration
    // would be refused, so the test is skipped instead of failing.
    if (IsWritableByOtherThanAdministrators(folder))
        GTEST_SKIP() << "this file system keeps no access lists, so no folder is closed to the user: "
                     << testing::PrintToString(AccessListText(folder));
    const std::wstring exe = folder + L"\\KajuUnin.exe";
    EXPECT_EQ(HunterAutostartResult::Registered, SetHunterAutostartFor(true, exe, 10));
    EXPECT_TRUE(TaskExists());
    // Also cleans up: a task left behind would break the next test, which expects none.
    EXPECT_EQ(HunterAutostartResult::Removed, SetHunterAutostartFor(false, exe, 10));
}

// The task runs with the highest rights its user has, so a program in a folder that the user can
// change must not be registered.
TEST(HunterAutostart, ElevatedTaskIsRefusedForAFolderTheUserCanChange)
{
    const std::wstring folder = L"C:\\User Writable Kaju";
    CreateDirectoryW(folder.c_str(), nullptr);
    // Checks the precondition first; without it, a missing refusal below could come from the
    // folder instead of the rule.
    ASSERT_TRUE(IsWritableByOtherThanAdministrators(folder)) << "a folder the user made is the user's to change";

    EXPECT_EQ(HunterAutostartResult::RefusedWritableProgram,
              SetHunterAutostartFor(true, folder + L"\\KajuUnin.exe", 10));
    // The result code alone is not enough: no task may have been left in the scheduler either.
    EXPECT_FALSE(TaskExists());
}

TEST(HunterAutostart, TaskXmlQuotesAndEscapesThePath)
{
    // The ampersand in the path and the angle brackets in the name would break the XML if written
    // as they are. R&D must become R&amp;D, and the quotes around the command &quot;.
    std::wstring xml = BuildHunterTaskXml(L"C:\\R&D Tools\\KajuUnin.exe", L"Ann <A>", L"PC\\Ann <A>");
    EXPECT_NE(std::wstring::npos, xml.find(L"<Command>&quot;C:\\R&amp;D Tools\\KajuUnin.exe&quot;</Command>"));
    EXPECT_NE(std::wstring::npos, xml.find(L"<Arguments>/hunter</Arguments>"));
    EXPECT_NE(std::wstring::npos, xml.find(L"<Author>Ann &lt;A&gt;</Author>"));
    EXPECT_NE(std::wstring::npos, xml.find(L"<RunLevel>HighestAvailable</RunLevel>"));
}

} // namespace
