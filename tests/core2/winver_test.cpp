// The Windows version tests against the version that the Wine prefix was set
// to (HKCU\Software\Wine "Version", written by the test harness).
#include "core/WindowsVersion.h"
#include "tests/common/WinTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The prefix's version name; a prefix without one that carries a Windows 11
// build in the registry (set up by win11_test.sh) counts as "win11".
std::wstring PrefixVersion()
{
    const std::wstring version = testsupport::RegText(HKEY_CURRENT_USER, L"Software\\Wine", L"Version");
    if (!version.empty())
        return version;
    const std::wstring build = testsupport::RegText(
        HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion", L"CurrentBuildNumber");
    return _wtoi(build.c_str()) >= 22000 ? L"win11" : L"";
}

} // namespace

TEST(WindowsVersion, FollowsThePrefixVersion)
{
    struct Row
    {
        const wchar_t* wine;
        DWORD major, minor;
        BOOL win11, win10, win81, win81OrGreater, win7OrGreater;
    } rows[] = {
        {L"win11", 10, 0, TRUE, TRUE, FALSE, TRUE, TRUE},
        {L"win10", 10, 0, FALSE, TRUE, FALSE, TRUE, TRUE},
        {L"win81", 6, 3, FALSE, FALSE, TRUE, TRUE, TRUE},
        {L"win8", 6, 2, FALSE, FALSE, FALSE, FALSE, TRUE},
        {L"win7", 6, 1, FALSE, FALSE, FALSE, FALSE, TRUE},
        {L"winxp", 5, 1, FALSE, FALSE, FALSE, FALSE, FALSE},
    };
    std::wstring version = PrefixVersion();
    ASSERT_FALSE(version.empty()) << "the test must run with a WINVER";
    const Row* row = nullptr;
    for (const Row& r : rows)
        if (version == r.wine)
            row = &r;
    ASSERT_NE(nullptr, row);

    DWORD major = 0, minor = 0;
    GetWindowsVersion(major, minor);
    EXPECT_EQ(row->major, major);
    EXPECT_EQ(row->minor, minor);
    EXPECT_EQ(row->win11, IsWindows11());
    EXPECT_EQ(row->win10, IsWindows10());
    EXPECT_EQ(row->win81, IsWindows81());
    EXPECT_EQ(row->win81OrGreater, IsWindows81OrGreater());
    EXPECT_EQ(row->win7OrGreater, IsWindows7OrGreater());
}

TEST(WindowsVersion, Wow64FollowsThePrefixArchitecture)
{
    SYSTEM_INFO native = {};
    GetNativeSystemInfo(&native);
    EXPECT_EQ(native.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64, !!IsWow64());
}
