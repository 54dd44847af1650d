/* Offline PIN change on a chip card: the start selects the card application
 * and suspends the chip processing; the finish has the card run the issuer's
 * PIN CHANGE/UNBLOCK command (as issuer script, a direct chip command or the
 * older native "SC09"); the stop abandons it. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "pinpad/hpinpad.h"
#include "pinpad/hpinpad_device.h"
#include "pinpad/ppemv.h"
#include "pinpad/ppport.h"
#include "pinpad/ppshared.h"
#include "pinpad/ppstatus.h"
#include "pinpad/ppstd.h"
#include "pinpad/pptrace.h"

/* Internal results, reported as 2100 - result. */
#define PC_OK              0
#define PC_EXECUTION      -1
#define PC_PARAMETER      -2
#define PC_NOT_COMPATIBLE -3
#define PC_ALREADY_OPEN   -4
#define PC_NOT_OPEN       -5
#define PC_NOT_CONFIRMED  -6
#define PC_COMMUNICATION  -7
#define PC_PORT           -8
#define PC_CANCEL         -9
#define PC_INVALID_CARD   -10
#define PC_CARD           -11

#define FLAG_TEMPLATE_71   0x001
#define FLAG_DOUBLE_PIN    0x002
#define FLAG_RAW_DATA      0x100
#define FLAG_CLASS_8C      0x200
#define FLAG_P2_01         0x400
/* The five flags above or-ed together; a new flag has to be added here as well. */
#define FLAG_KNOWN         0x703

#define BLANK_IDLE "                                "
#define MAKER_NAME "HALVEX"
#define CARD_ANSWER_SIZE 406

/* Native exchange of the "SC09" command. */
#define NX_ACK        0x06
#define NX_NAK        0x15
#define NX_EOT        0x04
#define NX_WAIT       0x07
#define NX_STX        0x02
#define NX_ETX        0x03
#define NX_OK         0
#define NX_TOO_LONG   16
#define NX_WRITE      30
#define NX_GAVE_UP    31
#define NX_TIMEOUT    32
#define NX_BROKEN     33
#define NX_SEND_TRIES 4
#define NX_SEND_GAP   250
#define NX_REPLY_WAIT 1000
#define NX_BUSY_SLEEP 1000
#define NX_BYTE_WAIT  500
#define NX_RECEIVE_TRIES 3
/* The longest data of a native frame. The frame adds nine bytes: STX, two of length, four of name,
   ETX and the check byte. */
#define NX_DATA_MAX   521
/* The device's "wait" byte does not count as a send; the whole send stays
 * within the time its counted sends may take. */
#define NX_SEND_DEADLINE (NX_SEND_TRIES * (NX_REPLY_WAIT + NX_SEND_GAP))

/* Set by the start from the card's answer and read by the finish, so it has to survive between the
   two exported calls. */
static int s_directCommand;   /* 1: the command goes to the card directly */
/* Taken from the device information at the start; it matters when s_directCommand is 1. */
static int s_chipCommand;     /* 1: directly through "CHP", 0: through "SC09" */
static char s_message[STD_MESSAGE_SIZE];

/* Folds the standard layer's codes into the few results of this module. A code that no test names,
   a new one included, ends as PC_EXECUTION. */
static int fromStandard(int code)
{
    if (code == STD_OK)
        return PC_OK;
    if (code == STD_INVPARM)
        return PC_PARAMETER;
    if (code == STD_ALREADYOPEN)
        return PC_ALREADY_OPEN;
    if (code == STD_NOTOPEN)
        return PC_NOT_OPEN;
    if (code >= 31 && code <= 34)
        return PC_COMMUNICATION;
    if (code == STD_PORTERR)
        return PC_PORT;
    if (code == 12 || code == 13)
        return PC_CANCEL;
    if (code >= 62 && code <= 71)
        return PC_INVALID_CARD;
    if (code == 43 || code == 60 || code == 61)
        return PC_CARD;
    return PC_EXECUTION;
}

