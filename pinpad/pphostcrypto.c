/* Host-side cryptography: mbed TLS primitives with the library's buffer
 * forms, limits and status codes. */
#include <windows.h>
#include <wincrypt.h>
#include <stdlib.h>
#include <string.h>

#include "mbedtls/aes.h"
#include "mbedtls/base64.h"
#include "mbedtls/bignum.h"
#include "mbedtls/ctr_drbg.h"
#include "mbedtls/des.h"
#include "mbedtls/entropy.h"
#include "mbedtls/platform_util.h"
#include "mbedtls/sha256.h"

#include "pinpad/pphostcrypto.h"
#include "pinpad/pptrace.h"

/* Encrypts, decrypts, hashes, encodes and draws random bytes on the host, and derives DUKPT
   transaction keys. Data comes as binary or as hexadecimal text, which is converted around the
   same binary routines. The DES, AES and DUKPT functions process whole blocks and hand an
   incomplete tail through unchanged. HOST_DukptDecryptBdk derives the initial key and passes it to
   HOST_DukptDecrypt, which derives the transaction key and decrypts. The random generator is the
   one piece of shared changing state; it is set up once and used under a lock. */
#define BINARY_LIMIT   0x10000UL
/* Two digits make a byte, so this allows the same amount of data as BINARY_LIMIT. */
#define TEXT_LIMIT     0x20000UL
#define SHA_LIMIT      0x8000UL
#define RSA_NUMBER_MAX 32767UL

/* ---- AES ---------------------------------------------------------------- */

unsigned long HOST_AesCbc(const unsigned char *key, const unsigned char *iv,
                          unsigned long length, const unsigned char *input,
                          unsigned char *output)
{
    mbedtls_aes_context aes;
    unsigned char chain[16];
    /* Rounded down to blocks of 16: for 20 bytes whole is 16, and the last 4 reach the output
       unencrypted. */
    unsigned long whole = length - length % 16;
    if (length > BINARY_LIMIT)
        return HOST_TOO_LONG;
    if (!key || !input)
        return HOST_NULL_INPUT;
    if (!output)
        return HOST_NULL_OUTPUT;
    /* mbed TLS advances the vector while it works, so a local copy keeps the caller's iv
       unchanged. A null iv means sixteen zero bytes. */
    if (iv)
        memcpy(chain, iv, sizeof chain);
    else
        memset(chain, 0, sizeof chain);
    mbedtls_aes_init(&aes);
    /* The key must be 32 bytes long. */
    mbedtls_aes_setkey_enc(&aes, key, 256);
    if (whole)
        mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_ENCRYPT, whole, chain, input, output);
    /* memmove, because input and output may be the same buffer. */
    memmove(output + whole, input + whole, length - whole);
    mbedtls_aes_free(&aes);
    mbedtls_platform_zeroize(chain, sizeof chain);
    return HOST_OK;
}

/* ---- DES and triple DES ------------------------------------------------- */

/* One key schedule of DES or triple DES, for encryption or decryption. */
typedef struct DES_KEY {
    /* Nonzero selects three, zero selects single. */
    int                  triple;
    mbedtls_des_context  single;
    mbedtls_des3_context three;
} DES_KEY;

/* Key types 0, 1 and 2 read 8, 16 and 24 bytes from key. The direction is fixed here, since
   desBlock has no argument for it and follows the schedule. Both contexts are initialised whatever
   the type, so that desKeyFree can free both. */
static void desKeySet(DES_KEY *k, int keyType, const unsigned char *key, int encrypt)
{
    k->triple = keyType != 0;
    mbedtls_des_init(&k->single);
    mbedtls_des3_init(&k->three);
    if (keyType == 0)
        (encrypt ? mbedtls_des_setkey_enc : mbedtls_des_setkey_dec)(&k->single, key);
    else if (keyType == 1)
        (encrypt ? mbedtls_des3_set2key_enc : mbedtls_des3_set2key_dec)(&k->three, key);
    else
        (encrypt ? mbedtls_des3_set3key_enc : mbedtls_des3_set3key_dec)(&k->three, key);
}

