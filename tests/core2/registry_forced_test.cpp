// Keys and values that refuse access, deleted after handing them to the
// Administrators; the SharedDlls counts; keys found by name; the Registry
// Editor hand-off. Wine enforces a key's access list when the key is opened.
#include "core/RegistryPaths.h"
#include "core/CRegistry.h"
#include "core/deletion/DeletionGuard.h"
#include "tests/common/WinTestSupport.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstdio>
#include <io.h>
#include <string>
#include <vector>

namespace {

// Builds real keys in the running prefix, calls the registry routines on them and reads the
// registry back to judge the result. The tests of refused access create a key, lock it with an
// access list, prove the lock with a plain registry call, and only then call the forced routine.
// Whether a key was taken over is read from two signs: the text the routine prints, captured from
// standard output, and the SIDs in the key's list afterwards. The editor tests replace the
// launcher and the text loader by recorders that write into globals, so both hooks have to be set
// back to null before a later test can start the real editor.
const wchar_t* const TestRoot = L"Software\\KajuForced";

using testsupport::Narrow;
using testsupport::OwnUserSid;
using testsupport::ShellFolder;

// Creates the missing parents too, and opens the key when it exists already. A view of 0 means the
// process's own default view. The result is null on failure; otherwise the caller closes it.
HKEY CreateKey(HKEY root, const std::wstring& path, REGSAM view = 0)
{
    HKEY key = nullptr;
    RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr);
    return key;
}

// Returns nothing because ASSERT_NE needs a void function. A failed assertion leaves only this
// helper, not the test that called it.
void CreateKeyWithValue(HKEY root, const std::wstring& path, const wchar_t* value)
{
    HKEY key = CreateKey(root, path);
    ASSERT_NE(nullptr, key) << Narrow(path);
    DWORD one = 1;
    RegSetValueExW(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
}

// Replaces the key's access list by the one of an SDDL text (protected, so
// nothing is inherited).
void SetKeyAccess(const std::wstring& objectName, const std::wstring& sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The names passed in here start with CURRENT_USER or MACHINE, the spelling the security
    // functions expect, and not with the HKEY_ form the registry paths use elsewhere.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                     nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    // SetNamedSecurityInfoW takes a writable name, so the text is copied into a buffer with its
    // own terminating zero.
    std::vector<wchar_t> name(objectName.begin(), objectName.end());
    name.push_back(0);
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), SetNamedSecurityInfoW(name.data(), SE_REGISTRY_KEY,
                                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                                   nullptr, nullptr, dacl, nullptr));
    // The list handed over above lies inside this descriptor's memory, so the descriptor may be
    // freed only after the call that uses it.
    LocalFree(descriptor);
}

// "SID;" for every allow entry of the key's list.
std::wstring AllowEntries(const std::wstring& objectName)
{
    std::vector<wchar_t> name(objectName.begin(), objectName.end());
    name.push_back(0);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(name.data(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return L"<unreadable>";
    // The list points into the descriptor; its SIDs are turned into text before the descriptor
    // goes.
    const std::wstring entries = testsupport::AllowEntrySids(dacl);
    LocalFree(descriptor);
    return entries;
}

bool KeyExists(HKEY root, const std::wstring& path)
{
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key);
    if (key)
        RegCloseKey(key);
    // Only "not found" counts as gone. A locked key answers ERROR_ACCESS_DENIED and so still
    // exists, which keeps a refused deletion from looking like a successful one.
    return result != ERROR_FILE_NOT_FOUND;
}

// What a call printed to the standard output (the ownership diagnostics).
template <typename Call>
std::string StandardOutputOf(Call call)
{
    // Empties what earlier code left in the buffer while descriptor 1 still leads to the real
    // output; otherwise that text would land in the capture file.
    fflush(stdout);
    wchar_t file[MAX_PATH];
    GetTempFileNameW(L"C:\\", L"out", 0, file);
    // Works on the descriptor, not on the stream, so everything that writes through stdout is
    // caught. This includes Google Test's own failure messages: an EXPECT that fails inside the
    // call also changes the returned text.
    int saved = _dup(1);
    FILE* capture = _wfopen(file, L"w+");
    _dup2(_fileno(capture), 1);
    call();
    // The call's text may still sit in the buffer. It has to be flushed before descriptor 1 is
    // turned back, or it would go to the real output and be missing here.
    fflush(stdout);
    _dup2(saved, 1);
    _close(saved);
    // Both descriptors share one file position, which stands at the end after the writing; without
    // the seek the loop would read nothing.
    fseek(capture, 0, SEEK_SET);
    std::string text;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, capture))
        text.append(buffer, n);
    // Closed before the delete, since an open file would keep its name from being removed.
    fclose(capture);
    DeleteFileW(file);
    return text;
}

