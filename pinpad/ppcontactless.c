/* Contactless memory cards (MIFARE type) through "MF01" to "MF06". Every
 * answer starts with the reader's result byte in hexadecimal; a card-side
 * refusal comes back through that byte with status 0. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pinpad/hpinpad.h"
#include "pinpad/ppcommand.h"
#include "pinpad/ppmessage.h"
#include "pinpad/ppport.h"
#include "pinpad/ppstatus.h"
#include "pinpad/pptrace.h"

/* Builds text requests for contactless card commands, sends them and splits each answer into the
   reader's result byte and the data behind it. An export enters a frame, checks its arguments in
   order, formats the block number and options into a request, and runs it through exchange,
   directly or by way of exchangeText or MF_ReadWrite. Answers arrive in the shared PP_AnswerBuffer
   and must be decoded before the frame is left. ENTER declares the frame and returns from the
   export when entry fails, so it fits only void functions, once in each. */
#define ENTER(status)  PP_FRAME frame; \
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_NORMAL, 0, (status))) return
/* Does not return by itself: an early exit needs its own return after it, and each path after
   ENTER must pass through exactly one LEAVE. */
#define LEAVE(result, status) FRAME_Leave(&frame, (result), (status))

/* The largest block number that "%04u" still prints in four digits, which keeps the fields behind
   it at fixed positions. */
#define BLOCK_MAX  9999
#define TWO_BYTE_LENGTHS 1

static unsigned char resultByte(void)
{
    unsigned char b = 0;
    /* Turns the first two characters of the answer into one byte, so "1F" gives 0x1F. The data
       therefore starts at offset 2. */
    HEX_ToBinary((const char *)PP_AnswerBuffer, &b, 2);
    return b;
}

static unsigned long exchange(const char *code, const unsigned char *data, unsigned long n,
                              unsigned long *length)
{
    unsigned long result;
    *length = 0;
    /* Purge, send and receive each run only if the step before succeeded. The first failing status
       is returned, and *length stays 0 if the receive is never reached. */
    PORT_Purge(&result);
    if (result == KPM_OK)
        MESSAGE_Send(code, data, n, TWO_BYTE_LENGTHS, &result);
    if (result == KPM_OK)
        *length = MESSAGE_Receive(code, PP_AnswerBuffer, sizeof PP_AnswerBuffer, &result);
    return result;
}

static unsigned long exchangeText(const char *code, const char *data, unsigned char *result)
{
    unsigned long length, status = exchange(code, (const unsigned char *)data,
                                            (unsigned long)strlen(data), &length);
    /* The caller's result byte is written only after a successful exchange; on a failure it keeps
       its old value. */
    if (status == KPM_OK && result)
        *result = resultByte();
    return status;
}

/* A key part: empty, or 12 hexadecimal characters. */
static int keyValid(const char *key)
{
    /* Null fails, while an empty string passes and means that no key is given. appendKeys relies
       on this check having been made. */
    return key && (key[0] == 0 || strlen(key) == 12);
}

void WINAPI KPM_MF_Activate(char *uid, unsigned char *result, unsigned long *status)
{
    unsigned long code, length;
    ENTER(status);
    if (!result || !uid) {
        LEAVE(!result ? PP_PARAM_ERROR(1) : PP_PARAM_ERROR(2), status);
        return;
    }
    code = exchange("MF01", (const unsigned char *)"", 0, &length);
    if (code == KPM_OK) {
        *result = resultByte();
        /* Skips the two result characters: an answer of 10 characters gives a uid of 8 plus the
           terminator. An answer with nothing behind the result gives an empty string. */
        CMD_CopyText(uid, PP_AnswerBuffer + 2, length > 2 ? length - 2 : 0);
    }
    LEAVE(code, status);
}

