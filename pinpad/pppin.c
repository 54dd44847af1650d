/* PIN capture on the device (pending operation, busy bit 0x100), key map
 * and key serial numbers, and the host-side decryption of PIN blocks and
 * card tracks with keys the caller gives. The library keeps no key. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pinpad/hpinpad.h"
#include "pinpad/ppcommand.h"
#include "pinpad/pphostcrypto.h"
#include "pinpad/ppmessage.h"
#include "pinpad/ppstatus.h"
#include "pinpad/ppstd.h"
#include "pinpad/pptrace.h"

/* Runs a PIN entry as a pending operation spread over several calls, and decrypts PIN blocks and
   tracks on the host without touching the device. Starting sends EX01, sets a shared deadline and
   keeps the PIN busy bit. Each later poll reads one key byte until s_entryFinished is set, after
   which polls send EX02 to fetch the block; EX03 clears or stops the entry. captureEnd closes the
   operation and captureKeep leaves it open for the next poll, so every exit taken after entering a
   capture frame must choose between them. KPM_CapturePINBlock wraps start and polling in one
   blocking loop. */
#define ENTER(status)  PP_FRAME frame; \
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_NORMAL, 0, (status))) return
#define LEAVE(result, status) FRAME_Leave(&frame, (result), (status))

/* Set once the device reported the entry complete: the next Get asks for
 * the PIN block. */
static unsigned char s_entryFinished;

/* Fills exactly 16 bytes and adds no terminator; null gives spaces. Callers write the byte that
   follows themselves. */
static void padTo16(char *out, const char *text)
{
    size_t n = text ? strnlen(text, 16) : 0;
    memset(out, ' ', 16);
    if (n)
        memcpy(out, text, n);
}

/* Null counts as too long, so a missing message is reported as a length error, while an empty one
   passes. */
static int tooLong(const char *text, size_t limit)
{
    return !text || strlen(text) > limit;
}

static int deadlinePassed(void)
{
    /* The signed difference survives the wrap of the tick counter: with the deadline at 0x00000010
       and the counter at 0xFFFFFFF0 it is -32, so time remains. This holds while the two are less
       than 2^31 ms, about 24 days, apart. */
    return (LONG)(GetTickCount() - (DWORD)SharedDeadlineGet()) > 0;
}

/* Ends the capture: only its own bit leaves the busy word. */
static void captureEnd(PP_FRAME *frame, unsigned long result, unsigned long *status)
{
    FRAME_LeaveBusy(frame, result, SharedLIBBusyGet() & ~PP_BUSY_PIN & ~PP_BUSY_EXPORT, status);
}

/* Leaves the frame with the busy word as it stands, so the PIN bit stays set and a later get,
   clear or stop can still enter. */
static void captureKeep(PP_FRAME *frame, unsigned long result, unsigned long *status)
{
    FRAME_LeaveBusy(frame, result, SharedLIBBusyGet(), status);
}

/* ---- key map and key serial number ------------------------------------ */

static unsigned long keyMapExchange(const char *data, char *text)
{
    unsigned long result, length = 0;
    /* The device gets 10 seconds for the first byte of this answer. The variable is global, so it
       returns to the default straight after the exchange, before any result is examined; otherwise
       later commands would wait as long. */
    PP_ResponseTimeout = 10000;
    result = CMD_Exchange("PP07", data, SharedLengthFormGet(), &length);
    PP_ResponseTimeout = PP_RESPONSE_TIMEOUT;
    /* The closing EOT must succeed too before the text is handed out, so on failure the caller's
       buffer stays untouched. */
    if (result == KPM_OK)
        result = CMD_FinalEot();
    if (result == KPM_OK && text)
        CMD_CopyText(text, PP_AnswerBuffer, length);
    return result;
}

void WINAPI KPM_GetKeyMap(char *text, unsigned long *status)
{
    ENTER(status);
    LEAVE(keyMapExchange("", text), status);
}

/* The accepted types have gaps: 5, 6 and everything from 9 to 33 are refused. */
static int keyTypeValid(unsigned long type)
{
    return type == 1 || type == 2 || type == 3 || type == 4 || type == 7 || type == 8
        || type == 34;
}

