/* Contact chip-card exports: slot set-up, presence, reset with ATR, APDUs,
 * the device's EMV tag and application lists, and track images rebuilt
 * from a payment application's records. Card data travels as raw bytes
 * (operation mode 1) or as hexadecimal text; the mode follows the last
 * card answer. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "pinpad/hpinpad.h"
#include "pinpad/ppcommand.h"
#include "pinpad/pphostcrypto.h"
#include "pinpad/ppmessage.h"
#include "pinpad/ppport.h"
#include "pinpad/ppstatus.h"
#include "pinpad/pptrace.h"

/* Carries the exported chip-card calls over "SC" messages: each request names the slot in its
   first character, and the answer lands in the shared PP_AnswerBuffer. Reset and APDU answers set
   the operation mode through followMode. Binary answers to APDU, tag and AID requests are then
   rewritten in place as hexadecimal text, so one parser handles both forms. KPM_SMC_ReadTracks
   combines the other exports as nested calls. It also leaves the selected AID in s_rememberedAid,
   which the tag request uses and the next reset clears. */
#define ENTER(status)  PP_FRAME frame; \
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_NORMAL, 0, (status))) return
/* Needs the frame variable that ENTER declared in the same function, and has to run on each path
   out after it. */
#define LEAVE(result, status) FRAME_Leave(&frame, (result), (status))

#define SLOT_MAX   5
#define APDU_MAX   1920
#define US         0x1F

/* The AID that the track reader selected last; the tag list asks for it. */
static char s_rememberedAid[64];

static int binaryMode(void)
{
    /* 1 is what SMC_HexCheck returns for data that are not plain hexadecimal text. */
    return SharedOperationModeGet() == 1;
}

/* Card data decides how the device carries the next card data. */
static void followMode(const unsigned char *data, unsigned long length)
{
    /* With an empty answer SMC_HexCheck hands back the current mode where a shared record exists,
       so nothing changes then. */
    SharedOperationModeSet(SMC_HexCheck((const char *)data, length));
}

static unsigned char hexByte(const unsigned char *text)
{
    unsigned char b = 0;
    HEX_ToBinary((const char *)text, &b, 2);
    return b;
}

/* Sends data of explicit length and receives the answer under another name. */
static unsigned long sendReceive(const char *code, const unsigned char *data,
                                 unsigned long dataLength, uint8_t form, const char *answerCode,
                                 unsigned long *length)
{
    unsigned long result;
    *length = 0;
    /* Leftovers of an earlier exchange are dropped before sending, so that they cannot be read as
       this answer. *length stays 0 when any step before the receive fails. */
    PORT_Purge(&result);
    if (result != KPM_OK)
        return result;
    MESSAGE_Send(code, data, dataLength, form, &result);
    if (result != KPM_OK)
        return result;
    *length = MESSAGE_Receive(answerCode, PP_AnswerBuffer, sizeof PP_AnswerBuffer, &result);
    return result;
}

static int hexTextValid(const char *text, size_t limit)
{
    size_t n = text ? strlen(text) : 0;
    /* An empty text is valid and a null pointer is not. */
    return text && n % 2 == 0 && n <= limit;
}

void WINAPI KPM_InitSMC(unsigned char slot, unsigned char *result, unsigned long *status)
{
    char data[2] = { (char)('0' + slot), 0 };
    unsigned long code, length;
    ENTER(status);
    if (slot > SLOT_MAX) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    /* The empty answer name accepts more than one kind of reply. The name then stays in the
       buffer, which is why it is compared below and the result digit sits at offset 4. */
    code = sendReceive("SC01", (const unsigned char *)data, 1, SharedLengthFormGet(), "",
                       &length);
    if (code != KPM_OK || length < 5
        || (memcmp(PP_AnswerBuffer, "SC01", 4) != 0 && memcmp(PP_AnswerBuffer, "SC12", 4) != 0)) {
        /* A send or receive error is reported in the same way as an unexpected answer. */
        LEAVE(ERROR_MESSAGE_PROTOCOL, status);
        return;
    }
    if (result)
        *result = (unsigned char)(PP_AnswerBuffer[4] - '0');
    LEAVE(KPM_OK, status);
}

