/* Native frame protocol, SYN frames, event frames and event dispatch. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pinpad/ppmessage.h"
#include "pinpad/ppport.h"
#include "pinpad/ppshared.h"
#include "pinpad/ppstatus.h"
#include "pinpad/pptrace.h"

/* Carries commands to the pinpad and answers back as framed bytes with checks, acknowledgements
   and limited repeats, and hands events to a callback. COMMAND_Exchange purges the line, sends
   through MESSAGE_Send and waits in MESSAGE_Receive; both may meet an event frame while they wait,
   dispatch it and go on waiting. SYN frames mark their end with ETB, which needs byte stuffing,
   and carry a CRC-16 where native frames have a length and an XOR byte. Callers must look at the
   status, since a returned length of 0 can also be a valid empty answer. */
PP_EVENT_CALLBACK PP_EventCallback;
/* Wait for the first byte of an answer in MESSAGE_Receive; the bytes inside a frame use
   FRAME_BYTE_MS instead. */
unsigned long PP_ResponseTimeout = PP_RESPONSE_TIMEOUT;

#define SEND_TRIES        3
#define ACK_WAIT_MS       4000
#define FRAME_BYTE_MS     250
#define SYN_FIRST_MS      5000
#define SYN_BYTE_MS       50
/* The fourth bad frame ends a receive, so at most three NAKs ask for a repeat. */
#define BAD_FRAME_LIMIT   4

/* ---- CRC ---------------------------------------------------------------- */

static uint64_t reflect(uint64_t value, int width)
{
    /* Bits above width pass through unchanged and those below are mirrored, so 0x06 at width 8
       gives 0x60. Width 64 is split off because shifting a 64-bit value by 64 is undefined. */
    uint64_t result = value & ~(width == 64 ? ~0ULL : ((1ULL << width) - 1));
    int i;
    for (i = 0; i < width; i++)
        if (value & (1ULL << i))
            result |= 1ULL << (width - 1 - i);
    return result;
}

/* Works one message bit at a time in a register of width bits, so widths below 8 work too. The
   polynomial is given without its highest term. A width outside 1 to 64 returns 0, which looks the
   same as a real CRC of 0. */
uint64_t CRC_Compute(const unsigned char *data, unsigned long length, int width, uint64_t polynomial,
                     uint64_t initial, uint64_t finalXor, int flags)
{
    uint64_t mask, top, crc;
    unsigned long i;
    int bit;
    if (width < 1 || width > 64)
        return 0;
    mask = width == 64 ? ~0ULL : (1ULL << width) - 1;
    top = 1ULL << (width - 1);
    crc = initial & mask;
    /* An initial value that is not direct is first run through width zero bits; a direct one is
       used as it stands. */
    if (!(flags & PP_CRC_DIRECT))
        for (bit = 0; bit < width; bit++)
            crc = ((crc << 1) & mask) ^ ((crc & top) ? polynomial & mask : 0);
    for (i = 0; i < length; i++) {
        unsigned c = data[i];
        if (flags & PP_CRC_REFLECT_IN)
            c = (unsigned)reflect(c, 8);
        for (bit = 7; bit >= 0; bit--) {
            uint64_t high = crc & top;
            /* Folding the message bit into the top bit before the shift saves appending zero bits
               to the data. */
            if ((c >> bit) & 1)
                high ^= top;
            crc = (crc << 1) & mask;
            if (high)
                crc ^= polynomial & mask;
        }
    }
    if (flags & PP_CRC_REFLECT_OUT)
        crc = reflect(crc, width);
    return (crc ^ finalXor) & mask;
}

uint16_t CRC16_Compute(const unsigned char *data, unsigned long length)
{
    /* For the single byte 0x01, seven zero bits leave the register at 0 and the last bit brings in
       the polynomial, so the result is 0x1021. */
    return (uint16_t)CRC_Compute(data, length, 16, 0x1021, 0, 0, PP_CRC_DIRECT);
}

/* ---- native frame writer ---------------------------------------------- */

