// The update feed and what the check does with it, without a window: the
// version compare, the feed's texts by web language, which addresses may be
// opened, the checked start of a downloaded setup, the Run-key snapshots,
// and the helper's logon task against the program folder's rights.
#include "tests/common/WinTestSupport.h"
#include "shell/AutorunWatch.h"
#include "shell/HelperUtils.h"
#include "shell/UpdateDownload.h"
#include "shell/UpdateFeed.h"
#include "core/OptionsSettings.h"
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <aclapi.h>
#include <sddl.h>
#include <wincrypt.h>

#include "shell/SetupSignature.h"
#include "core/SettingsStore.h"

namespace {

TEST(UpdateFeed, VersionsCompareFromMajorToRevision)
{
    const WORD own[4] = {2, 5, 0, 0};
    struct Case {
        const wchar_t *feed;
        bool newer;
    } cases[] = {
        {L"2.4.9.9", false},   // a greater build number does not outrank a smaller minor one
        {L"2.5.0.0", false}, {L"2.5.0.1", true}, {L"2.5.1", true},  {L"3.0.0.0", true},
        {L"1.99.99.99", false}, {L"", false},   {L"2.6", true},   {L"abc", false},
    };
    // The row has to stay a reference into the array, because the message gets its number by
    // subtracting addresses; with a copy the subtraction would mean nothing. The number stands in
    // for the wide text, which a narrow message stream does not print as text.
    for (const Case &c : cases)
        EXPECT_EQ(c.newer, IsNewerVersion(ParseFeedVersion(c.feed), own)) << "feed version #" << (&c - cases);
}

// The older release comes first, so taking the first INFO would give 2.4.0.0. The GER block has no
// BUTTON_ICO and no BUTTON_TARGET and orders its elements differently from ENG, which makes the
// promo values a mix of both blocks.
const char kFeed[] = R"(<?xml version="1.0" encoding="utf-8"?>
<UNINSTALLER>
  <INFO><VERSION>2.4.0.0</VERSION></INFO>
  <INFO><VERSION>2.6.0.0</VERSION><DOWNLOAD>https://example.test/setup.exe</DOWNLOAD>
        <DOWNLOADPRO>https://example.test/pro.exe</DOWNLOADPRO><SHA256>ab</SHA256></INFO>
  <ENG><WHATSNEWURL>https://example.test/new</WHATSNEWURL><BUTTON_ICO>https://example.test/b.bmp</BUTTON_ICO>
       <BUTTON_TEXT>Get Pro</BUTTON_TEXT><BUTTON_TARGET>https://example.test/pro</BUTTON_TARGET></ENG>
  <GER><BUTTON_TEXT>Pro kaufen &#228;</BUTTON_TEXT><WHATSNEWURL>https://example.test/neu</WHATSNEWURL></GER>
</UNINSTALLER>)";

TEST(UpdateFeed, LastReleaseWinsAndTextsFallBackToEnglish)
{
    UpdateFeed feed;
    ASSERT_TRUE(ParseUpdateFeed(kFeed, feed));
    ASSERT_TRUE(feed.hasRelease);
    EXPECT_EQ(L"2.6.0.0", feed.release.version);
    EXPECT_EQ(L"https://example.test/pro.exe", feed.release.downloadPro);
    EXPECT_EQ(L"https://example.test/neu", FeedText(feed, L"GER", L"WHATSNEWURL"));
    // There is no FRA block at all, so the whole language falls back, while GER above keeps its
    // own address.
    EXPECT_EQ(L"https://example.test/new", FeedText(feed, L"FRA", L"WHATSNEWURL"));
    // The fallback works value by value: the caption comes from GER, with its numeric character
    // reference decoded, while the target and the icon GER lacks come from ENG.
    PromoValues promo = SelectPromoValues(feed, L"GER");
    EXPECT_EQ(L"Pro kaufen \u00e4", promo.caption);
    EXPECT_EQ(L"https://example.test/pro", promo.target);   // from ENG
    EXPECT_TRUE(promo.hasIcon && promo.hasTarget);
    EXPECT_FALSE(ParseUpdateFeed("not xml <", feed));
}

