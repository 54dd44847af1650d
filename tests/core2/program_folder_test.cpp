// The program-folder test on Wine's real folder layout, in the build of the
// program this test is linked with (KajuUnin or KajuUninHelper).
#include "core/ProgramFolderTest.h"
#include "tests/common/WinTestSupport.h"

#include "core/SettingsStore.h"

#include <gtest/gtest.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>

namespace {

// The shell folder, created when the fresh test prefix lacks it (as a real
// profile has it), so that the shell names it to the code under test too.
std::wstring ShellFolder(int csidl)
{
    return testsupport::ShellFolder(csidl | CSIDL_FLAG_CREATE);
}

using testsupport::Downloads;
using testsupport::Expand;
using testsupport::Narrow;

const bool HelperBuild = KAJU_HELPER_BUILD != 0;

struct Row
{
    std::wstring path;
    BOOL expected;
};

void Check(const Row& row)
{
    EXPECT_EQ(row.expected, IsProgramFolderScannable(row.path.c_str())) << Narrow(row.path);
}

#if !KAJU_HELPER_BUILD
void DeleteSection(const wchar_t* section)
{
    RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\") + section).c_str());
}
#endif

} // namespace

TEST(ProgramFolderTest, RefusesWhatIsNoDrivePath)
{
    const Row rows[] = {
        {L"", FALSE},
        {L"\\\\server\\share\\app", FALSE},
        {L"app\\data", FALSE},
        {L"\\\\?\\C:\\Vendor\\App", FALSE},
        {L"C:\\", FALSE},
        {L"\"C:\\\"", FALSE},
        {L"C:", FALSE},
        {L"\"\"", FALSE},
    };
    for (const Row& row : rows)
        Check(row);
    EXPECT_FALSE(IsProgramFolderScannable(nullptr));
}

TEST(ProgramFolderTest, RefusesTheFoldersOfWindowsAndTheShell)
{
    const std::wstring programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
    const std::wstring commonFiles = ShellFolder(CSIDL_PROGRAM_FILES_COMMON);
    const std::wstring windows = ShellFolder(CSIDL_WINDOWS);
    const std::wstring localAppData = ShellFolder(CSIDL_LOCAL_APPDATA);
    const std::wstring appData = ShellFolder(CSIDL_APPDATA);
    const std::wstring profile = ShellFolder(CSIDL_PROFILE);
    CreateDirectoryW((programFiles + L"\\KajuVendor").c_str(), nullptr);
    wchar_t shortProgramFiles[MAX_PATH] = {};
    GetShortPathNameW(programFiles.c_str(), shortProgramFiles, MAX_PATH);

    const Row rows[] = {
        // Program Files itself, in every spelling; its vendors' folders pass.
        {programFiles, FALSE},
        {L"%ProgramFiles%", FALSE},
        {L"\"%ProgramFiles%\\\"", FALSE},
        {shortProgramFiles, FALSE},
        {programFiles + L"\\KajuVendor", TRUE},
        {L"\"" + programFiles + L"\\KajuVendor\\\"", TRUE},
        {programFiles + L"\\Not Installed Yet", TRUE},
        {programFiles + L"\\Internet Explorer", FALSE},
        {programFiles + L"\\Internet Explorer Tools", FALSE},
        {programFiles + L"\\Windows NT\\Accessories", FALSE},
        // Common Files and everything holding its text.
        {commonFiles, FALSE},
        {commonFiles + L"\\Vendor", FALSE},
        // The Windows folder, also as a mere text inside the path.
        {windows, FALSE},
        {windows + L"\\", FALSE},
        {windows + L"\\system32", FALSE},
        {L"C:\\Windows Kits\\10", FALSE},
        // Shell folders refused only as themselves.
        {ShellFolder(CSIDL_PERSONAL), FALSE},
        {ShellFolder(CSIDL_DESKTOPDIRECTORY), FALSE},
        {ShellFolder(CSIDL_PROGRAMS), FALSE},
        {ShellFolder(CSIDL_COMMON_PROGRAMS), FALSE},
        {ShellFolder(CSIDL_STARTMENU), FALSE},
        {appData, FALSE},
        {appData + L"\\Vendor", TRUE},
        {appData + L"\\Microsoft\\Internet Explorer\\Quick Launch", FALSE},
        {appData + L"\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned", TRUE},
        {localAppData, FALSE},
        {localAppData + L"\\Vendor", TRUE},
        {localAppData + L"\\Microsoft\\Windows Sidebar\\Gadgets\\Clock.gadget", FALSE},
        {localAppData + L"\\Microsoft\\Windows Virtual PC\\Virtual Applications\\App", FALSE},
        {ShellFolder(CSIDL_COMMON_APPDATA), FALSE},
        {ShellFolder(CSIDL_COMMON_APPDATA) + L"\\Vendor", TRUE},
        {profile, FALSE},
        {profile + L"\\MyTool", TRUE},
        {Expand(L"%ProgramFiles%\\Windows Sidebar\\Gadgets"), FALSE},
        {L"D:\\Games\\Vendor", TRUE},
    };
    for (const Row& row : rows)
        Check(row);
}