void WINAPI KPM_CheckSMC(unsigned char slot, unsigned char *state, unsigned long *status)
{
    char data[2] = { (char)('0' + slot), 0 };
    unsigned long code, length;
    ENTER(status);
    if (slot > SLOT_MAX) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    code = sendReceive("SC02", (const unsigned char *)data, 1, SharedLengthFormGet(), "SC03",
                       &length);
    /* *state is written after a good exchange and otherwise keeps the caller's value.
       KPM_SMC_ReadTracks takes 1 as a card that is present. */
    if (code == KPM_OK && state)
        *state = (unsigned char)(PP_AnswerBuffer[1] - '0');
    LEAVE(code, status);
}

/* Historical bytes of an ATR (ISO/IEC 7816-3): their count, and through
 * start their offset, which is right after the interface bytes (a check
 * byte TCK may follow them). 0 when the ATR cannot be parsed. */
static unsigned long historicalBytes(const unsigned char *atr, unsigned long length,
                                     unsigned long *start)
{
    unsigned long i;
    unsigned char y, k;
    *start = length;
    /* An ATR starts with 3B or 3F. For anything else start stays at the end, so the whole answer
       is treated as having no historical bytes. */
    if (length < 2 || (atr[0] != 0x3B && atr[0] != 0x3F))
        return 0;
    /* T0 holds the number of historical bytes in its low half and, in its high half, which
       interface bytes come next. */
    k = atr[1] & 0x0F;
    y = atr[1] >> 4;
    i = 2;
    /* Each group has up to three plain bytes and perhaps a TD, whose high half describes the next
       group. For 3B 12 11 41 42 one interface byte follows T0, so the historical bytes 41 42 start
       at offset 3. */
    while (y) {
        unsigned char td = 0;
        int hasTd = (y & 0x8) != 0;
        i += (unsigned long)((y & 1) + ((y >> 1) & 1) + ((y >> 2) & 1));
        if (hasTd) {
            /* A TD beyond the end means that the ATR is cut short. */
            if (i >= length)
                return 0;
            td = atr[i++];
        }
        y = hasTd ? td >> 4 : 0;
    }
    if (i + k > length)
        return 0;
    *start = i;
    return k;
}

/* Resets the card and splits its ATR into historical bytes and the rest. The two text buffers must
   hold two characters for each byte of the answer and a terminator. */
void WINAPI KPM_ResetSMC(unsigned char slot, unsigned char *result, char *historical, char *atr,
                         unsigned long *status)
{
    char data[2] = { (char)('0' + slot), 0 };
    unsigned long code, length, n, k;
    const unsigned char *card = PP_AnswerBuffer + 2;
    ENTER(status);
    /* A reset undoes the card's application selection, so the remembered AID no longer applies. It
       is dropped even when the reset then fails. */
    s_rememberedAid[0] = 0;
    if (slot > SLOT_MAX) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    code = sendReceive("SC07", (const unsigned char *)data, 1, SharedLengthFormGet(), "SC08",
                       &length);
    if (code != KPM_OK) {
        LEAVE(code, status);
        return;
    }
    if (result) {
        /* The device gives one hexadecimal digit; with a '0' in front it can go through hexByte,
           so 'A' becomes 10. */
        unsigned char digit[2] = { '0', PP_AnswerBuffer[1] };
        *result = hexByte(digit);
    }
    n = length > 2 ? length - 2 : 0;
    /* The mode must be set from this answer before it is asked for, because it decides how the
       same bytes are split. */
    followMode(card, n);
    if (binaryMode()) {
        unsigned long start;
        k = historicalBytes(card, n, &start);
        if (historical) {
            HEX_FromBinary(card + start, historical, (int)(2 * k));
            historical[2 * k] = 0;
        }
        /* The ATR without its historical bytes: what precedes them and the
         * check byte that may follow them. */
        if (atr) {
            HEX_FromBinary(card, atr, (int)(2 * start));
            HEX_FromBinary(card + start + k, atr + 2 * start, (int)(2 * (n - start - k)));
            /* Both pieces together are n - k bytes. The five-byte example 3B 12 11 41 42 leaves
               "3B1211". */
            atr[2 * (n - k)] = 0;
        }
    } else {
        /* In text form the device has already split the answer: historical bytes, separator, rest.
           Without a separator all of it goes to historical and atr gets an empty text. */
        const unsigned char *separator = memchr(card, US, n);
        unsigned long head = separator ? (unsigned long)(separator - card) : n;
        if (historical)
            CMD_CopyText(historical, card, head);
        if (atr)
            CMD_CopyText(atr, separator ? separator + 1 : card + n,
                         separator ? n - head - 1 : 0);
    }
    LEAVE(KPM_OK, status);
}

