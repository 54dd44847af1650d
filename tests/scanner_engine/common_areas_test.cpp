// The common registry areas stage on a registry seeded with the notes that an
// uninstalled program typically leaves, next to look-alikes it must not take.
#include "scanner/ZNTrackFinder.h"
#include "tests/common/WinTestSupport.h"
#include "scanner/HelperUtils.h"
#include "scanner/ZNRegTree.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/scanner_engine/tree_listing.h"

namespace {

const bool kHelper = KAJU_HELPER_BUILD != 0;
const wchar_t kCV[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";

void Put(HKEY root, const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD size)
{
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                                             nullptr, &k, nullptr));
    if (name) {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size));
    }
    RegCloseKey(k);
}

void PutText(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& text)
{
    Put(root, key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void PutCount(const std::wstring& file, DWORD count)
{
    Put(HKEY_LOCAL_MACHINE, std::wstring(kCV) + L"SharedDLLs", file.c_str(), REG_DWORD, &count, sizeof(count));
}

class CommonAreas : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        folder = finder.KnownFolders[KF_PROGRAM_FILES] + L"\\Acme Widget";
        const std::wstring cv = kCV;
        // Uninstall entries: by key name, by exact display name, look-alikes.
        PutText(HKEY_LOCAL_MACHINE, cv + L"Uninstall\\Acme Widget", L"DisplayVersion", L"1.0");
        PutText(HKEY_LOCAL_MACHINE, cv + L"Uninstall\\{0F1E2D3C}", L"DisplayName", L"Acme Widget");
        PutText(HKEY_LOCAL_MACHINE, cv + L"Uninstall\\Acme Widget Pro Edition", L"DisplayName", L"Other");
        PutText(HKEY_LOCAL_MACHINE, cv + L"Uninstall\\OtherProgram", L"DisplayName", L"Acme Widget Pro");
        PutText(HKEY_LOCAL_MACHINE, cv + L"Uninstall\\Host\\Uninstall", L"DisplayName", L"Acme Widget");
        PutText(HKEY_LOCAL_MACHINE, cv + L"Uninstall", L"Stray", L"Acme Widget");
        PutText(HKEY_CURRENT_USER, cv + L"Uninstall\\AcmeWidget", L"DisplayName", L"Acme Widget");
        // Start-menu order and the Add/Remove Programs cache.
        PutText(HKEY_LOCAL_MACHINE, cv + L"App Management\\ARPCache\\Acme Widget", L"SlowInfoCache", L"x");
        // App Paths: one key per program file; the App Paths key itself stays.
        PutText(HKEY_LOCAL_MACHINE, cv + L"App Paths\\acme.exe", L"", folder + L"\\acme.exe");
        PutText(HKEY_LOCAL_MACHINE, cv + L"App Paths", L"Stray", folder + L"\\acme.exe");
        PutText(HKEY_LOCAL_MACHINE, cv + L"App Paths\\notepad.exe", L"", L"C:\\windows\\notepad.exe");
        // Run keys: by value name, by value data.
        PutText(HKEY_CURRENT_USER, cv + L"Run", L"Acme Widget Tray", L"tray.exe");
        PutText(HKEY_LOCAL_MACHINE, cv + L"Run", L"Updater", L"\"" + folder + L"\\update.exe\" /bg");
        PutText(HKEY_LOCAL_MACHINE, cv + L"Run", L"OtherUpdater", L"C:\\Other\\update.exe");
        // A sibling program whose names begin like the program's.
        PutText(HKEY_CURRENT_USER, cv + L"Run", L"Acme WidgetBar", L"C:\\Other\\bar.exe");
        PutText(HKEY_LOCAL_MACHINE, cv + L"Run", L"AcmeWidgetBar Tray", L"C:\\Other\\bar.exe");
        // Tracing and registered applications.
        PutText(HKEY_CURRENT_USER, L"Software\\Microsoft\\Tracing\\Acme Widget_RASAPI32", L"EnableFileTracing", L"0");
        PutText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RegisteredApplications", L"Acme Widget", L"Software\\Acme\\Caps");
        // Compatibility store: program files as value names.
        PutText(HKEY_CURRENT_USER,
                L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant\\Persisted",
                (folder + L"\\acme.exe").c_str(), L"");
        // Shared-DLL counts: only a count of exactly one is this program's alone.
        PutCount(folder + L"\\one.dll", 1);
        PutCount(folder + L"\\two.dll", 2);
        PutCount(folder + L"\\many.dll", 257);
        PutCount(L"C:\\Other\\one.dll", 1);
    }

    ZNTrackFinder finder;
    std::wstring folder;
};

