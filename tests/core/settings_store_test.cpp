// Settings store on the real registry of the test prefix.
#include "core/SettingsStore.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <string>
#include <vector>

namespace {

// Runs the settings functions against the user's part of the registry and checks the outcome with
// raw Win32 calls, so the store is never its own witness. Sections are paths below this key, and
// the fixture deletes the parent of it around each test, so even the creation of the root itself
// can be detected. One set of tests serves two builds: wrappers pick the string functions of the
// build, and the list functions are tested only without KAJU_HELPER_BUILD.
const wchar_t* const Root = L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller";

// Takes the section without a trailing backslash, in contrast to most calls to the store, which
// pass one.
std::wstring KeyPath(const std::wstring& section)
{
    return std::wstring(Root) + L"\\" + section;
}

bool KeyExists(const std::wstring& path, REGSAM view = 0)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Returns 0xFFFFFFFF if the key can't be opened, so a missing section can't be mistaken for an
// existing one with 0 values.
DWORD ValueCount(const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0xFFFFFFFF;
    DWORD values = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    return values;
}

// Writes past the store, creating the section if needed. Tests use it for types and lengths that
// the store's own write functions don't offer.
void SetRaw(const std::wstring& section, const wchar_t* name, DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath(section).c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size));
    RegCloseKey(key);
}