// The feed comes from the network: what is no feed, or would cost without
// bound (the parser's depth is the update thread's stack), is refused.
TEST(UpdateFeed, HostileFeedsAreRefused)
{
    // The nested text and the release are built once, outside the table; the release is
    // well-formed and goes into several rows, so each refusal there is down to what surrounds it.
    const std::string nested = testsupport::NestedFeed("UNINSTALLER", 25000);
    const std::string release = "<INFO><VERSION>9.0.0.0</VERSION></INFO>";
    // The oversized row is well-formed, so only its size can get it refused: its XML comment alone
    // holds 2u << 20 = 2,097,152 characters. The zeros are built with an explicit length, because
    // a plain literal would end at its first null and test an empty feed instead.
    const struct
    {
        const char* name;
        std::string text;
        bool parses;
    } cases[] = {
        {"a feed", "<UNINSTALLER>" + release + "</UNINSTALLER>", true},
        {"nested 25,000 deep", nested, false},
        {"all zeros", std::string(4096, '\0'), false},
        {"two roots", "<UNINSTALLER>" + release + "</UNINSTALLER><UNINSTALLER></UNINSTALLER>", false},
        {"mismatched closing tag", "<UNINSTALLER><INFO><VERSION>9.0</VERSON></INFO></UNINSTALLER>", false},
        {"over a megabyte", "<UNINSTALLER>" + release + "<!--" + std::string(2u << 20, 'x') + "--></UNINSTALLER>",
         false},
    };
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring file = std::wstring(temp) + L"hostile-feed.xml";
    for (const auto& c : cases)
    {
        // Bounded: a missing depth bound overflows the parser's stack, which
        // Wine may answer by hanging rather than by ending the program.
        UpdateFeed feed, fromFile;
        // Both results start as the opposite of what is expected, so a call that never assigned
        // them fails the row instead of passing by chance.
        bool parsed = !c.parses, read = !c.parses;
        // The stream is a temporary that is destroyed at the end of this statement, so the bytes
        // are flushed and the file is closed before ReadUpdateFeedFile opens it. Truncating drops
        // the previous row's text, which may be longer.
        std::ofstream(file.c_str(), std::ios::binary | std::ios::trunc) << c.text;
        testsupport::RunBoundedOrEnd(c.name, [&] {
            parsed = ParseUpdateFeed(c.text, feed);
            read = ReadUpdateFeedFile(file, fromFile);
        });
        EXPECT_EQ(c.parses, parsed) << c.name;
        // A refused feed must not leave a release behind either: in the rows with two roots or
        // with the large comment, a valid INFO comes before the part that gets the feed refused.
        EXPECT_EQ(c.parses, feed.hasRelease) << c.name;
        EXPECT_EQ(c.parses, read) << c.name << " (file)";
    }
    DeleteFileW(file.c_str());
}

// A web scheme in either case is accepted, but the scheme alone is not enough: an address with
// nothing after it, or with a quote and a space in its path, is refused too.
TEST(UpdateFeed, OnlyWebAddressesAreOpened)
{
    struct Case {
        const wchar_t *url;
        bool web;
    } cases[] = {
        {L"https://www.kajuuninstaller.com/", true}, {L"HTTP://example.test/a", true},
        {L"file:///C:/Windows/System32/calc.exe", false}, {L"C:\\Windows\\notepad.exe", false},
        {L"javascript:alert(1)", false}, {L"ms-settings:", false}, {L"https://", false},
        {L"http://a.test/\" /evil", false}, {L"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.web, IsWebAddress(c.url)) << "address #" << (&c - cases);
}

// Plain http passes only for the loopback address, with or without regard to its port. The last
// address begins with the same digits but names another host, so comparing only the start of the
// host would wrongly accept it.
TEST(UpdateFeed, SetupHashesAreTrustedOverHttpsOrFromThisMachine)
{
    EXPECT_TRUE(IsTrustedFeedAddress(L"https://www.kajuuninstaller.com/update.xml"));
    EXPECT_TRUE(IsTrustedFeedAddress(L"http://127.0.0.1:8080/update.xml"));
    EXPECT_FALSE(IsTrustedFeedAddress(L"http://www.kajuuninstaller.com/update.xml"));
    EXPECT_FALSE(IsTrustedFeedAddress(L"http://127.0.0.1.evil.test/update.xml"));
}

const wchar_t kSettingsKey[] = L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\General";

// A value of the machine's General settings (32-bit view); null deletes it.
void SetMachineGeneral(const wchar_t *name, const wchar_t *text)
{
    HKEY key = nullptr;
    // A failed ASSERT leaves only this helper, not the test that called it, and it needs a
    // function returning void. The create call opens the key when it is already there.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0,
                                             KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr));
    // Null and empty text differ here: null removes the value, while empty text stores a string of
    // (0 + 1) * 2 = 2 bytes, just its terminator. The feed address test relies on this for its row
    // with an empty setting.
    if (text)
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text),
                       static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    else
        RegDeleteValueW(key, name);
    RegCloseKey(key);
}

