// The web-service conversation against the loopback HTTPS service of
// ws_server.py (started by https_test.sh, which also sets the connection
// settings): request bodies, stored answers, trust, the configuration
// download and the tunnel service state.
#include <gtest/gtest.h>

#include <cstdlib>

#include "qrdsobre/HttpsClient.h"
#include "qrdsobre/MVJSON.h"
#include "qrdsobre/ServiceCheck.h"
#include "qrdsobre/Texts.h"
#include "qrdsobre/WebService.h"
#include "tests/qrdsobre/TestSupport.h"

using namespace qrdtest;

namespace {

const std::wstring kServer = L"C:\\srv";
const std::wstring kLogDir = L"C:\\qrd";

// An unset variable comes back as empty text, because building a std::string from the null that
// getenv returns would be undefined behaviour.
std::string Env(const char* name)
{
    const char* value = getenv(name);
    return value ? value : "";
}

// The parameter lists below call this while the tests are being registered, before any SetUp runs,
// so QRD_FILE_PORT has to be in the environment when the program starts.
std::string FileUrl(const std::string& scheme, const std::string& name)
{
    return scheme + "://localhost:" + Env("QRD_FILE_PORT") + "/cnf/" + name;
}

// Puts settings, logs and answers into a known state around each test. The state lives outside the
// process, in settings and files, so whatever one test leaves behind would be seen by the next.
class WebServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Deleting differs from storing empty text: Setting() gives "<missing>" for a deleted
        // value, which lets a test tell "never stored" from "stored empty".
        DeleteSettings({"code", "id", "key", "stt", "v_sw", "v_cnf", "v_stt", "psk_keys", "file_cnf", "url_cnf"});
        port_ = qrd::ReadSettingOr("port", 9);
        DeleteFileW((kServer + L"\\requests.log").c_str());
        DeleteFileW((kServer + L"\\decoded.log").c_str());
        Answer("{}");
    }
    void TearDown() override
    {
        // Undoes the connection settings that the BrokenConnectionTest cases change. The port is
        // put back from the copy taken in SetUp, the other three from fixed values, which must
        // match the ones the test environment starts with.
        PutSetting("port", port_);
        PutSetting("ca_file", "C:\\qrd\\ca.crt");
        PutSetting("log_dir", "C:\\qrd");
        PutSetting("key_pass", "Brivant42");
    }
    // Replaces the whole answers file. Keys are the "m" names of the calls, each with the HTTP
    // status and the body to send, so the replies for one test must go into a single call.
    static void Answer(const std::string& json) { WriteFileText(kServer + L"\\answers.json", json); }
    static std::vector<std::string> Requests() { return ReadLines(kServer + L"\\requests.log"); }

    std::string port_;
};