class ForcedDeletion : public testing::Test
{
protected:
    // Clears at the start instead of the end, so keys left by an aborted run do no harm. It covers
    // only the test root under HKEY_CURRENT_USER; tests that use HKEY_LOCAL_MACHINE clean up for
    // themselves.
    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, TestRoot); }
};

} // namespace

TEST_F(ForcedDeletion, DeletesAKeyThatRefusesEveryone)
{
    const std::wstring path = std::wstring(TestRoot) + L"\\Locked";
    // The child is made before the lock, while the parent can still be opened. It makes the
    // deletion prove itself on a key with content, as a plain RegDeleteKey refuses a key that has
    // subkeys.
    CreateKeyWithValue(HKEY_CURRENT_USER, path + L"\\Child", L"v");
    SetKeyAccess(L"CURRENT_USER\\" + path, L"D:P(D;;KA;;;WD)");
    HKEY probe = nullptr;
    ASSERT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &probe))
        << "the fixture must refuse access";

    std::string printed =
        StandardOutputOf([&path] { EXPECT_TRUE(DeleteRegistryKeyForced(HKEY_CURRENT_USER, path.c_str())); });
    // The whole text is compared, so the access list is changed exactly once for the key and its
    // child together.
    EXPECT_EQ("Successfully changed DACL\n", printed);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, path));
}

// The forced deletion takes a key over only once the guard allowed it: a
// key of Windows that refuses access is neither taken over nor deleted,
// and opening it "taking ownership" changes nothing either.
TEST_F(ForcedDeletion, AKeyOfWindowsIsNeverTakenOver)
{
    const std::wstring path = L"SYSTEM\\CurrentControlSet\\Control\\KajuLocked";
    CreateKeyWithValue(HKEY_LOCAL_MACHINE, path + L"\\Child", L"v");
    SetKeyAccess(L"MACHINE\\" + path, L"D:P(D;;KA;;;WD)");
    HKEY probe = nullptr;
    ASSERT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &probe))
        << "the fixture must refuse access";

    // Both calls share one capture: the forced deletion and the direct opening must each fail, and
    // neither may print the line that goes with a changed list.
    std::string printed = StandardOutputOf([&path] {
        EXPECT_FALSE(DeleteRegistryKeyForced(HKEY_LOCAL_MACHINE, path.c_str()));
        CRegistry registry(HKEY_LOCAL_MACHINE);
        EXPECT_FALSE(registry.OpenTakingOwnership(path.c_str(), KEY_READ | KEY_WOW64_64KEY));
    });
    EXPECT_EQ("", printed) << "no ownership was taken";
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &probe))
        << "its access list is as it was";
    // Grants everyone full access again. Without it the deletes at the end would meet the same
    // lock and leave the key behind for the next run.
    SetKeyAccess(L"MACHINE\\" + path, L"D:P(A;;KA;;;WD)");
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, (path + L"\\Child").c_str(), 0, KEY_READ, &probe))
        << "nothing below it went";
    RegCloseKey(probe);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
}

