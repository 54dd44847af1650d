// The file-system side of the scan on real folders of the Wine prefix: the
// folder searches, the shortcut searches, the pinned-taskbar check and the
// file-system stage over the user's and the common folders.
#include "scanner/ZNTrackFinder.h"
#include "core/LogFile.h"
#include "core/SettingsStore.h"
#include "core/deletion/DeletionGuard.h"
#include "tests/common/WinTestSupport.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::Narrow;
using testsupport::ShellFolder;

// Picks the expectation for the user's Temp file in FileSystemStage: a helper build expects it
// from mode 2 on, other builds get 99, which keeps the row out of the expected list for any mode
// below that.
const bool kHelper = KAJU_HELPER_BUILD != 0;
const wchar_t kRoot[] = L"C:\\kaju_fs_test";

// Missing parents are created too. The result of the create call is ignored because it also
// reports an error for a folder that already exists; the directory check after it decides. A
// failed ASSERT here ends this helper alone, and the calling test goes on.
void MakeFolder(const std::wstring& path)
{
    SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    ASSERT_TRUE(PathIsDirectoryW(path.c_str())) << Narrow(path);
}

// The part before the last backslash is the folder and is created first. CREATE_ALWAYS truncates
// an existing file, so a repeated call with the same path is harmless, and the one byte written
// leaves the file non-empty.
void MakeFile(const std::wstring& path)
{
    std::wstring folder = path.substr(0, path.rfind(L'\\'));
    MakeFolder(folder);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << Narrow(path);
    DWORD written = 0;
    WriteFile(file, "x", 1, &written, nullptr);
    CloseHandle(file);
}

// A shell link at path whose target is the given file (created first).
void MakeShortcut(const std::wstring& path, const std::wstring& target)
{
    MakeFile(target);
    MakeFolder(path.substr(0, path.rfind(L'\\')));
    // The result is kept because CoUninitialize must balance successful calls only. S_FALSE (COM
    // already initialised on this thread) counts as success and needs the balance;
    // RPC_E_CHANGED_MODE is a failure and must not be balanced, although COM is usable then.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           reinterpret_cast<void**>(&link))));
    link->SetPath(target.c_str());
    IPersistFile* file = nullptr;
    ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
    EXPECT_TRUE(SUCCEEDED(file->Save(path.c_str(), TRUE))) << Narrow(path);
    file->Release();
    link->Release();
    if (SUCCEEDED(com))
        CoUninitialize();
}

// The test prefix's Desktop is a link to a host folder that may be gone; the
// user's Desktop then moves to a real folder of the profile.
std::wstring UsableDesktop()
{
    std::wstring desktop = ShellFolder(CSIDL_DESKTOPDIRECTORY);
    if (PathIsDirectoryW(desktop.c_str()))
        return desktop;
    // The replacement lies directly in the profile. It is registered first and created afterwards,
    // and the change stays in the user's registry after the test.
    desktop = ShellFolder(CSIDL_PROFILE) + L"\\KajuDesktop";
    const wchar_t keys[][80] = {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                                L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"};
    for (const wchar_t* key : keys)
    {
        HKEY k = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) != ERROR_SUCCESS)
            continue;
        // The byte count includes the terminating null, as REG_SZ data requires: a path of 20
        // characters is stored as 21 * 2 = 42 bytes.
        RegSetValueExW(k, L"Desktop", 0, REG_SZ, reinterpret_cast<const BYTE*>(desktop.c_str()),
                       static_cast<DWORD>((desktop.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(k);
    }
    MakeFolder(desktop);
    // The shell is asked again instead of returning the string built above, so the tests place
    // their files in the folder that the shell itself reports.
    return ShellFolder(CSIDL_DESKTOPDIRECTORY);
}

// Works for single files as well as folders. The result is ignored, so a path that does not exist
// is no error, and the fixtures can call this before they build anything.
void RemoveTree(const std::wstring& path)
{
    // SHFileOperationW reads a list of paths that ends with an empty one. The null added here plus
    // the one from c_str() make the double null; without it the call would read on past the path.
    std::wstring from = path + L'\0';
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    SHFileOperationW(&op);
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(towlower(c));
    return text;
}

// Makes two path lists comparable as text, whatever their order and letter case. The set also
// merges duplicates: C:\B, c:\b and C:\a give the two lines c:\a and c:\b. A test that cares about
// order, exact case or repeated entries must therefore check that separately.
std::string Sorted(const NameList& paths)
{
    std::set<std::wstring> lowered;
    for (const auto& p : paths)
        lowered.insert(Lower(p));
    std::string out;
    for (const auto& p : lowered)
        out += Narrow(p) + "\n";
    return out;
}

NameList Under(const std::wstring& base, std::initializer_list<const wchar_t*> rest)
{
    NameList out;
    for (const wchar_t* r : rest)
        out.push_back(base + L"\\" + r);
    return out;
}

// Builds the same small tree under kRoot for each test and removes it afterwards. GoogleTest
// creates a new fixture object per test, so the finder's settings and results do not carry over,
// but the folder on disk is shared: two runs at the same time would delete each other's files.
class FolderSearches : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RemoveTree(kRoot);
        // The name Foo occurs at levels 1, 3 and 4 below the root to probe the depth limit.
        // FooToo, Two\FooA and Two\FooB match only when part of a name is enough.
        for (const wchar_t* folder : {L"Foo", L"FooToo", L"Vendor\\Sub\\Foo", L"Deep\\A\\B\\Foo", L"Two\\FooA",
                                      L"Two\\FooB"})
            MakeFolder(root + L"\\" + folder);
        for (const wchar_t* file : {L"Desk\\Foo.lnk", L"Desk\\Foo Help.lnk", L"Desk\\Other.lnk"})
            MakeFile(root + L"\\" + file);
    }
    void TearDown() override { RemoveTree(kRoot); }

    std::wstring root = kRoot;
    ZNTrackFinder finder;
};