// What the elevated program fetches and runs is steered by the machine's
// settings alone: any program of the user can write the user's own.
TEST(UpdateFeed, OnlyTheMachineSettingsChooseTheFeedAndTheSigner)
{
    // The user's settings get values that would show up in the results if they were read; the
    // machine's values are then removed, so the built-in defaults are the only right answer.
    ASSERT_TRUE(WriteGeneralString(L"Update Feed URL", L"https://attacker.example/update.xml"));
    ASSERT_TRUE(WriteGeneralString(L"Update Setup Signer", L"Attacker"));
    SetMachineGeneral(L"Update Feed URL", nullptr);
    SetMachineGeneral(L"Update Setup Signer", nullptr);
    EXPECT_EQ(DefaultUpdateFeedUrl, ReadUpdateFeedUrl()) << "the user's setting is not read";
    EXPECT_EQ(L"ZN Kaju Group", ReadUpdateSetupSigner()) << "the product's publisher by default";
    // An accepted address comes back unchanged and a refused one is replaced by the default. A bad
    // machine setting therefore does not leave the check without an address.
    const struct {
        const wchar_t *machine;
        const wchar_t *used;
    } feeds[] = {
        {L"https://mirror.example/update.xml", L"https://mirror.example/update.xml"},
        {L"http://127.0.0.1:8080/update.xml", L"http://127.0.0.1:8080/update.xml"},
        {L"http://mirror.example/update.xml", DefaultUpdateFeedUrl},   // plain http from elsewhere
        {L"file:///C:/feed.xml", DefaultUpdateFeedUrl},
        {L"", DefaultUpdateFeedUrl},
    };
    for (const auto &feed : feeds) {
        SetMachineGeneral(L"Update Feed URL", feed.machine);
        EXPECT_EQ(feed.used, ReadUpdateFeedUrl()) << "machine setting #" << (&feed - feeds);
    }
    SetMachineGeneral(L"Update Setup Signer", L"Other Publisher");
    EXPECT_EQ(L"Other Publisher", ReadUpdateSetupSigner());
    SetMachineGeneral(L"Update Feed URL", nullptr);
    SetMachineGeneral(L"Update Setup Signer", nullptr);
    std::wstring left;
    EXPECT_FALSE(ReadMachineSettingString(L"General", L"Update Feed URL", left)) << "no default written";
}

// The trailing backslash lets a file name be appended directly.
const std::wstring kSetups = L"C:\\testdata\\";

// The store argument is the location flag, machine or user, and the certificate goes into the Root
// store there. A missing file reads as no bytes and is reported as a failure.
bool AddRootCertificate(DWORD store, const std::wstring &der)
{
    std::ifstream in(der.c_str(), std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them this line would
    // declare a function instead of a string.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, store, L"Root");
    if (!root || bytes.empty())
        return false;
    // Replacing an existing certificate lets the call succeed again when an earlier run already
    // added it.
    BOOL added = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING,
                                                  reinterpret_cast<const BYTE *>(bytes.data()),
                                                  static_cast<DWORD>(bytes.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                  nullptr);
    CertCloseStore(root, 0);
    return added != FALSE;
}

// Each byte becomes one wide character with no decoding, which is right for plain ASCII such as a
// hex digest. Line ends are kept, so a digest file must hold its 64 digits and nothing after them.
std::wstring ReadText(const std::wstring &path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::wstring(text.begin(), text.end());
}

// Setups signed in the build (make_signed_setups.py); the test root is
// trusted by this prefix's machine store. The setup is a stand-in that
// records its start in a file.
class SetupStart : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(AddRootCertificate(CERT_SYSTEM_STORE_LOCAL_MACHINE, kSetups + L"test-root.der"));
    }
    void SetUp() override
    {
        // Every test gets a new folder, so the setup's fixed file name cannot collide with one
        // left by another test.
        folder = MakePrivateDownloadFolder();
        ASSERT_FALSE(folder.empty());
        setup = folder + L"\\ZNUSetup.exe";
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        record = std::wstring(temp) + L"setup-started.txt";
        // A started process inherits the environment as it is at that moment, so the path must be
        // set before any setup starts.
        SetEnvironmentVariableW(L"KAJU_MMC_RECORD", record.c_str());
    }
    void TearDown() override
    {
        // The setup goes before its folder, because RemoveDirectoryW removes only an empty folder.
        DeleteFileW(setup.c_str());
        RemoveDirectoryW(folder.c_str());
        DeleteFileW(record.c_str());
    }
    // The setup as downloaded.
    void Download(const wchar_t *name)
    {
        DeleteFileW(setup.c_str());
        ASSERT_TRUE(CopyFileW((kSetups + name).c_str(), setup.c_str(), FALSE));
    }
    // The setup runs on its own after it is started, so its record may appear later; the file's
    // existence is the signal, not its contents.
    bool SetupRan()
    {
        // Subtracting unsigned tick counts stays right when the counter wraps: a start of
        // 0xFFFFFFF0 and a present count of 0x10 give 0x20, or 32 milliseconds.
        for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(50))
            if (GetFileAttributesW(record.c_str()) != INVALID_FILE_ATTRIBUTES)
                return true;
        return false;
    }
    std::wstring folder, setup, record;
};

