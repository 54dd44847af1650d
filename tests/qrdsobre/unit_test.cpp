// qrdsobre's logic without a window and without a network peer: the JSON
// reader, the reply buffer and its clean-up, MD5, the log file, the
// settings in the registry, the reply handling, the request bodies, the
// checks of the worker and the endpoint probe on loopback.
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <regex>

#include "qrdsobre/EndpointProbe.h"
#include "qrdsobre/HttpsClient.h"
#include "qrdsobre/LogFile.h"
#include "qrdsobre/MVJSON.h"
#include "qrdsobre/Md5.h"
#include "qrdsobre/ServiceCheck.h"
#include "qrdsobre/Texts.h"
#include "qrdsobre/WebService.h"
#include "tests/qrdsobre/TestSupport.h"

using namespace qrdtest;
using JSON::MVJSONReader;

namespace {

const char* const kAllSettings[] = {"code", "id", "key", "stt", "debug", "log_dir", "v_sw", "port", "v_cnf",
                                    "v_stt", "psk_keys", "file_cnf", "url_cnf", "url_ws", "ca_file", "key_pass"};

void ClearSettings()
{
    HKEY key = OpenSettings(KEY_WOW64_32KEY);
    for (const char* name : kAllSettings)
        RegDeleteValueW(key, qrd::WideFrom1252(name).c_str());
    RegCloseKey(key);
}

// ---------------------------------------------------------------- JSON reader

TEST(JsonReader, CommasInsideStringsAndArraysDoNotSplitTheObject)
{
    MVJSONReader reader(R"( {"n": 1, "s": "a,b", "a": [2, {"x": "y"}]} )");
    ASSERT_TRUE(reader.root);
    ASSERT_EQ(3u, reader.root->values.size());
    EXPECT_EQ(JSON::JSON_INT, reader.root->getField("n")->valueType);
    EXPECT_EQ(1, reader.root->getField("n")->intValue);
    EXPECT_EQ("a,b", reader.root->getFieldString("s"));
    const JSON::MVJSONValue* array = reader.root->getField("a");
    ASSERT_EQ(JSON::JSON_ARRAY, array->valueType);
    ASSERT_EQ(2u, array->arraySize());
    EXPECT_EQ("y", array->arrayValue[1]->getFieldString("x"));
}

struct ValueCase {
    const char* json;  // the value of member "v"
    JSON::MVJSONType type;
    std::string text;
    int integer;
    double real;
};

class JsonValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(JsonValueTest, ReadsAsExpected)
{
    const ValueCase& c = GetParam();
    MVJSONReader reader(std::string("{\"v\": ") + c.json + "}");
    ASSERT_TRUE(reader.root);
    const JSON::MVJSONValue* v = reader.root->getField("v");
    ASSERT_TRUE(v);
    EXPECT_EQ(c.type, v->valueType) << c.json;
    if (c.type == JSON::JSON_STRING) {
        EXPECT_EQ(c.text, v->stringValue) << c.json;
    } else if (c.type == JSON::JSON_INT) {
        EXPECT_EQ(c.integer, v->intValue) << c.json;
    } else if (c.type == JSON::JSON_DOUBLE) {
        EXPECT_DOUBLE_EQ(c.real, v->doubleValue) << c.json;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, JsonValueTest,
    ::testing::Values(ValueCase{R"("a\"b")", JSON::JSON_STRING, "a\"b", 0, 0},
                      ValueCase{R"("a\\nb")", JSON::JSON_STRING, "a\nb", 0, 0},  // the pair is undone first
                      ValueCase{R"("a\/b\tc")", JSON::JSON_STRING, "a/b\tc", 0, 0},
                      ValueCase{R"("7")", JSON::JSON_STRING, "7", 0, 0},
                      ValueCase{"1e5", JSON::JSON_INT, "", 1, 0},
                      ValueCase{"-42", JSON::JSON_INT, "", -42, 0},
                      ValueCase{"2.5", JSON::JSON_DOUBLE, "", 0, 2.5},
                      ValueCase{"true", JSON::JSON_BOOL, "", 0, 0},
                      ValueCase{"null", JSON::JSON_NULL, "", 0, 0},
                      ValueCase{"{}", JSON::JSON_OBJECT, "", 0, 0}));

TEST(JsonReader, EmptyArrayAndEmptyObjectHoldOneZero)
{
    MVJSONReader reader(R"({"a": [], "o": {}})");
    const JSON::MVJSONValue* a = reader.root->getField("a");
    ASSERT_EQ(1u, a->arraySize());
    EXPECT_EQ(JSON::JSON_INT, a->arrayValue[0]->valueType);
    EXPECT_EQ(0, a->arrayValue[0]->intValue);
    const JSON::MVJSONNode* o = reader.root->getField("o")->objValue.get();
    ASSERT_TRUE(o);
    ASSERT_EQ(1u, o->values.size());
    EXPECT_EQ("", o->values[0]->name);
    EXPECT_EQ(0, o->values[0]->intValue);
}

TEST(JsonReader, LookupsAreExactAndGiveEmptyTextForOtherKinds)
{
    MVJSONReader reader(R"({"u": 77, "U": "x", "uu": "y"})");
    EXPECT_EQ("", reader.root->getFieldString("u"));
    EXPECT_TRUE(reader.root->hasField("u"));
    EXPECT_FALSE(reader.root->hasField("missing"));
    EXPECT_EQ("x", reader.root->getFieldString("U"));
    EXPECT_EQ(1u, reader.root->getField("u")->arraySize());
}

TEST(JsonReader, TextThatIsNotAnObjectGivesNoRoot)
{
    for (const char* text : {"", "{", "[1]", "<html>{}</html>", "x{\"a\":1}"})
        EXPECT_FALSE(MVJSONReader(text).root) << text;
}

// An object `levels` deep in all, member "a" opening the inner levels; the
// innermost holds 7.
std::string NestedText(int levels, bool arrays)
{
    std::string open, close;
    for (int level = 1; level < levels; ++level) {
        open += arrays ? "[" : "{\"a\": ";
        close += arrays ? "]" : "}";
    }
    return "{\"a\": " + open + "7" + close + "}";
}

// The value inside the deepest level: member "a" of the root, then member
// "a" or the first element of each inner level.
const JSON::MVJSONValue* Innermost(const JSON::MVJSONNode& root, int levels)
{
    const JSON::MVJSONValue* value = root.getField("a");
    for (int level = 2; value && level <= levels; ++level)
        value = value->valueType == JSON::JSON_ARRAY && !value->arrayValue.empty() ? value->arrayValue[0].get()
                : value->objValue                                                 ? value->objValue->getField("a")
                                                                                  : nullptr;
    return value;
}

TEST(JsonReader, NestingBeyondTheBoundGivesNoRoot)
{
    struct Case {
        int levels;
        bool arrays;
        bool read;
    } cases[] = {{JSON::kMaxNesting, true, true},      {JSON::kMaxNesting, false, true},
                 {JSON::kMaxNesting + 1, true, false}, {JSON::kMaxNesting + 1, false, false},
                 {15000, true, false},                 {15000, false, false}};
    for (const Case& c : cases) {
        MVJSONReader reader(NestedText(c.levels, c.arrays));
        std::string what = std::to_string(c.levels) + (c.arrays ? " levels of arrays" : " levels of objects");
        EXPECT_EQ(c.read, reader.root != nullptr) << what;
        if (c.read && reader.root) {
            const JSON::MVJSONValue* innermost = Innermost(*reader.root, c.levels);
            ASSERT_TRUE(innermost) << what;
            EXPECT_EQ(JSON::JSON_INT, innermost->valueType) << what;
            EXPECT_EQ(7, innermost->intValue) << what;
        }
    }
    EXPECT_FALSE(MVJSONReader::parseValue(std::string(15000, '[') + std::string(15000, ']'), true));
}

// --------------------------------------------------------------- reply buffer

TEST(ReplyBuffer, APieceThatDoesNotFitIsDroppedWhole)
{
    qrd::ReplyBuffer reply;
    std::string first(16384, 'a'), second(13616, 'b');
    EXPECT_EQ(first.size(), qrd::ReplyWriteCallback(first.data(), 1, first.size(), &reply));
    EXPECT_EQ(second.size(), qrd::ReplyWriteCallback(second.data(), 1, second.size(), &reply));
    EXPECT_EQ(16384u, reply.Size());
    EXPECT_EQ(first, std::string(reply.Text()));
}

TEST(ReplyBuffer, HoldsAtMost24999BytesAndStaysTerminated)
{
    qrd::ReplyBuffer reply;
    std::string fits(24999, 'x');
    reply.Append(fits.data(), fits.size());
    EXPECT_EQ(24999u, reply.Size());
    reply.Append("y", 1);
    EXPECT_EQ(24999u, reply.Size());
    EXPECT_EQ(24999u, strlen(reply.Text()));
    reply.Clear();
    EXPECT_EQ(0u, reply.Size());
    EXPECT_STREQ("", reply.Text());
}

TEST(CompactReplyText, DropsLineBreaksTabsAndRepeatedSpaces)
{
    char text[] = "{\"a\": \"two   words\",\r\n\t\"b\":  1}";
    qrd::CompactReplyText(text);
    EXPECT_STREQ("{\"a\": \"two words\",\"b\": 1}", text);
}

TEST(CompactReplyText, LooksAtNoMoreThan15000Characters)
{
    std::string text(20000, 'z');
    qrd::CompactReplyText(text.data());
    EXPECT_EQ(15000u, strlen(text.c_str()));
}

// A self-signed certificate made for this test, put into the root store.
const char kSeedRootPem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBljCCATugAwIBAgIUbKLFGwiqfBvsJJ0OwD0cEVKReGowCgYIKoZIzj0EAwIw\n"
    "HzEdMBsGA1UEAwwUS2FqdSByb290IHN0b3JlIHRlc3QwIBcNMjYxMjE3MDI1ODM1\n"
    "WhgPMjEyNjExMjMwMjU4MzVaMB8xHTAbBgNVBAMMFEthanUgcm9vdCBzdG9yZSB0\n"
    "ZXN0MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAElgiCPbA+Zg48+3cHKpJXhgqV\n"
    "bTFfxgP7GDukId6kJTf0GClNlT1gtSDGcrebLoDC84yhYbsoy6C/XTfbGoFVWqNT\n"
    "MFEwHQYDVR0OBBYEFBXreH23xMZdQWhChdo7iUzMrHLiMB8GA1UdIwQYMBaAFBXr\n"
    "eH23xMZdQWhChdo7iUzMrHLiMA8GA1UdEwEB/wQFMAMBAf8wCgYIKoZIzj0EAwID\n"
    "SQAwRgIhAIJ2oWgWOkyayRiMDfAqFKioESLQvixDtFWEJptgk1BBAiEAv97zc3/2\n"
    "FQxaguKPod2MiATze30ZY59StNARBi2qsvM=\n"
    "-----END CERTIFICATE-----\n";

std::vector<BYTE> DerFromPem(const std::string& pem)
{
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                              nullptr, nullptr))
        return {};
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                              &size, nullptr, nullptr))
        return {};
    der.resize(size);
    return der;
}

