#pragma once
// HTTPS POST to the web service with the client certificate, the buffer that
// receives the reply, the clean-up of the reply text and the download of a
// configuration file. The server's certificate and host name are always
// verified.
#include <cstddef>
#include <string>
#include <vector>

namespace qrd {

// What verification and the client key need besides the certificate paths.
struct TlsTrust {
    std::string caFile;         // PEM bundle of trusted CAs; empty: the Windows root store
    std::string keyPassphrase;  // pass phrase of the client key; empty: none
};

// Receives one reply: at most 24,999 bytes and always NUL-terminated. A piece
// that does not fit is dropped whole, so a long reply loses its later pieces.
class ReplyBuffer {
public:
    static constexpr size_t kCapacity = 25000;

    ReplyBuffer() : bytes_(kCapacity, '\0') {}
    void Clear();
    // Stores the piece when it fits; always answers `n` so the transfer goes on.
    size_t Append(const char* data, size_t n);
    char* Text() { return bytes_.data(); }
    size_t Size() const { return held_; }

private:
    std::vector<char> bytes_;
    size_t held_ = 0;
};

// libcurl write callback; `user` is the ReplyBuffer.
size_t ReplyWriteCallback(char* data, size_t size, size_t count, void* user);

// In place: drops tabs, CR, LF and every space followed by another space;
// looks at no more than the first 15,000 characters.
inline constexpr size_t kCompactLimit = 15000;
void CompactReplyText(char* text);

// Posts `body` as form data. 0 on success, 2 when no transfer handle can be
// made, otherwise libcurl's error code. The reply is left in `reply`.
int HttpsPostJson(const std::string& url, const std::string& port, const std::string& certPath,
                  const std::string& body, const std::string& keyPath, const TlsTrust& trust, ReplyBuffer& reply);

// Fetches an https URL into a temporary file beside `path` and, only when the
// server answered with a 2xx status, puts it in place of `path`. 0 on
// success; otherwise a libcurl code (CURLE_HTTP_RETURNED_ERROR for a non-2xx
// status, CURLE_UNSUPPORTED_PROTOCOL for a URL that is not https,
// CURLE_WRITE_ERROR when the file cannot be written or replaced).
int downloadWS(const std::string& url, const std::string& path, const TlsTrust& trust);

bool IsHttpsUrl(const std::string& url);

// The certificates of the Windows root store as one PEM text.
std::string WindowsRootCertificatesPem();

} // namespace qrd
