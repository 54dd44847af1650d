/* EMV tables: where they come from (table file, the application's buffers or
 * built-in records), the loader that sends them with TLI/TLR/TLE, the table
 * time stamp, and the table exports. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mbedtls/sha256.h>

#include "pinpad/hpinpad.h"
#include "pinpad/hpinpad_device.h"
#include "pinpad/ppcommand.h"
#include "pinpad/ppemv.h"
#include "pinpad/ppstatus.h"
#include "pinpad/ppstd.h"
#include "pinpad/pptrace.h"

/* Upper bound on the text of one PP_TableLoadRec request, counting the two-digit record count at
   its front. TLR_REQUEST adds two bytes to it, which leaves room for the terminator sendRecords
   writes. */
#define TLR_LIMIT 999

/* SOURCE_UNDECIDED doubles as "use the built-in records": iAtualizaTabs leaves it in place when no
   table file can be opened, so the file is looked for again at the next load. */
typedef enum { SOURCE_UNDECIDED, SOURCE_FILE, SOURCE_BUFFERS } TABLE_SOURCE;

/* The position matters beyond the name: addRecord writes the same index into each record as its
   table digit, so AID is 1, PBK is 2 and REV is 3. Reordering this array would mislabel the
   records. */
static const char *const SECTION_NAMES[4] = { "TS", "AID", "PBK", "REV" };

/* Changes only from undecided to file, or from anything to buffers. Once EMV_SetTableBuffers has
   run, later loads in this process keep reading the buffers, even when these are NULL. */
static TABLE_SOURCE s_source = SOURCE_UNDECIDED;
static char s_tablePath[256] = "halvex_table.ini";
/* The full path of the table file, resolved once from s_tablePath so that
 * the file tested and the file read are the same file. */
static char s_tableFullPath[MAX_PATH];
/* Borrowed pointers, indexed like SECTION_NAMES; entry 0 stays NULL because buffers carry no TS
   section. The caller's memory must outlive any load that reads them. */
static const char *s_sections[4];
static size_t s_sectionLengths[4];

/* ---- built-in records ------------------------------------------------------ */

typedef struct AID_ROW { const char *key, *aid, *type, *label; int bodyLength; } AID_ROW;
/* The key is the two-character record index placed after the acquirer and need not be in order.
   bodyLength must lie between 52, where the fixed fields end, and 276, the most aidLine's buffer
   holds beside its terminator. */
static const AID_ROW AID_ROWS[] = {
    { "01", "A00000002501", "01", "AMEX", 276 },
    { "02", "A0000000041010", "01", "MASTERCARD", 276 },
    { "03", "A0000000043060", "02", "MASTERCARD MAEST", 276 },
    { "04", "A0000000031010", "01", "VISA", 276 },
    { "05", "A0000000032010", "02", "VISA ELECTRON", 276 },
    { "06", "A00000000300050202", "02", "VISA ALIMENTACAO", 276 },
    { "07", "A00000000300050203", "02", "VISA VALE REFEIC", 276 },
    { "08", "A00000000305076010", "01", "ELO CREDITO", 276 },
    { "09", "A00000000305076020", "02", "ELO DEBITO", 276 },
    { "10", "A00000000305076210", "01", "SICREDI CREDITO", 276 },
    { "11", "A00000000305076220", "02", "SICREDI DEBITO", 276 },
    { "12", "A0000004941010", "01", "CREDITO ELO", 276 },
    { "13", "A0000004942010", "02", "DEBITO ELO", 276 },
    { "14", "A0000004271010", "01", "HIPERCARD", 276 },
    { "15", "A0000001523010", "01", "DINERS", 276 },
    { "16", "A0000001544352", "01", "BANRISUL CREDITO", 276 },
    { "17", "A0000001544442", "02", "BANRISUL DEBITO", 276 },
    { "18", "520050607080", "03", "VISA VALE PEDAGI", 113 },
    { "19", "F0760000030201", "03", "VISA VALE PEDAGI", 113 },
    { "20", "1010", "01", "VISA CREDITO", 54 },
    { "21", "2010", "02", "VISA DEBITO", 54 },
    { "26", "A0000004421010", "01", "CABAL CREDITO", 276 },
    { "27", "A0000004422010", "02", "CABAL DEBITO", 276 },
    { "24", "A0000005521010", "01", "BANESE CREDITO", 276 },
    { "25", "A0000005522010", "02", "BANESE DEBITO", 276 },
    { "22", "A000000555B020", "01", "BANPARA CREDITO", 276 },
    { "23", "A000000555B010", "02", "BANPARA DEBITO", 276 },
};