static void desKeyFree(DES_KEY *k)
{
    mbedtls_des_free(&k->single);
    mbedtls_des3_free(&k->three);
}

static void desBlock(DES_KEY *k, const unsigned char in[8], unsigned char out[8])
{
    if (k->triple)
        mbedtls_des3_crypt_ecb(&k->three, in, out);
    else
        mbedtls_des_crypt_ecb(&k->single, in, out);
}

/* The direction must match the one given to desKeySet. The chaining value is written back to iv,
   so callers pass a copy they can lose. */
static void desCbc(DES_KEY *k, int encrypt, unsigned long length, unsigned char iv[8],
                   const unsigned char *in, unsigned char *out)
{
    int mode = encrypt ? MBEDTLS_DES_ENCRYPT : MBEDTLS_DES_DECRYPT;
    if (k->triple)
        mbedtls_des3_crypt_cbc(&k->three, mode, length, iv, in, out);
    else
        mbedtls_des_crypt_cbc(&k->single, mode, length, iv, in, out);
}

/* CFB64 and OFB feed the register through the block cipher's encryption. */
static void desStream(DES_KEY *k, int mode, int encrypt, unsigned long length,
                      unsigned char reg[8], const unsigned char *in, unsigned char *out)
{
    unsigned long pos;
    int i;
    unsigned char stream[8];
    /* Each pass handles eight bytes, so length must be a multiple of 8. CFB64 feeds back the
       ciphertext, which is the output when encrypting and the input when decrypting; OFB feeds
       back the stream itself and so runs the same in both directions. */
    for (pos = 0; pos < length; pos += 8) {
        desBlock(k, reg, stream);
        for (i = 0; i < 8; i++) {
            /* Saved before the output is written: when in and out are the same buffer, CFB64
               decryption still needs the old byte for the register. */
            unsigned char c = in[pos + i];
            out[pos + i] = (unsigned char)(c ^ stream[i]);
            if (mode == HOST_DES_OFB)
                reg[i] = stream[i];
            else
                reg[i] = encrypt ? out[pos + i] : c;
        }
    }
    mbedtls_platform_zeroize(stream, sizeof stream);
}

static void desRun(int encrypt, int mode, int keyType, const unsigned char *key,
                   const unsigned char *iv, unsigned long length, const unsigned char *in,
                   unsigned char *out)
{
    DES_KEY k;
    unsigned char reg[8];
    unsigned long pos;
    /* CFB and OFB only ever encrypt the register. */
    int schedule = (mode == HOST_DES_CFB64 || mode == HOST_DES_OFB) ? 1 : encrypt;
    desKeySet(&k, keyType, key, schedule);
    if (iv)
        memcpy(reg, iv, 8);
    else
        memset(reg, 0, 8);
    if (mode == HOST_DES_ECB) {
        for (pos = 0; pos < length; pos += 8)
            desBlock(&k, in + pos, out + pos);
    } else if (mode == HOST_DES_CBC) {
        if (length)
            desCbc(&k, encrypt, length, reg, in, out);
    } else {
        desStream(&k, mode, encrypt, length, reg, in, out);
    }
    desKeyFree(&k);
    mbedtls_platform_zeroize(reg, sizeof reg);
}