unsigned long MESSAGE_BuildFrame(const char *code, const unsigned char *data,
                                 unsigned long dataLength, uint8_t lengthForm,
                                 unsigned char **frame, unsigned long *frameLength)
{
    unsigned long codeLength = (unsigned long)strlen(code);
    unsigned long n = codeLength + dataLength, total, pos = 0, i;
    unsigned char *f, check = 0;
    int form;

    *frame = NULL;
    *frameLength = 0;
    /* 251 is the most that fits a one-byte length, as 251 + 4 = 255. lengthForm matters only in
       this range; longer messages take their form from their size. */
    if (n <= 251) {
        if (lengthForm > 2)
            return ERROR_MESSAGE_SIZE;
        form = lengthForm == 0 ? 1 : lengthForm == 1 ? 2 : 3;
    } else if (n <= 1529) {
        /* The largest total here is 1529 + 5 = 1534, or 05 FE. Its first byte stays at 5 or below,
           by which readPayloadLength tells a two-byte length from a one-byte one. */
        form = 2;
    } else if (n <= 65529) {
        form = 4;
    } else if (n <= 0xFFFFF9UL) {
        form = 5;
    } else {
        return ERROR_MESSAGE_SIZE;
    }
    /* The length field counts the whole frame, from STX to the check byte. MS02 without data in
       form 1 is 4 + 4 = 8 bytes. */
    total = n + (form == 1 ? 4 : form == 2 ? 5 : form == 3 ? 6 : form == 4 ? 7 : 8);
    /* The caller owns this block and must free it; on an error return *frame stays NULL. A failed
       allocation shares its status with an oversized message. */
    f = (unsigned char *)malloc(total);
    if (!f)
        return ERROR_MESSAGE_SIZE;
    f[pos++] = PP_STX;
    /* A zero after STX marks an extended length, and the next byte says how many length bytes
       follow: 1, 2 or 3 for forms 3, 4 and 5. */
    if (form >= 3) {
        f[pos++] = 0;
        f[pos++] = (unsigned char)(form - 2);
    }
    switch (form) {
    case 1:
    case 3:
        f[pos++] = (unsigned char)total;
        break;
    case 2:
    case 4:
        /* A short message sent in form 2 can have a zero high byte: 62 bytes make a total of 67,
           sent as 00 43. */
        f[pos++] = (unsigned char)(total >> 8);
        f[pos++] = (unsigned char)total;
        break;
    default:
        f[pos++] = (unsigned char)(total >> 16);
        f[pos++] = (unsigned char)(total >> 8);
        f[pos++] = (unsigned char)total;
        break;
    }
    memcpy(f + pos, code, codeLength);
    pos += codeLength;
    /* data may be NULL when there is nothing to copy. */
    if (dataLength)
        memcpy(f + pos, data, dataLength);
    pos += dataLength;
    f[pos++] = PP_ETX;
    /* The check byte is the XOR of everything from STX to ETX, which MESSAGE_Receive recomputes in
       the same order. */
    for (i = 0; i < pos; i++)
        check ^= f[i];
    f[pos++] = check;
    *frame = f;
    *frameLength = pos;
    return KPM_OK;
}

/* Reads and dispatches an event frame whose SYN was just read. */
static void receiveAndDispatchEvent(void)
{
    unsigned char frame[PP_EVENT_FRAME_MAX];
    /* A separate status keeps a broken event from spoiling the exchange during which it arrived;
       such an event is dropped. */
    unsigned long status, length;
    frame[0] = PP_SYN;
    length = EVENT_Receive(frame, sizeof frame, &status);
    if (status == KPM_OK)
        EVENT_Dispatch(-1, (int)length, frame, NULL, NULL);
}