/* The processing parameters that follow the label in a default AID record:
 * application version, terminal data, floor limits and action codes. */
static const char AID_PARAMETERS[] =
    "0300008C0000000000000769862000000000000000000000000000000000000000000000"
    "22E0F0C8F0F00121FCF8FCF8F00000000000FCF8FCF8F0000000000000000000000000000"
    "00000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000";

/* indexes is a run of two-character entries without separators. builtinSection gives each entry
   the next pair of PBK_KEYS, counting on across RIDs, so both must hold the same number of pairs
   (60 now); adding an index means inserting a key at the matching place. */
typedef struct PBK_RID { const char *rid; const char *indexes; } PBK_RID;
static const PBK_RID PBK_RIDS[] = {
    { "A000000025", "010203040E0F10626465" },
    { "A000000004", "0001030304050609EFF1F3F8F8FAFE" },
    { "A000000003", "01030507080950929495969798999A" },
    { "A000000427", "0102" }, { "A000000152", "01030405" }, { "A000000494", "010203E1" },
    { "A000000154", "02" }, { "A000000442", "01" }, { "A000000537", "1011" },
    { "A000000555", "F2F31011" }, { "A000000552", "B101" },
};
static const char PBK_KEYS[] =
    "00010203040506070809" "151617181920212223242526272829"
    "353637383940414243444546474849" "6061" "65666768" "70717273" "75"
    "808182838485868788";

typedef struct REV_ROW { const char *key, *body; } REV_ROW;
static const REV_ROW REV_ROWS[] = {
    { "21", "A00000000400111111" }, { "22", "A00000000403222222" },
    { "23", "A000000004FE333333" }, { "01", "A00000000301444444" },
    { "02", "A00000000397555555" }, { "03", "A00000000394666666" },
};

/* Fills a fixed-width field without a terminator: short text is padded on the right, longer text
   is cut at width. "MASTERCARD MAEST" fills its 16 characters exactly. */
static void padded(char *out, const char *text, size_t width, char pad)
{
    size_t n = strlen(text);
    memset(out, pad, width);
    memcpy(out, text, n > width ? width : n);
}

static size_t aidLine(const AID_ROW *row, int acquirer, char *out)
{
    char body[277];
    memset(body, '0', sizeof body);
    /* The length is in bytes, two hex digits each: "A0000000041010" has 14 digits and gives "07".
       The terminator that snprintf leaves at body[2] is overwritten by the next field. */
    snprintf(body, 3, "%02u", (unsigned)(strlen(row->aid) / 2));
    padded(body + 2, row->aid, 32, '_');
    memcpy(body + 34, row->type, 2);
    padded(body + 36, row->label, 16, ' ');
    /* Shorter record types take only the start of the parameters: a 54-character body gets 2 of
       them, a 276-character body 224. */
    memcpy(body + 52, AID_PARAMETERS, (size_t)row->bodyLength - 52);
    body[row->bodyLength] = 0;
    return (size_t)sprintf(out, "Rec%02d%s=%s", acquirer, row->key, body);
}

/* The certification-authority keys of a deployment are its own table data;
 * the built-in records carry keys of the published layout whose modulus is
 * derived from the RID and index, for devices without a table file. */