// What TrustedInstaller owns is Windows' own, whatever its name: refused.
TEST_F(ForcedDeletion, AKeyTrustedInstallerOwnsIsRefused)
{
    const std::wstring path = std::wstring(TestRoot) + L"\\Installed";
    CreateKeyWithValue(HKEY_CURRENT_USER, path, L"v");
    // The key keeps the ordinary access list it was created with. A refusal below can therefore
    // come only from its owner, not from missing rights.
    PSID installer = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                                       &installer));
    std::vector<wchar_t> name;
    const std::wstring object = L"CURRENT_USER\\" + path;
    name.assign(object.begin(), object.end());
    name.push_back(0);
    // Giving a key to another owner needs a privilege the process may not have. The result is kept
    // so that the SID can be freed before the test is skipped, as GTEST_SKIP returns at once.
    const DWORD set = SetNamedSecurityInfoW(name.data(), SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, installer,
                                            nullptr, nullptr, nullptr);
    LocalFree(installer);
    if (set != ERROR_SUCCESS)
        GTEST_SKIP() << "this system lets no key be given to TrustedInstaller: error " << set;
    // The guard is asked with the root's name in front of the path, while the deletion takes the
    // root as a handle and the path below it. Both forms must reach the same answer.
    EXPECT_FALSE(MayDeleteRegistryKey(L"HKEY_CURRENT_USER\\" + path, 0).allowed);
    EXPECT_FALSE(DeleteRegistryKeyForced(HKEY_CURRENT_USER, path.c_str()));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, path));
}

// Covers the refusals that have nothing to do with access rights: no path, a null path, a missing
// key and a missing value all return false.
TEST_F(ForcedDeletion, RefusesEmptyAndMissingKeys)
{
    EXPECT_FALSE(DeleteRegistryKeyForced(HKEY_CURRENT_USER, L""));
    EXPECT_FALSE(DeleteRegistryKeyForced(HKEY_CURRENT_USER, nullptr));
    // A missing key is no refused key: no ownership is taken.
    std::string printed = StandardOutputOf([] {
        EXPECT_FALSE(DeleteRegistryKeyForced(HKEY_CURRENT_USER, (std::wstring(TestRoot) + L"\\Missing").c_str()));
    });
    EXPECT_EQ("", printed);
    // Opened with full access, so the missing value's failure below cannot be mistaken for a
    // refused one.
    HKEY key = CreateKey(HKEY_CURRENT_USER, TestRoot);
    EXPECT_FALSE(DeleteRegistryValueForced(HKEY_CURRENT_USER, L"", key, L"v"));
    EXPECT_FALSE(DeleteRegistryValueForced(HKEY_CURRENT_USER, TestRoot, key, L"missing"));
    RegCloseKey(key);
}

TEST_F(ForcedDeletion, DeletesAValueAndTheKeyKeepsTheUsersAccess)
{
    const std::wstring path = std::wstring(TestRoot) + L"\\Values";
    CreateKeyWithValue(HKEY_CURRENT_USER, path, L"Leftover");
    // The user may read; nobody may write.
    const std::wstring user = OwnUserSid();
    // The list holds a single entry, read access for the running user. It gives the check at the
    // end something to find: a takeover that replaced the list instead of adding to it would lose
    // this entry.
    SetKeyAccess(L"CURRENT_USER\\" + path, L"D:P(A;;KR;;;" + user + L")");
    HKEY readOnly = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &readOnly));
    // The handle was opened for querying only, so a plain delete through it fails. The forced
    // routine gets the same handle, and the path as well.
    ASSERT_EQ(ERROR_ACCESS_DENIED, RegDeleteValueW(readOnly, L"Leftover")) << "the fixture must refuse the delete";

    EXPECT_TRUE(DeleteRegistryValueForced(HKEY_CURRENT_USER, path.c_str(), readOnly, L"Leftover"));
    RegCloseKey(readOnly);
    HKEY check = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &check));
    // The key was opened anew and only the value is missing, which tells a deleted value from a
    // deleted key.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(check, L"Leftover", nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(check);

    // The key stays: the user's own entry is still in its list, next to the
    // Administrators' full control.
    std::wstring entries = AllowEntries(L"CURRENT_USER\\" + path);
    // The semicolon belongs to the search: without it a SID ending in -1000 would also be found
    // inside one ending in -10001.
    EXPECT_NE(std::wstring::npos, entries.find(user + L";")) << Narrow(entries);
    EXPECT_NE(std::wstring::npos, entries.find(L"S-1-5-32-544;")) << Narrow(entries);
}

