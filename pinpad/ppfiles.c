/* Device file system: listing, reading, writing, deleting and the update of
 * an uploaded package. Transfers go in blocks of at most 1500 bytes and end
 * with a SHA-256 check of the whole content. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mbedtls/sha256.h>

#include "pinpad/hpinpad.h"
#include "pinpad/hpinpad_device.h"
#include "pinpad/ppcommand.h"
#include "pinpad/pphostcrypto.h"
#include "pinpad/ppmessage.h"
#include "pinpad/ppstatus.h"
#include "pinpad/pptrace.h"

/* Moves files between the host and the device with the commands FS01 to FS06 and turns the
   device's one-character results into library statuses. A transfer opens with FS01, passes its
   blocks through FS02 and closes with FS03, where the digest is exchanged; a listing opens, steps
   and closes through FS06 alone. Answers land in the shared PP_AnswerBuffer, so they must be used
   before the next exchange overwrites them. The exported functions open a frame with ENTER and
   pass every later exit through LEAVE. */
#define FS_BLOCK          1500
#define FS_LIST_TIMEOUT   20000
#define FS_UPDATE_TIMEOUT 10000
/* The list output has no size argument: a listing never grows past this. */
#define FS_LIST_CAPACITY  PP_BUFFER_SIZE

/* Declares the local frame that LEAVE refers to and returns when it cannot be entered, so it fits
   functions returning void and must stand before any LEAVE. */
#define ENTER(status)  PP_FRAME frame; \
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_NORMAL, 0, (status))) return
#define LEAVE(result, status) FRAME_Leave(&frame, (result), (status))

/* Statuses of the result characters '0'..'5' of each command; 0 in a slot
 * past the table means "not an error". */
static const unsigned long FS01_CODES[6] = { 0, ERROR_FS_INVALID_BLOCK, ERROR_FS_FILE_SYSTEM,
    ERROR_FS_FILE_ALREADY_OPEN, ERROR_FS_INVALID_NAME, ERROR_FS_INVALID_MODE };
static const unsigned long FS02_CODES[6] = { 0, ERROR_FS_INVALID_LENGTH, ERROR_FS_FILE_SYSTEM,
    ERROR_FS_INVALID_CALL, ERROR_FS_FILE_PROCESSING, 0 };
static const unsigned long FS03_CODES[6] = { 0, ERROR_FS_INVALID_CALL, ERROR_FS_INVALID_HASH,
    ERROR_FS_FILE_SYSTEM, ERROR_FS_INVALID_BLOCK, 0 };

/* Stops after width characters or at the first non-digit, since the fields of an answer have no
   terminator: "0200" with width 4 gives 200, "12A4" gives 12. Without any digit the value is 0. */
static unsigned long decimalText(const unsigned char *text, int width)
{
    unsigned long value = 0;
    int i;
    for (i = 0; i < width && text[i] >= '0' && text[i] <= '9'; i++)
        value = value * 10 + (unsigned long)(text[i] - '0');
    return value;
}

/* A character outside '0'..'5' comes back as KPM_OK, so this result alone does not prove that the
   device answered '0'. */
static unsigned long resultStatus(const unsigned long *codes, unsigned char c)
{
    return c >= '0' && c <= '5' ? codes[c - '0'] : KPM_OK;
}

/* The 8 is the size of the two 32-bit numbers in bytes. They live on this stack frame, so a
   callback that wants them later must copy them. */
static void reportProgress(unsigned long block, unsigned long count)
{
    uint32_t numbers[2] = { (uint32_t)block, (uint32_t)count };
    if (PP_EventCallback)
        PP_EventCallback(1, 8, numbers, NULL, NULL);
}

/* Turns an empty answer into a protocol error, so after KPM_OK the caller may read
   PP_AnswerBuffer[0] and subtract 1 from length. */
static unsigned long fsExchange(const char *code, const char *data, unsigned long *length)
{
    unsigned long result = CMD_Exchange(code, data, SharedLengthFormGet(), length);
    if (result == KPM_OK && *length == 0)
        result = ERROR_MESSAGE_PROTOCOL;
    return result;
}