/* The results are negative, so subtracting raises the number: -2 leaves as 2102 and -11 as 2111. */
static unsigned long exportStatus(int result)
{
    return result == PC_OK ? KPM_OK : (unsigned long)(2100 - result);
}

/* Gives the port back to the library's ordinary session after a PIN change. The open result is
   only traced, so it does not alter the status that the caller is about to report. closeFirst is 0
   after a failed checkDevice, which has already closed the session of a device of another make. */
static void reopenSession(const char *function, int closeFirst)
{
    int r;
    if (closeFirst)
        PP_Close(BLANK_IDLE);
    r = PP_OpenHandle(&g_pp.portHandle);
    EMV_TRACE(function, "PP_OpenHandle[%d]: [%d]", g_pp.channelNo, r);
}

/* ---- start ---------------------------------------------------------------- */

static int checkDevice(const char *function)
{
    char info[128];
    /* The open result is traced and not tested; the PP_GetInfo call that follows decides whether
       the device can be used. */
    int r = PP_OpenHandle(&g_pp.portHandle);
    EMV_TRACE(function, "PP_OpenHandle[%d]: [%d]", g_pp.channelNo, r);
    /* The request asks for 100 characters in a zeroed buffer of 128, so the text stays terminated
       and offset 60 can be read even after a short answer. */
    memset(info, 0, sizeof info);
    if ((r = PP_GetInfo("00", info, 100)) != STD_OK)
        return fromStandard(r);
    if (strncmp(info, MAKER_NAME, strlen(MAKER_NAME)) != 0) {
        PP_Close(BLANK_IDLE);
        return PC_NOT_COMPATIBLE;
    }
    /* Compares four characters as text: "1.05" leaves the native path in use, while "1.06" and
       "1.10" choose the chip command. */
    s_chipCommand = strncmp(info + 60, "1.06", 4) >= 0;
    return PC_OK;
}

/* A null text fails, whereas an empty one passes when least is 0, as for the tag list. */
static int evenLength(const char *text, size_t least, size_t most)
{
    size_t n = text ? strlen(text) : 0;
    return text && n % 2 == 0 && n >= least && n <= most;
}

/* Builds the one table record that lets the device find this application. The AID field starts at
   offset 12, after ten fixed characters and the two-digit byte count, and is 32 wide. An AID of 14
   characters gets the count "07" and 18 padding zeros. The caller has limited the AID to 32
   characters, so the later fields keep their places. */
static void aidTable(const char *aid, char *table, size_t size)
{
    snprintf(table, size, "0128410401%02u%-32s01****************"
             "030000000000000769862XXXXXXXXXXXXXXX0000YYYYYYYY602800FF80F0F00121FCF8FCF8F0"
             "0000000000FCF8FCF8F000000000R%0119d",
             (unsigned)(strlen(aid) / 2), aid, 0);
    /* The AID is padded with '0', not blanks. */
    for (char *p = table + 12; p < table + 44; p++)
        if (*p == ' ')
            *p = '0';
}

static int loadAid(const char *aid)
{
    char table[300];
    int r = PP_TableLoadInit("040000000001");
    /* Result 20 does not stop the load; the record is still sent. */
    if (r != STD_OK && r != 20)
        return fromStandard(r);
    aidTable(aid, table, sizeof table);
    /* The load is closed after the record was accepted; a refused record returns at once. */
    if ((r = PP_TableLoadRec(table)) != STD_OK || (r = PP_TableLoadEnd()) != STD_OK)
        return fromStandard(r);
    return PC_OK;
}

/* Polls a started standard command while it reports progress. */
static int pollWhileBusy(int (*poll)(char *, int, char *), char *answer, int size)
{
    int r;
    /* Each round clears size + 1 bytes, so a shorter answer leaves nothing of an earlier one
       behind and stays terminated. Buffers passed here must have that extra byte. */
    do {
        memset(answer, 0, (size_t)size + 1);
        r = poll(answer, size, s_message);
    } while (r == STD_PROCESSING || r == STD_NOTIFY);
    return r;
}