/* Writes a frame up to three times until the device acknowledges it. */
static void sendWithRetries(const unsigned char *frame, unsigned long length, unsigned long *status)
{
    int sends;
    for (sends = 1; sends <= SEND_TRIES; sends++) {
        int resend = 0;
        /* Bytes left from the refused attempt are purged first, so that an old reply is not taken
           for the answer to the repeat. */
        if (sends > 1) {
            PORT_Purge(status);
            PORT_PutSequence(frame, length, 1, status);
        } else {
            PORT_PutSequence(frame, length, 0, status);
        }
        if (*status != KPM_OK)
            return;
        Sleep(50);
        while (!resend) {
            unsigned char b;
            PORT_GetByte(&b, ACK_WAIT_MS, status);
            /* Silence ends the send at once; only a NAK or EOT leads to a repeat. */
            if (*status == ERROR_PORT_TIMEOUT) {
                *status = ERROR_MESSAGE_GETACK;
                return;
            }
            if (*status != KPM_OK)
                return;
            if (b == PP_ACK) {
                *status = KPM_OK;
                return;
            }
            if (b == PP_NAK || b == PP_EOT) {
                /* The third refusal is final. The purge writes *status too, so the abort status
                   has to be set after it. */
                if (sends == SEND_TRIES) {
                    PORT_Purge(status);
                    *status = ERROR_MESSAGE_ABORT;
                    return;
                }
                resend = 1;
            } else if (b == PP_SYN) {
                /* After an event the loop waits again for the acknowledgement, with a fresh
                   ACK_WAIT_MS and without using up a send. Unknown bytes are passed over in the
                   same way. */
                receiveAndDispatchEvent();
            }
        }
    }
}

void MESSAGE_Send(const char *code, const unsigned char *data, unsigned long dataLength,
                  uint8_t lengthForm, unsigned long *status)
{
    unsigned char *frame;
    unsigned long frameLength;
    if (!PORT_Ready(status))
        return;
    TRACE_SecretExchange(code, 1);
    /* Length 0 means that data is NUL-terminated text, so binary data containing zero bytes needs
       its length given. */
    if (dataLength == 0 && data)
        dataLength = (unsigned long)strlen((const char *)data);
    *status = MESSAGE_BuildFrame(code, data, dataLength, lengthForm, &frame, &frameLength);
    if (*status != KPM_OK)
        return;
    TRACE_DumpReset();
    sendWithRetries(frame, frameLength, status);
    free(frame);
}

/* ---- native frame reader ---------------------------------------------- */

static int isKeyByte(unsigned char b)
{
    /* Control keys and symbols that are also reported as events when they arrive in place of a
       frame. Letters such as 'C' are not listed and come back only as an answer. */
    return b == 0x08 || b == 0x0A || (b >= 0x10 && b <= 0x14) || b == 0x1B || b == '#' || b == '&'
        || b == '*' || b == '.' || b == '<' || b == '>' || b == 0x40 || b == '}';
}

/* Reads and throws away what is left of a frame: up to count bytes, or until
 * the line stays silent for one byte time. */
static void drain(unsigned long count, unsigned long byteMs)
{
    unsigned long status;
    unsigned char b;
    while (count-- > 0) {
        PORT_GetByte(&b, byteMs, &status);
        if (status != KPM_OK)
            return;
    }
}

static unsigned long oneByteAnswer(unsigned char b, unsigned char *answer, unsigned long size,
                                   unsigned long *status)
{
    /* The byte and its NUL are stored only as far as size allows, but the returned length is 1 in
       any case. Callers recognise a lone EOT by this length. */
    if (size >= 1)
        answer[0] = b;
    if (size >= 2)
        answer[1] = 0;
    *status = KPM_OK;
    return 1;
}

/* Reads the length field after STX into *payload. Returns 0 with the port's
 * status when a byte did not come, 0 with 202 for a length that cannot be a
 * frame (00 00, or a total shorter than the frame's own overhead), else 1.
 * The failure is never told by the value itself, so no announced length can
 * pass for a port failure with status 0. */