/* Returns 1 with digest filled, or 0 with digest untouched when the file cannot be opened or read. */
int FS_FileDigest(const char *path, unsigned char digest[32])
{
    FILE *file = fopen(path, "rb");
    unsigned char chunk[4096];
    size_t n;
    mbedtls_sha256_context sha;
    if (!file)
        return 0;
    mbedtls_sha256_init(&sha);
    mbedtls_sha256_starts(&sha, 0);
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        mbedtls_sha256_update(&sha, chunk, n);
    /* fread gives 0 at the end of the file and on an error alike; ferror tells them apart and must
       be asked before fclose. From here on n is the success flag. */
    n = ferror(file) ? 0 : 1;
    fclose(file);
    if (n)
        mbedtls_sha256_finish(&sha, digest);
    mbedtls_sha256_free(&sha);
    return (int)n;
}

/* ---- listing ----------------------------------------------------------- */

/* Appends one "FS06" entry; 0 when the list capacity would be passed. */
static int appendEntry(char *list, size_t *used, char separator, char terminator,
                       const unsigned char *answer, unsigned long length)
{
    char hex[41];
    /* Byte 0 is the result, byte 1 the type, bytes 2 to 21 become 40 hexadecimal digits and the
       rest is the name. An answer of 30 bytes has a name of 8 and needs 1 + 1 + 40 + 1 + 8 + 1 =
       52 characters. */
    unsigned long nameLength = length > 22 ? length - 22 : 0;
    size_t need = 1 + 1 + 40 + 1 + nameLength + 1;
    /* Tested before anything is written, so a refused entry leaves list and used as they were. */
    if (length < 22 || *used + need + 1 > FS_LIST_CAPACITY)
        return 0;
    HEX_FromBinary(answer + 2, hex, 40);
    list[(*used)++] = answer[1] == '0' ? 'D' : 'F';
    list[(*used)++] = separator;
    memcpy(list + *used, hex, 40);
    *used += 40;
    list[(*used)++] = separator;
    memcpy(list + *used, answer + 22, nameLength);
    *used += nameLength;
    list[(*used)++] = terminator;
    return 1;
}

/* Fetches one entry per exchange until the device answers something other than '0'. The top bit of
   the result marks a failed exchange, after which directoryList must not send the close; errors
   without that bit still lead to a close. */
static unsigned long listEntries(char separator, char terminator, char *list)
{
    unsigned long result = KPM_OK, length;
    size_t used = 0;
    for (;;) {
        /* The longer wait covers this one exchange and is taken back before any return, because
           PP_ResponseTimeout is shared with other commands. */
        PP_ResponseTimeout = FS_LIST_TIMEOUT;
        result = CMD_Exchange("FS06", "1", SharedLengthFormGet(), &length);
        PP_ResponseTimeout = PP_RESPONSE_TIMEOUT;
        if (result != KPM_OK)
            return result | 0x80000000UL;   /* exchange error: no close */
        if (length == 0)
            return ERROR_MESSAGE_PROTOCOL | 0x80000000UL;
        switch (PP_AnswerBuffer[0]) {
        case '0':
            /* The length separates the two reasons for a 0: below 22 bytes the answer lacks its
               fixed part, otherwise the list is full. */
            if (!appendEntry(list, &used, separator, terminator, PP_AnswerBuffer, length))
                return length < 22 ? ERROR_MESSAGE_PROTOCOL : PP_LENGTH_ERROR(5);
            continue;
        case '1': result = ERROR_FS_INVALID_PARAMETER; break;
        case '3': case '4': result = ERROR_FS_INVALID_CALL; break;
        default: result = KPM_OK; break;   /* '2' and unknown: the end of the list */
        }
        /* The break statements above leave the switch, this one the loop; a stored entry skips it
           through continue. */
        break;
    }
    if (used > 0)
        list[used - 1] = 0;
    return result;
}