static int readChipCard(const char *function)
{
    static char answer[CARD_ANSWER_SIZE + 1];
    char request[48];
    SYSTEMTIME now;
    int r;
    GetLocalTime(&now);
    /* The local date and time go in as two digits a part, for example "140709" for nine seconds
       past 14:07. */
    snprintf(request, sizeof request, "0499000000000000%02u%02u%02u%02u%02u%02u000000000100",
             now.wYear % 100, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
    r = PP_StartGetCard(request);
    EMV_TRACE(function, "PP_StartGetCard[%d]: [%s]", r, request);
    if (r == STD_OK)
        r = pollWhileBusy(PP_GetCard, answer, CARD_ANSWER_SIZE);
    /* The card data stay out of the trace. */
    EMV_TRACE(function, "PP_GetCard[%d]: [%s] [%s]", r, "", s_message);
    if (r != STD_OK)
        return fromStandard(r);
    /* An answer that does not start with "03" counts as no usable chip card, even though the read
       itself succeeded. */
    return strncmp(answer, "03", 2) == 0 ? PC_OK : PC_INVALID_CARD;
}

/* Runs the chip processing up to the point where it is suspended, copies the requested tag values
   to data and notes how the finish must deliver its command. */
static int goOnChip(const char *function, const char *tags, char *data)
{
    static char answer[STD_ANSWER_SIZE + 1];
    char first[87], second[80], masked[STD_ANSWER_SIZE + 1];
    size_t n;
    int r, d;
    /* The first block is 86 characters of '0' with a single '1' at offset 25. */
    memset(first, '0', 86);
    first[86] = 0;
    first[25] = '1';
    /* The tag list goes out behind its byte count in three digits: eight characters of tags give
       "004" and then the tags. */
    snprintf(second, sizeof second, "%03u%s", (unsigned)(strlen(tags) / 2), tags);
    r = PP_StartGoOnChip(first, second, "000");
    EMV_TRACE(function, "PP_StartGoOnChip[%d]: [%s] [%s] [%s]", r, first, second, "000");
    if (r == STD_OK)
        r = pollWhileBusy(PP_GoOnChip, answer, STD_ANSWER_SIZE);
    /* The answer holds the PAN or track 2 when the tag list asks for them. */
    EMV_TRACE(function, "PP_GoOnChip[%d]: [%s] [%s]", r,
              TRACE_Masked(answer, masked, sizeof masked), s_message);
    if (r != STD_OK)
        return fromStandard(r);
    /* The length comes from the device: copy no more than the answer holds. */
    d = STD_Decimal((const unsigned char *)answer + 42, 3);
    n = strnlen(answer, STD_ANSWER_SIZE);
    n = n > 45 ? n - 45 : 0;
    /* Characters 42 to 44 count the data bytes and the data start at 45. A count of 10 stands for
       20 characters, but an answer of 60 characters has 15 left there, and then 15 are copied. */
    if ((size_t)(2 * d) < n)
        n = (size_t)(2 * d);
    /* A null data pointer is accepted and the tag values are dropped. Otherwise the caller's
       buffer must hold them and the terminator. */
    if (data) {
        memcpy(data, answer + 45, n);
        data[n] = 0;
    }
    /* A '2' in front means that the finish sends the command as an issuer script; any other
       character sends it to the card directly. */
    s_directCommand = answer[0] != '2';
    return PC_OK;
}

static int startChange(const char *function, const char *aid, const char *tags, char *data)
{
    int result;
    /* Both texts are checked before anything goes to the device: an AID of 5 to 16 bytes, and a
       tag list of up to 32 bytes that may be empty but not null. */
    if (!evenLength(aid, 10, 32) || !evenLength(tags, 0, 64))
        return PC_PARAMETER;
    s_directCommand = 0;
    /* The steps depend on their order: the AID table first, then the card read, then the chip
       processing. The first failure skips the rest. */
    if ((result = loadAid(aid)) != PC_OK || (result = readChipCard(function)) != PC_OK)
        return result;
    return goOnChip(function, tags, data);
}

/* Opens the PIN change that one of the finish calls or the stop must end. The ordinary session is
   closed and a fresh one opened for the standard commands. On success the busy mark stays set,
   which is the mode the other calls enter with. On failure the ordinary session is restored and
   the mark cleared. */
void WINAPI KPM_ChangeEMVCardPasswordStart(const char *aid, const char *tags, char *data,
                                           unsigned long *status)
{
    PP_FRAME frame;
    char idle[36];
    int r, result;
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_START, PP_BUSY_PIN_CHANGE, status))
        return;
    SharedIdleTextGet(idle);
    r = PP_Close(idle);
    EMV_TRACE(__func__, "PP_Close[%d]: [%s]", r, idle);
    TRACE_Write(1, __func__, __LINE__, "AppAID:%s|TagList:%s", aid ? aid : "",
                tags ? tags : "");
    if ((result = checkDevice(__func__)) != PC_OK) {
        reopenSession(__func__, 0);
        FRAME_LeaveBusy(&frame, exportStatus(result), 0, status);
        return;
    }
    if ((result = startChange(__func__, aid, tags, data)) != PC_OK) {
        /* The standard session is open by now, so it has to be closed before the ordinary one can
           come back. */
        reopenSession(__func__, 1);
        FRAME_LeaveBusy(&frame, exportStatus(result), 0, status);
        return;
    }
    if (TRACE_IsOn(1)) {
        char masked[STD_ANSWER_SIZE + 1];
        TRACE_Write(1, __func__, __LINE__, "  Data:%s", TRACE_Masked(data, masked, sizeof masked));
    }
    /* Passing the busy mark here, and not 0, keeps the library in PIN-change mode after the
       return. */
    FRAME_LeaveBusy(&frame, KPM_OK, PP_BUSY_PIN_CHANGE, status);
}

