// The helper feed under Wine, run by helper_feed_test.sh: downloads from the
// loopback HTTPS server (its request log and site folder are in C:\feed),
// with a clock the test sets; then the questions the feed answers, from feed
// files written into the data folder.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <rapidxml.hpp>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/common/WinTestSupport.h"
#include "core/LogFile.h"
#include "core/SettingsStore.h"
#include "helper/Sources/EventManager.h"
#include "helper/Sources/HelperFeed.h"
#include "helper/Sources/HelperGlobals.h"

namespace {

// 2030-01-01 00:00:00 UTC.
constexpr long long kNewYear2030 = 1893456000;
// Seconds since 1970 UTC, as every reading of the test clock returns them. The tests move it by
// hand and it keeps its value from one test to the next, so a test must set its own starting time
// before it asks the feed anything.
long long TestNow = kNewYear2030;
// Reads TestNow at each call, so once this function is installed a test moves the helper's time
// just by assigning the variable.
long long TestClock()
{
    return TestNow;
}

// Opened without a registry view flag, so it is written and deleted in the view of the test
// process itself, unlike the feed server setting, which names the 32-bit view.
const wchar_t kOwnUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{5D3F0C71-9A2E-4B68-A1C4-E07B3D92F816}_is1";

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps the length
// equal to the file's bytes, which LoggedDuring needs to use it as an offset.
std::string ReadAll(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts the lines that are exactly the cabinet's path; no log yet counts as 0. The tests take the
// count before an action and compare the difference, so requests of earlier tests do not matter.
int RequestCount()
{
    std::istringstream lines(ReadAll(L"C:\\feed\\requests.log"));
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line == "/kufhxml.cab";
    return count;
}

// Replaces whatever cabinet was served before. A failed ASSERT here only returns from this
// function: the calling test is marked failed but runs on.
void Serve(const wchar_t* cabinet)
{
    ASSERT_TRUE(CopyFileW((std::wstring(L"C:\\feed\\cabs\\") + cabinet).c_str(), L"C:\\feed\\site\\kufhxml.cab",
                          FALSE));
}

// Later requests for the cabinet then fail, but they still reach the request log, which is how a
// test can count failed attempts.
void ServeNothing()
{
    DeleteFileW(L"C:\\feed\\site\\kufhxml.cab");
}

// What the helper writes into its log while `action` runs (the logger runs
// for that while only).
template <class Action> std::string LoggedDuring(Action action)
{
    StartLogger();
    const std::wstring log = GetLogFilePath();
    // Taken once the logger has started, so that all earlier contents of the log can be cut off by
    // length.
    const size_t before = ReadAll(log).size();
    action();
    StopLogger();
    const std::string all = ReadAll(log);
    // The comparison also guards substr, which would throw if the log had become shorter than it
    // was before the action.
    return all.size() > before ? all.substr(before) : std::string();
}

std::wstring Setting(const wchar_t* section, const wchar_t* name)
{
    std::wstring value;
    ReadHelperString(section, name, value);
    return value;
}

// The section is appended directly to SettingsRoot, which must therefore end in a separator. The
// result is ignored, so deleting a value that does not exist is fine.
void DeleteSetting(const wchar_t* section, const wchar_t* name)
{
    RegDeleteKeyValueW(HKEY_CURRENT_USER, (std::wstring(SettingsRoot) + section).c_str(), name);
}

// The machine's Helper\"Feed Server" (32-bit view, where the setup writes).
void WriteMachineFeedServer(const wchar_t* host)
{
    HKEY key = nullptr;
    const std::wstring path = std::wstring(SettingsRoot) + L"Helper";
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr));
    // A null host removes the value, so that the built-in host applies. The size is in bytes and
    // includes the terminating null: "mirror.example" has 14 characters, so (14 + 1) * 2 = 30
    // bytes.
    if (host)
        RegSetValueExW(key, L"Feed Server", 0, REG_SZ, reinterpret_cast<const BYTE*>(host),
                       static_cast<DWORD>((wcslen(host) + 1) * 2));
    else
        RegDeleteValueW(key, L"Feed Server");
    RegCloseKey(key);
}