namespace {

// Replaces the access list of the key in one view (through a handle, so the
// view is the one named).
void SetKeyAccessInView(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                     nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    HKEY key = nullptr;
    // WRITE_DAC is the one right needed to replace the list, and the view flag picks the copy. The
    // named form used by the other helper has no parameter for a view.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(root, path.c_str(), 0, WRITE_DAC | view, &key));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              SetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, dacl, nullptr));
    RegCloseKey(key);
    LocalFree(descriptor);
}

// The value's DWORD in one view; -1 when it is missing.
long ValueInView(HKEY root, const std::wstring& path, REGSAM view, const wchar_t* name)
{
    // Three outcomes are kept apart: the stored number, -1 when the key opens but the value cannot
    // be read, and -2 when the key itself does not open. An expected -1 thus also proves that the
    // key is still there.
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
        return -2;
    DWORD data = 0, size = sizeof data;
    LONG result = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? static_cast<long>(data) : -1;
}

// "SID;" for every allow entry of the key's list in one view.
std::wstring AllowEntriesInView(HKEY root, const std::wstring& path, REGSAM view)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, READ_CONTROL | view, &key) != ERROR_SUCCESS)
        return L"<unopened>";
    // Text in angle brackets stands for a failure. It holds no SID, so a search that must find one
    // fails instead of passing by accident.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring entries = L"<unreadable>";
    if (GetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &descriptor) == ERROR_SUCCESS)
        entries = testsupport::AllowEntrySids(dacl);
    if (descriptor)
        LocalFree(descriptor);
    RegCloseKey(key);
    return entries;
}

} // namespace