static size_t pbkLine(const char *rid, const char *index, const char *key, int acquirer, char *out)
{
    char body[604], modulus[497];
    unsigned char digest[32], seed[12];
    int i;
    /* The seed is the 12 text characters of RID and index, not their binary value, so the same
       pair yields the same body under any key or acquirer. */
    memcpy(seed, rid, 10);
    memcpy(seed + 10, index, 2);
    mbedtls_sha256(seed, sizeof seed, digest, 0);
    /* Repeats the 32-byte digest over 248 bytes, XORing each with its position so that the repeats
       differ. Each snprintf terminator is overwritten by the next pair, and the last one lands on
       modulus[496]. */
    for (i = 0; i < 248; i++)
        snprintf(modulus + 2 * i, 3, "%02X", digest[i % 32] ^ (unsigned char)i);
    modulus[496] = 0;
    /* The start of body serves as scratch space here. The 40 characters must be moved to offset
       521 before the RID and the fields after it are written over them. */
    HEX_FromBinary(digest, body, 40);   /* reused below as the check value */
    memmove(body + 521, body, 40);
    memcpy(body, rid, 10);
    memcpy(body + 10, index, 2);
    memcpy(body + 12, "00", 2);
    memcpy(body + 14, "3010001", 7);
    memcpy(body + 21, "248", 3);
    memcpy(body + 24, modulus, 496);
    body[520] = '1';
    memset(body + 561, '0', 42);
    body[603] = 0;
    return (size_t)sprintf(out, "Rec%02d%s=%s", acquirer, key, body);
}

/* The built-in section text (zero-terminated lines, empty line at the end). */
static size_t builtinSection(int section, int acquirer, char *out)
{
    /* used counts each line's terminator as well, which is what separates the lines. Nothing
       checks the space: the largest section, 60 key lines of 612 bytes with terminator, takes
       36720 of the 48000 bytes, so added records must stay within that. Section 0 has no built-in
       text and yields length 0. */
    size_t used = 0, r;
    if (section == 1) {
        for (r = 0; r < sizeof AID_ROWS / sizeof AID_ROWS[0]; r++)
            used += aidLine(&AID_ROWS[r], acquirer, out + used) + 1;
    } else if (section == 2) {
        const char *key = PBK_KEYS;
        for (r = 0; r < sizeof PBK_RIDS / sizeof PBK_RIDS[0]; r++) {
            const char *p;
            for (p = PBK_RIDS[r].indexes; *p; ) {
                char index[3] = { 0 }, k[3] = { key[0], key[1], 0 };
                index[0] = p[0];
                index[1] = p[1];
                p += 2;
                used += pbkLine(PBK_RIDS[r].rid, index, k, acquirer, out + used) + 1;
                key += 2;
            }
        }
    } else if (section == 3) {
        for (r = 0; r < sizeof REV_ROWS / sizeof REV_ROWS[0]; r++)
            used += (size_t)sprintf(out + used, "Rec%02d%s=%s", acquirer, REV_ROWS[r].key,
                                    REV_ROWS[r].body) + 1;
    }
    out[used] = 0;
    return used;
}

/* ---- sources ----------------------------------------------------------------- */

static const char *tableFullPath(void)
{
    /* A bare file name would be searched for in the Windows directory by GetPrivateProfileSectionA
       but in the current directory by fopen. Resolving it once also keeps the choice stable if the
       current directory changes later. */
    if (!s_tableFullPath[0] && s_tablePath[0]
        && GetFullPathNameA(s_tablePath, sizeof s_tableFullPath, s_tableFullPath, NULL) == 0)
        s_tableFullPath[0] = 0;
    return s_tableFullPath;
}

static int tableFileReadable(void)
{
    const char *path = tableFullPath();
    FILE *file = *path ? fopen(path, "r") : NULL;
    if (!file)
        return 0;
    fclose(file);
    return 1;
}

