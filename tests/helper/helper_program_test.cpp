// KajuUninHelper.exe itself: one instance per session, and the quit message
// of its mailslot ends it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "core/SettingsStore.h"
#include <shlwapi.h>
#include "helper/Sources/EventManager.h"

namespace {

// The result is ignored, so a value that is already missing counts as deleted.
void DeleteHelperValue(const wchar_t* name)
{
    SHDeleteValueW(HKEY_CURRENT_USER, L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\Helper", name);
}

std::wstring HelperExe()
{
    // The helper is looked for in the folder of the running test program, so both executables must
    // lie side by side.
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\')) + L"\\KajuUninHelper.exe";
}

// Returns the process handle, which the caller must close, or nullptr when the process could not
// be started.
HANDLE StartHelper()
{
    std::wstring exe = HelperExe();
    std::wstring line = L"\"" + exe + L"\"";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION info = {};
    // CreateProcessW may write into the command line it is given, so it gets the buffer of a local
    // string and not a constant.
    if (!CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return nullptr;
    CloseHandle(info.hThread);
    return info.hProcess;
}

// The helper's mailslot exists once its event loop runs.
bool WaitForMailslot(HANDLE helper)
{
    for (;;)
    {
        HANDLE slot = CreateFileW(HelperMailslotName().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (slot != INVALID_HANDLE_VALUE)
        {
            CloseHandle(slot);
            return true;
        }
        // The wait is both the 50 ms pause between two tries and the way out: a helper that ended
        // will never open its mailslot. There is no other time limit.
        if (WaitForSingleObject(helper, 50) == WAIT_OBJECT_0)
            return false;
    }
}

bool Send(const void* bytes, DWORD size)
{
    HANDLE slot = CreateFileW(HelperMailslotName().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (slot == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // One write is one mailslot message, so `size` alone decides how long the message is that the
    // helper reads.
    BOOL ok = WriteFile(slot, bytes, size, &written, nullptr);
    CloseHandle(slot);
    return ok && written == size;
}

// One event-loop round is 2 s; under emulation a round and the shutdown take
// longer, so the bound is generous (the wait ends as soon as the helper does).
constexpr DWORD kQuitBoundMs = 30000;

// The parameter is the size in bytes of the quit message.
class HelperProgram : public ::testing::TestWithParam<DWORD>
{
};

TEST_P(HelperProgram, QuitMessageEndsTheHelperAndASecondInstanceExitsAtOnce)
{
    DeleteHelperValue(L"HelperEnabled");
    HANDLE first = StartHelper();
    ASSERT_TRUE(first);
    ASSERT_TRUE(WaitForMailslot(first));
    DWORD value = 0;
    EXPECT_TRUE(ReadSettingDword(L"Helper", L"HelperEnabled", value) && value == 1) << "written when missing";
    EXPECT_TRUE(ReadSettingDword(L"Helper", L"Installed", value) && value == 1);

    HANDLE second = StartHelper();
    ASSERT_TRUE(second);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(second, kQuitBoundMs));
    // Starts at 1 so that a failed query cannot pass for exit code 0.
    DWORD code = 1;
    GetExitCodeProcess(second, &code);
    EXPECT_EQ(0u, code);
    CloseHandle(second);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(first, 0)) << "the second start left the first running";

    const wchar_t quit[] = L"ZN_MESSAGE_QUIT";
    ASSERT_TRUE(Send(quit, GetParam()));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first, kQuitBoundMs));
    // A first instance left running would make the helper of the next test exit at once as a
    // second one.
    if (WaitForSingleObject(first, 0) != WAIT_OBJECT_0)
        TerminateProcess(first, 1);
    CloseHandle(first);
}

TEST(HelperDisabled, EndsAtOnceWithoutMarkingItselfInstalled)
{
    // An explicit 0 is needed, because a missing value is written as 1 by the helper and would
    // enable it.
    ASSERT_TRUE(WriteSettingDword(L"Helper", L"HelperEnabled", 0));
    // An earlier helper run leaves this at 1, which would hide what this start does.
    DeleteHelperValue(L"Installed");
    HANDLE helper = StartHelper();
    ASSERT_TRUE(helper);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(helper, kQuitBoundMs));
    if (WaitForSingleObject(helper, 0) != WAIT_OBJECT_0)
        TerminateProcess(helper, 1);
    CloseHandle(helper);
    DWORD value = 0;
    EXPECT_FALSE(ReadSettingDword(L"Helper", L"Installed", value));
    // Takes the 0 away again, so that later starts are not disabled.
    DeleteHelperValue(L"HelperEnabled");
}

// 30 bytes: the text alone; 32: with its NUL.
INSTANTIATE_TEST_SUITE_P(QuitForms, HelperProgram, ::testing::Values(30u, 32u));

} // namespace