// The text cut into its certificate blocks; `rest` gets what lies outside them.
std::vector<std::string> PemBlocks(const std::string& text, std::string& rest)
{
    static const std::string kBegin = "-----BEGIN CERTIFICATE-----", kEnd = "-----END CERTIFICATE-----";
    std::vector<std::string> blocks;
    size_t at = 0;
    for (size_t begin; (begin = text.find(kBegin, at)) != std::string::npos;) {
        size_t end = text.find(kEnd, begin);
        if (end == std::string::npos)
            break;
        end += kEnd.size();
        rest += text.substr(at, begin - at);
        blocks.push_back(text.substr(begin, end - begin));
        at = end;
    }
    rest += text.substr(at);
    return blocks;
}

// Puts the seed certificate into the current user's root store for as long as it lives.
class SeededRootStore {
public:
    SeededRootStore() : der(DerFromPem(kSeedRootPem)), store_(CertOpenSystemStoreW(0, L"ROOT"))
    {
        // Committed at once, so that another opening of the store sees it.
        if (store_ && !der.empty() &&
            CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                             CERT_STORE_ADD_REPLACE_EXISTING, &seed_))
            committed_ = CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    }
    ~SeededRootStore()
    {
        if (seed_)
            CertDeleteCertificateFromStore(seed_);
        if (store_)
            CertCloseStore(store_, 0);
    }
    bool Seeded() const { return seed_ != nullptr && committed_; }
    size_t CertificateCount() const
    {
        size_t count = 0;
        for (PCCERT_CONTEXT cert = nullptr; (cert = CertEnumCertificatesInStore(store_, cert)) != nullptr;)
            ++count;
        return count;
    }
    const std::vector<BYTE> der;

