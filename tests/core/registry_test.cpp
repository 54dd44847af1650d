// CRegistry on the real registry of the test prefix (64-bit, so the 32-bit
// test program meets WOW64 and both registry views).
#include "core/CRegistry.h"

#include <gtest/gtest.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlwapi.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Each test builds its registry state with raw Win32 calls, runs a CRegistry object over it and
// compares return value, error code and outputs, so a bug in the class can't hide in its own
// set-up. The raw helpers take an optional view flag that picks the 32-bit or 64-bit side of the
// registry. The fixture removes this key before and after a test from HKEY_CURRENT_USER and from
// both views of HKEY_LOCAL_MACHINE, so tests may run in any order. Keep test data below this path,
// or the clean-up won't reach it.
const wchar_t* const TestKey = L"SOFTWARE\\KajuRegistryTest";

// Opens the key if it exists and creates it, with missing parents, if it doesn't. The caller owns
// the returned handle and must close it. A failure is recorded with EXPECT because the fatal
// ASSERT macros need a function that returns void. A view of 0 leaves the choice of view to the
// system default for the process.
HKEY CreateRaw(HKEY root, const std::wstring& path, REGSAM view = 0)
{
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key,
                                             nullptr));
    return key;
}

void CreateKey(HKEY root, const std::wstring& path, REGSAM view = 0)
{
    RegCloseKey(CreateRaw(root, path, view));
}

// A false result means that the key could not be opened for reading, which covers a denied key as
// well as a missing one.
bool KeyExists(HKEY root, const std::wstring& path, REGSAM view = 0)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Goes through CreateRaw, so the key need not exist beforehand and an existing value of that name
// is overwritten. The size is in bytes, and the data is stored as given, which lets tests write
// malformed values.
void SetRaw(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type, const void* data, DWORD size,
            REGSAM view = 0)
{
    HKEY key = CreateRaw(root, path, view);
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size));
    RegCloseKey(key);
}

void SetString(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text, REGSAM view = 0)
{
    // The size counts bytes and includes the terminator: "32" is stored as (2 + 1) * 2 = 6 bytes.
    SetRaw(root, path, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)), view);
}

// Gives the key an access list that lets nobody in.
void DenyEveryone(HKEY root, const std::wstring& path, REGSAM view)
{
    // WRITE_DAC is the one right needed to replace the access list. The view must match the one
    // the key was created in, or a different key gets locked.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(root, path.c_str(), 0, WRITE_DAC | view, &key));
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    // An ACL header with no entries grants nothing to anyone. That differs from a null access
    // list, which would grant everyone full access, so the descriptor must be given a present list
    // (TRUE) with a non-null pointer.
    ACL emptyAcl;
    InitializeAcl(&emptyAcl, sizeof(emptyAcl), ACL_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, &emptyAcl, FALSE);
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor));
    RegCloseKey(key);
}

// Hive save and load need the backup and restore privileges, which their
// callers enable.
void EnablePrivilege(const wchar_t* name)
{
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // The token call identifies a privilege by a LUID valid for this system, so the name has to be
    // looked up before the token can be adjusted.
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid));
    ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr));
    CloseHandle(token);
}

class Registry : public ::testing::Test
{
protected:
    // Runs once before the first test. The privileges belong to the process token, so they stay
    // enabled for the hive tests however the suite is ordered.
    static void SetUpTestSuite()
    {
        EnablePrivilege(SE_BACKUP_NAME);
        EnablePrivilege(SE_RESTORE_NAME);
    }
    // Cleaning before the test as well as after it removes what an aborted earlier run may have
    // left behind.
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    // Results are ignored because on most calls the key simply isn't there.
    // OpenTakingOwnershipOfADeniedKey also calls this between its cases, so it must work in the
    // middle of a test.
    static void Clean()
    {
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
        {
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KajuRegistryTest");
            HKEY software = nullptr;
            // Opening SOFTWARE with the view flag fixes the view for the relative delete that
            // follows. One pass handles the 32-bit tree and the other the 64-bit tree, which are
            // separate keys on 64-bit Windows.
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_ALL_ACCESS | view, &software) == ERROR_SUCCESS)
            {
                RegDeleteTreeW(software, L"KajuRegistryTest");
                RegCloseKey(software);
            }
        }
        RegDeleteTreeW(HKEY_CURRENT_USER, TestKey);
    }
};