static int readPayloadLength(unsigned char *check, long long *payload, unsigned long *status)
{
    unsigned char b, k;
    /* A long long holds the five length bytes that the widest accepted form can carry. */
    long long value = 0;
    int i;
    PORT_GetByte(&b, FRAME_BYTE_MS, status);
    if (*status != KPM_OK)
        return 0;
    *check ^= b;
    /* One-byte length: 08 leaves 8 - 4 = 4 bytes of code and data. */
    if (b >= 6) {
        *payload = (long long)b - 4;
        return 1;
    }
    /* Two-byte length: 05 FE is 1534, less 5 bytes of overhead gives 1529. */
    if (b >= 1) {
        unsigned char low;
        PORT_GetByte(&low, FRAME_BYTE_MS, status);
        if (*status != KPM_OK)
            return 0;
        *check ^= low;
        *payload = (long long)b * 256 + low - 5;
        return 1;
    }
    PORT_GetByte(&k, FRAME_BYTE_MS, status);
    if (*status != KPM_OK)
        return 0;
    *check ^= k;
    if (k == 0) {
        *status = ERROR_MESSAGE_PROTOCOL;
        return 0;
    }
    /* After a zero first byte, a second byte of 6 or more is the low byte of a short total: 00 43
       gives 67 - 5 = 62. */
    if (k >= 6) {
        *payload = (long long)k - 5;
        return 1;
    }
    /* Here k is the number of length bytes that follow. 00 02 06 01 announces 1537 bytes, less 2
       and 5 leaves 1530. */
    for (i = 0; i < k; i++) {
        PORT_GetByte(&b, FRAME_BYTE_MS, status);
        if (*status != KPM_OK)
            return 0;
        *check ^= b;
        value = value * 256 + b;
    }
    *payload = value - k - 5;
    if (*payload < 0) {
        *status = ERROR_MESSAGE_PROTOCOL;
        return 0;
    }
    return 1;
}

unsigned long MESSAGE_Receive(const char *code, unsigned char *answer, unsigned long size,
                              unsigned long *status)
{
    unsigned long codeLength = (unsigned long)strlen(code);
    /* Only the first wait uses the full response time; after a NAK the repeat must begin within
       FRAME_BYTE_MS. */
    unsigned long idleWait = PP_ResponseTimeout;
    int badFrames = 0;

    if (!PORT_Ready(status))
        return 0;
    TRACE_SecretExchange(code, 1);
    for (;;) {
        /* The check starts with STX, which has been read by the time the length is parsed, to
           match the sum made by MESSAGE_BuildFrame. */
        unsigned char b, check = PP_STX;
        long long payload;
        unsigned long i, dataLength;
        int good;

        PORT_GetByte(&b, idleWait, status);
        if (*status != KPM_OK)
            return 0;
        if (b == PP_SYN) {
            /* An event may come ahead of the answer. It is dispatched and the wait starts over,
               without counting as a bad frame. */
            receiveAndDispatchEvent();
            continue;
        }
        if (b != PP_STX) {
            /* A key byte reaches the callback as an event and is still returned as the answer, so
               the caller sees it as well. */
            if (isKeyByte(b))
                EVENT_Dispatch(-1, 1, &b, NULL, NULL);
            return oneByteAnswer(b, answer, size, status);
        }
        if (!readPayloadLength(&check, &payload, status))
            return 0;
        /* A frame whose code or data cannot fit is read off the line and refused. */
        if ((unsigned long long)payload < codeLength
            || (unsigned long long)payload - codeLength + 1 > size) {
            TRACE_Write(1, __func__, __LINE__, "Frame too long: [%lu]", (unsigned long)payload);
            /* The two extra bytes are ETX and the check byte. The limit keeps a huge announced
               length within a 32-bit unsigned long. */
            drain((unsigned long)(payload > 0x7FFFFFFF ? 0x7FFFFFFF : payload) + 2, FRAME_BYTE_MS);
            *status = ERROR_MESSAGE_PROTOCOL;
            return 0;
        }
        dataLength = (unsigned long)payload - codeLength;
        for (i = 0; i < (unsigned long)payload; i++) {
            PORT_GetByte(&b, FRAME_BYTE_MS, status);
            if (*status != KPM_OK)
                return 0;
            check ^= b;
            if (i < codeLength) {
                /* An answer to another command is refused at the first differing byte, without a
                   NAK, since a repeat would carry the same code. */
                if (b != (unsigned char)code[i]) {
                    *status = ERROR_MESSAGE_PROTOCOL;
                    return 0;
                }
            } else {
                answer[i - codeLength] = b;
            }
        }
        PORT_GetByte(&b, FRAME_BYTE_MS, status);
        if (*status != KPM_OK)
            return 0;
        good = b == PP_ETX;
        if (good) {
            unsigned char received;
            check ^= b;
            PORT_GetByte(&received, FRAME_BYTE_MS, status);
            if (*status != KPM_OK)
                return 0;
            good = received == check;
        } else {
            /* With ETX not where the length put it, the frame's end is unknown, so input is
               discarded until the line falls silent or 0xFFFF bytes have gone. */
            drain(0xFFFF, FRAME_BYTE_MS);
        }
        if (good) {
            PORT_Purge(status);
            /* The earlier size test kept one byte free for this NUL, so the data can be used as
               text. */
            answer[dataLength] = 0;
            PORT_PutByte(PP_ACK, status);
            /* If the ACK cannot be written, the call fails although the answer is already in the
               buffer. */
            return *status == KPM_OK ? dataLength : 0;
        }
        if (++badFrames >= BAD_FRAME_LIMIT) {
            /* The write sets *status as well, so the protocol error is stored after it. */
            PORT_PutByte(PP_EOT, status);
            *status = ERROR_MESSAGE_PROTOCOL;
            return 0;
        }
        PORT_PutByte(PP_NAK, status);
        idleWait = FRAME_BYTE_MS;
    }
}