TEST_P(CommonAreas, FindsTheProgramsNotesAndNothingElse)
{
    finder.ScanMode = GetParam();
    finder.DisplayName = L"Acme Widget";
    finder.UninstallKeyName = L"Acme Widget";
    finder.ApplySpecialCases();
    finder.BuildSearchNames();
    finder.AddProgramFolder(folder.c_str());
    ASSERT_EQ(1u, finder.ProgramFolders.size());
    finder.ScanCommonRegistryAreas();

    const std::wstring hklm = L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";
    const std::wstring hkcu = L"REGISTRY\\HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";
    std::set<std::wstring> expected = {
        L"KEY " + hklm + L"Uninstall\\Acme Widget v1",
        L"KEY " + hklm + L"Uninstall\\{0F1E2D3C} v1",
        L"KEY " + hkcu + L"Uninstall\\AcmeWidget v1",
        L"KEY " + hklm + L"App Management\\ARPCache\\Acme Widget v1",
        L"KEY " + hklm + L"App Paths\\acme.exe v1",
        L"VAL REGISTRY\\HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run : Acme Widget Tray v1",
        L"VAL " + hklm + L"Run : Updater v1",
        L"VAL REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\RegisteredApplications : Acme Widget v1",
        L"VAL REGISTRY\\HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\"
        L"Compatibility Assistant\\Persisted : " + folder + L"\\acme.exe v1",
        L"VAL " + hklm + L"SharedDLLs : " + folder + L"\\one.dll v1",
    };
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    if (wow64 && finder.ScanMode == SCAN_MODE_ADVANCED)  // the same key named through its 32-bit node
        expected.insert(L"VAL REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\RegisteredApplications : Acme Widget v1");
    if (kHelper)
        expected.insert(L"KEY REGISTRY\\HKEY_CURRENT_USER\\Software\\Microsoft\\Tracing\\Acme Widget_RASAPI32 v1");
    std::set<std::wstring> found = ListTree(*finder.ResultTree);
    EXPECT_EQ(Lines(expected), Lines(found));
}

INSTANTIATE_TEST_SUITE_P(Modes, CommonAreas, ::testing::Values(SCAN_MODE_SAFE, SCAN_MODE_MODERATE, SCAN_MODE_ADVANCED));

TEST(CommonAreasEmpty, NoNamesAndNoFoldersRecordNothing)
{
    ZNTrackFinder finder;
    finder.ScanCommonRegistryAreas();
    EXPECT_TRUE(ListTree(*finder.ResultTree).empty());
}

} // namespace

namespace {

// KajuUninHelper, when it does not run as the session's user, searches that
// user's hive under HKEY_USERS and records the finds there.
TEST(CommonAreasOtherAccount, CurrentUserSearchesGoToTheSessionUsersHive)
{
    PutText(HKEY_CURRENT_USER, std::wstring(kCV) + L"Run", L"Acme Widget Tray", L"tray.exe");
    // The process answers to another name than the session's user.
    SetProcessUserNameQuery([](std::wstring& out) {
        out = L"kaju-service-account";
        return TRUE;
    });
    ResetSessionUserCaches();
    ZNTrackFinder finder;
    EXPECT_FALSE(finder.IsSessionUser);
    SetProcessUserNameQuery(nullptr);
    ResetSessionUserCaches();
    finder.ScanMode = SCAN_MODE_SAFE;
    finder.DisplayName = L"Acme Widget";
    finder.BuildSearchNames();
    finder.ScanCommonRegistryAreas();
    const std::wstring sid = testsupport::OwnUserSid();
    ASSERT_FALSE(sid.empty());
    // KajuUnin always searches its own HKEY_CURRENT_USER.
    const std::wstring hive = kHelper ? L"HKEY_USERS\\" + sid : std::wstring(L"HKEY_CURRENT_USER");
    std::set<std::wstring> expected = {L"VAL REGISTRY\\" + hive +
                                       L"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run : Acme Widget Tray v1"};
    EXPECT_EQ(Lines(expected), Lines(ListTree(*finder.ResultTree)));

    // The pruning looks for the generic class keys in the same hive.
    finder.ResultTree->AddKey((L"REGISTRY\\HKEY_USERS\\" + sid + L"\\Software\\Classes\\Extensions").c_str(),
                              REG_VIEW_32);
    finder.PruneGenericKeys();
    EXPECT_EQ(Lines(expected), Lines(ListTree(*finder.ResultTree)));
}

} // namespace

namespace {

// The compatibility store names program files; the Uninstall key name joins
// the program's names there only under the rules of every other name, since a
// short one is contained in many file names.
TEST(CommonAreasPersisted, UninstallKeyNameNeedsFourCharactersAndNoCommonWord)
{
    const std::wstring persisted =
        L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant\\Persisted";
    PutText(HKEY_CURRENT_USER, persisted, L"C:\\Tools\\grab.exe", L"");
    PutText(HKEY_CURRENT_USER, persisted, L"C:\\Tools\\uninstall.exe", L"");
    const std::wstring grab = L"VAL REGISTRY\\HKEY_CURRENT_USER\\" + persisted + L" : C:\\Tools\\grab.exe v1";
    struct Row
    {
        const wchar_t* keyName;
        std::set<std::wstring> expected;
    } rows[] = {
        {L"ab", {}},
        {L"Uninstall", {}},
        {L"grab", {grab}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(Narrow(row.keyName));
        ZNTrackFinder finder;
        finder.ScanMode = SCAN_MODE_SAFE;
        finder.DisplayName = L"Zyxwv Planner";
        finder.UninstallKeyName = row.keyName;
        finder.BuildSearchNames();
        finder.ScanCommonRegistryAreas();
        EXPECT_EQ(Lines(row.expected), Lines(ListTree(*finder.ResultTree)));
    }
    RegDeleteKeyValueW(HKEY_CURRENT_USER, persisted.c_str(), L"C:\\Tools\\grab.exe");
    RegDeleteKeyValueW(HKEY_CURRENT_USER, persisted.c_str(), L"C:\\Tools\\uninstall.exe");
}

} // namespace
