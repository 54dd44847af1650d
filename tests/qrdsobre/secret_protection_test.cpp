// The settings key and the client key file hold secrets: an ordinary user's
// token must not be able to read them. The token is the test process's own
// with the Administrators group made deny-only (a restricted token, as an
// ordinary user's is), and each object's access is judged against it by the
// system's AccessCheck, and by opening the key while impersonating it.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "qrdsobre/SecretProtection.h"
#include "qrdsobre/WebService.h"
#include "tests/qrdsobre/TestSupport.h"

using namespace qrdtest;

namespace {

const wchar_t kKeyPath[] = L"SOFTWARE\\Brivant\\QRDTLSCLI";
const wchar_t kKeyFile[] = L"C:\\secrets\\client.key";
const wchar_t kOtherFile[] = L"C:\\secrets\\other.txt";

// A token and its impersonation copy, for AccessCheck and ImpersonateLoggedOnUser.
class Token {
public:
    // restricted: with the Administrators group deny-only.
    explicit Token(bool restricted)
    {
        HANDLE process = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &process))
            return;
        HANDLE primary = process;
        if (restricted) {
            BYTE sid[SECURITY_MAX_SID_SIZE];
            DWORD size = sizeof sid;
            CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size);
            SID_AND_ATTRIBUTES denyOnly{sid, 0};
            primary = nullptr;
            CreateRestrictedToken(process, 0, 1, &denyOnly, 0, nullptr, 0, nullptr, &primary);
            CloseHandle(process);
        }
        if (primary) {
            DuplicateToken(primary, SecurityImpersonation, &token_);
            CloseHandle(primary);
        }
    }
    ~Token()
    {
        if (token_)
            CloseHandle(token_);
    }
    HANDLE get() const { return token_; }

    // Whether the token is granted `wanted` by the object's descriptor.
    bool Grants(HANDLE object, SE_OBJECT_TYPE type, ACCESS_MASK wanted, GENERIC_MAPPING mapping) const
    {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (GetSecurityInfo(object, type,
                            OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
            ADD_FAILURE() << "GetSecurityInfo " << GetLastError();
            return true;
        }
        MapGenericMask(&wanted, &mapping);
        PRIVILEGE_SET privileges{};
        DWORD privilegesSize = sizeof privileges, granted = 0;
        BOOL status = FALSE;
        const BOOL checked = AccessCheck(descriptor, token_, wanted, &mapping, &privileges, &privilegesSize,
                                         &granted, &status);
        LocalFree(descriptor);
        EXPECT_TRUE(checked) << "AccessCheck " << GetLastError();
        return !checked || status;
    }

private:
    HANDLE token_ = nullptr;
};

const GENERIC_MAPPING kKeyMapping{KEY_READ, KEY_WRITE, KEY_EXECUTE, KEY_ALL_ACCESS};
const GENERIC_MAPPING kFileMapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};

bool IsSid(PSID sid, WELL_KNOWN_SID_TYPE type)
{
    BYTE known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof known;
    return CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known);
}

// The object's access list allows SYSTEM and Administrators full access and
// nobody else anything; an entry inherited from the parent (the users' read
// access of HKLM\SOFTWARE) would be one more entry. (Wine keeps the entries
// but not the flag that marks the list as protected from inheritance.)
void ExpectAdminsAndSystemOnly(HANDLE object, SE_OBJECT_TYPE type, ACCESS_MASK full)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              GetSecurityInfo(object, type, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &descriptor));
    ASSERT_NE(nullptr, dacl);
    bool system = false, admins = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        ASSERT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType) << i;
        PSID sid = &ace->SidStart;
        EXPECT_TRUE(IsSid(sid, WinLocalSystemSid) || IsSid(sid, WinBuiltinAdministratorsSid)) << i;
        EXPECT_EQ(full, ace->Mask & full) << i;
        system |= IsSid(sid, WinLocalSystemSid);
        admins |= IsSid(sid, WinBuiltinAdministratorsSid);
    }
    EXPECT_TRUE(system);
    EXPECT_TRUE(admins);
    LocalFree(descriptor);
}