TEST_F(WebServiceTest, FourCallsPostTheirBodiesInOrderAndStoreTheAnswers)
{
    PutSetting("code", "c0de");
    PutSetting("key", "abc");
    PutSetting("v_sw", "2.3.05");
    PutSetting("v_cnf", "3");
    PutSetting("v_stt", "4");
    PutSetting("id", "old");
    // The first reply opens with a line break and spaces and has more whitespace between members,
    // which must not disturb reading. The configuration reply lists two entries, and the values
    // expected below come from the one with is_cnf "1": v_cnf 9, not 8.
    Answer(R"({"get_psk": {"status": 200, "body": "\r\n  {\"psk\": \"1/2/3/4/5\",\r\n\t\"u\": \"77\"}"},
              "chk_cnf_upd": {"status": 200, "body": "{\"config\": {\"message\": [{\"is_cnf\": \"0\", \"v_cnf\": \"8\"},)"
           R"( {\"is_cnf\": \"1\", \"v_cnf\": \"9\", \"file_cnf\": \"qrdtls.cnf\", \"url_cnf\": \"https://localhost/cnf/new.cnf\"}]}}"}})");
    // Asked before the calls because the result depends on the machine; the third body must report
    // this same state.
    std::string tlsR = qrd::QueryTunnelService() ? "1" : "0";
    RecordingSink sink;

    EXPECT_EQ(1, qrd::CallWebService(sink));

    // The raw strings keep the backslashes, so each quote is expected on the wire as \". The later
    // calls send u as 77, not "old", so the id from the first reply must be stored before the
    // second body is built. v_cnf is still 3 there, since 9 only arrives with that call's own
    // reply.
    std::vector<std::string> expected = {
        R"(data={\"m\":\"get_psk\",\"u\":\"c0de\",\"c_id\":\"900150983cd24fb0d6963f7d28e17f72\",\"v_sw\":\"2.3.05\",\"install\":\"0\",\"platform_id\":\"1\",\"partner_id\":\"1\"})",
        R"(data={\"m\":\"chk_cnf_upd\",\"u\":\"77\",\"v_cnf\":\"3\",\"cnf_only\":\"1\",\"v_sw\":\"2.3.05\",\"platform_id\":\"1\",\"partner_id\":\"1\"})",
        R"(data={\"m\":\"chk_stt\",\"u\":\"77\",\"c_id\":\"900150983cd24fb0d6963f7d28e17f72\",\"v_stt\":\"4\",\"v_sw\":\"2.3.05\",\"tls_r\":\")" +
            tlsR + R"(\",\"install\":\"0\",\"platform_id\":\"1\",\"partner_id\":\"1\"})",
        R"(data={\"m\":\"chk_sw_upd\",\"u\":\"77\",\"v_sw\":\"2.3.05\",\"platform_id\":\"1\",\"partner_id\":\"1\"})",
    };
    EXPECT_EQ(expected, Requests());
    EXPECT_EQ("1/2/3/4/5", Setting("psk_keys"));
    EXPECT_EQ("77", Setting("id"));
    EXPECT_EQ("9", Setting("v_cnf"));
    EXPECT_EQ("qrdtls.cnf", Setting("file_cnf"));
    EXPECT_EQ("https://localhost/cnf/new.cnf", Setting("url_cnf"));
    EXPECT_EQ(std::vector<std::string>{qrd::text::kWebServiceOk}, sink.lines);
}

TEST_F(WebServiceTest, EmptySettingsGiveEmptyMembersAndTheDigestOfTheEmptyText)
{
    RecordingSink sink;
    qrd::CallWebService(sink);
    auto requests = Requests();
    // Stops the test here when calls are absent, since the indexing below would otherwise run past
    // the end.
    ASSERT_EQ(4u, requests.size());
    EXPECT_EQ(
        R"(data={\"m\":\"get_psk\",\"u\":\"\",\"c_id\":\"d41d8cd98f00b204e9800998ecf8427e\",\"v_sw\":\"\",\"install\":\"0\",\"platform_id\":\"1\",\"partner_id\":\"1\"})",
        requests[0]);
    EXPECT_EQ(
        R"(data={\"m\":\"chk_sw_upd\",\"u\":\"\",\"v_sw\":\"\",\"platform_id\":\"1\",\"partner_id\":\"1\"})",
        requests[3]);
}

TEST_F(WebServiceTest, AFailedCallIsReportedAndTheOthersStillRun)
{
    // A page without "{" fails its call; an HTTP error with a JSON body is an
    // ordinary reply; a number where a text is expected is stored empty.
    Answer(R"({"get_psk": {"status": 200, "body": "{\"psk\": \"1/2/3/4/5\", \"u\": 77}"},
              "chk_stt": {"status": 500, "body": "<html><body>Erro interno</body></html>"},
              "chk_sw_upd": {"status": 500, "body": "{\"psk\": \"5/6/7/8/9\"}"}})");
    RecordingSink sink;

    // One failed call makes the whole result 0, although the other three went through.
    EXPECT_EQ(0, qrd::CallWebService(sink));

    EXPECT_EQ(std::vector<std::string>{qrd::text::kStatusCheckFailed}, sink.lines);
    EXPECT_EQ(4u, Requests().size());
    // Empty rather than "<missing>": the unquoted 77 did cause a write, but of empty text.
    EXPECT_EQ("", Setting("id"));
    // The last call's psk replaces the 1/2/3/4/5 stored by the first, even though it came with
    // status 500.
    EXPECT_EQ("5/6/7/8/9", Setting("psk_keys"));
}

