/* Device report, master-key presence test and the device's log area
 * (numbered records and images the application stores on the device). */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pinpad/hpinpad.h"
#include "pinpad/hpinpad_device.h"
#include "pinpad/ppcommand.h"
#include "pinpad/ppdevinfo.h"
#include "pinpad/ppmessage.h"
#include "pinpad/ppport.h"
#include "pinpad/ppstatus.h"
#include "pinpad/pptrace.h"

#define TWO_BYTE_LENGTHS  1
#define LOG_ITEM_MAX      1024
#define REPORT_TIMEOUT    180000
#define TRAILER_WAIT      200

#define ENTER(status)  PP_FRAME frame; \
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_NORMAL, 0, (status))) return
#define LEAVE(result, status) FRAME_Leave(&frame, (result), (status))

/* ---- master key ----------------------------------------------------------- */

void DEV_CheckMasterKey(unsigned char index, unsigned long *status)
{
    char data[4];
    unsigned long result;
    ENTER(status);
    if (index == 255) {
        LEAVE(ERROR_CHECK_MK_INDEX, status);
        return;
    }
    snprintf(data, sizeof data, "%03u", (unsigned)index);
    result = CMD_AckOnly("PP01", data);
    if (result == KPM_OK) {
        unsigned long length = MESSAGE_Receive("PP02", PP_AnswerBuffer, sizeof PP_AnswerBuffer,
                                               &result);
        if (result == KPM_OK)
            result = CMD_FinalEot();
        if (result == KPM_OK)
            result = length > 0 && PP_AnswerBuffer[0] == 'F' ? KPM_OK : ERROR_MK_NOT_LOADED;
    }
    LEAVE(result, status);
}

/* ---- report --------------------------------------------------------------- */

static int textGiven(const char *text)
{
    return text && *text;
}

/* "00" then 0x1F + text for each of name, company and project; empty when
 * none is given. Texts are cut so the request stays inside its buffer. */
static void reportRequest(const char *name, const char *company, const char *project,
                          char *request, size_t size)
{
    const char *texts[3] = { name, company, project };
    size_t used = 0;
    int i;
    request[0] = 0;
    if (!textGiven(name) && !textGiven(company) && !textGiven(project))
        return;
    used = (size_t)snprintf(request, size, "00");
    for (i = 0; i < 3 && used + 1 < size; i++) {
        request[used++] = 0x1F;
        request[used] = 0;
        if (textGiven(texts[i]))
            used += (size_t)snprintf(request + used, size - used, "%s", texts[i]) ;
        if (used >= size)
            used = size - 1;
    }
}

/* ---- module items ----------------------------------------------------------- */

#define INFO_RECORD_SIZE 106
#define MODULE_COUNT     20

/* Appends "key:value;" when it fits with the terminating zero; every ';'
 * of the value becomes '_'. 0 when it does not fit. */
static int appendItem(char *text, unsigned long size, unsigned long *used, const char *key,
                      const char *value)
{
    size_t k = strlen(key), v = strlen(value), i;
    if (*used + k + 1 + v + 1 + 1 > size)
        return 0;
    memcpy(text + *used, key, k);
    text[*used + k] = ':';
    for (i = 0; i < v; i++)
        text[*used + k + 1 + i] = value[i] == ';' ? '_' : value[i];
    *used += k + 1 + v;
    text[(*used)++] = ';';
    text[*used] = 0;
    return 1;
}

/* The first five texts of a module's information record, joined. */
static void moduleValue(const unsigned char *record, char *value, size_t size)
{
    static const int offsets[5] = { 0, 21, 42, 63, 68 };
    int i;
    value[0] = 0;
    for (i = 0; i < 5; i++)
        strncat(value, (const char *)record + offsets[i], size - strlen(value) - 1);
}

/* MD items of modules 0 to 19 (inside the caller's frame, with the
 * standard session open). 0 when an item did not fit. */
static int appendModuleItems(char *text, unsigned long size, unsigned long *used)
{
    unsigned char record[INFO_RECORD_SIZE], previous[INFO_RECORD_SIZE];
    char key[8], value[128];
    int module, havePrevious = 0;
    for (module = 0; module < MODULE_COUNT; module++) {
        unsigned long result;
        DEV_GetInfo((unsigned char)module, record, &result);
        if (result == 2011 || result == 2034)
            break;
        if (result != KPM_OK)
            continue;   /* 2022, 2031 and other failures leave the module out */
        if (havePrevious && memcmp(record, previous, sizeof record) == 0)
            break;
        memcpy(previous, record, sizeof record);
        havePrevious = 1;
        snprintf(key, sizeof key, "MD%02d", module);
        moduleValue(record, value, sizeof value);
        if (!appendItem(text, size, used, key, value))
            return 0;
    }
    return 1;
}

