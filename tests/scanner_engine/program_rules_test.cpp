// The per-program rules: what the fixed Uninstall-entry texts of a few
// programs of other makers change in a scan, on real folders and keys.
#include "core/SystemServices.h"
#include "scanner/ZNTrackFinder.h"
#include "scanner/ZNRegTree.h"
#include "tests/common/WinTestSupport.h"
#include "tests/scanner_engine/tree_listing.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::Narrow;
using testsupport::ShellFolder;

// Picks the expected result in the one row below whose outcome differs between the two builds, the
// Nox row in mode 1.
const bool kHelper = KAJU_HELPER_BUILD != 0;

// The return value of the create call is ignored because it also reports an error for a folder
// that already exists; the check below asks only whether the folder is there. A failed ASSERT
// leaves this helper, not the calling test.
void MakeFolder(const std::wstring& path)
{
    SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    ASSERT_TRUE(PathIsDirectoryW(path.c_str())) << Narrow(path);
}

void RemoveTree(const std::wstring& path)
{
    // The shell reads pFrom as a list of strings ended by an empty one, so a second null must
    // follow the one c_str() supplies. Without it the call would read on past the path.
    std::wstring from = path + L'\0';
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // These flags suppress every prompt and error box, which would otherwise halt an unattended
    // run.
    op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    SHFileOperationW(&op);
}

// Puts a bar after each item, so order and count take part in the comparison: the two Dreamweaver
// names give "Dreamweaver.exe|Dreamweaver|", and an empty list gives an empty string.
std::string Join(const NameList& list)
{
    std::string out;
    for (const auto& item : list)
        out += Narrow(item) + "|";
    return out;
}

// Used by two rows with opposite outcomes: the web page loses this command, while the browser's
// own entry keeps it. The command alone therefore does not decide the rule.
const wchar_t kEdgeCommand[] = L"\"C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe\" --uninstall";
const wchar_t kWebAppCommand[] =
    L"\"C:\\Program Files\\Google\\Chrome\\Application\\chrome_proxy.exe\" --uninstall-app-id=abc --profile-directory=Default";

TEST(ProgramRules, DescriptionFieldsPerRule)
{
    struct Case
    {
        const wchar_t* displayName;
        const wchar_t* keyName;
        const wchar_t* command;
        // After the rules:
        const wchar_t* displayNameAfter;
        const wchar_t* commandAfter;
        bool installFolderKept;
        bool windowsFolderAllowed;
    };
    const Case cases[] = {
        {L"Adobe Flash Player 32 NPAPI", L"Flash", L"u.exe", L"Adobe Flash Player 32 NPAPI", L"u.exe", true, true},
        {L"adobe flash player", L"Flash", L"u.exe", L"adobe flash player", L"u.exe", true, false},
        {L"Some Game", L"Steam App 123", L"steam://uninstall/123", L"Some Game", L"", true, false},
        {L"Steam", L"Steam App 123", L"steam.exe /uninstall", L"Steam", L"steam.exe /uninstall", true, false},
        {L"Some Web Page", L"abc", kEdgeCommand, L"Some Web Page", L"", false, false},
        {L"MICROSOFT EDGE", L"Microsoft Edge", kEdgeCommand, L"MICROSOFT EDGE", kEdgeCommand, true, false},
        {L"Web App", L"abc", kWebAppCommand, L"", L"", false, false},
    };
    for (const Case& c : cases)
    {
        ZNTrackFinder finder;
        finder.ScanMode = SCAN_MODE_MODERATE;
        finder.DisplayName = c.displayName;
        finder.UninstallKeyName = c.keyName;
        finder.UninstallCommand = c.command;
        // The folder and icon fields start filled so that a rule that clears them can be told from
        // one that leaves them alone.
        finder.InstallFolder = L"C:\\Apps\\Folder";
        finder.IconFolder = L"C:\\Apps\\Folder";
        finder.IconBaseName = L"icon";
        // Rewrites the finder's fields in place, so all inputs must be set before this call.
        finder.ApplySpecialCases();
        const std::string what = Narrow(c.displayName);
        EXPECT_EQ(c.displayNameAfter, finder.DisplayName) << what;
        EXPECT_EQ(c.commandAfter, finder.UninstallCommand) << what;
        EXPECT_EQ(c.installFolderKept, !finder.InstallFolder.empty()) << what;
        // A row that keeps its folder needs both icon fields filled; in a row that drops it, one
        // emptied field is enough.
        EXPECT_EQ(c.installFolderKept, !finder.IconFolder.empty() && !finder.IconBaseName.empty()) << what;
        EXPECT_EQ(c.windowsFolderAllowed, finder.WindowsFolderAllowed != FALSE) << what;
    }
}