void WINAPI KPM_KeyMapGet(unsigned long type, long index, char *text, unsigned long *status)
{
    char data[3];
    if (!keyTypeValid(type) || index < 0 || index >= 5) {
        /* Refused before the frame: no lock, busy word untouched. */
        unsigned long code = keyTypeValid(type) ? PP_PARAM_ERROR(2) : PP_PARAM_ERROR(1);
        TRACE_Write(1, __func__, __LINE__, "OUT - Result: %d", (int)code);
        if (status)
            *status = code;
        return;
    }
    {
        /* ENTER declares a variable and may return, so it stands in a block of its own that only
           accepted arguments reach. */
        ENTER(status);
        /* The type is sent as one character counted up from '0': type 4 becomes '4', and type 34
           becomes 'R' (48 + 34 = 82). */
        data[0] = (char)('0' + type);
        data[1] = (char)('0' + index);
        data[2] = 0;
        LEAVE(keyMapExchange(data, text), status);
    }
}

/* Type 0 allows indexes 0 to 4 and type 2 allows 0 to 99. A refused argument leaves ksn as it was,
   while a failed read empties it. */
void WINAPI KPM_GetKeyKSN(unsigned char type, unsigned char index, char *ksn,
                          unsigned long *status)
{
    char number[8], output[32];
    int r;
    ENTER(status);
    if (type != 0 && type != 2) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    if ((type == 0 && index > 4) || (type == 2 && index > 99)) {
        LEAVE(PP_PARAM_ERROR(2), status);
        return;
    }
    /* Each type has its own number range: type 0 with index 3 asks for "203", type 2 with index 7
       for "307". */
    snprintf(number, sizeof number, "%03d", (type == 0 ? 200 : 300) + index);
    /* Zeroing supplies the terminator that the strlen and strcpy below rely on. */
    memset(output, 0, sizeof output);
    r = PP_GetDUKPT(number, output, 20);
    /* The key serial number itself stays out of the trace. */
    TRACE_Write(0, __func__, __LINE__, "PP_GetDUKPT[%d]: [%s] [%u characters]", r, number,
                (unsigned)strlen(output));
    TRACE_Write(1, __func__, __LINE__, "PP_GetDUKPT[%d]: [%s] [%u characters]", r, number,
                (unsigned)strlen(output));
    if (r != 0) {
        if (ksn)
            ksn[0] = 0;
        /* Only result 837 has a status of its own; every other failure is reported as a key that
           is not loaded. */
        LEAVE(r == 837 ? ERROR_DEVICE_PENALIZED : ERROR_MK_NOT_LOADED, status);
        return;
    }
    /* The caller's buffer must have room for the terminator as well. */
    if (ksn)
        strcpy(ksn, output);
    SecureZeroMemory(output, sizeof output);
    LEAVE(KPM_OK, status);
}

/* ---- PIN capture -------------------------------------------------------- */

static unsigned long startChecks(unsigned char minDigits, unsigned char maxDigits,
                                 unsigned char clearType, unsigned char autoEnd,
                                 unsigned short timeout, unsigned char style,
                                 unsigned char passwordLine, unsigned char messageLines,
                                 const char *m1, unsigned char l1, const char *m2,
                                 unsigned char l2, const char *m3, unsigned char l3,
                                 const char *m4)
{
    /* Checks run in argument order and the first failure decides the status, whose number is the
       argument's position. Later code depends on these ranges, since each number must fit its
       fixed field in the EX01 request. A minimum of 0 digits is allowed. */
    if (minDigits > 15) return PP_PARAM_ERROR(1);
    if (maxDigits > 15 || maxDigits < minDigits) return PP_PARAM_ERROR(2);
    if (clearType > 1) return PP_PARAM_ERROR(3);
    if (autoEnd > 1) return PP_PARAM_ERROR(4);
    if (timeout < 1 || timeout > 300) return PP_PARAM_ERROR(5);
    if (style != 4 && style != 8) return PP_PARAM_ERROR(6);
    if (passwordLine < 1 || passwordLine > 6) return PP_PARAM_ERROR(7);
    if (messageLines < 1 || messageLines > 6) return PP_PARAM_ERROR(8);
    if (tooLong(m1, 16)) return PP_LENGTH_ERROR(9);
    if (l1 < 1 || l1 > 6) return PP_PARAM_ERROR(10);
    if (tooLong(m2, 16)) return PP_LENGTH_ERROR(11);
    if (l2 < 1 || l2 > 6) return PP_PARAM_ERROR(12);
    if (tooLong(m3, 16)) return PP_LENGTH_ERROR(13);
    if (l3 < 1 || l3 > 6) return PP_PARAM_ERROR(14);
    if (tooLong(m4, 16)) return PP_LENGTH_ERROR(15);
    return KPM_OK;
}

/* Only capital letters count as digits; a lower-case letter gives -1 like any other character. */
static int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* On success the PIN bit stays set and the entry goes on in the device; the caller then polls with
   KPM_GetPINBlock or ends it with KPM_StopPINBlock. */