// A key present in both views with different content: the retry after the
// refused deletion stays in the view of the caller's handle.
TEST_F(ForcedDeletion, ValueDeletionStaysInTheCallersView)
{
    BOOL wow64 = FALSE;
    // Only a 32-bit process on a 64-bit system is tested, because there the default view differs
    // from the one half of the rows ask for.
    IsWow64Process(GetCurrentProcess(), &wow64);
    if (!wow64)
        GTEST_SKIP() << "one registry view only: the process does not run under WOW64";
    const std::wstring path = L"Software\\KajuForcedView";
    struct Row
    {
        const char* what;
        REGSAM callers;
        REGSAM other;
    } rows[] = {{"64-bit view", KEY_WOW64_64KEY, KEY_WOW64_32KEY}, {"32-bit view", KEY_WOW64_32KEY, KEY_WOW64_64KEY}};
    const std::wstring user = OwnUserSid();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        for (REGSAM view : {row.callers, row.other})
        {
            // The fixture's SetUp does not reach this root, so a copy from an aborted run is
            // removed here, in each view separately.
            RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), view, 0);
            HKEY key = CreateKey(HKEY_LOCAL_MACHINE, path, view);
            ASSERT_NE(nullptr, key);
            // The number marks whose copy it is, not which view it lies in: the caller's copy
            // holds 64 and the other 32 in both rows. In the "32-bit view" row, the 32-bit view
            // therefore holds 64.
            const DWORD content = view == row.callers ? 64 : 32;
            RegSetValueExW(key, L"Leftover", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&content), sizeof content);
            RegCloseKey(key);
        }
        ASSERT_EQ(32, ValueInView(HKEY_LOCAL_MACHINE, path, row.other, L"Leftover")) << "two separate copies";
        // The caller's copy: the user may read; nobody may write.
        SetKeyAccessInView(HKEY_LOCAL_MACHINE, path, row.callers, L"D:P(A;;KR;;;" + user + L")");
        // Taken before the forced call, so that the other copy's list can be compared with itself
        // afterwards, whatever entries it inherited.
        const std::wstring otherEntries = AllowEntriesInView(HKEY_LOCAL_MACHINE, path, row.other);
        HKEY readOnly = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE | row.callers, &readOnly));
        ASSERT_EQ(ERROR_ACCESS_DENIED, RegDeleteValueW(readOnly, L"Leftover")) << "the fixture must refuse";

        EXPECT_TRUE(DeleteRegistryValueForced(HKEY_LOCAL_MACHINE, path.c_str(), readOnly, L"Leftover"));
        RegCloseKey(readOnly);
        EXPECT_EQ(-1, ValueInView(HKEY_LOCAL_MACHINE, path, row.callers, L"Leftover")) << "the caller's copy";
        EXPECT_NE(std::wstring::npos,
                  AllowEntriesInView(HKEY_LOCAL_MACHINE, path, row.callers).find(L"S-1-5-32-544;"));
        // The other view's copy is neither changed nor handed over.
        EXPECT_EQ(32, ValueInView(HKEY_LOCAL_MACHINE, path, row.other, L"Leftover")) << "the other copy";
        EXPECT_EQ(Narrow(otherEntries), Narrow(AllowEntriesInView(HKEY_LOCAL_MACHINE, path, row.other)));

        for (REGSAM view : {row.callers, row.other})
            RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), view, 0);
    }
}

// SharedDlls is Windows' list of every program's shared files: its counts
// are written with the access it grants, and it is never taken over.
TEST_F(ForcedDeletion, SharedDllCountsAreWrittenWithTheAccessTheKeyGrants)
{
    // A fresh prefix may lack the key, and the opening below is expected to succeed.
    HKEY created = CreateKey(HKEY_LOCAL_MACHINE, SharedDllsKeyPath);
    ASSERT_NE(nullptr, created);
    RegCloseKey(created);
    const std::wstring object = std::wstring(L"MACHINE\\") + SharedDllsKeyPath;
    const DWORD count = 3;
    HKEY key = nullptr;
    ASSERT_TRUE(OpenSharedDllsKey(key, KEY_QUERY_VALUE | KEY_SET_VALUE));
    // A null count is refused even though the handle may write; the same call with a count of 3
    // then succeeds.
    EXPECT_FALSE(SetSharedDllCountForced(key, L"C:\\Program Files\\Common Files\\kaju.dll", REG_DWORD, nullptr));
    EXPECT_TRUE(SetSharedDllCountForced(key, L"C:\\Program Files\\Common Files\\kaju.dll", REG_DWORD, &count));
    RegCloseKey(key);

    // From here on everyone may read and nobody may write. The next call tries to store 4 and must
    // fail, so the 3 from above is still read back at the end.
    SetKeyAccess(object, L"D:P(A;;KR;;;WD)");
    key = nullptr;
    ASSERT_TRUE(OpenSharedDllsKey(key, KEY_QUERY_VALUE));
    const DWORD other = 4;
    std::string printed = StandardOutputOf([&] {
        EXPECT_FALSE(SetSharedDllCountForced(key, L"C:\\Program Files\\Common Files\\kaju.dll", REG_DWORD, &other));
    });
    RegCloseKey(key);
    EXPECT_EQ("", printed) << "no ownership was taken";
    EXPECT_EQ(std::wstring::npos, AllowEntriesInView(HKEY_LOCAL_MACHINE, SharedDllsKeyPath, KEY_WOW64_64KEY).find(
                                      L"S-1-5-32-544;"))
        << "the list of Windows' key is as it was";
    key = nullptr;
    ASSERT_TRUE(OpenSharedDllsKey(key, KEY_READ));
    DWORD stored = 0, size = sizeof stored;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"C:\\Program Files\\Common Files\\kaju.dll", nullptr, nullptr,
                                              reinterpret_cast<BYTE*>(&stored), &size));
    EXPECT_EQ(3u, stored);
    RegCloseKey(key);
    // Gives write access back. With the read-only list in place, the opening for KEY_SET_VALUE at
    // the top would fail when the test runs again in the same prefix.
    SetKeyAccess(object, L"D:P(A;;KA;;;WD)");
}