TEST_F(FolderSearches, NamedEntriesByDepthMatchAndStop)
{
    struct Case
    {
        const char* what;
        const wchar_t* folder;
        BOOL folders, recurse, exact;
        int depth;
        BOOL stopAtFirst;
        NameList expected;
    };
    const std::wstring desk = root + L"\\Desk";
    // Level 1 is the root's direct children, so Vendor\Sub\Foo is at level 3 and Deep\A\B\Foo at
    // level 4, just past a limit of 3; -1 lifts the limit. In the Desk rows Foo matches Foo.lnk
    // exactly, so the extension does not count. The last row expects two files although
    // stopAtFirst is set: the flag does not cut a file search short.
    const Case cases[] = {
        {"depth 1 never enters sub-folders", kRoot, TRUE, TRUE, TRUE, 1, FALSE, Under(root, {L"Foo"})},
        {"depth 3 reports two levels down, not three", kRoot, TRUE, TRUE, TRUE, 3, FALSE,
         Under(root, {L"Foo", L"Vendor\\Sub\\Foo"})},
        {"no depth limit", kRoot, TRUE, TRUE, TRUE, -1, FALSE,
         Under(root, {L"Foo", L"Vendor\\Sub\\Foo", L"Deep\\A\\B\\Foo"})},
        {"no recursion", kRoot, TRUE, FALSE, TRUE, -1, FALSE, Under(root, {L"Foo"})},
        {"desktop file matches exactly", desk.c_str(), FALSE, FALSE, TRUE, -1, TRUE, Under(desk, {L"Foo.lnk"})},
        {"recent-style file matches partly", desk.c_str(), FALSE, FALSE, FALSE, -1, TRUE,
         Under(desk, {L"Foo.lnk", L"Foo Help.lnk"})},
    };
    for (const Case& c : cases)
    {
        NameList found;
        EXPECT_TRUE(finder.FindNamedEntries(c.folder, {L"Foo"}, c.folders, &found, c.recurse, c.exact, c.depth,
                                            c.stopAtFirst))
            << c.what;
        // The order in which the entries were found is not compared, since it follows the
        // directory listing.
        EXPECT_EQ(Sorted(c.expected), Sorted(found)) << c.what;
    }
}

TEST_F(FolderSearches, OneMatchPerSubfolderAndTopLevelStopsAtFirst)
{
    NameList found;
    // Partial matching with depth 2 can reach Foo, FooToo, Two\FooA and Two\FooB. Vendor\Sub\Foo
    // at level 3 is out of reach.
    EXPECT_TRUE(finder.FindNamedEntries(kRoot, {L"Foo"}, TRUE, &found, TRUE, FALSE, 2, FALSE));
    // Top level: both; in Two: only the first listed of FooA and FooB.
    EXPECT_EQ(1, std::count(found.begin(), found.end(), root + L"\\Foo"));
    EXPECT_EQ(1, std::count(found.begin(), found.end(), root + L"\\FooToo"));
    int inTwo = 0;
    for (const auto& f : found)
        inTwo += f.compare(0, root.size() + 5, root + L"\\Two\\") == 0;
    EXPECT_EQ(1, inTwo) << Sorted(found);
    // Two top-level matches plus one from Two make 3; the total rules out any further entry the
    // separate counts would miss.
    EXPECT_EQ(3u, found.size()) << Sorted(found);

    found.clear();
    // Without recursion Foo and FooToo both qualify at the top level, but stopAtFirst ends the
    // folder search after one. Which of them it is depends on the listing, so only the number is
    // checked.
    EXPECT_TRUE(finder.FindNamedEntries(kRoot, {L"Foo"}, TRUE, &found, FALSE, FALSE, -1, TRUE));
    EXPECT_EQ(1u, found.size()) << Sorted(found);
}