/* Puts a binary-mode APDU answer into text form: result, reader, SW1 SW2,
 * then the response data. */
static unsigned long apduAnswerAsText(unsigned long length)
{
    static char text[2 * PP_BUFFER_SIZE];
    unsigned long bytes = length > 3 ? length - 3 : 0;
    memcpy(text, PP_AnswerBuffer, 3);
    /* The card puts SW1 SW2 last, while the text form has them right after the three status
       characters. 6F 00 90 00 becomes "9000" followed by "6F00". */
    if (bytes >= 2) {
        HEX_FromBinary(PP_AnswerBuffer + 3 + bytes - 2, text + 3, 4);
        HEX_FromBinary(PP_AnswerBuffer + 3, text + 7, (int)(2 * (bytes - 2)));
    } else {
        /* Fewer than two bytes cannot hold a status word, so they are converted in place. */
        HEX_FromBinary(PP_AnswerBuffer + 3, text + 3, (int)(2 * bytes));
    }
    length = 3 + 2 * bytes;
    /* Doubling may outgrow the shared buffer; the text is cut to leave room for the terminator. */
    if (length >= sizeof PP_AnswerBuffer)
        length = sizeof PP_AnswerBuffer - 1;
    memcpy(PP_AnswerBuffer, text, length);
    PP_AnswerBuffer[length] = 0;
    return length;
}

/* Sends one APDU, given as hexadecimal text in either mode, and splits the answer into reader
   result, status word and data. The output pointers may be null. */
void WINAPI KPM_SendSMCDataCmd(unsigned char slot, const char *apdu, unsigned char *reader,
                               unsigned char *sw1, unsigned char *sw2, char *response,
                               unsigned long *status)
{
    unsigned long code, length, n;
    ENTER(status);
    if (slot > SLOT_MAX || !hexTextValid(apdu, APDU_MAX)) {
        LEAVE(slot > SLOT_MAX ? PP_PARAM_ERROR(1) : PP_LENGTH_ERROR(2), status);
        return;
    }
    n = (unsigned long)strlen(apdu);
    PP_RequestBuffer[0] = (unsigned char)('0' + slot);
    if (binaryMode()) {
        HEX_ToBinary(apdu, PP_RequestBuffer + 1, (int)n);
        /* Two digits make one byte, and the slot character comes on top: ten digits give a request
           of six bytes. */
        n = 1 + n / 2;
    } else {
        memcpy(PP_RequestBuffer + 1, apdu, n);
        n = 1 + n;
    }
    code = sendReceive("SC09", PP_RequestBuffer, n, 1, "SC10", &length);
    if (code != KPM_OK) {
        LEAVE(code, status);
        return;
    }
    if (reader)
        *reader = hexByte(PP_AnswerBuffer + 1);
    /* A reader error is reported through reader with a status of KPM_OK. The status word and the
       response keep their old contents, so callers must test reader first. */
    if (hexByte(PP_AnswerBuffer + 1) != 0) {
        LEAVE(KPM_OK, status);
        return;
    }
    /* The mode is taken from the answer and not from the request, since a card can answer in the
       other form. */
    followMode(PP_AnswerBuffer + 3, length > 3 ? length - 3 : 0);
    if (binaryMode())
        length = apduAnswerAsText(length);
    /* Lengths such as 40 or 72, one multiple of 32 plus 8, do not get the normal split unless the
       answer starts with a clean "0009000". The whole answer goes to response, and '?' marks the
       other fields as not filled. */
    if (memcmp(PP_AnswerBuffer, "0009000", 7) != 0 && length > 32 && length % 32 == 8) {
        if (reader) *reader = '?';
        if (sw1) *sw1 = '?';
        if (sw2) *sw2 = '?';
        if (response)
            CMD_CopyText(response, PP_AnswerBuffer, length);
    } else {
        if (sw1) *sw1 = hexByte(PP_AnswerBuffer + 3);
        if (sw2) *sw2 = hexByte(PP_AnswerBuffer + 5);
        /* The data start after one result digit, two reader digits and four of status word. */
        if (response)
            CMD_CopyText(response, PP_AnswerBuffer + 7, length > 7 ? length - 7 : 0);
    }
    LEAVE(KPM_OK, status);
}