/* ---- native exchange of "SC09" ------------------------------------------ */

static int readByte(unsigned char *b, unsigned long wait)
{
    unsigned long status;
    PORT_GetByte(b, wait, &status);
    return status == KPM_OK;
}

static void purge(void)
{
    unsigned long ignored;
    PORT_Purge(&ignored);
}

static void putByte(unsigned char b)
{
    unsigned long ignored;
    PORT_PutSequence(&b, 1, 0, &ignored);
}

/* One attempt at a frame: 0 when whole and sound, 1 for a mismatch of the
 * trailer (worth another attempt), else a result. */
static int readFrameBody(const char *name, unsigned long max, unsigned char *data,
                         unsigned long *length)
{
    /* The check byte covers the STX as well. nativeReceive has already taken that byte off the
       line, so the sum starts with its value. */
    unsigned char b, head[2], lrc = NX_STX;
    unsigned long total, n, i;
    /* The width of the length field follows from the largest answer expected: two bytes from 256
       upwards, otherwise one. */
    int twoBytes = max >= 256;
    for (i = 0; i < (twoBytes ? 2u : 1u); i++) {
        if (!readByte(&head[i], NX_BYTE_WAIT))
            return NX_TIMEOUT;
        lrc ^= head[i];
    }
    total = twoBytes ? ((unsigned long)head[0] << 8 | head[1]) : head[0];
    /* The length counts the whole frame with its nine or eight bytes of overhead. A smaller number
       would wrap round in the subtraction below. A total of 16 with two length bytes leaves 7
       bytes of data. */
    if (total < (twoBytes ? 9u : 8u))
        return NX_BROKEN;
    n = total - (twoBytes ? 9 : 8);
    /* Checked before the first data byte is stored, because data has room for max bytes. */
    if (n > max)
        return NX_BROKEN;
    for (i = 0; i < 4; i++) {
        if (!readByte(&b, NX_BYTE_WAIT))
            return NX_TIMEOUT;
        /* A frame with another name is given up at once, since asking for a repeat would bring the
           same frame again. */
        if (b != (unsigned char)name[i])
            return NX_BROKEN;
        lrc ^= b;
    }
    for (i = 0; i < n; i++) {
        if (!readByte(&data[i], NX_BYTE_WAIT))
            return NX_TIMEOUT;
        lrc ^= data[i];
    }
    if (!readByte(&b, NX_BYTE_WAIT))
        return NX_TIMEOUT;
    /* A wrong end byte or check byte points to a disturbed line, so the caller may ask for the
       frame once more. */
    if (b != NX_ETX)
        return 1;
    lrc ^= b;
    if (!readByte(&b, NX_BYTE_WAIT))
        return NX_TIMEOUT;
    if (b != lrc)
        return 1;
    *length = n;
    /* Acknowledged after the check byte matched; a frame that fails earlier gets no ACK. */
    putByte(NX_ACK);
    return NX_OK;
}

