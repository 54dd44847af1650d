/* System commands: alive tests, operation mode, device status, lock-down,
 * power, serial number and firmware information, clock, Bluetooth settings,
 * communication interface and the penalty challenge. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "pinpad/hpinpad.h"
#include "pinpad/ppcommand.h"
#include "pinpad/ppmessage.h"
#include "pinpad/ppport.h"
#include "pinpad/ppstatus.h"
#include "pinpad/ppstd.h"
#include "pinpad/pptrace.h"

/* Declares the frame that LEAVE needs, so it is used once per function. It ends in a bare return
   completed by the caller's semicolon, which restricts it to void functions and leaves when
   FRAME_EnterMode fails. */
#define ENTER(status)  PP_FRAME frame; \
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_NORMAL, 0, (status))) return
/* Does not return, so an early exit needs its own return after it. A command written as its result
   argument runs before FRAME_Leave is called, while the frame is still open. */
#define LEAVE(result, status) FRAME_Leave(&frame, (result), (status))

/* Longest model name the firmware answer may hand out. */
#define MODEL_MAX 32

void WINAPI KPM_AliveTest(unsigned long *status)
{
    ENTER(status);
    LEAVE(CMD_AckOnly("MT10", NULL), status);
}

/* Works on the port directly instead of through a CMD_ call: one PP_ENQ goes out and one PP_ACK
   must come back. The purge comes before the ENQ, so it cannot discard the answer. */
void WINAPI KPM_AliveTestSilent(unsigned long *status)
{
    unsigned long result;
    unsigned char b = 0;
    ENTER(status);
    PORT_Purge(&result);
    if (result == KPM_OK)
        PORT_PutByte(PP_ENQ, &result);
    if (result == KPM_OK) {
        Sleep(10);
        PORT_GetByte(&b, 5000, &result);
        /* Only a byte that arrived but is not PP_ACK becomes ERROR_MESSAGE_GETACK; a port error
           keeps its own code. */
        if (result == KPM_OK && b != PP_ACK)
            result = ERROR_MESSAGE_GETACK;
    }
    LEAVE(result, status);
}

void WINAPI KPM_SelStdPerfMode(unsigned char mode, unsigned long *status)
{
    char data[2] = { (char)('0' + mode), 0 };
    unsigned long result;
    ENTER(status);
    if (mode > 2) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    /* The shared mode changes only after the device has acknowledged the command, so a failure
       leaves the old value in place. */
    result = CMD_AckOnly("SC15", data);
    if (result == KPM_OK)
        SharedOperationModeSet(mode);
    LEAVE(result, status);
}

void WINAPI KPM_OperationMode_Get(unsigned char *mode, unsigned long *status)
{
    unsigned long result, length;
    ENTER(status);
    if (!mode) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    /* "SC15" with empty data asks for the mode, while with a digit it sets the mode, as in
       KPM_SelStdPerfMode. The answer also refreshes the shared mode, with '2' becoming 2. */
    result = CMD_Exchange("SC15", "", SharedLengthFormGet(), &length);
    if (result == KPM_OK) {
        *mode = (unsigned char)(PP_AnswerBuffer[0] - '0');
        SharedOperationModeSet(*mode);
    }
    LEAVE(result, status);
}

void WINAPI KPM_SYS_StatusGet(char *text, unsigned long *status)
{
    unsigned long result, length;
    ENTER(status);
    if (!text) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    result = CMD_Exchange("GS01", "", SharedLengthFormGet(), &length);
    if (result == KPM_OK)
        CMD_CopyText(text, PP_AnswerBuffer, length);
    LEAVE(result, status);
}