unsigned long COMMAND_Exchange(const char *code, const char *data, unsigned char *answer,
                               unsigned long size, uint8_t lengthForm, unsigned long *status)
{
    /* Clears leftovers of an earlier exchange, which would otherwise be read as the
       acknowledgement or the answer. */
    PORT_Purge(status);
    if (*status != KPM_OK)
        return 0;
    /* A NULL data becomes an empty string, and the zero length makes MESSAGE_Send measure the text
       itself. */
    MESSAGE_Send(code, (const unsigned char *)(data ? data : ""), 0, lengthForm, status);
    if (*status != KPM_OK)
        return 0;
    return MESSAGE_Receive(code, answer, size, status);
}

/* ---- SYN frames ----------------------------------------------------------- */

static unsigned long stuff(const unsigned char *data, unsigned long length, unsigned char *out)
{
    /* Control bytes that would upset the framing become DC3 and the byte plus 0x20, so SYN 0x16
       goes out as 13 36. out must have room for twice the input. */
    unsigned long i, n = 0;
    for (i = 0; i < length; i++) {
        if (data[i] == PP_DC3 || data[i] == PP_SYN || data[i] == PP_ETB) {
            out[n++] = PP_DC3;
            out[n++] = (unsigned char)(data[i] + 0x20);
        } else {
            out[n++] = data[i];
        }
    }
    return n;
}

/* Works in place, as the write position never passes the read position. A DC3 at the very end has
   no partner and is kept as it is. */
static unsigned long unstuff(unsigned char *bytes, unsigned long length)
{
    unsigned long i, n = 0;
    for (i = 0; i < length; i++) {
        if (bytes[i] == PP_DC3 && i + 1 < length)
            bytes[n++] = (unsigned char)(bytes[++i] - 0x20);
        else
            bytes[n++] = bytes[i];
    }
    return n;
}

void SYNFRAME_Send(const char *data, unsigned long *status)
{
    unsigned long length = data ? (unsigned long)strlen(data) : 0, n = 0;
    unsigned char *frame, *plain;
    uint16_t crc;
    int sends;

    if (!PORT_Ready(status))
        return;
    if (length > PP_SYN_DATA_MAX) {
        *status = ERROR_MESSAGE_SIZE;
        return;
    }
    plain = (unsigned char *)malloc(length + 1);
    /* In the worst case each data byte doubles; the other four bytes are SYN, ETB and the two CRC
       bytes. */
    frame = (unsigned char *)malloc(2 * length + 4);
    if (!plain || !frame) {
        free(plain);
        free(frame);
        *status = ERROR_MESSAGE_SIZE;
        return;
    }
    memcpy(plain, data, length);
    plain[length] = PP_ETB;
    /* The CRC covers the data before stuffing plus ETB, but not SYN, so the receiver must unstuff
       before it checks. */
    crc = CRC16_Compute(plain, length + 1);
    frame[n++] = PP_SYN;
    n += stuff(plain, length, frame + n);
    /* This ETB goes out unstuffed because it marks the end. The CRC bytes after it are not stuffed
       either, and the reader finds them by count. */
    frame[n++] = PP_ETB;
    frame[n++] = (unsigned char)(crc >> 8);
    frame[n++] = (unsigned char)crc;
    TRACE_DumpReset();
    *status = ERROR_MESSAGE_GETACK;
    /* The status was preset to ERROR_MESSAGE_GETACK, which stands after a time-out, an unexpected
       byte or three NAKs. Port results go to portStatus so as not to overwrite it. */
    for (sends = 1; sends <= SEND_TRIES; sends++) {
        unsigned char b = 0;
        unsigned long portStatus;
        if (sends > 1)
            PORT_Purge(&portStatus);
        PORT_PutSequence(frame, n, sends > 1, &portStatus);
        if (portStatus != KPM_OK) {
            *status = portStatus;
            break;
        }
        Sleep(50);
        /* Bytes from 0x20 to 0x7F ahead of the acknowledgement are skipped, each one starting a
           new wait. */
        do
            PORT_GetByte(&b, ACK_WAIT_MS, &portStatus);
        while (portStatus == KPM_OK && b >= 0x20 && b <= 0x7F);
        if (portStatus != KPM_OK)
            break;                       /* time-out: no acknowledgement */
        if (b == PP_ACK) {
            *status = KPM_OK;
            break;
        }
        if (b == PP_EOT) {
            PORT_Purge(&portStatus);
            *status = ERROR_MESSAGE_ABORT;
            break;
        }
        if (b != PP_NAK)
            break;
    }
    free(plain);
    free(frame);
}

