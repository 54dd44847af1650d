// The search-name step of a scan: which names and program folders a program's
// description turns into, per mode and per uninstaller build.
#include "scanner/ZNTrackFinder.h"
#include "tests/common/WinTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs program descriptions through ApplySpecialCases and BuildSearchNames and pins the exact
// names and program folders that come out, in both builds, which kHelper tells apart. A Job goes
// through a fresh finder in Build, and ExpectResult compares the outcome with the expected Result.
// The real program files path is swapped for the short PF on the way in and back out, so the rows
// hold on every machine. The tests after the rows set up a finder themselves, because they check
// list pointers, return values and other spellings of a folder.
const bool kHelper = KAJU_HELPER_BUILD != 0;

// Rows fill this by position. The text fields all have one type, so the compiler would not notice
// two swapped ones.
struct Job
{
    int mode;
    std::wstring displayName;
    std::wstring keyName;
    std::wstring installFolder;  // "PF\" stands for the program files folder
    std::wstring uninstallCommand;
    std::wstring iconBaseName;
    std::wstring iconFolder;
};

// Also filled by position. The order of the lists is part of the expectation: in one test below
// the two builds give the same names in a different order.
struct Result
{
    NameList names;
    std::wstring shortDisplayName;
    NameList programFolders;
};

std::wstring WithProgramFiles(const std::wstring& text, const std::wstring& programFiles)
{
    std::wstring out = text;
    for (size_t pos; (pos = out.find(L"PF\\")) != std::wstring::npos;)
        out.replace(pos, 2, programFiles);
    return out;
}

Result Build(const Job& job)
{
    ZNTrackFinder finder;
    const std::wstring& pf = finder.KnownFolders[KF_PROGRAM_FILES];
    finder.ScanMode = job.mode;
    finder.DisplayName = job.displayName;
    finder.UninstallKeyName = job.keyName;
    finder.InstallFolder = WithProgramFiles(job.installFolder, pf);
    finder.UninstallCommand = WithProgramFiles(job.uninstallCommand, pf);
    finder.IconBaseName = job.iconBaseName;
    finder.IconFolder = WithProgramFiles(job.iconFolder, pf);
    // The special cases must run first: in the main program they put names into the list ahead of
    // those that BuildSearchNames adds.
    finder.ApplySpecialCases();
    finder.BuildSearchNames();
    Result result{finder.SearchNames, finder.ShortDisplayName, {}};
    for (const auto& folder : finder.ProgramFolders)
    {
        std::wstring f = folder;
        // The comparison respects case and looks at the bare prefix. A folder spelled in another
        // case keeps its full path and fails its row, and a sibling such as "Program Files
        // (x86)\Acme" would turn into "PF (x86)\Acme".
        if (f.compare(0, pf.size(), pf) == 0)
            f = L"PF" + f.substr(pf.size());
        result.programFolders.push_back(f);
    }
    return result;
}

using testsupport::Narrow;

// The trace carries the display name and the mode, since a failed check in here reports this
// function's line and not the row's.
void ExpectResult(const Job& job, const Result& expected)
{
    Result got = Build(job);
    SCOPED_TRACE(Narrow(job.displayName) + " mode " + std::to_string(job.mode));
    EXPECT_EQ(expected.names, got.names);
    EXPECT_EQ(expected.shortDisplayName, got.shortDisplayName);
    EXPECT_EQ(expected.programFolders, got.programFolders);
}

TEST(BuildSearchNames, DisplayNameWithVersionTail)
{
    // The outer blanks go, and the tail comes off in steps: Foo Bar 2.1 (x64), Foo Bar 2.1, Foo
    // Bar. The key name equals the last step and is not listed twice.
    ExpectResult({1, L"  Foo Bar 2.1 (x64) ", L"Foo Bar", L"", L"", L"", L""},
                 {{L"Foo Bar 2.1 (x64)", L"FooBar2.1(x64)", L"Foo Bar 2.1", L"Foo Bar", L"FooBar"}, L"Foo Bar", {}});
    // In mode 0 the short name loses just "64)" and stays out of the list, so Foo Bar is there
    // because of the key name.
    ExpectResult({0, L"Foo Bar 2.1 (x64)", L"Foo Bar", L"", L"", L"", L""},
                 {{L"Foo Bar 2.1 (x64)", L"FooBar2.1(x64)", L"Foo Bar", L"FooBar"}, L"Foo Bar 2.1 (x", {}});
}

