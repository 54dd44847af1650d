/* Device owner mode (install the owner's public key, answer the device's
 * challenge with the owner's private key) and printing. The owner key is a
 * setting of the deployment: the public modulus in clear, the private
 * exponent protected with DPAPI for the user running the library. */
#include <windows.h>
#include <wincrypt.h>
#include <stdio.h>
#include <string.h>

#include "pinpad/hpinpad.h"
#include "pinpad/hpinpad_device.h"
#include "pinpad/ppcommand.h"
#include "pinpad/pphostcrypto.h"
#include "pinpad/ppmessage.h"
#include "pinpad/ppstatus.h"
#include "pinpad/ppstd.h"
#include "pinpad/pptrace.h"

/* Builds the text messages OL1, OL2 and OL3, sends them as SYN frames and turns the three status
   digits of the answer into a library status; a last function sends a print request as PR01. OL1
   carries a public key, the caller's or the one stored in the registry. Activation with length
   zero first fetches a challenge through OL2, then pads it, signs it with the stored private
   exponent and sends the result as OL3; with another length the caller brings the finished value.
   Answers land in the shared PP_AnswerBuffer, so one must be read before the next exchange. */
#define OWNER_KEY_PATH      "Software\\Halvex\\HPinpad\\Owner"
#define OWNER_KEY_BYTES     128
#define PRINT_WIDTH         48
#define PRINT_ANSWER_MAX    255
/* Answer of an owner message: "OLn" and the three status digits. */
#define OWNER_HEADER        6

/* Declares the local frame and returns from the enclosing function when the frame cannot be
   entered, so it fits only functions returning void. Once it has passed, every way out must go
   through LEAVE. */
#define ENTER(status)  PP_FRAME frame; \
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_NORMAL, 0, (status))) return
#define LEAVE(result, status) FRAME_Leave(&frame, (result), (status))

/* ---- owner key settings ------------------------------------------------------ */

static int readSetting(const char *name, BYTE *data, DWORD *size)
{
    HKEY key;
    LONG r = RegOpenKeyExA(HKEY_CURRENT_USER, OWNER_KEY_PATH, 0, KEY_READ, &key);
    if (r != ERROR_SUCCESS)
        return 0;
    /* A value larger than the caller's buffer makes the query fail, so an oversized setting counts
       as absent instead of being cut. */
    r = RegQueryValueExA(key, name, NULL, NULL, data, size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

/* The public modulus: 256 hexadecimal characters. */
static int ownerModulus(char *hex)
{
    /* The size leaves room for a terminator. A registry string may be stored without one, and the
       cleared buffer then supplies it; 257 characters without a terminator give a length of 257
       and are refused. */
    DWORD size = 2 * OWNER_KEY_BYTES + 1;
    memset(hex, 0, 2 * OWNER_KEY_BYTES + 1);
    return readSetting("Modulus", (BYTE *)hex, &size) && strnlen(hex, 257) == 2 * OWNER_KEY_BYTES;
}

/* The private exponent (128 bytes), unprotected only for this call. */
static int ownerExponent(unsigned char exponent[OWNER_KEY_BYTES])
{
    /* The buffer is static and shared between calls, so two calls must not overlap. It holds the
       exponent only in its protected form. */
    static BYTE blob[2048];
    DWORD size = sizeof blob;
    DATA_BLOB in, out;
    int ok;
    if (!readSetting("PrivateExponent", blob, &size))
        return 0;
    in.cbData = size;
    in.pbData = blob;
    /* With the user interface forbidden, DPAPI fails at once where it would otherwise show a
       prompt and block the calling program. */
    if (!CryptUnprotectData(&in, NULL, NULL, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return 0;
    ok = out.cbData == OWNER_KEY_BYTES;
    if (ok)
        memcpy(exponent, out.pbData, OWNER_KEY_BYTES);
    /* The clear exponent is wiped before the memory goes back to the heap, also when its length
       was wrong. */
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return ok;
}

/* ---- owner messages ---------------------------------------------------------------- */

static unsigned long ownerExchange(const char *message, unsigned long *length)
{
    unsigned long result;
    int value;
    SYNFRAME_Send(message, &result);
    if (result != KPM_OK)
        return result;
    *length = SYNFRAME_Receive(&result);
    if (result != KPM_OK)
        return result;
    if (*length < OWNER_HEADER)
        return ERROR_MESSAGE_PROTOCOL;
    /* The digits follow the three letters of the message name: "OL2000" gives KPM_OK and "OL2005"
       gives 2005. */
    value = STD_Decimal(PP_AnswerBuffer + 3, 3);
    return value == 0 ? KPM_OK : 2000UL + (unsigned long)value;
}

/* Accepts both letter cases and exactly the given number of characters; null is refused. */
static int hexText(const char *text, size_t length)
{
    size_t i;
    if (!text || strlen(text) != length)
        return 0;
    for (i = 0; i < length; i++)
        if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'A' && text[i] <= 'F')
              || (text[i] >= 'a' && text[i] <= 'f')))
            return 0;
    return 1;
}

/* Index 0 selects the stored key and ignores the other key arguments. Any other index needs a
   modulus and an exponent as hexadecimal text, with both lengths counted in bytes. */
void WINAPI KPM_OWNER_ModeEnable(unsigned long keyIndex, unsigned long modulusLength,
                                 const char *modulus, unsigned long exponentLength,
                                 const char *exponent, unsigned long *status)
{
    static char message[8 + 2 * 999 + 2 + 2 * 99 + 1];
    char defaultModulus[2 * OWNER_KEY_BYTES + 1];
    unsigned long result, length;
    ENTER(status);
    if (keyIndex == 0) {
        if (!ownerModulus(defaultModulus)) {
            LEAVE(ERROR_MK_NOT_LOADED, status);
            return;
        }
        /* The same layout as below with fixed numbers: 270 is 2 * (128 + 3) + 8, then index 001,
           modulus length 128, and exponent length 03 before 010001. */
        snprintf(message, sizeof message, "OL1270001128%s03010001", defaultModulus);
    } else if (keyIndex > 999) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    } else if (modulusLength < 96 || modulusLength > 999) {
        LEAVE(PP_PARAM_ERROR(2), status);
        return;
    } else if (!modulus || strlen(modulus) != 2 * modulusLength) {
        LEAVE(PP_LENGTH_ERROR(3), status);
        return;
    } else if (exponentLength < 1 || exponentLength > 99) {
        LEAVE(PP_PARAM_ERROR(4), status);
        return;
    } else if (!exponent || strlen(exponent) != 2 * exponentLength) {
        LEAVE(PP_LENGTH_ERROR(5), status);
        return;
    } else {
        /* The first number counts the characters after it: two per key byte plus 8 for the index
           (3), the modulus length (3) and the exponent length (2). A 96-byte modulus with a 3-byte
           exponent gives 206. */
        snprintf(message, sizeof message, "OL1%03lu%03lu%03lu%s%02lu%s",
                 2 * (modulusLength + exponentLength) + 8, keyIndex, modulusLength, modulus,
                 exponentLength, exponent);
    }
    result = ownerExchange(message, &length);
    LEAVE(result, status);
}

