#pragma once
// The dialog's own texts. They are 8-bit texts in Windows code page 1252;
// the accented letters are written as escapes so the bytes do not depend on
// how this file is saved.

namespace qrd::text {

inline constexpr const char kCaption[] = "Sobre o VEZ Ozizori 2.3.03";
inline constexpr const char kChecking[] = "Verificando conex\xF5" "es...";
inline constexpr const char kPskFailed[] = "Falha na configura\xE7\xE3o do PSK";
inline constexpr const char kPskOk[] = "PSK OK";
inline constexpr const char kConfigDownloadFailed[] = "Falha no download do arquivo de configura\xE7\xE3o";
inline constexpr const char kConfigOk[] = "Arquivo de configura\xE7\xE3o OK";
inline constexpr const char kConfigNotUpdated[] = "Configura\xE7\xE3o n\xE3o atualizada!";
inline constexpr const char kAboutCfgError[] = "Erro no arquivo de configura\xE7\xE3o.";
inline constexpr const char kEndpointOk[] = "Conex\xE3o com %s OK";
inline constexpr const char kEndpointFailed[] = "Falha na conex\xE3o com %s";
inline constexpr const char kWebServiceOk[] = "Conex\xE3o com o WebService OK";

inline constexpr const char kGetPskFailed[] = "Falha ao obter PSK";
inline constexpr const char kConfigCheckFailed[] = "Falha ao checar update de configura\xE7\xE3o";
inline constexpr const char kStatusCheckFailed[] = "Falha ao checar o status";
inline constexpr const char kSoftwareCheckFailed[] = "Falha ao checar update de aplicativo";

inline constexpr const char kLogSeparator[] = "--------------------------";
inline constexpr const char kLogVersion[] = "TLS Sobre 2.3.05";

} // namespace qrd::text