void WINAPI KPM_StartPINBlock(unsigned char minDigits, unsigned char maxDigits,
                              unsigned char clearType, unsigned char autoEnd,
                              unsigned short timeout, unsigned char style,
                              unsigned char passwordLine, unsigned char messageLines,
                              const char *m1, unsigned char l1, const char *m2, unsigned char l2,
                              const char *m3, unsigned char l3, const char *m4, char *result,
                              unsigned long *status)
{
    PP_FRAME frame;
    char data[80];
    unsigned long code, length = 0;
    int value;
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_START, PP_BUSY_PIN, status))
        return;
    code = startChecks(minDigits, maxDigits, clearType, autoEnd, timeout, style, passwordLine,
                       messageLines, m1, l1, m2, l2, m3, l3, m4);
    /* The frame was entered with the PIN bit, so even a refused argument must leave through
       captureEnd, or the library would stay busy with an entry that never began. */
    if (code != KPM_OK) {
        captureEnd(&frame, code, status);
        return;
    }
    /* Half a second is added to the timeout, so 30 seconds gives 30500 ms. The deadline is set
       before the command goes out, so the time of the exchange counts too. */
    SharedDeadlineSet(GetTickCount() + (DWORD)timeout * 1000 + 500);
    snprintf(data, 13, "%02d%02d%d%d%03d%d%d%d", minDigits, maxDigits, clearType, autoEnd,
             timeout, style, passwordLine, messageLines);
    padTo16(data + 12, m1);
    /* Messages of 16 characters alternate with one line digit each, at offsets 28, 45 and 62. The
       fourth message has no line digit and fills 63 to 78. */
    data[28] = (char)('0' + l1);
    padTo16(data + 29, m2);
    data[45] = (char)('0' + l2);
    padTo16(data + 46, m3);
    data[62] = (char)('0' + l3);
    padTo16(data + 63, m4);
    data[79] = 0;
    code = CMD_Exchange("EX01", data, SharedLengthFormGet(), &length);
    if (code != KPM_OK) {
        captureEnd(&frame, code, status);
        return;
    }
    value = hexValue((char)PP_AnswerBuffer[0]);
    /* An answer that is no hexadecimal digit is handed over as it came, and the entry stays
       pending. */
    if (value < 0) {
        if (result) *result = (char)PP_AnswerBuffer[0];
        s_entryFinished = 0;
        captureKeep(&frame, ERROR_KEY_RETURNED, status);
    } else if (value == 0) {
        if (result) *result = 0;
        /* A flag left from an earlier entry would make the next poll ask for the PIN block before
           anything was typed. */
        s_entryFinished = 0;
        captureKeep(&frame, KPM_OK, status);
    } else {
        if (result) *result = (char)value;
        /* A non-zero digit means the entry did not start: 'A' has value 10 and becomes status
           11030. */
        captureEnd(&frame, 11020UL + (unsigned long)value, status);
    }
}

/* The ranges are not contiguous: 0x14, 0x20 and 0x30, for example, are refused. */
static int formatValid(unsigned char f)
{
    return f == 0x00 || f == 0x01 || (f >= 0x10 && f <= 0x13) || (f >= 0x21 && f <= 0x24)
        || (f >= 0x31 && f <= 0x34) || (f >= 0x40 && f <= 0x43) || (f >= 0x50 && f <= 0x52)
        || f == 0xC0 || f == 0xC1 || f == 0xCA || f == 0xCC || f == 0xE0 || f == 0xE1;
}

static unsigned long getChecks(unsigned char mode, unsigned char keyIndex, unsigned char option,
                               const char *workingKey, unsigned char format, char padding,
                               unsigned char q, const char *pan, unsigned char messageTime,
                               unsigned char style, unsigned char l1, const char *m1,
                               unsigned char l2, const char *m2)
{
    /* Indexed by option, in hexadecimal characters: 1 takes a 48-character key, 2 takes 32 and 3
       takes 16. Entry 0 is a filler, and the option check has to come before the lookup to keep
       the index in range. */
    static const size_t keyLength[4] = { 0, 48, 32, 16 };
    if (mode > 3) return PP_PARAM_ERROR(1);
    if (keyIndex > 49) return PP_PARAM_ERROR(2);
    if (option < 1 || option > 3 || (option == 3 && mode == 1)) return PP_PARAM_ERROR(3);
    if (!workingKey || strlen(workingKey) != keyLength[option]) return PP_LENGTH_ERROR(4);
    if (!formatValid(format)) return PP_PARAM_ERROR(5);
    if (padding != '0' && padding != 'F') return PP_PARAM_ERROR(6);
    if (q > 15) return PP_PARAM_ERROR(7);
    if (!pan || strlen(pan) != 12) return PP_LENGTH_ERROR(8);
    if (messageTime > 99) return PP_PARAM_ERROR(9);
    if (style != 4 && style != 8) return PP_PARAM_ERROR(10);
    if (l1 < 1 || l1 > 6) return PP_PARAM_ERROR(11);
    if (tooLong(m1, 16)) return PP_LENGTH_ERROR(12);
    if (l2 < 1 || l2 > 6) return PP_PARAM_ERROR(13);
    if (tooLong(m2, 16)) return PP_LENGTH_ERROR(14);
    return KPM_OK;
}