// Puts the test server's certificate authority into the machine's root store, because the
// downloads use HTTPS and the server's certificate must chain to a trusted root.
void TrustTestAuthority()
{
    const std::string pem = ReadAll(L"C:\\feed\\ca.crt");
    DWORD size = 0;
    // The first call has no buffer and only reports the decoded size; the second fills a buffer of
    // that size. The length 0 means that the text ends at its null.
    ASSERT_TRUE(CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr));
    std::string der(size, '\0');
    ASSERT_TRUE(CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(&der[0]),
                                     &size, nullptr, nullptr));
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    ASSERT_NE(nullptr, root);
    // Replacing an existing certificate lets the test run again in the same prefix without failing
    // or adding a second copy.
    EXPECT_TRUE(CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                 size, CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
    CertCloseStore(root, 0);
}

class FeedDownload : public ::testing::Test
{
protected:
    // Runs once before the first test of this fixture. Nothing puts the real clock back
    // afterwards.
    static void SetUpTestSuite()
    {
        SetClockForTests(TestClock);
    }

    void SetUp() override
    {
        char server[256] = {};
        // Skipping in SetUp also keeps the test body from running, so without the server no test
        // of this fixture touches the network.
        if (!GetEnvironmentVariableA("KAJU_FEED_SERVER", server, sizeof(server)))
            GTEST_SKIP() << "no feed server (run by helper_feed_test.sh)";
        // SetUp runs for each test, but the store needs the certificate only once per process.
        static bool trusted = false;
        if (!trusted)
        {
            TrustTestAuthority();
            trusted = true;
        }
        // Widens byte by byte, which is right only for ASCII host names.
        std::wstring host(server, server + strlen(server));
        WriteMachineFeedServer(host.c_str());
        EXPECT_EQ(L"https://" + host + L"/kufhxml.cab", FeedAddress());
        // With no uninstall key there is no installed version, so any version in a served feed
        // counts as an update and GetUpdateInfo answers whenever the feed could be read.
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kOwnUninstallKey);
    }

    // A day of its own for each test, so that no download gate carries over.
    static void StartDay(int day)
    {
        // Noon UTC of the day counted from 0: StartDay(0) is 1 January, StartDay(10) is 11 January
        // and StartDay(50) is 20 February 2030. The long long factor keeps the product out of
        // 32-bit arithmetic.
        TestNow = kNewYear2030 + day * 86400LL + 12 * 3600;
    }
};

TEST_F(FeedDownload, FetchedOncePerUniversalDay)
{
    StartDay(0);
    TestNow = kNewYear2030 + 86400 - 60;  // 23:59 UTC on 2030-01-01
    // The recorded date, the file and the parsed document can each stand in for a download, so all
    // three are cleared to make the first call fetch.
    DeleteSetting(L"Helper", L"Last Ad XML Download Time");
    DeleteFileW(FeedFilePath().c_str());
    FreeFeedDocument();
    Serve(L"v91.cab");
    const int before = RequestCount();

    std::shared_ptr<UpdateInfo> info = GetUpdateInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(L"9.1.0.0", info->latestVersion);
    // The key is absent, so the installed version is empty and only the added ".0" suffix remains.
    EXPECT_EQ(L".0", info->installedVersion);
    EXPECT_EQ(before + 1, RequestCount());
    EXPECT_EQ(L"2030-1-1", Setting(L"Helper", L"Last Ad XML Download Time"));

    // Later the same UTC day, and in a new process (nothing in memory): no fetch.
    Serve(L"v92.cab");
    // Now 23:59:50. The next call may use the document in memory; the one after FreeFeedDocument
    // has to read the file again. Version 9.2 is already being served, so an answer of 9.1 shows
    // that neither call fetched.
    TestNow += 50;
    ASSERT_TRUE(GetUpdateInfo());
    FreeFeedDocument();
    info = GetUpdateInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(L"9.1.0.0", info->latestVersion);
    EXPECT_EQ(before + 1, RequestCount());

    // Past midnight UTC: fetched again.
    TestNow += 20;
    // Now 00:00:10 on 2 January, 70 seconds after the first fetch: the date has changed and the
    // one-minute gate between attempts has passed as well.
    info = GetUpdateInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(L"9.2.0.0", info->latestVersion);
    EXPECT_EQ(before + 2, RequestCount());
    EXPECT_EQ(L"2030-1-2", Setting(L"Helper", L"Last Ad XML Download Time"));

    // The feed file deleted during the day: fetched again once the gate allows.
    DeleteFileW(FeedFilePath().c_str());
    // The recorded date is already today's and the parsed document was not freed, so it is the
    // missing file alone that makes a fetch due. 61 seconds take the clock past the gate.
    TestNow += 61;
    EXPECT_TRUE(GetUpdateInfo());
    EXPECT_EQ(before + 3, RequestCount());
}

