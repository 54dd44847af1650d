/* Standard-protocol layer: frames, session, polling, notices and menus. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "pinpad/ppmessage.h"
#include "pinpad/ppport.h"
#include "pinpad/ppstd.h"
#include "pinpad/pptrace.h"

/* Row order must match the command enum in ppstd.h, because that index picks the row here and
   findCode returns the row as the index. Frames carry three letters; the fourth byte is the
   string's zero and is not sent. */
static const char STD_CODES[STD_COMMANDS][4] = {
    "DBG", "NTM", "OPN", "CLO", "DSP", "DEX", "GKY", "GPN", "ENB", "CKE", "TLI", "TLR", "TLE",
    "GIN", "RMC", "GCR", "GOC", "FNC", "GTS", "GDU", "GEN", "CHP", "CNG", "DWK", "KLD", "cDN",
    "cSO"
};

/* Results of stdReadByte. A timeout and a port error stay apart because polling treats silence as
   still running, while an error ends the command. */
#define READ_OK       0
#define READ_TIMEOUT  1
#define READ_ERROR    2

static int s_open;
/* Borrowed from the caller of PP_OpenHandle; this layer does not close it. It stays set after
   PP_Close until STD_Reset clears it. */
static HANDLE s_handle;
/* Index of the started command whose answer is still to be polled, or -1. While it is set,
   STD_CheckIdle and PP_Close refuse with STD_INVCALL. */
static int s_pending = -1;
/* Index of the command whose answer STD_Exchange accepts as the final one. */
static int s_expected = -1;
static unsigned char s_request[STD_REQUEST_SIZE];
static int s_requestLength;
static unsigned char s_answer[STD_ANSWER_SIZE];
static int s_answerLength;
/* Offset in s_answer of the next field to split off; STD_FrameReceive sets it just past the
   frame's header. */
static int s_readPosition;
static STD_NOTIFY_FN s_notify;
static STD_PROMPT_FN s_prompt;

/* Raw length of the first field in the last final answer that STD_Poll checked, stored before the
   check function changes it; -1 if that field was missing or cut short. */
int STD_LastFieldLength;
int KeepGCRListLen = 1;

/* Forgets the session without any port traffic. The notify and prompt functions stay registered,
   and the handle is dropped, not closed. */
void STD_Reset(void)
{
    s_open = 0;
    s_handle = NULL;
    s_pending = -1;
    s_expected = -1;
    s_requestLength = 0;
    s_answerLength = 0;
}

void STD_SetNotifyFunction(STD_NOTIFY_FN function) { s_notify = function; }
/* The prompt function runs on the thread that is exchanging or polling. Its title and options
   point into local buffers of serveMenu, so they are valid only during the call. */
void STD_SetPromptFunction(STD_PROMPT_FN function) { s_prompt = function; }
int  STD_IsOpen(void) { return s_open; }
int  STD_PendingCommand(void) { return s_pending; }
/* After STD_FrameSend this count includes the three trailer bytes, so it differs from the length
   that was built. */
int  STD_RequestLength(void) { return s_requestLength; }

/* ---- port access on the lent handle ----------------------------------- */

static int stdReadByte(unsigned long timeout, unsigned char *b)
{
    DWORD start = GetTickCount();
    for (;;) {
        DWORD got = 0;
        /* Other read failures count as no byte yet, so the loop keeps trying until the timeout. */
        if (!ReadFile(s_handle, b, 1, &got, NULL) && GetLastError() == ERROR_INVALID_HANDLE)
            return READ_ERROR;
        if (got == 1) {
            TRACE_Dump(PP_DUMP_RECEIVED, b, 1);
            return READ_OK;
        }
        /* Unsigned subtraction keeps the elapsed time right when the tick counter wraps. With a
           timeout of 0 this ends the call after one read attempt, which is what STD_Poll relies
           on. */
        if (GetTickCount() - start >= timeout)
            return READ_TIMEOUT;
        if (timeout >= 100)
            Sleep(25);
    }
}

static int stdWrite(const unsigned char *bytes, int length)
{
    DWORD written = 0;
    /* For example, 128 bytes go out as 1 and 127, so neither write is a multiple of 64. A length
       of 0 skips the split. */
    if (length % 64 == 0 && length > 0) {
        /* A multiple of 64 bytes goes out as its first byte and the rest. */
        if (!WriteFile(s_handle, bytes, 1, &written, NULL) || written != 1)
            return 0;
        TRACE_Dump(PP_DUMP_SENT, bytes, 1);
        bytes++;
        length--;
    }
    if (!WriteFile(s_handle, bytes, (DWORD)length, &written, NULL) || written != (DWORD)length)
        return 0;
    TRACE_Dump(PP_DUMP_SENT, bytes, (unsigned long)length);
    PORT_NoteWrite((unsigned long)length);
    return 1;
}