/* Expects arguments that have passed getChecks, because nothing is measured again here. Fields are
   written from left to right, as each snprintf leaves a terminator on the first byte of the field
   that follows. The result is 105 characters and a terminator. */
static void buildBlockRequest(char *data, unsigned char mode, unsigned char keyIndex,
                              unsigned char option, const char *workingKey, unsigned char format,
                              char padding, unsigned char q, const char *pan,
                              unsigned char messageTime, unsigned char style, unsigned char l1,
                              const char *m1, unsigned char l2, const char *m2)
{
    static const char hex[] = "0123456789ABCDEF";
    size_t keyLength = strlen(workingKey);
    snprintf(data, 5, "%d%02d%d", mode, keyIndex, option);
    /* The key field is always 48 characters, with shorter keys filled up with '0' on the right.
       The fill must precede the copy. */
    memset(data + 4, '0', 48);
    memcpy(data + 4, workingKey, keyLength);
    snprintf(data + 52, 3, "%02X", format);
    data[54] = padding;
    data[55] = hex[q & 15];
    memcpy(data + 56, pan, 12);
    snprintf(data + 68, 5, "%02d%d%d", messageTime, style, l1);
    padTo16(data + 72, m1);
    data[88] = (char)('0' + l2);
    padTo16(data + 89, m2);
    data[105] = 0;
}

/* Statuses of a PIN-block answer other than 0 ("H", "I", "Z" have their
 * own); those from 11052 to 11056 end the capture. */
static unsigned long blockAnswerStatus(char c, int value)
{
    if (c == 'H') return 11059;
    if (c == 'I') return ERROR_PB_ENCRYPTION;
    if (c == 'Z') return 11058;
    /* 'C' has value 12 and gives 11052, 'G' has value 16 and gives 11056, so the letters C to G
       are the answers that end the capture. */
    return 11040UL + (unsigned long)value;
}

/* Letters continue after the digits, so 'A' is 10 and 'I' is 18; 'Z' is 35 as in base 36. Other
   characters give -1 and are treated as a returned key. */
static int blockAnswerValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'I') return c - 'A' + 10;
    if (c == 'Z') return 35;
    return -1;
}

/* Sends one EX02 request and leaves the frame on every path, so the caller must not leave it
   again. */
static void collectBlock(PP_FRAME *frame, char *data, char *result, unsigned char *number,
                         char *pinBlock, char *ksn, unsigned long *status)
{
    unsigned long code, length = 0;
    int value;
    char c;
    code = CMD_Exchange("EX02", data, SharedLengthFormGet(), &length);
    if (code == ERROR_PORT_TIMEOUT) {
        /* Silence is not an error before the deadline: the flag stays set, and the next poll sends
           the request again. */
        if (deadlinePassed())
            captureEnd(frame, ERROR_PB_GET_TIMEOUT, status);
        else
            captureKeep(frame, ERROR_PORT_TIMEOUT, status);
        return;
    }
    if (code != KPM_OK) {
        s_entryFinished = 0;
        captureEnd(frame, code, status);
        return;
    }
    c = (char)PP_AnswerBuffer[0];
    value = blockAnswerValue(c);
    if (value < 0) {
        if (result) *result = c;
        /* No block came with this answer, so the outputs are emptied to keep an earlier poll's
           data from being taken for new. */
        if (number) *number = 0;
        if (pinBlock) pinBlock[0] = 0;
        if (ksn) ksn[0] = 0;
        captureKeep(frame, ERROR_KEY_RETURNED, status);
        return;
    }
    if (result) *result = (char)value;
    /* Two decimal digits form the number: '1' and '2' give 12. */
    if (number)
        *number = (unsigned char)((PP_AnswerBuffer[1] - '0') * 10 + (PP_AnswerBuffer[2] - '0'));
    /* The block takes answer offsets 3 to 18 and the serial number 19 to 38. Both are copied
       without a terminator, and also when the status is not 0, so the caller must test the status
       before using them. */
    if (pinBlock) memcpy(pinBlock, PP_AnswerBuffer + 3, 16);
    if (ksn) memcpy(ksn, PP_AnswerBuffer + 19, 20);
    if (value == 0) {
        s_entryFinished = 0;
        captureEnd(frame, KPM_OK, status);
        return;
    }
    code = blockAnswerStatus(c, value);
    if (code >= 11052 && code <= 11056) {
        s_entryFinished = 0;
        captureEnd(frame, code, status);
    } else {
        /* The entry flag stays set here, so the next poll asks for the block again instead of
           waiting for a key. */
        captureKeep(frame, code, status);
    }
}

