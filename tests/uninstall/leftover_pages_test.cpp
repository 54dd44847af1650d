// The leftover pages' work without their dialogs: check propagation in the
// files list, the folder order of a permanent deletion, locked files
// scheduled at restart, registry deletion that keeps what the registry did
// not delete, exclusions, the services rule, the HTML exports byte by byte,
// which hand-over files the "/leftovers" replay accepts, and how the
// registry tree paints: red excluded items, its own icons, scaled buttons.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/OptionsSettings.h"
#include "tests/common/WinTestSupport.h"
#include "ui/CheckTree.h"
#include "ui/Dpi.h"
#include "core/SettingsStore.h"
#include "scanner/HandOverFiles.h"
#include "scanner/LeftoverSummaryFile.h"
#include "scanner/ZNRegTree.h"
#include "uninstall/CDlgFFDeleting.h"
#include "uninstall/CZNNTUnTreeCtrl.h"
#include "uninstall/HunterTarget.h"
#include "uninstall/LeftoverFiles.h"
#include "uninstall/LeftoverRegistry.h"
#include "uninstall/LeftoversReplay.h"
#include "uninstall/LeftoverTexts.h"

namespace {

// ----------------------------------------------------------- files list

struct PropagationCase
{
    const char* what;
    // The rows as they stand before the click. The loop works on a copy, so apps can serve as the
    // start of several cases.
    std::vector<FileCheckRow> rows;
    // Index into rows of the row the user clicked. It must lie inside rows, since the loop uses it
    // without a range check.
    size_t changed;
    // The state the click gives that row. It is stored in the row before PropagateFileCheck runs,
    // because that function gets just the rows and the index and finds the new state there.
    bool newState;
    // One expected state per row in row order, the clicked row included. It must be as long as
    // rows, because the comparison indexes both with the same counter.
    std::vector<bool> expected;
};

// Labels read "Folders:", not "Folders::"; the scan's count says what it counts.
TEST(LeftoverLabels, OneColonAndNamedCounts)
{
    // A colon that is already there is not doubled, a missing one is appended, and an empty text
    // still yields a lone colon.
    EXPECT_EQ(L"Folders:", LabelWithColon(L"Folders:"));
    EXPECT_EQ(L"Keys:", LabelWithColon(L"Keys"));
    EXPECT_EQ(L":", LabelWithColon(L""));
    // A null first argument gives the English wording. A count of zero is written out like any
    // other, and four spaces part the two halves.
    EXPECT_EQ(L"Registry Items: 3    Files and Folders: 0", FoundCountText(nullptr, 3, 0));
}

// Checking spreads downwards and unchecking spreads both ways. A folder that stayed checked above
// an unchecked item would still ask for that item's deletion, so the containers have to lose their
// check too. Checking a single file leaves its folder unchecked, since its other contents were not
// chosen.
TEST(FileCheckPropagation, FollowsWholePathComponents)
{
    // Tool2 begins with the same characters as Tool but is another path component, so a plain
    // prefix comparison would wrongly take rows 4 and 5 along with row 0. The first flag is set
    // for the folders and the second is the check.
    const std::vector<FileCheckRow> apps = {{L"C:\\Apps\\Tool", true, false},
                                            {L"C:\\Apps\\Tool\\a.dll", false, false},
                                            {L"C:\\Apps\\Tool\\sub", true, false},
                                            {L"C:\\Apps\\Tool\\sub\\b.dat", false, false},
                                            {L"C:\\Apps\\Tool2", true, false},
                                            {L"C:\\Apps\\Tool2\\c.txt", false, false}};
    // The unchecking cases need a list where each row starts checked, otherwise a row cleared by
    // the propagation could not be told from one that was never set.
    auto allChecked = apps;
    for (auto& row : allChecked)
        row.checked = true;
    // Traced for unchecking row 3, sub\b.dat: its containers are row 2 (sub) and row 0 (Tool), so
    // 0, 2 and 3 become false. Its neighbour a.dll in row 1 and both Tool2 rows keep their check,
    // which gives false, true, false, false, true, true.
    const std::vector<PropagationCase> cases = {
        {"checking a folder checks what lies below it, not Tool2", apps, 0, true,
         {true, true, true, true, false, false}},
        {"checking a folder of other case", {{L"c:\\apps\\TOOL", true, false}, {L"C:\\Apps\\Tool\\x", false, false}},
         0, true, {true, true}},
        {"unchecking a file unchecks the folders above it", allChecked, 3, false,
         {false, true, false, false, true, true}},
        {"unchecking below Tool2 leaves Tool checked", allChecked, 5, false, {true, true, true, true, false, false}},
        {"unchecking a folder unchecks its contents and its containers", allChecked, 2, false,
         {false, true, false, false, true, true}},
        {"checking a file changes nothing else", apps, 1, true, {false, true, false, false, false, false}},
    };
    for (const PropagationCase& c : cases)
    {
        std::vector<FileCheckRow> rows = c.rows;
        // The click comes first and the propagation second, the order in which a tree control
        // would deliver them. Swapped, the propagation would spread the old state.
        rows[c.changed].checked = c.newState;
        PropagateFileCheck(rows, c.changed);
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(c.expected[i], rows[i].checked) << c.what << ": row " << i;
    }
}

// Deepest first means that a folder's subfolders are handled before the folder itself, which can
// be removed only when empty. The depths are given by the test and not derived from the paths.
TEST(FolderList, KeepsDeepestFirstLaterBeforeEqual)
{
    // Step by step: App (1) stands alone, sub (2) goes in front of it, Other (1) goes behind sub
    // but before the equal App, and deep (3) goes to the front. The result is deep, sub, Other,
    // App.
    std::vector<FolderRecord> folders;
    for (const FolderRecord& record : {FolderRecord{L"C:\\App", 1}, FolderRecord{L"C:\\App\\sub", 2},
                                       FolderRecord{L"C:\\Other", 1}, FolderRecord{L"C:\\App\\sub\\deep", 3}})
        InsertPathByDepth(folders, record);
    std::vector<std::wstring> order;
    for (const FolderRecord& record : folders)
        order.push_back(record.path);
    EXPECT_EQ((std::vector<std::wstring>{L"C:\\App\\sub\\deep", L"C:\\App\\sub", L"C:\\Other", L"C:\\App"}), order);
}

// Returns a folder below the temporary folder without a trailing backslash, so callers add their
// own. GetTempPathW ends its result with a backslash, which is why the name is appended directly.
// A folder that exists already is kept with its contents, so files of an earlier run can still be
// in it.
std::wstring TestFolder(const wchar_t* name)
{
    wchar_t temp[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + name;
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    return folder;
}

// The parent folder must exist. CREATE_ALWAYS empties a file of that name, so a rerun starts with
// the same four bytes. The ASSERT leaves just this helper and not the calling test, which goes on
// with a recorded failure.
void MakeFile(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << path.size();
    DWORD written = 0;
    WriteFile(file, "data", 4, &written, nullptr);
    CloseHandle(file);
}

// Holds for files and folders alike, and for a link it asks about the link itself rather than its
// target. A failure to read the attributes for whatever reason counts as absent.
bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring PendingRenames()
{
    // The value is a list of zero-terminated strings, in pairs of a source and a target, where an
    // empty target means deletion. The zeros become bars, so a search for a path with a bar behind
    // it finds that exact path and not a longer one that starts with it.
    HKEY key = nullptr;
    std::wstring text;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return text;
    // The first query asks just for the size in bytes. If the value does not exist, which is
    // normal when nothing is waiting, the text stays empty.
    DWORD size = 0;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS)
    {
        // The extra zeroed character keeps the buffer non-empty for an empty value and guarantees
        // a terminator. It shows up as one more bar at the end, which the searches do not mind.
        std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
        RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(data.data()), &size);
        for (wchar_t c : data)
            text += c ? c : L'|';
    }
    RegCloseKey(key);
    return text;
}

// The restart's pending deletes and the deletes recorded for KajuUnin's next
// start (where others could swap a folder on the way before the restart:
// always so under Wine, whose files belong to the running user), one line
// per item.
std::wstring WaitingDeletes()
{
    // Both sources are joined in one text with the same bar behind each path, so a test can look
    // for an item without knowing which of the two lists took it.
    std::wstring text = PendingRenames();
    std::vector<std::wstring> names;
    std::vector<DWORD> data;
    // In this settings key the value names are the paths. The numbers stored with them are read
    // because the function returns both, and are not used here.
    ReadSettingValues(L"Uninstaller\\DeleteAtNextStart", names, data);
    for (const std::wstring& name : names)
        text += name + L"|";
    return text;
}

