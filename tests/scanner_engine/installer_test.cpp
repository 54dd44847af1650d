// The packed product codes, the component walk over a large synthetic
// component list, and the shared-folder rules of the Installer stages.
#include "scanner/ZNTrackFinder.h"
#include "scanner/InstallerGuid.h"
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

void PutText(const std::wstring& path, const std::wstring& name, const std::wstring& text)
{
    HKEY key = Create(path);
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

} // namespace
