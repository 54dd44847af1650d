// Run by installed_programs_test.sh inside a prefix where real NSIS and
// Windows Installer setups have installed the "Kaju " fixture programs: the
// enumeration must turn each into the record its installer describes.
#include "InventoryTestSupport.h"
#include "tests/common/WinTestSupport.h"

#include "core/WindowsVersion.h"
#include "inventory/InstalledPrograms.h"
#include "inventory/InventoryMessages.h"
#include "inventory/pathtree/InstalledPathTree.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>

using namespace inventory_test;

namespace {

// Windows Installer names a product's Uninstall key after its product code, so these codes are
// expected both as key names and inside the commands.
const wchar_t MsiCode[] = L"{6B1F3C52-8D4E-4A7B-9C21-5E0F7A3D2B19}";
const wchar_t MsiTwoCode[] = L"{7C2A4D63-9E5F-4B8C-8D32-6F1A8B4E3C2A}";

using testsupport::ShellFolder;

// Gives 0 for a file that cannot be read. The high half is widened before the shift, because
// shifting a 32-bit value by 32 is undefined.
ULONGLONG FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// All tests share one full enumeration, made once for the suite, and read its records without
// changing them. The folder tree that the enumeration fills is shared as well, but it belongs to
// the process and not to this list.
class InstalledFixtures : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The log must exist first, since its window receives the messages sent during the
        // enumeration.
        log = new MessageLog;
        EnumInstalledPrograms(log->Window(), list, FALSE);
    }
    static void TearDownTestSuite()
    {
        // The list holds plain pointers, so its records have to be deleted explicitly.
        DeleteProgramList(list);
        delete log;
    }
    // A program that is not listed fails the test but yields an empty record, so the caller's
    // remaining checks can run without a null pointer.
    static CInstalledAppData& Record(const wchar_t* name)
    {
        static CInstalledAppData missing;
        CInstalledAppData* r = RecordNamed(list, name);
        EXPECT_NE(nullptr, r) << "not listed: " << testing::PrintToString(std::wstring(name));
        return r ? *r : missing;
    }
    static InstalledProgramList list;
    static MessageLog* log;
};

InstalledProgramList InstalledFixtures::list;
MessageLog* InstalledFixtures::log = nullptr;

