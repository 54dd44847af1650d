/*
 * Talks to the provisioning web service and carries its answers into the settings. CallWebService
 * makes four calls through RunServiceCall, which builds the form body, posts it, finds the JSON in
 * the reply and passes it to ApplyServiceReply for storing. The calls are linked through the
 * settings: the "id" stored from the first reply is read back for the later ones. Secrets are
 * masked before a reply reaches the console or the log.
 */
#include "qrdsobre/WebService.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qrdsobre/CodePage.h"
#include "qrdsobre/LogFile.h"
#include "qrdsobre/MVJSON.h"
#include "qrdsobre/Md5.h"
#include "qrdsobre/SecretProtection.h"
#include "qrdsobre/Settings.h"
#include "qrdsobre/Texts.h"

namespace qrd {

namespace {

constexpr const char kTunnelServiceName[] = "qrdtlscli";

std::string JsonEscape(const std::string& value)
{
    std::string out;
    for (unsigned char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            // Holds the six characters of one escape and the NUL.
            char code[8];
            snprintf(code, sizeof code, "\\u%04x", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The body form puts a backslash before every double quote; backslashes are
// doubled too so that the server's removal of those backslashes gives back
// the JSON text.
std::string AddSlashes(const std::string& json)
{
    std::string out;
    for (char c : json) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// A single pass over the input, so the percent signs it adds are not encoded again: "a&b%" becomes
// "a%26b%25".
std::string FormSafe(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '%')
            out += "%25";
        else if (c == '&')
            out += "%26";
        else if (c == '+')
            out += "%2B";
        else
            out += c;
    }
    return out;
}

// An overlong value is refused rather than cut, and the log gets its name and length but not its
// content, which may be a key.
bool StoreReplyValue(const std::string& value, size_t limit, const char* name)
{
    if (value.size() > limit) {
        AppendLogLine("Valor de %s longo demais (%u)", name, static_cast<unsigned>(value.size()));
        return false;
    }
    return SaveSetting(value, name) == 1;
}

// The flagged entries of "config"."message" (the first 50 looked at); a later
// one overwrites an earlier one.
bool StoreConfigEntries(const JSON::MVJSONValue& config)
{
    // A reply without usable configuration entries is no failure; there is simply nothing to
    // store.
    if (config.valueType != JSON::JSON_OBJECT || !config.objValue)
        return true;
    const JSON::MVJSONValue* message = config.objValue->getField("message");
    if (!message || message->valueType != JSON::JSON_ARRAY || message->arrayValue.empty())
        return true;
    size_t count = std::min(message->arrayValue.size(), kConfigEntriesLooked);
    for (size_t i = 0; i < count; ++i) {
        const JSON::MVJSONValue& entry = *message->arrayValue[i];
        // Entries whose "is_cnf" is not "1" are skipped and leave the settings as they are.
        if (entry.valueType != JSON::JSON_OBJECT || entry.getFieldString("is_cnf") != "1")
            continue;
        // The values are saved one by one. When one fails, those saved before it stay in the
        // registry.
        for (const char* name : {setting::kConfigVersion, setting::kConfigFile, setting::kConfigUrl})
            if (!StoreReplyValue(entry.getFieldString(name), kReplyValueLimit, name))
                return false;
    }
    return true;
}

std::string CurrentDirectory()
{
    // With no buffer the call returns the size including the NUL, with a buffer the length without
    // it. For "C:\qrd" that is 7 and then 6, and the second resize drops the spare character.
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring dir(n, L'\0');
    dir.resize(GetCurrentDirectoryW(n, dir.data()));
    return To1252(dir);
}

// Closes a service manager or service handle on leaving the scope; a null handle is accepted and
// left alone.
class ServiceHandle {
public:
    explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
    ~ServiceHandle()
    {
        if (handle_)
            CloseServiceHandle(handle_);
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    SC_HANDLE get() const { return handle_; }

private:
    SC_HANDLE handle_;
};

} // namespace

std::string BuildRequestBody(const JsonMembers& members)
{
    std::string json = "{";
    for (size_t i = 0; i < members.size(); ++i) {
        if (i)
            json += ',';
        json += '"' + JsonEscape(members[i].first) + "\":\"" + JsonEscape(members[i].second) + '"';
    }
    json += '}';
    // The order matters: members are JSON-escaped first, then the whole object gets its slashes,
    // then the form encoding. A single member m with the value get_psk gives
    // data={\"m\":\"get_psk\"}.
    return "data=" + FormSafe(AddSlashes(json));
}

// Works on the bare text without parsing it, so a reply that is not valid JSON is masked too.
// {"psk": "ab"} becomes {"psk": "****"}.
std::string MaskSecretMembers(const std::string& text)
{
    static const std::string kName = "\"psk\"";
    std::string out = text;
    size_t at = 0;
    while ((at = out.find(kName, at)) != std::string::npos) {
        size_t pos = at + kName.size();
        while (pos < out.size() && out[pos] == ' ')
            ++pos;
        // Without a colon the match is not a member name, for example when "psk" is itself a
        // value; the search goes on behind it.
        if (pos >= out.size() || out[pos] != ':') {
            at = pos;
            continue;
        }
        ++pos;
        while (pos < out.size() && out[pos] == ' ')
            ++pos;
        size_t begin = pos, end = pos;
        if (pos < out.size() && out[pos] == '"') {
            begin = end = pos + 1;
            // A quote after a backslash counts as part of the value. If no closing quote follows,
            // everything to the end of the text is masked.
            while (end < out.size() && !(out[end] == '"' && out[end - 1] != '\\'))
                ++end;
        } else {
            // A value without quotes runs up to the next comma or closing brace.
            while (end < out.size() && out[end] != ',' && out[end] != '}')
                ++end;
        }
        out.replace(begin, end - begin, "****");
        // The search resumes behind the four asterisks. Their number is fixed, so the length of
        // the secret does not show.
        at = begin + 4;
    }
    return out;
}

// Stores the key list, then the id, then the configuration entries, and stops at the first
// failure. Nothing is rolled back, so a non-zero result can leave part of the reply stored.
int ApplyServiceReply(const std::string& text)
{
    JSON::MVJSONReader reader(text);
    printf("Json: %s\n", MaskSecretMembers(text).c_str());
    if (!reader.root)
        return 1;
    const JSON::MVJSONNode& root = *reader.root;
    if (root.hasField("psk") && !StoreReplyValue(root.getFieldString("psk"), kPskReplyLimit, setting::kPskKeys))
        return 1;
    // The reply calls this value "u" and the settings call it "id"; CallWebService sends it back
    // as "u".
    if (root.hasField("u") && !StoreReplyValue(root.getFieldString("u"), kReplyValueLimit, setting::kId))
        return 1;
    if (const JSON::MVJSONValue* config = root.getField("config"))
        if (!StoreConfigEntries(*config))
            return 1;
    return 0;
}

// Any failure to reach or query the service counts as not running, and so do paused and pending
// states.
int QueryTunnelService()
{
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager.get())
        return 0;
    // Declared after the manager, so the service handle is closed before it.
    ServiceHandle service(OpenServiceW(manager.get(), WideFrom1252(kTunnelServiceName).c_str(), SERVICE_QUERY_STATUS));
    if (!service.get())
        return 0;
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service.get(), &status))
        return 0;
    return status.dwCurrentState == SERVICE_RUNNING ? 1 : 0;
}

std::string CredentialsFolder()
{
    return ReadSettingOr(setting::kLogDir, 259, CurrentDirectory());
}

ServiceEndpoint ReadServiceEndpoint()
{
    ServiceEndpoint endpoint;
    // The certificate and key files are looked for in the folder that also receives the downloaded
    // configuration.
    std::string folder = CredentialsFolder();
    endpoint.certPath = folder + "\\client.crt";
    endpoint.keyPath = folder + "\\client.key";
    endpoint.port = ReadSettingOr(setting::kPort, 9, kDefaultPort);
    endpoint.url = ReadSettingOr(setting::kServiceUrl, 254, kDefaultServiceUrl);
    endpoint.trust.caFile = ReadSettingOr(setting::kCaFile, 259);
    endpoint.trust.keyPassphrase = ReadSettingOr(setting::kKeyPassphrase, 99);
    return endpoint;
}

bool RunServiceCall(StatusSink& sink, const ServiceEndpoint& endpoint, const JsonMembers& members,
                    const char* failureText, ReplyBuffer& reply)
{
    std::string body = BuildRequestBody(members);
    // A body over the limit is not sent, and the log gets its length alone because the members
    // carry credentials.
    if (body.size() > kRequestBodyLimit) {
        AppendLogLine("Corpo da requisicao longo demais (%u)", static_cast<unsigned>(body.size()));
        AddStatusLine(sink, failureText);
        return false;
    }
    if (HttpsPostJson(endpoint.url, endpoint.port, endpoint.certPath, body, endpoint.keyPath, endpoint.trust,
                      reply) != 0) {
        AddStatusLine(sink, failureText);
        return false;
    }
    // Whatever precedes the first brace is skipped. The pointer leads into the reply buffer, which
    // the next call uses again.
    char* brace = strchr(reply.Text(), '{');
    if (!brace) {
        AddStatusLine(sink, failureText);
        return false;
    }
    CompactReplyText(brace);
    if (IsVerbose())
        AppendLogLine("@!@> JSonResult: [%s]", MaskSecretMembers(brace).c_str());
    if (ApplyServiceReply(brace) != 0) {
        AddStatusLine(sink, failureText);
        return false;
    }
    return true;
}

namespace {
// Other outcomes than these two are not logged.
void LogProtection(const char* what, Protection protection)
{
    if (protection == Protection::Refused)
        AppendLogLine("%s: nao e um arquivo simples, acesso nao restringido", what);
    else if (protection == Protection::Failed)
        AppendLogLine("%s: falha ao restringir o acesso", what);
}
} // namespace

void ProtectStoredSecrets(const ServiceEndpoint& endpoint)
{
    LogProtection("Registro", ProtectSettingsKey());
    LogProtection(endpoint.keyPath.c_str(), ProtectKeyFile(endpoint.keyPath));
}

int CallWebService(StatusSink& sink)
{
    // Read once, so the four calls share one address and one set of credentials whatever the
    // replies store meanwhile.
    ServiceEndpoint endpoint = ReadServiceEndpoint();
    ProtectStoredSecrets(endpoint);
    std::string code = ReadSettingOr(setting::kCode, 49);
    // The calls carry this digest as "c_id"; the key itself is not among their members.
    std::string keyDigest = Md5Hex(ReadSettingOr(setting::kKey, 99));
    std::string softwareVersion = ReadSettingOr(setting::kSoftwareVersion, 49);
    ReplyBuffer reply;
    bool allOk = true;

    // With &= the right side is evaluated even after a failure, so each call is tried. A chain of
    // && would stop at the first failed one. This call identifies the client by "code", the later
    // ones by "id".
    allOk &= RunServiceCall(sink, endpoint,
                            {{"m", "get_psk"}, {"u", code}, {"c_id", keyDigest}, {"v_sw", softwareVersion},
                             {"install", "0"}, {"platform_id", "1"}, {"partner_id", "1"}},
                            text::kGetPskFailed, reply);

    // Read after get_psk, whose reply may have given a new "id".
    std::string configVersion = ReadSettingOr(setting::kConfigVersion, 99);
    std::string id = ReadSettingOr(setting::kId, 49);
    allOk &= RunServiceCall(sink, endpoint,
                            {{"m", "chk_cnf_upd"}, {"u", id}, {"v_cnf", configVersion}, {"cnf_only", "1"},
                             {"v_sw", softwareVersion}, {"platform_id", "1"}, {"partner_id", "1"}},
                            text::kConfigCheckFailed, reply);

    std::string statusVersion = ReadSettingOr(setting::kStatusVersion, 99);
    // Asked just before the call that reports it, so the state sent is a fresh one.
    std::string tunnelRunning = QueryTunnelService() ? "1" : "0";
    allOk &= RunServiceCall(sink, endpoint,
                            {{"m", "chk_stt"}, {"u", id}, {"c_id", keyDigest}, {"v_stt", statusVersion},
                             {"v_sw", softwareVersion}, {"tls_r", tunnelRunning}, {"install", "0"},
                             {"platform_id", "1"}, {"partner_id", "1"}},
                            text::kStatusCheckFailed, reply);

    // Read again so that the call sends the version the registry holds at this moment.
    softwareVersion = ReadSettingOr(setting::kSoftwareVersion, 49);
    allOk &= RunServiceCall(sink, endpoint,
                            {{"m", "chk_sw_upd"}, {"u", id}, {"v_sw", softwareVersion}, {"platform_id", "1"},
                             {"partner_id", "1"}},
                            text::kSoftwareCheckFailed, reply);

    // Each failed call has already shown its own text, so no further line is added.
    if (!allOk)
        return 0;
    AddStatusLine(sink, text::kWebServiceOk);
    return 1;
}

} // namespace qrd