void WINAPI KPM_OWNER_ChallengeGet(long *number, unsigned char *challenge, unsigned char *second,
                                   unsigned char *third, unsigned long *status)
{
    unsigned long result, length = 0;
    ENTER(status);
    /* Outputs are cleared before the exchange, so a failed one leaves zeros and no old challenge. */
    if (number) *number = 0;
    if (challenge) memset(challenge, 0, 16);
    if (second) memset(second, 0, 12);
    if (third) memset(third, 0, 12);
    result = ownerExchange("OL2", &length);
    /* The last field starts at offset 40 and has 12 bytes, so 52 is the shortest answer that can
       be read. The byte outputs get no terminator. */
    if (result == KPM_OK && length < 52)
        result = ERROR_MESSAGE_PROTOCOL;
    if (result == KPM_OK) {
        if (number) *number = STD_Decimal(PP_AnswerBuffer + 9, 3);
        if (challenge) memcpy(challenge, PP_AnswerBuffer + 12, 16);
        if (second) memcpy(second, PP_AnswerBuffer + 28, 12);
        if (third) memcpy(third, PP_AnswerBuffer + 40, 12);
    }
    LEAVE(result, status);
}

/* block ^ private exponent mod modulus, as 256 hexadecimal characters. */
static int signBlock(const unsigned char block[OWNER_KEY_BYTES], const char *modulusHex,
                     const unsigned char exponent[OWNER_KEY_BYTES], char *hex)
{
    unsigned char modulus[OWNER_KEY_BYTES], out[OWNER_KEY_BYTES];
    int ok = hexText(modulusHex, 2 * OWNER_KEY_BYTES);
    if (ok) {
        /* The count given to the hex helpers is in characters, so 256 of them fill the 128 bytes. */
        HEX_ToBinary(modulusHex, modulus, 2 * OWNER_KEY_BYTES);
        /* The public-key routine is a plain modular exponentiation; given the private exponent it
           performs the private operation. */
        ok = HOST_RsaPublic(OWNER_KEY_BYTES, block, OWNER_KEY_BYTES, modulus, OWNER_KEY_BYTES,
                            exponent, out) == HOST_OK;
    }
    if (ok) {
        HEX_FromBinary(out, hex, 2 * OWNER_KEY_BYTES);
        hex[2 * OWNER_KEY_BYTES] = 0;
    }
    SecureZeroMemory(out, sizeof out);
    return ok;
}

/* A zero byte is drawn again; a generator that keeps giving zeros is
 * broken, and the block is refused rather than waited on. */
static int nonZeroRandom(unsigned char *byte)
{
    int tries;
    /* A byte that is already non-zero is left as it is, without another draw. */
    for (tries = 0; tries < 64 && *byte == 0; tries++)
        if (HOST_RandomBytes(1, byte) != HOST_OK)
            return 0;
    return *byte != 0;
}