static void directoryList(const char *path, char separator, char terminator,
                          unsigned char *digit, char *list, unsigned long *status,
                          unsigned long digitCode, unsigned long listCode)
{
    char request[300];
    unsigned long result, length;
    ENTER(status);
    /* The leading '0' and the string end take 2 of the 300 bytes, so a path of 298 characters just
       fits. */
    if (!path || !*path || strlen(path) > sizeof request - 2) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    if (!digit || !list) {
        LEAVE(!digit ? digitCode : listCode, status);
        return;
    }
    snprintf(request, sizeof request, "0%s", path);
    result = fsExchange("FS06", request, &length);
    if (result == KPM_OK) {
        *digit = (unsigned char)(PP_AnswerBuffer[0] - '0');
        if (PP_AnswerBuffer[0] == '1')
            result = ERROR_FS_INVALID_PARAMETER;
        else if (PP_AnswerBuffer[0] >= '2' && PP_AnswerBuffer[0] <= '4')
            result = ERROR_FS_INVALID_CALL;
    }
    if (result == KPM_OK) {
        result = listEntries(separator, terminator, list);
        if (result & 0x80000000UL) {
            LEAVE(result & 0x7FFFFFFFUL, status);
            return;
        }
        /* The close is also sent after a listing error without the top bit. Its outcome goes to
           digit and does not change the status. */
        if (fsExchange("FS06", "2", &length) == KPM_OK)
            *digit = (unsigned char)(PP_AnswerBuffer[0] - '0');
    }
    LEAVE(result, status);
}

void WINAPI KPM_FS_DirectoryListEx(const char *path, char separator, char terminator,
                                   unsigned char *digit, char *list, unsigned long *status)
{
    directoryList(path, separator, terminator, digit, list, status, PP_PARAM_ERROR(4),
                  PP_PARAM_ERROR(5));
}

void WINAPI KPM_FS_DirectoryList(const char *path, unsigned char *digit, char *list,
                                 unsigned long *status)
{
    /* This form has no separator parameters, so digit and list are parameters 2 and 3 here instead
       of 4 and 5. */
    directoryList(path, ':', 0, digit, list, status, PP_PARAM_ERROR(2), PP_PARAM_ERROR(3));
}

/* ---- reading ------------------------------------------------------------ */

static unsigned long readBlocks(FILE *file, unsigned long count)
{
    unsigned long block, result, length, n;
    for (block = 1; block <= count; block++) {
        if ((result = fsExchange("FS02", "", &length)) != KPM_OK)
            return result;
        if ((result = resultStatus(FS02_CODES, PP_AnswerBuffer[0])) != KPM_OK
            || PP_AnswerBuffer[0] != '0')
            return result;
        /* The announced block length must lie inside the answer. */
        if (length < 5)
            return ERROR_FS_INVALID_LENGTH;
        n = (unsigned long)decimalText(PP_AnswerBuffer + 1, 4);
        /* An answer is '0', four length digits and the data; the check above keeps length - 5 from
           wrapping. With a length of 505, "0500" passes and "0501" is refused. */
        if (n > FS_BLOCK || n > length - 5)
            return ERROR_FS_INVALID_LENGTH;
        if (fwrite(PP_AnswerBuffer + 5, 1, n, file) != n)
            return ERROR_FS_FILE_PROCESSING;
        reportProgress(block, count);
    }
    return KPM_OK;
}

/* Compares the device's digest with one computed from the file on disk, which covers the transfer
   and the writing. The host file must be closed first, or data still buffered in the stream would
   be missing from the digest. */
static unsigned long closeAndCheck(const char *hostPath)
{
    unsigned char digest[32];
    unsigned long result, length;
    if ((result = fsExchange("FS03", "", &length)) != KPM_OK)
        return result;
    if (PP_AnswerBuffer[0] != '0')
        return resultStatus(FS03_CODES, PP_AnswerBuffer[0]);
    if (length < 33)
        return ERROR_FS_INVALID_HASH;
    if (!FS_FileDigest(hostPath, digest))
        return ERROR_FS_FILE_PROCESSING;
    return memcmp(digest, PP_AnswerBuffer + 1, 32) == 0 ? KPM_OK : ERROR_FS_INVALID_HASH;
}