TEST_F(SetupStart, PrivateFoldersAreNewAndInTheWindowsTemporaryFolder)
{
    std::wstring other = MakePrivateDownloadFolder();
    EXPECT_NE(folder, other);
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    // With a Windows folder of C:\windows (10 characters) the expected start is 10 + 17 = 27
    // characters long, and the whole path 27 + 32 = 59. The 32 hex digits carry 4 bits each, which
    // gives the 128 bits.
    const std::wstring expected = std::wstring(windows) + L"\\Temp\\KajuUpdate-";
    // Only the start is compared, and without case, as Windows paths do not depend on it.
    EXPECT_EQ(0, _wcsnicmp(expected.c_str(), other.c_str(), expected.size())) << std::string(other.begin(), other.end());
    EXPECT_EQ(expected.size() + 32, other.size()) << "a 128-bit random name";
    // TearDown knows only the fixture's own folder, so this second one is removed here.
    RemoveDirectoryW(other.c_str());
}

// Only a setup signed by the signer the machine's settings name, under a
// root the machine trusts, unchanged since, starts; a digest in the feed
// must match as well.
TEST_F(SetupStart, OnlyAnUnchangedSetupOfTheNamedSignerStarts)
{
    const std::wstring digest = ReadText(kSetups + L"setup-signed.sha256");
    ASSERT_EQ(64u, digest.size());
    std::wstring wrong = digest;
    // The changed digit is sure to differ, as 0 becomes 1 and anything else becomes 0. The text
    // stays 64 hex digits long, so the mismatch comes from its value and not from its form.
    wrong[0] = wrong[0] == L'0' ? L'1' : L'0';
    // An empty digest means the feed gave none, and the signature alone decides. The signer's name
    // must match exactly, case included, and the file refused as WrongSigner starts once its own
    // signer is the one named.
    const struct {
        const wchar_t *file;
        std::wstring sha256;
        const wchar_t *signer;
        SetupCheck expected;
    } cases[] = {
        {L"setup-signed.exe", L"", L"ZN Kaju Group", SetupCheck::Started},
        {L"setup-signed.exe", digest, L"ZN Kaju Group", SetupCheck::Started},
        {L"setup-signed.exe", wrong, L"ZN Kaju Group", SetupCheck::Mismatch},
        {L"setup-unsigned.exe", L"", L"ZN Kaju Group", SetupCheck::NotSigned},
        {L"setup-tampered.exe", L"", L"ZN Kaju Group", SetupCheck::BadSignature},
        {L"setup-other.exe", L"", L"ZN Kaju Group", SetupCheck::WrongSigner},
        {L"setup-other.exe", L"", L"Other Publisher", SetupCheck::Started},
        {L"setup-signed.exe", L"", L"zn kaju group", SetupCheck::WrongSigner},
        // The same signer's name under a root that no store of the machine
        // holds. (Wine's WinVerifyTrust accepts it; the machine's chain does not.)
        {L"setup-foreign.exe", L"", L"ZN Kaju Group", SetupCheck::Untrusted},
    };
    for (const auto &c : cases) {
        // The row number tells apart the rows that use the same file, and the narrow copy of the
        // name can go into the test messages.
        const std::string name = std::string(c.file, c.file + wcslen(c.file)) + " #" + std::to_string(&c - cases);
        Download(c.file);
        // The record of an earlier start would make SetupRan succeed at once and make a refused
        // setup look as if it had run.
        DeleteFileW(record.c_str());
        EXPECT_EQ(c.expected, StartVerifiedSetup(setup, c.sha256, c.signer)) << name;
        // Waiting for the record here also keeps a late one from turning up in the next row, after
        // that row's delete.
        if (c.expected == SetupCheck::Started)
            EXPECT_TRUE(SetupRan()) << name;
        else
            EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(record.c_str())) << name << " ran";
    }
}

