// The Windows tools launcher's catalogue: which tools each Windows version
// offers, the command that starts each, and the list built from the test's
// own prefix (its Windows version set by the test registration).
#include "TracesTestSupport.h"
#include "tests/common/WinTestSupport.h"
#include "cleaners/WinToolsCatalog.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <algorithm>
#include <set>

using namespace tracestest;

namespace {

// Made-up folders for the catalogue tests. Nothing has to exist there, because System() answers
// questions about files from a set.
const std::wstring W = L"C:\\WINDOWS";
// Ends in a backslash, so that a program name can be appended directly.
const std::wstring S = W + L"\\system32\\";

// Turns the text number into the title, as in "T17400", so a test can see from an entry which
// number the catalogue asked for.
std::wstring Title(int text)
{
    return L"T" + std::to_wstring(text);
}

// A Windows of the given version in which just the listed files exist, so that version and files
// can be varied apart from each other and from the machine running the test.
WinToolsSystem System(DWORD major, DWORD minor, std::set<std::wstring> files)
{
    WinToolsSystem s;
    s.windowsFolder = W;
    s.commonFilesFolder = L"C:\\Program Files\\Common Files";
    s.major = major;
    s.minor = minor;
    // The set is copied into the function, which outlives this call. The lookup compares exactly,
    // case included, so the catalogue must spell its paths as the test does.
    s.exists = [files](const std::wstring &p) { return files.count(p) != 0; };
    return s;
}

// Every program any version may name.
std::set<std::wstring> AllFiles()
{
    std::set<std::wstring> f;
    // Names relative to the system folder. The two programs that live elsewhere are added after
    // the loop with their own paths.
    for (const wchar_t *n : {L"restore\\rstrui.exe", L"rstrui.exe", L"netsh.exe", L"cmd.exe", L"wscui.cpl", L"sysdm.cpl",
                             L"osk.exe", L"dfrg.msc", L"dfrgui.exe", L"services.msc", L"fsmgmt.msc", L"gpedit.msc",
                             L"OptionalFeatures.exe", L"sysocmgr.exe", L"mrt.exe", L"sdclt.exe", L"control.exe",
                             L"ntbackup.exe", L"taskschd.msc"})
        f.insert(S + n);
    f.insert(W + L"\\explorer.exe");
    f.insert(L"C:\\Program Files\\Common Files\\Microsoft Shared\\MSInfo\\msinfo32.exe");
    return f;
}

// The indexes of the entries that have a path. An entry without one keeps its place in the list
// but is not offered, so the indexes mean the same tool in each version.
std::vector<int> Offered(const std::vector<WinToolEntry> &entries)
{
    std::vector<int> offered;
    for (size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].path.empty())
            offered.push_back(static_cast<int>(i));
    return offered;
}

// The tool indexes in order without the ones given: with 18 tools, AllBut({1}) is 0, 2, 3 and so
// on up to 17.
std::vector<int> AllBut(std::initializer_list<int> missing)
{
    std::vector<int> v;
    for (int i = 0; i < WinToolCount; ++i)
        if (std::find(missing.begin(), missing.end(), i) == missing.end())
            v.push_back(i);
    return v;
}

// What one version is expected to give: the indexes offered, then the values that differ between
// versions, namely those of entries 14 (backup), 15 (scheduler) and 6 (netstat).
struct VersionCase {
    DWORD major, minor;
    std::vector<int> offered;
    std::wstring backupPath, backupArgs, schedulerPath, netstatArgs;
};