void WINAPI KPM_FS_Read(const char *name, const char *hostPath, unsigned long *status)
{
    char request[300];
    unsigned long result, length, count;
    FILE *file;
    ENTER(status);
    if (!name || !*name || strlen(name) > sizeof request - 6) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    /* fopen stands last, so a null or empty path does not reach it. */
    if (!hostPath || !*hostPath || !(file = fopen(hostPath, "wb"))) {
        LEAVE(PP_PARAM_ERROR(2), status);
        return;
    }
    /* The leading '0' opens for reading, where KPM_FS_WriteBuffer sends '1'. The count is sent as
       0000 and the real one is read from the answer. */
    snprintf(request, sizeof request, "00000%s", name);
    result = fsExchange("FS01", request, &length);
    if (result == KPM_OK && PP_AnswerBuffer[0] != '0') {
        result = resultStatus(FS01_CODES, PP_AnswerBuffer[0]);
        fclose(file);
        LEAVE(result, status);
        return;
    }
    if (result == KPM_OK) {
        /* An answer of just '0' gives width 0 and so no blocks, and goes straight on to the digest
           check. */
        count = (unsigned long)decimalText(PP_AnswerBuffer + 1, (int)length - 1);
        result = readBlocks(file, count);
    }
    fclose(file);
    if (result == KPM_OK)
        result = closeAndCheck(hostPath);
    LEAVE(result, status);
}

/* ---- writing ------------------------------------------------------------ */

/* The caller's data as bytes (kind 0 bytes, 1 hexadecimal, 2 base64). */
static unsigned char *decodeData(unsigned char kind, unsigned long length, const char *data,
                                 unsigned long *count)
{
    /* None of the three forms decodes to more than length bytes. The extra byte avoids a request
       for zero bytes, which malloc may answer with NULL. The caller frees the buffer. */
    unsigned char *bytes = (unsigned char *)malloc(length + 1);
    if (!bytes)
        return NULL;
    if (kind == 0) {
        memcpy(bytes, data, length);
        *count = length;
    } else if (kind == 1) {
        if (length % 2) {
            free(bytes);
            return NULL;
        }
        *count = (unsigned long)HEX_ToBinary(data, bytes, (int)length);
    } else {
        if (HOST_Base64Code(0, (const unsigned char *)data, length, bytes, length + 1, count)
            != HOST_OK) {
            free(bytes);
            return NULL;
        }
    }
    return bytes;
}

static unsigned long writeBlocks(const unsigned char *bytes, unsigned long count,
                                 unsigned long blocks)
{
    static unsigned char request[4 + FS_BLOCK];
    unsigned long block, result, n;
    for (block = 1; block <= blocks; block++) {
        unsigned long offset = (block - 1) * FS_BLOCK;
        /* For 3200 bytes in 3 blocks the offsets are 0, 1500 and 3000 and the lengths 1500, 1500
           and 200. The block count computed by KPM_FS_WriteBuffer keeps offset at or below count,
           so the subtraction cannot wrap. */
        n = count - offset > FS_BLOCK ? FS_BLOCK : count - offset;
        /* snprintf also writes a zero byte at request[4]; the data starts there, so it must be
           copied afterwards. */
        snprintf((char *)request, 5, "%04lu", n);
        memcpy(request + 4, bytes + offset, n);
        /* A block may contain zero bytes, so it is sent with an explicit length; fsExchange takes
           none for its data. */
        MESSAGE_Send("FS02", request, 4 + n, SharedLengthFormGet(), &result);
        if (result != KPM_OK)
            return result;
        if (MESSAGE_Receive("FS02", PP_AnswerBuffer, sizeof PP_AnswerBuffer, &result) == 0
            && result == KPM_OK)
            result = ERROR_MESSAGE_PROTOCOL;
        if (result != KPM_OK)
            return result;
        if (PP_AnswerBuffer[0] != '0')
            return resultStatus(FS02_CODES, PP_AnswerBuffer[0]);
        reportProgress(block, blocks);
    }
    return KPM_OK;
}

static unsigned long sendDigest(const unsigned char digest[32])
{
    unsigned long result;
    MESSAGE_Send("FS03", digest, 32, SharedLengthFormGet(), &result);
    if (result != KPM_OK)
        return result;
    if (MESSAGE_Receive("FS03", PP_AnswerBuffer, sizeof PP_AnswerBuffer, &result) == 0
        && result == KPM_OK)
        result = ERROR_MESSAGE_PROTOCOL;
    return result == KPM_OK ? resultStatus(FS03_CODES, PP_AnswerBuffer[0]) : result;
}