// A root in the user's own store counts for nothing: any program of the
// user can put one there.
TEST_F(SetupStart, ARootThatOnlyTheUserTrustsDoesNotCount)
{
    // The same file is refused in the test above without this root, so the answer must stay the
    // same after the user's store gains it.
    ASSERT_TRUE(AddRootCertificate(CERT_SYSTEM_STORE_CURRENT_USER, kSetups + L"other-root.der"));
    Download(L"setup-foreign.exe");
    EXPECT_EQ(SetupCheck::Untrusted, StartVerifiedSetup(setup, L"", L"ZN Kaju Group"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(record.c_str()));
}

// A setup changed after it was signed is refused, even when the feed's
// digest describes the changed file.
TEST_F(SetupStart, ATamperedSetupIsRefusedWhateverItsDigest)
{
    Download(L"setup-signed.exe");
    HANDLE f = CreateFileW(setup.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, f);
    // One byte at offset 0x400 = 1024 is overwritten in place, so the file keeps its length and
    // only its content differs from what was signed.
    SetFilePointer(f, 0x400, nullptr, FILE_BEGIN);
    DWORD written = 0;
    WriteFile(f, "x", 1, &written, nullptr);
    // The handle shares nothing, so the file has to be closed before it can be opened for the
    // digest.
    CloseHandle(f);
    HANDLE changed = CreateFileW(setup.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    std::wstring digest;
    // With a digest that matches the changed file, the digest comparison has nothing to object to
    // and the signature is left as the only ground for refusal.
    ASSERT_TRUE(Sha256OfFile(changed, digest));
    CloseHandle(changed);
    EXPECT_EQ(SetupCheck::BadSignature, StartVerifiedSetup(setup, digest, L"ZN Kaju Group"))
        << "a feed that describes the changed file does not make it run";
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(record.c_str()));
}

TEST(AutorunWatch, OneChangePerReadAndOnlyByName)
{
    // A snapshot is a flat list of name, data, name, data. The rows share this one and run in
    // order, each starting from what the row before left, so its size goes 2, 4, 6, 6, 4, 6 and
    // rows cannot be moved or removed alone.
    AutorunSnapshot snapshot = {L"A", L"a.exe"};
    struct Case {
        AutorunSnapshot fresh;
        AutorunChange::Kind kind;
        const wchar_t *name;
        size_t snapshotSize;
    } cases[] = {
        {{L"A", L"a.exe", L"B", L"b.exe", L"C", L"c.exe"}, AutorunChange::Added, L"B", 4},
        {{L"A", L"a.exe", L"B", L"b.exe", L"C", L"c.exe"}, AutorunChange::Added, L"C", 6},
        {{L"A", L"changed.exe", L"B", L"b.exe", L"C", L"c.exe"}, AutorunChange::None, L"", 6},
        {{L"A", L"a.exe", L"C", L"c.exe"}, AutorunChange::Removed, L"B", 4},
        {{L"A", L"a.exe", L"c", L"c.exe"}, AutorunChange::Added, L"c", 6},   // names compare with case
    };
    for (const Case &c : cases) {
        // The call also takes the reported change into the snapshot, and only that one. The first
        // read has B and C new but reports B; the same read again reports C. In the last row C is
        // gone and c is new: the addition is reported first, and the 6 entries then still include
        // C.
        AutorunChange change = DiffAutorunSnapshot(snapshot, c.fresh);
        EXPECT_EQ(c.kind, change.kind) << "case #" << (&c - cases);
        EXPECT_EQ(c.name, change.name) << "case #" << (&c - cases);
        EXPECT_EQ(c.snapshotSize, snapshot.size()) << "case #" << (&c - cases);
    }
}

TEST(AutorunWatch, SnapshotsKeepTextsAndTheLowByteOfNumbers)
{
    const wchar_t *path = L"Software\\KajuTests\\Run";
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                             nullptr));
    // Sizes are in bytes with the terminator: 22 characters and the null make 23 * 2 = 46.
    RegSetValueExW(key, L"Tool", 0, REG_SZ, (const BYTE *)L"\"C:\\Tools\\tool.exe\" -x", 46);
    // The low byte of 0x1234 is 0x34, which is 52, and the snapshot holds it as decimal text.
    DWORD number = 0x1234;
    RegSetValueExW(key, L"Number", 0, REG_DWORD, (const BYTE *)&number, 4);
    // Neither this binary value nor the key's unnamed default value below is to appear in the
    // snapshot.
    RegSetValueExW(key, L"Blob", 0, REG_BINARY, (const BYTE *)"ab", 2);
    RegSetValueExW(key, nullptr, 0, REG_SZ, (const BYTE *)L"default", 16);
    RegCloseKey(key);
    AutorunSnapshot snapshot;
    ReadAutorunValues(HKEY_CURRENT_USER, path, snapshot);
    // The key goes before the checks, so a failed one does not leave it in the registry.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\KajuTests");
    // Pairs in the registry's own order, whatever it is.
    std::map<std::wstring, std::wstring> pairs;
    // Adding to i rather than subtracting from the size keeps the loop right for an empty
    // snapshot, where size() - 1 would wrap to a huge number.
    for (size_t i = 0; i + 1 < snapshot.size(); i += 2)
        pairs[snapshot[i]] = snapshot[i + 1];
    std::map<std::wstring, std::wstring> expected = {{L"Tool", L"\"C:\\Tools\\tool.exe\" -x"}, {L"Number", L"52"}};
    // The map would merge a name that was listed twice, so the length is checked as well: two
    // pairs are 4 entries.
    EXPECT_EQ(4u, snapshot.size());
    EXPECT_EQ(expected, pairs);
    AutorunChange change;
    change.kind = AutorunChange::Added;
    change.name = L"Unknown";
    change.data = L"C:\\nowhere\\missing.exe";
    // One space between name and suffix, whether the suffix brings its own or not.
    EXPECT_EQ(L"Unknown is set to auto start!", AutorunNoticeText(change, L" is set to auto start!"));
    EXPECT_EQ(L"Unknown will no longer auto-start!", AutorunNoticeText(change, L"will no longer auto-start!"));
}