/* Performs one polling step and returns. ERROR_PORT_TIMEOUT and ERROR_KEY_RETURNED mean that the
   capture is still open and the call should be repeated with the same arguments; KPM_OK means that
   the block was delivered and the capture is closed. */
void WINAPI KPM_GetPINBlock(unsigned char mode, unsigned char keyIndex, unsigned char option,
                            const char *workingKey, unsigned char format, char padding,
                            unsigned char q, const char *pan, unsigned char messageTime,
                            unsigned char style, unsigned char l1, const char *m1,
                            unsigned char l2, const char *m2, char *result,
                            unsigned char *number, char *pinBlock, char *ksn,
                            unsigned long *status)
{
    PP_FRAME frame;
    unsigned long code, byteStatus = 0;
    unsigned char b = 0;
    char data[112];
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_POLL, PP_BUSY_PIN, status))
        return;
    /* The deadline comes before the argument checks, so an expired capture is closed even by a
       call with bad arguments. */
    if (deadlinePassed()) {
        captureEnd(&frame, ERROR_PB_GET_TIMEOUT, status);
        return;
    }
    code = getChecks(mode, keyIndex, option, workingKey, format, padding, q, pan, messageTime,
                     style, l1, m1, l2, m2);
    if (code != KPM_OK) {
        /* A refused argument does not end the entry; the caller can correct it and poll again. */
        captureKeep(&frame, code, status);
        return;
    }
    if (s_entryFinished) {
        buildBlockRequest(data, mode, keyIndex, option, workingKey, format, padding, q, pan,
                          messageTime, style, l1, m1, l2, m2);
        collectBlock(&frame, data, result, number, pinBlock, ksn, status);
        /* The request contains the working key, so it is wiped on the way out. */
        SecureZeroMemory(data, sizeof data);
        return;
    }
    /* While the customer types the device sends one byte per key. */
    CMD_NEST();
    KPM_GetByteSerial(50, &b, &byteStatus);
    /* No key within the wait is the normal case while the customer thinks; only the deadline turns
       it into the end of the capture. */
    if (byteStatus == ERROR_PORT_TIMEOUT) {
        if (deadlinePassed())
            captureEnd(&frame, ERROR_PB_GET_TIMEOUT, status);
        else
            captureKeep(&frame, ERROR_PORT_TIMEOUT, status);
        return;
    }
    if (byteStatus != KPM_OK) {
        captureEnd(&frame, byteStatus, status);
        return;
    }
    /* The raw byte is returned during typing, whereas collectBlock returns the numeric value of
       the answer character. */
    if (result)
        *result = (char)b;
    if (b == 'K') {
        captureEnd(&frame, ERROR_PB_GET_USER_ABORT, status);
        return;
    }
    /* After '*' or 'L' the entry goes on. Any other byte that gets here marks it complete, but the
       block is fetched only by the next call, so this one still reports a returned key. */
    if (b != '*' && b != 'L')
        s_entryFinished = 1;
    captureKeep(&frame, ERROR_KEY_RETURNED, status);
}

/* Returns 1 when the frame could not be entered, in which case the caller must return without
   leaving it. For a failed exchange the caller takes 2 off again: code 5 travels as 7. The answer
   character counts only when KPM_OK is returned. */
static unsigned long cancelExchange(PP_FRAME *frame, const char *how, char *answer,
                                    unsigned long *status)
{
    unsigned long code, length = 0;
    if (!FRAME_EnterMode(frame, how[0] == 'L' ? "KPM_ClearPINBlock" : "KPM_StopPINBlock",
                         __LINE__, PP_FRAME_POLL, PP_BUSY_PIN, status))
        return 1;
    code = CMD_Exchange("EX03", how, SharedLengthFormGet(), &length);
    *answer = (char)PP_AnswerBuffer[0];
    return code == KPM_OK ? KPM_OK : code + 2;   /* +2 keeps 0 and 1 free */
}

