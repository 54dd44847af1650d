// The scan engine's frame: the stage order of every mode in both builds, the
// final pruning, the stop request and the engine's end.
#include "scanner/ZNTrackFinder.h"
#include "scanner/ZNRegTree.h"

#include <shlwapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "inventory/pathtree/InstalledPathTree.h"
#include "tests/scanner_engine/tree_listing.h"

namespace {

// Runs whole scans and checks them from outside, by the stage events sent to StageTrace, the
// completion event and the results left behind. RunTraced takes a scan to its end, while Parallel
// and Join put together the trace expected from the current build. The folder tests work on real
// files, and LargeRegistry seeds a registry area big enough to stop a scan in the middle of it.
// The inputs and the trace callback are set before StartScan, and results are read after StopScan,
// or under the result lock while a scan runs.
const bool kHelper = KAJU_HELPER_BUILD != 0;
using Trace = std::vector<std::wstring>;

// The callback refers to the local trace and stays set in the finder, so the finder must not run
// another stage after this returns. It appends without a lock and relies on events arriving one at
// a time.
Trace RunTraced(ZNTrackFinder& finder)
{
    Trace trace;
    finder.StageTrace = [&trace](const std::wstring& event) { trace.push_back(event); };
    EXPECT_TRUE(finder.StartScan());
    // The limit of a minute turns a hanging scan into a failed check, after which StopScan is
    // still called.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(finder.CompletionEvent, 60000));
    finder.StopScan();
    return trace;
}

// The stages started together in helper builds, or one after the other.
Trace Parallel(const std::vector<std::wstring>& stages)
{
    // For stages A and B the helper gives start A, start B, join A, join B, and the main program
    // run A, run B. The joins follow the starting order and not the order of finishing, so the
    // trace can be compared exactly.
    Trace out;
    for (const auto& s : stages)
        out.push_back((kHelper ? L"start " : L"run ") + s);
    if (kHelper)
        for (const auto& s : stages)
            out.push_back(L"join " + s);
    return out;
}

// An empty part adds nothing, which lets a row leave out a stage that one build does not have.
Trace Join(std::initializer_list<Trace> parts)
{
    Trace out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// With one event per line, a failed comparison shows which stage is missing or out of place.
std::string Text(const Trace& trace)
{
    std::string out;
    for (const auto& t : trace)
        out += Narrow(t) + "\n";
    return out;
}

// Each mode's stages, in order: those run one by one, then those that the
// helper starts together (the main program runs them in turn).
TEST(EngineStages, EachModeRunsItsStagesInOrder)
{
    const Trace names = {L"run SpecialCases", L"run SearchNames"};
    const Trace folderSearches = Parallel({L"FolderProgramFiles", L"FolderProgramFilesX86", L"FolderLocalAppData",
                                           L"FolderAppData", L"FolderCommonAppData", L"FolderCommonFiles",
                                           L"FolderCommonFilesX86"});
    std::vector<std::wstring> advancedStages = {L"CommonRegistryAreas", L"Classes", L"InstallerRegistration",
                                                L"SoftwareAreas",      L"Services", L"FileSystem"};
    // Here the helper starts this stage together with the others. In Moderate mode it runs alone,
    // after the others have been joined.
    if (kHelper)
        advancedStages.push_back(L"PinnedTaskbar");
    struct Row
    {
        const char* mode;
        int scanMode;
        Trace expected;
    } rows[] = {
        {"Safe", SCAN_MODE_SAFE,
         Join({names, Parallel({L"CommonRegistryAreas", L"SoftwareKeys"}),
               kHelper ? Trace{} : Trace{L"run InstallFolder"}, {L"run Prune"}})},
        {"Moderate", SCAN_MODE_MODERATE,
         Join({names, {L"run InstallerData"},
               Parallel({L"CommonRegistryAreas", L"Classes", L"InstallerRegistration", L"SoftwareKeyChain",
                         L"FileSystem"}),
               kHelper ? Trace{L"run PinnedTaskbar"} : Trace{}, {L"run Prune"}})},
        // Without a known folder, the folder searches come first.
        {"Advanced", SCAN_MODE_ADVANCED,
         Join({names, folderSearches, {L"run InstallerData"}, Parallel(advancedStages), {L"run Prune"}})},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.mode);
        // Only the mode and the display name are set, so Advanced mode has no install folder and
        // must take the path through the folder searches.
        ZNTrackFinder finder;
        finder.ScanMode = row.scanMode;
        finder.DisplayName = L"Acme Widget";
        EXPECT_EQ(Text(row.expected), Text(RunTraced(finder)));
    }
}

TEST(EngineStages, AdvancedModeWithItsInstallFolderSkipsTheFolderSearches)
{
    ZNTrackFinder finder;
    finder.ScanMode = SCAN_MODE_ADVANCED;
    finder.DisplayName = L"Acme Widget";
    finder.InstallFolder = finder.KnownFolders[KF_PROGRAM_FILES] + L"\\Acme Widget";
    Trace trace = RunTraced(finder);
    // The word is in the names of all seven folder searches and in InstallFolder, and in no other
    // stage name used here.
    for (const auto& event : trace)
        EXPECT_EQ(std::wstring::npos, event.find(L"Folder")) << Narrow(event);
    // The given install folder has become the single program folder, in both builds.
    EXPECT_EQ(1u, finder.ProgramFolders.size());
}

TEST(EngineStages, UnknownModeOnlyPrunes)
{
    ZNTrackFinder finder;
    // A value outside the three modes skips even the two naming stages, which is why SearchNames
    // stays empty although a display name is set.
    finder.ScanMode = 5;
    finder.DisplayName = L"Acme Widget";
    EXPECT_EQ(Text({L"run Prune"}), Text(RunTraced(finder)));
    // RunTraced has already waited on this event once. It must still be set, so that a later
    // waiter returns at once too.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(finder.CompletionEvent, 0));
    EXPECT_TRUE(finder.SearchNames.empty());
    EXPECT_TRUE(ListTree(*finder.ResultTree).empty());
}

TEST(EngineStages, SafeModeListsTheInstallFolderOnlyInTheMainProgram)
{
    ZNTrackFinder finder;
    std::wstring folder = finder.KnownFolders[KF_PROGRAM_FILES] + L"\\Acme Widget";
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"\\Sub").c_str(), nullptr);
    for (const wchar_t* file : {L"\\a.txt", L"\\Sub\\b.txt"})
        CloseHandle(CreateFileW((folder + file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    finder.ScanMode = SCAN_MODE_SAFE;
    finder.DisplayName = L"Acme Widget";
    finder.InstallFolder = folder;
    RunTraced(finder);
    NameList expected;
    // The helper has no InstallFolder stage in Safe mode and finds nothing. The main program lists
    // what is in the folder, but not the folder itself.
    if (!kHelper)
        expected = {folder + L"\\a.txt", folder + L"\\Sub", folder + L"\\Sub\\b.txt"};
    // Both sides are sorted because the order of a listing is not part of the expectation.
    std::sort(expected.begin(), expected.end());
    std::sort(finder.FoundPaths.begin(), finder.FoundPaths.end());
    EXPECT_EQ(expected, finder.FoundPaths);
}

TEST(EngineStages, SafeModeNeverListsAnotherProgramsFolder)
{
    ZNTrackFinder finder;
    std::wstring folder = finder.KnownFolders[KF_PROGRAM_FILES] + L"\\Acme Suite";
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"\\Viewer").c_str(), nullptr);
    CreateDirectoryW((folder + L"\\Editor").c_str(), nullptr);
    CloseHandle(CreateFileW((folder + L"\\Viewer\\view.exe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                            nullptr));
    CloseHandle(CreateFileW((folder + L"\\Editor\\edit.exe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                            nullptr));
    {
        // The lock covers only the rebuilding of the tree and is released at the end of the block,
        // before the scan starts.
        InstalledPathTreeLock rebuild;
        InstalledPathTree::Clear();
        // Viewer now belongs to another program, while Editor has no owner in the tree. The Clear
        // before it keeps entries of earlier tests from counting.
        InstalledPathTree::Add(folder + L"\\Viewer", L"Acme Viewer", L"uninst.exe");
    }
    finder.ScanMode = SCAN_MODE_SAFE;
    finder.DisplayName = L"Acme Editor";
    finder.InstallFolder = folder;
    // A folder that holds another program's folder is used by that program.
    RunTraced(finder);
    EXPECT_TRUE(finder.FoundPaths.empty());
    // A listing never enters another program's folder.
    NameList listed;
    ZNTrackFinder lister;
    lister.ListFolderTree(folder.c_str(), listed);
    std::sort(listed.begin(), listed.end());
    // Viewer is missing together with its file, so the walk stops at the folder and does not
    // merely skip what is inside. The starting folder is not listed either.
    EXPECT_EQ((NameList{folder + L"\\Editor", folder + L"\\Editor\\edit.exe"}), listed);

    // The other program's own install folder is not listed at all.
    ZNTrackFinder second;
    second.ScanMode = SCAN_MODE_SAFE;
    second.DisplayName = L"Acme Editor";
    second.InstallFolder = folder + L"\\Viewer";
    RunTraced(second);
    EXPECT_TRUE(second.FoundPaths.empty());
    // The tree is shared by the whole process, so it is emptied again for the tests that follow.
    InstalledPathTreeLock rebuild;
    InstalledPathTree::Clear();
}

// Sets keys that must go beside close relatives that must stay. AppX1a2b and ApplicationS both
// begin with App, yet only the first is pruned; under Tracing, WPPMediaPerApp goes with its subkey
// while Acme_RASAPI32 remains.
TEST(Pruning, GenericWindowsNodes)
{
    ZNTrackFinder finder;
    ZNRegTree& tree = *finder.ResultTree;
    const std::wstring classes = L"REGISTRY\\HKEY_CURRENT_USER\\Software\\Classes";
    tree.AddKey((classes + L"\\AppX1a2b").c_str(), REG_VIEW_32);
    tree.AddKey((classes + L"\\ApplicationS").c_str(), REG_VIEW_32);  // the Applications key, as a writer spelled it
    tree.AddKey((classes + L"\\FooFile").c_str(), REG_VIEW_32);
    tree.AddKey((classes + L"\\appLower").c_str(), REG_VIEW_32);  // "App" is case-sensitive
    BYTE data[4] = {1, 0, 0, 0};
    // Extensions is pruned although it holds a value, and the value goes with it.
    tree.AddValue((classes + L"\\Extensions").c_str(), L"acme", REG_DWORD, data, 4, REG_VIEW_32);
    tree.AddKey(L"REGISTRY\\HKEY_CURRENT_USER\\Software\\Microsoft\\Tracing\\WPPMediaPerApp\\Acme", REG_VIEW_32);
    tree.AddKey(L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\"
                L"CurrentVersion\\AppModel\\Acme",
                REG_VIEW_32);
    tree.AddKey(L"REGISTRY\\HKEY_CURRENT_USER\\Software\\Microsoft\\Tracing\\Acme_RASAPI32", REG_VIEW_32);
    finder.PruneGenericKeys();
    std::set<std::wstring> expected = {
        L"KEY " + classes + L"\\ApplicationS v1",
        L"KEY " + classes + L"\\FooFile v1",
        L"KEY " + classes + L"\\appLower v1",
        L"KEY REGISTRY\\HKEY_CURRENT_USER\\Software\\Microsoft\\Tracing\\Acme_RASAPI32 v1",
    };
    EXPECT_EQ(Lines(expected), Lines(ListTree(tree)));
    EXPECT_NE(nullptr, tree.FindNode(classes.c_str()));  // the Classes node itself stays
}

// Many keys below an area that every mode walks without a depth limit, with
// a key of the program's name that the walk meets first and one it meets
// last; a Run entry of the program lies in an area walked after them.
const wchar_t kBulk[] = L"SOFTWARE\\Clients\\KajuBulk";
// The result tree puts REGISTRY and the root's full name in front of a key. The constants below
// are built from this one at start-up, so their order in the file matters.
const std::wstring kBulkTree = L"REGISTRY\\HKEY_LOCAL_MACHINE\\" + std::wstring(kBulk);
const std::wstring kFirstHit = kBulkTree + L"\\AAA Acme Widget";
const std::wstring kLastHit = kBulkTree + L"\\ZZZ Acme Widget";
// This follows the form of a listed value, with the name after a colon. It suits Listed, but it is
// not a key path for FindNode.
const std::wstring kLaterArea =
    L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run : Acme Widget Tray";

class LargeRegistry : public ::testing::Test
{
protected:
    // Runs once for the whole suite, since it creates 150 * 100 = 15,000 leaf keys. The tests only
    // read them.
    static void SetUpTestSuite()
    {
        HKEY clients = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kBulk, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &clients,
                        nullptr);
        CreateSubkey(clients, L"AAA Acme Widget");
        // Group sorts between AAA and ZZZ, which puts the whole bulk between the two hits.
        for (int i = 0; i < 150; ++i)
        {
            HKEY group = CreateSubkey(clients, (L"Group" + std::to_wstring(i)).c_str(), false);
            for (int j = 0; j < 100; ++j)
                CreateSubkey(group, (L"Leaf" + std::to_wstring(j)).c_str());
            RegCloseKey(group);
        }
        CreateSubkey(clients, L"ZZZ Acme Widget");
        RegCloseKey(clients);
        HKEY run = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr, 0,
                        KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &run, nullptr);
        const wchar_t tray[] = L"tray.exe";
        RegSetValueExW(run, L"Acme Widget Tray", 0, REG_SZ, reinterpret_cast<const BYTE*>(tray), sizeof(tray));
        RegCloseKey(run);
    }

    // With close set to false the caller gets the open key and must close it. Otherwise the result
    // is null.
    static HKEY CreateSubkey(HKEY parent, const wchar_t* name, bool close = true)
    {
        HKEY key = nullptr;
        RegCreateKeyExW(parent, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (close)
        {
            RegCloseKey(key);
            key = nullptr;
        }
        return key;
    }

    static void Prepare(ZNTrackFinder& finder, int mode)
    {
        finder.ScanMode = mode;
        finder.DisplayName = L"Acme Widget";
    }

    // Waits until the scan has recorded the first hit of the large area, or
    // has ended; TRUE for the first.
    static bool WaitForFirstHit(ZNTrackFinder& finder)
    {
        for (;;)
        {
            {
                // The inner block gives the lock back before the wait below. Holding it while
                // waiting would keep the scan from recording anything.
                ResultLockGuard lock(finder);
                if (finder.ResultTree->FindNode(kFirstHit.c_str()))
                    return true;
            }
            // The wait of one millisecond is both the pause between two looks and the check for
            // the scan's end.
            if (WaitForSingleObject(finder.CompletionEvent, 1) == WAIT_OBJECT_0)
                return false;
        }
    }

    static std::wstring Listed(const std::set<std::wstring>& listing, const std::wstring& path)
    {
        // Lines carry a KEY or VAL prefix and a view suffix, so the path is searched for inside
        // them, ignoring case. An empty result means that it is not listed.
        for (const auto& line : listing)
            if (StrStrIW(line.c_str(), path.c_str()))
                return line;
        return L"";
    }
};

TEST_F(LargeRegistry, StopEndsARunningScanPromptly)
{
    // Safe mode here; the engine's end below stops an Advanced scan.
    const int mode = SCAN_MODE_SAFE;
    // A whole scan reaches the far end of the area and the areas after it.
    ZNTrackFinder full;
    // The full scan is the yardstick: it proves that the far hits are found without a stop, so
    // their absence below can only come from stopping.
    Prepare(full, mode);
    ASSERT_TRUE(full.StartScan());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(full.CompletionEvent, INFINITE));
    full.StopScan();
    const std::set<std::wstring> whole = ListTree(*full.ResultTree);
    ASSERT_NE(L"", Listed(whole, kFirstHit));
    ASSERT_NE(L"", Listed(whole, kLastHit));
    ASSERT_NE(L"", Listed(whole, kLaterArea));

    // Stopped inside the area, the scan goes no further.
    ZNTrackFinder stopped;
    Prepare(stopped, mode);
    ASSERT_TRUE(stopped.StartScan());
    // Without this wait the stop could come before the area is reached, and the missing hits would
    // prove nothing about stopping inside it.
    ASSERT_TRUE(WaitForFirstHit(stopped)) << "the scan ended before it reached the large area";
    stopped.StopScan();
    // StopScan returns only once the scan has ended: the thread handle is cleared and the
    // completion event is set. The tree can therefore be read without the lock.
    EXPECT_EQ(nullptr, stopped.ScanThread);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stopped.CompletionEvent, 0));
    const std::set<std::wstring> cut = ListTree(*stopped.ResultTree);
    EXPECT_EQ(L"", Listed(cut, kLastHit));
    EXPECT_EQ(L"", Listed(cut, kLaterArea));
    EXPECT_LT(cut.size(), whole.size());
}

TEST_F(LargeRegistry, DestroyingARunningEngineEndsItsScan)
{
    // What the scan found, taken as the pruning starts (after every stage).
    std::set<std::wstring> found;
    bool pruned = false;
    // A plain pointer lets the test choose the moment of destruction, while the scan is still
    // running.
    auto* finder = new ZNTrackFinder;
    Prepare(*finder, SCAN_MODE_ADVANCED);
    // This runs on behalf of the delete below, while the destructor is at work. The destructor
    // must therefore end the scan before it frees the result tree, and the captured variables are
    // declared first so that they outlive the engine.
    finder->StageTrace = [&](const std::wstring& event) {
        if (event != L"run Prune")
            return;
        // The listing is copied here because the tree is gone once delete returns.
        found = ListTree(*finder->ResultTree);
        pruned = true;
    };
    ASSERT_TRUE(finder->StartScan());
    ASSERT_TRUE(WaitForFirstHit(*finder)) << "the scan ended before it reached the large area";
    delete finder;
    // Pruning is reached even in a scan that was cut short. If it were not, found would stay empty
    // and the two checks for missing hits would pass without meaning anything.
    ASSERT_TRUE(pruned);
    EXPECT_NE(L"", Listed(found, kFirstHit));
    EXPECT_EQ(L"", Listed(found, kLastHit));
    EXPECT_EQ(L"", Listed(found, kLaterArea));
}

} // namespace