TEST_F(FolderSearches, NamedEntriesRefuseBadArgumentsAndStopWhenCancelled)
{
    NameList found;
    // In turn: an empty folder path, an empty name list, no list for the results and a folder that
    // does not exist. Each must return FALSE.
    EXPECT_FALSE(finder.FindNamedEntries(L"", {L"Foo"}, TRUE, &found, TRUE, TRUE, -1, FALSE));
    EXPECT_FALSE(finder.FindNamedEntries(kRoot, {}, TRUE, &found, TRUE, TRUE, -1, FALSE));
    EXPECT_FALSE(finder.FindNamedEntries(kRoot, {L"Foo"}, TRUE, nullptr, TRUE, TRUE, -1, FALSE));
    EXPECT_FALSE(finder.FindNamedEntries((root + L"\\missing").c_str(), {L"Foo"}, TRUE, &found, TRUE, TRUE, -1, FALSE));
    // With CompletionEvent signalled, the same kind of search that succeeds in the other tests
    // must return FALSE. ForgetStopAnswer comes after the event is set and before the search,
    // because this finder has already been used by the calls above.
    SetEvent(finder.CompletionEvent);
    finder.ForgetStopAnswer();
    EXPECT_FALSE(finder.FindNamedEntries(kRoot, {L"Foo"}, TRUE, &found, TRUE, TRUE, -1, FALSE));
    // All the calls with a result list share this one, so the check also shows that no refused
    // search left an entry behind.
    EXPECT_TRUE(found.empty());
}

TEST_F(FolderSearches, FirstNamedSubfolder)
{
    // The comparison runs the other way round from FindNamedEntries: a folder matches when its
    // name is contained in the search name. Vendor is part of VendorApp and matches, Common is
    // not. With Vendor excluded the search moves on to VendorApp, which matches itself.
    const std::wstring base = root + L"\\Program Files";
    for (const wchar_t* folder : {L"Common", L"Vendor", L"VendorApp"})
        MakeFolder(base + L"\\" + folder);
    const NameList excluded = {L"Vendor"};
    struct Case
    {
        const char* what;
        const NameList* excluded;
        int depth;
        NameList expected;
    };
    const Case cases[] = {
        {"the first name the search name contains", nullptr, 1, {base + L"\\Vendor"}},
        {"an excluded name is passed over", &excluded, 1, {base + L"\\VendorApp"}},
        {"depth 0 finds nothing", nullptr, 0, {}},
    };
    for (const Case& c : cases)
    {
        NameList found;
        finder.FindFirstNamedSubfolder(base.c_str(), {L"VendorApp"}, found, c.excluded, c.depth, FALSE);
        EXPECT_EQ(Sorted(c.expected), Sorted(found)) << c.what;
    }
    // Nested below a non-matching folder: found with depth 2, not with depth 1.
    MakeFolder(root + L"\\Nest\\Common\\VendorApp");
    // Common is level 1 and VendorApp level 2, so the limit of 1 ends the search one level too
    // early. The same list serves both calls because the first must leave it empty.
    NameList found;
    finder.FindFirstNamedSubfolder((root + L"\\Nest").c_str(), {L"VendorApp"}, found, nullptr, 1, FALSE);
    EXPECT_TRUE(found.empty()) << Sorted(found);
    finder.FindFirstNamedSubfolder((root + L"\\Nest").c_str(), {L"VendorApp"}, found, nullptr, 2, FALSE);
    EXPECT_EQ(Sorted({root + L"\\Nest\\Common\\VendorApp"}), Sorted(found));
}

TEST_F(FolderSearches, ListFolderTreePutsContentRightAfterItsFolder)
{
    const std::wstring base = root + L"\\List";
    MakeFile(base + L"\\a.txt");
    MakeFile(base + L"\\Sub\\b.txt");
    NameList listed;
    finder.ListFolderTree(base.c_str(), listed);
    EXPECT_EQ(Sorted(Under(base, {L"a.txt", L"Sub", L"Sub\\b.txt"})), Sorted(listed));
    // Sorted ignores order, so the position is checked here on the raw list: b.txt must directly
    // follow Sub.
    auto sub = std::find(listed.begin(), listed.end(), base + L"\\Sub");
    // These two must be ASSERTs: moving past the end of the list, or reading there, is undefined.
    ASSERT_NE(listed.end(), sub);
    ASSERT_NE(listed.end(), sub + 1);
    EXPECT_EQ(base + L"\\Sub\\b.txt", *(sub + 1));
}