unsigned long HOST_DesCrypt(int textFlag, int encrypt, int mode, int keyType, const void *key,
                            const void *iv, unsigned long length, const void *input,
                            void *output)
{
    /* Key length in bytes by keyType; the text form reads twice as many digits. */
    static const unsigned long keyBytes[3] = { 8, 16, 24 };
    unsigned char keyBin[24], ivBin[8], *in, *out;
    unsigned long bytes, whole;
    if (keyType < 0 || keyType > 2)
        return HOST_BAD_KEY_TYPE;
    if (mode < 0 || mode > 3)
        return HOST_BAD_MODE;
    if (length > (textFlag ? TEXT_LIMIT : BINARY_LIMIT))
        return HOST_TOO_LONG;
    if (!key || !input)
        return HOST_NULL_INPUT;
    if (!output)
        return HOST_NULL_OUTPUT;
    if (!textFlag) {
        whole = length - length % 8;
        desRun(encrypt, mode, keyType, key, iv, whole, input, output);
        memmove((unsigned char *)output + whole, (const unsigned char *)input + whole,
                length - whole);
        return HOST_OK;
    }
    /* In the text form length counts digits. For 35 digits bytes is 17 and whole is 16, so 32
       digits are converted and the last 3 are copied as they stand. */
    bytes = length / 2;
    whole = bytes - bytes % 8;
    in = malloc(whole + 1);
    /* With fewer than 16 digits whole is 0; the extra byte avoids an empty request, whose possible
       NULL would look like a failure. */
    out = malloc(whole + 1);
    /* Lack of memory has no status of its own here and is reported as HOST_TOO_LONG. free accepts
       the pointer that is NULL. */
    if (!in || !out) {
        free(in);
        free(out);
        return HOST_TOO_LONG;
    }
    HEX_ToBinary(key, keyBin, (int)(2 * keyBytes[keyType]));
    if (iv)
        HEX_ToBinary(iv, ivBin, 16);
    HEX_ToBinary(input, in, (int)(2 * whole));
    desRun(encrypt, mode, keyType, keyBin, iv ? ivBin : NULL, whole, in, out);
    HEX_FromBinary(out, output, (int)(2 * whole));
    memmove((char *)output + 2 * whole, (const char *)input + 2 * whole, length - 2 * whole);
    mbedtls_platform_zeroize(keyBin, sizeof keyBin);
    mbedtls_platform_zeroize(in, whole);
    mbedtls_platform_zeroize(out, whole);
    free(in);
    free(out);
    return HOST_OK;
}

/* ---- SHA-256, XOR ------------------------------------------------------- */

unsigned long HOST_Sha256(unsigned long length, const unsigned char *input,
                          unsigned char *output)
{
    if (length > SHA_LIMIT)
        return HOST_TOO_LONG;
    if (!input)
        return HOST_NULL_INPUT;
    if (!output)
        return HOST_NULL_OUTPUT;
    mbedtls_sha256_ret(input, length, output, 0);
    return HOST_OK;
}

unsigned long HOST_XorHex(unsigned long length, const char *a, const char *b, char *output)
{
    unsigned char x, y;
    unsigned long i;
    if (length > TEXT_LIMIT)
        return HOST_TOO_LONG;
    if (!a || !b)
        return HOST_NULL_INPUT;
    if (!output)
        return HOST_NULL_OUTPUT;
    /* Takes one pair of digits at a time and stops before a lone last digit: with 5 digits the
       pairs at 0 and 2 are written and position 4 of the output is left alone. */
    for (i = 0; i + 1 < length; i += 2) {
        HEX_ToBinary(a + i, &x, 2);
        HEX_ToBinary(b + i, &y, 2);
        x ^= y;
        HEX_FromBinary(&x, output + i, 2);
    }
    return HOST_OK;
}

/* ---- Base64 ------------------------------------------------------------- */

#define BASE64_BAD_TYPE   5UL
#define BASE64_SMALL      4UL
#define BASE64_BAD_INPUT  6UL

/* Each failure of the coder becomes BASE64_BAD_INPUT, a capacity that is too small included, so
   callers must size output beforehand. written is set on failure too. */
unsigned long HOST_Base64Code(int encode, const unsigned char *input, unsigned long length,
                              unsigned char *output, unsigned long capacity,
                              unsigned long *written)
{
    size_t n = 0;
    int r = encode ? mbedtls_base64_encode(output, capacity, &n, input, length)
                   : mbedtls_base64_decode(output, capacity, &n, input, length);
    *written = (unsigned long)n;
    return r == 0 ? HOST_OK : BASE64_BAD_INPUT;
}

