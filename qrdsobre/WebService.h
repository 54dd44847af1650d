#pragma once
// The four calls to the vendor's provisioning web service and the handling of
// their JSON replies, whose values are stored back into the settings.
#include <string>
#include <utility>
#include <vector>

#include "qrdsobre/HttpsClient.h"
#include "qrdsobre/StatusSink.h"

namespace qrd {

using JsonMembers = std::vector<std::pair<std::string, std::string>>;

inline constexpr size_t kRequestBodyLimit = 349;
inline constexpr size_t kPskReplyLimit = 3999;
inline constexpr size_t kReplyValueLimit = 1999;
inline constexpr size_t kConfigEntriesLooked = 50;

// The web service's form body: data= and a JSON object of text members in
// which every double quote (and every backslash) carries a backslash before
// it. Values are JSON-escaped first; '%', '&' and '+' are percent-encoded so
// a value cannot add or change form fields. Plain values pass unchanged.
std::string BuildRequestBody(const JsonMembers& members);

// The reply text with the value of every "psk" member replaced by asterisks,
// for logs and console output.
std::string MaskSecretMembers(const std::string& text);

// Stores the values of a reply (the text from its first "{"); 0 when the text
// was read and every value stored, non-zero otherwise.
int ApplyServiceReply(const std::string& text);

// 1 when the Windows service "qrdtlscli" is running, else 0.
int QueryTunnelService();

// Everything a call needs besides its members.
struct ServiceEndpoint {
    std::string url;
    std::string port;
    std::string certPath;
    std::string keyPath;
    TlsTrust trust;
};

// Reads the settings that locate the service and the client credentials.
ServiceEndpoint ReadServiceEndpoint();

// Limits the settings key and the client key file to administrators and the
// system where they still have the access list they inherited (a log entry
// when that fails or the key file is no plain file). First step of the calls.
void ProtectStoredSecrets(const ServiceEndpoint& endpoint);

// The folder of the client credentials and of the downloaded configuration:
// "log_dir", or the current directory when the value is missing.
std::string CredentialsFolder();

// Posts one call and applies its reply; on any failure adds `failureText`.
// True when the call succeeded.
bool RunServiceCall(StatusSink& sink, const ServiceEndpoint& endpoint, const JsonMembers& members,
                    const char* failureText, ReplyBuffer& reply);

// The four calls in order; 1 when all of them succeeded (only then is
// "Conexão com o WebService OK" shown), else 0.
int CallWebService(StatusSink& sink);

} // namespace qrd
