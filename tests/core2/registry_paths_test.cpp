// Registry paths, packed product codes and value texts.
#include "core/RegistryPaths.h"

#include <gtest/gtest.h>

#include <string>

// Each test runs literal inputs through one conversion and compares the result exactly: registry
// paths into root and subkey, braced GUIDs into their packed form and back, raw value bytes into
// display text. The last test switches privileges on the process's own token instead. Where a
// refusal matters, the output starts with a marker, which shows whether the call cleared it or
// left it alone. The tests share no state, so their order is free.
TEST(RegistryPaths, SplitsRootAndSubKey)
{
    struct Row
    {
        const wchar_t* path;
        // Null does not mean that the split failed: HKEY_CLASSES_ROOT and HKEY_CURRENT_CONFIG give
        // no handle here, yet their name and subkey still come out.
        HKEY root;
        // The root is matched without regard to case but returned as spelled in the path, and a
        // leading backslash is dropped first.
        const wchar_t* rootName;
        const wchar_t* subKey;
    } rows[] = {
        {L"\\HKEY_USERS\\S-1-5-21\\Software", HKEY_USERS, L"HKEY_USERS", L"S-1-5-21\\Software"},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product", HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE",
         L"SOFTWARE\\Vendor\\Product"},
        {L"hkey_current_user\\Software", HKEY_CURRENT_USER, L"hkey_current_user", L"Software"},
        {L"HKEY_CLASSES_ROOT\\.txt", nullptr, L"HKEY_CLASSES_ROOT", L".txt"},
        {L"HKEY_CURRENT_CONFIG\\System", nullptr, L"HKEY_CURRENT_CONFIG", L"System"},
        {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE", L""},
        {L"", nullptr, L"", L""},
    };
    for (const Row& row : rows)
    {
        std::wstring name, subKey;
        EXPECT_EQ(row.root, SplitRegistryPathRoot(row.path, name));
        EXPECT_EQ(std::wstring(row.rootName), name);
        EXPECT_EQ(row.root, RootKeyOfRegistryPath(row.path));
        SubKeyOfRegistryPath(row.path, subKey);
        EXPECT_EQ(std::wstring(row.subKey), subKey);
    }
}