/* Fills work with zero-terminated lines and returns their length, 0 for a missing or empty
   section. Only the built-in source uses acquirer; file and buffer text comes back whole and
   loadSection picks out the matching lines. */
static size_t readSection(int section, int acquirer, char *work)
{
    size_t n;
    switch (s_source) {
    case SOURCE_FILE:
        return GetPrivateProfileSectionA(SECTION_NAMES[section], work, EMV_TABLE_SECTION_MAX,
                                         tableFullPath());
    case SOURCE_BUFFERS:
        n = s_sectionLengths[section];
        /* A buffer too large for work is treated as an empty section rather than cut in the middle
           of a record. */
        if (!s_sections[section] || n + 2 > EMV_TABLE_SECTION_MAX)
            n = 0;
        if (n)
            memcpy(work, s_sections[section], n);
        work[n] = work[n + 1] = 0;
        return n;
    default:
        return builtinSection(section, acquirer, work);
    }
}

/* The bytes up to the first double zero byte. */
static size_t sectionLength(const char *section)
{
    size_t n = 0;
    if (!section)
        return 0;
    /* Stops on the last line's terminator, and the result includes it: "ab", 0, "c", 0, 0 stops at
       n = 4 and returns 5. The text must end in two zero bytes, or the scan runs past it. */
    while (section[n] || section[n + 1])
        n++;
    return n ? n + 1 : 0;
}

void EMV_SetTableBuffers(const char *timeStamp, const char *aid, const char *pbk, const char *rev)
{
    const char *sections[4] = { NULL, aid, pbk, rev };
    int i;
    /* Set even when all the sections are NULL, which makes later loads find empty sections instead
       of falling back to the file or the built-in records. */
    s_source = SOURCE_BUFFERS;
    if (timeStamp) {
        unsigned long ignored;
        CMD_NEST();
        /* Mode 1 only reads the text, so casting away const does no harm. The status is dropped: a
           stamp that is not 10 characters long leaves the shared one as it was, and the buffers
           are still installed. */
        KPM_EMVTimeStampConfig(1, (char *)timeStamp, &ignored);
    }
    for (i = 0; i < 4; i++) {
        s_sections[i] = sections[i];
        s_sectionLengths[i] = sectionLength(sections[i]);
    }
}

/* Asks the device about 25 first, then 09. The 4 is a fallback and is not checked with the device. */
int EMV_DefaultAcquirer(void)
{
    char answer[128];
    if (PP_GetInfo("25", answer, sizeof answer) == STD_OK)
        return 25;
    if (PP_GetInfo("09", answer, sizeof answer) == STD_OK)
        return 9;
    return 4;
}

/* ---- loader ------------------------------------------------------------------ */

typedef struct TLR_REQUEST {
    /* The first two characters are reserved for the record count, known only at sending time, so
       an empty request has length 2. */
    char text[TLR_LIMIT + 2];
    int length, records;
} TLR_REQUEST;

/* Completes the request with its count, sends it and empties it for reuse, whether or not the
   device accepted it. */
static int sendRecords(TLR_REQUEST *request)
{
    int result;
    char count[3];
    snprintf(count, sizeof count, "%02d", request->records);
    memcpy(request->text, count, 2);
    request->text[request->length] = 0;
    result = PP_TableLoadRec(request->text);
    EMV_TRACE("iAtualizaTabs", "PP_TableLoadRec[%d]: [%s]", result, request->text);
    request->length = 2;
    request->records = 0;
    return result;
}