void WINAPI KPM_FS_WriteBuffer(const char *name, unsigned char kind, unsigned long length,
                               const char *data, unsigned long *status)
{
    char request[300];
    unsigned char digest[32], *bytes;
    unsigned long result, answerLength, count = 0, blocks;
    ENTER(status);
    if (!name || !*name || strlen(name) > sizeof request - 6) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    if (!data) {
        LEAVE(PP_PARAM_ERROR(4), status);
        return;
    }
    if (kind > 2) {
        LEAVE(PP_PARAM_ERROR(2), status);
        return;
    }
    if (!(bytes = decodeData(kind, length, data, &count))) {
        LEAVE(ERROR_FS_FILE_PROCESSING, status);
        return;
    }
    /* The digest covers the decoded bytes, because these are what the device receives. */
    mbedtls_sha256(bytes, count, digest, 0);
    /* One more than the number of full blocks: 3200 bytes give 3 blocks, 3000 give 3 with an empty
       last one, and no data gives a single empty block. */
    blocks = count / FS_BLOCK + 1;
    snprintf(request, sizeof request, "1%04lu%s", blocks, name);
    result = fsExchange("FS01", request, &answerLength);
    if (result == KPM_OK && PP_AnswerBuffer[0] != '0') {
        unsigned long ignored;
        /* Taken before the abort, whose answer overwrites PP_AnswerBuffer. */
        result = resultStatus(FS01_CODES, PP_AnswerBuffer[0]);
        fsExchange("FS03", "", &ignored);   /* abort */
        /* The device refused the file, so a character without a status of its own must not come
           out as success. */
        if (result == KPM_OK)
            result = ERROR_FS_FILE_SYSTEM;
    } else if (result == KPM_OK) {
        result = writeBlocks(bytes, count, blocks);
        if (result == KPM_OK)
            result = sendDigest(digest);
    }
    free(bytes);
    LEAVE(result, status);
}

void WINAPI KPM_FS_Write(const char *name, const char *hostPath, unsigned long *status)
{
    FILE *file;
    long size;
    char *data = NULL;
    ENTER(status);
    if (!name || !*name) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    file = hostPath ? fopen(hostPath, "rb") : NULL;
    /* Each step runs only if the one before it worked, and any failure ends in the shared cleanup
       below. The extra byte gives an empty file a buffer as well. */
    if (file && fseek(file, 0, SEEK_END) == 0 && (size = ftell(file)) >= 0
        && fseek(file, 0, SEEK_SET) == 0 && (data = (char *)malloc((size_t)size + 1)) != NULL
        && fread(data, 1, (size_t)size, file) == (size_t)size) {
        unsigned long result;
        fclose(file);
        CMD_NEST();
        /* Kind 0 sends the content undecoded. The inner call enters and leaves its own frame and
           reports to the local result, which the outer LEAVE passes on. */
        KPM_FS_WriteBuffer(name, 0, (unsigned long)size, data, &result);
        free(data);
        LEAVE(result, status);
        return;
    }
    if (file)
        fclose(file);
    free(data);
    LEAVE(PP_PARAM_ERROR(2), status);
}

/* ---- delete and update ---------------------------------------------------- */

void WINAPI KPM_FS_Delete(unsigned char kind, const char *name, unsigned long *status)
{
    char request[300];
    unsigned long result, length;
    ENTER(status);
    if (kind > 1) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    if (!name || !*name || strlen(name) > sizeof request - 2) {
        LEAVE(PP_PARAM_ERROR(2), status);
        return;
    }
    snprintf(request, sizeof request, "%c%s", '0' + kind, name);
    result = fsExchange("FS05", request, &length);
    if (result == KPM_OK && PP_AnswerBuffer[0] != '0')
        result = ERROR_FS_INVALID_NAME;
    LEAVE(result, status);
}

void WINAPI KPM_FS_UpdateDevice(const char *text, unsigned long *status)
{
    unsigned long result, length;
    ENTER(status);
    if (!text) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    PP_ResponseTimeout = FS_UPDATE_TIMEOUT;
    result = fsExchange("FS04", text, &length);
    PP_ResponseTimeout = PP_RESPONSE_TIMEOUT;
    /* A timeout here is reported as an update in progress, not as a port error. Other refusals add
       the character code to 4172, so '1' (49) gives 4221. */
    if (result == ERROR_PORT_TIMEOUT)
        result = ERROR_FS_UPDATE_IN_PROGRESS;
    else if (result == KPM_OK && PP_AnswerBuffer[0] != '0')
        result = 4172UL + PP_AnswerBuffer[0];
    LEAVE(result, status);
}
