// The packed product codes, the component walk over a large synthetic
// component list, and the shared-folder rules of the Installer stages.
#include "scanner/ZNTrackFinder.h"
#include "scanner/InstallerGuid.h"
#include "scanner/UninstallJob.h"
#include "scanner/ZNRegTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/scanner_engine/tree_listing.h"

namespace {

const std::wstring kInstaller = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\";
const std::wstring kMachineData = kInstaller + L"UserData\\S-1-5-18\\";

HKEY Create(const std::wstring& path)
{
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr));
    return key;
}

void PutText(const std::wstring& path, const std::wstring& name, const std::wstring& text,
             REGSAM view = KEY_WOW64_64KEY)
{
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view,
                                             nullptr, &key, nullptr));
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

TEST(InstallerGuid, PacksAndUnpacks)
{
    struct Row
    {
        const wchar_t* guid;
        const wchar_t* packed;  // null: refused
    } rows[] = {
        {L"{12345678-90AB-CDEF-1234-567890ABCDEF}", L"87654321BA09FEDC2143658709BADCFE"},
        {L"{4A1C2E3F-1111-4A5B-9C0D-0123456789AB}", L"F3E2C1A41111B5A4C9D01032547698BA"},
        {L"12345678-90AB-CDEF-1234-567890ABCDEF", nullptr},
        {L"{12345678-90AB-CDEF-1234-567890ABCDEZ}", nullptr},
        // A ProgID that COM would turn into a class identifier.
        {L"StdFont", nullptr},
        {L"", nullptr},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(Narrow(row.guid));
        wchar_t packed[33] = L"x", unpacked[39] = L"";
        EXPECT_EQ(row.packed != nullptr, PackInstallerGuid(row.guid, packed) != FALSE);
        EXPECT_EQ(Narrow(row.packed ? row.packed : L""), Narrow(packed));
        if (!row.packed)
            continue;
        EXPECT_TRUE(UnpackInstallerGuid(packed, unpacked));
        EXPECT_EQ(Narrow(row.guid), Narrow(unpacked));
    }
    wchar_t unpacked[39] = L"x";
    EXPECT_FALSE(UnpackInstallerGuid(L"87654321", unpacked));
    EXPECT_EQ(std::wstring(), std::wstring(unpacked));
}