private:
    HCERTSTORE store_;
    PCCERT_CONTEXT seed_ = nullptr;
    bool committed_ = false;
};

TEST(RootStore, EveryRootCertificateIsExportedAsPem)
{
    SeededRootStore root;
    ASSERT_TRUE(root.Seeded()) << "cannot seed the root store: " << GetLastError();

    std::string pem = qrd::WindowsRootCertificatesPem();

    std::string rest;
    std::vector<std::string> blocks = PemBlocks(pem, rest);
    EXPECT_EQ(root.CertificateCount(), blocks.size());
    EXPECT_EQ(std::string::npos, rest.find_first_not_of("\r\n")) << "only line breaks between the blocks";
    size_t seedCopies = 0;
    for (const std::string& block : blocks) {
        std::vector<BYTE> der = DerFromPem(block);
        EXPECT_FALSE(der.empty()) << block;
        seedCopies += der == root.der;
    }
    EXPECT_EQ(1u, seedCopies) << pem;
}

// ------------------------------------------------------------------------ MD5

TEST(Md5, HexDigestOfKnownTexts)
{
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", qrd::Md5Hex(""));
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", qrd::Md5Hex("abc"));
    char out[33] = "unchanged";
    EXPECT_EQ(-1, qrd::GeraMD5Buf(-1, "", out));
    EXPECT_STREQ("unchanged", out);
}