void SetString(const std::wstring& section, const wchar_t* name, const std::wstring& text)
{
    SetRaw(section, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

BOOL ReadString(LPCWSTR section, LPCWSTR name, std::wstring& out)
{
#if KAJU_HELPER_BUILD
    return ReadHelperString(section, name, out);
#else
    // The function called below takes no section, so a test that passed another one would silently
    // read from the wrong place. The check turns that into a failure.
    EXPECT_STREQ(L"General\\", section) << "KajuUnin reads strings of General only";
    return ReadGeneralString(name, out);
#endif
}

// Without KAJU_HELPER_BUILD the section is ignored and the text goes to General, so shared tests
// should pass "General\\" here.
BOOL WriteString(LPCWSTR section, LPCWSTR name, LPCWSTR text)
{
#if KAJU_HELPER_BUILD
    return WriteHelperString(section, name, text);
#else
    return WriteGeneralString(name, text);
#endif
}

class SettingsStore : public ::testing::Test
{
protected:
    // Deleting one level above Root removes Root too. Tests that check for its absence rely on
    // this.
    void SetUp() override { SHDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\ZN Kaju Group"); }
    void TearDown() override { SHDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\ZN Kaju Group"); }
};

// Null and empty arguments are treated alike. The outputs must keep their values, and the last
// check proves that even the refused writes didn't create the root key.
TEST_F(SettingsStore, EmptySectionOrNameIsRefusedWithoutTouchingTheRegistry)
{
    DWORD value = 5;
    std::wstring text = L"keep";
    EXPECT_FALSE(ReadSettingDword(L"", L"X", value));
    EXPECT_FALSE(ReadSettingDword(nullptr, L"X", value));
    EXPECT_FALSE(ReadSettingDword(L"View\\", L"", value));
    EXPECT_FALSE(WriteSettingDword(L"", L"X", 1));
    EXPECT_FALSE(WriteSettingDword(L"View\\", L"", 1));
    EXPECT_FALSE(WriteSettingDword(L"View\\", nullptr, 1));
    EXPECT_FALSE(ReadString(L"General\\", L"", text));
    EXPECT_FALSE(WriteString(L"General\\", L"", L"x"));
#if KAJU_HELPER_BUILD
    EXPECT_FALSE(ReadHelperString(L"", L"X", text));
    EXPECT_FALSE(WriteHelperString(L"", L"X", L"x"));
#else
    std::vector<std::wstring> names;
    std::vector<DWORD> data;
    EXPECT_FALSE(ReadSettingValues(L"", names, data));
    EXPECT_FALSE(WriteSettingValues(L"", names, data));
    EXPECT_FALSE(DeleteSettingValues(L"", nullptr));
#endif
    EXPECT_EQ(5u, value);
    EXPECT_EQ(L"keep", text);
    EXPECT_FALSE(KeyExists(Root));
}

// Callers put the default into the variable before reading and ignore the FALSE. This works only
// if a failed read leaves the variable alone, and a read must not create the section as a side
// effect.
TEST_F(SettingsStore, MissingValueReadsFalseKeepsDefaultAndCreatesNothing)
{
    DWORD smallIcons = 1;
    EXPECT_FALSE(ReadSettingDword(L"View\\", L"Small Icons", smallIcons));
    EXPECT_EQ(1u, smallIcons);
    EXPECT_FALSE(KeyExists(KeyPath(L"View")));

    // The read-or-default convention: write the default back, read it next time.
    ASSERT_TRUE(WriteSettingDword(L"View\\", L"Small Icons", smallIcons));
    DWORD again = 0;
    EXPECT_TRUE(ReadSettingDword(L"View\\", L"Small Icons", again));
    EXPECT_EQ(1u, again);
}

TEST_F(SettingsStore, WriteCreatesTheWholeSectionPath)
{
    ASSERT_TRUE(WriteSettingDword(L"Junk Files\\General\\LastDrives\\", L"C:", 7));
    EXPECT_TRUE(KeyExists(KeyPath(L"Junk Files\\General\\LastDrives")));
    DWORD value = 0;
    EXPECT_TRUE(ReadSettingDword(L"Junk Files\\General\\LastDrives\\", L"C:", value));
    EXPECT_EQ(7u, value);
}

// Writes one value with each spelling and reads it with the other. The count of 2 confirms that
// both values lie in one key.
TEST_F(SettingsStore, SectionWithAndWithoutTrailingBackslashIsOneKey)
{
    ASSERT_TRUE(WriteSettingDword(L"Helper", L"NeverShowAgain", 0x10));
    DWORD value = 0;
    EXPECT_TRUE(ReadSettingDword(L"Helper\\", L"NeverShowAgain", value));
    EXPECT_EQ(0x10u, value);
    ASSERT_TRUE(WriteSettingDword(L"Helper\\", L"Installed", 1));
    EXPECT_TRUE(ReadSettingDword(L"Helper", L"Installed", value));
    EXPECT_EQ(1u, value);
    EXPECT_EQ(2u, ValueCount(KeyPath(L"Helper")));
}

TEST_F(SettingsStore, SettingsLieInTheViewSharedByBothProgramBitnesses)
{
    ASSERT_TRUE(WriteSettingDword(L"General\\", L"Log Level", 3));
    HKEY key = nullptr;
    // Opened explicitly in the 64-bit view. A 32-bit program finds its value there only if the
    // settings path isn't split between the views.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath(L"General").c_str(), 0,
                                           KEY_READ | KEY_WOW64_64KEY, &key));
    DWORD value = 0, size = sizeof(value);
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Log Level", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size));
    RegCloseKey(key);
    EXPECT_EQ(3u, value);
}

TEST_F(SettingsStore, DwordReadOfOtherValueTypes)
{
    // The low byte comes first, so 0x34, 0x12 reads as 0x1234. The variable starts with all bits
    // set, and if the upper two bytes weren't cleared the result would be 0xFFFF1234.
    const BYTE twoBytes[2] = {0x34, 0x12};
    SetRaw(L"General", L"Short", REG_BINARY, twoBytes, sizeof(twoBytes));
    SetString(L"General", L"Text", L"too long for four bytes");
    DWORD value = 0xFFFFFFFF;
    EXPECT_TRUE(ReadSettingDword(L"General\\", L"Short", value));
    EXPECT_EQ(0x1234u, value) << "data shorter than 4 bytes reads zero-extended";
    // The text needs 48 bytes with its terminator and can't fit into 4. The read fails and the 9
    // stays, with no partial data copied over it.
    value = 9;
    EXPECT_FALSE(ReadSettingDword(L"General\\", L"Text", value));
    EXPECT_EQ(9u, value);
}

// The longest readable text is 1023 characters, or 1024 with the terminator. On failure the output
// depends on how far the read got: once the key is open it is emptied, but if the key doesn't open
// it keeps its old text.
TEST_F(SettingsStore, StringLengthLimitAndOutOnFailure)
{
    struct Case
    {
        size_t length;
        BOOL readable;
    } cases[] = {{0, TRUE}, {1, TRUE}, {1023, TRUE}, {1024, FALSE}, {3000, FALSE}};
    for (const Case& c : cases)
    {
        std::wstring text(c.length, L'x');
        SetString(L"General", L"Text", text);
        std::wstring out = L"previous";
        EXPECT_EQ(c.readable, ReadString(L"General\\", L"Text", out)) << c.length;
        EXPECT_EQ(c.readable ? text : std::wstring(), out) << c.length;
    }

    // The key opens but the value is missing: out is emptied.
    std::wstring out = L"previous";
    EXPECT_FALSE(ReadString(L"General\\", L"Missing", out));
    EXPECT_EQ(L"", out);

    // The key does not open: out is unchanged.
    SHDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\ZN Kaju Group");
    out = L"previous";
    EXPECT_FALSE(ReadString(L"General\\", L"Text", out));
    EXPECT_EQ(L"previous", out);
}

TEST_F(SettingsStore, StringWriteRoundTrip)
{
    struct Case
    {
        // A null text is written as an empty string, so the value exists afterwards and reads back
        // with success. The last case checks that characters outside ASCII survive.
        const wchar_t* text;
        const wchar_t* expected;
    } cases[] = {{L"english.ini", L"english.ini"}, {L"", L""}, {nullptr, L""}, {L"Sch\u00F6n \u4E2D", L"Sch\u00F6n \u4E2D"}};
    for (const Case& c : cases)
    {
        ASSERT_TRUE(WriteString(L"General\\", L"Language file", c.text));
        std::wstring out = L"previous";
        EXPECT_TRUE(ReadString(L"General\\", L"Language file", out));
        EXPECT_EQ(c.expected, out);
    }
}

TEST_F(SettingsStore, FailedValueWriteIsReportedAsFailure)
{
    // The key opens, but the registry refuses a value name this long.
    std::wstring tooLong(20000, L'n');
    EXPECT_FALSE(WriteSettingDword(L"General\\", tooLong.c_str(), 1));
    EXPECT_FALSE(WriteString(L"General\\", tooLong.c_str(), L"x"));
#if !KAJU_HELPER_BUILD
    // The bad name sits in the middle to show that the loop carries on after a failure. Rows 1 and
    // 3 are stored, giving a count of 2, while the call as a whole returns FALSE.
    std::vector<std::wstring> names = {L"ok", tooLong, L"also ok"};
    std::vector<DWORD> data = {1, 2, 3};
    EXPECT_FALSE(WriteSettingValues(L"Junk Files\\Exclude\\", names, data));
    EXPECT_EQ(2u, ValueCount(KeyPath(L"Junk Files\\Exclude"))) << "the other rows are still written";
#endif
}

TEST_F(SettingsStore, SectionTextLongerThanTheLimitIsRefused)
{
    // Levels of "level0000\" up to the limit (a key name itself is at most
    // 255 characters).
    std::wstring fits;
    // Each piece is 10 characters: "level", four digits and a backslash, starting with level1000,
    // level1001. Pieces are added while a whole one fits, and the rest is filled with x. With 25
    // characters left, for example, that gives two pieces and five x.
    while (fits.size() + 10 <= SettingsSectionMaxChars)
        fits += L"level" + std::to_wstring(1000 + fits.size() / 10) + L"\\";
    fits.append(SettingsSectionMaxChars - fits.size(), L'x');
    ASSERT_EQ(SettingsSectionMaxChars, fits.size());
    EXPECT_TRUE(WriteSettingDword(fits.c_str(), L"X", 1));
    // One character more than the accepted text, so the two writes pin the limit exactly.
    std::wstring tooLong = fits + L"x";
    EXPECT_FALSE(WriteSettingDword(tooLong.c_str(), L"X", 1));
}

#if !KAJU_HELPER_BUILD

// The return value tells a section that is missing from one that exists without values. Neither
// case touches the rows the caller already holds.
TEST_F(SettingsStore, ListSectionMissingVersusExistingEmpty)
{
    std::vector<std::wstring> names = {L"kept"};
    std::vector<DWORD> data = {4};
    EXPECT_FALSE(ReadSettingValues(L"Uninstaller\\RegExclude", names, data));
    EXPECT_EQ(1u, names.size());

    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath(L"Uninstaller\\RegExclude").c_str(), 0, nullptr,
                                             0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegCloseKey(key);
    EXPECT_TRUE(ReadSettingValues(L"Uninstaller\\RegExclude", names, data));
    EXPECT_EQ(1u, names.size());
    EXPECT_EQ(1u, data.size());
}

TEST_F(SettingsStore, ListRowsRoundTripAndAppend)
{
    std::vector<std::wstring> rows = {L"*.tmp", L"*.old", L"thumbs.db"};
    std::vector<DWORD> flags = {1, 0, 1};
    ASSERT_TRUE(WriteSettingValues(L"Junk Files\\General\\Extensions", rows, flags));

    // Reading appends to the arrays, so one row from before plus three from the registry makes
    // four. A caller that wants only the stored rows must pass empty arrays.
    std::vector<std::wstring> names = {L"existing"};
    std::vector<DWORD> data = {99};
    ASSERT_TRUE(ReadSettingValues(L"Junk Files\\General\\Extensions", names, data));
    ASSERT_EQ(4u, names.size());
    ASSERT_EQ(4u, data.size());
    EXPECT_EQ(L"existing", names[0]);
    EXPECT_EQ(99u, data[0]);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // Rows are looked up by name because the registry promises no order of values. The search
        // starts after the existing row, and the position found gives the matching entry in the
        // parallel data array.
        auto at = std::find(names.begin() + 1, names.end(), rows[i]);
        ASSERT_NE(names.end(), at) << i;
        EXPECT_EQ(flags[i], data[at - names.begin()]);
    }
}

// Three names against two numbers. The lengths must be compared before the key is opened for
// writing, since otherwise an empty section would be left behind.
TEST_F(SettingsStore, MismatchedListArraysCreateNothing)
{
    std::vector<std::wstring> names = {L"a", L"b", L"c"};
    std::vector<DWORD> data = {1, 2};
    EXPECT_FALSE(WriteSettingValues(L"Uninstaller\\FolderExclude", names, data));
    EXPECT_FALSE(KeyExists(KeyPath(L"Uninstaller\\FolderExclude")));
}

// Writing merges with what is there: two old rows and one new one give 3. To replace a list,
// callers must first delete with a null name, which removes the section's values.
TEST_F(SettingsStore, WritingAListKeepsOtherValuesUnlessDeletedFirst)
{
    ASSERT_TRUE(WriteSettingValues(L"Junk Files\\Exclude\\", {L"old1", L"old2"}, {1, 1}));
    ASSERT_TRUE(WriteSettingValues(L"Junk Files\\Exclude\\", {L"new"}, {0}));
    EXPECT_EQ(3u, ValueCount(KeyPath(L"Junk Files\\Exclude")));

    ASSERT_TRUE(DeleteSettingValues(L"Junk Files\\Exclude\\", nullptr));
    ASSERT_TRUE(WriteSettingValues(L"Junk Files\\Exclude\\", {L"new"}, {0}));
    std::vector<std::wstring> names;
    std::vector<DWORD> data;
    ASSERT_TRUE(ReadSettingValues(L"Junk Files\\Exclude\\", names, data));
    EXPECT_EQ(std::vector<std::wstring>{L"new"}, names);
}

// Values move up when one is deleted, so a loop that deletes and also advances its index would
// skip about half of them. A hundred rows make such a leftover visible.
TEST_F(SettingsStore, DeleteAllValuesOfAHundredValueSectionKeepsTheKey)
{
    std::vector<std::wstring> names;
    std::vector<DWORD> data;
    for (int i = 0; i < 100; ++i)
    {
        names.push_back(L"C:\\Folder " + std::to_wstring(i));
        data.push_back(static_cast<DWORD>(i));
    }
    ASSERT_TRUE(WriteSettingValues(L"Uninstaller\\FolderExclude", names, data));
    // A string value among the rows is deleted as well.
    SetString(L"Uninstaller\\FolderExclude", L"a string", std::wstring(500, L'v'));
    ASSERT_EQ(101u, ValueCount(KeyPath(L"Uninstaller\\FolderExclude")));

    EXPECT_TRUE(DeleteSettingValues(L"Uninstaller\\FolderExclude", nullptr));
    EXPECT_EQ(0u, ValueCount(KeyPath(L"Uninstaller\\FolderExclude")));
    EXPECT_TRUE(KeyExists(KeyPath(L"Uninstaller\\FolderExclude")));

    EXPECT_FALSE(DeleteSettingValues(L"Missing\\Section\\", nullptr));
}

TEST_F(SettingsStore, DeleteOneValue)
{
    ASSERT_TRUE(WriteSettingDword(L"Uninstaller\\", L"DelToBin", 1));
    ASSERT_TRUE(WriteSettingDword(L"Uninstaller\\", L"Other", 1));
    EXPECT_TRUE(DeleteSettingValues(L"Uninstaller\\", L"DelToBin"));
    // The value is already gone, so a second deletion reports FALSE, the same as for a name that
    // was never written. The count of 1 below shows that the neighbouring value was left alone.
    EXPECT_FALSE(DeleteSettingValues(L"Uninstaller\\", L"DelToBin"));
    EXPECT_FALSE(DeleteSettingValues(L"Uninstaller\\", L"NeverWritten"));
    EXPECT_EQ(1u, ValueCount(KeyPath(L"Uninstaller")));
}

#endif

} // namespace