TEST(ProgramFolderTest, RefusesTheNativeProgramFilesUnderWow64)
{
    // A 32-bit program on 64-bit Windows sees "Program Files (x86)" as its
    // Program Files; the native one is refused all the same.
    const std::wstring native = Expand(L"%ProgramW6432%");
    if (native.empty() || native[0] == L'%')
        GTEST_SKIP() << "not a 64-bit system";
    const std::wstring nativeCommon = Expand(L"%CommonProgramW6432%");
    const Row rows[] = {
        {native, FALSE},
        {native + L"\\", FALSE},
        {native + L"\\Internet Explorer", FALSE},
        {native + L"\\Windows NT", FALSE},
        {nativeCommon + L"\\Vendor", FALSE},
        {native + L"\\Vendor64", TRUE},
    };
    for (const Row& row : rows)
        Check(row);
}

TEST(ProgramFolderTest, DownloadsRuleBelongsToTheHelper)
{
    const std::wstring downloads = Downloads();
    ASSERT_FALSE(downloads.empty());
    Check({downloads, HelperBuild ? FALSE : TRUE});
    Check({downloads + L"\\Setup Files", TRUE});
}

#if !KAJU_HELPER_BUILD
TEST(ProgramFolderTest, EveryExclusionRowCounts)
{
    DeleteSection(L"Uninstaller\\FolderExclude");
    ASSERT_TRUE(WriteSettingValues(FolderExcludeSection, {L"C:\\Tools\\Inactive", L"C:\\Tools\\Active"}, {0, 1}));
    const Row rows[] = {
        {L"C:\\Tools\\Inactive\\App", FALSE},
        {L"C:\\Tools\\Active", FALSE},
        {L"C:\\Tools\\Other", TRUE},
    };
    for (const Row& row : rows)
        Check(row);
    // A change takes effect at the next test.
    ASSERT_TRUE(DeleteSettingValues(FolderExcludeSection, nullptr));
    Check({L"C:\\Tools\\Active", TRUE});
    DeleteSection(L"Uninstaller\\FolderExclude");
}

TEST(ProgramFolderTest, PaidEditionLogsFolderIsTheDefaultRow)
{
    DeleteSection(L"Uninstaller\\FolderExclude");
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller Pro\\Uninstaller\\AppBar",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    const wchar_t logs[] = L"C:\\ProLogs\\";
    RegSetValueExW(key, L"LogsDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(logs), sizeof logs);
    RegCloseKey(key);

    // Missing section: the first test writes the default row.
    Check({L"C:\\ProLogs\\Today", FALSE});
    std::vector<std::wstring> names;
    std::vector<DWORD> data;
    ASSERT_TRUE(ReadSettingValues(FolderExcludeSection, names, data));
    ASSERT_EQ(1u, names.size());
    EXPECT_EQ(L"C:\\ProLogs", names[0]);
    EXPECT_EQ(1u, data[0]);

    // A section without it: added for the test, not written.
    ASSERT_TRUE(DeleteSettingValues(FolderExcludeSection, nullptr));
    ASSERT_TRUE(WriteSettingValues(FolderExcludeSection, {L"C:\\Elsewhere"}, {1}));
    Check({L"C:\\ProLogs", FALSE});
    Check({L"C:\\Elsewhere\\x", FALSE});
    names.clear();
    data.clear();
    ASSERT_TRUE(ReadSettingValues(FolderExcludeSection, names, data));
    EXPECT_EQ(1u, names.size());

    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller Pro");
    DeleteSection(L"Uninstaller\\FolderExclude");
}
#endif

TEST(ProgramFolderTest, LeavesTheCallersTextAlone)
{
    wchar_t text[] = L"\"%ProgramFiles%\\KajuVendor\\\"";
    IsProgramFolderScannable(text);
    EXPECT_STREQ(L"\"%ProgramFiles%\\KajuVendor\\\"", text);
}