/* Answer '0' means that the typed digits were cleared and the entry continues; every other answer
   closes the capture. */
void WINAPI KPM_ClearPINBlock(unsigned long *status)
{
    PP_FRAME frame;
    char c = 0;
    unsigned long code = cancelExchange(&frame, "L", &c, status);
    if (code == 1)
        return;
    if (code != KPM_OK)
        captureEnd(&frame, code - 2, status);
    else if (c == '0')
        captureKeep(&frame, KPM_OK, status);
    else if (c == '2')
        captureEnd(&frame, ERROR_PB_GET_USER_ABORT, status);
    else
        captureEnd(&frame, 10992UL + (unsigned char)c, status);
}

void WINAPI KPM_StopPINBlock(unsigned long *status)
{
    PP_FRAME frame;
    char c = 0;
    unsigned long code = cancelExchange(&frame, "K", &c, status);
    if (code == 1)
        return;
    if (code != KPM_OK) {
        captureEnd(&frame, code - 2, status);
        return;
    }
    /* Once the exchange has worked the entry is over whatever the answer says, so the flag is
       dropped and the capture closed even when a non-zero status is reported. */
    s_entryFinished = 0;
    captureEnd(&frame, c == '0' ? KPM_OK : c == '1' ? 11057UL : c == '2' ? 11058UL
                                         : 10992UL + (unsigned char)c, status);
}

/* Opens no frame of its own: the start and each poll enter and leave theirs, so the frame is not
   held during the sleep or the callback. */
void WINAPI KPM_CapturePINBlock(unsigned char minDigits, unsigned char maxDigits,
                                unsigned char clearType, unsigned char autoEnd,
                                unsigned short timeout, unsigned char style,
                                unsigned char passwordLine, unsigned char messageLines,
                                const char *sm1, unsigned char sl1, const char *sm2,
                                unsigned char sl2, const char *sm3, unsigned char sl3,
                                const char *sm4, unsigned char mode, unsigned char keyIndex,
                                unsigned char option, const char *workingKey,
                                unsigned char format, char padding, unsigned char q,
                                const char *pan, unsigned char messageTime,
                                unsigned char getStyle, unsigned char l1, const char *m1,
                                unsigned char l2, const char *m2, char *result,
                                unsigned char *number, char *pinBlock, char *ksn,
                                unsigned long *status)
{
    unsigned long code = KPM_OK;
    char scratch[16];
    char started = 0;
    /* Read before the first inner call, because the cleanup at the end depends on how this
       function itself was called. */
    int nested = ThreadNestedGet();
    KPM_StartPINBlock(minDigits, maxDigits, clearType, autoEnd, timeout, style, passwordLine,
                      messageLines, sm1, sl1, sm2, sl2, sm3, sl3, sm4, &started, &code);
    if (result)
        *result = started;
    /* Polling begins only after a plain start; a non-zero start value is passed on to the caller
       with its status. */
    if (code != KPM_OK || started != 0) {
        if (status)
            *status = code;
        return;
    }
    /* The loop has no limit of its own. It relies on the deadline check in KPM_GetPINBlock, which
       replaces the repeatable port timeout with a final status. */
    for (;;) {
        KPM_GetPINBlock(mode, keyIndex, option, workingKey, format, padding, q, pan, messageTime,
                        getStyle, l1, m1, l2, m2, result, number, pinBlock, ksn, &code);
        Sleep(25);
        /* The callback runs after every poll, the last one included, with type 0 and no data. It
           runs on this thread, so a slow callback delays the next poll. */
        if (PP_EventCallback)
            PP_EventCallback(0, 0, scratch, NULL, NULL);
        if (code == ERROR_PORT_TIMEOUT || code == ERROR_KEY_RETURNED)
            continue;
        /* The poll found no capture waiting although this function had started one, so it is
           reported as ended by the host. */
        if (code == KPM_LIB_NOT_WAITING_DATA)
            code = ERROR_PB_GET_HOST_ABORT;
        break;
    }
    if (!nested) {
        /* Some final statuses, such as a refused argument, leave the poll through captureKeep with
           the PIN bit still set. It is cleared here so that the next command is not refused as
           busy. */
        SharedLIBBusySet(SharedLIBBusyGet() & ~PP_BUSY_PIN);
        TRACE_Write(1, __func__, __LINE__, "OUT - Result: %d", (int)code);
    }
    if (status)
        *status = code;
}