TEST(PermanentDeletion, DeletesFilesHandsBackFoldersAndSchedulesALockedFile)
{
    // Zero selects the deletion for good. Settings outlive a single test, so each test writes the
    // ones it depends on instead of relying on what the previous test left.
    WriteSettingDword(L"Uninstaller", L"DelToBin", 0);
    const std::wstring root = TestFolder(L"kaju_perm");
    SHCreateDirectoryExW(nullptr, (root + L"\\sub").c_str(), nullptr);
    MakeFile(root + L"\\a.txt");
    MakeFile(root + L"\\sub\\b.txt");
    MakeFile(root + L"\\sub\\held.dat");
    // Opened with a share mode of zero, the file cannot be opened for deletion by anyone until the
    // handle is closed. This is what forces the scheduling path below.
    HANDLE held = CreateFileW((root + L"\\sub\\held.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    // The folders stand before their contents here, as they do in the page's list. The function
    // must cope with that order by deleting files at once and handing folders back for later.
    const std::vector<std::wstring> paths = {root, root + L"\\a.txt", root + L"\\sub", root + L"\\sub\\b.txt",
                                             root + L"\\sub\\held.dat"};
    std::vector<std::wstring> shown;
    std::vector<FolderRecord> folders;
    int restart = 0;
    // The callback reports each path as it is worked on. It gets the folders too and keeps the
    // list's order, which is why shown must equal paths.
    DeleteFilesKeepFolders(paths, nullptr, [&](const std::wstring& path) { shown.push_back(path); }, folders,
                           restart);
    EXPECT_EQ(paths, shown);
    EXPECT_FALSE(Exists(root + L"\\a.txt"));
    EXPECT_FALSE(Exists(root + L"\\sub\\b.txt"));
    EXPECT_TRUE(Exists(root + L"\\sub\\held.dat"));
    // At this point just held.dat is waiting. The folders have been collected but not tried yet.
    EXPECT_EQ(1, restart) << "what is left goes at the restart or at the next start: the user hears of it";
    EXPECT_NE(std::wstring::npos, WaitingDeletes().find(L"kaju_perm\\sub\\held.dat|"));
    // Fatal on purpose, since the next two lines index the list. The order is reversed against
    // paths: sub lies deeper than root and therefore comes first.
    ASSERT_EQ(2u, folders.size());
    EXPECT_EQ(root + L"\\sub", folders[0].path);
    EXPECT_EQ(root, folders[1].path);
    // Must run while the handle is still open. The folder sub still holds held.dat and so cannot
    // be removed, which makes it wait as well. The list is emptied whether its folders were
    // removed or scheduled, so nothing is tried twice.
    RemoveHandedBackFolders(folders, restart);
    EXPECT_TRUE(folders.empty());
    EXPECT_NE(std::wstring::npos, WaitingDeletes().find(L"kaju_perm\\sub|"));
    CloseHandle(held);
}

TEST(PermanentDeletion, UpperCaseExeIsScheduledWithoutRetry)
{
    // The retry deletes a file that has become deletable; a file it leaves
    // alone was not retried (and goes to the restart schedule instead).
    struct Case
    {
        const wchar_t* name;
        DWORD stopRunExe;
        // Both the expected return value and, negated, whether the file is still on disk
        // afterwards.
        BOOL retried;
    } cases[] = {
        {L"tool.exe", 1, TRUE},
        {L"TOOL.EXE", 1, FALSE}, // the extension is compared with its case
        {L"tool.exe", 0, FALSE},
        {L"tool.dll", 1, FALSE},
    };
    const std::wstring root = TestFolder(L"kaju_retry");
    for (const Case& c : cases)
    {
        // The setting is read for each call, so it is written anew per case. Cases one and three
        // differ in nothing but this value.
        WriteSettingDword(L"Uninstaller", L"StopRunExe", c.stopRunExe);
        const std::wstring path = root + L"\\" + c.name;
        MakeFile(path);
        EXPECT_EQ(c.retried, RetryDeleteAfterStoppingExe(path, false)) << c.name << " " << c.stopRunExe;
        // Nobody holds the file open, so a retry is sure to delete it. A file that still exists
        // therefore proves that no retry was made, and the return value has to agree with that.
        EXPECT_EQ(!c.retried, Exists(path)) << c.name << " " << c.stopRunExe;
        // Removes what the cases without a retry left behind. Where the retry succeeded the file
        // is gone and this call simply fails.
        DeleteFileW(path.c_str());
    }
}

// ------------------------------------------------- the deletion guard

std::wstring ShellFolder(int csidl)
{
    // The buffer starts empty, so a folder the system cannot name gives an empty string instead of
    // random characters.
    wchar_t path[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// Items the guard refuses, each present in the prefix.
std::vector<std::wstring> ProtectedItems()
{
    const std::wstring windows = ShellFolder(CSIDL_WINDOWS);
    const std::wstring documents = ShellFolder(CSIDL_PERSONAL);
    const std::wstring common = ShellFolder(CSIDL_PROGRAM_FILES_COMMON);
    // Documents and the common files folder are created if missing. Without that, the later check
    // that they still exist would fail for a reason unrelated to the deletion.
    SHCreateDirectoryExW(nullptr, documents.c_str(), nullptr);
    SHCreateDirectoryExW(nullptr, common.c_str(), nullptr);
    // The order counts: the deletion test puts its leftovers behind the first entry and expects
    // that entry to be the first one refused. The drive root stands for a path that would take
    // everything with it.
    return {windows + L"\\win.ini", documents, common, L"C:\\"};
}

// Selects one way through the deletion code. The tests below loop over such rows, so that each way
// has to give the same result.
struct DeletionRun
{
    const char* what;
    // Written to the DelToBin setting: 1 for the Recycle Bin, 0 for a deletion for good.
    DWORD toBin;
    // True runs the two-step way, DeleteFilesKeepFolders followed by RemoveHandedBackFolders.
    // False runs DeletePathsToBin, which obeys DelToBin and so also deletes for good in spite of
    // its name.
    bool keepFolders;
};

// Both deletion runs of the files page: a refused item survives, the rest go,
// and the report counts both.
TEST(GuardedDeletion, ProtectedItemsSurviveTheOthersGo)
{
    const DeletionRun runs[] = {{"to the Recycle Bin", 1, false}, {"for good", 0, false},
                                {"files for good, folders handed back", 0, true}};
    for (const DeletionRun& run : runs)
    {
        WriteSettingDword(L"Uninstaller", L"DelToBin", run.toBin);
        const std::wstring root = TestFolder(L"kaju_guarded");
        SHCreateDirectoryExW(nullptr, (root + L"\\sub").c_str(), nullptr);
        MakeFile(root + L"\\a.txt");
        MakeFile(root + L"\\sub\\b.txt");
        std::vector<std::wstring> paths = ProtectedItems();
        // Contents come before the folders that hold them, and root comes last. These four rows
        // are the ones that must disappear.
        const std::vector<std::wstring> leftovers = {root + L"\\a.txt", root + L"\\sub\\b.txt", root + L"\\sub", root};
        // Gives eight rows: win.ini, the four leftovers, then Documents, the common files folder
        // and the drive root. With a refused row in front and others behind, a run that stopped at
        // its first refusal would leave the leftovers on disk and fail.
        paths.insert(paths.begin() + 1, leftovers.begin(), leftovers.end());
        DeleteReport report;
        int restart = 0;
        if (run.keepFolders)
        {
            std::vector<FolderRecord> folders;
            DeleteFilesKeepFolders(paths, nullptr, [](const std::wstring&) {}, folders, restart, &report);
            // Takes the same report and the same restart variable as the first step, because the
            // two steps together are one deletion and their results have to add up.
            RemoveHandedBackFolders(folders, restart, &report);
        }
        else
            DeletePathsToBin(paths, nullptr, [](const std::wstring&) {}, restart, &report);
        for (const std::wstring& item : ProtectedItems())
            EXPECT_TRUE(Exists(item)) << run.what << ": " << std::string(item.begin(), item.end());
        for (const std::wstring& item : leftovers)
            EXPECT_FALSE(Exists(item)) << run.what << ": " << std::string(item.begin(), item.end());
        // The four refusals are exactly the entries of ProtectedItems. The check is fatal because
        // the next line reads the first of them.
        ASSERT_EQ(4u, report.refused.Count()) << run.what;
        EXPECT_EQ(ProtectedItems()[0], report.refused.Items()[0].first) << run.what;
        EXPECT_EQ(0, restart) << run.what;
        EXPECT_EQ(0, report.waitingForRestart.load()) << run.what;
        // Only a lower bound holds for all three ways. Removing root as a whole can count once for
        // several listed rows, so the exact number per row is worked out separately below.
        EXPECT_GE(report.removed.load(), 1) << run.what;
        // Each row once: the folder deleted whole took its listed files.
        CountFileRowOutcomes(paths, report);
        // Eight rows went in and eight are accounted for: four removed, four protected, none
        // waiting.
        EXPECT_EQ(L"Files and folders removed: 4. Protected, not deleted: 4. Waiting for restart: 0.",
                  DeleteSummaryLine(report))
            << run.what;
    }
}

// The end summary counts the rows the user chose, page by page: a folder
// scheduled for the restart with files no row lists is one row waiting, and
// the registry page's items are not mixed with the files page's.
TEST(GuardedDeletion, TheSummaryCountsEachPagesRowsOnce)
{
    // For good only: Wine's Recycle Bin takes a file that is held open.
    const DeletionRun runs[] = {{"for good", 0, false}, {"files for good, folders handed back", 0, true}};
    for (const DeletionRun& run : runs)
    {
        // The same folder names are used by both runs, so the second starts only after the cleanup
        // at the end of the loop has removed what the first one left locked.
        WriteSettingDword(L"Uninstaller", L"DelToBin", run.toBin);
        WriteSettingDword(L"Uninstaller", L"StopRunExe", 0);
        const std::wstring root = TestFolder(L"kaju_summary");
        SHCreateDirectoryExW(nullptr, (root + L"\\locked").c_str(), nullptr);
        MakeFile(root + L"\\gone.txt");
        MakeFile(root + L"\\locked\\held.dat");
        MakeFile(root + L"\\locked\\unlisted1.dat");
        MakeFile(root + L"\\locked\\unlisted2.dat");
        // Held open without sharing: neither the shell nor the program can delete it now.
        HANDLE held = CreateFileW((root + L"\\locked\\held.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        const std::wstring documents = ShellFolder(CSIDL_PERSONAL);
        SHCreateDirectoryExW(nullptr, documents.c_str(), nullptr);
        // Four rows, one per outcome to be counted. The two unlisted files lie in the folder
        // without being rows of their own, so they are scheduled with it and must not raise any
        // number.
        const std::vector<std::wstring> rows = {root + L"\\gone.txt", root + L"\\locked\\held.dat",
                                                root + L"\\locked", documents};
        DeleteReport report;
        // Filled in by hand as if the registry page had run before. The values must come out in
        // the registry line unchanged and not be added to the files line.
        report.registryRows.removed = 1;
        report.registryRows.protectedItems = 1;
        int restart = 0;
        if (run.keepFolders)
        {
            std::vector<FolderRecord> folders;
            DeleteFilesKeepFolders(rows, nullptr, [](const std::wstring&) {}, folders, restart, &report);
            RemoveHandedBackFolders(folders, restart, &report);
        }
        else
            DeletePathsToBin(rows, nullptr, [](const std::wstring&) {}, restart, &report);
        // Closed only after both deletion steps, since the file has to stay locked through them.
        // The schedule has been written by then, so closing the handle changes no outcome.
        CloseHandle(held);
        CountFileRowOutcomes(rows, report);
        // One although two rows are waiting: this variable says that something waits, and the
        // number of rows is kept in the report.
        EXPECT_EQ(1, restart) << run.what;
        // The four rows add up as gone.txt removed, Documents protected, and held.dat and its
        // folder waiting. Counting the unlisted files would have given four waiting instead of
        // two.
        EXPECT_EQ(L"Registry items removed: 1. Protected, not deleted: 1.\n"
                  L"Files and folders removed: 1. Protected, not deleted: 1. Waiting for restart: 2.",
                  DeleteSummaryLine(report))
            << run.what;
        // The report contains a refused row and waiting rows, so the deletion cannot be presented
        // as complete.
        EXPECT_TRUE(DeleteLeftSomething(report));
        // The restart's list is the system's; this test leaves it as it found it.
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager",
                           L"PendingFileRenameOperations");
        // Files first, then the folder, because RemoveDirectoryW refuses a folder that is not
        // empty. The outer folder stays and is reused by the next run.
        for (const wchar_t* file : {L"\\locked\\held.dat", L"\\locked\\unlisted1.dat", L"\\locked\\unlisted2.dat"})
            DeleteFileW((root + file).c_str());
        RemoveDirectoryW((root + L"\\locked").c_str());
    }
}

// A directory link inside a leftover folder is removed as a link: what it
// leads to is never touched, also by a deletion for good.
TEST(GuardedDeletion, LinkInsideALeftoverFolderIsNeverFollowed)
{
    std::wstring base;
    std::string why;
    // The helper builds a folder walk with a link in it that leads to the folder target, and puts
    // the common parent in base. Where the system offers no such links it says why, and the test
    // is skipped rather than passed.
    if (!testsupport::LinkedFolderTree(L"C:\\kaju_guard_links", base, why))
        GTEST_SKIP() << why;
    WriteSettingDword(L"Uninstaller", L"DelToBin", 0);
    const std::wstring leftover = base + L"\\walk";
    // The file as reached without the link. If it disappears, the deletion went through the link.
    const std::wstring precious = base + L"\\target\\big.bin";
    DeleteReport report;
    int restart = 0;
    // Two ways to reach the target are tried at once: a listed path that leads through the link,
    // and a folder that contains the link and is deleted as a whole.
    DeletePathsToBin({leftover + L"\\link\\big.bin", leftover}, nullptr, [](const std::wstring&) {}, restart,
                     &report);
    EXPECT_TRUE(Exists(precious)) << "a deletion followed the link";
    EXPECT_TRUE(Exists(base + L"\\target\\setup"));
    // At least one refusal must be there before the first is read. The row through the link comes
    // first in the list and is refused in both outcomes below.
    ASSERT_GE(report.refused.Count(), 1u);
    EXPECT_EQ(leftover + L"\\link\\big.bin", report.refused.Items()[0].first) << "the path through the link";
    // Asked after the deletion, so it tells whether the link itself could be removed. The two
    // branches differ in what stays of the leftover folder, while the target has to be untouched
    // in either case.
    if (IsLinkPath(leftover + L"\\link"))
    {
        // A link this system cannot remove without its target (Wine 8's
        // host links): it stays, said, and keeps its folder.
        EXPECT_TRUE(Exists(leftover));
        // The second refusal is the link that stayed. Since the folder still holds it, the folder
        // cannot go either.
        ASSERT_EQ(2u, report.refused.Count());
        EXPECT_EQ(leftover + L"\\link", report.refused.Items()[1].first);
    }
    else
    {
        EXPECT_FALSE(Exists(leftover)) << "the leftover folder stays";
        // The link went as a link and needed no refusal, so the listed path through it remains the
        // only one.
        EXPECT_EQ(1u, report.refused.Count());
    }
}

// A folder that could not go (to the Recycle Bin, a locked file inside) is
// scheduled for the restart with every file it still holds, files first:
// Windows removes only empty folders then. (Wine moves such a folder to its
// trash whole, so the scheduling is driven directly.)
TEST(GuardedDeletion, AFolderKeptByALockedFileIsScheduledWithItsFiles)
{
    const std::wstring root = TestFolder(L"kaju_locked_bin");
    SHCreateDirectoryExW(nullptr, (root + L"\\sub").c_str(), nullptr);
    MakeFile(root + L"\\sub\\held.dat");
    MakeFile(root + L"\\free.txt");
    HANDLE held = CreateFileW((root + L"\\sub\\held.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    DeleteSettingValues(L"Uninstaller\\DeleteAtNextStart", nullptr); // what earlier tests left waiting
    // The count covers held.dat, free.txt, sub and the root folder. The function does not first
    // try to delete free.txt, though nothing holds it: it schedules whatever the folder contains.
    EXPECT_EQ(4, ScheduleFolderTreeAtRestart(root)) << "two files and two folders";
    const std::wstring pending = WaitingDeletes();
    // The bar ends the path, so the search for the root folder cannot hit its own contents, whose
    // paths go on with a backslash. That makes the three positions comparable.
    const size_t file = pending.find(L"kaju_locked_bin\\sub\\held.dat|");
    const size_t sub = pending.find(L"kaju_locked_bin\\sub|");
    const size_t folder = pending.find(L"kaju_locked_bin|");
    EXPECT_NE(std::wstring::npos, file) << "the locked file is not scheduled";
    EXPECT_NE(std::wstring::npos, pending.find(L"kaju_locked_bin\\free.txt|"));
    ASSERT_NE(std::wstring::npos, folder) << "the folder is not scheduled";
    // Decides which of the two lists got the items. The position check makes sense just for the
    // restart list, which the system works through from front to back.
    if (!OthersCouldReplace(root + L"\\sub\\held.dat"))
    {
        EXPECT_LT(file, sub) << "a file must go before its folder";
        EXPECT_LT(sub, folder) << "a folder must go before the folder holding it";
        // This branch leaves the test early, so it has to release the file itself.
        CloseHandle(held);
        return;
    }
    // Recorded for KajuUnin's next start instead: there each item is asked
    // again and deleted, files before the folders that hold them, whatever
    // order the record keeps.
    CloseHandle(held);
    // Needs the handle closed, otherwise held.dat would still be locked and its folders would stay
    // with it. The result counts the items deleted: two files and two folders.
    EXPECT_EQ(4, RunDeferredDeletes());
    EXPECT_FALSE(Exists(root)) << "the folder and all it held went at the next start";
    EXPECT_EQ(std::wstring::npos, WaitingDeletes().find(L"kaju_locked_bin")) << "done: no longer recorded";
}

// What waits for KajuUnin's next start is asked again then: an item that
// became protected (or was recorded by someone else) stays, and is no longer
// recorded.
TEST(GuardedDeletion, ADeferredDeleteIsAskedAgainAtTheNextStart)
{
    const std::wstring windowsFile = testsupport::ShellFolder(CSIDL_WINDOWS) + L"\\win.ini";
    ASSERT_TRUE(Exists(windowsFile));
    // Puts a record in the list directly, past the guard that would have refused it when it was
    // scheduled. The path is the value's name and its number is zero.
    WriteSettingValues(L"Uninstaller\\DeleteAtNextStart", {windowsFile}, {0});
    // Zero items deleted. The guard is asked at the time of the deletion, so being in the list is
    // not enough.
    EXPECT_EQ(0, RunDeferredDeletes());
    EXPECT_TRUE(Exists(windowsFile));
    EXPECT_EQ(std::wstring::npos, WaitingDeletes().find(L"win.ini")) << "a refused item is dropped";
}

// Handed to the second thread by address. It lives on the test's stack, so the test has to wait
// for the thread before it returns.
struct EnterPress
{
    // Points to a variable of the test. The thread writes it and the test reads it only after
    // waiting for the thread to end, so no lock is needed.
    bool* working;
};

// Waits for the deleting dialog, notes whether its worker still runs, and
// sends it what Enter sends a dialog without a default button.
DWORD WINAPI PressEnterWhenDeletingShows(LPVOID param)
{
    auto* press = static_cast<EnterPress*>(param);
    HWND dialog = nullptr;
    // Looks for the standard dialog class without a title, so no other dialog may be open on the
    // desktop during the test. The loop has no time limit and ends once the window is found and
    // visible.
    while (!(dialog = FindWindowW(L"#32770", nullptr)) || !IsWindowVisible(dialog))
        Sleep(10);
    *press->working = WaitForSingleObject(NoBUpDeletingDoneEvent, 0) != WAIT_OBJECT_0;
    // SendMessageW returns after the dialog has handled the command, so the thread ends only when
    // Enter has had its full effect.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return 0;
}

// Enter (the dialog manager's IDOK) never ends a deleting dialog while its
// worker runs: only the end of the deletion or Cancel do.
TEST(GuardedDeletion, EnterDoesNotEndAWorkingDeletingDialog)
{
    // With both settings on, the locked program file goes through the retry, which keeps the
    // worker running long enough for the other thread to find the dialog.
    WriteSettingDword(L"Uninstaller", L"DelToBin", 1);
    WriteSettingDword(L"Uninstaller", L"StopRunExe", 1);
    const std::wstring exe = TestFolder(L"kaju_enter") + L"\\busy.exe";
    MakeFile(exe);
    // A locked program file keeps the worker busy for its retry.
    HANDLE held = CreateFileW(exe.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    const std::vector<std::wstring> paths = {exe};
    int restart = 0;
    bool workingWhenEnterCame = false;
    HANDLE presser = nullptr;
    EnterPress press{&workingWhenEnterCame};
    // Started before the dialog, because Run does not return until the dialog has ended. The
    // thread polls until the window appears, so it does not matter which is ready first.
    presser = CreateThread(nullptr, 0, &PressEnterWhenDeletingShows, &press, 0, nullptr);
    ASSERT_NE(nullptr, presser);
    CDlgFFNoBUpDeleting dialog;
    // The dialog is given pointers, not copies. Both variables must live until Run has returned,
    // and both must be set before it.
    dialog.m_pPaths = &paths;
    dialog.m_pRestartNeeded = &restart;
    const INT_PTR result = dialog.Run(nullptr);
    // The thread still uses press and the flag behind it, so the test waits without a time limit
    // before it reads the flag or leaves.
    WaitForSingleObject(presser, INFINITE);
    CloseHandle(presser);
    CloseHandle(held);
    // If the worker had been done already, a finished dialog would prove nothing about Enter. The
    // test then fails instead of passing by luck.
    ASSERT_TRUE(workingWhenEnterCame) << "the deletion ended before Enter came";
    // The dialog must report the end of the deletion as its result, and not the button code that
    // Enter carries.
    EXPECT_EQ(kDeletingFinished, result) << "Enter ended the dialog while it worked";
}

// Hunter mode's "Kill and delete" asks the guard first.
TEST(GuardedDeletion, HunterKillAndDeleteRefusesAFileOfWindows)
{
    const std::wstring windowsFile = ShellFolder(CSIDL_WINDOWS) + L"\\win.ini";
    const std::wstring target = TestFolder(L"kaju_hunter") + L"\\tool.exe";
    MakeFile(target);
    RefusedItems refused;
    // The refusal shows in three places: the return value, the file still on disk, and one entry
    // in refused.
    EXPECT_FALSE(DeleteHunterTargetFile(nullptr, windowsFile, &refused));
    EXPECT_TRUE(Exists(windowsFile));
    EXPECT_EQ(1u, refused.Count());
    // An ordinary file goes through the same call and is deleted. The count stays at one, so a
    // successful deletion adds nothing to the refusals.
    EXPECT_TRUE(DeleteHunterTargetFile(nullptr, target, &refused));
    EXPECT_FALSE(Exists(target));
    EXPECT_EQ(1u, refused.Count());
}

// -------------------------------------------------------------- registry

class RegistryTree : public ::testing::Test
{
protected:
    // Gives each test an empty tree that is not shown, with check boxes set up before the first
    // item is inserted. The test's own registry key is removed here as well as at the end, because
    // a run that was broken off may have left it.
    void SetUp() override
    {
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_TREEVIEW_CLASSES};
        InitCommonControlsEx(&controls);
        m_window = CreateWindowExW(0, WC_TREEVIEWW, L"", WS_POPUP | TVS_HASBUTTONS, 0, 0, 300, 300, nullptr,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, m_window);
        m_tree.Attach(m_window);
        ui::CCheckTree(m_window).SetupCheckBoxes();
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\KajuLeftoverTest");
    }
    // The order is needed: the records hang on the tree items and must be freed while these exist,
    // and the wrapper has to let go of the window before the window is destroyed.
    void TearDown() override
    {
        m_tree.FreeAllRecords();
        m_tree.Detach();
        DestroyWindow(m_window);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\KajuLeftoverTest");
    }
    // Copies data to the heap and hands the copy to the tree item. It is released by
    // FreeAllRecords, so the caller deletes nothing. Bold marks what the scan found, in contrast
    // to keys that merely lead there.
    HTREEITEM Add(HTREEITEM parent, const std::wstring& text, RegTreeItemData data, bool bold = false)
    {
        HTREEITEM item = m_tree.InsertItemClipped(text, parent);
        m_tree.SetItemRecord(item, new RegTreeItemData(data));
        m_tree.SetBold(item, bold);
        return item;
    }
    // Looks at the direct children only and compares the whole label. Null means that there is no
    // such child, which the tests use to see that an item has left the tree.
    HTREEITEM FindChild(HTREEITEM parent, const std::wstring& text)
    {
        ui::CCheckTree tree(m_window);
        for (HTREEITEM child = tree.GetChild(parent); child; child = tree.GetNextSibling(child))
            if (tree.GetItemText(child) == text)
                return child;
        return nullptr;
    }
    // Opens the 32-bit view, the one the tests name when they create these keys. A key that cannot
    // be opened counts as absent, whatever the reason.
    static bool KeyExists(const wchar_t* path)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    HWND m_window = nullptr;
    CZNNTUnTreeCtrl m_tree;
};

using Data = RegTreeItemData;

TEST_F(RegistryTree, DeleteRemovesOnlyWhatTheRegistryLost)
{
    HKEY key = nullptr;
    // Creating Sub creates Found and the test's key above it too. A subkey is needed to show that
    // a found key is deleted with what lies below it.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\KajuLeftoverTest\\Found\\Sub", 0, nullptr,
                                             0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr));
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\KajuLeftoverTest\\Kept", 0, nullptr, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr));
    const wchar_t data[] = L"x";
    RegSetValueExW(key, L"Loose", 0, REG_SZ, reinterpret_cast<const BYTE*>(data), sizeof(data));
    RegCloseKey(key);

    // The records are built from state, type, value name and registry view. In these trees state 0
    // is a key that merely leads to a find, 1 is a found key and 2 a found value. A view of 0
    // means unknown.
    HTREEITEM root = Add(nullptr, L"My Computer", {0, Data::ROOT, L"", 0});
    HTREEITEM hkcu = Add(root, L"HKEY_CURRENT_USER", {0, Data::KEY, L"", 0});
    HTREEITEM software = Add(hkcu, L"Software", {0, Data::KEY, L"", 0});
    HTREEITEM test = Add(software, L"KajuLeftoverTest", {0, Data::KEY, L"", 0});
    Add(test, L"Found", {1, Data::KEY, L"", 1}, true);
    // Kept has state 0 because just its value was found. The label of the value carries its data,
    // so the real name Loose is stored separately in the record and is what the deletion has to
    // use.
    HTREEITEM kept = Add(test, L"Kept", {0, Data::KEY, L"", 1});
    Add(kept, L"Loose - x", {2, Data::VALUE, L"Loose", 1}, true);
    // A found key whose view is unknown is not deleted: it must stay listed.
    Add(test, L"NoView", {1, Data::KEY, L"", 0}, true);
    m_tree.SetCheckRecursive(root, true);

    m_tree.DeleteCheckedItems();

    EXPECT_FALSE(KeyExists(L"Software\\KajuLeftoverTest\\Found"));
    EXPECT_TRUE(KeyExists(L"Software\\KajuLeftoverTest\\Kept"));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\KajuLeftoverTest\\Kept", 0,
                                           KEY_READ | KEY_WOW64_32KEY, &key));
    // The key opened, so the missing value was deleted on its own and not together with its key.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, L"Loose", nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(key);
    // NoView stays, and with it the items on the way to it, up to the root. Fatal, since the tree
    // is walked from these items next.
    ASSERT_NE(nullptr, m_tree.Record(root)) << "the root went although an item stayed";
    EXPECT_EQ(nullptr, FindChild(test, L"Found"));
    // Kept is still in the registry but leaves the tree: with its value gone nothing found is left
    // below it. The tree lists finds and what leads to them, not the registry as such.
    EXPECT_EQ(nullptr, FindChild(test, L"Kept"));
    EXPECT_NE(nullptr, FindChild(test, L"NoView"));
    int keys = 0, values = 0;
    // Counts finds and not the keys on the way. What remains is NoView, hence one key and no
    // value.
    m_tree.CountItems(keys, values);
    EXPECT_EQ(1, keys);
    EXPECT_EQ(0, values);
}

// A found key that the guard protects stays with everything it holds (its
// live values were listed only because the key was found whole); a value
// the scan found inside such a key may still go, and the rest goes.
TEST_F(RegistryTree, GuardKeepsAProtectedKeyWithAllItHolds)
{
    const wchar_t* run = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    HKEY key = nullptr;
    // RegCreateKeyExW opens the key if it is there already, so values that other programs keep in
    // it are not disturbed. The test adds two of its own.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, run, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                                             nullptr, &key, nullptr));
    const wchar_t data[] = L"C:\\Other\\other.exe";
    RegSetValueExW(key, L"KajuOtherProgram", 0, REG_SZ, reinterpret_cast<const BYTE*>(data), sizeof(data));
    RegSetValueExW(key, L"KajuLeftoverRun", 0, REG_SZ, reinterpret_cast<const BYTE*>(data), sizeof(data));
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\KajuLeftoverTest\\Found", 0, nullptr, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr));
    RegCloseKey(key);
    // Makes sure that Environment exists, so that its presence after the deletion means it was
    // refused.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Environment", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &key, nullptr));
    RegCloseKey(key);

    HTREEITEM root = Add(nullptr, L"My Computer", {0, Data::ROOT, L"", 0});
    HTREEITEM hkcu = Add(root, L"HKEY_CURRENT_USER", {0, Data::KEY, L"", 0});
    HTREEITEM software = Add(hkcu, L"Software", {0, Data::KEY, L"", 0});
    HTREEITEM test = Add(software, L"KajuLeftoverTest", {0, Data::KEY, L"", 0});
    // The one key in this tree that may go. It shows that refusals elsewhere do not stop the rest
    // of the run.
    Add(test, L"Found", {1, Data::KEY, L"", 1}, true);
    // Run found whole, as a shared key wrongly found would be, with its
    // live value listed below it.
    HTREEITEM microsoft = Add(software, L"Microsoft", {0, Data::KEY, L"", 0});
    HTREEITEM windows = Add(microsoft, L"Windows", {0, Data::KEY, L"", 0});
    HTREEITEM current = Add(windows, L"CurrentVersion", {0, Data::KEY, L"", 0});
    HTREEITEM runWhole = Add(current, L"Run", {1, Data::KEY, L"", 1}, true);
    // This value is found and checked itself. It still has to stay, because it is listed below a
    // key that was found as a whole and refused.
    Add(runWhole, L"KajuOtherProgram", {2, Data::VALUE, L"KajuOtherProgram", 1}, true);
    // The software root found whole.
    HTREEITEM environment = Add(hkcu, L"Environment", {1, Data::KEY, L"", 1}, true);
    m_tree.SetCheckRecursive(root, true);

    DeleteReport report;
    // The tree keeps a plain pointer to a local variable. It is set just around the deletion and
    // cleared again, so it cannot outlive the report.
    m_tree.m_pReport = &report;
    m_tree.DeleteCheckedItems();
    m_tree.m_pReport = nullptr;

    EXPECT_FALSE(KeyExists(L"Software\\KajuLeftoverTest\\Found"));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, run, 0, KEY_READ | KEY_WOW64_32KEY, &key));
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"KajuOtherProgram", nullptr, nullptr, nullptr, nullptr))
        << "a value of a protected key went with it";
    RegCloseKey(key);
    EXPECT_TRUE(KeyExists(L"Environment"));
    EXPECT_FALSE(m_tree.GetCheck(runWhole)) << "the refused key stays unchecked";
    // The two refusals are Run and Environment. The value below Run goes unmentioned, since the
    // refusal of its key covers it, and the single removal is Found.
    EXPECT_EQ(2u, report.refused.Count());
    EXPECT_EQ(1, report.removed.load());
    // Each refused key says so in the tree, and still names its registry key.
    ui::CCheckTree tree(m_window);
    for (HTREEITEM refused : {runWhole, environment})
    {
        EXPECT_NE(std::wstring::npos, tree.GetItemText(refused).find(L"  (protected: not deleted: "))
            << "refused key shown as '" << tree.GetItemText(refused) << "'";
    }
    // The label now has a note behind the name, but the path must still be the real key. It is
    // given without the root key's name, and a path built from the visible label would lead
    // nowhere.
    EXPECT_EQ(L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", m_tree.ItemPath(runWhole));
    EXPECT_EQ(L"Environment", m_tree.ItemPath(environment));
    // Checked and deleted again, it is asked about under its own name and
    // refused again, its label not growing.
    const std::wstring label = tree.GetItemText(runWhole);
    // The refusal has cleared the check, so it must be set again for a second attempt. This
    // attempt meets a label that already carries the note.
    m_tree.SetCheck(runWhole, true);
    m_tree.m_pReport = &report;
    m_tree.DeleteCheckedItems();
    m_tree.m_pReport = nullptr;
    // Two refusals from the first run plus one from the second, as the same report is used for
    // both. The last entry has the full name including the root key and none of the note.
    EXPECT_EQ(3u, report.refused.Count());
    EXPECT_EQ(L"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
              report.refused.Items().back().first);
    EXPECT_EQ(label, tree.GetItemText(runWhole));

    // The same key holding a value the scan found: that value goes alone.
    m_tree.FreeAllRecords();
    // Empties the control. The records were freed just before, as they can be reached through the
    // items alone. The item handles from the first half are invalid from here on, which is why
    // root and hkcu are assigned again.
    m_tree.SendMsg(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    root = Add(nullptr, L"My Computer", {0, Data::ROOT, L"", 0});
    hkcu = Add(root, L"HKEY_CURRENT_USER", {0, Data::KEY, L"", 0});
    // Read from the inside out: each inner call returns the item that becomes the parent of the
    // next, down to Run. This time Run has state 0, so it is just the way to a found value and is
    // not up for deletion itself.
    HTREEITEM runPath = Add(Add(Add(Add(Add(hkcu, L"Software", {0, Data::KEY, L"", 0}), L"Microsoft",
                                        {0, Data::KEY, L"", 0}),
                                    L"Windows", {0, Data::KEY, L"", 0}),
                                L"CurrentVersion", {0, Data::KEY, L"", 0}),
                            L"Run", {0, Data::KEY, L"", 1});
    Add(runPath, L"KajuLeftoverRun", {2, Data::VALUE, L"KajuLeftoverRun", 1}, true);
    // A found value Windows needs is refused and says so.
    HTREEITEM path = Add(Add(hkcu, L"Environment", {0, Data::KEY, L"", 1}), L"Path - x",
                         {2, Data::VALUE, L"Path", 1}, true);
    m_tree.SetCheckRecursive(root, true);
    // Runs without a report, which is allowed: the refusal is then visible in the tree alone.
    m_tree.DeleteCheckedItems();
    EXPECT_FALSE(m_tree.GetCheck(path));
    // Position zero means that the label begins with its old text and the note was put behind it,
    // not in its place.
    EXPECT_EQ(0u, tree.GetItemText(path).find(L"Path - x  (protected: not deleted: "))
        << "refused value shown as '" << tree.GetItemText(path) << "'";
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, run, 0, KEY_READ | KEY_WOW64_32KEY, &key));
    // The two values lie in the same key. The one listed as found is gone and the one that was not
    // listed is still there.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, L"KajuLeftoverRun", nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"KajuOtherProgram", nullptr, nullptr, nullptr, nullptr));
    RegDeleteValueW(key, L"KajuOtherProgram");
    RegCloseKey(key);
}