// Four keys are made and two are expected. AAA\Target is found, but the Target below it is not
// looked for. Other\target differs in case and is no match. The direct Target ends its level, so
// Zed, which sorts after it, is not searched.
TEST(FindRegistryKeys, FindsEachKeyOfTheNameOnceAndStopsAtIt)
{
    const std::wstring start = L"Software\\KajuFind\\";
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\KajuFind");
    for (const wchar_t* path : {L"AAA\\Target\\Below\\Target", L"Other\\target", L"Target", L"Zed\\Target"})
        RegCloseKey(CreateKey(HKEY_CURRENT_USER, start + path));

    std::vector<RegKeyLocation> found;
    FindRegistryKeysNamed(L"Target", start, found, HKEY_CURRENT_USER, KEY_READ);
    std::vector<std::wstring> paths;
    for (const RegKeyLocation& location : found)
    {
        // Each find carries its root both as a handle and as a name, and its path is relative to
        // that root, starting with the given start and ending in a backslash.
        EXPECT_EQ(HKEY_CURRENT_USER, location.root);
        EXPECT_EQ(L"HKEY_CURRENT_USER", location.rootName);
        paths.push_back(location.keyPath);
    }
    // Found keys are not searched further; the level ends at a direct match.
    EXPECT_EQ((std::vector<std::wstring>{start + L"AAA\\Target\\", start + L"Target\\"}), paths);

    found.clear();
    FindRegistryKeysNamed(L"Target", L"Software\\NoSuchKey\\", found, HKEY_CURRENT_USER, KEY_READ);
    EXPECT_TRUE(found.empty());
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\KajuFind");
}

namespace {

// A plain function serves as the launcher and has no other place for its record. The list is
// cleared before each hand-off that is checked, since it would otherwise keep growing over rows
// and tests.
std::vector<std::wstring> g_started;

bool RecordStart(const std::wstring& executable)
{
    // Reports success without starting anything, so the hand-off runs to its end and only the
    // chosen path is left to check.
    g_started.push_back(executable);
    return true;
}

std::wstring LastKey()
{
    // The Registry Editor reads this value when it starts and opens at the key it names. The tests
    // read an empty text as "nothing was written".
    return testsupport::RegText(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit",
                                L"LastKey");
}

// Wine's shell has no text for the editor's top node: the test loads it,
// and records which resource was asked for.
std::vector<std::wstring> g_asked;

HRESULT ComputerText(LPCWSTR source, LPWSTR out, UINT chars)
{
    g_asked.push_back(source);
    // Copies at most the given number of characters, the terminating zero included, so a short
    // buffer is not overrun.
    lstrcpynW(out, L"Computer", chars);
    return S_OK;
}

HRESULT NoText(LPCWSTR source, LPWSTR, UINT)
{
    // Records the request before failing, in the same list as the working loader.
    g_asked.push_back(source);
    return E_FAIL;
}

std::wstring PrefixVersion()
{
    // The Windows version chosen for the prefix, such as "win10" or "win81". It decides which
    // resource the tests expect.
    return testsupport::RegText(HKEY_CURRENT_USER, L"Software\\Wine", L"Version");
}

// The resource the top node's name comes from on this prefix's version.
// Empty when no resource is asked for (Ukrainian and Bulgarian users of
// Windows 10 get "Computer" as it is).
std::wstring ExpectedNodeResource()
{
    wchar_t language[16] = {};
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, language, 16);
    bool ukOrBg = lstrcmpW(language, L"uk") == 0 || lstrcmpW(language, L"bg") == 0;
    // Has to come before the next test, which also matches win10. Ukrainian on win10 gives an
    // empty text, Ukrainian on win81 still gives resource -33010, and a prefix set to neither
    // version gives -9216.
    if (PrefixVersion() == L"win10" && ukOrBg)
        return L"";
    if (PrefixVersion() == L"win10" || PrefixVersion() == L"win81") // 8.1: see MarkWindows81
        return L"@%SystemRoot%\\system32\\shell32.dll,-33010";
    // Wine's own "LocalizedString" names another text, so the classic one is used.
    return L"@%SystemRoot%\\system32\\shell32.dll,-9216";
}