/* Encodes or decodes into a buffer of our own; *result gets its length. */
static unsigned long base64Run(int encode, const unsigned char *in, size_t length,
                               unsigned char **result, size_t *resultLength)
{
    /* Encoding turns every started group of 3 bytes into 4 characters, plus the terminator the
       encoder writes: 10 bytes need 4 * 4 + 1 = 17. Decoding 8 characters needs 8 / 4 * 3 + 1 = 7.
       The decoding size relies on a length divisible by 4, which HOST_Base64 checks. */
    size_t need = encode ? 4 * ((length + 2) / 3) + 1 : length / 4 * 3 + 1;
    unsigned long written;
    *result = malloc(need);
    if (!*result)
        return HOST_TOO_LONG;
    if (HOST_Base64Code(encode, in, (unsigned long)length, *result, (unsigned long)need,
                        &written) != HOST_OK) {
        free(*result);
        *result = NULL;
        return BASE64_BAD_INPUT;
    }
    *resultLength = written;
    /* The buffer now belongs to the caller, who must free it; on the failure paths *result is
       NULL. */
    return HOST_OK;
}

unsigned long HOST_Base64(int type, unsigned long length, const void *input,
                          unsigned long *capacity, void *output)
{
    unsigned char *work = NULL, *result = NULL;
    size_t resultLength = 0;
    unsigned long status, outLength, need;
    /* Type 0 turns binary into Base64 and type 1 turns it back; types 2 and 3 do the same with
       hexadecimal text on the binary side. */
    if (type < 0 || type > 3)
        return BASE64_BAD_TYPE;
    if ((type == 0 && length > 32768) || (type == 2 && length > BINARY_LIMIT)
        || ((type == 1 || type == 3) && (length > 0xC000 || length % 4 != 0)))
        return HOST_TOO_LONG;
    if (!input || !capacity)
        return HOST_NULL_INPUT;
    if (!output)
        return HOST_NULL_OUTPUT;
    if (type == 2) {
        work = malloc(length + 1);
        if (!work)
            return HOST_TOO_LONG;
        /* For type 2 length counts bytes, so input must hold twice as many digits. */
        HEX_ToBinary(input, work, (int)(2 * length));
    }
    status = base64Run(type == 0 || type == 2, work ? work : input, length, &result,
                       &resultLength);
    free(work);
    if (status != HOST_OK)
        return status;
    /* Type 3 writes two digits per decoded byte: 8 characters without padding decode to 6 bytes,
       become 12 digits and need 13 with the terminator. */
    outLength = type == 3 ? 2 * (unsigned long)resultLength : (unsigned long)resultLength;
    need = outLength + 1;
    if (*capacity < need) {
        /* The coder asks for the terminator's room when it encodes. */
        *capacity = type == 1 ? outLength : need;
        free(result);
        return BASE64_SMALL;
    }
    *capacity = outLength;
    if (type == 3)
        HEX_FromBinary(result, output, (int)outLength);
    else
        memcpy(output, result, outLength);
    ((unsigned char *)output)[outLength] = 0;
    free(result);
    return HOST_OK;
}

/* ---- RSA public operation ----------------------------------------------- */

unsigned long HOST_RsaPublic(unsigned long inputLength, const unsigned char *input,
                             unsigned long modulusLength, const unsigned char *modulus,
                             unsigned long exponentLength, const unsigned char *exponent,
                             unsigned char *output)
{
    mbedtls_mpi x, n, e, y;
    unsigned long status = HOST_OK;
    /* All four numbers are initialised before the first check, so the frees at the end are valid
       on every path. */
    mbedtls_mpi_init(&x);
    mbedtls_mpi_init(&n);
    mbedtls_mpi_init(&e);
    mbedtls_mpi_init(&y);
    /* Computes input to the power of exponent modulo modulus, with big-endian numbers. Status 7
       stands for a rejected input, 8 for the modulus and 9 for the exponent or a later step. The
       input must be smaller than the modulus, and the result fills modulusLength bytes, with
       leading zeros where needed. */
    if (!input || inputLength > RSA_NUMBER_MAX || mbedtls_mpi_read_binary(&x, input, inputLength))
        status = 7;
    else if (!modulus || modulusLength > RSA_NUMBER_MAX
             || mbedtls_mpi_read_binary(&n, modulus, modulusLength))
        status = 8;
    else if (!exponent || exponentLength > RSA_NUMBER_MAX
             || mbedtls_mpi_read_binary(&e, exponent, exponentLength)
             || mbedtls_mpi_cmp_mpi(&x, &n) >= 0 || !output
             || mbedtls_mpi_exp_mod(&y, &x, &e, &n, NULL)
             || mbedtls_mpi_write_binary(&y, output, modulusLength))
        status = 9;
    mbedtls_mpi_free(&x);
    mbedtls_mpi_free(&n);
    mbedtls_mpi_free(&e);
    mbedtls_mpi_free(&y);
    return status;
}