/* Reads the stuffed bytes of a SYN frame up to ETB and the two CRC bytes.
 * Returns the count stored, or sets *status (117 on silence, 202 when the
 * frame does not fit). */
static unsigned long readSynBody(unsigned char *buffer, unsigned long size, unsigned long byteMs,
                                 unsigned long *status)
{
    unsigned long n = 0;
    /* -1 means ETB has not been seen. From there on the two CRC bytes are counted, as either may
       itself have the value of ETB. */
    int crcLeft = -1;
    while (crcLeft != 0) {
        unsigned char b;
        PORT_GetByte(&b, byteMs, status);
        if (*status != KPM_OK)
            return n;
        /* Tested after the read, so a frame of exactly size bytes still passes. */
        if (n >= size) {
            drain(0x7FFFFFFF, byteMs);
            *status = ERROR_MESSAGE_PROTOCOL;
            return n;
        }
        buffer[n++] = b;
        if (crcLeft > 0)
            crcLeft--;
        else if (b == PP_ETB)
            crcLeft = 2;
    }
    *status = KPM_OK;
    return n;
}

unsigned long SYNFRAME_Receive(unsigned long *status)
{
    /* The buffer is static and thus shared by all calls, so two receives must not run at the same
       time. */
    static unsigned char raw[PP_BUFFER_SIZE];
    unsigned long firstWait = SYN_FIRST_MS;
    int badFrames = 0;

    if (!PORT_Ready(status))
        return 0;
    for (;;) {
        unsigned char b;
        unsigned long n, plain;
        uint16_t crc;
        PORT_GetByte(&b, firstWait, status);
        if (*status != KPM_OK)
            return 0;
        /* A different first byte is consumed and reported as success with an empty answer. */
        if (b != PP_SYN) {
            PP_AnswerBuffer[0] = 0;
            *status = KPM_OK;
            return 0;
        }
        n = readSynBody(raw, sizeof raw, SYN_BYTE_MS, status);
        if (*status != KPM_OK)
            return 0;
        /* A good body holds at least ETB and two CRC bytes, so n - 2 is 1 or more. Unstuffing
           writes only below n - 2 and leaves the CRC bytes intact. */
        plain = unstuff(raw, n - 2);
        crc = CRC16_Compute(raw, plain);
        if (crc == (uint16_t)((raw[n - 2] << 8) | raw[n - 1])) {
            memcpy(PP_AnswerBuffer, raw, plain);
            PP_AnswerBuffer[plain - 1] = 0;      /* ETB position */
            *status = KPM_OK;
            /* The returned length leaves out ETB, whose place now holds the NUL. */
            return plain - 1;
        }
        if (++badFrames >= BAD_FRAME_LIMIT) {
            PORT_PutByte(PP_CAN, status);
            *status = ERROR_MESSAGE_PROTOCOL;
            return 0;
        }
        PORT_PutByte(PP_NAK, status);
        firstWait = SYN_BYTE_MS;
    }
}

/* ---- event frames ----------------------------------------------------- */