// Whether the system keeps an access list given to an object as it was given:
// the protected flag of a key's list, the entries of a file's list. Wine keeps
// neither (a file's list is rebuilt from its Unix permissions).
bool KeepsProtectedKeyLists()
{
    PSECURITY_DESCRIPTOR wanted = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KA;;;BA)", SDDL_REVISION_1, &wanted, nullptr);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, wanted, FALSE};
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\QrdProbe", 0, nullptr, 0, KEY_ALL_ACCESS, &attributes, &key, nullptr);
    LocalFree(wanted);
    if (!key)
        return false;
    PSECURITY_DESCRIPTOR got = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    const bool kept = GetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                      nullptr, &got) == ERROR_SUCCESS &&
                      GetSecurityDescriptorControl(got, &control, &revision) && (control & SE_DACL_PROTECTED);
    LocalFree(got);
    RegCloseKey(key);
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\QrdProbe");
    return kept;
}

bool KeepsFileLists()
{
    WriteFileText(L"C:\\secrets\\probe.txt", "probe");
    const HANDLE file = CreateFileW(L"C:\\secrets\\probe.txt", READ_CONTROL | WRITE_DAC, 0, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
    PSECURITY_DESCRIPTOR wanted = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;BA)", SDDL_REVISION_1, &wanted, nullptr);
    PACL dacl = nullptr, got = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const bool kept =
        SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS &&
        GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &got, nullptr, &descriptor) ==
            ERROR_SUCCESS &&
        got && got->AceCount == 1;
    LocalFree(descriptor);
    LocalFree(wanted);
    CloseHandle(file);
    DeleteFileW(L"C:\\secrets\\probe.txt");
    return kept;
}

class SecretProtectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ordinary_.get());
        ASSERT_TRUE(administrator_.get());
        RemoveSettingsKey();
        CreateDirectoryW(L"C:\\secrets", nullptr);
        RemoveFiles();
    }
    void TearDown() override
    {
        RemoveSettingsKey();
        RemoveFiles();
    }

    // The fixture's own files.
    static void RemoveFiles()
    {
        DeleteFileW(kKeyFile);
        DeleteFileW(kOtherFile);
    }

    static void RemoveSettingsKey()
    {
        // A test fixture's own key, made anew by each test.
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, KEY_WOW64_32KEY, 0);
    }
    static HKEY OpenKey(REGSAM access)
    {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, access | KEY_WOW64_32KEY, &key));
        return key;
    }
    // The key as an ordinary user's program opens it for reading.
    LONG OpenAsOrdinaryUser()
    {
        HKEY key = nullptr;
        EXPECT_TRUE(ImpersonateLoggedOnUser(ordinary_.get()));
        const LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, KEY_READ | KEY_WOW64_32KEY, &key);
        RevertToSelf();
        if (key)
            RegCloseKey(key);
        return result;
    }
    void ExpectKeyForAdministratorsOnly()
    {
        HKEY key = OpenKey(READ_CONTROL);
        ASSERT_NE(nullptr, key);
        ExpectAdminsAndSystemOnly(key, SE_REGISTRY_KEY, KEY_ALL_ACCESS);
        EXPECT_FALSE(ordinary_.Grants(key, SE_REGISTRY_KEY, KEY_READ, kKeyMapping));
        EXPECT_TRUE(administrator_.Grants(key, SE_REGISTRY_KEY, KEY_READ | KEY_WRITE, kKeyMapping));
        RegCloseKey(key);
        EXPECT_EQ(ERROR_ACCESS_DENIED, OpenAsOrdinaryUser());
    }

    Token ordinary_{true}, administrator_{false};
};

TEST_F(SecretProtectionTest, ASettingsKeyMadeByTheProgramIsForAdministratorsOnly)
{
    ASSERT_EQ(1, qrd::SaveSetting("1/2/3/4/5", "psk_keys"));
    ExpectKeyForAdministratorsOnly();
    // The values stay what the tunnel's service reads.
    EXPECT_EQ("1/2/3/4/5", Setting("psk_keys"));
    ASSERT_EQ(1, qrd::SaveSetting("Segredo9", "key_pass"));
    EXPECT_EQ("Segredo9", Setting("key_pass"));
}