TEST_F(Registry, RootNames)
{
    struct Case
    {
        HKEY root;
        const wchar_t* name;
    } cases[] = {
        {HKEY_CLASSES_ROOT, L"HKEY_CLASSES_ROOT"},
        {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER"},
        {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE"},
        {HKEY_USERS, L"HKEY_USERS"},
        {HKEY_PERFORMANCE_DATA, L"HKEY_PERFORMANCE_DATA"},
        {HKEY_CURRENT_CONFIG, L"HKEY_CURRENT_CONFIG"},
        {HKEY_DYN_DATA, L"HKEY_DYN_DATA"},
    };
    for (const Case& c : cases)
    {
        CRegistry registry(c.root);
        std::wstring name;
        registry.GetRootName(name);
        EXPECT_EQ(c.name, name);
    }

    // A handle from RegOpenKeyExW is none of the predefined roots, so the class has no name for it
    // and reports "Unknown" until SetRootName supplies one. The inner block ends the CRegistry
    // object before its root handle is closed.
    HKEY software = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, &software));
    {
        CRegistry registry(software);
        std::wstring name;
        registry.GetRootName(name);
        EXPECT_EQ(L"Unknown", name);
        // An open key works as a root.
        EXPECT_TRUE(registry.Open(L"Microsoft", KEY_READ));
        registry.SetRootName(L"HKEY_LOCAL_MACHINE\\SOFTWARE");
        registry.GetRootName(name);
        EXPECT_EQ(L"HKEY_LOCAL_MACHINE\\SOFTWARE", name);
    }
    RegCloseKey(software);
}

// Close has two outcomes that depend on the previous operation. After a success it returns TRUE
// and drops the root, so a later Open fails; after a failure it returns FALSE and the same object
// can still open keys below its root.
TEST_F(Registry, CloseAfterSuccessForgetsTheRootAfterFailureKeepsIt)
{
    CreateKey(HKEY_CURRENT_USER, TestKey);
    {
        CRegistry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.Open(TestKey, KEY_READ));
        EXPECT_TRUE(registry.Close());
        EXPECT_FALSE(registry.Open(TestKey, KEY_READ)) << "no root after a successful Close";
        // Starts non-empty so that the check proves GetRootName cleared the string and did not
        // merely leave it alone.
        std::wstring name = L"x";
        registry.GetRootName(name);
        EXPECT_EQ(L"", name);
    }
    {
        CRegistry registry(HKEY_CURRENT_USER);
        EXPECT_FALSE(registry.Open(L"SOFTWARE\\NoSuchKajuKey", KEY_READ));
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, registry.GetErrorCode());
        // Close runs straight after the failed Open, since the recorded failure is what makes it
        // return FALSE and keep the root.
        EXPECT_FALSE(registry.Close());
        EXPECT_TRUE(registry.Open(TestKey, KEY_READ)) << "the root stays after a failed operation";
        std::wstring keyName;
        registry.GetKeyName(keyName);
        EXPECT_EQ(TestKey, keyName);
    }
}