TEST(ProgramRules, FoldersAndNamesPerRule)
{
    const std::wstring appData = ShellFolder(CSIDL_APPDATA);
    const std::wstring windows = ShellFolder(CSIDL_WINDOWS);
    const std::wstring macromed = windows + L"\\System32\\Macromed";
    const std::wstring sunJava = appData + L"\\Sun\\Java";
    MakeFolder(macromed);
    MakeFolder(sunJava);
    struct Case
    {
        const wchar_t* displayName;
        const wchar_t* keyName;
        int mode;
        NameList folders;
        NameList names;
    };
    // Mode matters as much as name: Java adds its folder in mode 2 but not in 1, and Nox adds
    // names in mode 1 but not in 0. Expected folders end in a backslash, though the paths passed
    // to MakeFolder do not.
    const Case cases[] = {
        {L"Adobe Flash Player 32 NPAPI", L"Flash", 1, {macromed + L"\\"}, {}},
        {L"Java 8 Update 401", L"Java", 1, {}, {}},
        {L"Java 8 Update 401", L"Java", 2, {sunJava + L"\\"}, {}},
        {L"Adobe Dreamweaver CS6", L"DW", 1, {L"C:\\Apps\\Folder\\Adobe Dreamweaver CS6\\"},
         {L"Dreamweaver.exe", L"Dreamweaver"}},
        {L"Lightspeed 5", L"LS", 1, {}, {L"LightSpeed Professional"}},
        {L"Nox App Player", L"Nox", 1, {}, kHelper ? NameList{} : NameList{L"Nox", L"NoxSrv"}},
        {L"Nox App Player", L"Nox", 0, {}, {}},
    };
    for (const Case& c : cases)
    {
        ZNTrackFinder finder;
        finder.ScanMode = c.mode;
        finder.DisplayName = c.displayName;
        finder.UninstallKeyName = c.keyName;
        finder.InstallFolder = L"C:\\Apps\\Folder";
        finder.ApplySpecialCases();
        const std::string what = Narrow(c.displayName) + " mode " + std::to_string(c.mode);
        EXPECT_EQ(Join(c.folders), Join(finder.ProgramFolders)) << what;
        EXPECT_EQ(Join(c.names), Join(finder.SearchNames)) << what;
    }
    // The EXPECT checks above do not stop the test, so this cleanup runs after a mismatch too. Sun
    // is removed rather than just Java because MakeFolder also creates missing parents.
    RemoveTree(macromed);
    RemoveTree(appData + L"\\Sun");
}

TEST(ProgramRules, PerProgramFolders)
{
    const std::wstring common = ShellFolder(CSIDL_COMMON_APPDATA);
    const std::wstring local = ShellFolder(CSIDL_LOCAL_APPDATA);
    std::wstring user;
    const bool sessionUser = GetSessionUserName(user) && !user.empty();
    struct Case
    {
        std::wstring displayName;
        const wchar_t* keyName;
        bool result;
        std::vector<ZNTrackFinder::FolderRule> folders;
    };
    // Text after the version number is ignored: "Pro 9 Suite" leads to Sound_Forge_Pro_9, while
    // "Pro 1" is refused. The Brave rows share a display name, so there the key name decides.
    std::vector<Case> cases = {
        {L"SOUND FORGE Pro 16", L"sf", true, {{common + L"\\MAGIX\\Sound_Forge_Pro_16", TRUE}}},
        {L"SOUND FORGE Pro 9 Suite", L"sf", true, {{common + L"\\MAGIX\\Sound_Forge_Pro_9", TRUE}}},
        {L"SOUND FORGE Pro 1", L"sf", false, {}},
        {L"Brave", L"BraveSoftware Brave-Browser", true,
         {{common + L"\\BraveSoftware", FALSE}, {local + L"\\BraveSoftware", FALSE}}},
        {L"Brave", L"Brave", false, {}},
        {L"Some Program", L"Some Program", false, {}},
    };
    // These rows need the real session user's name. One extra letter after it must break the
    // match; without a name both rows are left out.
    if (sessionUser)
    {
        cases.push_back({L"Roblox Player for " + user, L"roblox-player", true, {{local + L"\\Roblox", FALSE}}});
        cases.push_back({L"Roblox Player for " + user + L"x", L"roblox-player", false, {}});
    }
    for (const Case& c : cases)
    {
        ZNTrackFinder finder;
        finder.UninstallKeyName = c.keyName;
        std::vector<ZNTrackFinder::FolderRule> folders;
        NameList files;
        EXPECT_EQ(c.result ? TRUE : FALSE, finder.GetPerProgramFolders(c.displayName, folders, files))
            << Narrow(c.displayName);
        // Compares whole rules in order, so the flag beside each path must match as well.
        EXPECT_EQ(c.folders, folders) << Narrow(c.displayName);
    }
    NameList catalogs;
    // The two names differ only in case, so this match is case-sensitive. Only the return value is
    // checked, not the folders found.
    EXPECT_TRUE(GetLuminarNeoCatalogFolders(L"Luminar Neo", catalogs));
    EXPECT_FALSE(GetLuminarNeoCatalogFolders(L"luminar neo", catalogs));
}

TEST(ProgramRules, RegistryRuleOfOneSuite)
{
    const wchar_t ext[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.kajucdr\\OpenWithProgids";
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_CURRENT_USER, ext, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    // An OpenWithProgids entry counts by its value name alone, so it is written with no type and
    // no data.
    RegSetValueExW(key, L"CorelDRAW.Graphic.24", 0, REG_NONE, nullptr, 0);
    RegCloseKey(key);

    ZNTrackFinder finder;
    finder.DisplayName = L"CorelDRAW Graphics Suite";
    finder.UninstallKeyName = L"_{1E4B5F2C-0532-4CDA-AFCD-674E9C37521E}";
    EXPECT_TRUE(finder.ApplyRegistrySpecialCases());
    // Comparing the full listing also proves that nothing besides this one value was recorded.
    const std::set<std::wstring> expected = {
        L"VAL REGISTRY\\HKEY_CURRENT_USER\\" + std::wstring(ext) + L" : CorelDRAW.Graphic.24 v1"};
    EXPECT_EQ(Lines(expected), Lines(ListTree(*finder.ResultTree)));

    // Same display name and the registry value still in place, but another key name: the rule must
    // not apply. The cleanup below therefore has to come after this second finder.
    ZNTrackFinder other;
    other.DisplayName = L"CorelDRAW Graphics Suite";
    other.UninstallKeyName = L"CorelDRAW";
    EXPECT_FALSE(other.ApplyRegistrySpecialCases());
    EXPECT_EQ("", Lines(ListTree(*other.ResultTree)));
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.kajucdr");
}

} // namespace
