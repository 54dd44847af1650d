/* Device information queries: system and package versions. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "pinpad/hpinpad.h"
#include "pinpad/ppcommand.h"
#include "pinpad/ppstatus.h"
#include "pinpad/ppmessage.h"
#include "pinpad/ppstd.h"
#include "pinpad/pptrace.h"
#include "pinpad/ppdevinfo.h"

/* Runs its own call frame so that it works from outside an export or nested. */
void DEV_SYS_DeviceVersionGet(char *text, unsigned long *status)
{
    PP_FRAME frame;
    unsigned long result, length;
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_NORMAL, 0, status))
        return;
    /* The answer repeats the letter R before the version text. The length is tested first, so an
       empty answer is refused without reading what an earlier exchange left in PP_AnswerBuffer. A
       null text still runs the query, and just the status comes back. */
    result = CMD_Exchange("PPVE", "R", SharedLengthFormGet(), &length);
    if (result == KPM_OK) {
        if (length > 0 && PP_AnswerBuffer[0] == 'R') {
            if (text)
                CMD_CopyText(text, PP_AnswerBuffer + 1, length - 1);
        } else {
            result = PP_PARAM_ERROR(1);
        }
    }
    FRAME_Leave(&frame, result, status);
}

void WINAPI KPM_SYS_DevicePackageGet(char *text, unsigned long *status)
{
    DEV_SYS_DeviceVersionGet(text, status);
}

/* ---- general information, keys, processor, hashes, versions ------------- */

#define DEV_ENTER(status)  PP_FRAME frame; \
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_NORMAL, 0, (status))) return
/* Does not return, so a refusal branch needs its own return after it. The result argument is
   evaluated before FRAME_Leave is entered, which lets an exchange written inside the call run
   while the frame is still open. */
#define DEV_LEAVE(result, status) FRAME_Leave(&frame, (result), (status))

/* Offsets of the six texts of the 106-byte information record. */
static const struct { int offset, width, from, count; } s_infoFields[6] = {
    { 0, 21, 0, 20 }, { 21, 21, 20, 20 }, { 42, 21, 40, 20 }, { 63, 5, 60, 4 },
    { 68, 17, 64, 16 }, { 85, 21, 80, 20 },
};

/* Copies a slice of info, cut to what the string holds: with 30 characters, from 20 and count 20
   give 10 bytes. No terminator is written; DEV_GetInfo zeroes the record first, and each width in
   the table is one more than its count. */
static void copyField(unsigned char *record, int field, const char *info, int from, int count)
{
    size_t available = strlen(info) > (size_t)from ? strlen(info) - (size_t)from : 0;
    if ((size_t)count > available)
        count = (int)available;
    memcpy(record + s_infoFields[field].offset, info + from, (size_t)count);
}

/* Runs inside its caller's frame, with the standard-layer session open. */
void DEV_GetInfo(unsigned char index, unsigned char *record, unsigned long *status)
{
    char number[4], info[256];
    int r, field;
    /* The number is sent as two digits, so 100 and above are refused before the query. */
    if (index >= 100) {
        *status = PP_PARAM_ERROR(1);
        return;
    }
    snprintf(number, sizeof number, "%02d", index);
    memset(info, 0, sizeof info);
    r = PP_GetInfo(number, info, 100);
    TRACE_Write(0, __func__, __LINE__, "PP_GetInfo[%d]: [%s] [%s]", r, number, info);
    TRACE_Write(1, __func__, __LINE__, "PP_GetInfo[%d]: [%s] [%s]", r, number, info);
    if (r != 0) {
        *status = 2000UL + (unsigned long)r;
        return;
    }
    if (!record) {
        *status = KPM_OK;
        return;
    }
    memset(record, 0, 106);
    copyField(record, 0, info, 0, 20);
    copyField(record, 1, info, 20, 20);
    /* For a nonzero index the two characters at 40 are not part of the third text: 00 there ends
       the record after two fields. Otherwise that text is the 18 characters from 42 to 59, where
       index 0 takes 40 to 59. */
    if (index != 0 && strncmp(info + 40, "00", 2) == 0) {
        *status = KPM_OK;
        return;
    }
    for (field = 2; field < 6; field++) {
        int from = s_infoFields[field].from, count = s_infoFields[field].count;
        if (field == 2 && index != 0) {
            from = 42;
            count = 18;
        }
        copyField(record, field, info, from, count);
    }
    *status = KPM_OK;
}

void WINAPI KPM_GetInfo(unsigned char index, unsigned char *record, unsigned long *status)
{
    unsigned long result = KPM_OK;
    DEV_ENTER(status);
    DEV_GetInfo(index, record, &result);
    DEV_LEAVE(result, status);
}