TEST_F(Registry, CreateOpenAndQueryInfo)
{
    CRegistry registry(HKEY_CURRENT_USER);
    DWORD disposition = 0;
    ASSERT_TRUE(registry.Create(TestKey, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
    ASSERT_TRUE(registry.SetStringValue(L"Name", L"Kaju"));
    ASSERT_TRUE(registry.SetDoubleWordValue(L"Count", 3));
    ASSERT_TRUE(registry.Create((std::wstring(TestKey) + L"\\Sub").c_str()));
    // Creating the key a second time must report that it was opened, with its values intact. The
    // counts are still 0 afterwards, although two values exist, until Open fills them.
    ASSERT_TRUE(registry.Create(TestKey, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);
    EXPECT_EQ(0u, registry.GetNumberOfValues()) << "Create runs no QueryInfo";

    ASSERT_TRUE(registry.Open(TestKey, KEY_READ));
    EXPECT_EQ(2u, registry.GetNumberOfValues());
    EXPECT_EQ(1u, registry.GetNumberOfSubkeys());
    // The longest data wins: "Kaju" takes (4 + 1) * 2 = 10 bytes against 4 for the DWORD. The
    // length is in bytes, not characters.
    EXPECT_EQ(10u, registry.GetLongestValueDataLength()); // "Kaju" + terminator
    FILETIME written = {};
    registry.GetLastWriteTime(written);
    EXPECT_NE(0u, written.dwHighDateTime);

    EXPECT_FALSE(registry.Create(nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, registry.GetErrorCode());
}

// The object has a root but has opened no key. Reads, writes and QueryInfo must then fail with an
// error code instead of working on the root itself.
TEST_F(Registry, OperationsWithoutAnOpenKeyFailWithInvalidHandle)
{
    CRegistry registry(HKEY_CURRENT_USER);
    DWORD value = 0;
    std::wstring text;
    EXPECT_FALSE(registry.GetDoubleWordValue(L"x", value));
    EXPECT_EQ(ERROR_INVALID_HANDLE, registry.GetErrorCode());
    EXPECT_FALSE(registry.SetStringValue(L"x", L"y"));
    EXPECT_EQ(ERROR_INVALID_HANDLE, registry.GetErrorCode());
    EXPECT_FALSE(registry.QueryInfo());
    EXPECT_EQ(ERROR_INVALID_HANDLE, registry.GetErrorCode());
}

TEST_F(Registry, EnumerationOfKeysAndValues)
{
    CreateKey(HKEY_CURRENT_USER, std::wstring(TestKey) + L"\\A");
    CreateKey(HKEY_CURRENT_USER, std::wstring(TestKey) + L"\\B");
    SetString(HKEY_CURRENT_USER, TestKey, L"Text", L"value");
    DWORD number = 42;
    SetRaw(HKEY_CURRENT_USER, TestKey, L"Number", REG_DWORD, &number, sizeof(number));

    CRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.Open(TestKey, KEY_READ));
    std::vector<std::wstring> keys;
    std::wstring name, className;
    // The index grows until the call fails. The error code has to be checked afterwards, because
    // only ERROR_NO_MORE_ITEMS tells a complete listing from one cut short by another failure.
    for (DWORD i = 0; registry.EnumerateKeys(i, name, className); ++i)
        keys.push_back(name);
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, registry.GetErrorCode());
    EXPECT_EQ((std::vector<std::wstring>{L"A", L"B"}), keys);

    // Sized from the figure that Open gathered, so the largest value fits: "value" with its
    // terminator needs 12 bytes, the DWORD 4.
    std::vector<BYTE> data(registry.GetLongestValueDataLength());
    int found = 0;
    for (DWORD i = 0;; ++i)
    {
        DWORD type = 0;
        // The size is both input and output: it goes in as the buffer capacity and comes back as
        // the data length. Without the reset on each pass, a 4-byte value would leave too small a
        // capacity for a following 12-byte one.
        DWORD size = static_cast<DWORD>(data.size());
        if (!registry.EnumerateValues(i, name, type, data.data(), size))
            break;
        if (name == L"Number")
        {
            EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
            EXPECT_EQ(42u, *reinterpret_cast<DWORD*>(data.data()));
            ++found;
        }
        else if (name == L"Text")
        {
            EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
            EXPECT_STREQ(L"value", reinterpret_cast<wchar_t*>(data.data()));
            ++found;
        }
    }
    EXPECT_EQ(2, found);
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, registry.GetErrorCode());

    // A buffer too small: the size needed comes back, name and type stay.
    DWORD type = 77;
    // One byte is too little for either value, 4 or 12 bytes long, so the test doesn't depend on
    // which of them has index 0.
    DWORD size = 1;
    name = L"unchanged";
    EXPECT_FALSE(registry.EnumerateValues(0, name, type, data.data(), size));
    EXPECT_EQ(ERROR_MORE_DATA, registry.GetErrorCode());
    EXPECT_EQ(L"unchanged", name);
    EXPECT_EQ(77u, type);
    EXPECT_GT(size, 1u);
}

// The limit counts the terminator: 1023 characters plus terminator make 1024 and can be read,
// while 1024 characters make 1025 and fail. A failed read empties the output string, so the caller
// never sees the old text or a truncated one.
TEST_F(Registry, StringValueLimitAndFailures)
{
    struct Case
    {
        size_t length;
        BOOL readable;
    } cases[] = {{0, TRUE}, {1023, TRUE}, {1024, FALSE}, {5000, FALSE}};
    for (const Case& c : cases)
    {
        // Each case overwrites the same value, so the lengths are tested one at a time on the same
        // key.
        SetString(HKEY_CURRENT_USER, TestKey, L"Text", std::wstring(c.length, L'k'));
        CRegistry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.Open(TestKey, KEY_READ));
        std::wstring out = L"previous";
        EXPECT_EQ(c.readable, registry.GetStringValue(L"Text", out)) << c.length;
        EXPECT_EQ(c.readable ? std::wstring(c.length, L'k') : std::wstring(), out) << c.length;
    }
    CRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.Open(TestKey, KEY_READ));
    std::wstring out = L"previous";
    EXPECT_FALSE(registry.GetValue(L"Missing", out));
    EXPECT_EQ(L"", out);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, registry.GetErrorCode());
}