/* The device's report, then ';' and the module items when they fit; the
 * last ';' goes. */
static void addModuleItems(char *report, unsigned long size, unsigned long *length)
{
    unsigned long used = *length;
    if (SharedOperationModeGet() == 128 || used + 2 > size)
        return;
    report[used++] = ';';
    report[used] = 0;
    appendModuleItems(report, size, &used);
    if (used > 0 && report[used - 1] == ';')
        report[--used] = 0;
    *length = used;
}

void WINAPI PP_FullInfo(char *report, unsigned long *size, const char *name, const char *company,
                        const char *project, unsigned long *status)
{
    char request[600];
    unsigned long result, length = 0;
    ENTER(status);
    if (!report || !size) {
        LEAVE(!report ? PP_PARAM_ERROR(1) : PP_PARAM_ERROR(2), status);
        return;
    }
    reportRequest(name, company, project, request, sizeof request);
    TRACE_Write(1, "PP_TorvenFull", __LINE__, "IN");
    PP_ResponseTimeout = REPORT_TIMEOUT;
    result = CMD_Exchange("TORVEN", request, SharedLengthFormGet(), &length);
    PP_ResponseTimeout = PP_RESPONSE_TIMEOUT;
    if (result == KPM_OK && length == 0)
        result = ERROR_MESSAGE_PROTOCOL;
    if (result == KPM_OK) {
        /* The device's text goes to the caller only when it fits. */
        if (length + 1 > *size) {
            *size = 0;
            LEAVE(ERROR_VALUE_OUT_OF_RANGE, status);
            return;
        }
        memcpy(report, PP_AnswerBuffer, length);
        report[length] = 0;
        addModuleItems(report, *size, &length);
        *size = length;
    } else {
        if (result == ERROR_MESSAGE_PROTOCOL) {
            unsigned long ignored;
            PORT_Purge(&ignored);
        }
        *size = 0;
    }
    LEAVE(result, status);
}

/* ---- log area ------------------------------------------------------------- */

static void logIdentifier(int image, unsigned int number, unsigned char id[2])
{
    if (image) {
        id[0] = 'E';
        id[1] = (unsigned char)number;
    } else {
        id[0] = (unsigned char)('0' + number / 10);
        id[1] = (unsigned char)('0' + number % 10);
    }
}

void WINAPI KPM_LOG_FreeSpace_Get(long *space, unsigned long *status)
{
    unsigned long result, length;
    ENTER(status);
    if (!space) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    result = CMD_Exchange("SD01", "", TWO_BYTE_LENGTHS, &length);
    if (result == KPM_OK)
        *space = atol((const char *)PP_AnswerBuffer);
    LEAVE(result, status);
}

/* Argument codes of the inner write and read follow their own positions
 * (data 3, length 4); the exports report them one lower. */
static unsigned long logWrite(int image, unsigned int number, const unsigned char *data,
                              unsigned long length)
{
    static unsigned char request[2 + LOG_ITEM_MAX];
    unsigned long result;
    if (!data)
        return PP_PARAM_ERROR(3);
    if (length > LOG_ITEM_MAX)
        return PP_PARAM_ERROR(4);
    logIdentifier(image, number, request);
    memcpy(request + 2, data, length);
    MESSAGE_Send("SD02", request, 2 + length, TWO_BYTE_LENGTHS, &result);
    if (result != KPM_OK)
        return result;
    if (MESSAGE_Receive("SD02", PP_AnswerBuffer, sizeof PP_AnswerBuffer, &result) == 0
        && result == KPM_OK)
        result = ERROR_MESSAGE_PROTOCOL;
    if (result == KPM_OK && PP_AnswerBuffer[0] != '0')
        result = 2162UL + PP_AnswerBuffer[0];
    return result;
}

/* Collects the "SD03" frames of one item; the item goes to the caller only
 * whole, and only when it fits the caller's capacity. */