/* Reads and discards bytes until the line is silent for 500 ms. */
static void stdDrain(void)
{
    unsigned char b;
    while (stdReadByte(500, &b) == READ_OK)
        ;
}

/* ---- building and splitting -------------------------------------------- */

int STD_Decimal(const unsigned char *text, int width)
{
    /* A character that is not a digit counts as 0 but still shifts the value: "0A5" gives 5, so
       malformed lengths and statuses are not reported here. */
    int value = 0, i;
    for (i = 0; i < width; i++) {
        value *= 10;
        if (text[i] >= '0' && text[i] <= '9')
            value += text[i] - '0';
    }
    return value;
}

/* Writes exactly width digits and no ending zero. Higher digits are dropped and negatives wrap:
   with width 3, 1234 becomes "234" and -1 becomes "999". The modulus must fit an int, so width can
   be at most 9. */
void STD_PutDecimal(int value, int width, char *out)
{
    int i, modulus = 1;
    for (i = 0; i < width; i++)
        modulus *= 10;
    value %= modulus;
    if (value < 0)
        value += modulus;
    for (i = width - 1; i >= 0; i--) {
        out[i] = (char)('0' + value % 10);
        value /= 10;
    }
}

uint16_t STD_Crc16(const unsigned char *data, int length)
{
    return CRC16_Compute(data, (unsigned long)length);
}

void STD_CommandStart(int index)
{
    TRACE_SecretExchange(STD_CODES[index], 0);
    s_expected = index;
    s_request[0] = PP_SYN;
    memcpy(s_request + 1, STD_CODES[index], 3);
    /* Four bytes so far: SYN and the three letters. STD_AddField appends from here, so a command
       start has to come before any field. */
    s_requestLength = 4;
}

/* Unlike STD_CommandStart this leaves s_expected alone, so a menu reply sent in the middle of a
   command does not change which answer is awaited. */
void STD_CommandStartNumber(int index, int number)
{
    s_request[0] = PP_SYN;
    memcpy(s_request + 1, STD_CODES[index], 3);
    STD_PutDecimal(number, 3, (char *)s_request + 4);
    s_requestLength = 7;
}

/* Appends a three-digit length and the bytes; "HELLO" becomes "005HELLO". A negative length means
   zero-terminated text. */
int STD_AddField(const void *bytes, int length)
{
    const unsigned char *data = (const unsigned char *)bytes;
    int i;
    if (length < 0)
        length = (int)strlen((const char *)data);
    /* Each STD_TOOLONG exit leaves the length above STD_REQUEST_MAX, so STD_FrameSend refuses the
       request too, even if the caller ignored this result. */
    if (s_requestLength > STD_REQUEST_MAX || s_requestLength + 3 > STD_REQUEST_SIZE)
        return STD_TOOLONG;
    STD_PutDecimal(length, 3, (char *)s_request + s_requestLength);
    s_requestLength += 3;
    for (i = 0; i < length; i++) {
        if (s_requestLength >= STD_REQUEST_SIZE)
            return STD_TOOLONG;
        s_request[s_requestLength++] = data[i];
    }
    return STD_OK;
}

/* Returns the length and a pointer into s_answer, which has no ending zero and is overwritten by
   the next received frame. On -1 neither the pointer nor the read position changes, so a loop can
   stop on it. */
int STD_NextField(const unsigned char **field)
{
    int length;
    if (s_answerLength - s_readPosition < 3)
        return -1;
    length = STD_Decimal(s_answer + s_readPosition, 3);
    if (s_readPosition + 3 + length > s_answerLength)
        return -1;
    *field = s_answer + s_readPosition + 3;
    s_readPosition += 3 + length;
    return length;
}

/* ---- frames ------------------------------------------------------------- */