TEST(Md5, KeyLabelIsEmptyWithoutAKey)
{
    EXPECT_EQ("", qrd::KeyDigestLabel(""));
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", qrd::KeyDigestLabel("abc"));
}

// ------------------------------------------------------------------- log file

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override { DeleteFileW(qrd::LogFilePath().c_str()); }
    static std::string Log() { return ReadFileText(qrd::LogFilePath()); }
};

TEST_F(LogFileTest, LivesInTheCurrentDirectory)
{
    wchar_t dir[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, dir);
    EXPECT_EQ(std::wstring(dir) + L"\\rideve.log", qrd::LogFilePath());
}

TEST_F(LogFileTest, EveryEntryStartsOnANewLineWithDayMonthAndTime)
{
    RecordingSink sink;
    qrd::AddStatusLine(sink, qrd::text::kPskOk);
    qrd::AppendLogLine("n=%d", 5);
    std::regex entries(R"(\r\n\d\d/\d\d \d\d:\d\d:\d\d >> \[PSK OK\]\r\n\d\d/\d\d \d\d:\d\d:\d\d n=5)");
    EXPECT_TRUE(std::regex_match(Log(), entries)) << Log();
    EXPECT_EQ(std::vector<std::string>{"PSK OK"}, sink.lines);
}

TEST_F(LogFileTest, AFileAbove50000BytesIsEmptiedFirst)
{
    for (size_t size : {50000u, 50001u}) {
        WriteFileText(qrd::LogFilePath(), std::string(size, 'x'));
        qrd::AppendLogLine("next");
        std::string log = Log();
        bool emptied = log.size() < size;
        EXPECT_EQ(size > 50000, emptied) << size;
        EXPECT_EQ("next", log.substr(log.size() - 4));
    }
}

TEST_F(LogFileTest, LongEntriesAreCut)
{
    qrd::AppendLogLine("%s", std::string(9000, 'y').c_str());
    EXPECT_EQ(qrd::kLogEntryLimit - 1 + 17, Log().size());
}

TEST(Verbose, OnlyExactlyOneOrTwoSwitchItOn)
{
    EXPECT_EQ(1, qrd::VerboseLevelFromSetting("1"));
    EXPECT_EQ(2, qrd::VerboseLevelFromSetting("2"));
    for (const char* other : {"", "yes", "3", "1 ", "01"})
        EXPECT_EQ(0, qrd::VerboseLevelFromSetting(other)) << other;
}