static unsigned long logReadItem(const unsigned char id[2], unsigned char *data,
                                 unsigned long *length, unsigned long capacity)
{
    static unsigned char item[LOG_ITEM_MAX];
    static unsigned char frameData[PP_BUFFER_SIZE];
    unsigned long result, used = 0, n;
    if (!data)
        return PP_PARAM_ERROR(3);
    if (!length)
        return PP_PARAM_ERROR(4);
    if (capacity > LOG_ITEM_MAX)
        capacity = LOG_ITEM_MAX;
    MESSAGE_Send("SD03", id, 2, TWO_BYTE_LENGTHS, &result);
    if (result != KPM_OK)
        return result;
    for (;;) {
        n = MESSAGE_Receive("SD03", frameData, sizeof frameData, &result);
        if (result != KPM_OK)
            return result;
        if (n == 1 && frameData[0] == PP_EOT)
            break;
        if (n == 0)
            return ERROR_MESSAGE_PROTOCOL;
        if (frameData[0] != '0') {
            unsigned char trailer;
            unsigned long ignored;
            PORT_GetByte(&trailer, TRAILER_WAIT, &ignored);
            return 2152UL + frameData[0];
        }
        if (used + n - 1 > capacity)
            return PP_LENGTH_ERROR(3);
        memcpy(item + used, frameData + 1, n - 1);
        used += n - 1;
    }
    memcpy(data, item, used);
    *length = used;
    return KPM_OK;
}

static unsigned long logRead(int image, unsigned int number, unsigned char *data,
                             unsigned long *length)
{
    unsigned char id[2];
    logIdentifier(image, number, id);
    return logReadItem(id, data, length, LOG_ITEM_MAX);
}

static unsigned long exportCode(unsigned long result)
{
    return (result >= 1075 && result <= 1099) || (result >= 1050 && result <= 1074)
         ? result - 1 : result;
}

void WINAPI KPM_LOG_Write(unsigned char number, const unsigned char *data, unsigned long length,
                          unsigned long *status)
{
    ENTER(status);
    if (number > 99) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    LEAVE(exportCode(logWrite(0, number, data, length)), status);
}

void WINAPI KPM_LOG_Read(unsigned char number, unsigned char *data, unsigned long *length,
                         unsigned long *status)
{
    ENTER(status);
    if (number > 99) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    LEAVE(exportCode(logRead(0, number, data, length)), status);
}

void WINAPI KPM_LOG_IMG_Write(unsigned long number, const unsigned char *data,
                              unsigned long length, unsigned long *status)
{
    ENTER(status);
    if (number > 255) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    LEAVE(exportCode(logWrite(1, number, data, length)), status);
}

void WINAPI KPM_LOG_IMG_Read(unsigned long number, unsigned char *data, unsigned long *length,
                             unsigned long *status)
{
    ENTER(status);
    if (number > 255) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    LEAVE(exportCode(logRead(1, number, data, length)), status);
}

void WINAPI KPM_LOG_IMG_Delete(unsigned long number, unsigned long *status)
{
    unsigned char id[2];
    unsigned long result;
    ENTER(status);
    if (number > 255) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    logIdentifier(1, number, id);
    MESSAGE_Send("SD04", id, 2, SharedLengthFormGet(), &result);
    if (result == KPM_OK
        && MESSAGE_Receive("SD04", PP_AnswerBuffer, sizeof PP_AnswerBuffer, &result) == 0
        && result == KPM_OK)
        result = ERROR_MESSAGE_PROTOCOL;
    if (result == KPM_OK && PP_AnswerBuffer[0] != '0')
        result = ERROR_LOG_READ_FILE_NOT_FOUND;
    LEAVE(result, status);
}

/* ---- physical information (area "F" of the log) ----------------------------- */

static void physicalInfo(const char *name, unsigned char entry, unsigned char *data,
                         unsigned long *length, unsigned long *status)
{
    PP_FRAME frame;
    unsigned char id[2] = { 'F', entry };
    unsigned long result;
    if (!FRAME_EnterMode(&frame, name, __LINE__, PP_FRAME_NORMAL, 0, status))
        return;
    result = logReadItem(id, data, length, length ? *length : 0);
    if (result >= 1050 && result <= 1099)
        result--;
    FRAME_Leave(&frame, result, status);
}

void DEV_FRAME_Physical_Info(unsigned char *data, unsigned long *length, unsigned long *status)
{
    physicalInfo(__func__, 0, data, length, status);
}

void DEV_SEAL_Physical_Info(unsigned char *data, unsigned long *length, unsigned long *status)
{
    physicalInfo(__func__, 1, data, length, status);
}