TEST_F(InstalledFixtures, PerMachineProgramInThe32BitView)
{
    const std::wstring folder = ShellFolder(CSIDL_PROGRAM_FILESX86) + L"\\KajuFixture32";
    CInstalledAppData& r = Record(L"Kaju Fixture Machine32");
    EXPECT_EQ(L"HKEY_LOCAL_MACHINE", r.m_strRootName);
    EXPECT_EQ(L"Kaju Fixture Machine32", r.m_strKeyName);
    // The key path names neither the root nor the registry view; those are told by m_strRootName
    // and m_b64Bit.
    EXPECT_EQ(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kaju Fixture Machine32", r.m_strKeyPath);
    // The command keeps its quotes, while the folder and icon paths are expected without any.
    EXPECT_EQ(L"\"" + folder + L"\\uninst.exe\"", r.m_strUninstallString);
    EXPECT_EQ(folder, r.m_strInstallLocation);
    EXPECT_EQ(folder + L"\\tool.exe", r.m_strIconPath);
    // The icon's index is kept apart from its path, which must not end in a number.
    EXPECT_EQ(12, r.m_nIconIndex);
    // The size is held in bytes: 2048 * 1024 = 2097152, which is shown as 2.00 MB.
    EXPECT_EQ(2048u * 1024, r.m_nSize);
    EXPECT_EQ(L"2.00 MB", r.m_strSize);
    EXPECT_EQ(L"2.5.1", r.m_strVersion);
    // The date is kept as day.month.year text.
    EXPECT_EQ(L"15.03.2019", r.m_strInstallDate);
    EXPECT_EQ(L"Kaju Fixtures Ltd", r.m_strPublisher);
    EXPECT_EQ(L"https://example.invalid/help", r.m_strHelpLink);
    EXPECT_EQ(L"Installed by a test", r.m_strComments);
    EXPECT_FALSE(r.m_b64Bit);
    EXPECT_FALSE(r.m_bWindowsInstaller);
    EXPECT_FALSE(r.m_bSystemComponent);
    EXPECT_FALSE(r.m_bSystemUpdate);
    EXPECT_EQ(-1, r.m_nSource);
}

TEST_F(InstalledFixtures, PerMachineProgramInThe64BitView)
{
    // IsWow64 is true only for a 32-bit process on 64-bit Windows, where both registry views
    // exist.
    if (!IsWow64())
        GTEST_SKIP() << "no 64-bit view";
    CInstalledAppData& r = Record(L"Kaju Fixture Machine64");
    EXPECT_TRUE(r.m_b64Bit);
    EXPECT_EQ(L"HKEY_LOCAL_MACHINE", r.m_strRootName);
    // Written out because in a 32-bit process the shell's Program Files folder is the x86 one.
    EXPECT_EQ(L"C:\\Program Files\\KajuFixture64", r.m_strInstallLocation);
    EXPECT_EQ(2048u * 1024, r.m_nSize);
    EXPECT_EQ(L"15.03.2019", r.m_strInstallDate);
}

TEST_F(InstalledFixtures, On32BitWindowsNoRecordIsFromThe64BitView)
{
    if (IsWow64())
        GTEST_SKIP() << "64-bit Windows";
    // This covers every listed program, not only the fixtures.
    for (CInstalledAppData* r : list)
        EXPECT_FALSE(r->m_b64Bit) << testing::PrintToString(r->m_strDisplayName);
    // Shows that the fixtures were listed at all; the loop above would also pass on an empty list.
    EXPECT_FALSE(Record(L"Kaju Fixture User").m_b64Bit);
}

TEST_F(InstalledFixtures, PerUserProgram)
{
    const std::wstring folder = ShellFolder(CSIDL_LOCAL_APPDATA) + L"\\KajuFixtureUser";
    CInstalledAppData& r = Record(L"Kaju Fixture User");
    EXPECT_EQ(L"HKEY_CURRENT_USER", r.m_strRootName);
    EXPECT_EQ(folder, r.m_strInstallLocation);
    EXPECT_EQ(folder + L"\\tool.exe", r.m_strIconPath);
    EXPECT_EQ(12, r.m_nIconIndex);
    // The user's Uninstall key is shared by both views: its program is a
    // 32-bit one (tool.exe is no image, its NSIS uninstaller a 32-bit one).
    EXPECT_FALSE(r.m_b64Bit);
}

TEST_F(InstalledFixtures, PerUserProgramOfA64BitImageIs64BitOn64BitWindows)
{
    // Its display icon is the prefix's own notepad.
    EXPECT_EQ(IsWow64(), Record(L"Kaju Fixture User Native").m_b64Bit);
}

TEST_F(InstalledFixtures, AProgramWithoutFolderHasItGuessedFromItsName)
{
    // The folder has the program's own name, which is what the guess has to go by.
    const std::wstring folder = ShellFolder(CSIDL_PROGRAM_FILES) + L"\\Kaju Guess Tool";
    CInstalledAppData& r = Record(L"Kaju Guess Tool");
    EXPECT_EQ(folder, r.m_strInstallLocation);
    EXPECT_EQ(folder + L"\\uninst.exe", r.m_strIconPath);
    // With no size recorded, the folder's files are added up. The expected sum is measured here
    // because the uninstaller's size depends on how the setup was built.
    EXPECT_EQ(FileSize(folder + L"\\tool.exe") + FileSize(folder + L"\\uninst.exe"), r.m_nSize);
    EXPECT_NE(L"", r.m_strSize);
}

// The last check subtracts the "MSI Two" records because a search by name also finds longer names
// that begin with it: 2 - 1 = 1. A UserData copy listed separately would give 3 - 1 = 2.
TEST_F(InstalledFixtures, WindowsInstallerProductAsWineRecordsIt)
{
    CInstalledAppData& r = Record(L"Kaju Fixture MSI");
    EXPECT_EQ(MsiCode, r.m_strKeyName);
    EXPECT_TRUE(r.m_bWindowsInstaller);
    // The recorded command is kept with its /I; it is not rewritten to /X.
    EXPECT_EQ(std::wstring(L"MsiExec.exe /I") + MsiCode, r.m_strUninstallString);
    EXPECT_EQ(L"3.4.5", r.m_strVersion);
    EXPECT_EQ(L"Kaju MSI Fixtures", r.m_strPublisher);
    EXPECT_EQ(L"https://example.invalid/msi", r.m_strHelpLink);
    // The advertised product's icon, as msiexec stored it.
    EXPECT_EQ(0, _wcsicmp((ShellFolder(CSIDL_WINDOWS) + L"\\Installer\\" + MsiCode + L"\\tool.ico").c_str(),
                          r.m_strIconPath.c_str()))
        << testing::PrintToString(r.m_strIconPath);
    // The UserData copy of the product folded into the Uninstall entry.
    EXPECT_EQ(1u, RecordsNamed(list, L"Kaju Fixture MSI").size() - RecordsNamed(list, L"Kaju Fixture MSI Two").size());
}

TEST_F(InstalledFixtures, InstallerProductWithoutCommandIsRemovedThroughMsiExec)
{
    CInstalledAppData& r = Record(L"Kaju Fixture MSI Two");
    // Here the command is made up from the product code, with the /X switch that uninstalls.
    EXPECT_EQ(std::wstring(L"MsiExec.exe /X") + MsiTwoCode, r.m_strUninstallString);
    EXPECT_TRUE(r.m_bWindowsInstaller);
}

TEST_F(InstalledFixtures, ArpCacheGivesSizeAndIcon)
{
    CInstalledAppData& r = Record(L"Kaju Arp Program");
    EXPECT_EQ(123456u, r.m_nSize);
    // 123456 / 1048576 is about 0.118, rounded to two decimals.
    EXPECT_EQ(L"0.12 MB", r.m_strSize);
    EXPECT_EQ(L"C:\\fixtures\\arp-target.exe", r.m_strIconPath);
}

TEST_F(InstalledFixtures, SystemComponentsAndUpdatesAreFlaggedAndNotVisible)
{
    EXPECT_TRUE(Record(L"Kaju System Part").m_bSystemComponent);
    EXPECT_TRUE(Record(L"Kaju Update KB1").m_bSystemUpdate);
    // This list only borrows records that the suite's list owns, so it must not go through
    // DeleteProgramList.
    InstalledProgramList ours;
    for (CInstalledAppData* r : RecordsNamed(list, L"Kaju "))
        ours.push_back(r);
    // Two of the fixtures are flagged, one as a system component and one as an update, and exactly
    // those two must be left out of the count.
    EXPECT_EQ(static_cast<int>(ours.size()) - 2, CountVisiblePrograms(ours));
}

TEST_F(InstalledFixtures, EachRecordReachedTheViewOnce)
{
    const auto messages = log->About(L"Kaju ");
    // As many messages as records, and each of them an add: a record sent twice or changed later
    // by another message would fail one of the two checks.
    EXPECT_EQ(RecordsNamed(list, L"Kaju ").size(), messages.size());
    for (const auto& m : messages)
        EXPECT_EQ(UM_ADD_LIST_ITEM, m.message) << testing::PrintToString(m.displayName);
}

// Relies on the tree left by the suite's full enumeration, so it has to run before the quick-form
// test below, which replaces that tree.
TEST_F(InstalledFixtures, TheFolderTreeAnswersWhichProgramsUseAFolder)
{
    int count = 0;
    std::vector<std::wstring> names;
    ASSERT_TRUE(InstalledPathTree::Find(ShellFolder(CSIDL_PROGRAM_FILESX86) + L"\\KajuFixture32", count, &names,
                                        nullptr));
    EXPECT_EQ(std::vector<std::wstring>{L"Kaju Fixture Machine32"}, names);
    // Other programs may be installed here too, so the names are searched for and not compared as
    // a whole list.
    ASSERT_TRUE(InstalledPathTree::Find(ShellFolder(CSIDL_PROGRAM_FILESX86), count, &names, nullptr));
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), L"Kaju Guess Tool"));
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), L"Kaju Fixture Machine32"));
    // A folder below an installed one is not found: the tree answers for programs at or under the
    // folder asked about, not above it.
    EXPECT_FALSE(InstalledPathTree::Find(ShellFolder(CSIDL_PROGRAM_FILESX86) + L"\\KajuFixture32\\sub", count,
                                         nullptr, nullptr));
}