/* Receives one frame; a single ACK, NAK, EOT or wait byte comes back as
 * NX_SINGLE(byte), apart from the results. */
#define NX_SINGLE(b) (0x100 | (b))
/* Takes up to three attempts at a frame with a bad trailer. Timeouts, broken frames and single
   control bytes return at once and are left to the caller. */
static int nativeReceive(const char *name, unsigned long firstWait, unsigned long max,
                         unsigned char *data, unsigned long *length)
{
    int attempt, r;
    unsigned char b;
    for (attempt = 1; attempt <= NX_RECEIVE_TRIES; attempt++) {
        /* Before a repeat the rest of the bad frame is given time to arrive and is thrown away.
           The NAK then asks for a new copy, so that its STX is the next byte read. */
        if (attempt > 1) {
            Sleep(500);
            purge();
            putByte(NX_NAK);
        }
        if (!readByte(&b, firstWait))
            return NX_TIMEOUT;
        /* The offset 0x100 turns an ACK into 0x106, which cannot be mistaken for one of the
           results 0 to 33. */
        if (b == NX_ACK || b == NX_NAK || b == NX_EOT || b == NX_WAIT)
            return NX_SINGLE(b);
        if (b != NX_STX) {
            purge();
            return NX_BROKEN;
        }
        r = readFrameBody(name, max, data, length);
        if (r != 1)
            return r;
    }
    putByte(NX_EOT);
    return NX_GAVE_UP;
}

/* Sends one frame and waits for its ACK, repeating it up to four times. data must not be longer
   than NX_DATA_MAX, which is tested before the copy into the static frame. */