TEST(WinToolsCatalogue, ToolsPerWindowsVersionWhenEveryProgramExists)
{
    // What changes along the versions: entry 1 is offered on 5.1 alone; backup goes from
    // ntbackup.exe to a control panel page at 6.0, whose name changes at 6.1, and to sdclt.exe at
    // 6.2; the scheduler leaves explorer.exe at 6.0; netstat gets -b from 5.1 on.
    const VersionCase cases[] = {
        {5, 0, AllBut({1}), S + L"ntbackup.exe", L"", W + L"\\explorer.exe", L"/k netstat -a"},
        {5, 1, AllBut({}), S + L"ntbackup.exe", L"", W + L"\\explorer.exe", L"/k netstat -a -b"},
        {6, 0, AllBut({1}), S + L"control.exe", L"/name Microsoft.BackupAndRestoreCenter", S + L"taskschd.msc",
         L"/k netstat -a -b"},
        {6, 1, AllBut({1}), S + L"control.exe", L"/name Microsoft.BackupAndRestore", S + L"taskschd.msc",
         L"/k netstat -a -b"},
        {6, 2, AllBut({1}), S + L"sdclt.exe", L"", S + L"taskschd.msc", L"/k netstat -a -b"},
        {6, 3, AllBut({1}), S + L"sdclt.exe", L"", S + L"taskschd.msc", L"/k netstat -a -b"},
        {10, 0, AllBut({1}), S + L"sdclt.exe", L"", S + L"taskschd.msc", L"/k netstat -a -b"},
    };
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
        // The files are the same for each version, so a difference in the result comes from the
        // version number alone.
        std::vector<WinToolEntry> e = BuildWinToolEntries(System(c.major, c.minor, AllFiles()), Title);
        ASSERT_EQ(e.size(), 18u);
        EXPECT_EQ(Offered(e), c.offered);
        EXPECT_EQ(e[14].path, c.backupPath);
        EXPECT_EQ(e[14].arguments, c.backupArgs);
        EXPECT_EQ(e[15].path, c.schedulerPath);
        EXPECT_EQ(e[6].arguments, c.netstatArgs);
        // Three tools have a second choice. While the first program exists it is taken, whatever
        // the version.
        EXPECT_EQ(e[0].path, S + L"restore\\rstrui.exe");
        EXPECT_EQ(e[8].path, S + L"dfrg.msc");
        EXPECT_EQ(e[12].path, S + L"OptionalFeatures.exe");
        // Text numbers run in step with the indexes, entry 0 with 17400 and entry 17 with 17417,
        // so moving an entry without its text would show here.
        for (int i = 0; i < 18; ++i)
            EXPECT_EQ(e[i].title, Title(17400 + i));
    }
}

TEST(WinToolsCatalogue, FallbacksAndIconsFollowTheProgramsThatExist)
{
    // Takes the first choices away, so that the second ones must step in. mrt.exe goes as well and
    // has no substitute.
    std::set<std::wstring> files = AllFiles();
    for (const wchar_t *n : {L"restore\\rstrui.exe", L"dfrg.msc", L"OptionalFeatures.exe", L"mrt.exe"})
        files.erase(S + n);
    std::vector<WinToolEntry> e = BuildWinToolEntries(System(5, 1, files), Title);
    EXPECT_EQ(e[0].path, S + L"rstrui.exe");
    EXPECT_EQ(e[8].path, S + L"dfrgui.exe");
    // No icon source of its own is named for dfrgui.exe, while the console file it replaces takes
    // its icon from a library, as checked further down.
    EXPECT_EQ(e[8].iconSource, L"");
    EXPECT_EQ(e[12].path, S + L"sysocmgr.exe");
    // The arguments begin with a space and hold the full path of the setup list below the Windows
    // folder: " /i:C:\WINDOWS\inf\sysoc.inf".
    EXPECT_EQ(e[12].arguments, L" /i:" + W + L"\\inf\\sysoc.inf");
    // An empty path is how a tool without its program is marked; the entry is still in the list.
    EXPECT_EQ(e[13].path, L"");
    EXPECT_EQ(e[1].arguments, L"diag gui");
    // Services and Shared Folders take their icons from the same library and differ in the index,
    // 0 and 1.
    EXPECT_EQ(e[9].iconSource, S + L"filemgmt.dll");
    EXPECT_EQ(e[9].iconIndex, 0);
    EXPECT_EQ(e[10].iconSource, S + L"filemgmt.dll");
    EXPECT_EQ(e[10].iconIndex, 1);
    EXPECT_EQ(e[11].iconSource, S + L"mmc.exe");

    // With the console file back, the defragmenter's icon source returns. The 6.1 list after it
    // shows that backup and scheduler icons follow the version.
    std::vector<WinToolEntry> withMsc = BuildWinToolEntries(System(5, 1, AllFiles()), Title);
    EXPECT_EQ(withMsc[8].iconSource, S + L"dfrgres.dll");
    EXPECT_EQ(withMsc[8].iconIndex, 0);
    EXPECT_EQ(withMsc[15].iconSource, S + L"mstask.dll");
    std::vector<WinToolEntry> seven = BuildWinToolEntries(System(6, 1, AllFiles()), Title);
    EXPECT_EQ(seven[15].iconSource, S + L"miguiresource.dll");
    EXPECT_EQ(seven[15].iconIndex, 1);
    EXPECT_EQ(seven[14].iconSource, S + L"sdcpl.dll");

    // Without ntbackup.exe, XP offers no backup tool.
    files = AllFiles();
    files.erase(S + L"ntbackup.exe");
    EXPECT_EQ(BuildWinToolEntries(System(5, 1, files), Title)[14].path, L"");
}