TEST_F(FeedDownload, FailedFetchNotRepeatedWithinAMinute)
{
    StartDay(10);
    ServeNothing();
    const int before = RequestCount();
    EXPECT_FALSE(GetUpdateInfo());
    EXPECT_EQ(before + 1, RequestCount());
    // The failed attempt closes the gate just as a successful one does: at 59 seconds the call
    // returns without a request, and at exactly 60 the next one goes out.
    TestNow += 59;
    EXPECT_FALSE(GetUpdateInfo());
    EXPECT_EQ(before + 1, RequestCount());
    TestNow += 1;
    Serve(L"v91.cab");
    EXPECT_TRUE(GetUpdateInfo());
    EXPECT_EQ(before + 2, RequestCount());
    EXPECT_EQ(L"2030-1-11", Setting(L"Helper", L"Last Ad XML Download Time"));
}

TEST_F(FeedDownload, CabinetLeavingTheDataFolderIsRefused)
{
    StartDay(20);
    Serve(L"escape.cab");
    const int before = RequestCount();
    EXPECT_FALSE(GetUpdateInfo());
    EXPECT_EQ(before + 1, RequestCount());
    // The first cut removes the file name and the second the data folder's own name. The parent is
    // where the cabinet's entry would land if its path were followed out of the folder.
    const std::wstring dataFolder = FeedFilePath().substr(0, FeedFilePath().rfind(L'\\'));
    const std::wstring parent = dataFolder.substr(0, dataFolder.rfind(L'\\'));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((parent + L"\\escaped.txt").c_str()));
    // A refused cabinet must not be recorded as the day's download, or the helper would not try
    // again until the next day.
    EXPECT_NE(L"2030-1-21", Setting(L"Helper", L"Last Ad XML Download Time"));
}

TEST_F(FeedDownload, CabinetsTooLargeToFetchOrToUnpackAreRefused)
{
    StartDay(30);
    // Two separate limits: one on the bytes downloaded and one on the bytes unpacked, since a
    // small cabinet can expand to far more than its own size.
    const struct
    {
        const wchar_t* cabinet;
        const char* logged;
    } cases[] = {
        {L"oversize.cab", "The feed cabinet is larger than 1048576 bytes: refused"},
        {L"bomb.cab", "The feed cabinet unpacks to more than 1048576 bytes: refused"},
    };
    for (const auto& c : cases)
    {
        // An hour per case takes the clock past the gate left by the previous attempt, and
        // clearing the date, file and document makes each case fetch anew.
        TestNow += 3600;
        DeleteSetting(L"Helper", L"Last Ad XML Download Time");
        DeleteFileW(FeedFilePath().c_str());
        FreeFeedDocument();
        Serve(c.cabinet);
        const int before = RequestCount();
        const std::string logged = LoggedDuring([] { EXPECT_FALSE(GetUpdateInfo()); });
        EXPECT_EQ(before + 1, RequestCount());
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(FeedFilePath().c_str())) << "nothing unpacked stays";
        EXPECT_NE(std::string::npos, logged.find(c.logged)) << "the log says why; it holds:\n" << logged;
    }
}