// A display name that is turned down leaves the short display name empty as well, and the key name
// is then the whole list.
TEST(BuildSearchNames, ShortAndCommonDisplayNames)
{
    // Three characters: nothing from the display name, the key name still counts.
    ExpectResult({1, L"Nox", L"NoxPlayer", L"", L"", L"", L""}, {{L"NoxPlayer"}, L"", {}});
    // A common word in another case is no name; a phrase of common words is.
    ExpectResult({0, L"PLAYER", L"{1234}", L"", L"", L"", L""}, {{L"{1234}"}, L"", {}});
    ExpectResult({0, L"Media Player", L"", L"", L"", L"", L""},
                 {{L"Media Player", L"MediaPlayer"}, L"Media Player", {}});
}

TEST(BuildSearchNames, NoxKeyNames)
{
    // KajuUninHelper adds the names while it builds them; KajuUnin's
    // per-program rules add them before.
    const NameList helperNames = {L"Nox App Player", L"NoxAppPlayer", L"Nox", L"NoxSrv"};
    const NameList mainNames = {L"Nox", L"NoxSrv", L"Nox App Player", L"NoxAppPlayer"};
    ExpectResult({1, L"Nox App Player", L"Nox", L"", L"", L"", L""},
                 {kHelper ? helperNames : mainNames, L"Nox App Player", {}});
    // The key name is matched with its case: "nox" brings in no extra names, and with three
    // characters it is too short to count itself.
    ExpectResult({1, L"Nox App Player", L"nox", L"", L"", L"", L""},
                 {{L"Nox App Player", L"NoxAppPlayer"}, L"Nox App Player", {}});
    ExpectResult({0, L"Nox App Player", L"Nox", L"", L"", L"", L""},
                 {{L"Nox App Player", L"NoxAppPlayer"}, L"Nox App Player", {}});
}

TEST(BuildSearchNames, InstallFolderWords)
{
    // The folder's last component and its blank-free copy; the folder becomes a
    // program folder in Advanced mode (KajuUnin: in every mode).
    ExpectResult({1, L"Acme Suite", L"AcmeSuite", L"PF\\Acme Tools\\", L"", L"", L""},
                 {{L"Acme Suite", L"AcmeSuite", L"Acme Tools", L"AcmeTools"},
                  L"Acme Suite",
                  kHelper ? NameList{} : NameList{L"PF\\Acme Tools\\"}});
    // The icon's base name comes ahead of the folder's words. The install folder has no closing
    // backslash here, yet it is listed with one, like the folder in the row above.
    ExpectResult({2, L"Acme Suite", L"AcmeSuite", L"PF\\Acme Tools", L"", L"acmeicon", L""},
                 {{L"Acme Suite", L"AcmeSuite", L"acmeicon", L"Acme Tools", L"AcmeTools"},
                  L"Acme Suite",
                  {L"PF\\Acme Tools\\"}});
    // A version number is no name; a protected folder gives no words.
    ExpectResult({2, L"Acme Suite", L"", L"PF\\Acme\\1.0", L"", L"", L""},
                 {{L"Acme Suite", L"AcmeSuite"}, L"Acme Suite", {L"PF\\Acme\\1.0\\"}});
    ExpectResult({2, L"Acme Suite", L"", L"PF\\", L"", L"", L""}, {{L"Acme Suite", L"AcmeSuite"}, L"Acme Suite", {}});
}

TEST(BuildSearchNames, AdobeFolderFallsBackToUninstallCommand)
{
    ExpectResult({1, L"Acme Reader", L"AcmeReader", L"PF\\ADOBE", L"\"PF\\Acme\\Uninst.exe\" /S", L"", L""},
                 {{L"Acme Reader", L"AcmeReader"}, L"Acme Reader", {L"PF\\Acme\\"}});
}

TEST(BuildSearchNames, IconFolderOfTheHelper)
{
    // Three conditions show in these rows: the helper build, a mode above 0, and a key name unlike
    // the one in the last row, which keeps the icon folder out even in mode 1.
    ExpectResult({1, L"Acme Suite", L"AcmeSuite", L"", L"", L"", L"PF\\Acme Icons"},
                 {{L"Acme Suite", L"AcmeSuite"}, L"Acme Suite", kHelper ? NameList{L"PF\\Acme Icons\\"} : NameList{}});
    ExpectResult({0, L"Acme Suite", L"AcmeSuite", L"", L"", L"", L"PF\\Acme Icons"},
                 {{L"Acme Suite", L"AcmeSuite"}, L"Acme Suite", {}});
    ExpectResult({1, L"Acme Suite", L"Steam App 10", L"", L"", L"", L"PF\\Acme Icons"},
                 {{L"Acme Suite", L"AcmeSuite", L"Steam App 10", L"SteamApp10"}, L"Acme Suite", {}});
}