/* Appends the table record of one line ("RecAAII=body"). */
static int addRecord(TLR_REQUEST *request, int section, const char *line, int lineLength)
{
    int result;
    /* Sends what is pending when the new record might not fit, with 3 characters to spare. AID
       lines of 284 characters bring the length to 286, 570 and 854; a fourth would exceed 999, so
       three go out first. */
    if (request->length + 3 + lineLength > TLR_LIMIT && request->records > 0
        && (result = sendRecords(request)) != STD_OK)
        return result;
    /* After a flush the length is 2, so this rejects a single line longer than 997 characters. */
    if (request->length + lineLength > TLR_LIMIT)
        return STD_TOOLONG;
    /* Swaps the 8-character "RecAAII=" for a 3-digit length, the table digit and AAII, also 8
       characters, so record and line are equally long. "Rec0401=" plus a 276-character body
       becomes "28410401" plus that body. */
    snprintf(request->text + request->length, 5, "%03d%d", lineLength, section);
    memcpy(request->text + request->length + 4, line + 3, 4);
    memcpy(request->text + request->length + 8, line + 8, (size_t)lineLength - 8);
    request->length += lineLength;
    request->records++;
    return STD_OK;
}

/* Passes on the lines whose two digits after the first three characters equal acquirer;
   "Rec0412=..." is taken for 4 and skipped for 9. Lines of another shape are skipped without an
   error, and an empty line ends the section. */
static int loadSection(TLR_REQUEST *request, int section, int acquirer, const char *work,
                       size_t length)
{
    const char *line = work, *end = work + length;
    while (line < end && *line) {
        size_t n = strnlen(line, (size_t)(end - line));
        int result;
        /* The minimum of 8 also protects addRecord, which copies lineLength - 8 characters. */
        if (n >= 8 && line[7] == '=' && line[3] >= '0' && line[3] <= '9' && line[4] >= '0'
            && line[4] <= '9' && (line[3] - '0') * 10 + (line[4] - '0') == acquirer) {
            if ((result = addRecord(request, section, line, (int)n)) != STD_OK)
                return result;
        }
        line += n + 1;
    }
    return STD_OK;
}

int iAtualizaTabs(const char *acquirer, const char *timeStamp)
{
    char init[13];
    char *work;
    static TLR_REQUEST request;
    int result, wanted, j, section, defaultAcquirer;
    /* Two acquirer characters and ten of time stamp make the 12-character argument; longer input
       is cut. */
    snprintf(init, sizeof init, "%.2s%.10s", acquirer, timeStamp);
    result = PP_TableLoadInit(init);
    EMV_TRACE("iAtualizaTabs", "PP_TableLoadInit[%d]: [%s]", result, init);
    if (result != STD_OK && result != 20)
        return result;
    if (!(work = (char *)malloc(EMV_TABLE_SECTION_MAX + 2)))
        return EMV_NO_MEMORY;
    if (s_source == SOURCE_UNDECIDED && tableFileReadable())
        s_source = SOURCE_FILE;
    defaultAcquirer = EMV_DefaultAcquirer();
    wanted = (acquirer[0] - '0') * 10 + (acquirer[1] - '0');
    /* The request is static, so whatever an earlier failed load left in it has to be discarded
       here. */
    request.length = 2;
    request.records = 0;
    /* Wanted 0 covers acquirers 1 to 99 in turn, so lines numbered 00 are not sent. Sections are
       read again for each acquirer, which groups the records by acquirer and then by table; one
       request may hold records of several groups. */
    for (j = 1; j <= 99; j++) {
        if (wanted != 0 && j != wanted)
            continue;
        for (section = 0; section < 4; section++) {
            size_t length;
            /* Built-in records exist only under the default acquirer. If another one was asked
               for, no record is sent and the load goes straight from init to end. */
            if (s_source == SOURCE_UNDECIDED && j != defaultAcquirer)
                continue;
            length = readSection(section, defaultAcquirer, work);
            work[length] = work[length + 1] = 0;
            if ((result = loadSection(&request, section, j, work, length)) != STD_OK) {
                free(work);
                return result;
            }
        }
    }
    /* Sends the last, partly filled request, which addRecord leaves pending. This has to happen
       before PP_TableLoadEnd closes the load. */
    if (request.records > 0 && (result = sendRecords(&request)) != STD_OK) {
        free(work);
        return result;
    }
    free(work);
    result = PP_TableLoadEnd();
    EMV_TRACE("iAtualizaTabs", "PP_TableLoadEnd");
    return result;
}