// Covers the overloads of SetValue and GetValue, which are chosen by argument type. The casts and
// explicit vector types in the calls are there to pick the intended overload.
TEST_F(Registry, DwordBinaryAndRawValues)
{
    CRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.Create(TestKey));
    ASSERT_TRUE(registry.SetValue(L"Dword", static_cast<DWORD>(0xCAFE)));
    ASSERT_TRUE(registry.SetValue(L"Binary", std::vector<BYTE>{1, 2, 3, 0, 255}));
    ASSERT_TRUE(registry.SetBinaryValue(L"Empty", {}));
    // The bytes are UTF-16 little-endian for "ab" and a terminator, 6 bytes in all. The same value
    // later serves for a string read and for the size checks on QueryValue.
    const BYTE raw[] = {'a', 0, 'b', 0, 0, 0};
    ASSERT_TRUE(registry.SetValue(L"", REG_SZ, raw, sizeof(raw))) << "an empty name writes the default value";
    // A null name is refused, unlike the empty name above, which addresses the default value. Null
    // data is refused too, even with size 0.
    EXPECT_FALSE(registry.SetValue(nullptr, REG_SZ, raw, sizeof(raw)));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, registry.GetErrorCode());
    EXPECT_FALSE(registry.SetValue(L"x", REG_SZ, nullptr, 0));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, registry.GetErrorCode());

    ASSERT_TRUE(registry.Open(TestKey, KEY_READ));
    DWORD number = 0;
    EXPECT_TRUE(registry.GetValue(L"Dword", number));
    EXPECT_EQ(0xCAFEu, number);
    // A failed DWORD read leaves the caller's variable alone, so a default set beforehand
    // survives. String reads behave differently and empty their output.
    number = 7;
    EXPECT_FALSE(registry.GetDoubleWordValue(L"Missing", number));
    EXPECT_EQ(7u, number);
    // The old content must be replaced, not extended, and an empty value must read as success with
    // an empty vector.
    std::vector<BYTE> bytes = {9};
    EXPECT_TRUE(registry.GetValue(L"Binary", bytes));
    EXPECT_EQ((std::vector<BYTE>{1, 2, 3, 0, 255}), bytes);
    EXPECT_TRUE(registry.GetBinaryValue(L"Empty", bytes));
    EXPECT_TRUE(bytes.empty());
    std::wstring text;
    EXPECT_TRUE(registry.GetStringValue(L"", text));
    EXPECT_EQ(L"ab", text);

    DWORD type = 0;
    // Two wide characters hold 4 bytes while the value has 6, so the call fails and reports 6 in
    // size. A caller can use that figure to allocate a buffer and try again.
    wchar_t buffer[2] = {};
    DWORD size = sizeof(buffer);
    EXPECT_FALSE(registry.QueryValue(L"", type, reinterpret_cast<BYTE*>(buffer), size));
    EXPECT_EQ(ERROR_MORE_DATA, registry.GetErrorCode());
    EXPECT_EQ(sizeof(raw), size) << "the size needed";
    type = REG_DWORD;
    BYTE data[16];
    size = sizeof(data);
    EXPECT_TRUE(registry.QueryValue(L"", type, data, size));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type) << "the incoming type is no filter";
}