/* Receives answerCode up to three times while nothing comes. */
static unsigned long receivePatient(const char *answerCode, unsigned long *length)
{
    /* Starts as a timeout so that the loop is entered. Any other error, or an answer, ends it at
       once. */
    unsigned long result = ERROR_PORT_TIMEOUT;
    int attempt;
    for (attempt = 0; attempt < 3 && result == ERROR_PORT_TIMEOUT; attempt++)
        *length = MESSAGE_Receive(answerCode, PP_AnswerBuffer, sizeof PP_AnswerBuffer, &result);
    return result;
}

/* Turns the card data after the status characters into hexadecimal text;
 * keep (when not 0) names a byte left as it is. */
static unsigned long cardDataAsText(unsigned long length, int keep, unsigned char kept)
{
    static unsigned char text[2 * PP_BUFFER_SIZE];
    unsigned long i, n = 3;
    memcpy(text, PP_AnswerBuffer, 3);
    /* Stops while a pair of digits and the terminator still fit, so long card data are cut and not
       written past the buffer. */
    for (i = 3; i < length && n + 2 < sizeof PP_AnswerBuffer; i++) {
        /* The kept byte marks a border between entries. As "FF" it could no longer be told from
           card data. */
        if (keep && PP_AnswerBuffer[i] == kept) {
            text[n++] = kept;
        } else {
            HEX_FromBinary(PP_AnswerBuffer + i, (char *)text + n, 2);
            n += 2;
        }
    }
    memcpy(PP_AnswerBuffer, text, n);
    PP_AnswerBuffer[n] = 0;
    return n;
}