// The questions, from a feed file of today (no network).
class FeedQuestions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetClockForTests(TestClock);
        TestNow = kNewYear2030 + 40 * 86400LL + 12 * 3600;
        // Recording today's UTC date makes the feed file count as downloaded today, so the
        // questions are answered from what Feed writes and no request is made.
        WriteHelperString(L"Helper", L"Last Ad XML Download Time",
                          DateText::FromTimeUtc(TestNow).Text().c_str());
        WriteHelperString(L"General", L"WebLang", L"ENG");
        // Three starts are the fewest with which an advert is due. With the deletions below, every
        // test begins with nothing shown or announced yet.
        WriteSettingDword(L"General", L"Times Started SLA", 3);
        DeleteSetting(L"Helper", L"LastAdvertDate");
        DeleteSetting(L"Helper", L"LastCampaignName");
        DeleteSetting(L"Helper", L"LastNotificationDate");
        DeleteSetting(L"Helper", L"Last Version Notification");
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kOwnUninstallKey);
    }

    // The temporary stream closes at the end of its statement, so the file is complete before
    // anything reads it. Freeing the document makes the next question parse the new text instead
    // of answering from the old one.
    static void Feed(const std::string& xml)
    {
        std::ofstream(FeedFilePath().c_str(), std::ios::binary) << xml;
        FreeFeedDocument();
    }

    static void Installed(const wchar_t* version)
    {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kOwnUninstallKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &key, nullptr));
        RegSetValueExW(key, L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                       static_cast<DWORD>((wcslen(version) + 1) * 2));
        RegCloseKey(key);
    }

    static std::string Version(const char* version)
    {
        return std::string("<UNINSTALLER><INFO><VERSION>") + version + "</VERSION></INFO></UNINSTALLER>";
    }
};

TEST_F(FeedQuestions, InstalledVersionGetsOneSuffixAndAnyDifferenceCounts)
{
    struct Row
    {
        const wchar_t* installed;  // null: no uninstall key
        const char* feed;
        bool offered;
    };
    const Row rows[] = {
        {L"4.0", "4.0.0", false},   {L"4.0", "4.0.0.0", true}, {L"4.0.1", "4.0.1.0", false},
        {L"4.0.1.0", "4.0.1.0", false}, {L"5.0.0.0", "4.0.0.0", true}, {nullptr, "4.0.0.0", true},
    };
    for (const Row& row : rows)
    {
        // Removed for each row, or the last row, which has no key, would still find the version
        // written by the row before it.
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kOwnUninstallKey);
        if (row.installed)
            Installed(row.installed);
        Feed(Version(row.feed));
        EXPECT_EQ(row.offered, GetUpdateInfo() != nullptr) << row.feed;
    }
}

TEST_F(FeedQuestions, AdvertInTheUserLanguageElseEnglish)
{
    const std::string feed =
        "<UNINSTALLER><KUHELPER_AD><NAME>Spring</NAME></KUHELPER_AD>"
        "<ENG><KUH_AD_IMG>https://a/eng.png</KUH_AD_IMG><KUH_AD_LINK>https://a/eng</KUH_AD_LINK></ENG>"
        "<FRA><KUH_AD_IMG>https://a/fra.png</KUH_AD_IMG><KUH_AD_LINK>https://a/fra</KUH_AD_LINK></FRA>"
        "</UNINSTALLER>";
    Feed(feed);
    struct Row
    {
        const wchar_t* language;
        const char* picture;
    };
    for (const Row& row : {Row{L"FRA", "https://a/fra.png"}, Row{L"DEU", "https://a/eng.png"},
                           Row{L"", "https://a/eng.png"}})
    {
        WriteHelperString(L"General", L"WebLang", row.language);
        std::shared_ptr<Advertisement> advert = GetAdvertisement();
        ASSERT_TRUE(advert);
        EXPECT_EQ(row.picture, advert->pictureAddress);
    }
    // With neither a German nor an English section there is no advert: a third language is not
    // used in their place.
    Feed("<UNINSTALLER><KUHELPER_AD><NAME>Spring</NAME></KUHELPER_AD>"
         "<FRA><KUH_AD_IMG>x</KUH_AD_IMG><KUH_AD_LINK>y</KUH_AD_LINK></FRA></UNINSTALLER>");
    WriteHelperString(L"General", L"WebLang", L"DEU");
    EXPECT_FALSE(GetAdvertisement());
}