void WINAPI KPM_MF_Authenticate(unsigned short block, char keyType, const char *key,
                                const char *second, unsigned char *result,
                                unsigned long *status)
{
    /* The longest request takes 4 + 1 + 12 + 256 characters and a terminator, 274 bytes in all,
       because the checks below bound both key and second. */
    char data[64 + 256];
    unsigned long code;
    ENTER(status);
    /* The order matters: each pointer is tested for null before its text is read, and the first
       bad argument decides the code. */
    if (block > BLOCK_MAX) code = PP_PARAM_ERROR(1);
    else if (keyType != 'A' && keyType != 'B') code = PP_PARAM_ERROR(2);
    else if (!key) code = PP_PARAM_ERROR(3);
    else if (key[0] && strlen(key) != 12) code = PP_LENGTH_ERROR(3);
    else if (!second) code = PP_PARAM_ERROR(4);
    else if (!result) code = PP_PARAM_ERROR(5);
    else if (strlen(second) > 256) code = PP_LENGTH_ERROR(4);
    else code = KPM_OK;
    if (code == KPM_OK) {
        /* Block 7 with key type A starts the request with "0007A". An empty key adds nothing, so
           second then follows the letter directly. */
        snprintf(data, sizeof data, "%04u%c%s%s", (unsigned)block, keyType, key, second);
        code = exchangeText("MF02", data, result);
        /* Wipes the key from the stack whether or not the exchange worked; SecureZeroMemory is not
           optimized away as a plain memset could be. */
        SecureZeroMemory(data, sizeof data);
    }
    LEAVE(code, status);
}

/* Block read ("R") and write ("W"); runs inside the calling export's frame
 * and numbers its arguments from the letter on. */
static unsigned long MF_ReadWrite(char letter, unsigned short block, unsigned char count,
                                  unsigned long *length, char *data, unsigned char *result)
{
    unsigned long code, answerLength, n;
    /* In mode 1 the data travels as raw bytes and is converted from or to hexadecimal here; in
       other modes the characters pass unchanged. */
    int binary = SharedOperationModeGet() == 1;
    if (letter != 'R' && letter != 'W') return PP_PARAM_ERROR(1);
    if (block > BLOCK_MAX) return PP_PARAM_ERROR(2);
    if (count >= 16) return PP_PARAM_ERROR(3);
    if (!length) return PP_PARAM_ERROR(4);
    if (!data) return PP_PARAM_ERROR(5);
    if (!result) return PP_PARAM_ERROR(6);
    n = (unsigned long)snprintf((char *)PP_RequestBuffer, 16, "%04u%02u%c", (unsigned)block,
                                (unsigned)count, letter);
    if (letter == 'R') {
        /* A read asks for *length in decimal: block 4, count 1 and length 32 give "000401R32". A
           write never reads the incoming *length but takes its size from the text. */
        n += (unsigned long)snprintf((char *)PP_RequestBuffer + n, 16, "%lu", *length);
    } else {
        size_t text = strlen(data);
        /* Leaves room in the request buffer for the seven header characters in front of the data. */
        if (text > 2 * (PP_BUFFER_SIZE / 2 - 16))
            return PP_LENGTH_ERROR(5);
        if (binary) {
            HEX_ToBinary(data, PP_RequestBuffer + n, (int)text);
            /* Two hexadecimal characters make one byte, so 32 characters add 16 to the request
               length. */
            n += (unsigned long)text / 2;
        } else {
            memcpy(PP_RequestBuffer + n, data, text);
            n += (unsigned long)text;
        }
    }
    code = exchange("MF03", PP_RequestBuffer, n, &answerLength);
    if (code != KPM_OK) {
        TRACE_Write(1, "MF_ReadWrite", __LINE__, "OUT - Result: %d", (int)code);
        return code;
    }
    *result = resultByte();
    if (letter == 'R') {
        /* Static storage keeps this large buffer off the stack, but calls share it, so two reads
           must not run here at once. */
        static char text[2 * PP_BUFFER_SIZE];
        unsigned long bytes = answerLength > 2 ? answerLength - 2 : 0, chars;
        if (binary) {
            HEX_FromBinary(PP_AnswerBuffer + 2, text, (int)(2 * bytes));
            chars = 2 * bytes;
        } else {
            memcpy(text, PP_AnswerBuffer + 2, bytes);
            chars = bytes;
        }
        /* *length counts pairs of characters: 32 characters received and a *length of 8 give n =
           8, so 16 characters are copied and *length stays 8. data needs room for twice the
           incoming *length, and no terminator is added. */
        n = chars / 2 < *length ? chars / 2 : *length;
        memcpy(data, text, 2 * n);
        *length = n;
    } else {
        *length = answerLength > 2 ? strtoul((const char *)PP_AnswerBuffer + 2, NULL, 10) : 0;
    }
    return KPM_OK;
}