/* One request for tag values; 1 when it must run again without the AID. */
static int tagsOnce(unsigned char slot, const char *tags, const char *aid,
                    unsigned short *reader, char *values, unsigned long *status)
{
    unsigned long code, length, n = 1, t;
    /* An AID from the caller goes before the one that the track reader selected last. */
    const char *useAid = aid && *aid ? aid : s_rememberedAid;
    PP_FRAME frame;
    if (!FRAME_EnterMode(&frame, "KPM_SMC_EMV_TagsGet", __LINE__, PP_FRAME_NORMAL, 0, status))
        return 0;
    if (slot > SLOT_MAX || !tags || !*tags || !reader || !values) {
        FRAME_Leave(&frame, slot > SLOT_MAX ? PP_PARAM_ERROR(1) : !tags ? PP_PARAM_ERROR(2)
                    : !*tags ? PP_LENGTH_ERROR(2) : !reader ? PP_PARAM_ERROR(4)
                    : PP_PARAM_ERROR(5), status);
        return 0;
    }
    t = (unsigned long)strlen(tags);
    /* The tags may fill half the request buffer less 64 bytes, which leaves room for the slot, the
       separator and an AID of 32 digits. */
    if (t > sizeof PP_RequestBuffer / 2 - 64 || strlen(useAid) > 32) {
        FRAME_Leave(&frame, PP_LENGTH_ERROR(2), status);
        return 0;
    }
    PP_RequestBuffer[0] = (unsigned char)('0' + slot);
    if (binaryMode()) {
        HEX_ToBinary(tags, PP_RequestBuffer + n, (int)t);
        n += t / 2;
        if (aid && *aid) {
            PP_RequestBuffer[n++] = 0xFF;
            HEX_ToBinary(aid, PP_RequestBuffer + n, (int)strlen(aid));
            n += (unsigned long)strlen(aid) / 2;
        }
    } else {
        memcpy(PP_RequestBuffer + n, tags, t);
        n += t;
        if (*useAid) {
            /* 0xFF cannot occur in hexadecimal text, so it clearly ends the tag list. */
            PP_RequestBuffer[n++] = 0xFF;
            memcpy(PP_RequestBuffer + n, useAid, strlen(useAid));
            n += (unsigned long)strlen(useAid);
        }
    }
    PORT_Purge(&code);
    if (code == KPM_OK)
        MESSAGE_Send("SC17", PP_RequestBuffer, n, SharedLengthFormGet(), &code);
    if (code == KPM_OK)
        code = receivePatient("SC18", &length);
    if (code != KPM_OK) {
        FRAME_Leave(&frame, code, status);
        return 0;
    }
    if (binaryMode())
        length = cardDataAsText(length, 0, 0);
    *(unsigned char *)reader = hexByte(PP_AnswerBuffer + 1);
    /* The remembered AID may be the cause of a reader error. It is forgotten before the 1 is
       returned, so a second run cannot ask for a third. */
    if (*reader != 0 && s_rememberedAid[0]) {
        s_rememberedAid[0] = 0;
        FRAME_Leave(&frame, KPM_OK, status);
        return 1;
    }
    CMD_CopyText(values, PP_AnswerBuffer + 3, length > 3 ? length - 3 : 0);
    FRAME_Leave(&frame, KPM_OK, status);
    return 0;
}

void WINAPI KPM_SMC_EMV_TagsGet(unsigned char slot, const char *tags, const char *aid,
                                unsigned short *reader, char *values, unsigned long *status)
{
    /* The nesting mark is saved before the first run and put back, so that the second run enters
       its frame under the same conditions. */
    int nested = ThreadNestedGet();
    if (tagsOnce(slot, tags, aid, reader, values, status)) {
        ThreadNestedSet(nested);
        tagsOnce(slot, tags, aid, reader, values, status);
    }
}

/* Asks the device for the card's applications and returns their AIDs as one text, separated by
   ';'. */
void WINAPI KPM_SMC_EMV_AIDGet(unsigned char slot, unsigned char *reader, char *aids,
                               unsigned long *status)
{
    char data[2] = { (char)('0' + slot), 0 };
    unsigned long code, length, i;
    ENTER(status);
    if (slot > SLOT_MAX || !reader || !aids) {
        LEAVE(slot > SLOT_MAX ? PP_PARAM_ERROR(1) : !reader ? PP_PARAM_ERROR(2)
              : PP_PARAM_ERROR(3), status);
        return;
    }
    PORT_Purge(&code);
    if (code == KPM_OK)
        MESSAGE_Send("SC19", (const unsigned char *)data, 1, SharedLengthFormGet(), &code);
    if (code == KPM_OK)
        code = receivePatient("SC20", &length);
    if (code != KPM_OK) {
        LEAVE(code, status);
        return;
    }
    if (binaryMode())
        length = cardDataAsText(length, 1, 0xFF);
    *reader = hexByte(PP_AnswerBuffer + 1);
    /* The conversion above left the 0xFF borders as they were; here they become printable. The
       three status characters are passed over. */
    for (i = 3; i < length; i++)
        if (PP_AnswerBuffer[i] == 0xFF)
            PP_AnswerBuffer[i] = ';';
    CMD_CopyText(aids, PP_AnswerBuffer + 3, length > 3 ? length - 3 : 0);
    LEAVE(KPM_OK, status);
}