TEST_F(FeedQuestions, AdvertDueRules)
{
    Feed("<UNINSTALLER><KUHELPER_AD><NAME>Spring</NAME></KUHELPER_AD>"
         "<ENG><KUH_AD_IMG>https://a/p.png</KUH_AD_IMG><KUH_AD_LINK>https://a/</KUH_AD_LINK></ENG></UNINSTALLER>");
    // Every condition holds here. Below, one condition at a time is broken and then restored, so
    // each refusal has a single cause.
    std::shared_ptr<Advertisement> advert = GetAdvertIfDue();
    ASSERT_TRUE(advert);
    EXPECT_EQ(L"Spring", advert->campaignName);
    EXPECT_EQ("https://a/", advert->link);

    WriteSettingDword(L"General", L"Times Started SLA", 2);
    EXPECT_FALSE(GetAdvertIfDue()) << "fewer than three starts";
    WriteSettingDword(L"General", L"Times Started SLA", 3);

    WriteHelperString(L"Helper", L"LastCampaignName", L"Spring");
    EXPECT_FALSE(GetAdvertIfDue()) << "campaign already shown";
    DeleteSetting(L"Helper", L"LastCampaignName");

    // The close of an advert writes the local date; the test compares the same.
    // (The script runs this 14 hours ahead of UTC, where the two dates differ.)
    char zone[64] = {};
    // At noon UTC on 10 February a zone 14 hours ahead already has 02:00 on 11 February. The check
    // makes sure the two dates really differ, as otherwise the test could not tell local from UTC.
    if (GetEnvironmentVariableA("TZ", zone, sizeof(zone))) {
        ASSERT_NE(DateText::FromTimeUtc(TestNow).Text(), DateText::FromTime(TestNow).Text()) << zone;
    }
    WriteHelperString(L"Helper", L"LastAdvertDate", DateText::FromTime(TestNow).Text().c_str());
    EXPECT_FALSE(GetAdvertIfDue()) << "an advert closed today";
}

TEST_F(FeedQuestions, ColoursNeedAllThreeChannels)
{
    Feed("<UNINSTALLER><KUHELPER_AD><COLORS>"
         "<COLOR_NSA_BK><R>10</R><G>300</G><B>30</B></COLOR_NSA_BK>"
         "<COLOR_NSA_TEXT><R>1</R><G>2</G></COLOR_NSA_TEXT>"
         "</COLORS></KUHELPER_AD></UNINSTALLER>");
    COLORREF colour = RGB(1, 1, 1);
    EXPECT_TRUE(ReadAdvertColor(colour, "COLOR_NSA_BK"));
    // A channel above 255 is not refused; its low byte is kept, so 300 becomes 44.
    EXPECT_EQ(RGB(10, 300 & 0xFF, 30), colour);
    colour = RGB(7, 7, 7);
    // A missing channel or a missing colour element returns false and leaves the caller's colour
    // alone, so a default set beforehand survives.
    EXPECT_FALSE(ReadAdvertColor(colour, "COLOR_NSA_TEXT"));
    EXPECT_FALSE(ReadAdvertColor(colour, "COLOR_BTN_CLOSE"));
    EXPECT_EQ(RGB(7, 7, 7), colour);
}

TEST_F(FeedQuestions, ByteOrderMarkParsesLeadingTextDoesNot)
{
    Feed("\xEF\xBB\xBF" + Version("7.0.0.0"));
    EXPECT_TRUE(GetUpdateInfo());
    EXPECT_TRUE(ParseFeedFile(FeedFilePath()));
    // Written without Feed, as no document in memory matters here: ParseFeedFile is given the path
    // and reads the file itself.
    std::ofstream(FeedFilePath().c_str(), std::ios::binary) << "text" << Version("7.0.0.0");
    EXPECT_FALSE(ParseFeedFile(FeedFilePath()));
}

// The elevated helper downloads from this host: a user's process must not
// be able to choose it.
TEST(FeedServerSetting, OnlyTheMachineSettingChoosesTheHost)
{
    ASSERT_TRUE(WriteHelperString(L"Helper", L"Feed Server", L"attacker.example"));
    // Only the user's value is left now, and the address must still hold the built-in host.
    WriteMachineFeedServer(nullptr);
    EXPECT_EQ(L"https://www.kajuuninstaller.com/kufhxml.cab", FeedAddress()) << "the user's setting is ignored";
    WriteMachineFeedServer(L"mirror.example");
    EXPECT_EQ(L"https://mirror.example/kufhxml.cab", FeedAddress());
    // Both values are removed again so that later tests do not inherit either host.
    WriteMachineFeedServer(nullptr);
    DeleteSetting(L"Helper", L"Feed Server");
}