// ------------------------------------------------------------------- settings

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ClearSettings(); }
    void TearDown() override { ClearSettings(); }
};

TEST_F(SettingsTest, StoredIn32BitViewAsStringsWithTheirNul)
{
    ASSERT_EQ(1, qrd::SaveSetting("Configura\xE7\xE3o", "stt"));
    HKEY key = OpenSettings(KEY_WOW64_32KEY);
    wchar_t data[64] = {};
    DWORD type = 0, size = sizeof data;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"stt", nullptr, &type, reinterpret_cast<BYTE*>(data), &size));
    RegCloseKey(key);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_EQ((wcslen(L"Configura\u00e7\u00e3o") + 1) * sizeof(wchar_t), size);
    EXPECT_STREQ(L"Configura\u00e7\u00e3o", data);
    EXPECT_EQ("Configura\xE7\xE3o", Setting("stt"));

    HKEY native = nullptr;
    LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brivant\\QRDTLSCLI", 0,
                                KEY_READ | KEY_WOW64_64KEY, &native);
    if (opened == ERROR_SUCCESS) {
        EXPECT_NE(ERROR_SUCCESS, RegQueryValueExW(native, L"stt", nullptr, nullptr, nullptr, nullptr));
        RegCloseKey(native);
    }
}

TEST_F(SettingsTest, MissingTooLongOrNotTextCountsAsMissing)
{
    std::string out = "kept";
    EXPECT_FALSE(qrd::ReadSetting("code", 49, out));
    qrd::SaveSetting(std::string(50, 'c'), "code");
    EXPECT_FALSE(qrd::ReadSetting("code", 49, out));
    qrd::SaveSetting(std::string(49, 'c'), "code");
    EXPECT_TRUE(qrd::ReadSetting("code", 49, out));
    EXPECT_EQ(std::string(49, 'c'), out);

    HKEY key = OpenSettings(KEY_WOW64_32KEY);
    DWORD number = 5;
    RegSetValueExW(key, L"port", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), sizeof number);
    RegSetValueExW(key, L"id", 0, REG_SZ, nullptr, 0);
    RegCloseKey(key);
    EXPECT_EQ("5019", qrd::ReadSettingOr("port", 9, qrd::kDefaultPort));
    EXPECT_EQ("<missing>", Setting("id"));

    qrd::SaveSetting("", "id");
    EXPECT_TRUE(qrd::ReadSetting("id", 49, out));
    EXPECT_EQ("", out);
}

// ----------------------------------------------------------- reply handling

class ReplyTest : public SettingsTest {};

TEST_F(ReplyTest, StoresPskAndId)
{
    EXPECT_EQ(0, qrd::ApplyServiceReply(R"({"psk": "1/2/3/4/5", "u": "77"})"));
    EXPECT_EQ("1/2/3/4/5", Setting("psk_keys"));
    EXPECT_EQ("77", Setting("id"));
}

TEST_F(ReplyTest, OnlyTheFirstFiftyConfigEntriesAreLookedAt)
{
    std::string entries;
    for (int i = 0; i < 60; ++i)
        entries += (i ? "," : "") + std::string(R"({"is_cnf": "1", "v_cnf": "v)") + std::to_string(i) +
                   R"(", "file_cnf": "f)" + std::to_string(i) + R"(", "url_cnf": "https://h/)" + std::to_string(i) +
                   "\"}";
    EXPECT_EQ(0, qrd::ApplyServiceReply(R"({"config": {"message": [)" + entries + "]}}"));
    EXPECT_EQ("v49", Setting("v_cnf"));
    EXPECT_EQ("f49", Setting("file_cnf"));
    EXPECT_EQ("https://h/49", Setting("url_cnf"));
}

TEST_F(ReplyTest, UnflaggedEntriesAndConfigWithoutMessageChangeNothing)
{
    for (const char* reply : {R"({"config": {"message": [{"is_cnf": 1, "v_cnf": "x"}, {"is_cnf": "0", "v_cnf": "y"}]}})",
                              R"({"config": {"other": 1}})", R"({"config": {"message": "text"}})",
                              R"({"config": "text"})"})
        EXPECT_EQ(0, qrd::ApplyServiceReply(reply)) << reply;
    EXPECT_EQ("<missing>", Setting("v_cnf"));
}