TEST_F(InstalledFixtures, TheQuickFormListsTheSamePrograms)
{
    InstalledProgramList quick;
    // Goes into a list of its own and without a window, so the shared records and the log stay as
    // they were. Only the folder tree is rebuilt.
    EnumInstalledPrograms(nullptr, quick, TRUE);
    std::vector<std::wstring> full, fast;
    for (CInstalledAppData* r : RecordsNamed(list, L"Kaju "))
        full.push_back(r->m_strDisplayName);
    for (CInstalledAppData* r : RecordsNamed(quick, L"Kaju "))
        fast.push_back(r->m_strDisplayName);
    // Comparing the vectors checks the order of the programs as well as their names.
    EXPECT_EQ(full, fast);
    CInstalledAppData* r = RecordNamed(quick, L"Kaju Fixture Machine32");
    ASSERT_NE(nullptr, r);
    // The quick form leaves out the icon and the size, which the full form gives for this same
    // program.
    EXPECT_EQ(L"", r->m_strIconPath);
    EXPECT_EQ(0u, r->m_nSize);
    // The per-user programs' bitness is told the same way.
    EXPECT_FALSE(RecordNamed(quick, L"Kaju Fixture User")->m_b64Bit);
    EXPECT_EQ(IsWow64(), RecordNamed(quick, L"Kaju Fixture User Native")->m_b64Bit);
    // The quick form guesses no folder.
    EXPECT_EQ(L"", RecordNamed(quick, L"Kaju Guess Tool")->m_strInstallLocation);
    DeleteProgramList(quick);
    // The tree now reflects the quick list.
    int count = 0;
    // The full enumeration had put this guessed folder into the tree, so finding it now would mean
    // that old entries survived.
    EXPECT_FALSE(InstalledPathTree::Find(ShellFolder(CSIDL_PROGRAM_FILES) + L"\\Kaju Guess Tool", count, nullptr,
                                         nullptr));
}

} // namespace
