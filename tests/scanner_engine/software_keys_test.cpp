// Program keys under SOFTWARE on real keys of the Wine registry, in both
// registry views of a 64-bit prefix and in a 32-bit prefix.
#include "scanner/ZNTrackFinder.h"
#include "scanner/ZNRegTree.h"
#include "tests/common/WinTestSupport.h"
#include "tests/scanner_engine/tree_listing.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using testsupport::Narrow;

const wchar_t* const kUserKeys[] = {L"KajuSwProbe", L"KajuSwVendor", L"KajuSwDeep", L"KajuSwValues", L"Kaju",
                                    L"Classes\\KajuSwProbe", L"Systems"};
const wchar_t kUserTree[] = L"REGISTRY\\HKEY_CURRENT_USER\\SOFTWARE\\";
const wchar_t kMachineTree[] = L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\";

bool IsWow64()
{
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

void MakeKey(HKEY root, const std::wstring& path, REGSAM view = 0, const wchar_t* value = nullptr)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, (L"Software\\" + path).c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS | view, nullptr, &key, nullptr));
    if (value)
        RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"1"), 2 * sizeof(wchar_t));
    RegCloseKey(key);
}

void DeleteKeys()
{
    for (const wchar_t* key : kUserKeys)
        RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\" + std::wstring(key)).c_str());
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
    {
        HKEY software = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_ALL_ACCESS | view, &software) == ERROR_SUCCESS)
        {
            RegDeleteTreeW(software, L"KajuSwProbe");
            RegDeleteTreeW(software, L"Systems");
            RegCloseKey(software);
        }
    }
}

class SoftwareKeys : public ::testing::Test
{
protected:
    void SetUp() override { DeleteKeys(); }
    void TearDown() override { DeleteKeys(); }
};

TEST_F(SoftwareKeys, KeysNamedLikeTheProgram)
{
    struct Case
    {
        const char* what;
        std::initializer_list<const wchar_t*> keys;  // below HKCU\Software
        const wchar_t* valueKey;                     // holds a value named like the program
        int mode;
        std::set<std::wstring> expected;             // below HKCU\SOFTWARE
    };
    const Case cases[] = {
        {"a key of its name", {L"KajuSwProbe"}, nullptr, 1, {L"KEY KajuSwProbe"}},
        {"below a vendor key that holds it alone", {L"KajuSwVendor\\KajuSwProbe"}, nullptr, 1,
         {L"KEY KajuSwVendor", L"KEY KajuSwVendor\\KajuSwProbe"}},
        {"below a vendor key with a second program", {L"KajuSwVendor\\KajuSwProbe", L"KajuSwVendor\\Other"}, nullptr,
         1, {L"KEY KajuSwVendor\\KajuSwProbe"}},
        {"four levels down", {L"KajuSwDeep\\B\\C\\KajuSwProbe"}, nullptr, 1, {L"KEY KajuSwDeep\\B\\C\\KajuSwProbe"}},
        {"five levels down", {L"KajuSwDeep\\B\\C\\D\\KajuSwProbe"}, nullptr, 1, {}},
        {"below Classes", {L"Classes\\KajuSwProbe"}, nullptr, 1, {}},
        {"a value in Moderate mode", {}, L"KajuSwValues", 1, {}},
        {"a value in Advanced mode", {}, L"KajuSwValues", 2, {L"VAL KajuSwValues : KajuSwProbe"}},
    };
    for (const Case& c : cases)
    {
        DeleteKeys();
        for (const wchar_t* key : c.keys)
            MakeKey(HKEY_CURRENT_USER, key);
        if (c.valueKey)
            MakeKey(HKEY_CURRENT_USER, c.valueKey, 0, L"KajuSwProbe");
        ZNTrackFinder finder;
        finder.ScanMode = c.mode;
        finder.SearchNames = {L"KajuSwProbe"};
        BOOL found = finder.ScanSoftwareKeys();
        std::set<std::wstring> expected;
        for (const auto& line : c.expected)
        {
            size_t space = line.find(L' ');
            expected.insert(line.substr(0, space + 1) + kUserTree + line.substr(space + 1) + L" v1");
        }
        EXPECT_EQ(Lines(expected), Lines(ListTree(*finder.ResultTree))) << c.what;
        EXPECT_EQ(!expected.empty(), found != FALSE) << c.what;
    }
}

// The machine's key in each view: the program's own view, and on 64-bit
// Windows also the 32-bit branch under WOW6432Node for a 64-bit program.
TEST_F(SoftwareKeys, MachineKeysInTheProgramsView)
{
    const bool wow64 = IsWow64();
    MakeKey(HKEY_LOCAL_MACHINE, L"KajuSwProbe", KEY_WOW64_32KEY);
    if (wow64)
        MakeKey(HKEY_LOCAL_MACHINE, L"KajuSwProbe", KEY_WOW64_64KEY);
    struct Case
    {
        BOOL is64Bit;
        std::set<std::wstring> expected;
    };
    const std::wstring key = std::wstring(L"KEY ") + kMachineTree;
    const Case cases[] = {
        {FALSE, {key + L"KajuSwProbe v1"}},
        {TRUE, wow64 ? std::set<std::wstring>{key + L"KajuSwProbe v2", key + L"WOW6432Node\\KajuSwProbe v2"}
                     : std::set<std::wstring>{key + L"KajuSwProbe v2"}},
    };
    for (const Case& c : cases)
    {
        ZNTrackFinder finder;
        finder.ScanMode = SCAN_MODE_MODERATE;
        finder.Is64Bit = c.is64Bit;
        finder.SearchNames = {L"KajuSwProbe"};
        EXPECT_TRUE(finder.ScanSoftwareKeys());
        EXPECT_EQ(Lines(c.expected), Lines(ListTree(*finder.ResultTree))) << "64-bit program: " << c.is64Bit;
    }
}