/* ---- host-side decryption ---------------------------------------------- */

static int desKeyType(size_t length)
{
    /* Lengths are in hexadecimal characters: 16 is single DES, 32 double and 48 triple length. Any
       other length gives -1, which must not reach HOST_DesCrypt. */
    return length == 16 ? 0 : length == 32 ? 1 : length == 48 ? 2 : -1;
}

/* Tests for null and for the length only, not whether the characters are hexadecimal. */
static int keyLengthValid(const char *key)
{
    return key && desKeyType(strlen(key)) >= 0;
}

/* Working key decrypted under the master key (ECB); clear key text out. */
static unsigned long clearWorkingKey(const char *working, const char *master, char *clear)
{
    /* The clear key has as many characters as the encrypted one, so the output needs up to 49
       bytes. Callers later choose the DES type from its length, which is why it is terminated
       here. */
    size_t n = strlen(working);
    unsigned long r = HOST_DesCrypt(1, 0, HOST_DES_ECB, desKeyType(strlen(master)), master, NULL,
                                    (unsigned long)n, working, clear);
    clear[n] = 0;
    return r;
}

/* ISO 9564 format 0: length nibble pair, the digits, "F" filler. */
static unsigned long checkClearBlock(const char *block, unsigned char *pinLength, char *pin)
{
    unsigned char length;
    int i;
    HEX_ToBinary(block, &length, 2);
    /* For "041234FFFFFFFFFF" the length is 4, offsets 2 to 5 hold the digits and 6 to 15 the
       filler. The first nibble must be 0, since a value of 0x10 or more falls outside the range. */
    if (length >= 4 && length <= 12) {
        for (i = 2; i < length + 2; i++)
            if (block[i] < '0' || block[i] > '9')
                break;
        /* The index equals length + 2 only if the digit loop ran to its end; the filler check
           continues from there and must reach 16. */
        if (i == length + 2) {
            for (; i < 16; i++)
                if (block[i] != 'F')
                    break;
            if (i == 16) {
                if (pinLength) *pinLength = length;
                if (pin) {
                    memcpy(pin, block + 2, length);
                    pin[length] = 0;
                }
                return KPM_OK;
            }
        }
    }
    /* A wrong key or card number usually ends here, because the digits or the filler no longer
       fit. The pin output is left untouched. */
    if (pinLength) *pinLength = 0;
    return ERROR_INVALID_PIN_BLOCK;
}

/* Builds the card-number half of format 0: four zeros and twelve digits. The standard takes the
   twelve rightmost digits before the check digit, and choosing them is up to the caller. */
static void panBlock(const char *pan, char *block)
{
    memcpy(block, "0000", 4);
    memcpy(block + 4, pan, 12);
    block[16] = 0;
}

/* Decrypts the working key under the master key, then the block under the working key, and XORs
   out the card number. Each stage runs only if those before it succeeded and has its own error
   status. Argument errors leave pinLength and pin unchanged. */
void WINAPI KPM_Decrypt_PINBlock_ANSI0(const char *pan, const char *pinBlock,
                                       const char *workingKey, const char *masterKey,
                                       unsigned char *pinLength, char *pin,
                                       unsigned long *status)
{
    char key[49], clear[17], xored[17], panText[17];
    unsigned long code;
    if (!pan || strlen(pan) != 12) code = PP_LENGTH_ERROR(1);
    else if (!pinBlock || strlen(pinBlock) != 16) code = PP_LENGTH_ERROR(2);
    else if (!keyLengthValid(workingKey)) code = PP_LENGTH_ERROR(3);
    else if (!keyLengthValid(masterKey)) code = PP_LENGTH_ERROR(4);
    else if (clearWorkingKey(workingKey, masterKey, key) != HOST_OK) code = ERROR_DECRYPTION_01;
    else if (HOST_DesCrypt(1, 0, HOST_DES_ECB, desKeyType(strlen(key)), key, NULL, 16, pinBlock,
                           clear) != HOST_OK) code = ERROR_DECRYPTION_02;
    else {
        clear[16] = 0;
        panBlock(pan, panText);
        /* XOR undoes itself: a filler F combined with card digit 3 is C in the block, and C with 3
           gives F again. The four leading zeros leave the length and the first two PIN digits
           unaffected. */
        code = HOST_XorHex(16, clear, panText, xored) != HOST_OK ? ERROR_DECRYPTION_03
             : checkClearBlock(xored, pinLength, pin);
    }
    /* The wipes run on every path, so neither the clear key nor the PIN stays on the stack after a
       failure. */
    SecureZeroMemory(key, sizeof key);
    SecureZeroMemory(clear, sizeof clear);
    SecureZeroMemory(xored, sizeof xored);
    if (status)
        *status = code;
}