TEST_F(WebServiceTest, ValuesWithQuotesBackslashesAndFormCharactersReachTheServiceIntact)
{
    // Quote and backslash need escaping in JSON; &, +, % and = have a meaning in form data. The
    // value survives only if both layers are encoded. The service logs the decoded call name and
    // u, joined by "|".
    const std::string tricky = "a\"b\\c&d+e%f=g";
    PutSetting("code", tricky);
    RecordingSink sink;
    qrd::CallWebService(sink);
    auto decoded = ReadLines(kServer + L"\\decoded.log");
    ASSERT_FALSE(decoded.empty());
    EXPECT_EQ("get_psk|" + tricky, decoded[0]);
}

TEST_F(WebServiceTest, AReplyNestedTooDeepFailsItsCallAndTheWorkerGoesOn)
{
    // As deep as a reply can nest in the 15,000 characters kept of it: the
    // root object and 7,497 arrays, far beyond what the reader accepts.
    const size_t arrays = (qrd::kCompactLimit - std::string(R"({"a":})").size()) / 2;
    ASSERT_GT(arrays, static_cast<size_t>(JSON::kMaxNesting));
    Answer(R"({"get_psk": {"status": 200, "body": "{\"a\":)" + std::string(arrays, '[') + std::string(arrays, ']') +
           R"(}"}})");
    RecordingSink sink;

    // The worker reports into the local sink, so the test waits up to 1200 x 100 ms, two minutes,
    // and reads the lines only once the thread has ended.
    ASSERT_TRUE(qrd::StartServiceCheckThread(sink));
    for (int i = 0; i < 1200 && qrd::IsServiceCheckRunning(); ++i)
        Sleep(100);
    ASSERT_FALSE(qrd::IsServiceCheckRunning());

    std::vector<std::string> expected = {qrd::text::kChecking, qrd::text::kGetPskFailed, qrd::text::kPskFailed,
                                         qrd::text::kConfigNotUpdated, qrd::text::kAboutCfgError};
    EXPECT_EQ(expected, sink.lines);
    EXPECT_EQ(4u, Requests().size());
}

// One setting to override on top of a working connection, so each case has a single cause of
// failure.
struct BrokenConnection {
    const char* what;
    const char* name;
    const char* value;
};

class BrokenConnectionTest : public WebServiceTest, public ::testing::WithParamInterface<BrokenConnection> {};

TEST_P(BrokenConnectionTest, EveryCallFailsAndNothingIsStored)
{
    const BrokenConnection& c = GetParam();
    std::string value = c.value;
    // The free port is known only at run time, so the table holds the word "closed" in its place.
    if (value == "closed")
        value = Env("QRD_CLOSED_PORT");
    PutSetting(c.name, value);
    // A usable psk is on offer, so any call that got through would leave it in psk_keys and fail
    // the last check.
    Answer(R"({"get_psk": {"status": 200, "body": "{\"psk\": \"1/2/3/4/5\"}"}})");
    RecordingSink sink;

    EXPECT_EQ(0, qrd::CallWebService(sink));

    std::vector<std::string> expected = {qrd::text::kGetPskFailed, qrd::text::kConfigCheckFailed,
                                         qrd::text::kStatusCheckFailed, qrd::text::kSoftwareCheckFailed};
    EXPECT_EQ(expected, sink.lines) << c.what;
    // The connection must fail before a request reaches the service, not merely have its reply
    // rejected.
    EXPECT_TRUE(Requests().empty()) << c.what;
    EXPECT_EQ("<missing>", Setting("psk_keys")) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenConnectionTest,
    ::testing::Values(BrokenConnection{"nobody listens", "port", "closed"},
                      BrokenConnection{"server certificate from another CA", "ca_file", "C:\\qrd\\other-ca.crt"},
                      BrokenConnection{"no CA file: the Windows root store lacks the test CA", "ca_file", ""},
                      BrokenConnection{"no client certificate", "log_dir", "C:\\nowhere"},
                      BrokenConnection{"wrong key pass phrase", "key_pass", "Errado99"}));