// An entry's path and arguments, then the program and parameters that must come out of them.
struct CommandCase {
    std::wstring path, arguments, file, parameters;
};

TEST(WinToolsCatalogue, CommandsRunPanelsThroughControlAndConsolesThroughMmc)
{
    // Panels and consoles are documents, so the program becomes control.exe or mmc.exe and the
    // file itself the parameter. The upper-case WSCUI.CPL shows that the ending is matched without
    // regard to case. Other programs pass through unchanged. In the last case the path holds a
    // space, so it is put in quotes to stay one parameter.
    const CommandCase cases[] = {
        {S + L"sysdm.cpl", L"", S + L"control.exe", S + L"sysdm.cpl"},
        {S + L"WSCUI.CPL", L"", S + L"control.exe", S + L"WSCUI.CPL"},
        {S + L"services.msc", L"", S + L"mmc.exe", S + L"services.msc"},
        // A console gets its file alone.
        {S + L"taskschd.msc", L"/s", S + L"mmc.exe", S + L"taskschd.msc"},
        {S + L"cmd.exe", L"/k chkdsk.exe", S + L"cmd.exe", L"/k chkdsk.exe"},
        {S + L"control.exe", L"/name Microsoft.BackupAndRestore", S + L"control.exe",
         L"/name Microsoft.BackupAndRestore"},
        {L"C:\\My Windows\\system32\\gpedit.msc", L"", S + L"mmc.exe", L"\"C:\\My Windows\\system32\\gpedit.msc\""},
    };
    for (const CommandCase &c : cases) {
        WinToolEntry entry;
        entry.path = c.path;
        entry.arguments = c.arguments;
        WinToolCommand command;
        ASSERT_TRUE(BuildWinToolCommand(entry, W, command)) << testing::PrintToString(c.path);
        EXPECT_EQ(command.file, c.file);
        EXPECT_EQ(command.parameters, c.parameters);
    }
    // A fresh entry has an empty path, as a tool that is not offered has, and must give no
    // command.
    WinToolEntry missing;
    WinToolCommand command;
    EXPECT_FALSE(BuildWinToolCommand(missing, W, command));
    // A panel needs the Windows folder to find control.exe, so without that folder no command can
    // be built.
    WinToolEntry panel;
    panel.path = S + L"sysdm.cpl";
    EXPECT_FALSE(BuildWinToolCommand(panel, L"", command));
}

TEST(WinToolsCatalogue, TitlesAreFoundIgnoringCaseAndTheLastEqualOneCounts)
{
    // Entries 0 and 2 differ in case alone. The address returned must be that of entry 2, so a
    // later entry wins over an earlier one with the same title.
    std::vector<WinToolEntry> e(3);
    e[0].title = L"Services";
    e[1].title = L"Check Disk";
    e[2].title = L"SERVICES";
    EXPECT_EQ(FindWinToolByTitle(e, L"services"), &e[2]);
    EXPECT_EQ(FindWinToolByTitle(e, L"check disk"), &e[1]);
    EXPECT_EQ(FindWinToolByTitle(e, L""), nullptr);
    EXPECT_EQ(FindWinToolByTitle(e, L"Task Scheduler"), nullptr);
}

// --- The list of the test's own prefix ----------------------------------------

