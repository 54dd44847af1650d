/* Opens a sealed device report the way its maker does: the key block with
 * the private half of a test key pair, the report with the AES key found
 * in it; checks the block's layout, time and digest. The public half is
 * installed as the library's report-key setting. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <mbedtls/aes.h>
#include <mbedtls/base64.h>
#include <mbedtls/bignum.h>
#include <mbedtls/sha256.h>

#include "report_unseal.h"

#define KEY_BYTES 256

static const char s_modulus[] =
    "DA7E5E1C50B221AB7CA816B184AF42C872F897D4472EBE6912802731D9EC2FD4"
    "E7AF16F23F2D01E967DE8EBB5DDA3F14569E66CE6BB42C55031651C05D35E90C"
    "2E60304BBFBA2915BF17FE612DE0BD32094DA5E2EE907D0E4D4849FCC726578B"
    "16D4FE5A77718147F2E5B79BAE41EF14D6E8080A9B0FF26551DDF0AA417D50BF"
    "2D4A0370971C755C4E5D3A1B6DBE7A30D1AAAF55D1845C524CC1E1BCB2EB2BDA"
    "E1955BE00A0C6F7CCA2573EE22F47EB66F4AB82B97735ABB5C89A2E753731FF0"
    "0FD5E9C0CB28BBBB07F85A4D1AAC2A0EEC647E1D74B05BBAF721DC471DC88B8A"
    "D5279098F102B6D77736BC6DEFC5A4B35D93BE3326459EFD536F2AB588AF7B0F";
static const char s_privateExponent[] =
    "13FE9718D03EFCDB21EA8A93C428A5B13794383B5CD2E79485F4E44BFE3D4C43"
    "4225C1067A1C36F33D10C8CF01FA5990C03C79514FD9DFBF5D2BA05F922814CE"
    "35E59230870DBF7A15FAAECA05D6187A33BA6A0127AE614350748510CA1E0ACA"
    "2CFF60D20BE17F35D901DC98DFE178C22CC8745E996CB97F3C2155F213FC2674"
    "ACF2437E525D0D499AC1F0450ABF242D3F9D2263D35FAF41A2F58B42C6AB0D0F"
    "A75C2F02FC9210E6F03A08EED9D99E6A8D3111A0DED6D93BB38B977E51473ACE"
    "64D1DE8814ABC87A8506D2B77BC0C5E4E12DACDA5E777364AE4AA39E227EAB07"
    "38F85220F3E981BCE4132C72B72D01CF36D04AF6AF16A8306992E04DA781B5C1";

int UNSEAL_InstallKey(void)
{
    HKEY key;
    int ok = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Halvex\\HPinpad\\Report", 0, NULL, 0,
                             KEY_WRITE, NULL, &key, NULL) == ERROR_SUCCESS;
    if (ok) {
        ok = RegSetValueExA(key, "Modulus", 0, REG_SZ, (const BYTE *)s_modulus,
                            (DWORD)sizeof s_modulus) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    return ok;
}

static int openKeyBlock(const unsigned char *sealed, unsigned char block[KEY_BYTES])
{
    mbedtls_mpi x, n, d, y;
    int ok;
    mbedtls_mpi_init(&x);
    mbedtls_mpi_init(&n);
    mbedtls_mpi_init(&d);
    mbedtls_mpi_init(&y);
    ok = mbedtls_mpi_read_binary(&x, sealed, KEY_BYTES) == 0
      && mbedtls_mpi_read_string(&n, 16, s_modulus) == 0
      && mbedtls_mpi_read_string(&d, 16, s_privateExponent) == 0
      && mbedtls_mpi_exp_mod(&y, &x, &d, &n, NULL) == 0
      && mbedtls_mpi_write_binary(&y, block, KEY_BYTES) == 0;
    mbedtls_mpi_free(&x);
    mbedtls_mpi_free(&n);
    mbedtls_mpi_free(&d);
    mbedtls_mpi_free(&y);
    return ok;
}

static const char *blockProblem(const unsigned char *block, long long since)
{
    long long stamp = 0, now = (long long)time(NULL);
    int i;
    if (block[0] || block[1] || block[2] || block[3] != 0xFF)
        return "head";
    for (i = 92; i < KEY_BYTES; i++)
        if (block[i] != 0xFF)
            return "tail";
    for (i = 7; i >= 0; i--)
        stamp = (stamp << 8) | block[4 + i];
    if (stamp < since - 2 || stamp > now + 2)
        return "time";
    return NULL;
}

/* The report, its zero byte, then zero bytes up to the next 32-byte step. */
static int zeroPadded(const unsigned char *clear, unsigned long padded)
{
    unsigned long text = (unsigned long)strlen((const char *)clear) + 1, i;
    if (text > padded || padded - text >= 32)
        return 0;
    for (i = text; i < padded; i++)
        if (clear[i] != 0)
            return 0;
    return 1;
}

void UNSEAL_Print(const char *text, long long since)
{
    size_t length = strlen(text), bytes = 0;
    unsigned char *raw = malloc(length + 1), *clear, digest[32], block[KEY_BYTES], iv[16];
    unsigned long padded;
    const char *problem = NULL;
    mbedtls_aes_context aes;
    if (mbedtls_base64_decode(raw, length + 1, &bytes, (const unsigned char *)text, length) != 0
        || bytes <= KEY_BYTES || (bytes - KEY_BYTES) % 32 != 0) {
        printf("unseal problem=form bytes=%u\n", (unsigned)bytes);
        free(raw);
        return;
    }
    padded = (unsigned long)(bytes - KEY_BYTES);
    if (!openKeyBlock(raw, block)) {
        printf("unseal problem=rsa\n");
        free(raw);
        return;
    }
    clear = calloc(1, padded + 1);
    memcpy(iv, block + 44, sizeof iv);
    mbedtls_aes_init(&aes);
    mbedtls_aes_setkey_dec(&aes, block + 12, 256);
    mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_DECRYPT, padded, iv, raw + KEY_BYTES, clear);
    mbedtls_aes_free(&aes);
    mbedtls_sha256_ret(clear, padded, digest, 0);
    problem = blockProblem(block, since);
    if (!problem && memcmp(digest, block + 60, sizeof digest) != 0)
        problem = "digest";
    if (!problem && !zeroPadded(clear, padded))
        problem = "padding";
    if (problem)
        printf("unseal problem=%s\n", problem);
    else
        printf("unseal padded=%lu clear=%s\n", padded, (char *)clear);
    free(clear);
    free(raw);
}