TEST_F(SecretProtectionTest, AnInheritedAccessListOfTheKeyIsReplaced)
{
    // As an older program or an installer left it: the inherited access list.
    HKEY key = OpenSettings(KEY_WOW64_32KEY);
    ASSERT_NE(nullptr, key);
    RegCloseKey(key);
    PutSetting("psk_keys", "1/2/3/4/5");

    qrd::ProtectStoredSecrets(qrd::ServiceEndpoint());

    ExpectKeyForAdministratorsOnly();
    EXPECT_EQ("1/2/3/4/5", Setting("psk_keys"));
}

TEST_F(SecretProtectionTest, OnlyAPlainKeyFileOfOneNameGetsTheList)
{
    WriteFileText(kKeyFile, "-----BEGIN ENCRYPTED PRIVATE KEY-----\n");
    EXPECT_EQ(qrd::Protection::Protected, qrd::ProtectKeyFile("C:\\secrets\\client.key"));
    EXPECT_EQ("-----BEGIN ENCRYPTED PRIVATE KEY-----\n", ReadFileText(kKeyFile));
    DeleteFileW(kKeyFile);

    // client.key as a second name of another file: a new list would land on that file.
    WriteFileText(kOtherFile, "not a key");
    ASSERT_TRUE(CreateHardLinkW(kKeyFile, kOtherFile, nullptr));
    EXPECT_EQ(qrd::Protection::Refused, qrd::ProtectKeyFile("C:\\secrets\\client.key"));
    const HANDLE other = CreateFileW(kOtherFile, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, other);
    EXPECT_TRUE(ordinary_.Grants(other, SE_FILE_OBJECT, FILE_GENERIC_READ, kFileMapping));
    CloseHandle(other);
    DeleteFileW(kKeyFile);

    // A folder of that name is no key file either.
    ASSERT_TRUE(CreateDirectoryW(kKeyFile, nullptr));
    EXPECT_NE(qrd::Protection::Protected, qrd::ProtectKeyFile("C:\\secrets\\client.key"));
    RemoveDirectoryW(kKeyFile);

    EXPECT_EQ(qrd::Protection::Absent, qrd::ProtectKeyFile("C:\\secrets\\client.key"));
    EXPECT_EQ(qrd::Protection::Absent, qrd::ProtectSettingsKey());
}

TEST_F(SecretProtectionTest, TheKeyFileIsForAdministratorsOnly)
{
    if (!KeepsFileLists())
        GTEST_SKIP() << "this system keeps no access list of a file (Wine rebuilds it from the Unix permissions)";
    WriteFileText(kKeyFile, "-----BEGIN ENCRYPTED PRIVATE KEY-----\n");
    qrd::ServiceEndpoint endpoint;
    endpoint.keyPath = "C:\\secrets\\client.key";
    qrd::ProtectStoredSecrets(endpoint);
    const HANDLE file = CreateFileW(kKeyFile, READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    ExpectAdminsAndSystemOnly(file, SE_FILE_OBJECT, FILE_ALL_ACCESS);
    EXPECT_FALSE(ordinary_.Grants(file, SE_FILE_OBJECT, FILE_GENERIC_READ, kFileMapping));
    EXPECT_TRUE(administrator_.Grants(file, SE_FILE_OBJECT, FILE_GENERIC_READ, kFileMapping));
    CloseHandle(file);
}

TEST_F(SecretProtectionTest, AnAccessListOfTheInstallersOwnIsKept)
{
    if (!KeepsProtectedKeyLists())
        GTEST_SKIP() << "this system does not keep a key's access list as protected (Wine drops the flag)";
    // Protected from inheritance, and also letting the users read.
    PSECURITY_DESCRIPTOR own = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;BU)",
                                                                     SDDL_REVISION_1, &own, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, own, FALSE};
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                                             &attributes, &key, nullptr));
    LocalFree(own);
    RegCloseKey(key);
    EXPECT_EQ(qrd::Protection::Kept, qrd::ProtectSettingsKey());
    key = OpenKey(READ_CONTROL);
    EXPECT_TRUE(ordinary_.Grants(key, SE_REGISTRY_KEY, KEY_READ, kKeyMapping));
    RegCloseKey(key);
}

} // namespace