/* The exports number their arguments from the block on. */
static unsigned long exportCode(unsigned long code)
{
    if (code == PP_PARAM_ERROR(1))
        return ERROR_PARAMETER_INVALID;
    /* MF_ReadWrite counts the letter as argument 1, so its codes are one too high for the exports:
       a missing length, 4 there, becomes 3. */
    if (code >= PP_PARAM_ERROR(2) && code <= 1099)
        return code - 1;
    return code;
}

void WINAPI KPM_MF_DataRead(unsigned short block, unsigned char count, unsigned long *length,
                            char *data, unsigned char *result, unsigned long *status)
{
    ENTER(status);
    LEAVE(exportCode(MF_ReadWrite('R', block, count, length, data, result)), status);
}

void WINAPI KPM_MF_DataWrite(unsigned short block, unsigned char count, unsigned long *length,
                             const char *data, unsigned char *result, unsigned long *status)
{
    ENTER(status);
    /* The cast drops const only to fit the shared signature; the write path only reads data. */
    LEAVE(exportCode(MF_ReadWrite('W', block, count, length, (char *)data, result)), status);
}

void WINAPI KPM_MF_ValueCommand(unsigned short block, unsigned short second, char operation,
                                long value, long *resultValue, unsigned char *result,
                                unsigned long *status)
{
    char data[32];
    unsigned long code, length;
    /* These three operations name a second block; 'R' and 'W' work on one block, yet second is
       range-checked for them too. */
    int twoBlocks = operation == '+' || operation == '-' || operation == '=';
    ENTER(status);
    if (block > BLOCK_MAX) code = PP_PARAM_ERROR(1);
    else if (second > BLOCK_MAX) code = PP_PARAM_ERROR(2);
    else if (!twoBlocks && operation != 'R' && operation != 'W') code = PP_PARAM_ERROR(3);
    else if (!resultValue) code = PP_PARAM_ERROR(5);
    else if (!result) code = PP_PARAM_ERROR(6);
    else code = KPM_OK;
    if (code != KPM_OK) {
        LEAVE(code, status);
        return;
    }
    if (twoBlocks)
        snprintf(data, sizeof data, "%04u%04u%c", (unsigned)block, (unsigned)second, operation);
    else
        snprintf(data, sizeof data, "%04u%c", (unsigned)block, operation);
    /* Only these operations carry a value; '=' and 'R' end at the letter. Block 4, second 5, '+'
       and 100 give "00040005+100". The 0 flag has no width, so nothing is padded. */
    if (operation == '+' || operation == '-' || operation == 'W')
        snprintf(data + strlen(data), sizeof data - strlen(data), "%0ld", value);
    code = exchange("MF04", (const unsigned char *)data, (unsigned long)strlen(data), &length);
    if (code == KPM_OK) {
        *result = resultByte();
        *resultValue = length > 2 ? strtol((const char *)PP_AnswerBuffer + 2, NULL, 10) : 0;
    }
    LEAVE(code, status);
}