int STD_FrameSend(void)
{
    uint16_t crc;
    int sends;
    if (!s_handle)
        return STD_PORTERR;
    /* At the limit of 1025 the trailer brings the frame to 1028 bytes, which still fits the
       buffer. */
    if (s_requestLength > STD_REQUEST_MAX)
        return STD_TOOLONG;
    s_request[s_requestLength] = PP_ETB;
    /* The CRC leaves out SYN and includes ETB, the same span readFrameBody checks. It is sent high
       byte first. */
    crc = STD_Crc16(s_request + 1, s_requestLength);
    s_request[s_requestLength + 1] = (unsigned char)(crc >> 8);
    s_request[s_requestLength + 2] = (unsigned char)crc;
    /* The trailer is now part of the length, so the same request cannot be sent by a second call;
       it has to be built again. */
    s_requestLength += 3;
    TRACE_DumpReset();
    for (sends = 0; sends < 3; sends++) {
        unsigned char b;
        if (!PORT_PurgeLine(s_handle) || !stdWrite(s_request, s_requestLength))
            return STD_COMMERR;
        if (stdReadByte(2000, &b) != READ_OK)
            return STD_COMMERR;
        if (b == PP_ACK)
            return STD_OK;
        /* Only a NAK leads to another send, three sends at most. Silence for 2 seconds or any
           other byte ends the attempt at once. */
        if (b != PP_NAK)
            return STD_COMMERR;
    }
    return STD_COMMERR;
}

static int findCode(const unsigned char *code)
{
    int i;
    for (i = 0; i < STD_COMMANDS; i++)
        if (memcmp(code, STD_CODES[i], 3) == 0)
            return i;
    return -1;
}

/* Reads the bytes after SYN up to ETB and the CRC; 1 = good frame, 0 = bad
 * frame, -1 = port error. */
static int readFrameBody(void)
{
    int n = 0;
    for (;;) {
        unsigned char b;
        int r = stdReadByte(1000, &b);
        if (r == READ_ERROR)
            return -1;
        if (r == READ_TIMEOUT)
            return 0;
        s_answer[n++] = b;
        /* ETB is looked for two bytes back because two CRC bytes follow it. A body of 6 bytes ends
           at n = 9, giving an answer length of 6 and a CRC over 7 bytes. */
        if (n >= 3 && s_answer[n - 3] == PP_ETB)
            break;
        if (n >= STD_ANSWER_SIZE)
            return 0;
    }
    s_answerLength = n - 3;
    return STD_Crc16(s_answer, n - 2) == (uint16_t)((s_answer[n - 2] << 8) | s_answer[n - 1]);
}

int STD_FrameReceive(unsigned long firstByteTimeout, int *index)
{
    int badFrames = 0;
    *index = -1;
    TRACE_DumpReset();
    for (;;) {
        unsigned char b = 0;
        int r, good, row;
        /* Bytes before SYN are skipped, and the timeout starts afresh for each of them. */
        do {
            r = stdReadByte(firstByteTimeout, &b);
            if (r == READ_TIMEOUT)
                return STD_PROCESSING;
            if (r == READ_ERROR)
                return STD_COMMERR;
        } while (b != PP_SYN);
        good = readFrameBody();
        if (good < 0)
            return STD_COMMERR;
        if (!good) {
            /* The first two bad frames are answered with NAK to get a repeat; the third gives up
               without one. */
            if (++badFrames >= 3)
                return STD_COMMERR;
            /* The rest of the damaged frame must be off the line before the NAK, or its bytes
               could be taken for the start of the repeat. */
            stdDrain();
            b = PP_NAK;
            if (!stdWrite(&b, 1))
                return STD_COMMERR;
            continue;
        }
        if (s_answerLength < 6)
            return STD_RSPERR;
        row = findCode(s_answer);
        if (row < 0)
            return STD_RSPERR;
        /* Answers carry a three-digit status after the code, so their fields start at 6. A menu
           request has none and its fields start at 3. */
        s_readPosition = row == STD_cSO ? 3 : 6;
        *index = row;
        if (row != STD_cSO) {
            int status = STD_Decimal(s_answer + 3, 3);
            /* A device status goes straight to the caller, with the command index already set. */
            if (status != 0)
                return status;
        }
        /* A DBG frame with status 0 is dropped and the wait goes on for the next one. */
        if (row != STD_DBG)
            return STD_OK;
    }
}

/* A display notice's record: tag, type, length (byte 2 x 10 + byte 3), text.
 * Returns the text length, or -1 when the record is not accepted. */
static int noticeRecord(const unsigned char **text)
{
    const unsigned char *field;
    int fieldLength = STD_NextField(&field), length;
    if (fieldLength < 4)
        return -1;
    /* Both length bytes are binary values, not digit characters: 1 and 6 mean 16, and the field
       must then be 20 bytes long. */
    length = field[2] * 10 + field[3];
    if (!(field[0] == 0xD4 || field[1] == 0x01) || fieldLength != length + 4)
        return -1;
    *text = field + 4;
    return length;
}

/* Serves a menu request: calls the prompt function and sends its reply.
 * Returns 1 (the command goes on) or 33 for a request without options. */