// Files that are no feed, or whose cost has no bound, are refused with a
// log line and the helper goes on.
TEST_F(FeedQuestions, HostileFeedFilesAreRefused)
{
    const std::string nested = testsupport::NestedFeed("UNINSTALLER", 25000);
    // Each refusal is logged with its reason.
    const struct
    {
        const char* name;
        std::string text;
        bool parses;
        const char* logged;
    } cases[] = {
        {"a feed", Version("1.0.0.0"), true, ""},
        {"nested 25,000 deep", nested, false, "nests deeper than 32 levels"},
        {"all zeros", std::string(4096, '\0'), false, "holds NUL bytes"},
        {"two roots", Version("1.0.0.0") + Version("2.0.0.0"), false, "more than one root element"},
        {"mismatched closing tag", "<UNINSTALLER><INFO><VERSION>1.0</VERSON></INFO></UNINSTALLER>", false,
         "not well-formed XML"},
        {"another root", "<OTHER><INFO><VERSION>1.0</VERSION></INFO></OTHER>", false,
         "root element is not UNINSTALLER"},
        {"cut off", "<UNINSTALLER><INFO><VERSION>1.0", false, "unexpected end of data"},
        {"over a megabyte", "<UNINSTALLER><!--" + std::string(2u << 20, 'x') + "--></UNINSTALLER>", false,
         "larger than 1048576 bytes"},
    };
    // Each text should fail for its own reason only. The last one is well formed and has the right
    // root, but its comment holds 2 << 20 = 2097152 characters, twice the limit, so size alone
    // refuses it.
    for (const auto& c : cases)
    {
        std::ofstream(FeedFilePath().c_str(), std::ios::binary | std::ios::trunc) << c.text;
        // Bounded: a missing bound overflows the parser's stack, which Wine
        // may answer by hanging rather than by ending the program.
        const std::string logged = LoggedDuring([&] {
            // Starts as the opposite of the expected result, so the check below fails if the parse
            // never sets it.
            bool parsed = !c.parses;
            testsupport::RunBoundedOrEnd(c.name, [&] { parsed = ParseFeedFile(FeedFilePath()); });
            EXPECT_EQ(c.parses, parsed) << c.name;
        });
        if (c.parses)
            EXPECT_EQ(std::string::npos, logged.find("The feed file is refused")) << c.name;
        else
            EXPECT_NE(std::string::npos, logged.find("The feed file is refused: ")) << c.name;
        EXPECT_NE(std::string::npos, logged.find(c.logged)) << c.name << ": the log holds\n" << logged;
    }
    FreeFeedDocument();
}

TEST_F(FeedQuestions, PeriodicCheckOffersANewerVersionOncePerVersionAndDay)
{
    // No starts means that no advert is due, so the single task expected below can only be the new
    // version.
    WriteSettingDword(L"General", L"Times Started SLA", 0);
    WriteSettingDword(L"Helper", L"NeverShowAgain", 0);
    Installed(L"4.0.1.0");
    Feed(Version("4.1.0.0"));
    {
        // Each step builds a new manager, so what was announced before has to come from the
        // settings and not from a manager's memory.
        EventManager manager(false);
        manager.PeriodicCheck();
        ASSERT_EQ(1u, manager.PendingTaskCount());
        DialogTaskPtr task = manager.PendingTasks()[0];
        EXPECT_EQ(NewVersion, task->kind);
        ASSERT_TRUE(task->updateInfo);
        EXPECT_EQ(L"4.1.0.0", task->updateInfo->latestVersion);
        EXPECT_EQ(L"4.0.1.0", task->updateInfo->installedVersion);
        // The notification is held back for five seconds after the check that queued it.
        EXPECT_EQ(TestNow + 5, task->notBefore);
    }
    WriteHelperString(L"Helper", L"Last Version Notification", L"4.1.0.0");
    {
        EventManager manager(false);
        manager.PeriodicCheck();
        EXPECT_EQ(0u, manager.PendingTaskCount()) << "this version was announced";
    }
    // Cleared so that today's notification date is the only thing left that can hold the offer
    // back.
    DeleteSetting(L"Helper", L"Last Version Notification");
    WriteHelperString(L"Helper", L"LastNotificationDate", DateText::FromTime(TestNow).Text().c_str());
    {
        EventManager manager(false);
        manager.PeriodicCheck();
        EXPECT_EQ(0u, manager.PendingTaskCount()) << "a notification was shown today";
    }
}