static int nativeSend(const char *name, const unsigned char *data, unsigned long n)
{
    static unsigned char frame[NX_DATA_MAX + 9], reply[PP_BUFFER_SIZE];
    unsigned long total = n + 9, i, replyLength, status;
    /* Four sends of 1000 + 250 ms each give 5000 ms from now. */
    DWORD deadline = GetTickCount() + NX_SEND_DEADLINE;
    int sends = 0, r;
    unsigned char stray, lrc = 0;
    if (n > NX_DATA_MAX)
        return NX_TOO_LONG;
    /* A byte left over from an earlier exchange would be read as the reply to this frame, so the
       line is emptied first. */
    if (readByte(&stray, 0))
        purge();
    frame[0] = NX_STX;
    /* High byte first, counting the whole frame: 21 bytes of data give 30, sent as 00 1E. */
    frame[1] = (unsigned char)(total >> 8);
    frame[2] = (unsigned char)total;
    memcpy(frame + 3, name, 4);
    memcpy(frame + 7, data, n);
    frame[7 + n] = NX_ETX;
    /* Covers everything from STX to ETX, the same span that readFrameBody checks on the way in. */
    for (i = 0; i < total - 1; i++)
        lrc ^= frame[i];
    frame[total - 1] = lrc;
    while (sends < NX_SEND_TRIES) {
        if (sends > 0)
            Sleep(NX_SEND_GAP);
        PORT_PutSequence(frame, total, 0, &status);
        if (status != KPM_OK)
            return NX_WRITE;
        r = nativeReceive(name, NX_REPLY_WAIT, sizeof reply, reply, &replyLength);
        if (r == NX_SINGLE(NX_ACK))
            return NX_OK;
        if (r == NX_SINGLE(NX_WAIT)) {
            /* The signed difference stays right when the tick counter wraps. A wait byte is given
               up when another pause of one second would pass the deadline; otherwise the frame
               goes out again without being counted. */
            if ((LONG)(GetTickCount() + NX_BUSY_SLEEP - deadline) > 0)
                return NX_GAVE_UP;
            Sleep(NX_BUSY_SLEEP);
            continue;
        }
        /* A NAK, silence or a complete frame in place of the ACK counts as a failed send and is
           repeated. Other outcomes, such as EOT or a broken frame, end the exchange. */
        if (r != NX_SINGLE(NX_NAK) && r != NX_TIMEOUT && r != NX_OK)
            return r;
        sends++;
    }
    return NX_GAVE_UP;
}

static int sendNativeCommand(const char *apdu)
{
    unsigned char request[NX_DATA_MAX + 1], answer[401];
    unsigned long n = (unsigned long)strlen(apdu) + 1, length = 0;
    int r;
    /* The caller's raw texts may be longer than the native frame carries. Then
     * nothing reaches the line: the send's "request too long" (the standard
     * layer's 16, as the script and chip paths give it for the same texts) is
     * no communication error. */
    if (n > NX_DATA_MAX)
        return fromStandard(NX_TOO_LONG);
    /* The leading '0' is the slot digit, as in the SC09 request of the chip exports; the APDU
       follows as hexadecimal text. */
    request[0] = '0';
    memcpy(request + 1, apdu, n - 1);
    /* A port that cannot be written is told apart from a device that does not answer properly. */
    if ((r = nativeSend("SC09", request, n)) != NX_OK)
        return r == NX_WRITE ? PC_PORT : PC_COMMUNICATION;
    r = nativeReceive("SC10", 2000, 400, answer, &length);
    /* The answer must be exactly seven characters: a result digit, two digits for the reader and
       the four of SW1 SW2. */
    if (r != NX_OK || length != 7 || answer[0] != '0')
        return PC_COMMUNICATION;
    /* "0009000" means no reader error and card status 9000. Another status, such as 6A80, shows
       that the card refused the command. */
    return memcmp(answer, "0009000", 7) == 0 ? PC_OK : PC_NOT_CONFIRMED;
}

/* ---- finish ----------------------------------------------------------------- */

static unsigned long finishChecks(unsigned long flags, const char *pin, const char *mac)
{
    size_t pinLength = pin ? strlen(pin) : 0, macLength = mac ? strlen(mac) : 0;
    if (flags != 0 && !(flags & FLAG_KNOWN))
        return PP_PARAM_ERROR(1);
    /* The double-PIN flag is tested first, so it demands 32 digits even together with raw data.
       Raw data alone leaves the length free, and a single PIN block takes 16. */
    if (!pin || (flags & FLAG_DOUBLE_PIN ? pinLength != 32
                 : !(flags & FLAG_RAW_DATA) && pinLength != 16))
        return PP_LENGTH_ERROR(2);
    if (!mac || (!(flags & FLAG_RAW_DATA) && macLength != 16))
        return PP_LENGTH_ERROR(3);
    return KPM_OK;
}