// --- A program that took over text files ------------------------------------

void SetMachineText(const std::wstring& subKey, const wchar_t* name, const std::wstring& text)
{
    // Names the 64-bit view explicitly, so the result does not depend on whether the test itself
    // is a 32-bit program. A null name writes the key's default value. The size is in bytes and
    // includes the terminating zero, as REG_SZ data requires.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr));
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// Asks in the 64-bit view, where SetMachineText writes.
bool MachineKeyExists(const std::wstring& subKey)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Passes no buffer, as only the presence counts. A missing key gives false just like a missing
// value, so where the difference matters the tests check the key separately.
bool MachineValueExists(const std::wstring& subKey, const wchar_t* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return false;
    const bool present = RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return present;
}

// The program registered itself for text files (a verb of its own in
// txtfile, its file type in .txt's list of programs) and left a value in a
// service of Windows; the scan, as a wrong one would, found txtfile, .txt
// and the service's key whole. The page fills its tree from the live
// registry as it does for the user, everything is checked and deleted: the
// program's own verb, list entry, file type and value go, and txtfile,
// .txt and the service keep all else, the service still registered.
TEST_F(RegistryTree, AProgramsPartsOfWindowsClassesAndServicesGoOneByOne)
{
    const std::wstring folder = L"C:\\Program Files\\KajuTxtApp";
    CreateDirectoryW(folder.c_str(), nullptr);
    for (const wchar_t* file : {L"\\txtapp.exe", L"\\plugin.dll"})
        MakeFile(folder + file);
    // Quoted because the path contains a space. The commands below put their own arguments behind
    // the closing quote.
    const std::wstring exe = L"\"" + folder + L"\\txtapp.exe\"";
    const std::wstring classes = L"SOFTWARE\\Classes\\";
    // These four entries mix ownership: .txt and txtfile are shared classes to which the program
    // added something, while KajuTxtApp.Document is its own from top to bottom.
    SetMachineText(classes + L".txt", nullptr, L"txtfile");
    SetMachineText(classes + L".txt\\OpenWithProgids", L"KajuTxtApp.Document", L"");
    SetMachineText(classes + L"txtfile\\shell\\kajuedit\\command", nullptr, exe + L" /edit \"%1\"");
    SetMachineText(classes + L"KajuTxtApp.Document\\shell\\open\\command", nullptr, exe + L" \"%1\"");
    // Remembered now and compared after the deletion. It must not be empty, because two empty
    // strings would also be equal and would hide a lost handler.
    const std::wstring textCommand = testsupport::RegText(HKEY_LOCAL_MACHINE,
                                                          L"SOFTWARE\\Classes\\txtfile\\shell\\open\\command", nullptr);
    ASSERT_FALSE(textCommand.empty()) << "Wine's own handler of text files";

    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(nullptr, manager);
    // The service's image is a file of the system folder, so by its image it does not belong to
    // the program. What belongs to the program is one value that is put below it next.
    SC_HANDLE service = CreateServiceW(manager, L"KajuWinHelper", L"KajuWinHelper", SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                       L"%SystemRoot%\\system32\\svchost.exe -k netsvcs", nullptr, nullptr, nullptr,
                                       nullptr, nullptr);
    ASSERT_NE(nullptr, service) << GetLastError();
    // A service marked for deletion lives on while a handle to it is open. Keeping this one would
    // therefore blur the check made later.
    CloseServiceHandle(service);
    const std::wstring serviceKey = L"SYSTEM\\CurrentControlSet\\Services\\KajuWinHelper";
    // Two values in the same key with different owners: the first points into the program's
    // folder, the second into the system folder. Only the first may go.
    SetMachineText(serviceKey + L"\\Parameters", L"KajuTxtPlugin", folder + L"\\plugin.dll");
    SetMachineText(serviceKey + L"\\Parameters", L"ServiceDll", L"%SystemRoot%\\system32\\helper.dll");

    ZNRegTree found;
    for (const std::wstring& key :
         {classes + L"txtfile", classes + L".txt", classes + L"KajuTxtApp.Document", serviceKey})
        ASSERT_NE(nullptr, found.AddKey((L"REGISTRY\\HKEY_LOCAL_MACHINE\\" + key).c_str(), ZNRegNode::kView64));
    std::vector<ServiceRecord> services;
    // One of the four keys is a service key, so exactly one record is expected. It is collected
    // before the deletion, while the key is still in the tree of finds.
    CollectTreeServices(found, services);
    ASSERT_EQ(1u, services.size());

    // The page's insertion: each node below the item of the depth above.
    std::vector<HTREEITEM> atDepth;
    WalkResultTree(found.GetRoot(), 0, 0, std::wstring(), nullptr, [&](ZNRegNode& node, int relation, int depth) {
        // Grows the list for a deeper node and cuts it for a shallower one. After a node at depth
        // 5, one at depth 3 leaves four entries, takes entry 2 as its parent and is then stored as
        // entry 3. Items of the branch just finished are dropped by this.
        atDepth.resize(static_cast<size_t>(depth) + 1);
        if (relation == 0)
        {
            // Relation 0 is the root of the walk. It is shown under its own label and has no
            // parent, so it must be handled before the line that reads depth - 1.
            atDepth[0] = Add(nullptr, L"My Computer", {0, Data::ROOT, L"", 0});
            return;
        }
        HTREEITEM item = Add(atDepth[depth - 1], node.m_name, {node.m_state, Data::KEY, L"", node.m_view},
                             node.m_state == ZNRegNode::kStateFound);
        // Values are added below the key just inserted. One without a name is the default value
        // and needs its own type, since an empty name alone would not say so.
        for (const auto& value : node.m_values)
            Add(item, RegValueItemText(*value, nullptr),
                {value->m_state, value->m_name.empty() ? Data::DEFAULT_VALUE : Data::VALUE, value->m_name,
                 node.m_view},
                true);
        atDepth[depth] = item;
    });
    ASSERT_FALSE(atDepth.empty());
    m_tree.SetCheckRecursive(atDepth[0], true);
    DeleteReport report;
    m_tree.m_pReport = &report;
    // Names the folders that count as the program's. With them the deletion can pick the program's
    // parts out of a refused key, and without them it would have nothing to tell these parts by.
    m_tree.m_scope = RegistryScope{{folder}};
    m_tree.DeleteCheckedItems();
    // Has to come after the registry deletion. A service is unregistered only if its key is gone,
    // so the outcome of the step above decides what happens here.
    DeleteCollectedServices(services, {folder}, &report.refused);
    m_tree.m_pReport = nullptr;

    // The program's own parts are gone.
    EXPECT_FALSE(MachineKeyExists(classes + L"txtfile\\shell\\kajuedit")) << "the program's verb";
    EXPECT_FALSE(MachineValueExists(classes + L".txt\\OpenWithProgids", L"KajuTxtApp.Document"))
        << "the program's entry in .txt's list";
    EXPECT_FALSE(MachineKeyExists(classes + L"KajuTxtApp.Document")) << "the program's file type";
    EXPECT_FALSE(MachineValueExists(serviceKey + L"\\Parameters", L"KajuTxtPlugin")) << "the program's value";
    // Windows' keep all else.
    EXPECT_EQ(textCommand, testsupport::RegText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\txtfile\\shell\\open\\command",
                                                nullptr));
    // The print verb lies beside the program's own verb below the same shell key, which shows that
    // the cut was made at the verb and not above it.
    EXPECT_TRUE(MachineKeyExists(classes + L"txtfile\\shell\\print\\command"));
    EXPECT_EQ(L"txtfile", testsupport::RegText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\.txt", nullptr));
    // The list itself stays although the program's entry in it was removed.
    EXPECT_TRUE(MachineKeyExists(classes + L".txt\\OpenWithProgids"));
    EXPECT_EQ(L"%SystemRoot%\\system32\\svchost.exe -k netsvcs",
              testsupport::RegText(HKEY_LOCAL_MACHINE, serviceKey.c_str(), L"ImagePath"));
    EXPECT_TRUE(MachineValueExists(serviceKey, L"Type"));
    EXPECT_TRUE(MachineValueExists(serviceKey + L"\\Parameters", L"ServiceDll"));
    // Asks the service manager and not the registry, since a service can be unregistered while its
    // key is still visible. The check does not end the test, so that the cleanup below is reached.
    service = OpenServiceW(manager, L"KajuWinHelper", SERVICE_QUERY_STATUS);
    EXPECT_NE(nullptr, service) << "Windows' service stays registered";
    EXPECT_EQ(1u, services.size()) << "its key is there: its record waits";
    // Each name gets a line end behind it. Searching for the name with that line end finds a
    // refused key by its last component and not a key further down the same path.
    std::wstring refusedKeys;
    for (const auto& item : report.refused.Items())
        refusedKeys += item.first + L"\n";
    for (const wchar_t* key : {L"txtfile\n", L".txt\n", L"KajuWinHelper\n"})
        EXPECT_NE(std::wstring::npos, refusedKeys.find(key)) << testsupport::Narrow(refusedKeys);
    if (service)
    {
        CloseServiceHandle(service);
        // The handle from the check may only query the status, so the service is opened again with
        // the right to delete it.
        if ((service = OpenServiceW(manager, L"KajuWinHelper", SERVICE_ALL_ACCESS)))
        {
            DeleteService(service);
            CloseServiceHandle(service);
        }
    }
    CloseServiceHandle(manager);
}

// "S-1-5-32-544;" and the like for every allow entry of the key's list.
std::wstring AllowEntriesOf(HKEY root, const std::wstring& path)
{
    // READ_CONTROL is enough to read the access list and is the one right the locked test key
    // still grants. A key that does not open gives a text that cannot be confused with an empty
    // list.
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, READ_CONTROL, &key) != ERROR_SUCCESS)
        return L"(unreadable)";
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring entries;
    // The list returned in dacl is part of descriptor, so it has to be evaluated before LocalFree.
    // If the call fails, the entries stay empty and freeing the null pointer does nothing.
    if (GetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &descriptor) == ERROR_SUCCESS)
        entries = testsupport::AllowEntrySids(dacl);
    LocalFree(descriptor);
    RegCloseKey(key);
    return entries;
}