unsigned long EVENT_Receive(unsigned char *frame, unsigned long size, unsigned long *status)
{
    unsigned long n, plain;
    unsigned char crcHigh, crcLow;
    if (size < 4) {
        *status = ERROR_MESSAGE_PROTOCOL;
        return 0;
    }
    /* One byte is kept for the terminator. */
    n = 1 + readSynBody(frame + 1, size - 2, SYN_BYTE_MS, status);
    if (*status != KPM_OK)
        return n;
    /* The CRC bytes are saved first, because they move down when unstuffing shortens the frame and
       may then overlap their old places. */
    crcHigh = frame[n - 2];
    crcLow = frame[n - 1];
    plain = 1 + unstuff(frame + 1, n - 3);
    if (CRC16_Compute(frame + 1, plain - 1) != (uint16_t)((crcHigh << 8) | crcLow)) {
        *status = ERROR_MESSAGE_PROTOCOL;
        return n;
    }
    /* Rebuilds a complete frame without stuffing: SYN, data, ETB, CRC. EVENT_Decode relies on this
       layout for its length sums. */
    frame[plain] = crcHigh;
    frame[plain + 1] = crcLow;
    frame[plain + 2] = 0;
    *status = KPM_OK;
    return plain + 2;
}

static int digits3(const unsigned char *p)
{
    /* The characters are not tested for being digits; callers compare the result with the frame
       length instead. */
    return (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
}

static int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    /* Any other character counts as 0. */
    return 0;
}

static int decodeKeyCode(int k, int *dataLength, unsigned char *data)
{
    static const struct { int code; char key; } keys[] = {
        { 0x00, '#' }, { 0x02, 'U' }, { 0x03, 'D' }, { 0x04, 'X' }, { 0x05, 'Y' },
        { 0x06, 'I' }, { 0x07, 'J' }, { 0x08, 'R' }, { 0x13, 'C' }
    };
    size_t i;
    for (i = 0; i < sizeof keys / sizeof keys[0]; i++)
        if (keys[i].code == k) {
            data[0] = (unsigned char)keys[i].key;
            *dataLength = 1;
            /* Type 10 is a key with its character as data: code 0x13 yields 'C'. The codes 0x90,
               0x91, 0x92 and 0xF1 further down have types of their own and no data. */
            return 10;
        }
    *dataLength = 0;
    switch (k) {
    case 0x90: return 21;
    case 0x91: return 23;
    case 0x92: return 22;
    case 0xF1: return 60;
    default:
        /* An unlisted code is passed on as type 40 with two zero bytes, so data must have room for
           two. */
        data[0] = data[1] = 0;
        *dataLength = 2;
        return 40;
    }
}

int EVENT_Decode(int frameLength, const unsigned char *frame, int *dataLength, unsigned char *data)
{
    int T = frameLength;
    *dataLength = 0;
    if (T < 10 || frame[0] != PP_SYN)
        return -1;
    if (memcmp(frame + 1, "NTM", 3) == 0 || memcmp(frame + 1, "DSP", 3) == 0) {
        int L = digits3(frame + 4);
        /* The ten extra bytes are SYN, a three-letter tag, three digits, ETB and two CRC bytes. An
           NTM frame must have 32 data bytes and hence 42 in all. */
        if (L < 0 || T != L + 10 || L > PP_EVENT_DATA_MAX)
            return -1;
        if (frame[1] == 'N' && L != 32)
            return -1;
        memcpy(data, frame + 7, (size_t)L);
        *dataLength = L;
        return frame[1] == 'N' ? 30 : (L < 32 ? 40 : 41);
    }
    if (T >= 17 && (memcmp(frame + 1, "cEN", 3) == 0 || memcmp(frame + 1, "cDN", 3) == 0)) {
        int M = digits3(frame + 7);
        int N = frame[12] * 256 + frame[13];
        /* Both lengths must agree with the frame: N counts the data alone, M also the four bytes
           before it. A key frame has N = 2, T = 19 and M = 6. */
        if (M != T - 13 || T != N + 17 || N > PP_EVENT_DATA_MAX)
            return -1;
        if (frame[2] == 'E') {
            if (N != 2)
                return -1;
            /* The two data bytes are hex characters, so '1' and '3' make code 0x13. */
            return decodeKeyCode(hexValue(frame[14]) * 16 + hexValue(frame[15]), dataLength, data);
        }
        memcpy(data, frame + 14, (size_t)N);
        *dataLength = N;
        return 40;
    }
    return -1;
}

