/*
 * Hashes bytes with mbed TLS and spells the digest in hex; the two string helpers go through
 * GeraMD5Buf, so their digests are also printed.
 */
#include "qrdsobre/Md5.h"

#include <cstdio>

#include <mbedtls/md5.h>

namespace qrd {

int GeraMD5Buf(int length, const void* bytes, char out[33])
{
    if (length < 0) {
        printf("GeraMD5Buf: Fora da Faixa ...\n");
        return -1;
    }
    unsigned char digest[16];
    mbedtls_md5_ret(static_cast<const unsigned char*>(bytes), static_cast<size_t>(length), digest);
    // Byte 15 fills positions 30 and 31, and its NUL lands on 32, the last byte.
    for (int i = 0; i < 16; ++i)
        snprintf(out + 2 * i, 3, "%02x", digest[i]);
    out[32] = '\0';
    printf("GeraMD5Buf: MD5buf = %s\n", out);
    printf("GeraMD5Buf: OK\n");
    return 0;
}

std::string Md5Hex(const std::string& text)
{
    char hex[33];
    GeraMD5Buf(static_cast<int>(text.size()), text.data(), hex);
    return hex;
}

std::string KeyDigestLabel(const std::string& key)
{
    return key.empty() ? std::string() : Md5Hex(key);
}

} // namespace qrd