// A well-formed multi-string ends each string with a terminator and the list with one more. The
// reader must also cope with data that breaks this form, since the registry stores the bytes
// unchecked.
TEST_F(Registry, MultiStrings)
{
    CRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.Create(TestKey));
    ASSERT_TRUE(registry.SetStringArrayValue(L"Two", {L"first", L"second"}));
    ASSERT_TRUE(registry.SetValue(L"None", std::vector<std::wstring>{}));
    const wchar_t unterminated[] = {L'a', 0, L'b', 0};             // no final empty string
    const wchar_t stopsEarly[] = {L'a', 0, 0, L'b', 0, 0};          // empty string in the middle
    // The data is 8 bytes with no terminator at the end. The reader must stop at the stored size
    // and still return "bc" as the last string, without running on into whatever follows in
    // memory.
    const wchar_t cutMidString[] = {L'a', 0, L'b', L'c'};           // last string without terminator
    ASSERT_TRUE(registry.SetValue(L"Unterminated", REG_MULTI_SZ, reinterpret_cast<const BYTE*>(unterminated), sizeof(unterminated)));
    ASSERT_TRUE(registry.SetValue(L"StopsEarly", REG_MULTI_SZ, reinterpret_cast<const BYTE*>(stopsEarly), sizeof(stopsEarly)));
    ASSERT_TRUE(registry.SetValue(L"Cut", REG_MULTI_SZ, reinterpret_cast<const BYTE*>(cutMidString), sizeof(cutMidString)));

    ASSERT_TRUE(registry.Open(TestKey, KEY_READ));
    struct Case
    {
        const wchar_t* name;
        std::vector<std::wstring> expected;
    } cases[] = {
        {L"Two", {L"first", L"second"}},
        {L"None", {}},
        {L"Unterminated", {L"a", L"b"}},
        {L"StopsEarly", {L"a"}},
        {L"Cut", {L"a", L"bc"}},
    };
    for (const Case& c : cases)
    {
        // The old entry must be gone after the read. For "None" this is what tells an empty result
        // from an output that was never touched.
        std::vector<std::wstring> strings = {L"old"};
        EXPECT_TRUE(registry.GetStringArrayValue(c.name, strings)) << c.name;
        EXPECT_EQ(c.expected, strings) << c.name;
    }
    DWORD type = 0;
    BYTE data[8];
    DWORD size = sizeof(data);
    EXPECT_TRUE(registry.QueryValue(L"None", type, data, size));
    EXPECT_EQ(static_cast<DWORD>(REG_MULTI_SZ), type);
    // An empty list is stored as a single terminator, 2 bytes, and not as data of length 0.
    EXPECT_EQ(2u, size);
}

// DeleteKey takes two kinds of name. A plain name such as "Doomed" is looked up below the open key
// and removed with its whole subtree; a path with several levels starts at the root, and its
// parent becomes the open key.
TEST_F(Registry, DeleteKeyBelowOpenKeyAndByTwoLevelPath)
{
    const std::wstring base = TestKey;
    CreateKey(HKEY_CURRENT_USER, base + L"\\Doomed\\Child\\Grandchild");
    CreateKey(HKEY_CURRENT_USER, base + L"\\Doomed\\Other");
    CreateKey(HKEY_CURRENT_USER, base + L"\\Kept");

    CRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.Open(TestKey, KEY_READ));
    EXPECT_TRUE(registry.DeleteKey(L"Doomed"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, base + L"\\Doomed"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, base + L"\\Kept"));

    CreateKey(HKEY_CURRENT_USER, base + L"\\Level1\\Level2\\Deep");
    // TestKey is still open here, yet the path begins with SOFTWARE, so it is resolved from
    // HKEY_CURRENT_USER. Only the last level is deleted, and Level1 is left as the open key.
    EXPECT_TRUE(registry.DeleteKey(L"SOFTWARE\\KajuRegistryTest\\Level1\\Level2"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, base + L"\\Level1\\Level2"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, base + L"\\Level1"));
    std::wstring keyName;
    registry.GetKeyName(keyName);
    EXPECT_EQ(base + L"\\Level1", keyName) << "the parent stays open";

    // The parent of the leaf doesn't exist, so the failure comes from opening it, before any
    // deletion is tried.
    EXPECT_FALSE(registry.DeleteKey(L"SOFTWARE\\NoSuchKajuKey\\Leaf"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, registry.GetErrorCode());
    registry.GetKeyName(keyName);
    EXPECT_EQ(base + L"\\Level1", keyName) << "a failed open keeps the key name";

    EXPECT_FALSE(registry.DeleteKey(nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, registry.GetErrorCode());
}

// Runs DeleteKey on another thread so that a deletion that never ends fails
// the test instead of hanging it.
BOOL DeleteKeyWithin(CRegistry& registry, const wchar_t* name, DWORD ms, bool& finished)
{
    // Stays TRUE if the wait times out, so callers must check finished before they use the result.
    BOOL result = TRUE;
    // A manual-reset event that starts unsignalled. The worker sets it after storing the result,
    // so a successful wait means the result has been written.
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread worker([&] {
        result = registry.DeleteKey(name);
        SetEvent(done);
    });
    finished = WaitForSingleObject(done, ms) == WAIT_OBJECT_0;
    if (finished)
        worker.join();
    else
        worker.detach();
    CloseHandle(done);
    return result;
}

// Deleting a tree by taking its first subkey again and again would never end if that subkey can't
// be removed. The deletion must give up on the locked child, report access denied and leave the
// parent in place.
TEST_F(Registry, DeleteKeyStopsAtASubkeyThatCannotBeDeleted)
{
    const std::wstring base = std::wstring(TestKey) + L"\\Stuck";
    CreateKey(HKEY_CURRENT_USER, base + L"\\Locked\\Inner");
    DenyEveryone(HKEY_CURRENT_USER, base + L"\\Locked", 0);

    CRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.Open(TestKey, KEY_READ));
    bool finished = false;
    BOOL result = DeleteKeyWithin(registry, L"Stuck", 10000, finished);
    ASSERT_TRUE(finished) << "the deletion kept taking up the same subkey";
    EXPECT_FALSE(result);
    EXPECT_EQ(ERROR_ACCESS_DENIED, registry.GetErrorCode());
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, base));
}