void WINAPI KPM_LockDown(unsigned char a, unsigned char b, unsigned char c, unsigned long d,
                         const char *text, unsigned long *status)
{
    char data[8 + 32 + 1];
    size_t textLength = text ? strlen(text) : 0;
    /* Worked out before the frame is entered but reported after it, so that errors leave through
       LEAVE as well. The chain stops at the first bad parameter, and a NULL text counts as empty. */
    unsigned long check = a > 1 ? PP_PARAM_ERROR(1) : b > 1 ? PP_PARAM_ERROR(2)
        : c > 9 ? PP_PARAM_ERROR(3) : d >= 100000 ? PP_PARAM_ERROR(4)
        : textLength > 32 ? PP_LENGTH_ERROR(5) : KPM_OK;
    ENTER(status);
    if (check != KPM_OK) {
        LEAVE(check, status);
        return;
    }
    /* The four numbers take exactly eight characters: 1, 0, 5 and 30 give "10500030". The range
       checks above keep it at that width, which the text written at offset 8 relies on. */
    snprintf(data, sizeof data, "%d%d%d%05lu", a, b, c, d);
    /* Text is padded with spaces to 32 characters, which with the terminator fills data. Without
       text the command carries the eight digits alone. */
    if (textLength)
        snprintf(data + 8, sizeof data - 8, "%-32s", text);
    LEAVE(CMD_AckOnly("PP13", data), status);
}

void WINAPI KPM_PowerReset(unsigned long *status)
{
    ENTER(status);
    LEAVE(CMD_AckOnly("MT24", NULL), status);
}

void WINAPI KPM_PowerManagement(long mode, unsigned long *status)
{
    char data[2] = { (char)('0' + mode), 0 };
    unsigned long result;
    ENTER(status);
    if (mode >= 3) {
        result = PP_PARAM_ERROR(1);
    } else if (mode == -1) {
        /* KPM_PowerReset enters a frame of its own while this one is still open, hence CMD_NEST
           before the call. Its status lands in result and is passed on by the LEAVE below. */
        CMD_NEST();
        KPM_PowerReset(&result);
    } else {
        result = CMD_AckOnly("MT24", data);
    }
    LEAVE(result, status);
}

void WINAPI KPM_PowerInfo(char *a, char *b, unsigned char *level, unsigned long *status)
{
    unsigned long result, length;
    ENTER(status);
    if (!a || !b || !level) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    result = CMD_Exchange("GS02", "", SharedLengthFormGet(), &length);
    /* The level is three digits, so "087" gives 87, or "---", which is reported as 255. */
    if (result == KPM_OK) {
        *a = (char)PP_AnswerBuffer[0];
        *b = (char)PP_AnswerBuffer[1];
        *level = memcmp(PP_AnswerBuffer + 2, "---", 3) == 0
            ? 255 : (unsigned char)STD_Decimal(PP_AnswerBuffer + 2, 3);
    }
    LEAVE(result, status);
}

void WINAPI KPM_GetSerialNumber(char *serial, unsigned long *status)
{
    unsigned long result, length;
    ENTER(status);
    result = CMD_Exchange("MT03", "", SharedLengthFormGet(), &length);
    /* The final EOT must succeed before the serial number is handed out. The 16 characters are
       copied without a terminator, and with a NULL serial the exchange still takes place. */
    if (result == KPM_OK)
        result = CMD_FinalEot();
    if (result == KPM_OK && serial)
        memcpy(serial, PP_AnswerBuffer, 16);
    LEAVE(result, status);
}

/* Splits the firmware answer: serial, separator, model up to US, version,
 * separator, extra. Missing parts stay zero. */
static void splitFirmware(const unsigned char *data, unsigned long length, char *serial,
                          char *model, char *version, char *extra)
{
    /* The model starts at 17, after the serial and one separator. With a five-character model the
       0x1F is at 22, the version at 23 to 27, and the extra part at 29 to 34, with the byte at 28
       skipped. */
    unsigned long end = 17, i;
    memcpy(serial, data, 16);
    while (end < length && data[end] != 0x1F)
        end++;
    /* The copy stops at MODEL_MAX while end keeps the true place of the separator, so a long model
       name does not shift the parts after it. */
    for (i = 17; i < end && i - 17 < MODEL_MAX; i++)
        model[i - 17] = (char)data[i];
    if (end + 1 < length)
        memcpy(version, data + end + 1, 5);
    if (end + 7 < length)
        memcpy(extra, data + end + 7, 6);
}