// No search follows a linked folder out of the folder it lists.
TEST(LinkedFolders, NoSearchEntersALink)
{
    std::wstring base;
    std::string why;
    // The helper fills base on success and why on failure. Where the linked tree cannot be set up
    // the test is skipped, not failed.
    if (!testsupport::LinkedFolderTree(std::wstring(kRoot) + L"\\linked", base, why))
        GTEST_SKIP() << why;
    const std::wstring walk = base + L"\\walk";
    ZNTrackFinder finder;
    NameList found;
    // These searches return TRUE although nothing matches: the result says that the search ran,
    // not that it found something. The link itself must not be reported either, neither as a file
    // nor as a folder, which is why its own name is searched for too.
    EXPECT_TRUE(finder.FindNamedEntries(walk.c_str(), {L"setup"}, TRUE, &found, TRUE, TRUE, -1, FALSE));
    EXPECT_TRUE(finder.FindNamedEntries(walk.c_str(), {L"big", L"link"}, FALSE, &found, TRUE, FALSE, -1, FALSE));
    EXPECT_TRUE(finder.FindNamedEntries(walk.c_str(), {L"link"}, TRUE, &found, TRUE, FALSE, -1, FALSE));
    EXPECT_TRUE(found.empty()) << Sorted(found);
    finder.FindFirstNamedSubfolder(walk.c_str(), {L"setup"}, found, nullptr, -1, FALSE);
    finder.FindFirstNamedSubfolder(walk.c_str(), {L"link"}, found, nullptr, -1, FALSE);
    EXPECT_TRUE(found.empty()) << Sorted(found);
    NameList listed;
    finder.ListFolderTree(walk.c_str(), listed);
    // The tree listing contains the real folder and its file, but neither the link nor anything
    // behind it.
    EXPECT_EQ(Sorted(Under(walk, {L"real", L"real\\a.bin"})), Sorted(listed));
    NameList shortcuts;
    finder.FindShortcutsIntoProgramFolders(walk.c_str(), {base + L"\\target\\"}, L"", base, L"", L"", shortcuts);
    EXPECT_TRUE(shortcuts.empty()) << Sorted(shortcuts);
    std::wstring nested;
    // The words of the name correspond to the nested folders link\setup, which can be reached on
    // disk through the link. The result must still be FALSE.
    EXPECT_FALSE(BuildNestedNameFolder(walk.c_str(), L"link setup", nested)) << Narrow(nested);
    // The link leads to the target: a search that entered it would have seen setup.
    EXPECT_TRUE(PathIsDirectoryW((walk + L"\\link\\setup").c_str()));
}

TEST_F(FolderSearches, ShortcutsIntoProgramFolders)
{
    const std::wstring pf = root + L"\\pf";
    const std::wstring common = pf + L"\\Common Files";
    const std::wstring menu = root + L"\\Menu";
    MakeShortcut(menu + L"\\Foo.lnk", pf + L"\\Foo\\foo.exe");
    MakeShortcut(menu + L"\\Sub\\Foo Help.lnk", pf + L"\\Foo\\doc\\help.exe");
    MakeShortcut(menu + L"\\Sibling.lnk", pf + L"\\Foobar\\bar.exe");
    MakeShortcut(menu + L"\\Shared.lnk", common + L"\\Foo\\shared.exe");
    MakeShortcut(menu + L"\\Elsewhere.lnk", root + L"\\Foo\\else.exe");
    NameList found;
    // Foo.lnk and Sub\Foo Help.lnk point below pf\Foo\, and the second shows that sub-folders are
    // searched. The trailing backslash keeps Foobar out. Shared.lnk leads into the common folder
    // and Elsewhere.lnk outside pf, so neither is expected.
    EXPECT_TRUE(finder.FindShortcutsIntoProgramFolders(menu.c_str(), {pf + L"\\Foo\\"}, common, pf, L"", L"", found));
    EXPECT_EQ(Sorted(Under(menu, {L"Foo.lnk", L"Sub\\Foo Help.lnk"})), Sorted(found));
}

TEST_F(FolderSearches, ShortcutsToTheInstallFolderMatchItsExactSpelling)
{
    const std::wstring desk = root + L"\\Shortcuts";
    MakeShortcut(desk + L"\\Good.lnk", root + L"\\Foo\\foo.exe");
    // On disk this is the same file as the target of Good.lnk; only the spelling stored in the
    // shortcut differs. This search compares letter case, so the shortcut is not expected.
    MakeShortcut(desk + L"\\Lower.lnk", Lower(root) + L"\\foo\\foo.exe");
    MakeShortcut(desk + L"\\Sub\\Deeper.lnk", root + L"\\Foo\\foo.exe");
    finder.InstallFolder = root + L"\\Foo";
    NameList found;
    EXPECT_TRUE(finder.FindShortcutsToInstallFolder(desk.c_str(), found));
    // Deeper.lnk has the right target but sits in a sub-folder, which this search does not enter.
    EXPECT_EQ(Sorted(Under(desk, {L"Good.lnk"})), Sorted(found));
    // Without an install folder there is nothing to compare with: the search reports FALSE and
    // adds nothing.
    finder.InstallFolder.clear();
    found.clear();
    EXPECT_FALSE(finder.FindShortcutsToInstallFolder(desk.c_str(), found));
    EXPECT_TRUE(found.empty());
}