/* ---- exports ------------------------------------------------------------------ */

void WINAPI KPM_EMVTimeStampConfig(unsigned char mode, char *text, unsigned long *status)
{
    PP_FRAME frame;
    unsigned long result;
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_NORMAL, 0, status))
        return;
    if (!text) {
        result = PP_PARAM_ERROR(2);
    } else if (mode == 0) {
        /* Mode 0 reads the stamp from the device. text needs room for 11 bytes and is cleared
           first, so a failed read leaves an empty string. */
        char stamp[11] = { 0 };
        int code;
        memset(text, 0, 11);
        code = PP_GetTimeStamp("00", stamp, 10);
        EMV_TRACE(__func__, "PP_GetTimeStamp[%d]: 00 [%s]", code, stamp);
        if (code == STD_OK)
            memcpy(text, stamp, 10);
        result = EMV_OPERATION_OK + (unsigned long)code;
    } else if (mode == 1) {
        /* Mode 1 stores the stamp in the shared state only and sends nothing to the device. It
           needs exactly 10 characters; whether they are digits is not checked here. */
        char stamp[16] = { 0 };
        if (strnlen(text, 11) != 10) {
            result = PP_PARAM_ERROR(2);
        } else {
            memcpy(stamp, text, 10);
            SharedTimeStampSet(stamp);
            result = EMV_OPERATION_OK;
        }
    } else {
        result = PP_PARAM_ERROR(1);
    }
    FRAME_Leave(&frame, result, status);
}

/* Returns -1 when stamp was filled, 0 when the section is missing or empty, otherwise an error
   code. The caller tells them apart by sign, so the error codes must not be negative as int. */
static int readTimeStampSection(char *work, char *stamp)
{
    size_t length = GetPrivateProfileSectionA("TS", work, EMV_TABLE_SECTION_MAX, tableFullPath());
    if (length == 0 || work[0] == 0)
        return 0;
    /* Only the first line counts: five characters of name and "=" plus ten of stamp, as in
       "TS00=0123456789". The two characters after "TS" may be anything. */
    if (strlen(work) != 15)
        return (int)ERROR_FILE_TIMESTAMP_LENGTH_INVALID;
    if (work[0] != 'T' || work[1] != 'S' || work[4] != '=')
        return (int)ERROR_FILE_TIMESTAMP_NOT_FOUND;
    memcpy(stamp, work + 5, 10);
    stamp[10] = 0;
    return -1;
}

void WINAPI KPM_SetEMVTableFile(const char *path, unsigned long *status)
{
    char stamp[11], *work;
    unsigned long result;
    int found;
    if (!SharedCreated()) {
        *status = KPM_LIB_NOT_INITIALIZED;
        return;
    }
    if (!g_pp.portOpen) {
        *status = ERROR_KPM_PORT_NOT_OPEN;
        return;
    }
    if (!path || !*path || strlen(path) > 255) {
        *status = PP_LENGTH_ERROR(1);
        return;
    }
    strcpy(s_tablePath, path);
    /* Drops the cached full path; otherwise the check below would test the previous file. */
    s_tableFullPath[0] = 0;
    if (!tableFileReadable()) {
        /* With both paths empty, a load whose source is still undecided uses the built-in records;
           the earlier path is not restored. */
        s_tablePath[0] = 0;
        s_tableFullPath[0] = 0;
        *status = ERROR_FILE_PATH_NOT_FOUND;
        return;
    }
    if (!(work = (char *)malloc(EMV_TABLE_SECTION_MAX))) {
        *status = EMV_NO_MEMORY;
        return;
    }
    found = readTimeStampSection(work, stamp);
    free(work);
    /* A file without a TS section ends here with status 0 and the shared stamp unchanged. The new
       path stays in force here, also after a stamp error. */
    if (found >= 0) {
        *status = (unsigned long)found;
        return;
    }
    KPM_EMVTimeStampConfig(1, stamp, &result);
    *status = result == KPM_OK || result == EMV_OPERATION_OK ? KPM_OK : result;
}