static void buildCommand(unsigned long flags, const char *pin, const char *mac, char *apdu,
                         size_t size)
{
    if (flags & FLAG_RAW_DATA) {
        /* The length byte counts both texts: 32 digits of PIN block and 16 of MAC make 24 bytes,
           written as 18. */
        snprintf(apdu, size, "84240002%02X%s%s", (unsigned)((strlen(pin) + strlen(mac)) / 2),
                 pin, mac);
    } else {
        size_t pinLength = flags & FLAG_DOUBLE_PIN ? 32 : 16;
        /* The zeros reserve the place of PIN and MAC and bring the terminator; the copies below
           overwrite them. "18" stands for 24 bytes or 48 digits, "10" for 16 bytes or 32 digits. */
        snprintf(apdu, size, "84240002%s%0*d", flags & FLAG_DOUBLE_PIN ? "18" : "10",
                 (int)pinLength + 16, 0);
        memcpy(apdu + 10, pin, pinLength);
        memcpy(apdu + 10 + pinLength, mac, 16);
    }
    /* Patches the finished text in place: the class is at offset 0 and P2 at offset 6, whichever
       branch built the command. */
    if (flags & FLAG_CLASS_8C)
        memcpy(apdu, "8C", 2);
    if (flags & FLAG_P2_01)
        memcpy(apdu + 6, "01", 2);
}

static int deliverAsScript(const char *function, unsigned long flags, const char *apdu)
{
    static char first[1200], answer[STD_ANSWER_SIZE + 1], masked[1200],
                maskedAnswer[STD_ANSWER_SIZE + 1];
    unsigned c = (unsigned)(strlen(apdu) / 2);
    int r;
    /* Nests the command in tag 86 inside template 71 or 72. A command of 21 bytes gives 86 15,
       then a template of 23 bytes (17), and 025 as the count of the whole script. */
    snprintf(first, sizeof first, "0000%03u%s%02X86%02X%s000", c + 4,
             flags & FLAG_TEMPLATE_71 ? "71" : "72", c + 2, c, apdu);
    memset(answer, 0, sizeof answer);
    r = PP_FinishChip(first, "000", answer, STD_ANSWER_SIZE);
    /* The script holds the encrypted PIN and the MAC; the answer is the
     * device's, which may carry card data whatever was asked. */
    EMV_TRACE(function, "PP_FinishChip[%d]: [%s] [%s] [%s]", r,
              TRACE_Masked(first, masked, sizeof masked), "000",
              TRACE_Masked(answer, maskedAnswer, sizeof maskedAnswer));
    if (r != STD_OK)
        return fromStandard(r);
    /* The first character of the answer is skipped; the next 15 must match exactly, otherwise the
       change counts as not confirmed. */
    return strncmp(answer + 1, "000052000000000", 15) == 0 ? PC_OK : PC_NOT_CONFIRMED;
}

static int sendToChip(const char *function, const char *apdu)
{
    static char request[1200], answer[STD_ANSWER_SIZE + 1], masked[1200],
                maskedAnswer[STD_ANSWER_SIZE + 1];
    int r;
    /* "02" is followed by the byte count in three digits, so an APDU of 21 bytes starts with
       "02021". */
    snprintf(request, sizeof request, "02%03u%s", (unsigned)(strlen(apdu) / 2), apdu);
    r = PP_StartChipDirect(request);
    EMV_TRACE(function, "PP_StartChipDirect[%d]: [%s]", r,
              TRACE_Masked(request, masked, sizeof masked));
    if (r != STD_OK)
        return fromStandard(r);
    do {
        memset(answer, 0, sizeof answer);
        r = PP_ChipDirect(answer, STD_ANSWER_SIZE);
    } while (r == STD_PROCESSING);
    /* The card's answer may carry its data (track 2 among them). */
    EMV_TRACE(function, "PP_ChipDirect[%d]: [%s]", r,
              TRACE_Masked(answer, maskedAnswer, sizeof maskedAnswer));
    if (r != STD_OK)
        return fromStandard(r);
    /* The whole answer must be the count 002 and the status 9000. An answer with more data is
       taken as not confirmed. */
    return strcmp(answer, "0029000") == 0 ? PC_OK : PC_NOT_CONFIRMED;
}