// Listing a found key reads what it can: a subkey that refuses to be read
// is shown, marked, without its content, and nobody's key is taken over to
// list it.
TEST_F(RegistryTree, ListingTakesNoKeyOver)
{
    const std::wstring found = L"Software\\KajuLeftoverTest\\Found";
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, (found + L"\\Locked\\Inner").c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr));
    RegCloseKey(key);
    // Opened with the right to change the access list, since that is all this handle is for.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, (found + L"\\Locked").c_str(), 0,
                                           WRITE_DAC | KEY_WOW64_32KEY, &key));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Builds a protected list with one entry that lets the user read the key's security and
    // nothing else. Listing its subkeys is refused, while the comparison of the access lists
    // before and after still works.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        (L"D:P(A;;RC;;;" + testsupport::OwnUserSid() + L")").c_str(), SDDL_REVISION_1, &descriptor, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    // The protected flag stops entries from being inherited from Found. Without it the key would
    // get the user's normal rights back and would not be locked at all.
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              SetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, dacl, nullptr));
    LocalFree(descriptor);
    RegCloseKey(key);
    // Taken after the key was locked, so a later difference can only come from the walk.
    const std::wstring before = AllowEntriesOf(HKEY_CURRENT_USER, found + L"\\Locked");

    ZNRegTree tree;
    ASSERT_NE(nullptr, tree.AddKey((L"REGISTRY\\HKEY_CURRENT_USER\\" + found).c_str(), ZNRegNode::kView32));
    std::vector<std::pair<std::wstring, bool>> listed;
    // Records each node in the order of the walk, with its mark. The result is compared as a
    // whole, so a node too many fails just like a missing one.
    WalkResultTree(tree.GetRoot(), 0, 0, std::wstring(), nullptr,
                   [&](ZNRegNode& node, int, int) { listed.emplace_back(node.m_name, node.m_unreadable); });
    // The parents come before their children. Locked is the last entry and the only marked one,
    // and Inner below it must not appear, as its name could not be read.
    const std::vector<std::pair<std::wstring, bool>> expected = {
        {L"REGISTRY", false}, {L"HKEY_CURRENT_USER", false}, {L"Software", false},
        {L"KajuLeftoverTest", false}, {L"Found", false}, {L"Locked", true}};
    EXPECT_EQ(expected, listed) << "the locked key is listed, marked, and nothing below it";
    EXPECT_EQ(before, AllowEntriesOf(HKEY_CURRENT_USER, found + L"\\Locked")) << "its access list is as it was";

    // The same key found whole, asked to go: it is the program's, so it is
    // taken over only now, once the guard allowed it.
    HTREEITEM root = Add(nullptr, L"My Computer", {0, Data::ROOT, L"", 0});
    HTREEITEM hkcu = Add(root, L"HKEY_CURRENT_USER", {0, Data::KEY, L"", 0});
    HTREEITEM software = Add(hkcu, L"Software", {0, Data::KEY, L"", 0});
    HTREEITEM test = Add(software, L"KajuLeftoverTest", {0, Data::KEY, L"", 0});
    Add(test, L"Found", {1, Data::KEY, L"", 1}, true);
    m_tree.SetCheckRecursive(root, true);
    m_tree.DeleteCheckedItems();
    // Found can go only if Locked and Inner below it go first, so the deletion had to give itself
    // access to the locked key.
    EXPECT_FALSE(KeyExists(found.c_str()));
}