// A folder that cannot be listed, named with printf conversions: the
// helper's scan logs its name as text and goes on (read as a format, the
// name would make the log take arguments that are not there).
TEST_F(FolderSearches, AFolderNamedWithConversionsIsLoggedAsText)
{
    // The level is written before the logger starts, so that error lines are wanted from the
    // beginning.
    WriteSettingDword(L"General\\", L"Log Level", LOG_LEVEL_ERROR);
    StartLogger();
    finder.InstallFolder = root + L"\\Foo";
    // This folder is never created, so listing it fails. Its name is the text that must come
    // through the log unchanged.
    const std::wstring missing = root + L"\\%s%n%s%x %s";
    NameList found;
    EXPECT_FALSE(finder.FindShortcutsToInstallFolder(missing.c_str(), found));
    // The path is fetched while the logger is running, and the file is read after it has stopped.
    const std::wstring log = GetLogFilePath();
    StopLogger();
#if KAJU_HELPER_BUILD
    HANDLE file = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    // Reads up to 1 MiB from the start of the file, then cuts the buffer to the bytes actually
    // read so that the search does not run over padding nulls.
    std::string text(1 << 20, '\0');
    DWORD read = 0;
    ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &read, nullptr);
    CloseHandle(file);
    text.resize(read);
    // Error 3 is ERROR_PATH_NOT_FOUND. The search adds the trailing backslash to the folder before
    // logging it, so the expected text has one as well. Other builds check only the FALSE result
    // above.
    EXPECT_NE(std::string::npos, text.find("FolderPath = " + Narrow(missing) + "\\ Last Error 3")) << text;
#else
    (void)log;
#endif
}

class PinnedTaskbar : public FolderSearches
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because it wipes the test root; the target app.exe created
        // for the shortcut below would otherwise be deleted again.
        FolderSearches::SetUp();
        pinned = ShellFolder(CSIDL_APPDATA) + L"\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\Taskbar";
        RemoveTree(pinned + L"\\KajuPinned.lnk");
        MakeShortcut(pinned + L"\\KajuPinned.lnk", root + L"\\A\\B\\app.exe");
    }
    void TearDown() override
    {
        // The shortcut lies in the user's real taskbar folder, outside the test root, so the base
        // class does not remove it.
        RemoveTree(pinned + L"\\KajuPinned.lnk");
        FolderSearches::TearDown();
    }
    // Counts on the raw list, where a path recorded twice gives 2; Sorted would hide the repeat.
    // Other pinned items in the user's folder do not affect the number.
    size_t Count() const
    {
        return std::count(finder.FoundPaths.begin(), finder.FoundPaths.end(), pinned + L"\\KajuPinned.lnk");
    }
    std::wstring pinned;
};

// A shortcut is one leftover, even when its target lies in two program folders.
TEST_F(PinnedTaskbar, AShortcutIsAppendedOnce)
{
    finder.InstallFolder = root + L"\\A\\B";
    // The target A\B\app.exe lies below both folders, so a loop over them meets the same shortcut
    // twice.
    finder.ProgramFolders = {root + L"\\A\\B\\", root + L"\\A\\"};
    finder.CheckPinnedTaskbar(TRUE);
    EXPECT_EQ(1u, Count()) << Sorted(finder.FoundPaths);
    // The list is emptied so that the second check counts what its own run records.
    finder.FoundPaths.clear();
    finder.CheckPinnedTaskbar(FALSE);
    EXPECT_EQ(1u, Count()) << Sorted(finder.FoundPaths);
}