// Wine keeps its registry's "CurrentVersion" at 6.1 whatever the prefix
// version; on the 8.1 prefix the test writes what Windows 8.1 has there.
void MarkWindows81()
{
    if (PrefixVersion() != L"win81")
        return;
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                                           KEY_SET_VALUE, &key));
    const wchar_t version[] = L"6.3";
    // The size counts bytes and includes the terminating zero: "6.3" is four characters of two
    // bytes, so 8.
    RegSetValueExW(key, L"CurrentVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof version);
    RegCloseKey(key);
}

// Installs a loader for the length of a scope, also when an assertion leaves the test early. The
// end of the scope sets null, not the loader that was there before, so an inner scope also ends
// the outer one's effect.
struct TextScope
{
    explicit TextScope(IndirectStringLoader loader) { SetIndirectStringLoader(loader); }
    ~TextScope() { SetIndirectStringLoader(nullptr); }
};

} // namespace

TEST(RegEditHandOff, WritesLastKeyAndChoosesTheEditor)
{
    MarkWindows81();
    TextScope text(&ComputerText);
    SetRegEditLauncher(&RecordStart);
    const std::wstring windows = ShellFolder(CSIDL_WINDOWS);
    const std::wstring system32Bit = ShellFolder(CSIDL_SYSTEMX86);
    // One key per view, each missing from the other on a system with two views. This is what lets
    // the rows tell whether the right view was searched.
    RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, L"Software\\KajuView64", KEY_WOW64_64KEY));
    RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, L"Software\\KajuView32", KEY_WOW64_32KEY));
    const bool wow64 = [] {
        BOOL flag = FALSE;
        IsWow64Process(GetCurrentProcess(), &flag);
        return flag != FALSE;
    }();

    // A key that exists is handed to the editor of its view, and one that does not to the editor
    // in the 32-bit system folder. The last row asks for the 64-bit key with flag 0; outside WOW64
    // it gets -2 and is passed over.
    struct Row
    {
        const char* what;
        const wchar_t* path;
        int view; // -1: OpenKeyInRegEdit, 0/1: the Wow64 form with that flag
        std::wstring editor;
    } rows[] = {
        {"existing key", L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft", -1, windows + L"\\regedit.exe"},
        {"missing key", L"HKEY_CURRENT_USER\\Software\\KajuNoSuchKey", -1, system32Bit + L"\\regedit.exe"},
        {"leading backslash", L"\\HKEY_USERS\\.DEFAULT", -1, windows + L"\\regedit.exe"},
        {"64-bit view", L"HKEY_LOCAL_MACHINE\\Software\\KajuView64", 1, windows + L"\\regedit.exe"},
        {"32-bit view", L"HKEY_LOCAL_MACHINE\\Software\\KajuView32", 0, windows + L"\\SysWOW64\\regedit.exe"},
        {"key absent from the view", L"HKEY_LOCAL_MACHINE\\Software\\KajuView64", wow64 ? 0 : -2,
         system32Bit + L"\\regedit.exe"},
    };
    for (const Row& row : rows)
    {
        if (row.view == -2)
            continue;
        SCOPED_TRACE(row.what);
        // Removes the value of the row before, so that the text read back can come only from this
        // call.
        RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit",
                           L"LastKey");
        g_started.clear();
        g_asked.clear();
        EXPECT_TRUE(row.view < 0 ? OpenKeyInRegEdit(row.path) : OpenKeyInRegEditWow64(row.path, row.view));
        // The path is written just as it was given. The row with a leading backslash therefore
        // yields two in a row: Computer\\HKEY_USERS\.DEFAULT.
        EXPECT_EQ(L"Computer\\" + std::wstring(row.path), LastKey());
        const std::wstring resource = ExpectedNodeResource();
        // The text is asked for once per hand-off, or not at all where the name is fixed.
        ASSERT_EQ(resource.empty() ? 0u : 1u, g_asked.size());
        if (!resource.empty())
        {
            EXPECT_EQ(resource, g_asked[0]);
        }
        ASSERT_EQ(1u, g_started.size());
        // Compared without regard to case, because the spelling of a folder's name may differ
        // between the shell and the code under test.
        EXPECT_EQ(0, lstrcmpiW(row.editor.c_str(), g_started[0].c_str())) << Narrow(g_started[0]);
    }

    // Roots the editor hand-off does not know: nothing written, nothing started.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit",
                       L"LastKey");
    g_started.clear();
    EXPECT_FALSE(OpenKeyInRegEdit(L"HKEY_CLASSES_ROOT\\.txt"));
    EXPECT_FALSE(OpenKeyInRegEditWow64(L"HKEY_CURRENT_CONFIG\\System", TRUE));
    EXPECT_EQ(L"", LastKey());
    EXPECT_TRUE(g_started.empty());

    // Without the top node's text nothing is written or started either.
    if (!ExpectedNodeResource().empty())
    {
        // Run only where a resource is asked for; elsewhere the failing loader would not be called
        // and the hand-off would go through. It stands last because the end of this scope removes
        // the outer loader too.
        TextScope none(&NoText);
        EXPECT_FALSE(OpenKeyInRegEdit(L"HKEY_LOCAL_MACHINE\\SOFTWARE"));
        EXPECT_EQ(L"", LastKey());
        EXPECT_TRUE(g_started.empty());
    }
    // The next test counts on this: it starts the real editor without setting a launcher first.
    SetRegEditLauncher(nullptr);
}