static int serveMenu(void)
{
    char title[17] = "", options[STD_ANSWER_SIZE] = "";
    int optionsLength = 0, optionCount = 0, selection = -1, result, saved = s_expected;
    const unsigned char *field;
    int fieldLength;

    while ((fieldLength = STD_NextField(&field)) >= 0) {
        int pos = 0;
        /* One field may hold several records, each with a 4-byte head. A record that claims more
           bytes than remain ends the parsing of its field. */
        while (pos + 4 <= fieldLength) {
            int type = field[pos + 1], length = field[pos + 2] * 16 + field[pos + 3];
            const unsigned char *data = field + pos + 4;
            if (pos + 4 + length > fieldLength)
                break;
            if (field[pos] == 0xD4) {
                if (type == 1) {
                    int n = length < 16 ? length : 16;
                    memcpy(title, data, (size_t)n);
                    title[n] = 0;
                } else if (type == 2) {
                    /* Options are joined by carriage returns, with none before the first, so the
                       prompt function gets a single string. */
                    if (optionCount++ > 0 && optionsLength + 1 < (int)sizeof options)
                        options[optionsLength++] = '\r';
                    if (optionsLength + length < (int)sizeof options) {
                        memcpy(options + optionsLength, data, (size_t)length);
                        optionsLength += length;
                    }
                    options[optionsLength] = 0;
                } else if (type == 3 && length != 1) {
                    return STD_RSPERR;
                }
            }
            pos += 4 + length;
        }
    }
    if (optionCount == 0)
        return STD_RSPERR;
    if (!s_prompt)
        return STD_PROCESSING;
    result = s_prompt(title, options, &selection);
    STD_CommandStartNumber(STD_cSO, result);
    /* A selection still at -1 sends the result number alone. A selection of 3 adds a 6-byte field
       ending in the digits "03", whose own length bytes 0 and 2 count those digits. */
    if (selection != -1) {
        unsigned char choice[6] = { 0x54, 0x01, 0x00, 0x02, 0, 0 };
        STD_PutDecimal(selection, 2, (char *)choice + 4);
        STD_AddField(choice, 6);
    }
    STD_FrameSend();
    s_expected = saved;
    return STD_PROCESSING;
}

/* Sends the built request and waits for its final answer, serving notices and menus on the way.
   The timeout applies to each wait, so a device that keeps sending notices can hold the call
   longer. */
int STD_Exchange(unsigned long timeout)
{
    int result = STD_FrameSend();
    if (result != STD_OK)
        return result;
    for (;;) {
        int index;
        result = STD_FrameReceive(timeout, &index);
        /* Silence means still running to a poll, but here it is the end of the wait, hence the
           separate timeout code. */
        if (result == STD_PROCESSING)
            return STD_COMMTOUT;
        if (result != STD_OK)
            return result;
        if (index == STD_cDN) {
            const unsigned char *text;
            int length = noticeRecord(&text);
            if (length >= 0 && s_notify) {
                char notice[STD_NOTICE_SIZE];
                if (length > STD_NOTICE_SIZE - 1)
                    length = STD_NOTICE_SIZE - 1;
                memcpy(notice, text, (size_t)length);
                notice[length] = 0;
                s_notify(notice);
            }
            continue;
        }
        if (index == STD_cSO) {
            if (serveMenu() != STD_PROCESSING)
                return STD_RSPERR;
            continue;
        }
        return index == s_expected ? STD_OK : STD_RSPERR;
    }
}

/* Sends CAN until the device answers EOT. Silence or a wrong byte uses up one try, and a negative
   timeout means 2000 ms. */
int STD_Sync(int tries, long timeout)
{
    int round;
    unsigned long wait = timeout < 0 ? 2000 : (unsigned long)timeout;
    for (round = 0; round < tries; round++) {
        unsigned char b = PP_CAN;
        int r;
        if (!stdWrite(&b, 1))
            return STD_COMMERR;
        r = stdReadByte(wait, &b);
        if (r == READ_ERROR)
            return STD_COMMERR;
        if (r == READ_TIMEOUT)
            continue;
        if (b == PP_EOT)
            return STD_OK;
        stdDrain();
    }
    return STD_COMMERR;
}

/* ---- session -------------------------------------------------------------- */

int PP_OpenHandle(HANDLE *handle)
{
    if (s_open)
        return STD_ALREADYOPEN;
    /* A bare file name makes Windows look in its own directory. The value is read again at each
       open and is 1 when the entry is absent. */
    KeepGCRListLen = (int)GetPrivateProfileIntA("Config", "KeepGCRListLen", 1, "ppcomp.ini");
    s_pending = -1;
    if (!handle || !*handle)
        return STD_PORTERR;
    s_handle = *handle;
    s_open = 1;
    return STD_OK;
}