// Rights of a program folder: only SYSTEM and Administrators may write and
// users read, or (usersMayWrite) everyone may write too. (Wine keeps a
// folder's rights as its Unix mode: the owner, who is this administrator,
// and everyone else.)
bool Protect(const std::wstring &path, bool usersMayWrite)
{
    // The P and the protected flag passed below cut the folder off from its parent's rights, which
    // could otherwise add write access the test does not want. OICI passes each entry on to the
    // files and folders inside.
    const wchar_t *sddl = usersMayWrite ? L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;WD)"
                                        : L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr))
        return false;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    // The list returned here points into the descriptor, so the descriptor may be freed only after
    // the rights have been set.
    GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    DWORD r = SetNamedSecurityInfoW(const_cast<wchar_t *>(path.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    dacl, nullptr);
    LocalFree(sd);
    return r == ERROR_SUCCESS;
}

TEST(HelperLink, ElevatedLogonTaskOnlyForAProtectedProgramFolder)
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder = exe;
    // Cutting at the last backslash leaves the folder: C:\t\a.exe becomes C:\t. The test changes
    // its own program folder because CreateHelperTask is given no path.
    folder.resize(folder.rfind(L'\\'));
    // TRUE removes the task, so a task left by an earlier run cannot be mistaken for one made
    // here.
    CreateHelperTask(TRUE);
    ASSERT_TRUE(Protect(folder, true));
    EXPECT_TRUE(options::IsChangeableByStandardUsers(folder));
    EXPECT_FALSE(CreateHelperTask(FALSE)) << "a folder that users can write gets no elevated task";
    // The flag starts as the opposite of the expected answer, so a query that did not set it would
    // be noticed.
    BOOL present = TRUE;
    ASSERT_TRUE(IsHelperTaskPresent(HelperTaskPath, present));
    EXPECT_FALSE(present);

    // This also takes back the write access given above, so the folder does not stay open to
    // everyone.
    ASSERT_TRUE(Protect(folder, false));
    EXPECT_FALSE(options::IsChangeableByStandardUsers(folder));
    EXPECT_TRUE(CreateHelperTask(FALSE));
    ASSERT_TRUE(IsHelperTaskPresent(HelperTaskPath, present));
    EXPECT_TRUE(present);
    EXPECT_TRUE(CreateHelperTask(TRUE));
    ASSERT_TRUE(IsHelperTaskPresent(HelperTaskPath, present));
    EXPECT_FALSE(present);
}