/* ---- Random bytes ------------------------------------------------------- */

static INIT_ONCE s_randomOnce = INIT_ONCE_STATIC_INIT;
/* Serialises the draws, since each one changes the state in s_drbg. randomInit creates the lock,
   so it must not be entered before InitOnceExecuteOnce has returned. */
static CRITICAL_SECTION s_randomLock;
static mbedtls_entropy_context s_entropy;
static mbedtls_ctr_drbg_context s_drbg;
static int s_drbgReady;

static BOOL CALLBACK randomInit(PINIT_ONCE once, PVOID parameter, PVOID *context)
{
    static const char personal[] = "hpinpad host random";
    (void)once; (void)parameter; (void)context;
    InitializeCriticalSection(&s_randomLock);
    mbedtls_entropy_init(&s_entropy);
    mbedtls_ctr_drbg_init(&s_drbg);
    /* A failed seeding is recorded here while the function still returns TRUE, so the setup is not
       repeated and the lock stays usable. HOST_RandomBytes then turns to systemRandom. */
    s_drbgReady = mbedtls_ctr_drbg_seed(&s_drbg, mbedtls_entropy_func, &s_entropy,
                                        (const unsigned char *)personal,
                                        sizeof personal - 1) == 0;
    return TRUE;
}

/* When the generator cannot run, the system's own generator fills in.
 * Returns 0 when it could not either. */