/* ---- track images from the card's records ------------------------------- */

static const char *const s_paymentAids[] = {
    "A0000000031010", "A0000000041010", "A0000000032010", "A0000000043060",
    "A00000000305076010", "A0000000250000", "A0000001544442", "A00000000305076020",
    "A0000000048002", "A0000000033010", "A0000000032020", "A0000000034010", "A0000000035010",
    "A0000000038002", "A0000000038010", "A00000000300050202", "A00000000300050203",
    "A0000000042010", "A0000000043010", "A0000000044010", "A0000000045010", "A0000000046000",
    "A00000000410101213", "A00000000410101215", "A00000002501", "A000000442",
    "A0000005372020", "A0000003880001", "A0000000050001", "A0000000050002", "A0000000291010",
    "A00000006510", "A0000001211010", "A0000001410001", "A0000001510000", "A000000018434D",
    "A000000018434D08090A0B0C000000", "A0000000185201050000000030534357", "A0000002040000",
    "A0000002281010", "A0000002771010", "A000000308000010000100", "A0000003591010028001",
    "A000000003101002", "A000000003101001", "A0000004942010", "A0000004941010",
    "A0000005521010", "A0000005522010",
};

/* Shows a message on lines 2 and 3 (the 17th character is skipped). */
static unsigned long showMessage(const char *message)
{
    char part[17];
    unsigned long result = KPM_OK;
    /* Each exported call below enters its own frame, so the nesting mark is set anew before every
       one of them. */
    CMD_NEST();
    KPM_LCD_Clear(&result);
    /* When the first way of clearing fails, the second is tried, and its result decides. */
    if (result != KPM_OK) {
        CMD_NEST();
        KPM_ClearDisplay(&result);
        if (result != KPM_OK)
            return result;
    }
    snprintf(part, sizeof part, "%.16s", message);
    CMD_NEST();
    KPM_DisplayString(2, part, &result);
    if (result == KPM_OK && strlen(message) > 16) {
        snprintf(part, sizeof part, "%.16s", message + 17 <= message + strlen(message)
                                             ? message + 17 : "");
        CMD_NEST();
        KPM_DisplayString(3, part, &result);
    }
    return result;
}

static int apduOk(unsigned char slot, const char *apdu, char *response)
{
    /* reader starts as an error, so a call that returns without filling the outputs is not taken
       for success. */
    unsigned char reader = 1, sw1 = 0, sw2 = 0;
    unsigned long result = KPM_OK;
    response[0] = 0;
    CMD_NEST();
    KPM_SendSMCDataCmd(slot, apdu, &reader, &sw1, &sw2, response, &result);
    return result == KPM_OK && reader == 0 && sw1 == 0x90 && sw2 == 0x00;
}

