// The scan engine's frame: the stage order of every mode in both builds, the
// final pruning, the stop request and the engine's end.
#include "scanner/ZNTrackFinder.h"
#include "scanner/ZNRegTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/scanner_engine/tree_listing.h"

namespace {

const bool kHelper = KAJU_HELPER_BUILD != 0;
using Trace = std::vector<std::wstring>;

Trace RunTraced(ZNTrackFinder& finder)
{
    Trace trace;
    finder.StageTrace = [&trace](const std::wstring& event) { trace.push_back(event); };
    EXPECT_TRUE(finder.StartScan());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(finder.CompletionEvent, 60000));
    finder.StopScan();
    return trace;
}

// The stages started together in helper builds, or one after the other.
Trace Parallel(const std::vector<std::wstring>& stages)
{
    Trace out;
    for (const auto& s : stages)
        out.push_back((kHelper ? L"start " : L"run ") + s);
    if (kHelper)
        for (const auto& s : stages)
            out.push_back(L"join " + s);
    return out;
}

Trace Join(std::initializer_list<Trace> parts)
{
    Trace out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string Text(const Trace& trace)
{
    std::string out;
    for (const auto& t : trace)
        out += Narrow(t) + "\n";
    return out;
}

TEST(EngineStages, SafeMode)
{
    ZNTrackFinder finder;
    finder.ScanMode = SCAN_MODE_SAFE;
    finder.DisplayName = L"Acme Widget";
    Trace expected = Join({{L"run SpecialCases", L"run SearchNames"},
                           Parallel({L"CommonRegistryAreas", L"SoftwareKeys"}),
                           kHelper ? Trace{} : Trace{L"run InstallFolder"},
                           {L"run Prune"}});
    EXPECT_EQ(Text(expected), Text(RunTraced(finder)));
}

TEST(EngineStages, ModerateMode)
{
    ZNTrackFinder finder;
    finder.ScanMode = SCAN_MODE_MODERATE;
    finder.DisplayName = L"Acme Widget";
    Trace expected = Join({{L"run SpecialCases", L"run SearchNames", L"run InstallerData"},
                           Parallel({L"CommonRegistryAreas", L"Classes", L"InstallerRegistration", L"SoftwareKeyChain",
                                     L"FileSystem"}),
                           kHelper ? Trace{L"run PinnedTaskbar"} : Trace{},
                           {L"run Prune"}});
    EXPECT_EQ(Text(expected), Text(RunTraced(finder)));
}

TEST(EngineStages, AdvancedModeWithoutAKnownFolder)
{
    ZNTrackFinder finder;
    finder.ScanMode = SCAN_MODE_ADVANCED;
    finder.DisplayName = L"Acme Widget";
    std::vector<std::wstring> stages = {L"CommonRegistryAreas", L"Classes", L"InstallerRegistration",
                                        L"SoftwareAreas",      L"Services", L"FileSystem"};
    if (kHelper)
        stages.push_back(L"PinnedTaskbar");
    Trace expected = Join({{L"run SpecialCases", L"run SearchNames"},
                           Parallel({L"FolderProgramFiles", L"FolderProgramFilesX86", L"FolderLocalAppData",
                                     L"FolderAppData", L"FolderCommonAppData", L"FolderCommonFiles",
                                     L"FolderCommonFilesX86"}),
                           {L"run InstallerData"},
                           Parallel(stages),
                           {L"run Prune"}});
    EXPECT_EQ(Text(expected), Text(RunTraced(finder)));
}

TEST(EngineStages, AdvancedModeWithItsInstallFolderSkipsTheFolderSearches)
{
    ZNTrackFinder finder;
    finder.ScanMode = SCAN_MODE_ADVANCED;
    finder.DisplayName = L"Acme Widget";
    finder.InstallFolder = finder.KnownFolders[KF_PROGRAM_FILES] + L"\\Acme Widget";
    Trace trace = RunTraced(finder);
    for (const auto& event : trace)
        EXPECT_EQ(std::wstring::npos, event.find(L"Folder")) << Narrow(event);
    EXPECT_EQ(1u, finder.ProgramFolders.size());
}

TEST(EngineStages, UnknownModeOnlyPrunes)
{
    ZNTrackFinder finder;
    finder.ScanMode = 5;
    finder.DisplayName = L"Acme Widget";
    EXPECT_EQ(Text({L"run Prune"}), Text(RunTraced(finder)));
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
    if (!kHelper)
        expected = {folder + L"\\a.txt", folder + L"\\Sub", folder + L"\\Sub\\b.txt"};
    std::sort(expected.begin(), expected.end());
    std::sort(finder.FoundPaths.begin(), finder.FoundPaths.end());
    EXPECT_EQ(expected, finder.FoundPaths);
}

TEST(Pruning, GenericWindowsNodes)
{
    ZNTrackFinder finder;
    ZNRegTree& tree = *finder.ResultTree;
    const std::wstring classes = L"REGISTRY\\HKEY_CURRENT_USER\\Software\\Classes";
    tree.AddKey((classes + L"\\AppX1a2b").c_str(), REG_VIEW_32);
    tree.AddKey((classes + L"\\Applications").c_str(), REG_VIEW_32);
    tree.AddKey((classes + L"\\FooFile").c_str(), REG_VIEW_32);
    tree.AddKey((classes + L"\\appLower").c_str(), REG_VIEW_32);  // "App" is case-sensitive
    BYTE data[4] = {1, 0, 0, 0};
    tree.AddValue((classes + L"\\Extensions").c_str(), L"acme", REG_DWORD, data, 4, REG_VIEW_32);
    tree.AddKey(L"REGISTRY\\HKEY_CURRENT_USER\\Software\\Microsoft\\Tracing\\WPPMediaPerApp\\Acme", REG_VIEW_32);
    tree.AddKey(L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\"
                L"CurrentVersion\\AppModel\\Acme",
                REG_VIEW_32);
    tree.AddKey(L"REGISTRY\\HKEY_CURRENT_USER\\Software\\Microsoft\\Tracing\\Acme_RASAPI32", REG_VIEW_32);
    finder.PruneGenericKeys();
    std::set<std::wstring> expected = {
        L"KEY " + classes + L"\\Applications v1",
        L"KEY " + classes + L"\\FooFile v1",
        L"KEY " + classes + L"\\appLower v1",
        L"KEY REGISTRY\\HKEY_CURRENT_USER\\Software\\Microsoft\\Tracing\\Acme_RASAPI32 v1",
    };
    EXPECT_EQ(Lines(expected), Lines(ListTree(tree)));
    EXPECT_NE(nullptr, tree.FindNode(classes.c_str()));  // the Classes node itself stays
}

// Many keys below an area that every mode walks without a depth limit.
class LargeRegistry : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        HKEY clients = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Clients\\KajuBulk", 0, nullptr, 0,
                        KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &clients, nullptr);
        for (int i = 0; i < 150; ++i)
        {
            HKEY group = nullptr;
            RegCreateKeyExW(clients, (L"Group" + std::to_wstring(i)).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &group, nullptr);
            for (int j = 0; j < 100; ++j)
            {
                HKEY leaf = nullptr;
                RegCreateKeyExW(group, (L"Leaf" + std::to_wstring(j)).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &leaf, nullptr);
                RegCloseKey(leaf);
            }
            RegCloseKey(group);
        }
        RegCloseKey(clients);
    }
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