TEST_F(Registry, DeleteKeyWithASubkeyNameLongerThanItsBuffer)
{
    const std::wstring base = std::wstring(TestKey) + L"\\LongNames";
    // 255 characters is the longest name the registry accepts for a key, so this is the extreme
    // case for the name buffer.
    CreateKey(HKEY_CURRENT_USER, base + L"\\" + std::wstring(255, L'n'));
    CRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.Open(TestKey, KEY_READ));
    bool finished = false;
    BOOL result = DeleteKeyWithin(registry, L"LongNames", 10000, finished);
    ASSERT_TRUE(finished);
    // 255 characters fit the 260-character buffer.
    EXPECT_TRUE(result);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, base));
}

// True only for a 32-bit process on 64-bit Windows. The variable starts as FALSE, so a failed
// query counts as no WOW64.
bool RunsUnderWow64()
{
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    return wow64 != FALSE;
}

TEST_F(Registry, WowViewsAreSeparateOn64BitWindows)
{
    SetString(HKEY_LOCAL_MACHINE, TestKey, L"View", L"32", KEY_WOW64_32KEY);
    SetString(HKEY_LOCAL_MACHINE, TestKey, L"View", L"64", KEY_WOW64_64KEY);
    // On 32-bit Windows the view flags are ignored: one key takes both writes.
    const bool wow64 = RunsUnderWow64();
    // On 32-bit Windows the second write replaces the first, so "64" is read through either flag.
    // On 64-bit Windows the two writes land in different keys and each view keeps its own text.
    const wchar_t* view32 = wow64 ? L"32" : L"64";
    struct Case
    {
        REGSAM access;
        const wchar_t* path;
        // A null pointer means that the open must fail. The case with Wow6432Node uses it because
        // 32-bit Windows has no such key, while the 64-bit view of 64-bit Windows shows the 32-bit
        // tree there.
        const wchar_t* expected;
    } cases[] = {
        {KEY_READ | KEY_WOW64_32KEY, TestKey, view32},
        {KEY_READ | KEY_WOW64_64KEY, TestKey, L"64"},
        {KEY_READ, TestKey, view32}, // the 32-bit program's own view
        {KEY_READ | KEY_WOW64_64KEY, L"SOFTWARE\\Wow6432Node\\KajuRegistryTest", wow64 ? L"32" : nullptr},
    };
    for (const Case& c : cases)
    {
        CRegistry registry(HKEY_LOCAL_MACHINE);
        if (!c.expected)
        {
            EXPECT_FALSE(registry.Open(c.path, c.access)) << c.path;
            continue;
        }
        ASSERT_TRUE(registry.Open(c.path, c.access)) << c.path;
        std::wstring view;
        EXPECT_TRUE(registry.GetStringValue(L"View", view));
        EXPECT_EQ(c.expected, view) << c.path << L" " << c.access;
    }

    // Deleting in one view leaves the other.
    CRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.Open(L"SOFTWARE", KEY_READ | KEY_WOW64_64KEY));
    EXPECT_TRUE(registry.DeleteKey(L"KajuRegistryTest"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, TestKey, KEY_WOW64_64KEY));
    // With two views the 32-bit key must survive the deletion. Without WOW64 both flags name the
    // one key just deleted, so it must be gone; comparing with wow64 covers both.
    EXPECT_EQ(wow64, KeyExists(HKEY_LOCAL_MACHINE, TestKey, KEY_WOW64_32KEY));
}

