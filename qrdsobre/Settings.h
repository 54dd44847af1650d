#pragma once
// The tunnel client's settings: REG_SZ values under
// HKEY_LOCAL_MACHINE\SOFTWARE\Brivant\QRDTLSCLI in the 32-bit registry view.
#include <cstddef>
#include <string>

namespace qrd {

inline constexpr const char kSettingsKey[] = "SOFTWARE\\Brivant\\QRDTLSCLI";

// Value names and their length limits (characters).
namespace setting {
inline constexpr const char kCode[] = "code";          // 49
inline constexpr const char kId[] = "id";              // 49
inline constexpr const char kKey[] = "key";            // 99
inline constexpr const char kStatus[] = "stt";         // 49
inline constexpr const char kDebug[] = "debug";        // 49
inline constexpr const char kLogDir[] = "log_dir";     // 259 (254 for about.cfg)
inline constexpr const char kSoftwareVersion[] = "v_sw";  // 49
inline constexpr const char kPort[] = "port";          // 9
inline constexpr const char kConfigVersion[] = "v_cnf";   // 99
inline constexpr const char kStatusVersion[] = "v_stt";   // 99
inline constexpr const char kPskKeys[] = "psk_keys";   // 2047
inline constexpr const char kConfigFile[] = "file_cnf";   // 99
inline constexpr const char kConfigUrl[] = "url_cnf";     // 254
// Installation settings of this program (not written by the web service).
inline constexpr const char kServiceUrl[] = "url_ws";     // 254
inline constexpr const char kCaFile[] = "ca_file";        // 259
inline constexpr const char kKeyPassphrase[] = "key_pass";  // 99
} // namespace setting

inline constexpr const char kDefaultPort[] = "5019";
// The vendor's provisioning web service (its root, no path).
inline constexpr const char kDefaultServiceUrl[] = "https://ws.brivant.com.br/";

// Reads one value. A value that is absent, not REG_SZ, without data or longer
// than `limit` characters counts as missing: false, `out` untouched. A value
// holding only its terminating NUL is present and empty.
bool ReadSetting(const char* name, size_t limit, std::string& out);

// ReadSetting with `fallback` for a missing value.
std::string ReadSettingOr(const char* name, size_t limit, const std::string& fallback = {});

// Stores `text` as REG_SZ (creating the key when needed); 1 on success, 0 on failure.
int SaveSetting(const std::string& text, const char* name);

} // namespace qrd