// The setting drives the task at a normal start: on registers, off deletes.
TEST(HelperLink, StartUpKeepsTheTaskToTheSetting)
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder = exe;
    folder.resize(folder.rfind(L'\\'));
    // The task is refused for a folder that users can write, so the rights are set here rather
    // than taken from whichever test ran before.
    ASSERT_TRUE(Protect(folder, false));
    const wchar_t *helperKey = L"Software\\ZN Kaju Group\\Kaju Uninstaller\\Helper";
    DWORD on = 1, off = 0;
    BOOL present = FALSE;
    RegSetKeyValueW(HKEY_CURRENT_USER, helperKey, L"HelperEnabled", REG_DWORD, &on, 4);
    // One call covers both directions: with the setting on it registers the task and marks the
    // helper as installed, and with it off, further down, it removes the task and still reports
    // success.
    EXPECT_TRUE(StartHelperAtLaunch());
    ASSERT_TRUE(IsHelperTaskPresent(HelperTaskPath, present));
    EXPECT_TRUE(present);
    DWORD installed = 0, size = 4;
    // The type filter makes a value stored as anything but a number fail here, and size must hold
    // the buffer's 4 bytes on entry.
    EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, helperKey, L"Installed", RRF_RT_REG_DWORD, nullptr,
                                          &installed, &size));
    EXPECT_EQ(1u, installed);
    RegSetKeyValueW(HKEY_CURRENT_USER, helperKey, L"HelperEnabled", REG_DWORD, &off, 4);
    EXPECT_TRUE(StartHelperAtLaunch());
    ASSERT_TRUE(IsHelperTaskPresent(HelperTaskPath, present));
    EXPECT_FALSE(present);
}

// Waits for a condition, polling, up to `limitMs`.
// The helper stand-in where KajuUnin starts its helper from: beside itself.
bool PlaceHelperBesideThisProgram()
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder = exe;
    folder.resize(folder.rfind(L'\\'));
    // FALSE lets the copy replace an existing file, so each test can place the helper for itself
    // without depending on their order.
    return CopyFileW(L"C:\\testdata\\KajuUninHelper.exe", (folder + L"\\KajuUninHelper.exe").c_str(), FALSE) != FALSE;
}

// The condition is tested before the time, so one that already holds returns without sleeping, and
// one that comes true during the last sleep still counts.
template <class F> bool WaitFor(F done, DWORD limitMs)
{
    for (DWORD start = GetTickCount(); !done(); Sleep(50))
        if (GetTickCount() - start > limitMs)
            return false;
    return true;
}