/* Here the key is derived from the serial number (20 characters) and the base key (32), so there
   is no working key to decrypt. From the XOR on, the steps match the ANSI0 function. */
void WINAPI KPM_Decrypt_PINBlock_DUKPT(const char *pan, const char *pinBlock,
                                       unsigned char keyType, const char *ksn, const char *bdk,
                                       unsigned char *pinLength, char *pin,
                                       unsigned long *status)
{
    char clear[17], xored[17], panText[17];
    unsigned long code;
    if (!pan || strlen(pan) != 12) code = PP_LENGTH_ERROR(1);
    else if (!pinBlock || strlen(pinBlock) != 16) code = PP_LENGTH_ERROR(2);
    else if (keyType > 2) code = PP_LENGTH_ERROR(3);
    else if (!ksn || strlen(ksn) != 20) code = PP_LENGTH_ERROR(4);
    else if (!bdk || strlen(bdk) != 32) code = PP_LENGTH_ERROR(5);
    else if (HOST_DukptDecryptBdk(keyType, ksn, bdk, 16, pinBlock, clear) != HOST_OK)
        code = ERROR_DECRYPTION_01;
    else {
        clear[16] = 0;
        panBlock(pan, panText);
        code = HOST_XorHex(16, clear, panText, xored) != HOST_OK ? ERROR_DECRYPTION_02
             : checkClearBlock(xored, pinLength, pin);
    }
    SecureZeroMemory(clear, sizeof clear);
    SecureZeroMemory(xored, sizeof xored);
    if (status)
        *status = code;
}

/* Reentrant: each call decrypts into a work buffer of its own. */
static unsigned long decryptTrack(int chaining, const char *key, char *track)
{
    size_t n = strlen(track);
    unsigned long r;
    char *clear;
    /* The length is tested before the allocation, so an oversized track allocates nothing; both
       cases give the same status. */
    if (n > 0x20000 || (clear = malloc(n + 1)) == NULL)
        return ERROR_DECRYPTION_02;
    /* Every track starts from the same initial vector, so tracks do not depend on each other in
       CBC mode. The output goes to a separate buffer, which leaves the track intact if decryption
       fails. */
    r = HOST_DesCrypt(1, 0, chaining ? HOST_DES_CBC : HOST_DES_ECB, desKeyType(strlen(key)), key,
                      "0000000000000000", (unsigned long)n, track, clear);
    if (r == HOST_OK) {
        /* The binary result is half as long as the hexadecimal text: 32 characters become 16 bytes
           followed by 16 zeros. Clearing first removes the rest of the encrypted text and
           terminates the result. */
        memset(track, 0, n);
        HEX_ToBinary(clear, (unsigned char *)track, (int)n);
    }
    SecureZeroMemory(clear, n + 1);
    free(clear);
    return r == HOST_OK ? KPM_OK : ERROR_DECRYPTION_02;
}

/* Tracks are decrypted in place. A null or empty working key means that they were encrypted
   directly under the master key. */
void WINAPI KPM_Decrypt_MSR_ANSI0(unsigned char chaining, const char *workingKey,
                                  const char *masterKey, char *track1, char *track2,
                                  char *track3, unsigned long *status)
{
    char key[49];
    char *tracks[3] = { track1, track2, track3 };
    unsigned long code = KPM_OK;
    int i;
    if (chaining > 1) code = PP_PARAM_ERROR(1);
    else if (workingKey && *workingKey && !keyLengthValid(workingKey)) code = PP_LENGTH_ERROR(2);
    else if (!keyLengthValid(masterKey)) code = PP_LENGTH_ERROR(3);
    else if (workingKey && *workingKey) {
        if (clearWorkingKey(workingKey, masterKey, key) != HOST_OK)
            code = ERROR_DECRYPTION_01;
    } else {
        /* The length check above limits the master key to 48 characters, so it fits with its
           terminator. */
        snprintf(key, sizeof key, "%s", masterKey);
    }
    /* Null and empty tracks are skipped. The first failure stops the loop: if track 2 fails, track
       1 is already clear and track 3 is still encrypted, so the call must not be repeated on the
       same buffers. */
    for (i = 0; code == KPM_OK && i < 3; i++)
        if (tracks[i] && *tracks[i])
            code = decryptTrack(chaining, key, tracks[i]);
    SecureZeroMemory(key, sizeof key);
    if (status)
        *status = code;
}
