/*
 * Runs two kinds of HTTPS transfer on libcurl: a POST whose reply lands in a fixed-size memory
 * buffer, and a download that replaces a file on disk. Both take a fresh handle from EasyHandle,
 * get their trust settings from SetServerVerification and log what libcurl reports on failure. The
 * download goes to a temporary file, and the target is replaced only after the transfer, the
 * status check and the closing of that file have succeeded. Apart from libcurl's one-time
 * initialisation, no state is kept between calls.
 */
#include "qrdsobre/HttpsClient.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <curl/curl.h>

#include "qrdsobre/CodePage.h"
#include "qrdsobre/LogFile.h"

namespace qrd {

namespace {

// libcurl requires an error buffer of at least CURL_ERROR_SIZE bytes, which is 256.
constexpr size_t kErrorBufferSize = 256;

// Has to run before the first curl_easy_init, which would otherwise do the global set-up itself,
// possibly in two threads at once.
void GlobalInitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class EasyHandle {
public:
    EasyHandle()
    {
        GlobalInitOnce();
        curl_ = curl_easy_init();
    }
    ~EasyHandle()
    {
        if (curl_)
            curl_easy_cleanup(curl_);
    }
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
    CURL* get() const { return curl_; }

private:
    CURL* curl_ = nullptr;
};

// Server verification: chain and host name, against the CA file or the
// Windows root store. `pem` keeps the store's text alive for the transfer.
void SetServerVerification(CURL* curl, const TlsTrust& trust, std::string& pem)
{
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!trust.caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, trust.caFile.c_str());
        return;
    }
    pem = WindowsRootCertificatesPem();
    curl_blob blob{};
    blob.data = pem.data();
    blob.len = pem.size() + 1;  // mbed TLS reads PEM only when the NUL is included
    blob.flags = CURL_BLOB_COPY;
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
}

void LogCurlError(int code, const char* errorBuffer)
{
    AppendLogLine("libcurl: (%d) ", code);
    // libcurl may leave the buffer empty; the general text for the code is logged then.
    AppendLogLine("%s", errorBuffer[0] ? errorBuffer : curl_easy_strerror(static_cast<CURLcode>(code)));
}

std::wstring FolderOf(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    // The separator is kept: "C:\a.cfg" gives "C:\", the root, whereas "C:" would mean that
    // drive's current directory.
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash + 1);
}

// A new empty file beside `target`, for the download to land in.
std::wstring MakeTempFileBeside(const std::wstring& target)
{
    wchar_t name[MAX_PATH + 1] = {};
    if (!GetTempFileNameW(FolderOf(target).c_str(), L"cnf", 0, name))
        return {};
    return name;
}

int FetchToFile(const std::string& url, FILE* file, const TlsTrust& trust)
{
    EasyHandle handle;
    CURL* curl = handle.get();
    if (!curl)
        return CURLE_FAILED_INIT;
    std::string pem;
    char errorBuffer[kErrorBufferSize] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    SetServerVerification(curl, trust, pem);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, fwrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    int code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        LogCurlError(code, errorBuffer);
        return code;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Redirects are not followed here, so a 302 counts as an error too. The body of an error page
    // is already in the file by now, and the caller has to discard it.
    if (status < 200 || status > 299) {
        AppendLogLine("downloadWS: HTTP %ld", status);
        return CURLE_HTTP_RETURNED_ERROR;
    }
    return CURLE_OK;
}

} // namespace

void ReplyBuffer::Clear()
{
    std::fill(bytes_.begin(), bytes_.end(), '\0');
    held_ = 0;
}

size_t ReplyBuffer::Append(const char* data, size_t n)
{
    // Strictly less, which keeps the last byte for the NUL: with 24,990 bytes held, a piece of 9
    // is stored and one of 10 is dropped. The unused part is already zeroed, so no terminator is
    // written here.
    if (n < kCapacity - held_) {
        memcpy(bytes_.data() + held_, data, n);
        held_ += n;
    }
    return n;
}

size_t ReplyWriteCallback(char* data, size_t size, size_t count, void* user)
{
    return static_cast<ReplyBuffer*>(user)->Append(data, size * count);
}