// Unlike the path split, this lookup is case-sensitive and also yields handles for
// HKEY_CLASSES_ROOT and HKEY_CURRENT_CONFIG.
TEST(RegistryPaths, RootKeyFromNameIsExact)
{
    struct Row
    {
        const wchar_t* name;
        HKEY expected;
    } rows[] = {
        {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
        {L"HKEY_USERS", HKEY_USERS},
    };
    for (const Row& row : rows)
    {
        HKEY out = nullptr;
        RootKeyFromName(out, row.name);
        EXPECT_EQ(row.expected, out);
    }
    // An unknown, abbreviated or null name must leave the caller's handle as it was, so a caller
    // has to initialise it to detect a miss.
    HKEY unchanged = reinterpret_cast<HKEY>(0x1234);
    RootKeyFromName(unchanged, L"hkey_local_machine");
    RootKeyFromName(unchanged, L"HKLM");
    RootKeyFromName(unchanged, nullptr);
    EXPECT_EQ(reinterpret_cast<HKEY>(0x1234), unchanged);
    EXPECT_TRUE(StartsWithBrace(L"{ABC}"));
    EXPECT_FALSE(StartsWithBrace(L"ABC"));
    EXPECT_FALSE(StartsWithBrace(nullptr));
}

TEST(PackedGuid, PacksAndUnpacksBothWays)
{
    struct Row
    {
        const wchar_t* guid;
        // The first three groups are reversed as a whole, 12345678 to 87654321 and ABCD to DCBA;
        // in the last two, the digits of each pair are swapped, 2345 to 3254.
        const wchar_t* packed;
    } rows[] = {
        {L"{12345678-ABCD-EF01-2345-6789ABCDEF01}", L"87654321DCBA10FE32547698BADCFE10"},
        {L"{90160000-008C-0000-0000-0000000FF1CE}", L"00006109C80000000000000000F01FEC"},
        {L"{20D04FE0-3AEA-1069-A2D8-08002B30309D}", L"0EF40D02AEA396012A8D8000B20303D9"},
    };
    for (const Row& row : rows)
    {
        // 32 digits plus terminator; the braced form below needs 38 characters plus terminator.
        wchar_t packed[33] = {};
        wchar_t guid[39] = {};
        ASSERT_TRUE(GuidToPackedGuid(row.guid, packed));
        EXPECT_STREQ(row.packed, packed);
        ASSERT_TRUE(PackedGuidToGuid(row.packed, guid));
        EXPECT_STREQ(row.guid, guid);
    }
}

TEST(PackedGuid, RefusesTextsThatAreNoGuid)
{
    const wchar_t* rows[] = {
        L"12345678-ABCD-EF01-2345-6789ABCDEF01",   // no braces
        L"{12345678-ABCD-EF01-2345-6789ABCDEF0}",  // short
        L"{12345678-ABCD-EF01-2345-6789ABCDEF012}", // long
        L"{12345678XABCD-EF01-2345-6789ABCDEF01}", // hyphen missing
        L"{1234567G-ABCD-EF01-2345-6789ABCDEF01}", // not hexadecimal
        L"",
        nullptr,
    };
    for (const wchar_t* text : rows)
    {
        // The marker proves that a refusal empties the buffer instead of leaving an old code in
        // it.
        wchar_t packed[33] = L"stale";
        EXPECT_FALSE(GuidToPackedGuid(text, packed));
        EXPECT_STREQ(L"", packed);
    }
    wchar_t guid[39] = L"stale";
    EXPECT_FALSE(PackedGuidToGuid(L"0EF40D02", guid));
    EXPECT_STREQ(L"", guid);
}

TEST(ValueText, ShowsBytesAndMultiStrings)
{
    const BYTE bytes[] = {0x0A, 0xFF, 0x00, 0x10};
    // The text is appended to what is there, with no leading zeros and a space after each byte, so
    // 0x0A becomes "a ".
    std::wstring hex = L">";
    BytesToHexText(bytes, 2, hex);
    EXPECT_EQ(L">a ff ", hex);
    hex.clear();
    BytesToHexText(bytes, 4, hex);
    EXPECT_EQ(L"a ff 0 10 ", hex);

    const wchar_t multi[] = L"one\0two\0three\0";
    struct Row
    {
        // Size in bytes, as the registry reports it, not in characters: with 2-byte characters, 12
        // covers the six characters "one\0tw".
        DWORD size;
        const wchar_t* expected;
    } rows[] = {
        {sizeof multi, L"one two three "},
        {0, L""},
        {8, L"one "},               // cut after "one\0"
        {12, L"one tw "},           // cut inside "two": nothing read past the size
        {sizeof(wchar_t), L"o "},   // one character, no terminator inside the size
    };
    for (const Row& row : rows)
    {
        std::wstring text;
        MultiStringToText(reinterpret_cast<const BYTE*>(multi), row.size, text);
        EXPECT_EQ(std::wstring(row.expected), text) << row.size;
    }
}

TEST(TokenPrivilege, EnablesAndDisablesWhatTheTokenHolds)
{
    HANDLE token = nullptr;
    // Adjusting needs the first right; the second is needed to read the token's previous state.
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
#if KAJU_HELPER_BUILD
    EXPECT_TRUE(SetTokenPrivilege(token, L"SeBackupPrivilege", TRUE));
    EXPECT_TRUE(SetTokenPrivilege(token, L"SeBackupPrivilege", FALSE));
    EXPECT_TRUE(SetTokenPrivilege(token, L"SeRestorePrivilege", TRUE));
    // A name the system does not know must be reported as failure.
    EXPECT_FALSE(SetTokenPrivilege(token, L"SeNoSuchPrivilege", TRUE));
#else
    EXPECT_TRUE(SetTokenPrivilege(token, TRUE));
    EXPECT_TRUE(SetTokenPrivilege(token, FALSE));
#endif
    CloseHandle(token);
}