void WINAPI KPM_GetFWInfo(char *serial, char *model, char *version, char *extra,
                          unsigned long *status)
{
    /* splitFirmware writes no terminators and leaves missing parts alone, so these buffers must
       start zeroed. Each has one byte more than its longest content. */
    char s[17] = "", m[MODEL_MAX + 1] = "", v[6] = "", x[7] = "";
    unsigned long result, length;
    ENTER(status);
    result = CMD_Exchange("MT03", "", SharedLengthFormGet(), &length);
    if (result == KPM_OK)
        result = CMD_FinalEot();
    if (result == KPM_OK) {
        splitFirmware(PP_AnswerBuffer, length, s, m, v, x);
        /* An answer without the extra part is completed through the standard command PP_GetInfo.
           info is one byte longer than the size passed, so it stays terminated. */
        if (x[0] == 0) {
            char info[101] = "";
            int r = PP_GetInfo("00", info, 100);
            TRACE_Write(1, __func__, __LINE__, "PP_GetInfo[%d]: 00 [%s]", r, info);
            if (r != STD_OK) {
                /* A failure of the standard command is reported as 2000 plus its code, and then
                   none of the outputs is written. */
                result = 2000 + (unsigned long)r;
            } else {
                /* A model found in the first answer is kept. Otherwise it comes from offsets 20 to
                   39, ending at a zero or ';' and with spaces dropped, so "AB 12;" becomes "AB12". */
                if (m[0] == 0) {
                    int i, n = 0;
                    for (i = 20; i < 40 && info[i] && info[i] != ';'; i++)
                        if (info[i] != ' ' && n < MODEL_MAX)
                            m[n++] = info[i];
                }
                /* The version gets a placeholder only if it was missing, while the extra part gets
                   one whenever this branch runs, because its absence is what led here. */
                if (v[0] == 0)
                    memcpy(v, "V?.??", 5);
                memcpy(x, "??????", 6);
            }
        }
    }
    /* Each output may be NULL and none gets a terminator. The others have a fixed width, but the
       end of model shows only in a buffer that was cleared beforehand. */
    if (result == KPM_OK) {
        if (serial) memcpy(serial, s, 16);
        if (model) memcpy(model, m, strlen(m));
        if (version) memcpy(version, v, 5);
        if (extra) memcpy(extra, x, 6);
    }
    LEAVE(result, status);
}

static void copyField16(char *out, const unsigned char *data)
{
    if (out)
        CMD_CopyText(out, data, 16);
}

void WINAPI KPM_GetFWInfoEx(char *a, char *b, char *c, unsigned long *status)
{
    unsigned long result, length;
    ENTER(status);
    result = CMD_Exchange("PP00", "", SharedLengthFormGet(), &length);
    if (result == KPM_OK) {
        /* The answer is read as three slices of 16 characters; a NULL output skips its slice. */
        copyField16(a, PP_AnswerBuffer);
        copyField16(b, PP_AnswerBuffer + 16);
        copyField16(c, PP_AnswerBuffer + 32);
    }
    LEAVE(result, status);
}

/* Sends "PP00" with the digit 0 or 1 and hands out the whole answer as one text, whereas
   KPM_GetFWInfoEx sends it without data and splits the answer. */
void WINAPI KPM_FWInfoGet(long index, char *text, unsigned long *status)
{
    char data[4];
    unsigned long result, length;
    ENTER(status);
    if (index != 0 && index != 1) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    snprintf(data, sizeof data, "%d", (int)index);
    result = CMD_Exchange("PP00", data, SharedLengthFormGet(), &length);
    if (result == KPM_OK && text)
        CMD_CopyText(text, PP_AnswerBuffer, length);
    LEAVE(result, status);
}