// The flag of ApplyRegExclude decides between taking a match out of the tree and leaving it there,
// marked. Both ways are run on the same tree, one after the other.
TEST_F(RegistryTree, ExclusionsMarkTheWayAndRemoveMatchesWithFlag8)
{
    HTREEITEM root = Add(nullptr, L"My Computer", {0, Data::ROOT, L"", 0});
    HTREEITEM hkcu = Add(root, L"HKEY_CURRENT_USER", {0, Data::KEY, L"", 0});
    // Stands for the component that differs from user to user. The star in the pattern has to
    // match exactly this one level.
    HTREEITEM user = Add(hkcu, L"S-1-5-21", {0, Data::KEY, L"", 0});
    HTREEITEM software = Add(user, L"SOFTWARE", {0, Data::KEY, L"", 0});
    HTREEITEM classes = Add(software, L"Classes", {0, Data::KEY, L"", 0});
    Add(classes, L"CLSID", {1, Data::KEY, L"", 1}, true);
    HTREEITEM other = Add(classes, L"Other", {1, Data::KEY, L"", 1}, true);
    Add(classes, L"Name - data", {2, Data::VALUE, L"Name", 1}, true);

    // With true the matching item is taken out of the tree. The pattern is written from the root
    // key's name downwards, without the top item My Computer.
    m_tree.ApplyRegExclude(L"HKEY_CURRENT_USER\\*\\SOFTWARE\\Classes\\CLSID", true, nullptr);

    EXPECT_EQ(nullptr, FindChild(classes, L"CLSID"));
    // The items that lead to the match are marked too, the root included. Deleting one of them as
    // a whole would take the excluded key with it.
    for (HTREEITEM item : {root, hkcu, user, software, classes})
        EXPECT_EQ(ZNRegNode::kStateExcluded, m_tree.Record(item)->state);
    // The value sits directly in Classes, which is now on the way to an excluded key, and is
    // marked with it. The neighbouring key Other is a branch of its own and stays a plain find.
    EXPECT_EQ(ZNRegNode::kStateExcluded, m_tree.Record(FindChild(classes, L"Name - data"))->state);
    EXPECT_EQ(ZNRegNode::kStateFound, m_tree.Record(other)->state);

    m_tree.ApplyRegExclude(L"HKEY_CURRENT_USER\\*\\SOFTWARE\\Classes\\Other", false, nullptr);
    // Compares item handles and not just labels, so the item must be the same one as before and
    // not a new one in its place.
    EXPECT_EQ(other, FindChild(classes, L"Other"));
    EXPECT_EQ(ZNRegNode::kStateExcluded, m_tree.Record(other)->state);
}