void CompactReplyText(char* text)
{
    size_t read = 0, write = 0;
    // The write position cannot pass the read position, which makes working in place possible. "a
    // b" followed by CR LF becomes "a b": the first of the two spaces goes and the second stays.
    // Looking one character ahead is within the text because the current one is not the NUL.
    while (text[read] != '\0' && read < kCompactLimit) {
        char c = text[read];
        if (c == '\t' || c == '\n' || c == '\r' || (c == ' ' && text[read + 1] == ' ')) {
            ++read;
            continue;
        }
        text[write++] = c;
        ++read;
    }
    text[write] = '\0';
}

int HttpsPostJson(const std::string& url, const std::string& port, const std::string& certPath,
                  const std::string& body, const std::string& keyPath, const TlsTrust& trust, ReplyBuffer& reply)
{
    EasyHandle handle;
    CURL* curl = handle.get();
    long portNumber = atol(port.c_str());
    if (IsVerbose())
        AppendLogLine("@!@> Post JSon: [%s]", body.c_str());
    AppendLogLine("URL: [%s]", url.c_str());
    AppendLogLine("Certificado: [%s]", certPath.c_str());
    AppendLogLine("Chave: [%s]", keyPath.c_str());
    if (!curl)
        return 2;

    reply.Clear();
    std::string pem;
    char errorBuffer[kErrorBufferSize] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PORT, portNumber);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    // libcurl keeps only the pointer, so the body must outlive the transfer. The size set above
    // makes it send exactly that many bytes instead of stopping at a NUL.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    SetServerVerification(curl, trust, pem);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // A redirect must not lead the credentials off https.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ReplyWriteCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_SSLCERTTYPE, "PEM");
    curl_easy_setopt(curl, CURLOPT_SSLCERT, certPath.c_str());
    if (!trust.keyPassphrase.empty())
        curl_easy_setopt(curl, CURLOPT_KEYPASSWD, trust.keyPassphrase.c_str());
    curl_easy_setopt(curl, CURLOPT_SSLKEYTYPE, "PEM");
    curl_easy_setopt(curl, CURLOPT_SSLKEY, keyPath.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);

    int code = curl_easy_perform(curl);
    if (code != CURLE_OK)
        LogCurlError(code, errorBuffer);
    return code;
}

bool IsHttpsUrl(const std::string& url)
{
    return url.size() > 8 && _strnicmp(url.c_str(), "https://", 8) == 0;
}

int downloadWS(const std::string& url, const std::string& path, const TlsTrust& trust)
{
    if (IsVerbose())
        AppendLogLine("downloadWS: [%s][%s]", url.c_str(), path.c_str());
    if (!IsHttpsUrl(url)) {
        AppendLogLine("downloadWS: URL recusada");
        return CURLE_UNSUPPORTED_PROTOCOL;
    }
    std::wstring target = WideFrom1252(path);
    std::wstring temp = MakeTempFileBeside(target);
    if (temp.empty())
        return CURLE_WRITE_ERROR;
    FILE* file = _wfopen(temp.c_str(), L"wb");
    if (!file) {
        DeleteFileW(temp.c_str());
        return CURLE_WRITE_ERROR;
    }
    int code = FetchToFile(url, file, trust);
    // Closing writes out what is still buffered, so a full disk may show only here. It also has to
    // come before the move, which would fail while the file is still open.
    if (fclose(file) != 0 && code == CURLE_OK)
        code = CURLE_WRITE_ERROR;
    if (code == CURLE_OK &&
        !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        code = CURLE_WRITE_ERROR;
    if (code != CURLE_OK)
        DeleteFileW(temp.c_str());
    return code;
}

std::string WindowsRootCertificatesPem()
{
    std::string pem;
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (!store)
        return pem;
    PCCERT_CONTEXT cert = nullptr;
    // The call releases the certificate passed in and returns null at the end, so neither the skip
    // below nor the end of the loop leaves one to free.
    while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
        DWORD chars = 0;
        if (!CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, CRYPT_STRING_BASE64HEADER, nullptr,
                                  &chars))
            continue;
        // The count includes the closing NUL. Appending through c_str leaves it out, since a NUL
        // between certificates would end the PEM text early.
        std::string text(chars, '\0');
        if (CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, CRYPT_STRING_BASE64HEADER, text.data(),
                                 &chars))
            pem.append(text.c_str());
    }
    CertCloseStore(store, 0);
    return pem;
}

} // namespace qrd