// The install folder is a whole folder: "...\\Foo" is not "...\\FooToo".
TEST_F(PinnedTaskbar, TheInstallFolderMatchesOnlyAsAWholeFolder)
{
    const std::wstring sibling = pinned + L"\\KajuPinnedToo.lnk";
    MakeShortcut(sibling, root + L"\\FooToo\\app.exe");
    // The target is FooToo\app.exe. Foo is a mere text prefix of that folder and must not match,
    // with or without a trailing backslash. FooToo matches in both forms. The empty row makes the
    // install folder the test root itself, which contains the target at a deeper level.
    struct Row
    {
        const wchar_t* installFolder;
        bool found;
    } rows[] = {{L"\\Foo", false}, {L"\\Foo\\", false}, {L"\\FooToo", true}, {L"\\FooToo\\", true}, {L"", true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(Narrow(row.installFolder));
        finder.FoundPaths.clear();
        finder.InstallFolder = root + row.installFolder;
        finder.CheckPinnedTaskbar(FALSE);
        EXPECT_EQ(row.found ? 1 : 0, std::count(finder.FoundPaths.begin(), finder.FoundPaths.end(), sibling));
    }
    // TearDown knows only KajuPinned.lnk, so this second shortcut is removed here.
    RemoveTree(sibling);
}

TEST_F(PinnedTaskbar, NoInstallFolderNoCheck)
{
    // The program folder would match the shortcut's target, but with InstallFolder empty the check
    // records nothing.
    finder.ProgramFolders = {root + L"\\A\\B\\"};
    finder.CheckPinnedTaskbar(TRUE);
    EXPECT_EQ(0u, Count());
}

TEST_F(FolderSearches, StageTakesOutermostProgramFoldersFirstThenTheirContent)
{
    MakeFile(root + L"\\Foo\\a.txt");
    MakeFile(root + L"\\Foo\\Bin\\b.txt");
    // Bin lies inside Foo. The stage is to start from Foo alone and reach Bin as part of its
    // content, so Bin and b.txt appear once.
    finder.ProgramFolders = {root + L"\\Foo\\", root + L"\\Foo\\Bin\\"};
    finder.ScanMode = SCAN_MODE_MODERATE;
    // No names: the program folders alone.
    finder.ScanFileSystem({});
    // Must be an ASSERT, as front() on an empty list is undefined.
    ASSERT_FALSE(finder.FoundPaths.empty());
    // Compared without Sorted on purpose: the program folder comes first and is recorded in lower
    // case.
    EXPECT_EQ(Lower(root + L"\\Foo"), finder.FoundPaths.front());
    EXPECT_EQ(Sorted(Under(root, {L"Foo", L"Foo\\a.txt", L"Foo\\Bin", L"Foo\\Bin\\b.txt"})),
              Sorted(finder.FoundPaths));
}

// The stage over the user's and the common folders, per mode.
class FileSystemStage : public ::testing::Test
{
protected:
    // Plants files and folders in the real shell folders of the current user and the machine.
    // FoundPaths is later compared as a whole, so anything else there that matches KajuProbe would
    // fail the test.
    void SetUp() override
    {
        const std::wstring roaming = ShellFolder(CSIDL_APPDATA);
        const std::wstring local = ShellFolder(CSIDL_LOCAL_APPDATA);
        const std::wstring common = ShellFolder(CSIDL_COMMON_APPDATA);
        const std::wstring windows = ShellFolder(CSIDL_WINDOWS);
        // LocalLow has no CSIDL constant, so it is derived as the neighbour of the local folder:
        // ...\AppData\Local becomes ...\AppData\LocalLow.
        const std::wstring low = local.substr(0, local.rfind(L'\\')) + L"\\LocalLow";
        const std::wstring profile = ShellFolder(CSIDL_PROFILE);
        const std::wstring desktop = UsableDesktop();
        const std::wstring menu = ShellFolder(CSIDL_PROGRAMS);
        const std::wstring commonMenu = ShellFolder(CSIDL_COMMON_PROGRAMS);
        const std::wstring sendTo = ShellFolder(CSIDL_SENDTO);
        // Parents stand before their content, which TearDown relies on. The number is the lowest
        // mode that must find the entry; 99 marks entries to be left alone, such as
        // NotKajuProbe.tmp, which holds the name but does not begin with it. The .kajuprobe-cache
        // and KAJUPROBE.EXE rows show that letter case does not matter.
        leftovers = {
            {roaming + L"\\KajuProbe", true, 1},
            {roaming + L"\\KajuProbe\\settings.ini", false, 1},
            {roaming + L"\\.kajuprobe-cache", true, 1},
            {local + L"\\KajuVendor\\KajuProbe", true, 1},
            {local + L"\\KajuVendor\\KajuProbe\\cache.bin", false, 1},
            {low + L"\\KajuProbe", true, 1},
            {common + L"\\KajuProbe", true, 1},
            {common + L"\\KajuProbe\\shared.dat", false, 1},
            {profile + L"\\.config\\KajuProbe", true, 1},
            {desktop + L"\\KajuProbe.lnk", false, 1},
            {sendTo + L"\\KajuProbe.lnk", false, 1},
            {menu + L"\\KajuProbe", true, 1},
            {menu + L"\\KajuProbe\\KajuProbe.lnk", false, 1},
            {commonMenu + L"\\KajuProbe Tools", true, 99},
            {windows + L"\\Temp\\KajuProbe-setup.log", false, 1},
            {windows + L"\\Prefetch\\KAJUPROBE.EXE-1234.pf", false, 1},
            {windows + L"\\Tasks\\KajuProbe Update.job", false, 2},
            {local + L"\\Temp\\KajuProbe_1.tmp", false, kHelper ? 2 : 99},
            {local + L"\\Temp\\NotKajuProbe.tmp", false, 99},
        };
        for (const auto& l : leftovers)
        {
            if (l.folder)
                MakeFolder(l.path);
            else
                MakeFile(l.path);
        }
        // A parent that holds only the find: it goes with it.
        parentOnly = local + L"\\KajuVendor";
    }
    void TearDown() override
    {
        // Reverse order removes files before the folders that hold them. KajuVendor goes last
        // because KajuProbe lies inside it.
        for (auto it = leftovers.rbegin(); it != leftovers.rend(); ++it)
            RemoveTree(it->path);
        RemoveTree(parentOnly);
    }
    // Keeps the rows whose fromMode is not above the given mode, then adds KajuVendor for every
    // mode, since the KajuProbe folder in it is found from mode 1 on.
    std::string Expected(int mode) const
    {
        NameList out;
        for (const auto& l : leftovers)
            if (mode >= l.fromMode)
                out.push_back(l.path);
        out.push_back(parentOnly);
        return Sorted(out);
    }

    struct Leftover
    {
        std::wstring path;
        bool folder;
        int fromMode;  // found in this mode and above
    };
    std::vector<Leftover> leftovers;
    std::wstring parentOnly;
};

TEST_F(FileSystemStage, FindsWhatEachModeCovers)
{
    for (int mode : {SCAN_MODE_MODERATE, SCAN_MODE_ADVANCED})
    {
        // A new finder per mode starts with an empty result list. The scan itself deletes nothing,
        // so both modes see the same planted entries.
        ZNTrackFinder finder;
        finder.ScanMode = mode;
        finder.DisplayName = L"KajuProbe";
        finder.ScanFileSystem({L"KajuProbe"});
        EXPECT_EQ(Expected(mode), Sorted(finder.FoundPaths)) << "mode " << mode;
    }
}

// Each path is recorded once, however many searches of the stage reach it:
// here a program folder inside a data folder that the stage also finds by
// name and takes whole.
TEST(FoundPaths, EachFoundPathIsRecordedOnce)
{
    const std::wstring data = ShellFolder(CSIDL_APPDATA) + L"\\KajuOnce";
    RemoveTree(data);
    MakeFile(data + L"\\Bin\\once.exe");
    MakeFile(data + L"\\Bin\\Plugins\\one.dll");
    MakeFile(data + L"\\settings.ini");
    for (int mode : {SCAN_MODE_MODERATE, SCAN_MODE_ADVANCED})
    {
        SCOPED_TRACE(mode);
        ZNTrackFinder finder;
        finder.ScanMode = mode;
        finder.DisplayName = L"KajuOnce";
        // Bin is registered as a program folder before the stage runs, so it can be reached in two
        // ways: as a program folder and as content of KajuOnce, which matches by name.
        finder.AddProgramFolder((data + L"\\Bin").c_str());
        ASSERT_EQ(1u, finder.ProgramFolders.size());
        finder.ScanFileSystem({L"KajuOnce"});
        // A second record of the same path, in another spelling, is refused.
        EXPECT_FALSE(finder.AddFoundPath((Lower(data) + L"\\BIN\\").c_str(), TRUE));
        // Checked on the raw list, because Sorted merges duplicates and would pass a path recorded
        // twice. insert().second is false for a path already seen in any letter case.
        std::set<std::wstring> seen;
        for (const std::wstring& path : finder.FoundPaths)
            EXPECT_TRUE(seen.insert(Lower(path)).second) << "recorded twice: " << Narrow(path);
        NameList expected = Under(data, {L"Bin", L"Bin\\once.exe", L"Bin\\Plugins", L"Bin\\Plugins\\one.dll",
                                         L"settings.ini"});
        // The data folder itself is added separately, as Under gives only paths below its base.
        expected.push_back(data);
        EXPECT_EQ(Sorted(expected), Sorted(finder.FoundPaths));
    }
    RemoveTree(data);
}

// The Recent folder is the shell's: a program's shortcut in it is a
// leftover, the folder never is, even when that shortcut is all it holds.
TEST(FileSystemPlaces, TheRecentFolderItselfIsNeverALeftover)
{
    const std::wstring recent = ShellFolder(CSIDL_APPDATA) + L"\\Microsoft\\Windows\\Recent";
    // Makes sure that the path spelled out above is the folder the shell uses as Recent; otherwise
    // the test would look at an ordinary folder.
    ASSERT_EQ(Lower(recent), Lower(ShellFolder(CSIDL_RECENT)));
    MakeFolder(recent);
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((recent + L"\\*").c_str(), &entry);
    int entries = 0;
    if (find != INVALID_HANDLE_VALUE)
    {
        // FindFirstFileW has already delivered the first entry, hence the test at the end of the
        // loop. The entries . and .. are not counted.
        do
            entries += wcscmp(entry.cFileName, L".") && wcscmp(entry.cFileName, L"..") ? 1 : 0;
        while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    // The case needs the shortcut to be the folder's sole content, because that is when a parent
    // would otherwise go with its find, as KajuVendor does in FileSystemStage.
    ASSERT_EQ(0, entries) << "the prefix's Recent folder is expected empty";
    const std::wstring shortcut = recent + L"\\KajuRecent.lnk";
    MakeFile(shortcut);
    ZNTrackFinder finder;
    finder.ScanMode = SCAN_MODE_ADVANCED;
    finder.DisplayName = L"KajuRecent";
    finder.ScanFileSystem({L"KajuRecent"});
    // The shortcut must go in any case: left behind, it would make the check for an empty folder
    // fail on the next run.
    RemoveTree(shortcut);
    EXPECT_EQ(Sorted({shortcut}), Sorted(finder.FoundPaths));
}

// Two programs of one vendor: "Tessera" is uninstalled while "TesseraBar"
// stays. The sibling's folders and settings are not offered, and a data
// folder that holds them is not offered whole: only Tessera's part of it.
class SiblingPrograms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Also removes what an interrupted run may have left; missing keys and folders are no
        // error.
        Clean();
        HKEY key = nullptr;
        // An uninstall entry makes TesseraBar an installed program. Writing it needs write access
        // to HKEY_LOCAL_MACHINE, and the ASSERT ends the set-up without it.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSiblingKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &key, nullptr));
        const wchar_t name[] = L"TesseraBar";
        // For an array, sizeof gives bytes including the terminating null: 11 characters * 2 = 22.
        RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof(name));
        RegCloseKey(key);
    }
    void TearDown() override { Clean(); }
    void Clean()
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSiblingKey);
        RemoveTree(roaming + L"\\Tessera");
        RemoveTree(roaming + L"\\TesseraBar");
        RemoveTree(local + L"\\Tessera");
    }
    static constexpr const wchar_t* kSiblingKey =
        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KajuTesseraBar";
    // Member initialisers run before SetUp, so Clean can already use both paths there.
    const std::wstring roaming = ShellFolder(CSIDL_APPDATA);
    const std::wstring local = ShellFolder(CSIDL_LOCAL_APPDATA);
};