TEST(RegEditHandOff, StartsTheRealEditorAndClosesItNextTime)
{
    TextScope text(&ComputerText);
    // No recorder is set at this point, so a real editor process starts.
    OpenKeyInRegEdit(L"HKEY_CURRENT_USER\\Software");
    HWND editor = nullptr;
    // The window appears some time after the start. The loop looks up to 200 times, 50 ms apart,
    // which is about 10 seconds.
    for (int i = 0; i < 200 && !editor; ++i, Sleep(50))
        editor = FindWindowW(L"RegEdit_RegEdit", nullptr);
    ASSERT_NE(nullptr, editor) << "the Registry Editor did not start";

    // The next hand-off closes the running editor before it starts a new one.
    SetRegEditLauncher(&RecordStart);
    // The recorder takes the place of the second start, so the old window is closed and no new
    // editor is left running after the test.
    OpenKeyInRegEdit(L"HKEY_CURRENT_USER\\Software\\Wine");
    SetRegEditLauncher(nullptr);
    bool closed = false;
    // Watches the handle found earlier instead of searching by class again, because closing takes
    // a while and only this one window matters.
    for (int i = 0; i < 200 && !closed; ++i, Sleep(50))
        closed = !IsWindow(editor);
    EXPECT_TRUE(closed);
}