TEST(BuildSearchNames, AntamediaHotspotKeepsItsCommandFolders)
{
    // With no install folder given, the main program still gets a program folder from the quoted
    // command, while the helper lists none.
    ExpectResult({1, L"Antamedia HotSpot", L"Hotspot", L"", L"\"PF\\Antamedia\\uninstall.exe\"", L"", L""},
                 {{L"Antamedia HotSpot", L"AntamediaHotSpot", L"Hotspot"},
                  L"Antamedia HotSpot",
                  kHelper ? NameList{} : NameList{L"PF\\Antamedia\\"}});
}

// A forced uninstall that names the program several ways searches for every
// name and every folder, the first ones standing in for the single fields.
TEST(BuildSearchNames, EveryNameAndFolderOfAForcedUninstall)
{
    ZNTrackFinder finder;
    const std::wstring pf = finder.KnownFolders[KF_PROGRAM_FILES];
    const NameList names = {L"Acme Suite", L" Acme Tray "};
    const NameList folders = {pf + L"\\Acme Suite", pf + L"\\Acme Tools"};
    finder.ScanMode = SCAN_MODE_MODERATE;
    // The finder gets the addresses of the two lists, so both must stay alive until
    // BuildSearchNames has run.
    finder.NamesList = &names;
    finder.FoldersList = &folders;
    finder.ApplySpecialCases();
    finder.BuildSearchNames();
    EXPECT_EQ(L"Acme Suite", finder.DisplayName);
    EXPECT_EQ(L"Acme Suite", finder.ShortDisplayName);
    // Acme Suite is both the first name and the last component of the first folder, but it appears
    // once. The second name loses its outer blanks.
    EXPECT_EQ((NameList{L"Acme Suite", L"AcmeSuite", L"Acme Tray", L"AcmeTray", L"Acme Tools", L"AcmeTools"}),
              finder.SearchNames);
    EXPECT_EQ(kHelper ? NameList{} : (NameList{pf + L"\\Acme Suite\\", pf + L"\\Acme Tools\\"}),
              finder.ProgramFolders);
}

TEST(ProgramFolders, SpellingsAndCoveredFolders)
{
    ZNTrackFinder finder;
    const std::wstring pf = finder.KnownFolders[KF_PROGRAM_FILES];
    // The folder must exist on disk, as GetShortPathNameW below fails for a missing path.
    // CreateDirectoryW in turn fails if an earlier run left the folder behind.
    ASSERT_TRUE(CreateDirectoryW((pf + L"\\Acme Tools").c_str(), nullptr));
    finder.AddProgramFolder((L"\"" + pf + L"\\Acme Tools\"").c_str());
    finder.AddProgramFolder((pf + L"\\Acme Tools\\Sub").c_str());  // covered by the first
    finder.AddProgramFolder((pf + L"\\ACME TOOLS\\").c_str());      // the same folder
    finder.AddProgramFolder(pf.c_str());                           // protected
    finder.AddProgramFolder(L"");
    // Five calls leave one entry, without the quotes and with a closing backslash.
    ASSERT_EQ(NameList{pf + L"\\Acme Tools\\"}, finder.ProgramFolders);
    wchar_t shortForm[MAX_PATH];
    GetShortPathNameW((pf + L"\\Acme Tools\\").c_str(), shortForm, MAX_PATH);
    EXPECT_TRUE(IsNameInList(shortForm, finder.ProgramFolderSpellings, TRUE));
    EXPECT_TRUE(IsNameInList(L"%ProgramFiles%\\Acme Tools\\", finder.ProgramFolderSpellings, TRUE));
}

TEST(FoundPaths, OnlyExistingUnprotectedPathsOnce)
{
    ZNTrackFinder finder;
    const std::wstring local = finder.KnownFolders[KF_LOCAL_APPDATA];
    const std::wstring folder = local + L"\\Acme";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    // The quotes and the closing backslash are dropped before the path is stored, as the
    // comparison of FoundPaths below shows.
    EXPECT_TRUE(finder.AddFoundPath((L"\"" + folder + L"\\\"").c_str(), TRUE));
    EXPECT_FALSE(finder.AddFoundPath((local + L"\\ACME").c_str(), TRUE));   // already there
    EXPECT_FALSE(finder.AddFoundPath((local + L"\\Missing").c_str(), TRUE));
    EXPECT_FALSE(finder.AddFoundPath(local.c_str(), TRUE));                  // protected
    EXPECT_TRUE(finder.AddFoundPath(local.c_str(), FALSE));                  // unchecked
    EXPECT_EQ((NameList{folder, local}), finder.FoundPaths);
    // KeepFoundPaths changes the caller's list in place. None of the three survives: Acme has
    // already been found, with or without its closing backslash, and the Windows folder is turned
    // down too.
    NameList paths = {folder, finder.KnownFolders[KF_WINDOWS], local + L"\\Acme\\"};
    finder.KeepFoundPaths(paths);
    EXPECT_TRUE(paths.empty());
}

} // namespace