// Links the script made in the prefix (symbolic links, which Wine reports as
// reparse points), each standing where the helper writes:
//   C:\feed\links\folder           -> C:\feed\victim           (the feed's folder)
//   C:\feed\links\entry\sub        -> C:\feed\victim           (a folder of an entry)
// A refused write leaves the link and its target folder as they were. (Wine 8
// reports no symbolic link to a file as a reparse point: the feed file's own
// link cannot be shown here.)
TEST(FeedLinks, UnpackingThroughALinkIsRefused)
{
    struct Case
    {
        const char* name;
        const wchar_t* feedFile;
        const wchar_t* cabinet;
        const wchar_t* link;
    };
    const Case cases[] = {
        {"linked folder", L"C:\\feed\\links\\folder\\HelperConfig.xml", L"v91.cab", L"C:\\feed\\links\\folder"},
        {"linked entry folder", L"C:\\feed\\links\\entry\\HelperConfig.xml", L"subfolder.cab",
         L"C:\\feed\\links\\entry\\sub"},
    };
    for (const Case& c : cases)
    {
        // The attributes are those of the link itself. Were it a plain folder, the checks below
        // would prove nothing about links, so the test stops here.
        const DWORD attributes = GetFileAttributesW(c.link);
        ASSERT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) << c.name;
        EXPECT_FALSE(UnpackFeedCabinet(std::wstring(L"C:\\feed\\cabs\\") + c.cabinet, c.feedFile)) << c.name;
        // Both names are looked for in the target in either case: one is the feed file, the other
        // the entry that subfolder.cab keeps in its sub folder.
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(L"C:\\feed\\victim\\HelperConfig.xml")) << c.name;
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(L"C:\\feed\\victim\\x.txt")) << c.name;
        EXPECT_TRUE(GetFileAttributesW(c.link) & FILE_ATTRIBUTE_REPARSE_POINT) << c.name << ": the link stays";
    }
    // The same cabinets into a plain folder are unpacked.
    CreateDirectoryW(L"C:\\feed\\plain", nullptr);
    // Shows that subfolder.cab can be unpacked, so its refusal above was due to the link and not
    // to the cabinet.
    EXPECT_TRUE(UnpackFeedCabinet(L"C:\\feed\\cabs\\subfolder.cab", L"C:\\feed\\plain\\HelperConfig.xml"));
    EXPECT_EQ("x\n", ReadAll(L"C:\\feed\\plain\\sub\\x.txt"));
    FreeFeedDocument();
}

// Run alone by the script once it has replaced the data folder with a link
// to KAJU_LINKED_DATA (a folder of the prefix): the daily download fetches
// the cabinet but writes nothing into the data folder, not even its log.
TEST_F(FeedDownload, LinkedDataFolderGetsNoFeed)
{
    wchar_t target[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"KAJU_LINKED_DATA", target, MAX_PATH))
        GTEST_SKIP() << "the data folder is no link in this run";
    const std::wstring feedFile = FeedFilePath();
    const DWORD attributes = GetFileAttributesW(feedFile.substr(0, feedFile.rfind(L'\\')).c_str());
    ASSERT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT));
    // Started by hand so that the helper has log lines to write during the download; otherwise an
    // absent log in the target would prove nothing.
    StartLogger();
    StartDay(50);
    DeleteSetting(L"Helper", L"Last Ad XML Download Time");
    FreeFeedDocument();
    Serve(L"v91.cab");
    const int before = RequestCount();
    EXPECT_FALSE(GetUpdateInfo());
    EXPECT_EQ(before + 1, RequestCount());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((std::wstring(target) + L"\\HelperConfig.xml").c_str()));
    // Day 50 is 20 February. Nothing was stored, so the day must not be recorded as downloaded.
    EXPECT_NE(L"2030-2-20", Setting(L"Helper", L"Last Ad XML Download Time"));
    // Stopped before the folder is listed, so that anything the logger wrote until its end would
    // be seen.
    StopLogger();
    WIN32_FIND_DATAW entry = {};
    HANDLE search = FindFirstFileW((std::wstring(target) + L"\\*").c_str(), &entry);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    // Even an empty folder lists "." and "..", so the search finds entries and names that begin
    // with a dot are accepted.
    do
        EXPECT_TRUE(entry.cFileName[0] == L'.') << "written through the link: " << entry.cFileName;
    while (FindNextFileW(search, &entry));
    FindClose(search);
}

} // namespace
