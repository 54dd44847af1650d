// The Installer, class, service and task stages on the machine that
// installer_e2e_test.sh prepares: Acme Orbit and Acme Meteor installed by
// msiexec, Acme Orbit's Uninstall entry and program gone, our COM server
// registered by regsvr32, a service made by sc. Runs only inside that script.
#include "scanner/ZNTrackFinder.h"
#include "scanner/ZNRegTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/scanner_engine/tree_listing.h"

namespace {

const bool kHelper = KAJU_HELPER_BUILD != 0;
const wchar_t kOrbitCode[] = L"{4A1C2E3F-1111-4A5B-9C0D-0123456789AB}";
const std::wstring kOrbitPacked = L"F3E2C1A41111B5A4C9D01032547698BA";
const std::wstring kMeteorPacked = L"04F3D2B51111B5A4C9D01032547698BA";
const std::wstring kUpgradePacked = L"B7B7B7B72222C4C4D8D8E9E9E9E9E9E9";
const std::wstring kOrbitFolder = L"C:\\Program Files (x86)\\Acme Orbit";
const std::wstring kHklm = L"REGISTRY\\HKEY_LOCAL_MACHINE\\";
const std::wstring kUserData = kHklm + L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\";

// Lines of the tree whose text contains the fragment.
std::set<std::wstring> LinesWith(const ZNRegTree& tree, const std::wstring& fragment)
{
    std::set<std::wstring> out;
    std::wstring lowFragment = fragment;
    std::transform(lowFragment.begin(), lowFragment.end(), lowFragment.begin(), ::towlower);
    for (const std::wstring& line : ListTree(tree))
    {
        std::wstring low = line;
        std::transform(low.begin(), low.end(), low.begin(), ::towlower);
        if (low.find(lowFragment) != std::wstring::npos)
            out.insert(line);
    }
    return out;
}

struct CodeLookup
{
    const char* name;
    const wchar_t* displayName;
    std::wstring folder;
};

class ProductCodeLookup : public ::testing::TestWithParam<CodeLookup>
{
};

// Without the code, the product is found by its name in the UserData
// products, by its install location there, or by a component in its folder.
TEST_P(ProductCodeLookup, FindsTheRemovedProductsCode)
{
    ZNTrackFinder finder;
    finder.ScanMode = SCAN_MODE_MODERATE;
    finder.DisplayName = GetParam().displayName;
    if (!GetParam().folder.empty())
        finder.AddProgramFolder(GetParam().folder.c_str());
    finder.BuildSearchNames();
    finder.ScanInstallerData();
    EXPECT_EQ(Narrow(kOrbitCode), Narrow(finder.InstallerKeyName));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ProductCodeLookup,
    ::testing::Values(CodeLookup{"ByName", L"  acme orbit ", L""},
                      CodeLookup{"ByLocation", L"Zyxwv Leftovers", kOrbitFolder},
                      // The install location does not lie in the Data folder; a component does.
                      CodeLookup{"ByComponent", L"Zyxwv Leftovers", kOrbitFolder + L"\\Data"}),
    [](const ::testing::TestParamInfo<CodeLookup>& info) { return std::string(info.param.name); });

// Acme Meteor is still installed: it is never taken for the removed program,
// whether by its name, its install location or its own component; nor is a
// product reached through a component that two products share.
class ProductCodeRefusal : public ::testing::TestWithParam<CodeLookup>
{
};

TEST_P(ProductCodeRefusal, AdoptsNoProduct)
{
    ZNTrackFinder finder;
    finder.ScanMode = SCAN_MODE_MODERATE;
    finder.DisplayName = GetParam().displayName;
    if (!GetParam().folder.empty())
        finder.AddProgramFolder(GetParam().folder.c_str());
    finder.BuildSearchNames();
    finder.ScanInstallerData();
    EXPECT_EQ("", Narrow(finder.InstallerKeyName));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ProductCodeRefusal,
    ::testing::Values(CodeLookup{"ByName", L"Acme Meteor", L""},
                      CodeLookup{"ByLocation", L"Zyxwv Leftovers", L"C:\\Program Files (x86)\\Acme Meteor"},
                      CodeLookup{"ByComponent", L"Zyxwv Leftovers", L"C:\\Program Files (x86)\\Acme Meteor\\Data"},
                      CodeLookup{"BySharedComponent", L"Zyxwv Leftovers", L"C:\\Program Files (x86)\\Acme Shared"}),
    [](const ::testing::TestParamInfo<CodeLookup>& info) { return std::string(info.param.name); });

// The registration of the removed product: its own keys whole, its value in
// the upgrade code that Acme Meteor still uses, its cached package; nothing
// of Acme Meteor.
TEST(InstallerRegistration, RecordsTheRemovedProductsRegistrationOnly)
{
    ZNTrackFinder finder;
    finder.ScanMode = SCAN_MODE_MODERATE;
    finder.DisplayName = L"Acme Orbit";
    finder.InstallerKeyName = kOrbitCode;
    finder.BuildSearchNames();
    finder.ScanInstallerData();
    finder.ScanInstallerRegistration();

    // The component walk took the product's own folders, not the shared one.
    NameList folders = finder.CopyProgramFolders();
    EXPECT_TRUE(IsNameInList((kOrbitFolder + L"\\").c_str(), folders, TRUE));
    EXPECT_FALSE(MatchesSearchName(folders, L"C:\\Program Files (x86)\\Acme Shared\\", FALSE));

    // Each key in the view that holds it: Wine keeps UserData and the
    // Installer's own upgrade codes in the native view and the advertised
    // keys under Classes in the 32-bit view (Windows shows them in both).
    const std::wstring v1 = L" v1", v2 = L" v2";
    std::set<std::wstring> expected = {
        L"KEY " + kUserData + L"Products\\" + kOrbitPacked + v2,
        L"KEY " + kHklm + L"SOFTWARE\\Classes\\Installer\\Products\\" + kOrbitPacked + v1,
        L"KEY " + kHklm + L"SOFTWARE\\Classes\\Installer\\Features\\" + kOrbitPacked + v1,
        // Acme Meteor still belongs to the upgrade code: only this product's value goes.
        L"VAL " + kHklm + L"SOFTWARE\\Classes\\Installer\\UpgradeCodes\\" + kUpgradePacked + L" : " + kOrbitPacked + v1,
        L"VAL " + kHklm + L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UpgradeCodes\\" + kUpgradePacked +
            L" : " + kOrbitPacked + v2,
    };
    if (!kHelper)
    {
        // KajuUnin: the components only this product used go whole; of the
        // one Acme Meteor shares, only this product's registration.
        expected.insert(L"KEY " + kUserData + L"Components\\0C0C0C0C3333D4D4E8E8F0F0F0F0F010" + v2);
        expected.insert(L"KEY " + kUserData + L"Components\\0C0C0C0C3333D4D4E8E8F0F0F0F0F020" + v2);
        expected.insert(L"VAL " + kUserData + L"Components\\0C0C0C0C3333D4D4E8E8F0F0F0F0F099 : " + kOrbitPacked + v2);
    }
    EXPECT_EQ(Lines(expected), Lines(LinesWith(*finder.ResultTree, L"Installer\\")));
    EXPECT_EQ("", Lines(LinesWith(*finder.ResultTree, kMeteorPacked)));

    // The cached package in the Installer folder.
    ASSERT_EQ(1u, finder.FoundPaths.size());
    std::wstring package = finder.FoundPaths[0];
    std::transform(package.begin(), package.end(), package.begin(), ::towlower);
    EXPECT_EQ(0u, package.find(L"c:\\windows\\installer\\")) << Narrow(package);
    EXPECT_EQ(L".msi", package.substr(package.size() - 4));
}

// Our COM server as regsvr32 registered it, and the file type of the MSI.
TEST(ClassRegistrations, RecordsTheComServerAndFileType)
{
    ZNTrackFinder finder;
    finder.ScanMode = SCAN_MODE_ADVANCED;
    finder.DisplayName = L"Acme Orbit";
    finder.AddProgramFolder(kOrbitFolder.c_str());
    finder.BuildSearchNames();
    finder.ScanClasses();
    const std::wstring classes = kHklm + L"SOFTWARE\\Classes\\";
    const std::wstring clsid = L"{A5C0FFEE-0001-4ACE-9B0B-1234567890AB}";
    std::set<std::wstring> expected = {
        L"KEY " + classes + L"CLSID\\" + clsid + L" v1",
        L"KEY " + classes + L"AppID\\{A5C0FFEE-0004-4ACE-9B0B-1234567890AB} v1",
        L"KEY " + classes + L"AcmeOrbit.Renderer.1 v1",
        L"KEY " + classes + L"AcmeOrbit.Renderer v1",
        L"KEY " + classes + L"TypeLib\\{A5C0FFEE-0003-4ACE-9B0B-1234567890AB} v1",
        L"KEY " + classes + L"Interface\\{A5C0FFEE-0002-4ACE-9B0B-1234567890AB} v1",
        L"KEY " + classes + L"*\\shellex\\ContextMenuHandlers\\AcmeOrbit v1",
        L"KEY " + classes + L"AcmeOrbit.Document v1",
        L"KEY " + classes + L".orbit v1",
    };
    // The WOW6432Node searches meet the same 32-bit registrations again
    // under the names that lead to them.
    for (const std::wstring& node : {kHklm + L"SOFTWARE\\Classes\\WOW6432Node\\", kHklm + L"SOFTWARE\\WOW6432Node\\Classes\\"})
    {
        for (const std::wstring& key : {L"CLSID\\" + clsid, std::wstring(L"AppID\\{A5C0FFEE-0004-4ACE-9B0B-1234567890AB}"),
                                        std::wstring(L"AcmeOrbit.Renderer.1"), std::wstring(L"AcmeOrbit.Renderer"),
                                        std::wstring(L"TypeLib\\{A5C0FFEE-0003-4ACE-9B0B-1234567890AB}")})
            expected.insert(L"KEY " + node + key + L" v1");
    }
    expected.insert(L"KEY " + kHklm + L"SOFTWARE\\Classes\\WOW6432Node\\Interface\\{A5C0FFEE-0002-4ACE-9B0B-1234567890AB} v1");
    EXPECT_EQ(Lines(expected), Lines(ListTree(*finder.ResultTree)));
}

// The service made by sc with its device and event-log entries, and the
// program's scheduled task.
TEST(ServicesAndTasks, RecordsTheServiceItsEntriesAndTheTask)
{
    ZNTrackFinder finder;
    finder.ScanMode = SCAN_MODE_ADVANCED;
    finder.DisplayName = L"Acme Orbit";
    finder.AddProgramFolder(kOrbitFolder.c_str());
    finder.BuildSearchNames();
    const LONG view = REG_VIEW_32;
    finder.ScanServices(&view);
    finder.ScanSoftwareAreas();
    const std::wstring system = kHklm + L"SYSTEM\\CurrentControlSet\\";
    const std::wstring tasks = kHklm + L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Schedule\\TaskCache\\";
    const std::wstring task = L"{A5C0FFEE-0005-4ACE-9B0B-1234567890AB}";
    std::set<std::wstring> expected = {
        L"KEY " + system + L"Services\\AcmeOrbitSvc v1",
        L"KEY " + system + L"Enum\\Root\\LEGACY_ACMEORBITSVC v1",
        L"KEY " + system + L"Services\\Eventlog\\Application\\AcmeOrbit v1",
        // The task's Plain entry ends the search: Logon is not looked at.
        L"KEY " + tasks + L"Tree\\Acme Orbit Updater v2",
        L"KEY " + tasks + L"Tasks\\" + task + L" v2",
        L"KEY " + tasks + L"Plain\\" + task + L" v2",
    };
    EXPECT_EQ(Lines(expected), Lines(ListTree(*finder.ResultTree)));
}

} // namespace