void WINAPI KPM_MF_BlockConfigGet(unsigned short block, unsigned char *bits,
                                  unsigned char *result, unsigned long *status)
{
    char data[8];
    unsigned long code, length;
    ENTER(status);
    if (block > BLOCK_MAX || !bits || !result) {
        LEAVE(block > BLOCK_MAX ? PP_PARAM_ERROR(1) : !bits ? PP_PARAM_ERROR(2)
              : PP_PARAM_ERROR(3), status);
        return;
    }
    /* The letter R behind the block asks for the bits; KPM_MF_BlockConfigSet uses the same command
       code with keys and digits instead. */
    snprintf(data, sizeof data, "%04uR", (unsigned)block);
    code = exchange("MF05", (const unsigned char *)data, 5, &length);
    if (code == KPM_OK) {
        *result = resultByte();
        *bits = (unsigned char)(4 * (PP_AnswerBuffer[2] == '1') + 2 * (PP_AnswerBuffer[3] == '1')
                                + (PP_AnswerBuffer[4] == '1'));
    }
    LEAVE(code, status);
}

static void appendKeys(char *data, size_t size, const char *keyA, const char *keyB)
{
    /* A key goes in behind its letter, and an empty one leaves out the letter as well. data must
       already hold a terminated string, since each part is added at its end. */
    if (strlen(keyA) == 12)
        snprintf(data + strlen(data), size - strlen(data), "A%s", keyA);
    if (strlen(keyB) == 12)
        snprintf(data + strlen(data), size - strlen(data), "B%s", keyB);
}

void WINAPI KPM_MF_BlockConfigSet(unsigned short block, const char *keyA, const char *keyB,
                                  unsigned char bits, unsigned char *result,
                                  unsigned long *status)
{
    char data[48];
    unsigned long code;
    ENTER(status);
    if (block > BLOCK_MAX) code = PP_PARAM_ERROR(1);
    else if (!keyValid(keyA)) code = PP_PARAM_ERROR(2);
    else if (!keyValid(keyB)) code = PP_PARAM_ERROR(3);
    else if (bits > 7) code = PP_PARAM_ERROR(4);
    else if (!result) code = PP_PARAM_ERROR(5);
    else code = KPM_OK;
    if (code == KPM_OK) {
        snprintf(data, sizeof data, "%04u", (unsigned)block);
        appendKeys(data, sizeof data, keyA, keyB);
        /* Writes the bits highest first, so 5 becomes "101", the order in which
           KPM_MF_BlockConfigGet reads them back. With both keys the request is 33 characters long. */
        snprintf(data + strlen(data), sizeof data - strlen(data), "%c%c%c",
                 bits & 4 ? '1' : '0', bits & 2 ? '1' : '0', bits & 1 ? '1' : '0');
        code = exchangeText("MF05", data, result);
        SecureZeroMemory(data, sizeof data);
    }
    LEAVE(code, status);
}

void WINAPI KPM_MF_KeyChange(unsigned short block, const char *keyA, const char *keyB,
                             unsigned char *result, unsigned long *status)
{
    char data[48];
    unsigned long code;
    ENTER(status);
    if (block > BLOCK_MAX) code = PP_PARAM_ERROR(1);
    else if (!keyValid(keyA)) code = PP_PARAM_ERROR(2);
    else if (!keyValid(keyB)) code = PP_PARAM_ERROR(3);
    else if (!result) code = PP_PARAM_ERROR(4);
    else code = KPM_OK;
    if (code == KPM_OK) {
        snprintf(data, sizeof data, "%04u", (unsigned)block);
        /* With both keys empty the request is just the four-digit block number. */
        appendKeys(data, sizeof data, keyA, keyB);
        code = exchangeText("MF06", data, result);
        /* The request holds the new keys in clear text, so it is wiped on success and failure
           alike. */
        SecureZeroMemory(data, sizeof data);
    }
    LEAVE(code, status);
}