void WINAPI KPM_EMV_ModuleInfoGet(unsigned char index, unsigned char *record,
                                  unsigned long *status)
{
    unsigned long result = KPM_OK;
    DEV_ENTER(status);
    DEV_GetInfo(index, record, &result);
    DEV_LEAVE(result, status);
}

/* Exchanges a command and copies the answer, after the final EOT when one is expected; a failure
   of either leaves text untouched. No size is passed, so the caller's buffer must hold the whole
   answer, plus one byte when terminate is set. A null text skips the copy. */
static unsigned long copyAnswer(const char *code, const char *data, char *text, int finalEot,
                                int terminate)
{
    unsigned long result, length = 0;
    result = CMD_Exchange(code, data, SharedLengthFormGet(), &length);
    if (result == KPM_OK && finalEot)
        result = CMD_FinalEot();
    if (result == KPM_OK && text) {
        memcpy(text, PP_AnswerBuffer, length);
        if (terminate)
            text[length] = 0;
    }
    return result;
}

void DEV_KEY_Identification_Get(unsigned char kind, unsigned char index, char *text,
                                unsigned long *status)
{
    char data[8];
    DEV_ENTER(status);
    if (kind > 2 || index >= 100 || !text) {
        DEV_LEAVE(kind > 2 ? PP_PARAM_ERROR(1) : index >= 100 ? PP_PARAM_ERROR(2)
                  : PP_PARAM_ERROR(3), status);
        return;
    }
    snprintf(data, sizeof data, "%d%02d", kind, index);
    DEV_LEAVE(copyAnswer("SK02", data, text, 0, 1), status);
}

void DEV_KEY_Identification_GetEx(unsigned long type, unsigned long slot, unsigned char index,
                                  char *text, unsigned long *status)
{
    char data[8];
    int typeValid = type == 1 || type == 2 || type == 3 || type == 4 || type == 7 || type == 8
                 || type == 34;
    DEV_ENTER(status);
    if (!typeValid || slot >= 5 || index >= 100 || !text) {
        DEV_LEAVE(!typeValid ? PP_PARAM_ERROR(1) : slot >= 5 ? PP_PARAM_ERROR(2)
                  : index >= 100 ? PP_PARAM_ERROR(3) : PP_PARAM_ERROR(4), status);
        return;
    }
    /* Type and slot go as single characters counted up from the digit 0: type 34 becomes R, so 34,
       3, 7 gives R307. */
    snprintf(data, sizeof data, "%c%c%02d", (char)('0' + type), (char)('0' + slot), index);
    DEV_LEAVE(copyAnswer("SK02", data, text, 0, 1), status);
}

void DEV_GetProcessorID(char *text, unsigned long *status)
{
    DEV_ENTER(status);
    DEV_LEAVE(copyAnswer("PP09", "", text, 1, 0), status);
}

void WINAPI KPM_GetProcessorID(char *text, unsigned long *status)
{
    DEV_GetProcessorID(text, status);
}

/* The kind is sent as the character '0' + kind, so the ranges stand for 0 to 6, A to F (17 to 22),
   X (40) and a to f (49 to 54). 255 is the one kind sent as no character. */
static int hashKindValid(unsigned char kind)
{
    return kind <= 6 || (kind >= 17 && kind <= 22) || kind == 40 || (kind >= 49 && kind <= 54)
        || kind == 255;
}

void DEV_GetHashes(unsigned char kind, char *text, unsigned long *status)
{
    char data[2] = { (char)('0' + kind), 0 };
    unsigned long result;
    DEV_ENTER(status);
    if (!hashKindValid(kind)) {
        DEV_LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    if (kind == 255)
        data[0] = 0;
    /* The longer wait covers this one command. The result is kept in a variable so that the normal
       timeout is back, after success and failure alike, before the frame is left. */
    PP_ResponseTimeout = 60000;
    result = copyAnswer("PP10", data, text, 1, 0);
    PP_ResponseTimeout = PP_RESPONSE_TIMEOUT;
    DEV_LEAVE(result, status);
}

void WINAPI KPM_GetHashes(unsigned char kind, char *text, unsigned long *status)
{
    DEV_GetHashes(kind, text, status);
}

void DEV_GetSystemVersion(unsigned char item, char *text, unsigned long *status)
{
    char data[2] = { (char)('0' + item), 0 };
    DEV_ENTER(status);
    /* Items 10 to 15 go out as the characters that follow 9, from : to ?. */
    DEV_LEAVE(item >= 16 ? PP_PARAM_ERROR(1) : copyAnswer("PP11", data, text, 1, 0), status);
}

void DEV_SYS_VersionGet(long item, char *text, unsigned long *status)
{
    char data[16];
    DEV_ENTER(status);
    /* Same command as DEV_GetSystemVersion, but with the number as at least five digits: 7 becomes
       00007. */
    snprintf(data, sizeof data, "%05ld", item);
    DEV_LEAVE(copyAnswer("PP11", data, text, 1, 0), status);
}