// Opened in binary mode, since text mode would turn the line ends into single characters and the
// byte comparison would miss them. A missing file gives an empty string.
std::string FileBytes(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the byte order mark FF FE and then each character with its low byte first. The letter A,
// 0x0041, becomes 41 00.
std::string Utf16Bytes(const std::wstring& text)
{
    std::string bytes("\xFF\xFE", 2);
    for (wchar_t c : text)
    {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    return bytes;
}

// The start of both exports up to the first row. The comparison is exact, so a changed space or
// line end in the exporter makes both tests fail.
const wchar_t kHeader[] =
    L"<html><META http-equiv=\"Content-Type\" content=\"text/html;  charset=utf-8\"><head><title>Untitled</title>"
    L"</head><body><table border=\"1\" cellpadding=\"5\" cellspacing=\"1\" width=\"100%\">\r\n";

TEST_F(RegistryTree, HtmlExportListsBoldItemsEscaped)
{
    HTREEITEM root = Add(nullptr, L"My Computer", {0, Data::ROOT, L"", 0});
    HTREEITEM hklm = Add(root, L"HKEY_LOCAL_MACHINE", {0, Data::KEY, L"", 0});
    // The name holds the three characters that have a meaning in HTML. They must come out as
    // entities wherever the name appears, including in the paths of the items below it.
    HTREEITEM vendor = Add(hklm, L"Vendor<&>", {1, Data::KEY, L"", 1}, true);
    Add(vendor, L"Path - C:\\A&B", {2, Data::VALUE, L"Path", 1}, true);
    // Excluded after it was found: still bold, still exported.
    Add(vendor, L"Excluded", {4, Data::KEY, L"", 1}, true);
    // Not bold, as nothing was found there. It must be missing from the export, just like the
    // other keys that only lead to a find.
    Add(hklm, L"PathOnly", {0, Data::KEY, L"", 0});

    const std::wstring path = TestFolder(L"kaju_export") + L"\\registry.html";
    {
        // The inner block closes the file at its end. Without it the text could still be in a
        // buffer when the test reads the file back.
        HtmlExportFile file(path);
        ASSERT_TRUE(file.IsOpen());
        file.Write(HtmlExportHeader({L"Key", L"Value"}));
        m_tree.WriteHtmlRows(file);
        file.Write(kHtmlExportEnd);
    }
    // A key's row has a hard space in the second column, since an empty cell would be drawn
    // without a border. A value's row repeats the path of its key. The paths start at the root
    // key, without My Computer.
    const std::wstring expected = std::wstring(kHeader) +
                                  L"<tr><td>Key</td><td>Value</td></tr>\r\n"
                                  L"<tr><td>HKEY_LOCAL_MACHINE\\Vendor&lt;&amp;&gt;</td><td>&nbsp;</td></tr>\r\n"
                                  L"<tr><td>HKEY_LOCAL_MACHINE\\Vendor&lt;&amp;&gt;</td>"
                                  L"<td>Path - C:\\A&amp;B</td></tr>\r\n"
                                  L"<tr><td>HKEY_LOCAL_MACHINE\\Vendor&lt;&amp;&gt;\\Excluded</td>"
                                  L"<td>&nbsp;</td></tr>\r\n"
                                  L"</table></body></html>";
    EXPECT_EQ(Utf16Bytes(expected), FileBytes(path));
}

// ----------------------------------------------------------- tree painting

// The tree as the page hosts it: a child whose custom drawing the parent
// hands to the control, painted into a bitmap the test reads.
class RegistryTreePaint : public ::testing::Test
{
protected:
    // A window procedure is a plain function without an object, so it finds the tree through
    // s_tree. The control sends its drawing notices to its parent, and the returned value tells it
    // how to go on. While s_tree is null they get the default handling.
    static LRESULT CALLBACK ParentProc(HWND window, UINT msg, WPARAM w, LPARAM l)
    {
        if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == NM_CUSTOMDRAW && s_tree)
            return s_tree->OnCustomDraw(reinterpret_cast<NMTVCUSTOMDRAW*>(l));
        return DefWindowProcW(window, msg, w, l);
    }
    void SetUp() override
    {
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_TREEVIEW_CLASSES};
        InitCommonControlsEx(&controls);
        WNDCLASSW type = {};
        type.lpfnWndProc = ParentProc;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = L"KajuTreePaintHost";
        // The class stays registered until the process ends, so from the second test on this call
        // fails and the existing class is used.
        RegisterClassW(&type);
        // The factor is global to the process. It is saved here and put back in TearDown, so that
        // tests of other parts do not run scaled.
        m_savedFactor = ui::DpiFactor;
        s_tree = &m_tree;
    }
    void TearDown() override
    {
        // The window goes first, while s_tree is still set, so that its last notices meet a valid
        // tree.
        Close();
        s_tree = nullptr;
        ui::DpiFactor = m_savedFactor;
    }
    // A fresh host and tree drawn for the factor: root, an excluded key with
    // a found value, a found key with a value and a collapsed subkey.
    void Open(double factor)
    {
        // Lets a test call Open several times, once for each factor. The factor must be set before
        // the window and the icons are made, since their sizes are worked out from it then.
        Close();
        ui::DpiFactor = factor;
        m_host = CreateWindowExW(0, L"KajuTreePaintHost", L"", WS_POPUP, 0, 0, 500, 400, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, m_host);
        HWND tree = CreateWindowExW(0, WC_TREEVIEWW, L"",
                                    WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, 0, 0, 500,
                                    400, m_host, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, tree);
        m_tree.Attach(tree);
        ui::CCheckTree(tree).SetupCheckBoxes();
        ASSERT_TRUE(m_tree.LoadItemIcons(GetModuleHandleW(nullptr)));
        m_root = Add(nullptr, L"My Computer", {0, RegTreeItemData::ROOT, L"", 0});
        m_excluded = Add(m_root, L"Excluded", {ZNRegNode::kStateExcluded, RegTreeItemData::KEY, L"", 1});
        // Its own state is found, in contrast to its key. The test needs this pair to show that
        // the key's exclusion decides the colour.
        m_excludedValue = Add(m_excluded, L"Kept - x", {ZNRegVal::kStateFound, RegTreeItemData::VALUE, L"Kept", 1});
        m_found = Add(m_root, L"Found", {ZNRegNode::kStateFound, RegTreeItemData::KEY, L"", 1});
        m_foundValue = Add(m_found, L"Gone - y", {ZNRegVal::kStateFound, RegTreeItemData::VALUE, L"Gone", 1});
        m_foundSub = Add(m_found, L"Sub", {ZNRegNode::kStateFound, RegTreeItemData::KEY, L"", 1});
        // Needed so that Sub has a child and therefore a button. Sub is missing from the items
        // expanded below and starts collapsed.
        Add(m_foundSub, L"Deeper", {ZNRegNode::kStateFound, RegTreeItemData::KEY, L"", 1});
        for (HTREEITEM item : {m_root, m_excluded, m_found})
            m_tree.SendMsg(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
    }
    // May be called without an open host and then does nothing, so Open and TearDown can both call
    // it. Destroying the host destroys the tree window in it, which is why the records are freed
    // and the wrapper detached before.
    void Close()
    {
        if (!m_host)
            return;
        m_tree.FreeAllRecords();
        m_tree.Detach();
        DestroyWindow(m_host);
        m_host = nullptr;
    }
    HTREEITEM Add(HTREEITEM parent, const wchar_t* text, RegTreeItemData data)
    {
        HTREEITEM item = m_tree.InsertItemClipped(text, parent);
        m_tree.SetItemRecord(item, new RegTreeItemData(data));
        return item;
    }
    // The tree's client area as it paints itself, top-down BGRA rows.
    void Paint()
    {
        RECT client;
        GetClientRect(m_tree.Handle(), &client);
        m_width = client.right;
        m_height = client.bottom;
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = m_width;
        // A negative height makes the first row of the bitmap the top one. Pixel relies on this
        // when it computes y times the width.
        info.bmiHeader.biHeight = -m_height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(nullptr, bitmap);
        HGDIOBJ old = SelectObject(dc, bitmap);
        // Makes the control draw itself into the given device context, so the window does not have
        // to be visible. The background is asked for too, because the new bitmap would otherwise
        // show through as black.
        SendMessageW(m_tree.Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
        // Drawing calls may be held back in a queue. The flush makes sure that they have reached
        // the bitmap before its memory is read directly.
        GdiFlush();
        const DWORD* pixels = static_cast<const DWORD*>(bits);
        // Copied because the memory belongs to the bitmap and is gone once that is deleted.
        m_pixels.assign(pixels, pixels + static_cast<size_t>(m_width) * m_height);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // The bitmap stores red in the higher bytes and COLORREF stores it in the lowest, so the parts
    // are swapped: 0x00FF0000 becomes RGB(255, 0, 0). A point outside the picture gives
    // CLR_INVALID, which equals no real colour.
    COLORREF Pixel(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return CLR_INVALID;
        const DWORD p = m_pixels[static_cast<size_t>(y) * m_width + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // Pixels of plain red text inside the item's label.
    int RedPixelsOf(HTREEITEM item) const
    {
        RECT label = {};
        // TRUE asks for the rectangle of the text alone, so red parts of the item's icon are not
        // counted as red text.
        TreeView_GetItemRect(m_tree.Handle(), item, &label, TRUE);
        int red = 0;
        for (int y = label.top; y < label.bottom; ++y)
            for (int x = label.left; x < label.right; ++x)
            {
                const COLORREF c = Pixel(x, y);
                // The bounds leave room for smoothed edges but keep out paler mixtures. (255, 0,
                // 0) counts, while (255, 128, 128) at the edge of a letter does not.
                red += GetRValue(c) > 200 && GetGValue(c) < 60 && GetBValue(c) < 60;
            }
        return red;
    }

    // Points to the tree of the running test and owns nothing. Only one such test can be set up at
    // a time.
    static CZNNTUnTreeCtrl* s_tree;
    double m_savedFactor = 1.0;
    HWND m_host = nullptr;
    CZNNTUnTreeCtrl m_tree;
    HTREEITEM m_root = nullptr, m_excluded = nullptr, m_excludedValue = nullptr, m_found = nullptr,
              m_foundValue = nullptr, m_foundSub = nullptr;
    int m_width = 0, m_height = 0;
    // The last picture taken by Paint, row by row. It does not follow later changes of the tree,
    // so a test that changes something has to paint again before it reads pixels.
    std::vector<DWORD> m_pixels;
};

CZNNTUnTreeCtrl* RegistryTreePaint::s_tree = nullptr;

TEST_F(RegistryTreePaint, EveryValueOfAnExcludedKeyIsRedWhateverItsOwnState)
{
    Open(1.0);
    Paint();
    // The decision and the drawing are checked separately: first what the tree says about an item,
    // then what really arrived in the picture.
    EXPECT_TRUE(m_tree.IsDrawnRed(m_excluded));
    EXPECT_TRUE(m_tree.IsDrawnRed(m_excludedValue));
    EXPECT_FALSE(m_tree.IsDrawnRed(m_found));
    EXPECT_FALSE(m_tree.IsDrawnRed(m_foundValue));
    EXPECT_GT(RedPixelsOf(m_excluded), 0);
    EXPECT_GT(RedPixelsOf(m_excludedValue), 0);
    EXPECT_EQ(0, RedPixelsOf(m_found));
    EXPECT_EQ(0, RedPixelsOf(m_foundValue));
}

TEST_F(RegistryTreePaint, ItemIconsAreTheProgramsOwnAtTheScaledSize)
{
    for (double factor : {1.0, 2.0})
    {
        SCOPED_TRACE(factor);
        Open(factor);
        HIMAGELIST icons = reinterpret_cast<HIMAGELIST>(m_tree.SendMsg(TVM_GETIMAGELIST, TVSIL_NORMAL));
        ASSERT_NE(nullptr, icons);
        EXPECT_EQ(4, ImageList_GetImageCount(icons));
        int cx = 0, cy = 0;
        ImageList_GetIconSize(icons, &cx, &cy);
        // 16 pixels at factor 1 and 32 at factor 2.
        EXPECT_EQ(static_cast<int>(16 * factor), cx);
        EXPECT_EQ(static_cast<int>(16 * factor), cy);
        // Only the found key's picture carries the red mark.
        auto redPixels = [&](int image) {
            HDC dc = CreateCompatibleDC(nullptr);
            BITMAPINFO info = {};
            info.bmiHeader = {sizeof(info.bmiHeader), cx, -cy, 1, 32, BI_RGB};
            void* bits = nullptr;
            HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            HGDIOBJ old = SelectObject(dc, bitmap);
            RECT all = {0, 0, cx, cy};
            // Transparent parts of an icon keep what lies beneath them. On white they fail the
            // limits for green and blue and are not taken for red.
            FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            ImageList_Draw(icons, image, dc, 0, 0, ILD_NORMAL);
            GdiFlush();
            int red = 0;
            for (int i = 0; i < cx * cy; ++i)
            {
                const DWORD p = static_cast<const DWORD*>(bits)[i];
                red += ((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) < 90 && (p & 0xFF) < 90;
            }
            SelectObject(dc, old);
            DeleteObject(bitmap);
            DeleteDC(dc);
            return red;
        };
        // Image 1 must have no red at all and image 3 at least some, which also shows that the
        // images were loaded in the expected order.
        EXPECT_EQ(0, redPixels(1));
        EXPECT_GT(redPixels(3), 0);
    }
}

TEST_F(RegistryTreePaint, ExpandButtonsAreRoundAndScaledWithPlusWhileCollapsed)
{
    for (double factor : {1.0, 2.0})
    {
        SCOPED_TRACE(factor);
        Open(factor);
        Paint();
        RECT cell;
        ASSERT_TRUE(m_tree.ExpandButtonCell(m_foundSub, cell));
        // The call gets the same rectangle variable, which it may overwrite. That is why the cell
        // of Sub is fetched again on the next line.
        EXPECT_FALSE(m_tree.ExpandButtonCell(m_foundValue, cell)) << "an item without children has no button";
        ASSERT_TRUE(m_tree.ExpandButtonCell(m_foundSub, cell));
        const int f = static_cast<int>(factor);
        // The box's centre pixel(s) start at (x, y); the circle reaches
        // 4f + 2f beyond the box's centre square on every side.
        const int x = (cell.left + cell.right - f) / 2, y = (cell.top + cell.bottom - f) / 2;
        const COLORREF button = CZNNTUnTreeCtrl::kButtonColour, stroke = CZNNTUnTreeCtrl::kButtonStrokeColour;
        // The strokes reach 4f from the centre and the circle 6f, so a point at 5f lies between
        // the two and shows the plain button colour.
        EXPECT_EQ(button, Pixel(x - 5 * f, y)) << "inside the circle, left of the minus stroke";
        // To the right and downwards the distance is counted from the last centre pixel, x + f -
        // 1, because the centre is f pixels wide.
        EXPECT_EQ(button, Pixel(x + f - 1 + 5 * f, y)) << "inside the circle, right of the minus stroke";
        EXPECT_EQ(button, Pixel(x, y + f - 1 + 5 * f)) << "inside the circle, below the plus stroke";
        // At 8f the point lies clearly beyond the 6f of the circle but would still be covered by a
        // larger square button.
        EXPECT_NE(button, Pixel(x - 8 * f, y)) << "outside the circle";
        EXPECT_NE(button, Pixel(x, y + f - 1 + 8 * f)) << "outside the circle";
        EXPECT_EQ(stroke, Pixel(x - 2 * f, y)) << "minus stroke";
        EXPECT_EQ(stroke, Pixel(x, y - 2 * f)) << "plus stroke while collapsed";

        // Expanding moves just the items below Sub, so its button keeps its place and x and y stay
        // valid. The picture has to be taken anew.
        m_tree.SendMsg(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(m_foundSub));
        Paint();
        ASSERT_TRUE(m_tree.ExpandButtonCell(m_foundSub, cell));
        EXPECT_EQ(stroke, Pixel(x - 2 * f, y)) << "minus stroke";
        // The same point showed the stroke while collapsed. Only the vertical stroke may
        // disappear, as the horizontal one was checked just before.
        EXPECT_EQ(button, Pixel(x, y - 2 * f)) << "no plus stroke once expanded";
    }
}

TEST(FilesExport, RowsWithEmptySizeAsNbsp)
{
    // The cells are handed over already escaped, and the function inserts them as they are. If it
    // escaped them again, the hard space for a missing size would appear as readable text in the
    // table.
    const std::wstring text = HtmlExportText({L"File\\Folder Path", L"Size", L"Date"},
                                             {{HtmlExportEscape(L"C:\\A&B"), L"&nbsp;", HtmlExportEscape(L"1/2/2026 10:00")},
                                              {HtmlExportEscape(L"C:\\A&B\\x<y>.txt"), HtmlExportEscape(L"4 bytes"), L"d"}});
    EXPECT_EQ(std::wstring(kHeader) +
                  L"<tr><td>File\\Folder Path</td><td>Size</td><td>Date</td></tr>\r\n"
                  L"<tr><td>C:\\A&amp;B</td><td>&nbsp;</td><td>1/2/2026 10:00</td></tr>\r\n"
                  L"<tr><td>C:\\A&amp;B\\x&lt;y&gt;.txt</td><td>4 bytes</td><td>d</td></tr>\r\n"
                  L"</table></body></html>",
              text);
}

TEST(ValueTexts, ByRegistryType)
{
    // Copies raw memory to the byte vector in which registry data is passed, so each type can be
    // tested from an ordinary variable.
    auto bytes = [](const void* data, size_t size) {
        const BYTE* p = static_cast<const BYTE*>(data);
        return std::vector<BYTE>(p, p + size);
    };
    const wchar_t sz[] = L"text";
    // Larger than the highest signed 32-bit number, 2147483647. Treated as signed it would be
    // shown as negative.
    const DWORD dword = 4000000000u;
    const ULONGLONG qword = 12345678901234ull;
    // With the zero the compiler adds, the array holds a, 0, b, c, 0, 0: two strings and the empty
    // one that ends the list. Each string is followed by a space, which gives "a bc " with a space
    // at the end.
    const wchar_t multi[] = L"a\0bc\0";
    // The bytes are shown in hexadecimal without a leading zero, so 0x0a becomes a single a. Each
    // is followed by a space, the last one too.
    const BYTE binary[] = {0x0a, 0xff, 0x10};
    EXPECT_EQ(L"text", RegValueDataText(REG_SZ, bytes(sz, sizeof(sz))));
    EXPECT_EQ(L"4000000000", RegValueDataText(REG_DWORD, bytes(&dword, 4)));
    EXPECT_EQ(L"12345678901234", RegValueDataText(REG_QWORD, bytes(&qword, 8)));
    EXPECT_EQ(L"a bc ", RegValueDataText(REG_MULTI_SZ, bytes(multi, sizeof(multi))));
    EXPECT_EQ(L"a ff 10 ", RegValueDataText(REG_BINARY, bytes(binary, 3)));
    // Neither name nor data: the two bytes are just the terminating zero. The label then consists
    // of the fixed text alone, without a dash behind it.
    ZNRegVal empty(L"", REG_SZ, reinterpret_cast<const BYTE*>(L""), 2);
    EXPECT_EQ(L"Default Value", RegValueItemText(empty, nullptr));
    ZNRegVal named(L"Name", REG_SZ, reinterpret_cast<const BYTE*>(sz), sizeof(sz));
    EXPECT_EQ(L"Name - text", RegValueItemText(named, nullptr));
}

TEST(Services, OnlyAKeyThatIsNotFoundUnregistersItsService)
{
    HKEY key = nullptr;
    const wchar_t* present = L"SYSTEM\\ControlSet001\\services\\KajuLeftoverSvc";
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, present, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &key, nullptr));
    RegCloseKey(key);
    // A key that fails to open for another reason than "not found" (here a
    // name longer than the registry allows) is no proof that it went.
    const std::wstring unopenable(300, L'x');
    HKEY probe = nullptr;
    // The result of this call depends on the system, so the test asks for it first and chooses its
    // expectation by it. Just one thing is required, that the key does not open.
    const LONG probeResult = RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                                           (L"SYSTEM\\ControlSet001\\services\\" + unopenable).c_str(), 0,
                                           KEY_READ, &probe);
    ASSERT_NE(ERROR_SUCCESS, probeResult);
    // One record for each answer the registry can give: a key that is there, a key that is not
    // found, and a key that cannot be asked about.
    std::vector<ServiceRecord> services = {{L"KajuLeftoverSvc", L"ControlSet001"},
                                           {L"KajuGoneSvc", L"ControlSet001"},
                                           {unopenable, L"ControlSet001"}};
    // Takes the records whose matter is settled out of the list and leaves the rest. No program
    // folders are given.
    DeleteCollectedServices(services, {});
    std::vector<std::wstring> kept;
    for (const ServiceRecord& record : services)
        kept.push_back(record.service);
    // If the system reports the overlong name as simply not found, its record is settled as well.
    // With another error it has to stay, in the order it had.
    if (probeResult == ERROR_FILE_NOT_FOUND)
        EXPECT_EQ((std::vector<std::wstring>{L"KajuLeftoverSvc"}), kept);
    else
        EXPECT_EQ((std::vector<std::wstring>{L"KajuLeftoverSvc", unopenable}), kept) << "open error " << probeResult;
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, present);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, present);
}

// A stale control set's copy of a service: its key is deleted, the live
// service of the same name is never unregistered; nor is a live service
// whose image lies outside the scanned program's folders. The program's own
// live service is.
TEST(Services, GuardUnregistersOnlyTheProgramsLiveService)
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(nullptr, manager);
    const std::wstring image = L"\"C:\\Program Files\\KajuGuardApp\\svc.exe\" -run";
    SC_HANDLE service = CreateServiceW(manager, L"KajuGuardSvc", L"KajuGuardSvc", SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                       image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, service) << GetLastError();
    CloseServiceHandle(service);
    // The path is returned as registered, with its quotes and the argument, which is also the form
    // the records below carry.
    EXPECT_EQ(image, ReadServiceImagePath(L"KajuGuardSvc"));

    const std::vector<std::wstring> programFolders = {L"C:\\Program Files\\KajuGuardApp"};
    // The record names a control set in which the service was never created, so its key is not
    // found there, while the live service of the same name exists.
    std::vector<ServiceRecord> records = {{L"KajuGuardSvc", L"ControlSet002", image}};
    RefusedItems refused;
    DeleteCollectedServices(records, programFolders, &refused);
    // The record is settled although the service was refused. A refusal goes to refused and does
    // not keep the record waiting.
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(1u, refused.Count());
    service = OpenServiceW(manager, L"KajuGuardSvc", SERVICE_QUERY_STATUS);
    EXPECT_NE(nullptr, service) << "a stale copy unregistered the live service";
    if (service)
        CloseServiceHandle(service);

    // The live control set's key is gone (the registry page deleted it): a
    // service whose image lies outside the scanned program's folders stays
    // registered; the program's own is unregistered.
    const std::wstring live = L"SYSTEM\\CurrentControlSet\\Services\\KajuGuardSvc";
    // Removes the key behind the service manager's back. The manager still knows the service, so
    // it can be opened below, and that makes it possible to see whether it was unregistered.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, live.c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, live.c_str());
    // The live service can be named in either way, so both names are tried with a folder that does
    // not hold its image.
    for (const wchar_t* controlSet : {L"CurrentControlSet", L"ControlSet001"})
    {
        records = {{L"KajuGuardSvc", controlSet, image}};
        DeleteCollectedServices(records, {L"C:\\Program Files\\OtherApp"}, &refused);
        EXPECT_TRUE(records.empty());
        service = OpenServiceW(manager, L"KajuGuardSvc", SERVICE_QUERY_STATUS);
        EXPECT_NE(nullptr, service) << "a service of another program was unregistered";
        if (service)
            CloseServiceHandle(service);
    }
    // One refusal from the stale copy and one from each of the two rounds of the loop.
    EXPECT_EQ(3u, refused.Count());
    records = {{L"KajuGuardSvc", L"CurrentControlSet", image}};
    DeleteCollectedServices(records, programFolders, &refused);
    // Still three: this time the image lies in the given folder, so the service is unregistered
    // without a refusal.
    EXPECT_EQ(3u, refused.Count());
    service = OpenServiceW(manager, L"KajuGuardSvc", SERVICE_QUERY_STATUS);
    EXPECT_EQ(nullptr, service) << "the program's own live service stays registered";
    if (service)
    {
        CloseServiceHandle(service);
        // Reached just when the check above has failed. The service is then removed here, so that
        // it cannot disturb the next run.
        if ((service = OpenServiceW(manager, L"KajuGuardSvc", SERVICE_ALL_ACCESS)))
        {
            DeleteService(service);
            CloseServiceHandle(service);
        }
    }
    CloseServiceHandle(manager);
}