// The helper stand-in owns the mailslot; the main program's quit message
// reaches it as the 32-byte UTF-16 text with its null, and it ends.
TEST(HelperLink, QuitMessageReachesTheHelpersMailslot)
{
    ASSERT_TRUE(PlaceHelperBesideThisProgram());
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring record = std::wstring(temp) + L"helper-record.bin";
    // An old record would spoil the check below that nothing was recorded while no helper ran.
    DeleteFileW(record.c_str());
    SetEnvironmentVariableW(L"KAJU_HELPER_RECORD", record.c_str());

    // The two calls answer differently when no helper runs: stopping succeeds, as there is nothing
    // to stop, while sending the message itself fails for want of a mailslot.
    EXPECT_TRUE(StopHelperProcess(FALSE, TRUE)) << "no helper running: nothing to ask";
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(record.c_str()));
    EXPECT_FALSE(SendHelperQuit()) << "no mailslot without a helper";

    StartHelper();
    ASSERT_TRUE(WaitFor(
        [] {
            // Opening the mailslot for writing works only once its owner has made it, so this
            // polls for the helper being ready to receive. A mailslot's writer has to share
            // reading, because the owner holds the reading end.
            HANDLE slot = CreateFileW(HelperMailslotName().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
            if (slot == INVALID_HANDLE_VALUE)
                return false;
            CloseHandle(slot);
            return true;
        },
        60000))
        << "the helper made its mailslot";
    // The mailslot was seen open just before, so the message has somewhere to go; the wait that
    // follows then shows that the helper acted on it.
    EXPECT_TRUE(StopHelperProcess(FALSE, TRUE));
    EXPECT_TRUE(WaitFor(
        [] {
            HANDLE p = OpenProcessByExeName(L"KajuUninHelper.exe");
            if (p == INVALID_HANDLE_VALUE)
                return true;
            CloseHandle(p);
            return false;
        },
        60000))
        << "the helper ended on the quit message";
    HANDLE f = CreateFileW(record.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, f);
    // The buffer is larger than one message, so a second message or extra bytes in the record
    // would show as a count above 32.
    BYTE bytes[256];
    DWORD got = 0;
    ReadFile(f, bytes, sizeof(bytes), &got, nullptr);
    CloseHandle(f);
    ASSERT_EQ(32u, got) << "one message of 32 bytes";
    // The text has 15 characters, and with its null 16 * 2 = 32 bytes, so the comparison covers
    // the terminator too.
    EXPECT_EQ(0, memcmp(bytes, L"ZN_MESSAGE_QUIT", 32));
}

// The lookup hands back an open handle, which is closed at once because only its existence
// matters.
bool HelperRuns()
{
    HANDLE p = OpenProcessByExeName(L"KajuUninHelper.exe");
    if (p == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(p);
    return true;
}

bool SlotOpen()
{
    HANDLE slot = CreateFileW(HelperMailslotName().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (slot == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(slot);
    return true;
}

// Asking a running helper to quit: a quit that never reached it is a
// failure; a helper that took the message and closed its mailslot on its way
// out is not asked again, and that is a success.
TEST(HelperLink, StoppingTellsWhetherTheQuitReachedTheHelper)
{
    ASSERT_TRUE(PlaceHelperBesideThisProgram());
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The helper's end is controlled by this file: the test creates it when it wants the helper to
    // go, so the helper is sure to be still running when StopHelperProcess is called.
    const std::wstring release = std::wstring(temp) + L"helper-release";
    SetEnvironmentVariableW(L"KAJU_HELPER_RELEASE", release.c_str());
    SetEnvironmentVariableW(L"KAJU_HELPER_RECORD", (std::wstring(temp) + L"helper-record-2.bin").c_str());
    const struct {
        const char* what;
        const wchar_t* mode;
        BOOL answer;
    } runs[] = {{"a helper without its mailslot", L"nomailslot", FALSE},
                {"a helper that closes its mailslot and still runs", L"linger", TRUE}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        // A release file left from the previous run would let the new helper end at once, before
        // it could be asked to quit.
        DeleteFileW(release.c_str());
        // The mode has to be set before the start, since the helper gets its environment when it
        // is created.
        SetEnvironmentVariableW(L"KAJU_HELPER_MODE", run.mode);
        StartHelper();
        ASSERT_TRUE(WaitFor(HelperRuns, 60000)) << "the helper did not start";
        // Only the run that expects success has a mailslot to wait for. Asking before it exists
        // would fail for the wrong reason, and waiting for one in the other run would use up the
        // whole minute.
        if (run.answer)
            ASSERT_TRUE(WaitFor(SlotOpen, 60000)) << "the helper made no mailslot";
        EXPECT_EQ(run.answer, StopHelperProcess(FALSE, TRUE));
        // Creating the empty file is the signal, so its handle is closed straight away.
        CloseHandle(CreateFileW(release.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        // The next run looks for the helper by its program name alone, so one that was still
        // running would be taken for the new one.
        ASSERT_TRUE(WaitFor([] { return !HelperRuns(); }, 60000)) << "the helper did not end";
    }
    // Null removes the variable, so helpers started later from this process do not inherit the
    // last mode.
    SetEnvironmentVariableW(L"KAJU_HELPER_MODE", nullptr);
    DeleteFileW(release.c_str());
}

} // namespace