/* Walks the payment applications; status 0 once the tracks are built. */
static unsigned long readApplications(unsigned char slot, char *track1, char *track2)
{
    static char records[512], response[2 * PP_BUFFER_SIZE];
    static const unsigned char p2s[2] = { 0x0C, 0x14 };
    char apdu[96];
    unsigned long built = 1;
    size_t a;
    int p, record;
    /* An empty record clears what an earlier card left in the track builder. */
    records[0] = 0;
    SMC_RecordTracks(records, track1, track2, &built);
    for (a = 0; a < sizeof s_paymentAids / sizeof s_paymentAids[0]; a++) {
        /* A SELECT by name. For an AID of 14 digits it reads 00A4040007, the AID and 00. */
        snprintf(apdu, sizeof apdu, "00A40400%02X%s00", (unsigned)(strlen(s_paymentAids[a]) / 2),
                 s_paymentAids[a]);
        if (!apduOk(slot, apdu, response))
            continue;
        /* Remembered before the records are read, because this application is now the selected one
           on the card. */
        snprintf(s_rememberedAid, sizeof s_rememberedAid, "%s", s_paymentAids[a]);
        for (p = 0; p < 2; p++) {
            for (record = 1; record <= 10; record++) {
                /* P2 holds the file number in its upper five bits and 4 for reading by record
                   number: 0C is file 1 and 14 is file 2. A missing record does not end the search. */
                snprintf(apdu, sizeof apdu, "00B2%02X%02X00", record, p2s[p]);
                if (apduOk(slot, apdu, response))
                    snprintf(records + strlen(records), sizeof records - strlen(records), "%s",
                             response);
                if (records[0]) {
                    /* The builder adds each record to the earlier ones, also across applications,
                       and reports 0 once it has both the name and track 2. */
                    SMC_RecordTracks(records, track1, track2, &built);
                    records[0] = 0;
                    if (built == 0)
                        return KPM_OK;
                }
            }
        }
    }
    /* No application gave both parts. The 0x01 text asks for images from what was found, which may
       yield a single track. */
    records[0] = 0x01;
    records[1] = 0;
    SMC_RecordTracks(records, track1, track2, &built);
    return !track1[0] && !track2[0] ? ERROR_READ_SC : built;
}

/* Shows the first message, checks and resets the card, shows the second message and reads the
   tracks. An empty message leaves the display alone. card receives 1 for no card, the reader's
   code after a failed reset, or 0 once the records were searched. */
void WINAPI KPM_SMC_ReadTracks(unsigned char slot, const char *message1, const char *message2,
                               unsigned char *card, char *track1, char *track2,
                               unsigned long *status)
{
    /* The reset writes the device's whole answer as text: two characters a
     * byte in binary mode. */
    static char t1[256], t2[128], historical[2 * PP_BUFFER_SIZE + 1],
                atr[2 * PP_BUFFER_SIZE + 1];
    unsigned long result = KPM_OK;
    unsigned char state = 0;
    ENTER(status);
    if (slot > SLOT_MAX || !message1 || strlen(message1) > 32 || !message2
        || strlen(message2) > 32) {
        LEAVE(slot > SLOT_MAX ? PP_PARAM_ERROR(1) : (!message1 || strlen(message1) > 32)
              ? PP_LENGTH_ERROR(2) : PP_LENGTH_ERROR(3), status);
        return;
    }
    if (*message1 && (result = showMessage(message1)) != KPM_OK) {
        LEAVE(result, status);
        return;
    }
    CMD_NEST();
    KPM_CheckSMC(slot, &state, &result);
    /* A missing card is not an error of the call: card becomes 1 while the status may be KPM_OK. */
    if (result != KPM_OK || state != 1) {
        if (card) *card = 1;
        LEAVE(result, status);
        return;
    }
    CMD_NEST();
    KPM_ResetSMC(slot, &state, historical, atr, &result);
    if (result != KPM_OK || state != 0) {
        if (card) *card = state;
        LEAVE(result, status);
        return;
    }
    if (*message2 && (result = showMessage(message2)) != KPM_OK) {
        LEAVE(result, status);
        return;
    }
    t1[0] = t2[0] = 0;
    result = readApplications(slot, t1, t2);
    if (card) *card = 0;
    /* The caller's buffers need up to 237 bytes for track 1 and 123 for track 2, terminators
       included. */
    if (track1) strcpy(track1, t1);
    if (track2) strcpy(track2, t2);
    /* The static copies would keep the card data in memory after the return. SecureZeroMemory is
       used because the compiler may not leave it out. */
    SecureZeroMemory(t1, sizeof t1);
    SecureZeroMemory(t2, sizeof t2);
    LEAVE(result, status);
}