TEST_F(Registry, OpenTakingOwnershipOfADeniedKey)
{
    struct Case
    {
        REGSAM view;
        const wchar_t* label;
    } cases[] = {{KEY_WOW64_64KEY, L"64-bit view"}, {KEY_WOW64_32KEY, L"32-bit view"}};
    for (const Case& c : cases)
    {
        const std::wstring path = std::wstring(TestKey) + L"\\Denied";
        // Three values give a known count to check later, which shows that the opened key can be
        // queried and not just that a handle was returned.
        for (int i = 0; i < 3; ++i)
            SetString(HKEY_LOCAL_MACHINE, path, (L"v" + std::to_wstring(i)).c_str(), L"x", c.view);
        DenyEveryone(HKEY_LOCAL_MACHINE, path, c.view);
        {
            CRegistry plain(HKEY_LOCAL_MACHINE);
            // Confirms first that an ordinary open is really denied. Otherwise the success below
            // would prove nothing about taking ownership.
            ASSERT_FALSE(plain.Open(path.c_str(), KEY_READ | c.view)) << c.label;
            ASSERT_EQ(ERROR_ACCESS_DENIED, plain.GetErrorCode());
        }
        CRegistry registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenTakingOwnership(path.c_str(), KEY_READ | c.view)) << c.label;
        EXPECT_EQ(0, registry.GetErrorCode());
        EXPECT_EQ(3u, registry.GetNumberOfValues()) << c.label;
        // The key is closed before Clean deletes the tree, so the next view starts with no open
        // handle and no leftover keys.
        registry.Close();
        Clean();
    }

    CRegistry registry(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(registry.OpenTakingOwnership(L"", KEY_READ));
}

// The key is locked in the same way as in the previous test, but the access mask carries no view
// flag. The call must then end in the access-denied error that a plain Open gives.
TEST_F(Registry, OpenTakingOwnershipWithoutViewTakesNoOwnership)
{
    const std::wstring path = std::wstring(TestKey) + L"\\Denied";
    CreateKey(HKEY_CURRENT_USER, path);
    DenyEveryone(HKEY_CURRENT_USER, path, 0);
    CRegistry registry(HKEY_CURRENT_USER);
    EXPECT_FALSE(registry.OpenTakingOwnership(path.c_str(), KEY_READ));
    EXPECT_EQ(ERROR_ACCESS_DENIED, registry.GetErrorCode());
}

// HKEY_CURRENT_USER and HKEY_CLASSES_ROOT can't be reached on another computer, so both are
// refused by name. The refusal must leave the existing root and open key as they were. With no
// computer name, HKEY_CURRENT_USER is accepted as a local root.
TEST_F(Registry, ConnectRoots)
{
    CRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.Open(L"SOFTWARE", KEY_READ));
    EXPECT_FALSE(registry.Connect(HKEY_CURRENT_USER, L"OTHERPC"));
    EXPECT_EQ(ERROR_INVALID_HANDLE, registry.GetErrorCode());
    EXPECT_FALSE(registry.Connect(HKEY_CLASSES_ROOT, L"OTHERPC"));
    std::wstring name;
    registry.GetRootName(name);
    EXPECT_EQ(L"HKEY_CURRENT_USER", name);
    registry.GetKeyName(name);
    EXPECT_EQ(L"SOFTWARE", name);

    // Built without a root, so Connect has to supply one before Open can work.
    CRegistry local;
    ASSERT_TRUE(local.Connect(HKEY_LOCAL_MACHINE));
    local.GetRootName(name);
    EXPECT_EQ(L"HKEY_LOCAL_MACHINE", name);
    std::wstring computer;
    local.GetComputerName(computer);
    EXPECT_FALSE(computer.empty());
    EXPECT_TRUE(local.Open(L"SOFTWARE\\Microsoft", KEY_READ));
    EXPECT_GT(local.GetNumberOfSubkeys(), 0u);

    CRegistry user;
    ASSERT_TRUE(user.Connect(HKEY_CURRENT_USER, nullptr));
    EXPECT_TRUE(user.Open(L"SOFTWARE", KEY_READ));
}

TEST_F(Registry, NotifyChangeSignalsAWrite)
{
    CreateKey(HKEY_CURRENT_USER, TestKey);
    CRegistry watcher(HKEY_CURRENT_USER);
    ASSERT_TRUE(watcher.Open(TestKey, KEY_NOTIFY | KEY_READ));
    HANDLE changed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The request is asynchronous, so the call returns at once and this same thread can make the
    // change. It must be placed before the write, as a change made earlier would not be reported.
    ASSERT_TRUE(watcher.NotifyChange(changed, REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_NAME, TRUE, TRUE));
    // The short wait shows that registering alone doesn't signal the event, so the later signal
    // can be credited to the write.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(changed, 100));
    SetString(HKEY_CURRENT_USER, TestKey, L"Changed", L"yes");
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(changed, 5000));
    CloseHandle(changed);
}