TEST_F(ReplyTest, NonTextMembersAreStoredEmpty)
{
    EXPECT_EQ(0, qrd::ApplyServiceReply(R"({"u": 77, "psk": null})"));
    EXPECT_EQ("", Setting("id"));
    EXPECT_EQ("", Setting("psk_keys"));
}

TEST_F(ReplyTest, TextThatIsNotAnObjectOrTooLongAValueFails)
{
    EXPECT_NE(0, qrd::ApplyServiceReply("[1]"));
    EXPECT_NE(0, qrd::ApplyServiceReply(R"({"psk": ")" + std::string(4000, 'k') + R"(", "u": "77"})"));
    EXPECT_EQ("<missing>", Setting("psk_keys"));
    EXPECT_EQ("<missing>", Setting("id")) << "a failed store stops the reply";
    EXPECT_EQ(0, qrd::ApplyServiceReply(R"({"psk": ")" + std::string(3999, 'k') + "\"}"));
}

// -------------------------------------------------------------- request body

TEST(RequestBody, PlainValuesGiveTheServicesForm)
{
    EXPECT_EQ(R"(data={\"m\":\"chk_sw_upd\",\"u\":\"77\",\"v_sw\":\"\"})",
              qrd::BuildRequestBody({{"m", "chk_sw_upd"}, {"u", "77"}, {"v_sw", ""}}));
}

TEST(RequestBody, SpecialCharactersAreEscaped)
{
    struct Case {
        std::string value, inBody;
    } cases[] = {
        {"a\"b", R"(a\\\"b)"},      // JSON \" then a backslash before each
        {"a\\b", R"(a\\\\b)"},
        {"a&b=c", "a%26b=c"},       // no new form field
        {"1+1%", "1%2B1%25"},
        {"tab\tx", R"(tab\\u0009x)"},
        {"\xE7\xE3o", "\xE7\xE3o"},  // code page 1252 text passes as it is
    };
    for (const Case& c : cases)
        EXPECT_EQ(R"(data={\"u\":\")" + c.inBody + R"(\"})", qrd::BuildRequestBody({{"u", c.value}})) << c.value;
}

TEST(SecretMask, PskValuesAreHidden)
{
    EXPECT_EQ(R"({"psk":"****","u":"77"})", qrd::MaskSecretMembers(R"({"psk":"1/2/3/4/5","u":"77"})"));
    EXPECT_EQ(R"({"psk": "****"})", qrd::MaskSecretMembers(R"({"psk": "a\"b"})"));
    EXPECT_EQ(R"({"psk":****})", qrd::MaskSecretMembers(R"({"psk":12345})"));
    EXPECT_EQ(R"({"u":"psk"})", qrd::MaskSecretMembers(R"({"u":"psk"})"));
}

// ------------------------------------------------------------ worker checks

TEST_F(SettingsTest, PskCheck)
{
    struct Case {
        const char* value;  // nullptr: missing
        const char* line;
    } cases[] = {{nullptr, qrd::text::kPskFailed},
                 {"", qrd::text::kPskFailed},
                 {"0/0/0/0/abc", qrd::text::kPskFailed},
                 {"1/2/3/4/5", qrd::text::kPskOk},
                 {"0/0/0/1/", qrd::text::kPskOk}};
    for (const Case& c : cases) {
        DeleteSettings({"psk_keys"});
        if (c.value)
            PutSetting("psk_keys", c.value);
        RecordingSink sink;
        qrd::CheckPskKeys(sink);
        EXPECT_EQ(std::vector<std::string>{c.line}, sink.lines) << (c.value ? c.value : "missing");
    }
}