TEST_F(SoftwareKeys, KeysSpelledByTheWordsOfTheNames)
{
    struct Case
    {
        const char* what;
        const wchar_t* key;  // made below HKCU\Software, or none
        const wchar_t* displayName;
        const wchar_t* keyName;
        NameList expected;  // found keys below HKCU\SOFTWARE
    };
    const Case cases[] = {
        {"display words in order", L"Kaju\\Word\\Probe", L"Kaju Word Probe", L"", {L"Kaju\\Word\\Probe"}},
        {"display words in another order", L"Kaju\\Probe\\Word", L"Kaju Word Probe", L"", {L"Kaju\\Probe\\Word"}},
        {"a word missing", L"Kaju\\Word", L"Kaju Word Probe", L"", {}},
        {"a version word is a whole word", L"Kaju\\Word\\2.0", L"Kaju Word 2.0", L"", {L"Kaju\\Word\\2.0"}},
        {"a short display name gives no words", L"Kaju\\Abc", L"Abc", L"", {}},
        // Kaju holds nothing but the found key: the vendor-key rule takes it too.
        {"the key name's words", L"Kaju\\Probe", L"Abc", L"Kaju Probe", {L"Kaju\\Probe", L"Kaju"}},
        // Common words never match alone: names made of them spell Windows'
        // own SOFTWARE\\Microsoft\\Windows.
        {"display words that are common words", nullptr, L"Microsoft Windows", L"", {}},
        {"a key name that is a common word", nullptr, L"Abc", L"Windows", {}},
        {"key name words that are common words", nullptr, L"Abc", L"Microsoft Windows", {}},
    };
    for (const Case& c : cases)
    {
        DeleteKeys();
        if (c.key)
            MakeKey(HKEY_CURRENT_USER, c.key);
        ZNTrackFinder finder;
        finder.ScanMode = SCAN_MODE_MODERATE;
        finder.DisplayName = c.displayName;
        finder.UninstallKeyName = c.keyName;
        BOOL found = finder.ScanSoftwareKeysByDisplayWords() || finder.ScanSoftwareKeysByKeyNameWords();
        std::set<std::wstring> expected;
        for (const auto& key : c.expected)
            expected.insert(std::wstring(L"KEY ") + kUserTree + key + L" v1");
        EXPECT_EQ(Lines(expected), Lines(ListTree(*finder.ResultTree))) << c.what;
        EXPECT_EQ(!c.expected.empty(), found != FALSE) << c.what;
    }
}

// A program named like one of Windows' keys below SOFTWARE\Microsoft, by a
// vendor whose name is a common word ("Systems", so the vendor is no search
// name): its own SOFTWARE\Systems\<Program> is found, in both modes (so
// Windows' key does not use up the one hit of Moderate), and Windows' key of
// the same name is not offered.
TEST_F(SoftwareKeys, AProgramNamedLikeAWindowsKeyFindsOnlyItsOwn)
{
    struct Case
    {
        const wchar_t* program;
        HKEY root;
        const wchar_t* windowsKey;  // Windows' key of that name, below Software
    };
    const Case cases[] = {
        {L"Telephony", HKEY_LOCAL_MACHINE, L"Microsoft\\Windows\\CurrentVersion\\Telephony"},
        // Reached through a registry link to every time zone.
        {L"Time Zones", HKEY_LOCAL_MACHINE, L"Microsoft\\Windows\\CurrentVersion\\Time Zones"},
        {L"Internet Settings", HKEY_CURRENT_USER, L"Microsoft\\Windows\\CurrentVersion\\Internet Settings"},
    };
    for (const Case& c : cases)
    {
        HKEY windows = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(c.root, (L"Software\\" + std::wstring(c.windowsKey)).c_str(), 0,
                                               KEY_READ | KEY_WOW64_32KEY, &windows))
            << Narrow(c.windowsKey) << " is not in the prefix: the case shows nothing";
        RegCloseKey(windows);
        for (int mode : {SCAN_MODE_MODERATE, SCAN_MODE_ADVANCED})
        {
            SCOPED_TRACE(Narrow(c.program) + " in mode " + std::to_string(mode));
            DeleteKeys();
            MakeKey(c.root, L"Systems\\" + std::wstring(c.program) + L"\\Settings", KEY_WOW64_32KEY);
            ZNTrackFinder finder;
            finder.ScanMode = mode;
            finder.DisplayName = c.program;
            finder.UninstallKeyName = c.program;
            finder.InstallFolder = L"C:\\Program Files\\Systems\\" + std::wstring(c.program);
            finder.BuildSearchNames();
            ASSERT_TRUE(IsNameInList(c.program, finder.SearchNames, TRUE));
            EXPECT_TRUE(finder.ScanSoftwareKeys());
            const std::wstring tree = c.root == HKEY_CURRENT_USER ? kUserTree : kMachineTree;
            // The vendor key holds the program alone and goes with it.
            const std::set<std::wstring> expected = {L"KEY " + tree + L"Systems v1",
                                                     L"KEY " + tree + L"Systems\\" + c.program + L" v1"};
            EXPECT_EQ(Lines(expected), Lines(ListTree(*finder.ResultTree)));
        }
    }
}

TEST_F(SoftwareKeys, NoNamesNoSearch)
{
    MakeKey(HKEY_CURRENT_USER, L"KajuSwProbe");
    ZNTrackFinder finder;
    EXPECT_FALSE(finder.ScanSoftwareKeys());
    EXPECT_FALSE(finder.ScanSoftwareKeysByKeyNameWords());
    EXPECT_EQ("", Lines(ListTree(*finder.ResultTree)));
}

} // namespace