TEST_F(Registry, SaveAndLoadAHive)
{
    SetString(HKEY_CURRENT_USER, std::wstring(TestKey) + L"\\Saved", L"Name", L"in the hive");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring file = std::wstring(temp) + L"kaju_hive.dat";
    // Saving a hive fails if the target file already exists, so a file from an earlier run has to
    // go first.
    DeleteFileW(file.c_str());

    CRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.Open((std::wstring(TestKey) + L"\\Saved").c_str(), KEY_READ));
    EXPECT_FALSE(registry.Save(nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, registry.GetErrorCode());
    ASSERT_TRUE(registry.Save(file.c_str())) << registry.GetErrorCode();

    CRegistry users(HKEY_USERS);
    EXPECT_FALSE(users.Load(nullptr, file.c_str()));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, users.GetErrorCode());
    ASSERT_TRUE(users.Load(L"KajuLoadedHive", file.c_str())) << users.GetErrorCode();
    ASSERT_TRUE(users.Open(L"KajuLoadedHive", KEY_READ));
    std::wstring text;
    EXPECT_TRUE(users.GetStringValue(L"Name", text));
    EXPECT_EQ(L"in the hive", text);
    // A hive can't be unloaded while a key in it is open. Opening with a null name moves the
    // object from the loaded hive back to its root, which must happen before Unload.
    ASSERT_TRUE(users.Open(nullptr, KEY_READ));
    EXPECT_TRUE(users.Unload(L"KajuLoadedHive")) << users.GetErrorCode();
    DeleteFileW(file.c_str());
}

TEST_F(Registry, KeySecurityRoundTrip)
{
    CreateKey(HKEY_CURRENT_USER, TestKey);
    CRegistry registry(HKEY_CURRENT_USER);
    // KEY_READ includes the right to read the access list, and WRITE_DAC is needed to write it
    // back. Without the second right SetKeySecurity would be denied.
    ASSERT_TRUE(registry.Open(TestKey, KEY_READ | WRITE_DAC));
    DWORD size = 0;
    EXPECT_FALSE(registry.GetKeySecurity(DACL_SECURITY_INFORMATION, nullptr, size));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, registry.GetErrorCode());
    std::vector<BYTE> descriptor(4096);
    size = static_cast<DWORD>(descriptor.size());
    ASSERT_TRUE(registry.GetKeySecurity(DACL_SECURITY_INFORMATION, descriptor.data(), size));
    // Writes back the list just read, so the key's access rights stay as they were and the fixture
    // can still delete it.
    EXPECT_TRUE(registry.SetKeySecurity(DACL_SECURITY_INFORMATION, descriptor.data()));
    EXPECT_FALSE(registry.SetKeySecurity(DACL_SECURITY_INFORMATION, nullptr));
    EXPECT_TRUE(registry.Flush());
}

TEST_F(Registry, LastWriteTimeOfAKeyFromTheYear1601)
{
    // A hive whose key carries a last-write time in 1601 (FILETIME 1),
    // written in Wine's own hive format.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring file = std::wstring(temp) + L"kaju_old_hive.reg";
    const char hive[] = "WINE REGISTRY Version 2\n"
                        ";; All keys relative to \\\\Registry\n\n"
                        "[Old] 0\n#time=1\n\"Value\"=dword:00000001\n";
    HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, out);
    DWORD written = 0;
    // The array includes the terminating zero of the literal, which must not end up in the file,
    // hence the size minus one.
    WriteFile(out, hive, sizeof(hive) - 1, &written, nullptr);
    CloseHandle(out);

    CRegistry users(HKEY_USERS);
    ASSERT_TRUE(users.Load(L"KajuOldHive", file.c_str())) << users.GetErrorCode();
    ASSERT_TRUE(users.Open(L"KajuOldHive\\Old", KEY_READ));
    // Starts with both halves non-zero, so the helper build's check for zeros proves that the call
    // wrote the time.
    FILETIME time = {1, 1};
    users.GetLastWriteTime(time);
#if KAJU_HELPER_BUILD
    // The two builds differ on purpose: with KAJU_HELPER_BUILD this early time comes back as zero,
    // in the other build it comes back unchanged and still converts to a date in 1601.
    EXPECT_EQ(0u, time.dwLowDateTime);
    EXPECT_EQ(0u, time.dwHighDateTime);
#else
    SYSTEMTIME system = {};
    ASSERT_TRUE(FileTimeToSystemTime(&time, &system));
    EXPECT_EQ(1601, system.wYear) << "KajuUnin returns the time as it is";
#endif
    ASSERT_TRUE(users.Open(nullptr, KEY_READ));
    users.Unload(L"KajuOldHive");
    DeleteFileW(file.c_str());
}

} // namespace