TEST_F(LargeRegistry, StopEndsARunningScanPromptly)
{
    ZNTrackFinder finder;
    finder.ScanMode = SCAN_MODE_SAFE;
    finder.DisplayName = L"Acme Widget";
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(finder.StartScan());
    WaitForSingleObject(finder.CompletionEvent, INFINITE);
    finder.StopScan();
    double full = Seconds(start);

    ZNTrackFinder stopped;
    stopped.ScanMode = SCAN_MODE_SAFE;
    stopped.DisplayName = L"Acme Widget";
    ASSERT_TRUE(stopped.StartScan());
    Sleep(static_cast<DWORD>(full * 1000 / 4));
    auto stopAt = std::chrono::steady_clock::now();
    stopped.StopScan();
    double latency = Seconds(stopAt);
    printf("full scan %.3f s, stop latency %.3f s\n", full, latency);
    EXPECT_LT(latency, 2.0);
    EXPECT_EQ(nullptr, stopped.ScanThread);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stopped.CompletionEvent, 0));
}

TEST_F(LargeRegistry, DestroyingARunningEngineEndsItsScan)
{
    auto* finder = new ZNTrackFinder;
    finder->ScanMode = SCAN_MODE_ADVANCED;
    finder->DisplayName = L"Acme Widget";
    ASSERT_TRUE(finder->StartScan());
    Sleep(20);
    auto start = std::chrono::steady_clock::now();
    delete finder;
    EXPECT_LT(Seconds(start), 2.0);
}

} // namespace