std::wstring SystemFolder()
{
    // Asks Windows for its folder, unlike the fixed path above, because the tests from here on
    // work with real files.
    wchar_t w[MAX_PATH];
    GetWindowsDirectoryW(w, MAX_PATH);
    return std::wstring(w) + L"\\system32\\";
}

// The programs a real installation of the prefix's version has, as empty
// stand-ins where Wine has none.
void SeedPrograms(const std::vector<std::wstring> &names)
{
    for (const std::wstring &n : names) {
        // A colon marks a full path, which is used as it is; other names are placed below the
        // system folder.
        std::wstring path = n.find(L':') != std::wstring::npos ? n : SystemFolder() + n;
        // A program that is already there is left alone. Names such as restore\rstrui.exe need
        // their folder made first.
        if (!FileExists(path)) {
            MakeFolders(path.substr(0, path.rfind(L'\\')));
            ASSERT_TRUE(WriteFileText(path)) << testing::PrintToString(path);
        }
    }
}

// Keeps the catalogue's order, whereas the launcher window shows the titles sorted.
std::vector<std::wstring> OfferedTitles(const std::vector<WinToolEntry> &entries)
{
    std::vector<std::wstring> t;
    for (const WinToolEntry &e : entries)
        if (!e.path.empty())
            t.push_back(e.title);
    return t;
}

// The title for a text number from 17400 to 17417, taken by its distance from 17400: 17409 gives
// index 9, "Services". The range is not checked, so other numbers must not be asked for.
std::wstring IniText(int number)
{
    static const wchar_t *titles[] = {L"System Restore", L"Network Diagnostics", L"Network Information",
                                      L"Security Center", L"System Properties", L"System Information",
                                      L"TCP/IP Netstat Command", L"On Screen Keyboard", L"Disk Defragmenter",
                                      L"Services", L"Shared Folders", L"Group Policy",
                                      L"Add/Remove Windows Components",
                                      L"Microsoft Windows Malicious Software Removal Tool",
                                      L"Windows Backup and Restore", L"Task Scheduler", L"Check Disk",
                                      L"System File Checker"};
    return titles[number - 17400];
}

TEST(WinToolsOfThisPrefix, OffersOnlyToolsWhoseProgramsExist)
{
    // Both lists below leave out the removal tool, which fits only while its program is absent.
    // The test stops here if the prefix has it.
    ASSERT_FALSE(FileExists(SystemFolder() + L"mrt.exe")) << "the prefix was expected without mrt.exe";
    const std::wstring common = ShellFolder(CSIDL_PROGRAM_FILES_COMMON);
    ASSERT_FALSE(common.empty());
    // Programs that both versions need. Those that differ between the versions are added in the
    // branches below.
    SeedPrograms({L"wscui.cpl", L"sysdm.cpl", L"osk.exe", L"services.msc", L"fsmgmt.msc", L"gpedit.msc",
                  common + L"\\Microsoft Shared\\MSInfo\\msinfo32.exe"});
#if KAJU_TEST_EXPECT_XP
    // Seeds the older names. The expected list has 17 of the 18 titles, the removal tool being the
    // one left out.
    SeedPrograms({L"restore\\rstrui.exe", L"dfrg.msc", L"sysocmgr.exe", L"ntbackup.exe"});
    const std::vector<std::wstring> expected = {
        L"System Restore", L"Network Diagnostics", L"Network Information", L"Security Center",
        L"System Properties", L"System Information", L"TCP/IP Netstat Command", L"On Screen Keyboard",
        L"Disk Defragmenter", L"Services", L"Shared Folders", L"Group Policy", L"Add/Remove Windows Components",
        L"Windows Backup and Restore", L"Task Scheduler", L"Check Disk", L"System File Checker"};
    const DWORD major = 5, minor = 1;
#else
    // Here the second choices are seeded for restore and defragmenter. Network Diagnostics drops
    // out as well, which leaves 16 titles. Backup runs through control.exe on 6.1, so sdclt.exe is
    // not needed.
    SeedPrograms({L"rstrui.exe", L"dfrgui.exe", L"OptionalFeatures.exe", L"taskschd.msc"});
    const std::vector<std::wstring> expected = {
        L"System Restore", L"Network Information", L"Security Center", L"System Properties", L"System Information",
        L"TCP/IP Netstat Command", L"On Screen Keyboard", L"Disk Defragmenter", L"Services", L"Shared Folders",
        L"Group Policy", L"Add/Remove Windows Components", L"Windows Backup and Restore", L"Task Scheduler",
        L"Check Disk", L"System File Checker"};
    const DWORD major = 6, minor = 1;
#endif
    WinToolsSystem system;
    ASSERT_TRUE(CurrentWinToolsSystem(system));
    // The prefix must report the version this build expects. Otherwise the comparison would fail
    // for a reason that has nothing to do with the catalogue.
    ASSERT_EQ(system.major, major);
    ASSERT_EQ(system.minor, minor);
    std::vector<WinToolEntry> entries = BuildWinToolEntries(system, IniText);
    std::vector<std::wstring> offered = OfferedTitles(entries);
    EXPECT_EQ(offered, expected);
    for (const std::wstring &t : offered)
        printf("offered on %lu.%lu: %s\n", major, minor, testsupport::Narrow(t).c_str());
#if KAJU_TEST_EXPECT_XP
    // Checks the programs behind the two titles that look the same on both versions but start
    // something different.
    EXPECT_EQ(entries[14].path, SystemFolder() + L"ntbackup.exe");
    EXPECT_EQ(entries[15].path, system.windowsFolder + L"\\explorer.exe");
#else
    EXPECT_EQ(entries[14].path, SystemFolder() + L"control.exe");
    EXPECT_EQ(entries[14].arguments, L"/name Microsoft.BackupAndRestore");
    EXPECT_EQ(entries[15].path, SystemFolder() + L"taskschd.msc");
#endif
}