// Above 50,000 components the walk is cut in three at 33% and 66%; the
// calling thread walks the first third and the other two run on threads of
// their own. A match in the last third is found by a slice thread.
TEST(ComponentWalk, LargeListIsSplitOverThreeWalkers)
{
    const int count = 50001;
    const std::wstring components = kMachineData + L"Components\\";
    const std::wstring product = L"87654321BA09FEDC2143658709BADCFE";
    HKEY products = Create(kMachineData + L"Products\\" + product);
    RegCloseKey(products);
    HKEY parent = Create(components);
    const std::wstring other = L"C:\\Program Files\\Other\\file.dll";
    for (int i = 0; i < count; ++i)
    {
        wchar_t name[40];
        swprintf(name, 40, L"%032X", i);
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(parent, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
        // Component 40,000 (in the last third) and 10,000 (first third) lie
        // in two different programs' folders.
        std::wstring path = i == 40000 ? L"C?\\Program Files\\Late Vendor\\late.exe"
                          : i == 10000 ? L"C:\\Program Files\\Early Vendor\\early.exe"
                                       : other;
        RegSetValueExW(key, product.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    RegCloseKey(parent);

    struct Row
    {
        const wchar_t* folder;
        BOOL ownSlice;
    } rows[] = {
        {L"C:\\Program Files\\Late Vendor\\", FALSE},
        {L"C:\\Program Files\\Early Vendor\\", TRUE},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(Narrow(row.folder));
        ZNTrackFinder finder;
        EXPECT_EQ(row.ownSlice, finder.FindProductCodeInComponents(NameList{row.folder}));
        EXPECT_EQ("{12345678-90AB-CDEF-1234-567890ABCDEF}", Narrow(finder.InstallerKeyName));
        EXPECT_NE(nullptr, finder.InstallerStageThreads[0]);
    }
}

// Folders of the Installer's shared-folder list: by the program folder, or
// by a search name that is a whole component of the path (its first
// occurrence only).
TEST(InstallerRegistration, SharedFolderValuesAndUpgradeCodes)
{
    const std::wstring folders = kInstaller + L"Folders";
    for (const wchar_t* name : {L"C:\\Program Files\\Vendor\\Foo\\bin\\", L"C:\\ProgramData\\Foo\\Data\\",
                                L"C:\\ProgramData\\FooBar\\", L"C:\\Foobar\\Foo\\", L"Foo\\"})
        PutText(folders, name, L"");
    const std::wstring product = L"22221111333344445555666677778888";
    const std::wstring classes = L"SOFTWARE\\Classes\\Installer\\";
    PutText(classes + L"UpgradeCodes\\11111111111111111111111111111111", product, L"");
    PutText(classes + L"UpgradeCodes\\22222222222222222222222222222222", product, L"");
    PutText(classes + L"UpgradeCodes\\22222222222222222222222222222222", L"99999999999999999999999999999999", L"");

    ZNTrackFinder finder;
    finder.InstallerKeyName = L"{11112222-3333-4444-5555-666677778888}";
    finder.ProgramFolders.push_back(L"C:\\Program Files\\Vendor\\Foo\\");
    finder.SearchNames.push_back(L"Foo");
    finder.ScanInstallerRegistration();
    const std::wstring hklm = L"REGISTRY\\HKEY_LOCAL_MACHINE\\";
    // The rules, whichever views hold the keys.
    std::set<std::wstring> expected = {
        L"VAL " + hklm + folders + L" : C:\\Program Files\\Vendor\\Foo\\bin\\",
        L"VAL " + hklm + folders + L" : C:\\ProgramData\\Foo\\Data\\",
        // An upgrade code of this product alone goes whole; one shared with
        // another product keeps that product's value.
        L"KEY " + hklm + classes + L"UpgradeCodes\\11111111111111111111111111111111",
        L"VAL " + hklm + classes + L"UpgradeCodes\\22222222222222222222222222222222 : " + product,
    };
    std::set<std::wstring> found;
    for (std::wstring line : ListTree(*finder.ResultTree))
        found.insert(line.substr(0, line.size() - 3));
    EXPECT_EQ(Lines(expected), Lines(found));
}

// The component walk takes the folders of the components that only this
// product uses; a folder that another product's component also uses, or a
// file that SharedDlls counts more than once, is never taken.
TEST(InstallerFiles, TakesOnlyFoldersNoOtherProductStillUses)
{
    const std::wstring product = L"0000AAAA111122223333444455556666";
    const std::wstring other = L"99999999999999999999999999999999";
    for (const wchar_t* folder : {L"C:\\Kaju", L"C:\\Kaju\\Own", L"C:\\Kaju\\Shared", L"C:\\Kaju\\Counted",
                                  L"C:\\Kaju\\Once", L"C:\\Kaju\\Host", L"C:\\Kaju\\Host\\Plugins"})
        CreateDirectoryW(folder, nullptr);
    struct Component
    {
        const wchar_t* name;
        const wchar_t* path;
        bool shared;
    } components[] = {
        {L"A1000000000000000000000000000001", L"C:\\Kaju\\Shared\\c.dll", false},
        {L"A1000000000000000000000000000002", L"C:\\Kaju\\Shared\\a.dll", true},
        {L"A1000000000000000000000000000003", L"C:\\Kaju\\Counted\\x.dll", false},
        {L"A1000000000000000000000000000004", L"C:\\Kaju\\Once\\y.dll", false},
        {L"A1000000000000000000000000000005", L"C?\\Kaju\\Own\\app.exe", false},
        {L"A1000000000000000000000000000006", L"C:\\Kaju\\Host\\host.exe", false},
    };
    for (const Component& c : components)
    {
        PutText(kMachineData + L"Components\\" + c.name, product, c.path);
        if (c.shared)
            PutText(kMachineData + L"Components\\" + c.name, other, c.path);
    }
    // Another product's own component inside this product's folder: the
    // folder is not this product's alone.
    PutText(kMachineData + L"Components\\B2000000000000000000000000000001", other, L"C:\\Kaju\\Host\\Plugins\\p.dll");
    const std::wstring sharedDlls = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
    for (const auto& count : {std::make_pair(L"C:\\Kaju\\Counted\\x.dll", 2), std::make_pair(L"C:\\Kaju\\Once\\y.dll", 1)})
    {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, sharedDlls.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr));
        DWORD value = static_cast<DWORD>(count.second);
        RegSetValueExW(key, count.first, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
        RegCloseKey(key);
    }

    ZNTrackFinder finder;
    finder.InstallerKeyName = L"{AAAA0000-1111-2222-3333-444455556666}";
    finder.IsWindowsInstaller = FALSE;
    EXPECT_TRUE(finder.ScanInstallerFiles());
    EXPECT_TRUE(finder.IsWindowsInstaller);
    std::set<std::wstring> folders(finder.ProgramFolders.begin(), finder.ProgramFolders.end());
    EXPECT_EQ(Lines({L"C:\\Kaju\\Own\\", L"C:\\Kaju\\Once\\"}), Lines(folders));
#if !KAJU_HELPER_BUILD
    // KajuUnin keeps every component of the product but the counted one.
    std::set<std::wstring> codes(finder.InstallerComponentCodes.begin(), finder.InstallerComponentCodes.end());
    EXPECT_EQ(Lines({components[0].name, components[1].name, components[3].name, components[4].name,
                     components[5].name}),
              Lines(codes));
#endif
}

// A product without an Uninstall entry of its own: the keys named by its code
// below the Uninstall keys are leftovers, the Uninstall key never is, also
// when one of its own values names the code.
TEST(InstallerUninstallEntry, RecordsKeysNamedByTheCodeNotTheUninstallKey)
{
    const std::wstring code = L"{BBBB0000-1111-2222-3333-444455556666}";
    const std::wstring uninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    // An entry with a blank name is no entry of the product's. In the view
    // of the scanned (32-bit) program.
    PutText(uninstall + L"\\" + code, L"DisplayName", L"  ", KEY_WOW64_32KEY);
    PutText(uninstall + L"\\" + code, L"UninstallString", L"MsiExec.exe /X" + code, KEY_WOW64_32KEY);
    PutText(uninstall, L"LastRemoved", code, KEY_WOW64_32KEY);
    ZNTrackFinder finder;
    UninstallJob job;
    EXPECT_FALSE(finder.ReadProductUninstallEntry(code.c_str(), job));
    const std::set<std::wstring> found = ListTree(*finder.ResultTree);
    const std::wstring hklm = L"REGISTRY\\HKEY_LOCAL_MACHINE\\" + uninstall;
    EXPECT_EQ(1u, found.count(L"KEY " + hklm + L"\\" + code + L" v1")) << Lines(found);
    for (const std::wstring& line : found)
        EXPECT_EQ(std::wstring::npos, line.find(L"Uninstall v")) << Narrow(line);
}

// A patch that another installed product also carries keeps its
// registration; one of this product alone goes with it.
TEST(InstallerRegistration, APatchOfAnotherProductStays)
{
    const std::wstring product = L"33331111333344445555666677778888";
    const std::wstring other = L"44441111333344445555666677778888";
    const std::wstring own = L"AAAA0000000000000000000000000001";
    const std::wstring shared = L"AAAA0000000000000000000000000002";
    const std::wstring patches = kMachineData + L"Products\\" + product + L"\\Patches";
    HKEY key = Create(patches);
    const wchar_t all[] = L"AAAA0000000000000000000000000001\0AAAA0000000000000000000000000002\0";
    RegSetValueExW(key, L"AllPatches", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(all), sizeof(all));
    RegCloseKey(key);
    for (const std::wstring& patch : {own, shared})
    {
        RegCloseKey(Create(patches + L"\\" + patch));
        PutText(L"SOFTWARE\\Classes\\Installer\\Patches\\" + patch, L"PackageName", L"fix.msp");
    }
    RegCloseKey(Create(kMachineData + L"Products\\" + other + L"\\Patches\\" + shared));

    ZNTrackFinder finder;
    finder.InstallerKeyName = L"{11113333-3333-4444-5555-666677778888}";
    finder.ScanInstallerRegistration();
    const std::set<std::wstring> found = ListTree(*finder.ResultTree);
    const std::wstring classes = L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Installer\\Patches\\";
    auto recorded = [&](const std::wstring& patch) {
        for (const std::wstring& line : found)
            if (line.find(classes + patch) != std::wstring::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(recorded(own)) << Lines(found);
    EXPECT_FALSE(recorded(shared)) << Lines(found);
    HKEY products = Create(kMachineData + L"Products");
    for (const std::wstring& code : {product, other})
        RegDeleteTreeW(products, code.c_str());
    RegCloseKey(products);
}

} // namespace