/* Copies a message into a field of exactly 32 bytes, blank-padded. */
static void field32(const char *message, char *out)
{
    /* Null gives an all-blank field. The result has no ending zero, so callers pass the length 32
       to STD_AddField explicitly. */
    size_t length = message ? strnlen(message, 32) : 0;
    memset(out, ' ', 32);
    if (length)
        memcpy(out, message, length);
}

int PP_Close(const char *message)
{
    char text[32];
    int result;
    if (!s_open)
        return STD_NOTOPEN;
    if (s_pending != -1)
        return STD_INVCALL;
    field32(message, text);
    STD_CommandStart(STD_CLO);
    STD_AddField(text, 32);
    result = STD_Exchange(10000);
    /* The session ends even when the exchange failed; the result still tells the caller about it. */
    s_open = 0;
    return result;
}

int PP_CloseFast(void)
{
    if (!s_open)
        return STD_NOTOPEN;
    if (s_pending != -1)
        return STD_INVCALL;
    s_open = 0;
    return STD_OK;
}

int PP_Abort(void)
{
    if (!s_open)
        return STD_NOTOPEN;
    /* Cleared before the line is synchronised, so a new command can be started even if the device
       does not answer. */
    s_pending = -1;
    return STD_Sync(3, 2000);
}

/* ---- shared by the command functions ----------------------------------- */

int STD_CheckIdle(void)
{
    if (!s_open)
        return STD_NOTOPEN;
    if (s_pending != -1)
        return STD_INVCALL;
    return STD_OK;
}

void STD_SetPending(int index)
{
    s_pending = index;
}

int PP_DisplayImpl(int index, const char *message)
{
    char text[32];
    int result = STD_CheckIdle();
    if (result != STD_OK)
        return result;
    field32(message, text);
    STD_CommandStart(index);
    STD_AddField(text, 32);
    return STD_Exchange(10000);
}

/* The polling pattern. check validates the answer's first field and returns
 * its length to copy, or -1. */
int STD_Poll(int index, char *output, int outputSize, char *message,
             int (*check)(const unsigned char *field, int length))
{
    int result, got;
    if (!s_open)
        return STD_NOTOPEN;
    if (s_pending != index)
        return STD_INVCALL;
    /* Cleared up front and restored at the end only while the command goes on. A final answer, a
       device status or an error thus ends it, and a further poll returns STD_INVCALL. */
    s_pending = -1;
    TRACE_SecretExchange(STD_CODES[index], 0);
    /* With a timeout of 0 this returns at once if no byte is waiting. Once SYN has come, the body
       is read with up to 1 second per byte. */
    result = STD_FrameReceive(0, &got);
    if (result == STD_OK) {
        if (got == STD_NTM && message) {
            const unsigned char *field;
            int length = STD_NextField(&field);
            if (length < 0)
                length = 0;
            if (length > STD_MESSAGE_SIZE - 1)
                length = STD_MESSAGE_SIZE - 1;
            /* This message is padded with blanks to 32 characters, while a notice below ends right
               after its text. */
            memset(message, ' ', STD_MESSAGE_SIZE - 1);
            memcpy(message, field, (size_t)length);
            message[STD_MESSAGE_SIZE - 1] = 0;
            result = STD_NOTIFY;
        } else if (got == STD_cDN && message) {
            const unsigned char *text;
            int length = noticeRecord(&text);
            if (length < 0) {
                result = STD_RSPERR;
            } else {
                if (length > STD_MESSAGE_SIZE - 1)
                    length = STD_MESSAGE_SIZE - 1;
                memcpy(message, text, (size_t)length);
                message[length] = 0;
                result = STD_NOTICE;
            }
        } else if (got == STD_cSO && message) {
            result = serveMenu();
            s_expected = index;
        } else if (got == index) {
            const unsigned char *field = NULL;
            int length = 0;
            /* Without a check function the answer's fields are ignored and output is left
               untouched. */
            if (check) {
                length = STD_NextField(&field);
                STD_LastFieldLength = length;
                length = length < 0 ? -1 : check(field, length);
            }
            /* An answer longer than the output is refused whole, not cut. What is copied gets no
               ending zero here. */
            if (length < 0 || length > outputSize) {
                result = STD_RSPERR;
            } else {
                if (length > 0)
                    memcpy(output, field, (size_t)length);
                result = STD_OK;
            }
        } else {
            result = STD_RSPERR;
        }
    }
    if (result == STD_PROCESSING || result == STD_NOTIFY || result == STD_NOTICE)
        s_pending = index;
    return result;
}