static int allDigits(const char *text, size_t length)
{
    size_t i;
    for (i = 0; i < length; i++)
        if (text[i] < '0' || text[i] > '9')
            return 0;
    return 1;
}

void WINAPI KPM_EMVTableLoad_Buffer(const char *acquirer, const char *timeStamp, const char *aid,
                                    const char *pbk, const char *rev, unsigned long *status)
{
    PP_FRAME frame;
    char deviceStamp[11];
    unsigned long result;
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_NORMAL, 0, status))
        return;
    if (!acquirer || strlen(acquirer) != 2 || !allDigits(acquirer, 2)) {
        /* A wrong length or NULL gives the length error; the right length with a non-digit gives
           the parameter error. The time stamp is judged the same way. */
        FRAME_Leave(&frame, acquirer && strlen(acquirer) == 2 ? PP_PARAM_ERROR(1)
                                                              : PP_LENGTH_ERROR(1), status);
        return;
    }
    if (!timeStamp || strlen(timeStamp) != 10 || !allDigits(timeStamp, 10)) {
        FRAME_Leave(&frame, timeStamp && strlen(timeStamp) == 10 ? PP_PARAM_ERROR(2)
                                                                  : PP_LENGTH_ERROR(2), status);
        return;
    }
    CMD_NEST();
    KPM_EMVTimeStampConfig(0, deviceStamp, &result);
    if (result != KPM_OK && result != EMV_OPERATION_OK) {
        FRAME_Leave(&frame, result, status);
        return;
    }
    /* Drops pointers from an earlier call before the stamps are compared, so none survive when the
       load is skipped. */
    EMV_SetTableBuffers(NULL, NULL, NULL, NULL);
    /* Equal stamps mean the device already holds this version: nothing is sent, only the shared
       stamp is refreshed. */
    if (memcmp(deviceStamp, timeStamp, 10) == 0) {
        char stamp[16] = { 0 };
        memcpy(stamp, timeStamp, 10);
        SharedTimeStampSet(stamp);
        result = EMV_OPERATION_OK;
    } else {
        EMV_SetTableBuffers(timeStamp, aid, pbk, rev);
        result = EMV_OPERATION_OK + (unsigned long)iAtualizaTabs(acquirer, timeStamp);
        /* Forgets the caller's buffers whether or not the load succeeded, since they may be
           released once this export returns. */
        EMV_SetTableBuffers(NULL, NULL, NULL, NULL);
    }
    FRAME_Leave(&frame, result, status);
}

void WINAPI KPM_EraseTable(unsigned long *status)
{
    PP_FRAME frame;
    int result;
    char idle[36];
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_NORMAL, 0, status))
        return;
    /* Acquirer 00 with a stamp of ten zeros, then a request holding zero records, then the end: a
       complete load that brings no tables. */
    result = PP_TableLoadInit("000000000000");
    EMV_TRACE(__func__, "PP_TableLoadInit[%d]: [%s]", result, "000000000000");
    if (result == STD_OK || result == 20) {
        PP_TableLoadRec("00");
        EMV_TRACE(__func__, "PP_TableLoadRec \"\"");
        result = PP_TableLoadEnd();
        EMV_TRACE(__func__, "PP_TableLoadEnd[%d]", result);
    }
    /* Rests on the init result if that failed, otherwise on the end result; the record call's
       result is not looked at. The idle text is displayed again only after success. */
    if (result == STD_OK || result == 20) {
        SharedIdleTextGet(idle);
        EMV_TRACE(__func__, "PP_Display: [%s]", idle);
        PP_Display(idle);
        FRAME_Leave(&frame, EMV_OPERATION_OK, status);
        return;
    }
    FRAME_Leave(&frame, (unsigned long)result, status);
}