struct Download {
    const char* what;
    const char* status;
    const char* fileCnf;
    // Owned text, unlike the literals above, because FileUrl builds it at run time.
    std::string url;
    bool succeeds;
};

class DownloadTest : public WebServiceTest, public ::testing::WithParamInterface<Download> {};

TEST_P(DownloadTest, ReplacesTheFileOnlyWhenTheDownloadSucceeds)
{
    const Download& c = GetParam();
    const std::wstring target = kLogDir + L"\\qrdtls.cnf";
    WriteFileText(kServer + L"\\files\\new.cnf", "nova configuracao\r\n");
    WriteFileText(target, "antiga");
    WriteFileText(L"C:\\outside.cnf", "fora");
    // Listed after the target is written, so the comparison at the end shows only what the
    // download added or removed.
    auto before = FilesIn(kLogDir);
    PutSetting("stt", c.status);
    PutSetting("file_cnf", c.fileCnf);
    PutSetting("url_cnf", c.url);
    RecordingSink sink;

    qrd::UpdateConfiguration(sink);

    // Status is looked at first: "inativo" with a good address expects kConfigNotUpdated, not the
    // download failure line.
    std::string expectedLine = std::string(c.status) != "ATIVO" ? qrd::text::kConfigNotUpdated
                               : c.succeeds                    ? qrd::text::kConfigOk
                                                               : qrd::text::kConfigDownloadFailed;
    EXPECT_EQ(std::vector<std::string>{expectedLine}, sink.lines) << c.what;
    EXPECT_EQ(c.succeeds ? "nova configuracao\r\n" : "antiga", ReadFileText(target)) << c.what;
    // Both "..\outside.cnf" taken from C:\qrd and the full path lead to this file, which must keep
    // its text.
    EXPECT_EQ("fora", ReadFileText(L"C:\\outside.cnf")) << c.what;
    EXPECT_EQ(before, FilesIn(kLogDir)) << c.what << ": no file left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadTest,
    ::testing::Values(
        Download{"file name in the folder", "ATIVO", "qrdtls.cnf", FileUrl("https", "new.cnf"), true},
        Download{"full path in the folder", "ATIVO", "C:\\qrd\\qrdtls.cnf", FileUrl("https", "new.cnf"), true},
        Download{"server answers 404", "ATIVO", "qrdtls.cnf", FileUrl("https", "absent.cnf"), false},
        Download{"plain http", "ATIVO", "qrdtls.cnf", FileUrl("http", "new.cnf"), false},
        Download{"unreachable server", "ATIVO", "qrdtls.cnf",
                 "https://localhost:" + Env("QRD_CLOSED_PORT") + "/cnf/new.cnf", false},
        Download{"parent folder", "ATIVO", "..\\outside.cnf", FileUrl("https", "new.cnf"), false},
        Download{"another folder", "ATIVO", "C:\\outside.cnf", FileUrl("https", "new.cnf"), false},
        Download{"inactive status", "inativo", "qrdtls.cnf", FileUrl("https", "new.cnf"), false}));

TEST_F(WebServiceTest, TunnelServiceStateGoesIntoTheStatusCall)
{
    // https_test.sh runs this case with the service absent, stopped and running.
    std::string state = Env("QRD_SERVICE_STATE");
    ASSERT_FALSE(state.empty());
    // Absent and stopped both count as 0.
    int expected = state == "running" ? 1 : 0;
    EXPECT_EQ(expected, qrd::QueryTunnelService()) << state;
    RecordingSink sink;
    qrd::CallWebService(sink);
    auto requests = Requests();
    ASSERT_EQ(4u, requests.size());
    // Index 2 is chk_stt, the third of the four calls and the one that carries tls_r.
    EXPECT_NE(std::string::npos, requests[2].find(expected ? R"(\"tls_r\":\"1\")" : R"(\"tls_r\":\"0\")"))
        << requests[2];
}

} // namespace