/* Builds the PIN CHANGE/UNBLOCK command and delivers it on the path that the start has chosen.
   Rejected arguments leave the PIN change open, so the caller may try again. Once a delivery was
   attempted, the session is reopened and the mode ended, whatever the result. */
void WINAPI KPM_ChangeEMVCardPasswordFinish(unsigned long flags, const char *pin,
                                            const char *mac, unsigned long *status)
{
    PP_FRAME frame;
    char apdu[1100];
    unsigned long checked;
    int result;
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_POLL, PP_BUSY_PIN_CHANGE, status))
        return;
    if (TRACE_IsOn(1)) {
        /* Encrypted or not, a PIN block and its MAC never reach the trace. */
        char maskedPin[PP_TRACE_BUFFER], maskedMac[PP_TRACE_BUFFER];
        TRACE_Write(1, __func__, __LINE__, "Flags: 0x%04lX|NewEncPIN:%s|UnblockMAC:%s", flags,
                    TRACE_Masked(pin, maskedPin, sizeof maskedPin),
                    TRACE_Masked(mac, maskedMac, sizeof maskedMac));
    }
    if ((checked = finishChecks(flags, pin, mac)) != KPM_OK) {
        FRAME_LeaveBusy(&frame, checked, PP_BUSY_PIN_CHANGE, status);
        return;
    }
    /* Ten characters of header and the terminator must fit beside the raw texts. Without raw data
       the lengths are fixed and the command has at most 58 characters. */
    if ((flags & FLAG_RAW_DATA) && strlen(pin) + strlen(mac) + 10 >= sizeof apdu) {
        FRAME_LeaveBusy(&frame, PP_LENGTH_ERROR(2), PP_BUSY_PIN_CHANGE, status);
        return;
    }
    buildCommand(flags, pin, mac, apdu, sizeof apdu);
    /* A card that expects a script takes no notice of the device's version; the choice between
       chip command and native exchange comes second. */
    if (!s_directCommand)
        result = deliverAsScript(__func__, flags, apdu);
    else if (s_chipCommand)
        result = sendToChip(__func__, apdu);
    else
        result = sendNativeCommand(apdu);
    reopenSession(__func__, 1);
    FRAME_LeaveBusy(&frame, exportStatus(result), 0, status);
}

/* Ends the PIN change with the issuer's full data instead of a ready PIN block and MAC.
   EMV_FinishChip does the work, and its code is added to the base of the PIN-change statuses. The
   mode ends even when that code reports a failure. */
void WINAPI KPM_ChangeEMVCardPasswordFinish_IssuerData(unsigned char commResult,
                                                       unsigned char issuerType,
                                                       unsigned char number,
                                                       const char *issuerData,
                                                       const char *tagList,
                                                       unsigned char *decision, char *emvData,
                                                       char *scripts, unsigned long *status)
{
    PP_FRAME frame;
    int code;
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_POLL, PP_BUSY_PIN_CHANGE, status))
        return;
    code = EMV_FinishChip(__func__, commResult, issuerType, number, issuerData, tagList,
                          decision, emvData, scripts);
    FRAME_LeaveBusy(&frame, EMV_CHANGE_PASSWORD_OK + (unsigned long)code, 0, status);
}

/* Abandons a started PIN change by closing the standard session and opening the ordinary one
   again. The status is KPM_OK even when the reopening fails, which shows in the trace alone. */
void WINAPI KPM_ChangeEMVCardPasswordStop(unsigned long *status)
{
    PP_FRAME frame;
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_POLL, PP_BUSY_PIN_CHANGE, status))
        return;
    reopenSession(__func__, 1);
    FRAME_LeaveBusy(&frame, KPM_OK, 0, status);
}
