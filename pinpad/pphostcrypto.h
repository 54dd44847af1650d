/* Host-side cryptography and card-data routines: work on data the device
 * protected with keys the host also knows, without talking to the device.
 * The ciphers, hash, big numbers, base64 and random generator are mbed TLS;
 * these routines add buffer handling, hexadecimal text forms and limits. */
#ifndef PPHOSTCRYPTO_H
#define PPHOSTCRYPTO_H

#include <stdint.h>

#define HOST_OK               0UL
#define HOST_TOO_LONG         1004UL
#define HOST_NULL_INPUT       1005UL
#define HOST_NULL_OUTPUT      1006UL
#define HOST_BAD_KEY_TYPE     1007UL
#define HOST_BAD_MODE         1008UL
#define HOST_NO_RANDOM        1009UL

#define HOST_DES_ECB   0
#define HOST_DES_CBC   1
#define HOST_DES_CFB64 2
#define HOST_DES_OFB   3

/* AES-256-CBC encryption of the whole 16-byte blocks; the rest is copied. */
unsigned long HOST_AesCbc(const unsigned char *key, const unsigned char *iv,
                          unsigned long length, const unsigned char *input,
                          unsigned char *output);
/* DES (key type 0), two-key (1) or three-key (2) triple DES in ECB, CBC,
 * CFB64 or OFB. With textFlag the key, IV, input and output are
 * hexadecimal texts and length counts characters. Whole 8-byte blocks are
 * processed, the rest is copied unchanged. No terminator is written. */
unsigned long HOST_DesCrypt(int textFlag, int encrypt, int mode, int keyType, const void *key,
                            const void *iv, unsigned long length, const void *input,
                            void *output);
unsigned long HOST_Sha256(unsigned long length, const unsigned char *input,
                          unsigned char *output);
/* XOR of two hexadecimal texts of length characters; output text of the
 * same length (no terminator). */
unsigned long HOST_XorHex(unsigned long length, const char *a, const char *b, char *output);
/* Types: 0 bytes -> base64, 1 base64 -> bytes, 2 hexadecimal -> base64,
 * 3 base64 -> hexadecimal. *capacity: output size in, result length out. */
unsigned long HOST_Base64(int type, unsigned long length, const void *input,
                          unsigned long *capacity, void *output);
/* The standard base64 coder ("=" padding) without limits of its own:
 * encodes or decodes length input bytes into output (capacity bytes);
 * *written gets the result length. HOST_OK, or 6 for input that is not
 * base64 or an output too small. */
unsigned long HOST_Base64Code(int encode, const unsigned char *input, unsigned long length,
                              unsigned char *output, unsigned long capacity,
                              unsigned long *written);
/* input ^ exponent mod modulus, big-endian, modulusLength bytes out. */
unsigned long HOST_RsaPublic(unsigned long inputLength, const unsigned char *input,
                             unsigned long modulusLength, const unsigned char *modulus,
                             unsigned long exponentLength, const unsigned char *exponent,
                             unsigned char *output);
/* Cryptographic random bytes (CTR_DRBG over the system's entropy, else the
 * system's generator); HOST_NO_RANDOM when neither could give them. */
unsigned long HOST_RandomBytes(unsigned long length, unsigned char *output);
/* ANSI X9.24 DUKPT: decrypts hexadecimal data with the PIN key derived
 * from the initial key and the KSN (key type 0 single, 1 double length). */
unsigned long HOST_DukptDecrypt(int keyType, const char *ksn, const char *initialKey,
                                unsigned long length, const char *data, char *output);
unsigned long HOST_DukptDecryptBdk(int keyType, const char *ksn, const char *bdk,
                                   unsigned long length, const char *data, char *output);

/* Card data: 0 when every character is an upper-case hexadecimal digit or
 * 0x1F, 1 at the first other; length 0 gives the channel's operation mode. */
unsigned char SMC_HexCheck(const char *text, unsigned long length);
/* Reads one BER-TLV element of a hexadecimal text; 1 for a known tag. The
 * value text is bounded by valueSize (terminated). */
int SMC_TagParse(const char *text, unsigned int *tag, unsigned long *length, char *value,
                 unsigned long valueSize, const char **next);
/* Gathers track-2 equivalent data, cardholder name and track-1
 * discretionary data from READ RECORD answers and builds track images.
 * Empty text: reset (status 2); status 1 while data is missing; 0 built. */
void SMC_RecordTracks(const char *record, char *track1, char *track2, unsigned long *status);

#endif