static int keyType(unsigned char key)
{
    uint8_t mode = SharedOperationModeGet();
    if (mode == 1) {
        /* strchr also finds the terminating NUL, so a zero key has to be excluded separately. */
        if (strchr("#*CDIJPRUXY", key) && key)
            return 10;
        switch (key) {
        case '&': case '}': return 24;
        case '<': return 23;
        case '>': return 22;
        case 0x40: return 21;
        }
    } else if (mode == 2) {
        /* The same types have other bytes in this mode: 21 is 0x10 here and 0x40 in mode 1. In any
           other mode each key gets -1. */
        switch (key) {
        case 0x08: case 0x0A: case 0x1B: return 10;
        case 0x10: return 21;
        case 0x11: return 22;
        case 0x12: return 23;
        case 0x13: return 24;
        case 0x14: return 25;
        }
    }
    return -1;
}

int EVENT_Dispatch(int type, int length, const unsigned char *data, void *extra1, void *extra2)
{
    unsigned char copy[PP_EVENT_DATA_MAX];
    /* The callback works on a bounded copy that lives only for the call, so it must not keep the
       pointer. */
    int copyLength = length < 0 ? 0 : (length > PP_EVENT_DATA_MAX ? PP_EVENT_DATA_MAX : length);
    if (!PP_EventCallback)
        return -1;
    /* A known type is passed on as given; -1 means that the type has to be worked out from the
       bytes below. */
    if (type != -1) {
        /* The callback gets the length of the copy it is handed, never more. */
        memcpy(copy, data, (size_t)copyLength);
        return PP_EventCallback(type, copyLength, copy, extra1, extra2);
    }
    if (length == 1)
        return PP_EventCallback(keyType(data[0]), 1, (void *)memcpy(copy, data, 1), extra1, extra2);
    if (length >= 2 && data[0] == PP_SYN) {
        int decodedLength, decoded;
        /* Decoding may fill only part of the copy, or none of it, so the rest must not hold stray
           stack bytes. */
        memset(copy, 0, sizeof copy);
        decoded = EVENT_Decode(length, data, &decodedLength, copy);
        if (decoded == -1)
            return -1;
        return PP_EventCallback(decoded, decodedLength, copy, extra1, extra2);
    }
    /* Data that is neither one byte nor a SYN frame goes to the callback undecoded, with type -1. */
    memcpy(copy, data, (size_t)copyLength);
    return PP_EventCallback(-1, copyLength, copy, extra1, extra2);
}

/* ---- hand-over functions of the standard layer ------------------------- */

int MESSAGE_NotifyText(const char *text)
{
    unsigned char copy[PP_EVENT_DATA_MAX + 1];
    /* Longer text is cut at PP_EVENT_DATA_MAX, and the copy has one more byte for the NUL. NULL
       counts as empty text. */
    size_t length = text ? strnlen(text, PP_EVENT_DATA_MAX) : 0;
    if (!PP_EventCallback)
        return 0;
    memcpy(copy, text ? text : "", length);
    copy[length] = 0;
    return PP_EventCallback(40, (int)length, copy, NULL, NULL);
}

int MESSAGE_Prompt(const char *title, const char *items, int *choice)
{
    /* Title, carriage return and items share 170 characters; snprintf cuts off what goes beyond. */
    char text[171];
    int answered = 0, result;
    unsigned char chosen = 0;
    if (!PP_EventCallback)
        return -1;
    snprintf(text, sizeof text, "%s\r%s", title ? title : "", items ? items : "");
    /* The callback answers through the two extra pointers: it sets answered to 1 and writes the
       choice as a single byte. Both point to locals and are valid only during this call. */
    result = PP_EventCallback(50, (int)strlen(text), text, &answered, &chosen);
    /* Without a confirmed answer *choice keeps its old value, so the caller should set it
       beforehand. */
    if (result == 0 && answered == 1 && choice)
        *choice = chosen;
    return result;
}