TEST(WinToolsOfThisPrefix, ServicesStartMmcWithTheConsoleFile)
{
    // A small program that notes the parameters it was started with. Put in the place of mmc.exe,
    // it lets the test run a real launch and read afterwards what was passed.
    const std::wstring standin = L"C:\\testdata\\mmc.exe";
    ASSERT_TRUE(FileExists(standin)) << "the mmc.exe stand-in was not copied into the prefix";
    // FALSE lets the copy overwrite an mmc.exe that is already there.
    ASSERT_TRUE(CopyFileW(standin.c_str(), (SystemFolder() + L"mmc.exe").c_str(), FALSE));
    SeedPrograms({L"services.msc"});
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring record = std::wstring(temp) + L"kaju-mmc-record.txt";
    // A record left from an earlier run would end the wait below at once, so it is removed before
    // the launch.
    DeleteFileW(record.c_str());
    // Set before the launch because a started process gets a copy of the environment as it is at
    // that moment.
    SetEnvironmentVariableW(L"KAJU_MMC_RECORD", record.c_str());

    WinToolsSystem system;
    ASSERT_TRUE(CurrentWinToolsSystem(system));
    std::vector<WinToolEntry> entries = BuildWinToolEntries(system, IniText);
    // The result points into the entries vector, which must stay alive and unchanged until the
    // tool has been started.
    const WinToolEntry *services = FindWinToolByTitle(entries, L"services");
    ASSERT_NE(services, nullptr);
    ASSERT_TRUE(LaunchWinTool(*services, nullptr));
    // The stand-in writes the record in one rename; wait for it to appear.
    for (int i = 0; i < 600 && !FileExists(record); ++i)
        Sleep(100);
    // The wait gives up after 600 steps of 100 ms, one minute, and the failure shows here rather
    // than as an endless run.
    ASSERT_TRUE(FileExists(record)) << "mmc.exe was not started";
    HANDLE f = CreateFileW(record.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // The buffer starts as zeros and the read leaves room for one character, at most 2046 of the
    // 2048 bytes, so the text is terminated whatever its length.
    wchar_t text[1024] = {};
    DWORD read = 0;
    ReadFile(f, text, sizeof(text) - sizeof(wchar_t), &read, nullptr);
    CloseHandle(f);
    // The whole record must match: the full path of the console file, nothing before or after it
    // but the line end.
    EXPECT_EQ(std::wstring(text), SystemFolder() + L"services.msc\r\n");
}

} // namespace