TEST_F(SiblingPrograms, OnlyTheUninstalledProgramsPartIsOffered)
{
    // The vendor's folder, shared; the sibling's own folder beside it.
    MakeFile(roaming + L"\\Tessera\\TesseraBar\\bar.ini");
    // The shared folder mixes three kinds of content: the sibling's, Tessera's own, and
    // vendor.ini, which belongs to neither by name. Both the sibling's entries and vendor.ini must
    // stay.
    MakeFile(roaming + L"\\Tessera\\TesseraBar.ini");
    MakeFile(roaming + L"\\Tessera\\Tessera\\tessera.ini");
    MakeFile(roaming + L"\\Tessera\\Tessera.ini");
    MakeFile(roaming + L"\\Tessera\\vendor.ini");
    MakeFile(roaming + L"\\TesseraBar\\cache.bin");
    // A data folder of Tessera alone goes whole.
    MakeFile(local + L"\\Tessera\\cache.bin");
    for (int mode : {SCAN_MODE_MODERATE, SCAN_MODE_ADVANCED})
    {
        SCOPED_TRACE(mode);
        ZNTrackFinder finder;
        finder.ScanMode = mode;
        finder.DisplayName = L"Tessera";
        finder.SearchNames = {L"Tessera"};
        finder.ScanFileSystem(finder.SearchNames);
        // The roaming Tessera folder itself is missing from this list although its name matches
        // exactly, because it holds the sibling's files. The local one holds nothing of the
        // sibling and is offered whole. The roaming TesseraBar is left out although its name
        // begins with Tessera.
        EXPECT_EQ(Sorted({roaming + L"\\Tessera\\Tessera", roaming + L"\\Tessera\\Tessera\\tessera.ini",
                          roaming + L"\\Tessera\\Tessera.ini", local + L"\\Tessera", local + L"\\Tessera\\cache.bin"}),
                  Sorted(finder.FoundPaths));
    }
}

} // namespace