/* "PP03" answered by "PP04" and a final EOT: kind, then the clock text. */
static unsigned long readClock(const char *data, char *kind, char *text)
{
    unsigned long result, length;
    /* The answer has a different code from the request, so sending and receiving are separate
       calls here instead of one CMD_Exchange, which takes a single code. */
    MESSAGE_Send("PP03", (const unsigned char *)data, 0, SharedLengthFormGet(), &result);
    if (result != KPM_OK)
        return result;
    length = MESSAGE_Receive("PP04", PP_AnswerBuffer, sizeof PP_AnswerBuffer, &result);
    if (result == KPM_OK)
        result = CMD_FinalEot();
    if (result == KPM_OK) {
        if (kind)
            *kind = (char)PP_AnswerBuffer[0];
        /* The text is what follows the first character. The tests on length keep length - 1 from
           wrapping to a huge unsigned value when the answer is empty. */
        if (text)
            CMD_CopyText(text, PP_AnswerBuffer + (length ? 1 : 0), length ? length - 1 : 0);
    }
    return result;
}

void WINAPI KPM_GetRTC(char *kind, char *text, unsigned long *status)
{
    ENTER(status);
    LEAVE(readClock("", kind, text), status);
}

void WINAPI KPM_RTCGet(unsigned char mode, char *kind, char *text, unsigned long *status)
{
    char data[2] = { (char)('0' + mode), 0 };
    ENTER(status);
    if (mode > 1) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    LEAVE(readClock(data, kind, text), status);
}

/* Bluetooth and interface answers: a result character, then text. */
static unsigned long resultExchange(const char *code, const char *data, char *result, char *text)
{
    unsigned long status, length;
    /* Passes a fixed 1 where the other exchanges in this module pass SharedLengthFormGet(). */
    status = CMD_Exchange(code, data, 1, &length);
    if (status == KPM_OK) {
        if (result)
            *result = (char)PP_AnswerBuffer[0];
        if (text)
            CMD_CopyText(text, PP_AnswerBuffer + (length ? 1 : 0), length ? length - 1 : 0);
    }
    return status;
}

/* Expects a group already checked by btAddressCheck, so the last line stands for group '1'. */
static int btItemValid(char group, char item)
{
    if (group == '0')
        return item == '2' || item == '3' || item == '4' || item == ';';
    return item == '1' || item == '2' || item == '3';
}

/* KPM_OK for a known group and item, else the error of the first bad one. */
static unsigned long btAddressCheck(char group, char item)
{
    if (group != '0' && group != '1')
        return PP_PARAM_ERROR(1);
    return btItemValid(group, item) ? KPM_OK : PP_PARAM_ERROR(2);
}

/* Group and item alone make "BT01" a query; KPM_BT_InformationSet sends the same two characters
   followed by the new value. */
void WINAPI KPM_BT_InformationGet(char group, char item, char *result, char *text,
                                  unsigned long *status)
{
    char data[3] = { group, item, 0 };
    unsigned long check;
    ENTER(status);
    check = btAddressCheck(group, item);
    if (check != KPM_OK) {
        LEAVE(check, status);
        return;
    }
    LEAVE(resultExchange("BT01", data, result, text), status);
}

void WINAPI KPM_BT_InformationSet(char group, char item, const char *value, char *result,
                                  char *text, unsigned long *status)
{
    char *data;
    unsigned long outcome;
    ENTER(status);
    outcome = btAddressCheck(group, item);
    if (outcome != KPM_OK) {
        LEAVE(outcome, status);
        return;
    }
    /* An empty value is refused because the request would then be the same as the query sent by
       KPM_BT_InformationGet. */
    if (!value || !value[0]) {
        LEAVE(PP_PARAM_ERROR(3), status);
        return;
    }
    /* Built in the shared request buffer because value has no length limit of its own; snprintf
       cuts it to the room left after group and item. */
    data = (char *)PP_RequestBuffer;
    data[0] = group;
    data[1] = item;
    snprintf(data + 2, PP_BUFFER_SIZE - 2, "%s", value);
    outcome = resultExchange("BT01", data, result, text);
    LEAVE(outcome, status);
}