/* The PKCS #1 v1.5 type 2 block: 00 02, 97 non-zero random bytes, 00, the
 * caller's 12 bytes, the 16 challenge bytes. */
static int buildBlock(unsigned char block[OWNER_KEY_BYTES], const char *callerHex,
                      const unsigned char challenge[16])
{
    int i;
    block[0] = 0;
    block[1] = 2;
    /* Zeroed first, so a padding byte the generator did not fill is drawn again below. */
    memset(block + 2, 0, 97);
    if (HOST_RandomBytes(97, block + 2) != HOST_OK)
        return 0;
    for (i = 2; i < 99; i++)
        if (!nonZeroRandom(block + i))
            return 0;
    /* The first zero after the padding marks where the data starts, which is why no padding byte
       may be zero. The parts add up to 2 + 97 + 1 + 12 + 16 = 128. */
    block[99] = 0;
    HEX_ToBinary(callerHex, block + 100, 24);
    memcpy(block + 112, challenge, 16);
    return 1;
}

/* Writes the complete OL3 message only when it returns KPM_OK; the caller must not send the buffer
   otherwise. */
static unsigned long activateWithChallenge(const char *callerHex, char *message)
{
    unsigned char challenge[16], second[12], third[12], block[OWNER_KEY_BYTES];
    unsigned char exponent[OWNER_KEY_BYTES];
    char modulus[2 * OWNER_KEY_BYTES + 1], signature[2 * OWNER_KEY_BYTES + 1];
    unsigned long result;
    long number;
    int ok;
    /* KPM_OWNER_ChallengeGet enters a frame of its own while the caller's frame is still open, so
       the call is announced as nested first. */
    CMD_NEST();
    KPM_OWNER_ChallengeGet(&number, challenge, second, third, &result);
    if (result != KPM_OK)
        return result;
    if (!ownerModulus(modulus) || !ownerExponent(exponent))
        return ERROR_MK_NOT_LOADED;
    ok = buildBlock(block, callerHex, challenge);
    ok = ok && signBlock(block, modulus, exponent, signature);
    /* Both wipes come before the result is tested, so a failed signature leaves no clear exponent
       or padded block on the stack. */
    SecureZeroMemory(exponent, sizeof exponent);
    SecureZeroMemory(block, sizeof block);
    if (!ok)
        return ERROR_DECRYPTION_02;
    /* 259 is the three characters of the length 128 plus 256 signature characters. */
    sprintf(message, "OL3259128%s", signature);
    return KPM_OK;
}

/* With length 0 the text is the caller's 12 bytes as 24 hexadecimal digits, and the signature is
   made here. Otherwise it is a ready value of length bytes, two characters each. */
void WINAPI KPM_OWNER_Activate(unsigned long length, const char *text, unsigned long *status)
{
    static char message[9 + 2 * 999 + 1];
    unsigned long result, answerLength;
    ENTER(status);
    if (length == 0) {
        if (!hexText(text, 24)) {
            LEAVE(PP_LENGTH_ERROR(2), status);
            return;
        }
        result = activateWithChallenge(text, message);
        if (result != KPM_OK) {
            LEAVE(result, status);
            return;
        }
    } else if (length < 64 || length > 999) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    } else if (!text || strlen(text) != 2 * length) {
        LEAVE(PP_LENGTH_ERROR(2), status);
        return;
    } else {
        /* A 64-byte value starts with "OL3131064", since 2 * 64 + 3 is 131. */
        snprintf(message, sizeof message, "OL3%03lu%03lu%s", 2 * length + 3, length, text);
    }
    result = ownerExchange(message, &answerLength);
    LEAVE(result, status);
}

/* ---- printing ------------------------------------------------------------------------- */

void WINAPI KPM_PRN_PrintData(unsigned char mode, unsigned char option, const char *text,
                              char *answer, unsigned long *status)
{
    char request[2 + PRINT_WIDTH + 1];
    size_t n = text ? strnlen(text, PRINT_WIDTH) : 0;
    unsigned long result, length;
    ENTER(status);
    if (mode > 2 || option > 2) {
        LEAVE(mode > 2 ? PP_PARAM_ERROR(1) : PP_PARAM_ERROR(2), status);
        return;
    }
    request[0] = (char)('0' + mode);
    request[1] = (char)('0' + option);
    /* The text field has a fixed width: shorter text is padded with spaces, longer text is cut at
       48 characters, and null prints as blanks. */
    memset(request + 2, ' ', PRINT_WIDTH);
    memcpy(request + 2, text ? text : "", n);
    request[2 + PRINT_WIDTH] = 0;
    result = CMD_Exchange("PR01", request, 1, &length);
    if (result == KPM_OK && answer) {
        /* The answer output holds at most PRINT_ANSWER_MAX characters. */
        if (length > PRINT_ANSWER_MAX)
            result = PP_LENGTH_ERROR(4);
        else
            CMD_CopyText(answer, PP_AnswerBuffer, length);
    }
    LEAVE(result, status);
}