namespace {

// An install folder that is a protected folder in another spelling (some
// installers write "Documents\.") is no folder to list: the scan would
// otherwise offer everything inside it, one by one.
TEST(InstallFolders, AProtectedFolderInAnySpellingIsNoProgramFolder)
{
    ZNTrackFinder finder;
    const std::wstring documents = testsupport::ShellFolder(CSIDL_PERSONAL);
    const std::wstring profile = testsupport::ShellFolder(CSIDL_PROFILE);
    const std::wstring programData = testsupport::ShellFolder(CSIDL_COMMON_APPDATA);
    const std::wstring contoso = testsupport::ShellFolder(CSIDL_PROGRAM_FILES) + L"\\Contoso Writer";
    // The result is ignored, so a folder that already exists is fine.
    CreateDirectoryW(contoso.c_str(), nullptr);
    // Maps Q: to the root of C:, so that the same folder can be named through a second drive
    // letter.
    DefineDosDeviceW(0, L"Q:", L"C:\\");
    // Follows each change of the Q: mapping, here and at the end of the test; keep the two
    // together.
    deletion::ForgetDriveTargets();
    for (const std::wstring& kept : {documents + L"\\.", profile + L"\\.", programData + L"\\.", documents + L". ",
                                     L"Q:" + documents.substr(2), profile + L"\\Documents\\..\\Documents"})
        EXPECT_FALSE(finder.IsFolderAllowed(kept.c_str())) << std::string(kept.begin(), kept.end());
    // Protection covers the Documents folder itself, not a program's own folder inside it. That
    // folder is not created here, so the answer does not depend on its existence.
    for (const std::wstring& own : {contoso, contoso + L"\\.", documents + L"\\Contoso Writer"})
        EXPECT_TRUE(finder.IsFolderAllowed(own.c_str())) << std::string(own.begin(), own.end());
    // Drive definitions outlive the test, so the mapping is removed before other tests can see it.
    DefineDosDeviceW(DDD_REMOVE_DEFINITION, L"Q:", nullptr);
    deletion::ForgetDriveTargets();
}

} // namespace