// ----------------------------------------------------------- hand-over

TEST(HandOverFiles, OnlyTheHelpersTemporaryFilesAreAccepted)
{
    // The name comes with an existing empty file, which is why it can be the accepted example
    // without being written first.
    const std::wstring made = MakeHelperTempFileName();
    ASSERT_FALSE(made.empty());
    wchar_t tempBuffer[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, tempBuffer);
    const std::wstring temp = tempBuffer;
    // Each of the following breaks one condition and keeps the others: a foreign name, letters
    // that are no hexadecimal digits, a subfolder, a folder in place of a file, and another place
    // altogether.
    MakeFile(temp + L"notours.tmp");
    MakeFile(temp + L"kjpXYZ.tmp");
    const std::wstring sub = TestFolder(L"kaju_sub");
    MakeFile(sub + L"\\kjp12.tmp");
    CreateDirectoryW((temp + L"kjpAB.tmp").c_str(), nullptr);
    const std::wstring outside = L"C:\\kjp34.tmp";
    MakeFile(outside);
    struct Case
    {
        std::wstring path;
        bool accepted;
    } cases[] = {
        {made, true},
        {temp + L"notours.tmp", false},
        {temp + L"kjpXYZ.tmp", false},
        {sub + L"\\kjp12.tmp", false},
        {sub + L"\\..\\" + made.substr(made.find_last_of(L'\\') + 1), true},
        {temp + L"kjpAB.tmp", false},
        {outside, false},
        {temp + L"kjp9999.tmp", false}, // missing
    };
    // The row with two dots leads back to the accepted file. It shows that the path is resolved
    // before its folder is compared, so the spelling alone does not decide.
    for (const Case& c : cases)
        EXPECT_EQ(c.accepted, IsHelperHandOverFile(c.path)) << std::string(c.path.begin(), c.path.end());

    const std::wstring link = temp + L"kjp77.tmp";
    DeleteFileW(link.c_str());
    // The link has an accepted kind of name in the right folder and its target exists, so being a
    // link is the only ground for refusing it. This part comes last because skipping ends the
    // test, and the rows above have been checked by then.
    if (!CreateSymbolicLinkW(link.c_str(), outside.c_str(), 0))
        GTEST_SKIP() << "no symbolic links here (error " << GetLastError() << "): the reparse-point row is not run";
    EXPECT_FALSE(IsHelperHandOverFile(link));
    DeleteFileW(link.c_str());
}