TEST(ConfigTarget, OnlyAFileInTheFolder)
{
    struct Case {
        const char* fileCnf;
        const char* path;  // nullptr: refused
    } cases[] = {
        {"qrdtls.cnf", "C:\\qrd\\qrdtls.cnf"},
        {"C:\\qrd\\qrdtls.cnf", "C:\\qrd\\qrdtls.cnf"},
        {"c:\\QRD\\qrdtls.cnf", "C:\\qrd\\qrdtls.cnf"},
        {"C:/qrd/qrdtls.cnf", "C:\\qrd\\qrdtls.cnf"},
        {"..\\qrdtls.cnf", nullptr},
        {"C:\\qrd\\..\\x.cnf", nullptr},
        {"C:\\qrd\\sub\\x.cnf", nullptr},
        {"C:\\Windows\\win.ini", nullptr},
        {"\\\\host\\share\\x.cnf", nullptr},
        {"D:x.cnf", nullptr},
        {"x.cnf:stream", nullptr},
        {"..", nullptr},
        {"", nullptr},
        {"x.cnf.", nullptr},
        {"NUL", nullptr},
        {"com1.cnf", nullptr},
        {"a*.cnf", nullptr},
    };
    for (const Case& c : cases) {
        std::string path = "unset";
        bool accepted = qrd::ResolveConfigTarget("C:\\qrd\\", c.fileCnf, path);
        EXPECT_EQ(c.path != nullptr, accepted) << c.fileCnf;
        if (c.path && accepted) {
            EXPECT_EQ(c.path, path) << c.fileCnf;
        }
    }
    std::string path;
    EXPECT_FALSE(qrd::ResolveConfigTarget("", "x.cnf", path));
}

TEST_F(SettingsTest, ConfigurationIsNotUpdatedUnlessActiveAndOffered)
{
    struct Case {
        const char* stt;
        bool offered;
    } cases[] = {{"inativo", true}, {nullptr, true}, {"ativo", false}};
    for (const Case& c : cases) {
        ClearSettings();
        if (c.stt)
            PutSetting("stt", c.stt);
        if (c.offered) {
            PutSetting("file_cnf", "x.cnf");
            PutSetting("url_cnf", "https://127.0.0.1:1/x.cnf");
        }
        RecordingSink sink;
        qrd::UpdateConfiguration(sink);
        EXPECT_EQ(std::vector<std::string>{qrd::text::kConfigNotUpdated}, sink.lines) << (c.stt ? c.stt : "none");
    }
}

TEST(AboutCfg, LineFormat)
{
    struct Case {
        const char* line;
        bool ok;
        const char* name;
        const char* address;
        int port;
    } cases[] = {
        {"gw1=10.0.0.1:443\n", true, "gw1", "10.0.0.1", 443},
        {"gw2=127.0.0.1:80\r\n", true, "gw2", "127.0.0.1", 80},
        {"a=b=1.2.3.4:5", true, "a", "b=1.2.3.4", 5},
        {"gw3=10.0.0.1\n", false, "", "", 0},
        {"gw3:10.0.0.1\n", false, "", "", 0},
        {"\n", false, "", "", 0},
    };
    for (const Case& c : cases) {
        qrd::Endpoint endpoint;
        EXPECT_EQ(c.ok, qrd::ParseAboutCfgLine(c.line, endpoint)) << c.line;
        if (c.ok) {
            EXPECT_EQ(c.name, endpoint.name);
            EXPECT_EQ(c.address, endpoint.address);
            EXPECT_EQ(c.port, endpoint.port);
        }
    }
}

// -------------------------------------------------------------- endpoint probe

// A TCP socket on a port of 127.0.0.1 chosen by the system, kept for as long
// as this lives. Listening, it takes connections into its backlog; merely
// bound, it refuses every connection, and no other program can take the port
// meanwhile.
class LoopbackPort {
public:
    explicit LoopbackPort(bool listening)
    {
        WSADATA data;
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof local;
        if (bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
            (!listening || listen(socket_, 8) == 0) &&
            getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &size) == 0)
            port_ = ntohs(local.sin_port);
    }
    ~LoopbackPort()
    {
        if (socket_ != INVALID_SOCKET)
            closesocket(socket_);
        if (started_)
            WSACleanup();
    }
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;
    // 0 when no port could be had.
    int Port() const { return port_; }

private:
    bool started_ = false;
    SOCKET socket_ = INVALID_SOCKET;
    int port_ = 0;
};

class ProbeTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        ASSERT_NE(0, open_.Port());
        ASSERT_NE(0, refusing_.Port());
        WSADATA data;
        ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
        CreateDirectoryW(L"C:\\probe", nullptr);
    }
    void TearDown() override
    {
        WSACleanup();
        SettingsTest::TearDown();
    }
    LoopbackPort open_{true}, refusing_{false};
};

// The probes run with the full default patience: a connection that is made
// or refused ends the probe at its first look, and 10060 would show a
// probe that waited it out instead.
TEST_F(ProbeTest, OpenPortConnectsAndClosedPortIsRefused)
{
    EXPECT_EQ(0, qrd::ProbeTcpPort("127.0.0.1", open_.Port()));
    EXPECT_EQ(WSAECONNREFUSED, qrd::ProbeTcpPort("127.0.0.1", refusing_.Port()));
}

TEST_F(ProbeTest, AboutCfgLinesBecomeListLines)
{
    WriteFileText(L"C:\\probe\\about.cfg", "aberto=127.0.0.1:" + std::to_string(open_.Port()) +
                                               "\r\nsem porta=127.0.0.1\r\nfechado=127.0.0.1:" +
                                               std::to_string(refusing_.Port()) + "\r\n");
    PutSetting("log_dir", "C:\\probe\\");  // one trailing backslash is dropped
    RecordingSink sink;
    qrd::ProbeEndpoints(sink);
    std::vector<std::string> expected = {"Conex\xE3o com aberto OK", "Falha na conex\xE3o com fechado"};
    EXPECT_EQ(expected, sink.lines);
}

TEST_F(ProbeTest, MissingFolderOrFile)
{
    RecordingSink sink;
    qrd::ProbeEndpoints(sink);
    EXPECT_TRUE(sink.lines.empty()) << "no log_dir: no probes";
    PutSetting("log_dir", "");
    qrd::ProbeEndpoints(sink);
    EXPECT_TRUE(sink.lines.empty()) << "empty log_dir: no probes";
    PutSetting("log_dir", "C:\\nowhere");
    qrd::ProbeEndpoints(sink);
    EXPECT_EQ(std::vector<std::string>{qrd::text::kAboutCfgError}, sink.lines);
}

// ----------------------------------------------------------------- the worker

TEST_F(SettingsTest, QueryTunnelServiceIsZeroWithoutTheService)
{
    EXPECT_EQ(0, qrd::QueryTunnelService());
}

// Holds the worker at its first line until released.
class GateSink : public RecordingSink {
public:
    GateSink() : release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), reached_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~GateSink() override
    {
        CloseHandle(release_);
        CloseHandle(reached_);
    }
    void ShowLine(const std::string& text) override
    {
        SetEvent(reached_);
        WaitForSingleObject(release_, 30000);
        RecordingSink::ShowLine(text);
    }
    HANDLE release_, reached_;
};

TEST_F(SettingsTest, OneRunAtATime)
{
    LoopbackPort refusing(false);
    ASSERT_NE(0, refusing.Port());
    PutSetting("url_ws", "https://127.0.0.1/");
    PutSetting("port", std::to_string(refusing.Port()));  // refused: the calls fail at once
    GateSink sink;
    ASSERT_TRUE(qrd::StartServiceCheckThread(sink));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sink.reached_, 10000));
    EXPECT_TRUE(qrd::IsServiceCheckRunning());
    EXPECT_FALSE(qrd::StartServiceCheckThread(sink)) << "a second run while one is going";
    SetEvent(sink.release_);
    for (int i = 0; i < 300 && qrd::IsServiceCheckRunning(); ++i)
        Sleep(100);
    ASSERT_FALSE(qrd::IsServiceCheckRunning());

    std::vector<std::string> expected = {qrd::text::kChecking,          qrd::text::kGetPskFailed,
                                         qrd::text::kConfigCheckFailed, qrd::text::kStatusCheckFailed,
                                         qrd::text::kSoftwareCheckFailed, qrd::text::kPskFailed,
                                         qrd::text::kConfigNotUpdated};
    EXPECT_EQ(expected, sink.lines) << "no \"WebService OK\" when the calls failed";
    EXPECT_EQ((std::vector<bool>{false, true}), sink.okStates);
}

} // namespace