static int systemRandom(unsigned char *output, unsigned long length)
{
    HCRYPTPROV provider;
    int filled = 0;
    /* CRYPT_VERIFYCONTEXT works without a stored key container, and CRYPT_SILENT keeps the
       provider from showing a window. */
    if (CryptAcquireContextA(&provider, NULL, NULL, PROV_RSA_FULL,
                             CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
        filled = CryptGenRandom(provider, length, output) != 0;
        CryptReleaseContext(provider, 0);
    }
    return filled;
}

unsigned long HOST_RandomBytes(unsigned long length, unsigned char *output)
{
    unsigned long done = 0;
    if (!output || length == 0)
        return HOST_OK;
    InitOnceExecuteOnce(&s_randomOnce, randomInit, NULL, NULL);
    EnterCriticalSection(&s_randomLock);
    /* mbed TLS refuses more than MBEDTLS_CTR_DRBG_MAX_REQUEST bytes per call, hence the pieces.
       done counts the bytes already filled, so after a failure the system generator supplies just
       the rest. */
    while (s_drbgReady && done < length) {
        size_t chunk = length - done > MBEDTLS_CTR_DRBG_MAX_REQUEST
                     ? MBEDTLS_CTR_DRBG_MAX_REQUEST : length - done;
        if (mbedtls_ctr_drbg_random(&s_drbg, output + done, chunk) != 0)
            break;
        done += (unsigned long)chunk;
    }
    LeaveCriticalSection(&s_randomLock);
    /* Without any source of randomness the bytes would be predictable:
     * the caller must not seal or pad with them. */
    if (done < length && !systemRandom(output + done, length - done))
        return HOST_NO_RANDOM;
    return HOST_OK;
}

/* ---- DUKPT (ANSI X9.24) ------------------------------------------------- */

static const unsigned char KEY_VARIANT_C0[8] = { 0xC0, 0xC0, 0xC0, 0xC0, 0, 0, 0, 0 };

/* out may be the same buffer as a or b, because each byte is read before it is written. */
static void xor8(unsigned char *out, const unsigned char *a, const unsigned char *b)
{
    int i;
    for (i = 0; i < 8; i++)
        out[i] = (unsigned char)(a[i] ^ b[i]);
}

static void desEncryptOne(const unsigned char key[8], const unsigned char in[8],
                          unsigned char out[8])
{
    mbedtls_des_context des;
    mbedtls_des_init(&des);
    mbedtls_des_setkey_enc(&des, key);
    mbedtls_des_crypt_ecb(&des, in, out);
    mbedtls_des_free(&des);
}

/* The standard's non-reversible key generation for one key half:
 * (register XOR right) encrypted under left, XOR right. */
static void keyGenerationHalf(const unsigned char *left, const unsigned char *right,
                              const unsigned char reg[8], unsigned char out[8])
{
    unsigned char block[8];
    xor8(block, reg, right);
    desEncryptOne(left, block, out);
    xor8(out, out, right);
    mbedtls_platform_zeroize(block, sizeof block);
}

/* Replaces key by its successor for reg. With double length the new right half comes from the key
   as it is, and the new left half from the key XORed with KEY_VARIANT_C0. Both need the old key,
   so the results wait in temporaries until the two are done. A single-length key serves as left
   and right at once. */
static void keyGeneration(unsigned char *key, int doubleLength, const unsigned char reg[8])
{
    unsigned char left[8], right[8], newLeft[8], newRight[8];
    if (!doubleLength) {
        keyGenerationHalf(key, key, reg, newLeft);
        memcpy(key, newLeft, 8);
        mbedtls_platform_zeroize(newLeft, sizeof newLeft);
        return;
    }
    keyGenerationHalf(key, key + 8, reg, newRight);
    xor8(left, key, KEY_VARIANT_C0);
    xor8(right, key + 8, KEY_VARIANT_C0);
    keyGenerationHalf(left, right, reg, newLeft);
    memcpy(key, newLeft, 8);
    memcpy(key + 8, newRight, 8);
    mbedtls_platform_zeroize(left, 8);
    mbedtls_platform_zeroize(right, 8);
    mbedtls_platform_zeroize(newLeft, 8);
    mbedtls_platform_zeroize(newRight, 8);
}

/* Current PIN key of the transaction the KSN names, derived from the
 * initial key. */
static void dukptPinKey(const unsigned char ksn[10], unsigned char *key, int doubleLength)
{
    unsigned char reg[8];
    /* The transaction counter is the low 21 bits of the KSN: 5 bits of byte 7 and all of bytes 8
       and 9. */
    uint32_t counter = ((uint32_t)(ksn[7] & 0x1F) << 16) | ((uint32_t)ksn[8] << 8) | ksn[9];
    uint32_t bit;
    /* The register takes the last 8 bytes of the KSN with the counter cleared. KSN byte 7 is
       reg[5] here, and its upper 3 bits stay. */
    memcpy(reg, ksn + 2, 8);
    reg[5] &= 0xE0;
    reg[6] = 0;
    reg[7] = 0;
    /* Walks the counter from its highest bit down, adds each set bit to the register and derives
       the next key from the previous one. Counter 5 takes two rounds, the first with 4 in the
       register and the second with 5. The order matters, because each key depends on the one
       before. */
    for (bit = 0x100000; bit; bit >>= 1) {
        if (!(counter & bit))
            continue;
        reg[5] |= (unsigned char)(bit >> 16);
        reg[6] |= (unsigned char)(bit >> 8);
        reg[7] |= (unsigned char)bit;
        keyGeneration(key, doubleLength, reg);
    }
    /* Inverting the last byte of each half turns the transaction key into its PIN variant. */
    key[7] ^= 0xFF;
    if (doubleLength)
        key[15] ^= 0xFF;
}

unsigned long HOST_DukptDecrypt(int keyType, const char *ksn, const char *initialKey,
                                unsigned long length, const char *data, char *output)
{
    unsigned char ksnBin[10], key[16], block[8], clear[8];
    unsigned long pos, whole;
    DES_KEY des3;
    if (keyType != 0 && keyType != 1)
        return HOST_BAD_KEY_TYPE;
    if (length > TEXT_LIMIT)
        return HOST_TOO_LONG;
    if (!ksn || !initialKey || !data)
        return HOST_NULL_INPUT;
    if (!output)
        return HOST_NULL_OUTPUT;
    /* The KSN is read as 20 digits and the key as 16 or 32, so the caller's texts must be at least
       that long. */
    HEX_ToBinary(ksn, ksnBin, 20);
    HEX_ToBinary(initialKey, key, keyType ? 32 : 16);
    dukptPinKey(ksnBin, key, keyType);
    /* 16 digits are one block of 8 bytes, and each block is decrypted by itself, without chaining.
       Of 40 digits 32 are decrypted and the last 8 are copied. */
    whole = length / 16 * 16;
    if (keyType)
        desKeySet(&des3, 1, key, 0);
    for (pos = 0; pos < whole; pos += 16) {
        HEX_ToBinary(data + pos, block, 16);
        if (keyType) {
            desBlock(&des3, block, clear);
        } else {
            /* Single-length keys: data XOR key, decrypt, XOR key. */
            mbedtls_des_context des;
            xor8(block, block, key);
            mbedtls_des_init(&des);
            mbedtls_des_setkey_dec(&des, key);
            mbedtls_des_crypt_ecb(&des, block, clear);
            mbedtls_des_free(&des);
            xor8(clear, clear, key);
        }
        HEX_FromBinary(clear, output + pos, 16);
    }
    /* des3 is set up for double-length keys alone; otherwise it is uninitialised and must not be
       freed. */
    if (keyType)
        desKeyFree(&des3);
    memmove(output + whole, data + whole, length - whole);
    mbedtls_platform_zeroize(key, sizeof key);
    mbedtls_platform_zeroize(clear, sizeof clear);
    mbedtls_platform_zeroize(block, sizeof block);
    return HOST_OK;
}

unsigned long HOST_DukptDecryptBdk(int keyType, const char *ksn, const char *bdk,
                                   unsigned long length, const char *data, char *output)
{
    /* The pattern of KEY_VARIANT_C0, repeated for both halves of the key. */
    static const unsigned char variant[16] = { 0xC0, 0xC0, 0xC0, 0xC0, 0, 0, 0, 0,
                                               0xC0, 0xC0, 0xC0, 0xC0, 0, 0, 0, 0 };
    unsigned char ksnBin[10], bdkBin[16], initial[16];
    char initialText[33], ksnText[21];
    DES_KEY k;
    int i;
    unsigned long status;
    if (keyType != 0 && keyType != 1)
        return HOST_BAD_KEY_TYPE;
    if (!ksn || !bdk || !data)
        return HOST_NULL_INPUT;
    HEX_ToBinary(ksn, ksnBin, 20);
    HEX_ToBinary(bdk, bdkBin, 32);
    /* The text copy keeps the counter that is cleared in ksnBin below, because HOST_DukptDecrypt
       needs it to derive the transaction key. */
    memcpy(ksnText, ksn, 20);
    ksnText[20] = 0;
    /* With the counter bits cleared, all transactions of one KSN series lead to the same initial
       key. */
    ksnBin[7] &= 0xE0;
    ksnBin[8] = 0;
    ksnBin[9] = 0;
    /* The left half of the initial key is the first 8 bytes of the masked KSN, encrypted with
       two-key triple DES under the BDK. The right half is the same block encrypted under the BDK
       XORed with variant. */
    desKeySet(&k, 1, bdkBin, 1);
    desBlock(&k, ksnBin, initial);
    desKeyFree(&k);
    for (i = 0; i < 16; i++)
        bdkBin[i] ^= variant[i];
    desKeySet(&k, 1, bdkBin, 1);
    desBlock(&k, ksnBin, initial + 8);
    desKeyFree(&k);
    /* A single-length key is the left half alone, written as 16 digits. */
    HEX_FromBinary(initial, initialText, keyType ? 32 : 16);
    initialText[keyType ? 32 : 16] = 0;
    /* length and output are checked in this call, and its status is held back until the key
       buffers are wiped. */
    status = HOST_DukptDecrypt(keyType, ksnText, initialText, length, data, output);
    mbedtls_platform_zeroize(bdkBin, sizeof bdkBin);
    mbedtls_platform_zeroize(initial, sizeof initial);
    mbedtls_platform_zeroize(initialText, sizeof initialText);
    return status;
}