// Three new hand-over files of the helper with their bytes: the record of
// "Contoso Tool", a tree with the root alone, and one found path.
struct HandOver
{
    // The position gives the meaning: 0 is the record, 1 the tree and 2 the list of found paths,
    // the one called file C below.
    std::wstring files[3];
    // What the helper means to hand over, kept in memory. The seal is made from this and not from
    // the files, so a test can change a file and leave this as it is.
    HandOverContent content;

    // Makes the names and the bytes but writes nothing yet. The tests call Write themselves and
    // can act before or after it.
    HandOver()
    {
        for (std::wstring& file : files)
            file = MakeHelperTempFileName();
        CInstalledAppData record;
        record.m_strDisplayName = L"Contoso Tool";
        content.file[0] = LeftoverSummaryBytes(FormatLeftoverSummary(record));
        ZNRegTree tree;
        tree.SaveToBytes(content.file[1]);
        content.file[2] = FoundPathsBytes({L"C:\\Contoso\\a.txt"});
    }
    // Stops at the first file that has no name or cannot be written. The files before it stay
    // written and are removed by the destructor.
    bool Write() const
    {
        for (int i = 0; i < 3; ++i)
            if (files[i].empty() || !WriteHandOverFile(files[i], content.file[i]))
                return false;
        return true;
    }
    // Runs also when an ASSERT leaves the test early, so no hand-over file is left in the
    // temporary folder.
    ~HandOver()
    {
        for (const std::wstring& file : files)
            DeleteFileW(file.c_str());
    }
};

// The elevated replay takes only files the helper sealed, once, unchanged.
TEST(HandOverFiles, OnlySealedUnchangedFilesAreObeyedOnce)
{
    HandOver handOver;
    ASSERT_TRUE(handOver.Write());
    const std::wstring* files = handOver.files;
    HandOverContent read;
    ASSERT_TRUE(ReadHandOverFiles(files, read));
    EXPECT_EQ(HandOverSeal::Missing, CheckHandOverSeal(files, read)) << "files nobody sealed";
    ASSERT_TRUE(SealHandOver(files, handOver.content));
    EXPECT_EQ(HandOverSeal::Valid, CheckHandOverSeal(files, read));
    // Checking uses the seal up, whatever is done with the answer. This is why the test seals
    // again before each of the following checks.
    EXPECT_EQ(HandOverSeal::Missing, CheckHandOverSeal(files, read)) << "a seal is good for one replay";

    ASSERT_TRUE(SealHandOver(files, handOver.content));
    ASSERT_TRUE(WriteHandOverFile(files[2], FoundPathsBytes({L"C:\\Windows"})));
    ASSERT_TRUE(ReadHandOverFiles(files, read));
    // The seal is there but does not fit, which is reported differently from a missing one.
    EXPECT_EQ(HandOverSeal::Mismatch, CheckHandOverSeal(files, read)) << "file C changed after the seal";

    ASSERT_TRUE(SealHandOver(files, handOver.content));
    const std::wstring swapped[3] = {files[0], files[2], files[1]};
    ASSERT_TRUE(ReadHandOverFiles(swapped, read));
    EXPECT_EQ(HandOverSeal::Mismatch, CheckHandOverSeal(swapped, read)) << "files swapped";

    // The record lives where only administrators write, owned by them.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, kHandOverSealKey, 0, READ_CONTROL, &key));
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The owner is a pointer into the descriptor, so it must be checked before the descriptor is
    // freed.
    ASSERT_EQ(ERROR_SUCCESS, GetSecurityInfo(key, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                             nullptr, nullptr, &descriptor));
    EXPECT_TRUE(IsWellKnownSid(owner, WinBuiltinAdministratorsSid));
    LocalFree(descriptor);
    RegCloseKey(key);
}

// A program of the user (handover_rewriter, started without the
// Administrators' rights) replaces file C with a list of its own: the
// Windows folder. Waits for it to end; TRUE when it did replace the file.
bool ReplaceAsUser(const std::wstring& file)
{
    wchar_t temp[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, temp);
    const std::wstring planted = std::wstring(temp) + L"planted-list.bin";
    // The list is written by the test itself in the valid format. The other program just has to
    // put it in place of the file, so a refusal cannot be due to a broken format.
    if (!SaveFoundPathsFile(planted.c_str(), {L"C:\\Windows"}))
        return false;
    HANDLE own = nullptr, restricted = nullptr;
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(administrators);
    CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size);
    // Attributes of zero are what the call expects here. In the new token the group can then serve
    // to deny access but no longer to grant it.
    SID_AND_ATTRIBUTES disabled = {administrators, 0};
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own) ||
        !CreateRestrictedToken(own, DISABLE_MAX_PRIVILEGE, 1, &disabled, 0, nullptr, 0, nullptr, &restricted))
        return false;
    std::wstring command = L"\"C:\\testdata\\handover_rewriter.exe\" \"" + file + L"\" \"" + planted + L"\"";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    // Starts as a failure, so a program that could not be started gives false just like one that
    // reports an error.
    DWORD code = 1;
    // The command line is passed as writable memory, because the function is allowed to change it
    // while it works.
    if (CreateProcessAsUserW(restricted, nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &process))
    {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(restricted);
    CloseHandle(own);
    DeleteFileW(planted.c_str());
    return code == 0;
}

// What KajuUnin shows and deletes is what the helper wrote: a program of
// the user that replaces a file after the helper wrote it, or after KajuUnin
// read it, changes nothing.
TEST(HandOverFiles, AUsersProgramReplacingAFileCannotSteerTheReplay)
{
    {
        // Between the helper's write and its seal: the seal is of the bytes
        // written, so KajuUnin refuses what it finds.
        HandOver handOver;
        ASSERT_TRUE(handOver.Write());
        ASSERT_TRUE(ReplaceAsUser(handOver.files[2]));
        // Seals the bytes kept in memory after the file on disk was replaced. Had it read the file
        // again, it would have sealed the foreign list.
        ASSERT_TRUE(SealHandOver(handOver.files, handOver.content));
        HandedOverLeftovers leftovers;
        EXPECT_EQ(HandOverLoad::NotSealed, LoadHandedOverLeftovers(handOver.files, leftovers));
        // A refused load must hand out nothing, so a caller that overlooked the result would have
        // no paths to work on.
        EXPECT_TRUE(leftovers.found.empty());
    }
    {
        // Between KajuUnin's check and its parse: both are of the bytes it
        // read once.
        HandOver handOver;
        ASSERT_TRUE(handOver.Write());
        ASSERT_TRUE(SealHandOver(handOver.files, handOver.content));
        HandOverContent read;
        ASSERT_TRUE(ReadHandOverFiles(handOver.files, read));
        ASSERT_TRUE(ReplaceAsUser(handOver.files[2]));
        // The file on disk is a different one by now. The seal still fits because the bytes read
        // before are checked, and the files are not opened again.
        EXPECT_EQ(HandOverSeal::Valid, CheckHandOverSeal(handOver.files, read));
        HandedOverLeftovers leftovers;
        ASSERT_EQ(HandOverLoad::Loaded, ParseHandOver(read, leftovers));
        // The parse uses the same bytes too, so the original path comes out and the replaced list
        // has no influence.
        EXPECT_EQ(std::vector<std::wstring>{L"C:\\Contoso\\a.txt"}, leftovers.found);
        EXPECT_EQ(L"Contoso Tool", leftovers.record.m_strDisplayName);
    }
    {
        // Unchanged: loaded whole.
        HandOver handOver;
        ASSERT_TRUE(handOver.Write());
        ASSERT_TRUE(SealHandOver(handOver.files, handOver.content));
        HandedOverLeftovers leftovers;
        // One call for reading, checking and parsing, here with nothing changed in between.
        // Without this case a loader that refused everything would pass the two before it.
        ASSERT_EQ(HandOverLoad::Loaded, LoadHandedOverLeftovers(handOver.files, leftovers));
        EXPECT_EQ(std::vector<std::wstring>{L"C:\\Contoso\\a.txt"}, leftovers.found);
    }
}

// The helper writes elevated into the user's temporary folder: a name that
// was made a second name of another file meanwhile is not written through.
TEST(HandOverFiles, AHardLinkInPlaceOfAFileIsNotWrittenThrough)
{
    const std::wstring victim = TestFolder(L"kaju_handover_link") + L"\\victim.txt";
    // The stream is a temporary object and closes at the end of the statement, so the text is on
    // disk before the link is made.
    std::ofstream(victim.c_str(), std::ios::binary) << "the victim's own";
    const std::wstring name = MakeHelperTempFileName();
    ASSERT_FALSE(name.empty());
    // The helper's name must be free before a link can be created under it, as CreateHardLinkW
    // does not replace an existing file.
    ASSERT_TRUE(DeleteFileW(name.c_str()));
    if (!CreateHardLinkW(name.c_str(), victim.c_str(), nullptr))
        GTEST_SKIP() << "no hard links here (error " << GetLastError() << ")";
    EXPECT_FALSE(WriteHandOverFile(name, FoundPathsBytes({L"C:\\Windows"})));
    std::ifstream in(victim.c_str(), std::ios::binary);
    // The false result alone would not be enough, since the file could have been emptied before
    // the write was refused. The content shows that it was not touched.
    EXPECT_EQ("the victim's own", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    HandOverContent read;
    // Reading takes three names, and the linked one is used for each, so there is no other file
    // that could be the cause of the failure.
    const std::wstring files[3] = {name, name, name};
    EXPECT_FALSE(ReadHandOverFiles(files, read)) << "nor read through";
    // Removes just this name. The file itself lives on under its first one.
    DeleteFileW(name.c_str());
}

} // namespace