void WINAPI KPM_BT_PairListManagement(char operation, char *result, char *text,
                                      unsigned long *status)
{
    ENTER(status);
    if (operation != 'C') {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    LEAVE(resultExchange("BT02", "C", result, text), status);
}

void WINAPI KPM_BT_PairExclusiveGet(char *text, char *result, unsigned long *status)
{
    ENTER(status);
    if (!text || !result) {
        LEAVE(PP_PARAM_ERROR(!text ? 1 : 2), status);
        return;
    }
    LEAVE(resultExchange("BT03", "", result, text), status);
}

void WINAPI KPM_BT_PairExclusiveSet(const char *address, char *result, unsigned long *status)
{
    ENTER(status);
    if (!address) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    /* The address must have exactly 12 characters. NULL was refused above, so strlen has a string
       to work on. */
    if (strlen(address) != 12) {
        LEAVE(PP_LENGTH_ERROR(1), status);
        return;
    }
    if (!result) {
        LEAVE(PP_PARAM_ERROR(2), status);
        return;
    }
    LEAVE(resultExchange("BT03", address, result, NULL), status);
}

void WINAPI KPM_InterfaceConfig(char interfaceCode, char *result, unsigned long *status)
{
    char data[2] = { interfaceCode, 0 };
    ENTER(status);
    /* The codes are the characters '0' to '3', not the numbers 0 to 3. */
    if (interfaceCode < '0' || interfaceCode > '3') {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    LEAVE(resultExchange("IF01", data, result, NULL), status);
}

void WINAPI KPM_PENALTY_ChallengeRequest(unsigned char index, unsigned char *state,
                                         unsigned char *challenge, unsigned long *status)
{
    char data[4];
    unsigned long result, length;
    ENTER(status);
    if (index > 100 || !state || !challenge) {
        LEAVE(index > 100 ? PP_PARAM_ERROR(1) : !state ? PP_PARAM_ERROR(2) : PP_PARAM_ERROR(3),
              status);
        return;
    }
    *state = 255;
    /* state was set to 255 just before, so the caller still finds 255 there if the exchange fails.
       An index of 7 becomes "07", and 100 becomes "100", which with its terminator fills data. */
    snprintf(data, sizeof data, "%02d", index);
    result = CMD_Exchange("MT30", data, SharedLengthFormGet(), &length);
    if (result == KPM_OK) {
        *state = (unsigned char)(PP_AnswerBuffer[0] - '0');
        /* The 128 bytes after the state digit are copied as they are, without a terminator. */
        memcpy(challenge, PP_AnswerBuffer + 1, 128);
    }
    LEAVE(result, status);
}

void WINAPI KPM_PENALTY_ChallengeAnswer(unsigned char index, const char *answer,
                                        unsigned long *status)
{
    char *data = (char *)PP_RequestBuffer;
    ENTER(status);
    if (index > 100 || !answer) {
        LEAVE(index > 100 ? PP_PARAM_ERROR(1) : PP_PARAM_ERROR(2), status);
        return;
    }
    /* An empty answer sends "MT30" with no data at all, so the index is checked but not sent. */
    if (!answer[0]) {
        LEAVE(CMD_AckOnly("MT30", NULL), status);
        return;
    }
    /* The 4 covers an index of up to three digits and the terminator, so an answer that passes is
       not cut by snprintf. */
    if (strlen(answer) + 4 > PP_BUFFER_SIZE) {
        LEAVE(PP_LENGTH_ERROR(2), status);
        return;
    }
    snprintf(data, PP_BUFFER_SIZE, "%02d%s", index, answer);
    LEAVE(CMD_AckOnly("MT30", data), status);
}
