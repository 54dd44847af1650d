/* Device report, master-key presence test and the device's log area
 * (numbered records and images the application stores on the device). */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "pinpad/hpinpad.h"
#include "pinpad/hpinpad_device.h"
#include "pinpad/ppcommand.h"
#include "pinpad/ppdevinfo.h"
#include "pinpad/pphostcrypto.h"
#include "pinpad/ppmessage.h"
#include "pinpad/ppport.h"
#include "pinpad/ppstatus.h"
#include "pinpad/pptrace.h"

/* Produces a text report about the device, tests whether a key is present, and moves numbered
   items to and from the device's log area. The report export first asks the device for its own
   text; when that fails or comes back empty, and operation mode 128 is not set, it queries the
   device item by item, collects "key:value;" pairs in a clear buffer and seals them into the
   caller's buffer. The item functions share one static answer buffer, so an answer has to be
   stored before the next query starts. Exports run between ENTER and LEAVE, and the log exports
   differ mainly in the two-byte identifier they send. */
#define TWO_BYTE_LENGTHS  1
/* Bounds the data of one log item in both directions. The static buffers of logWrite and
   logReadItem are sized by it, so their length checks and this value belong together. */
#define LOG_ITEM_MAX      1024
#define REPORT_TIMEOUT    180000
#define TRAILER_WAIT      200

/* Declares the local frame and returns from the surrounding function when entry is refused. It
   therefore fits only functions returning void, once per scope, and after a refusal LEAVE must not
   run. */
#define ENTER(status)  PP_FRAME frame; \
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_NORMAL, 0, (status))) return
/* Does not return by itself: an early exit needs its own return after it, or the frame would be
   left a second time further down. */
#define LEAVE(result, status) FRAME_Leave(&frame, (result), (status))

/* ---- master key ----------------------------------------------------------- */

void DEV_CheckMasterKey(unsigned char index, unsigned long *status)
{
    /* Holds exactly three digits and the zero byte: index 7 is sent as "007", index 254 as "254". */
    char data[4];
    unsigned long result;
    ENTER(status);
    if (index == 255) {
        LEAVE(ERROR_CHECK_MK_INDEX, status);
        return;
    }
    snprintf(data, sizeof data, "%03u", (unsigned)index);
    /* The command is only acknowledged here; the real answer arrives as a separate "PP02" message.
       The three steps (acknowledge, receive, final EOT) run in this order, and the first failure
       is what the caller gets. */
    result = CMD_AckOnly("PP01", data);
    if (result == KPM_OK) {
        unsigned long length = MESSAGE_Receive("PP02", PP_AnswerBuffer, sizeof PP_AnswerBuffer,
                                               &result);
        if (result == KPM_OK)
            result = CMD_FinalEot();
        /* The answer is judged after the closing EOT succeeded, so a transfer error is not
           mistaken for a missing key. An empty answer counts as not loaded. */
        if (result == KPM_OK)
            result = length > 0 && PP_AnswerBuffer[0] == 'F' ? KPM_OK : ERROR_MK_NOT_LOADED;
    }
    LEAVE(result, status);
}

/* ---- report --------------------------------------------------------------- */

static int textGiven(const char *text)
{
    /* NULL and the empty string are treated alike, so callers may pass either for a text they do
       not have. */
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
    /* Leaves an empty request when no text is given; the "00" prefix appears only together with at
       least one text. */
    request[0] = 0;
    if (!textGiven(name) && !textGiven(company) && !textGiven(project))
        return;
    used = (size_t)snprintf(request, size, "00");
    /* A missing text still gets its 0x1F, which keeps the positions fixed: name "A", no company
       and project "B" give "00", 1F, "A", 1F, 1F, "B". The condition keeps room for a separator
       and the zero byte. */
    for (i = 0; i < 3 && used + 1 < size; i++) {
        request[used++] = 0x1F;
        request[used] = 0;
        if (textGiven(texts[i]))
            used += (size_t)snprintf(request + used, size - used, "%s", texts[i]) ;
        /* snprintf returns the length it wanted, not what it wrote. With size 600 a name of 700
           characters makes used 703; cutting it to 599 puts it back on the zero byte and ends the
           loop. */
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
    /* The sum covers key, ':', value, ';' and the zero byte, so key "DV" with value "2" needs 6
       free bytes. The test comes before any write: on failure the text still ends cleanly after
       the previous item. The count in *used leaves out the zero byte. */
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
    /* Start positions of the texts inside the record. The texts are expected to be
       zero-terminated, since strncat reads up to a zero or until the value buffer is full; the
       third argument keeps one byte for the terminator. */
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
    /* The last record read successfully is kept so that a repeated answer can be recognised as the
       end of the list. */
    unsigned char record[INFO_RECORD_SIZE], previous[INFO_RECORD_SIZE];
    char key[8], value[128];
    int module, havePrevious = 0;
    for (module = 0; module < MODULE_COUNT; module++) {
        unsigned long result;
        DEV_GetInfo((unsigned char)module, record, &result);
        /* These two statuses end the whole listing, whereas other failures skip just the one
           module, so module numbers in the report can have gaps. */
        if (result == 2011 || result == 2034)
            break;
        if (result != KPM_OK)
            continue;   /* 2022, 2031 and other failures leave the module out */
        /* A record identical to the previous good one stops the listing: if modules 0, 1 and 2
           answer A, B, B, the report gets MD00 and MD01 and nothing is asked beyond module 2. */
        if (havePrevious && memcmp(record, previous, sizeof record) == 0)
            break;
        memcpy(previous, record, sizeof record);
        havePrevious = 1;
        snprintf(key, sizeof key, "MD%02d", module);
        moduleValue(record, value, sizeof value);
        /* Items appended before the failure stay in the text; whether a partial list is acceptable
           is the caller's decision. addModuleItems keeps it, addItems marks the report full. */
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
    /* Two bytes are the least that is useful here, for the separator and the zero byte. When they
       are missing the device's report is returned unchanged, without an error. */
    if (SharedOperationModeGet() == 128 || used + 2 > size)
        return;
    report[used++] = ';';
    report[used] = 0;
    /* The result is ignored on purpose of the format: the device's own text is complete already,
       so the modules that fit are kept and the rest is dropped. */
    appendModuleItems(report, size, &used);
    /* Removes the last item's ';', or the separator itself when no module was added: "abc;" goes
       back to "abc", and "abc;MD00:x;" becomes "abc;MD00:x". */
    if (used > 0 && report[used - 1] == ';')
        report[--used] = 0;
    *length = used;
}

/* ---- library-built report ---------------------------------------------------- */

/* Outputs of the queries: every answer the device can give, terminated. */
#define QUERY_TEXT_SIZE   (PP_BUFFER_SIZE + 1)
/* Indexes 0 to 254, the same range DEV_CheckMasterKey accepts. It is also the position of the zero
   byte in a map built by hand. */
#define KEY_INDEX_COUNT   255
#define GEN2_KEY_ITEMS    5

/* The clear report while it grows. The field used is the text length without the zero byte, and
   full is never reset once set, which makes it the stop signal for all item functions. */
typedef struct REPORT {
    char *text;
    unsigned long size, used;
    int full;       /* an item did not fit: the report ends with 1015 */
} REPORT;

/* Shared by all queries of the library-built report. The next queryText() call erases it, so an
   answer that must outlive another query needs its own buffer, as the key maps have. */
static char s_query[QUERY_TEXT_SIZE];

/* Clears before handing out, so a short or unterminated answer cannot carry the tail of the
   previous one. */
static char *queryText(void)
{
    memset(s_query, 0, sizeof s_query);
    return s_query;
}

/* After the first item that did not fit, later ones are ignored even if they are short enough, so
   the text has no hidden gap in the middle. */
static void put(REPORT *r, const char *key, const char *value)
{
    if (!r->full && !appendItem(r->text, r->size, &r->used, key, value))
        r->full = 1;
}

static const char *orDefault(const char *text, const char *fallback)
{
    return textGiven(text) ? text : fallback;
}

/* A probe, not a stored property: a successful version query means 2, and any failure, a transfer
   error included, means 1. The choice decides which key, version and clock queries follow. */
static int deviceGeneration(void)
{
    unsigned long st;
    CMD_NEST();
    DEV_SYS_VersionGet(2, queryText(), &st);
    return st == KPM_OK ? 2 : 1;
}

static void firmwareItems(REPORT *r)
{
    char serial[17] = "", model[64] = "", version[8] = "", date[8] = "";
    char a[17] = "", b[17] = "", c[17] = "";
    unsigned long st;
    /* Calls to other entry points from inside this frame are announced with CMD_NEST, and it is
       repeated before the second call below. Keep that pairing when adding a query. */
    CMD_NEST();
    KPM_GetFWInfo(serial, model, version, date, &st);
    if (st == KPM_OK) {
        put(r, "FW0", serial);
        put(r, "FW1", model);
        put(r, "FW2", version);
        put(r, "FW3", date);
    }
    /* Checked between the two queries so that a full report causes no more device traffic. */
    if (r->full)
        return;
    CMD_NEST();
    KPM_GetFWInfoEx(a, b, c, &st);
    if (st == KPM_OK) {
        put(r, "FE0", a);
        put(r, "FE1", b);
        put(r, "FE2", c);
    }
}

static void hashItems(REPORT *r)
{
    /* Ids without a key of their own are named by their hexadecimal value: id 17 becomes "HC11"
       and id 22 becomes "HC16". */
    static const struct { unsigned char id; const char *key; } hashes[] = {
        { 0, "HR" }, { 1, "HA" }, { 2, "HK" }, { 3, "HS" }, { 4, "HM" }, { 5, "HF" },
        { 6, "HL" }, { 17, NULL }, { 18, NULL }, { 19, NULL }, { 20, NULL }, { 21, NULL },
        { 22, NULL }, { 40, "HP" }, { 255, "HT" } };
    char key[8];
    size_t i;
    for (i = 0; i < sizeof hashes / sizeof hashes[0] && !r->full; i++) {
        unsigned long st;
        CMD_NEST();
        DEV_GetHashes(hashes[i].id, queryText(), &st);
        /* A hash of eight zeros is left out just like a failed query. */
        if (st != KPM_OK || strcmp(s_query, "00000000") == 0)
            continue;
        if (hashes[i].key)
            snprintf(key, sizeof key, "%s", hashes[i].key);
        else
            snprintf(key, sizeof key, "HC%02X", hashes[i].id);
        put(r, key, s_query);
    }
}

/* Generation 1: the key map, or one presence test per key when the device
 * gives none; then the identification of each present key (key serial
 * number for the DUKPT keys 200 to 254 that have none). */
static void keyItemsFirst(REPORT *r)
{
    /* Separate from s_query, because the loop below overwrites s_query while still walking this
       map. */
    static char map[QUERY_TEXT_SIZE];
    char key[8];
    unsigned long st;
    int i;
    memset(map, 0, sizeof map);
    CMD_NEST();
    KPM_GetKeyMap(map, &st);
    if (st != KPM_OK) {
        /* The fallback asks for the 255 keys one at a time. Any failure of a test, not just a
           missing key, is recorded as '0'. */
        for (i = 0; i < KEY_INDEX_COUNT; i++) {
            CMD_NEST();
            DEV_CheckMasterKey((unsigned char)i, &st);
            map[i] = st == KPM_OK ? '1' : '0';
        }
        map[KEY_INDEX_COUNT] = 0;
    }
    put(r, "KM", map);
    /* The test of map[i] ends the walk at the zero byte, so a map shorter than 255 characters from
       the device is accepted. */
    for (i = 0; i < KEY_INDEX_COUNT && map[i] && !r->full; i++) {
        if (map[i] != '1')
            continue;
        CMD_NEST();
        /* The index is passed as hundreds and remainder: key 137 is asked as 1 and 37. */
        DEV_KEY_Identification_Get((unsigned char)(i / 100), (unsigned char)(i % 100), queryText(),
                                   &st);
        /* These statuses end the identification loop altogether; other failures only pass over the
           current key. */
        if (st >= 1075 && st <= 1077)
            break;
        if (st != KPM_OK && i >= 200) {
            CMD_NEST();
            /* Keys 200 to 204 map to first argument 0 with 0 to 4, keys 205 to 254 to first
               argument 2 with 0 to 49. Key 203 is asked as (0, 3) and key 210 as (2, 5). */
            KPM_GetKeyKSN(i < 205 ? 0 : 2, (unsigned char)(i < 205 ? i - 200 : i - 205),
                          queryText(), &st);
        }
        /* True after either query, so the item "KI203" may carry an identification or a key serial
           number; both arrive in s_query. */
        if (st == KPM_OK) {
            snprintf(key, sizeof key, "KI%03d", i);
            put(r, key, s_query);
        }
    }
}

static void keyItemsSecond(REPORT *r)
{
    static const unsigned long types[] = { 1, 2, 4, 7, 8, 34 };
    static char map[QUERY_TEXT_SIZE];
    char key[12];
    size_t t;
    int item, i;
    for (t = 0; t < sizeof types / sizeof types[0]; t++) {
        /* Turns the type number into one character for the item name. Types up to 8 give their
           digit, while 34 gives 48 + 34 = 82, the letter 'R', so its first map is named "KMR00". */
        char type = (char)('0' + types[t]);
        for (item = 0; item < GEN2_KEY_ITEMS && !r->full; item++) {
            unsigned long st;
            /* The buffer is reused for each map, and clearing it makes sure the walk below stops
               at the end of the current answer. */
            memset(map, 0, sizeof map);
            CMD_NEST();
            KPM_KeyMapGet(types[t], item, map, &st);
            if (st != KPM_OK)
                continue;
            snprintf(key, sizeof key, "KM%c%02d", type, item);
            put(r, key, map);
            /* At most 100 positions are followed up, which matches the two digits the position has
               in the item name. */
            for (i = 0; i < 100 && map[i] && !r->full; i++) {
                if (map[i] != '1')
                    continue;
                CMD_NEST();
                DEV_KEY_Identification_GetEx(types[t], (unsigned long)item, (unsigned char)i,
                                             queryText(), &st);
                if (st == KPM_OK) {
                    /* Type, item and position are joined without separators: type 4, item 1,
                       position 7 gives "KI40107". */
                    snprintf(key, sizeof key, "KI%c%02d%02d", type, item, i);
                    put(r, key, s_query);
                }
            }
        }
    }
}

static void versionItems(REPORT *r, int generation)
{
    /* Both ends are included, so 33 + 13 + 11 = 57 version numbers are asked. The failed ones
       leave no item. */
    static const struct { long from, to; } ranges[] = { { 0, 32 }, { 996, 1008 }, { 10000, 10010 } };
    char key[12];
    unsigned long st;
    size_t g;
    long id;
    if (generation == 1) {
        for (id = 0; id < 16 && !r->full; id++) {
            CMD_NEST();
            DEV_GetSystemVersion((unsigned char)id, queryText(), &st);
            snprintf(key, sizeof key, "SV%02ld", id);
            if (st == KPM_OK)
                put(r, key, s_query);
        }
        return;
    }
    for (g = 0; g < sizeof ranges / sizeof ranges[0]; g++) {
        for (id = ranges[g].from; id <= ranges[g].to && !r->full; id++) {
            CMD_NEST();
            DEV_SYS_VersionGet(id, queryText(), &st);
            /* Five digits are needed for the highest range: 996 is written as "SV00996", 10010 as
               "SV10010". */
            snprintf(key, sizeof key, "SV%05ld", id);
            if (st == KPM_OK)
                put(r, key, s_query);
        }
    }
}

static void physicalItem(REPORT *r, const char *key,
                         void (*query)(unsigned char *, unsigned long *, unsigned long *))
{
    /* On entry the capacity, on return the number of bytes read. One byte is held back for the
       zero, because the log reader delivers raw bytes without a terminator. */
    unsigned long length = QUERY_TEXT_SIZE - 1, st;
    CMD_NEST();
    query((unsigned char *)queryText(), &length, &st);
    if (st == KPM_OK && length < QUERY_TEXT_SIZE) {
        s_query[length] = 0;
        put(r, key, s_query);
    }
}

static void clockItem(REPORT *r, const char *key, const char *text, int generation)
{
    char value[40];
    size_t i;
    /* Splits the text after eight characters: "ABCDEFGH12:34:56" becomes "ABCDEFGH 12:34:56" here
       and "ABCDEFGH 12-34-56" after the loop. The length test avoids pointing past the end of a
       short text. */
    if (generation == 2)
        snprintf(value, sizeof value, "%.8s %.8s", text, strlen(text) > 8 ? text + 8 : "");
    else
        snprintf(value, sizeof value, "%s", text);
    /* ':' separates key and value in an item, and appendItem replaces only ';', so the colons of a
       time have to go here. */
    for (i = 0; value[i]; i++)
        if (value[i] == ':')
            value[i] = '-';
    put(r, key, value);
}

static void clockItems(REPORT *r, int generation)
{
    char kind;
    unsigned long st;
    unsigned char mode;
    if (generation == 1) {
        CMD_NEST();
        KPM_GetRTC(&kind, queryText(), &st);
        if (st == KPM_OK)
            clockItem(r, "CK", s_query, 1);
        return;
    }
    for (mode = 0; mode < 2 && !r->full; mode++) {
        /* Builds "CK0" and "CK1" from the mode that is asked. */
        char key[4] = { 'C', 'K', (char)('0' + mode), 0 };
        CMD_NEST();
        KPM_RTCGet(mode, &kind, queryText(), &st);
        if (st == KPM_OK)
            clockItem(r, key, s_query, 2);
    }
}

/* The items after DV, in the order of the table; the first item that does
 * not fit ends the report, and with it the device traffic. */
static void addItems(REPORT *r, int generation)
{
    unsigned long st;
    firmwareItems(r);
    if (!r->full)
        hashItems(r);
    /* The module items write to the text directly instead of through put(), so the overflow has to
       be carried into the full flag by hand. */
    if (!r->full && !appendModuleItems(r->text, r->size, &r->used))
        r->full = 1;
    /* Both functions share a signature; the generation picks which key queries the device is
       given. */
    if (!r->full)
        (generation == 1 ? keyItemsFirst : keyItemsSecond)(r);
    if (r->full)
        return;
    CMD_NEST();
    DEV_GetProcessorID(queryText(), &st);
    if (st == KPM_OK)
        put(r, "PI", s_query);
    if (!r->full)
        versionItems(r, generation);
    if (!r->full && generation == 2) {
        CMD_NEST();
        KPM_FWInfoGet(1, queryText(), &st);
        if (st == KPM_OK)
            put(r, "CV1", s_query);
    }
    if (!r->full)
        physicalItem(r, "FR", DEV_FRAME_Physical_Info);
    if (!r->full)
        physicalItem(r, "SL", DEV_SEAL_Physical_Info);
    if (!r->full && generation == 2) {
        CMD_NEST();
        KPM_SYS_StatusGet(queryText(), &st);
        if (st == KPM_OK)
            put(r, "ST", s_query);
    }
    if (!r->full)
        clockItems(r, generation);
}

/* The items of the table in order (inside the caller's frame). 0 when an
 * item did not fit: the report is then empty. */
static int buildClearReport(char *text, unsigned long size, const char *name,
                            const char *company, const char *project)
{
    REPORT r = { text, size, 0, 0 };
    int generation;
    text[0] = 0;
    TRACE_Write(1, "FullInfoClear", __LINE__, "IN");
    put(&r, "NAME", orDefault(name, "LIBHALKPM"));
    put(&r, "COMPANY", orDefault(company, "HALVEX"));
    put(&r, "PROJECT", orDefault(project, "LIBHALKPM"));
    /* The three names are written before the device is asked anything, so a buffer too small for
       them fails without traffic. */
    if (!r.full) {
        generation = deviceGeneration();
        put(&r, "DV", generation == 2 ? "2" : "1");
        if (!r.full)
            addItems(&r, generation);
    }
    /* The last answer would otherwise stay in static memory after the report is sealed. */
    SecureZeroMemory(s_query, sizeof s_query);
    TRACE_Write(1, "FullInfoClear", __LINE__, "OUT - Result: %d",
                r.full ? (int)ERROR_VALUE_OUT_OF_RANGE : 0);
    /* A report that is cut short is not delivered: the text is wiped over its full size and the
       caller turns the 0 into an error status. */
    if (r.full) {
        SecureZeroMemory(text, size);
        return 0;
    }
    return 1;
}

/* ---- sealing ------------------------------------------------------------------ */

#define REPORT_KEY_PATH   "Software\\Halvex\\HPinpad\\Report"
/* Size of the RSA modulus in bytes (2048 bits), and so of the key block and of its encrypted form
   at the front of the sealed data. */
#define SEAL_KEY_BYTES    256
#define SEAL_BLOCK        32
/* The digest of the host routines takes at most this many bytes. */
#define CLEAR_REPORT_MAX  0x8000UL

/* The maker's public key (exponent 65537); the setting "Modulus" under
 * REPORT_KEY_PATH (512 hexadecimal digits) takes its place. */
static const char s_makerModulus[] =
    "8FCE993362769B046612EFF6BAAECAD75E935F0CD4DC3F9E2F56724711DE48F7"
    "8C027FE48D8DCE22C07CFF6FF12F596DF9BA3778F3476AF7B8589C63BB502FB5"
    "40796E0572774727E9F0DFC53CC276030BE5C1BBC6D4A4DDD950E6CE4DB42783"
    "A866D8EB0D9B36A99A76CADAA9A6FC8C0C37AB9628D51358543CD77408463F9A"
    "80888447104EE609C97838A9D57B6503A23B798E1C7EA57C734BB10D8B1974BA"
    "8000FE9E3512029CFBB72FA3D106877EB559821CE5773785C3C9474F58CFFEBE"
    "D6B723916D7AC70214F90D22BAB990989EBA48CF579EE6E53F9BDDA4C8C79083"
    "E7328E8EA3C1EA96DBF2BA2D61A505CBB73E9EC3F638DDA3CA9A872CF383E761";

static void sealModulus(unsigned char modulus[SEAL_KEY_BYTES])
{
    /* 512 digits and a zero byte. The buffer is cleared first and measured with strnlen, because a
       registry string need not come back terminated. */
    char hex[2 * SEAL_KEY_BYTES + 1];
    DWORD size = sizeof hex;
    HKEY key;
    int fromSetting = 0;
    memset(hex, 0, sizeof hex);
    if (RegOpenKeyExA(HKEY_CURRENT_USER, REPORT_KEY_PATH, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        /* The setting counts only if it can be read and is exactly 512 characters long; otherwise
           the built-in modulus is used without any error. */
        fromSetting = RegQueryValueExA(key, "Modulus", NULL, NULL, (BYTE *)hex, &size)
                          == ERROR_SUCCESS
                   && strnlen(hex, sizeof hex) == 2 * SEAL_KEY_BYTES;
        RegCloseKey(key);
    }
    HEX_ToBinary(fromSetting ? hex : s_makerModulus, modulus, 2 * SEAL_KEY_BYTES);
}

/* The largest clear report (with its zero byte, a multiple of the padding
 * block) whose sealed text fits a caller's buffer of size bytes. */
static unsigned long clearCapacity(unsigned long size)
{
    /* Base64 turns 3 bytes into 4 characters and one byte goes to the zero. For size 1000: 999 / 4
       * 3 = 747 bytes, less 256 leaves 491, rounded down to 480. Size 0 is tested first because
       size - 1 would wrap. */
    unsigned long sealedBytes = size > 0 ? (size - 1) / 4 * 3 : 0, capacity;
    if (sealedBytes <= SEAL_KEY_BYTES)
        return 0;
    /* Rounding down to whole blocks guarantees that a clear text filling the capacity is not
       padded beyond it. Less than one block left gives 0, which libraryReport refuses. */
    capacity = (sealedBytes - SEAL_KEY_BYTES) / SEAL_BLOCK * SEAL_BLOCK;
    return capacity < CLEAR_REPORT_MAX ? capacity : CLEAR_REPORT_MAX;
}

/* Key block: 0 0 0 FF, time (64-bit little-endian), AES key, IV, digest
 * of the padded report, FF to the end. */
static unsigned long buildKeyBlock(unsigned char block[SEAL_KEY_BYTES],
                                   const unsigned char *padded, unsigned long length)
{
    unsigned long long now = (unsigned long long)time(NULL);
    int i;
    memset(block, 0xFF, SEAL_KEY_BYTES);
    /* The fourth byte keeps the FF from memset. The leading zeros keep the block, read as a
       big-endian number, below a modulus of full length, as RSA requires. */
    block[0] = block[1] = block[2] = 0;
    for (i = 0; i < 8; i++)
        block[4 + i] = (unsigned char)(now >> (8 * i));
    /* 48 random bytes fill the AES key (offsets 12 to 43) and the IV (44 to 59); the digest
       follows at 60 to 91. With a new key for each report, equal reports do not seal to equal
       text. */
    if (HOST_RandomBytes(48, block + 12) != HOST_OK
        || HOST_Sha256(length, padded, block + 60) != HOST_OK)
        return ERROR_DECRYPTION_01;
    return KPM_OK;
}

/* The clear report (with its zero byte) padded, its key block under the
 * maker's key and the padded bytes under AES-256-CBC, as base64 into out
 * (capacity bytes). Every clear byte and key is wiped afterwards. */
static unsigned long sealReport(const char *clear, char *out, unsigned long capacity,
                                unsigned long *written)
{
    static const unsigned char exponent[3] = { 0x01, 0x00, 0x01 };
    /* Rounds text plus zero byte up to 32: 95 characters need 96 bytes, 96 characters already need
       128. */
    unsigned long length = ((unsigned long)strlen(clear) + 1 + SEAL_BLOCK - 1)
                         / SEAL_BLOCK * SEAL_BLOCK;
    unsigned char block[SEAL_KEY_BYTES], modulus[SEAL_KEY_BYTES];
    /* calloc supplies both the terminating zero and the padding. The sealed buffer starts with
       room for the encrypted key block, and the encrypted report follows it. */
    unsigned char *padded = calloc(1, length), *sealed = malloc(SEAL_KEY_BYTES + length);
    unsigned long result = KPM_OK;
    *written = 0;
    if (!padded || !sealed) {
        free(padded);
        free(sealed);
        return ERROR_VALUE_OUT_OF_RANGE;
    }
    memcpy(padded, clear, strlen(clear));
    sealModulus(modulus);
    /* The digest is taken over the padded clear bytes, so this comes after the copy and covers
       exactly what is encrypted next. */
    result = buildKeyBlock(block, padded, length);
    /* The AES step reads key and IV from the clear block and writes behind the first 256 bytes;
       RSA then fills those 256 bytes. If the first fails the second is not tried, and both report
       the same status. */
    if (result == KPM_OK
        && (HOST_AesCbc(block + 12, block + 44, length, padded, sealed + SEAL_KEY_BYTES) != HOST_OK
            || HOST_RsaPublic(SEAL_KEY_BYTES, block, SEAL_KEY_BYTES, modulus, sizeof exponent,
                              exponent, sealed) != HOST_OK))
        result = ERROR_DECRYPTION_02;
    if (result == KPM_OK
        && HOST_Base64Code(1, sealed, SEAL_KEY_BYTES + length, (unsigned char *)out, capacity,
                           written) != HOST_OK)
        result = ERROR_DECRYPTION_03;
    /* The wiping is done on the failure paths too, and before free, while the buffers are still
       owned. */
    SecureZeroMemory(block, sizeof block);
    SecureZeroMemory(padded, length);
    SecureZeroMemory(sealed, SEAL_KEY_BYTES + length);
    free(padded);
    free(sealed);
    if (result != KPM_OK) {
        *written = 0;
        if (capacity)
            out[0] = 0;
    }
    return result;
}

/* The library's own report, sealed into the caller's buffer. */
static unsigned long libraryReport(char *report, unsigned long *size, const char *name,
                                   const char *company, const char *project)
{
    /* *size is still the caller's capacity here and is handed to sealReport as such; it becomes
       the text length, or 0 on failure, at the end. */
    unsigned long capacity = clearCapacity(*size), written = 0, result;
    /* A capacity of 0 and a failed allocation end the same way, with size 0 and the out-of-range
       status, before the device is queried. */
    char *clear = capacity ? calloc(1, capacity) : NULL;
    if (!clear) {
        *size = 0;
        return ERROR_VALUE_OUT_OF_RANGE;
    }
    if (!buildClearReport(clear, capacity, name, company, project))
        result = ERROR_VALUE_OUT_OF_RANGE;
    else
        result = sealReport(clear, report, *size, &written);
    SecureZeroMemory(clear, capacity);
    free(clear);
    *size = result == KPM_OK ? written : 0;
    return result;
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
    /* The long wait applies to this exchange alone. It is set in a global, so it must be put back
       directly afterwards, before any return, or later commands would wait as long. */
    PP_ResponseTimeout = REPORT_TIMEOUT;
    result = CMD_Exchange("TORVEN", request, SharedLengthFormGet(), &length);
    PP_ResponseTimeout = PP_RESPONSE_TIMEOUT;
    if (result == KPM_OK && length > 0) {
        /* The device's text goes to the caller only when it fits. */
        if (length + 1 > *size) {
            *size = 0;
            /* A device text that does not fit is an error in its own right; the library's report
               is not tried in its place. */
            LEAVE(ERROR_VALUE_OUT_OF_RANGE, status);
            return;
        }
        /* Copied out before the module items are fetched, since other commands receive into the
           same answer buffer. */
        memcpy(report, PP_AnswerBuffer, length);
        report[length] = 0;
        addModuleItems(report, *size, &length);
        *size = length;
        LEAVE(KPM_OK, status);
        return;
    }
    /* After a broken exchange the rest of the answer may still be in the port, where the queries
       of the library report would take it for theirs. */
    if (result == ERROR_MESSAGE_PROTOCOL) {
        unsigned long ignored;
        PORT_Purge(&ignored);
    }
    /* In this mode there is no library report: the caller gets the status of the exchange and size
       0, also when the exchange succeeded with an empty text. */
    if (SharedOperationModeGet() == 128) {
        *size = 0;
        LEAVE(result, status);
        return;
    }
    /* The report is built while the arguments of FRAME_Leave are evaluated, hence still inside the
       frame its queries need. */
    LEAVE(libraryReport(report, size, name, company, project), status);
}

/* ---- log area ------------------------------------------------------------- */

static void logIdentifier(int image, unsigned int number, unsigned char id[2])
{
    /* Images use 'E' and the number as a raw byte, records two ASCII digits: record 42 is "42". A
       record number above 99 would leave the digits, so the exports check it first. */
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
    /* The answer is decimal text. On failure *space keeps its old value. */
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
    /* Identifier and data must go out as one message, so they are joined here. A length of 0 is
       accepted, but data may not be NULL even then. */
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
    /* A successful receive with no bytes has no answer code to look at, so it is turned into a
       protocol error before the first byte is tested. */
    if (MESSAGE_Receive("SD02", PP_AnswerBuffer, sizeof PP_AnswerBuffer, &result) == 0
        && result == KPM_OK)
        result = ERROR_MESSAGE_PROTOCOL;
    /* '0' is success. Other codes are added as characters: '1' (49) gives status 2211. */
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
    /* The cap protects the static collection buffer, whatever capacity the caller claims. */
    if (capacity > LOG_ITEM_MAX)
        capacity = LOG_ITEM_MAX;
    MESSAGE_Send("SD03", id, 2, TWO_BYTE_LENGTHS, &result);
    if (result != KPM_OK)
        return result;
    for (;;) {
        n = MESSAGE_Receive("SD03", frameData, sizeof frameData, &result);
        if (result != KPM_OK)
            return result;
        /* A single EOT byte ends the item. This has to be tested before the code byte, or the EOT
           would be reported as a device error. */
        if (n == 1 && frameData[0] == PP_EOT)
            break;
        if (n == 0)
            return ERROR_MESSAGE_PROTOCOL;
        if (frameData[0] != '0') {
            unsigned char trailer;
            unsigned long ignored;
            /* One byte still follows an error frame; it is taken off the port so that the next
               command does not start with it. Whether it arrives makes no difference to the
               status. */
            PORT_GetByte(&trailer, TRAILER_WAIT, &ignored);
            /* Built like the write status but from another base: code '1' (49) gives 2201. */
            return 2152UL + frameData[0];
        }
        /* The first byte of a frame is its code, so a frame of 101 bytes adds 100. n is at least 1
           at this point, so the subtraction cannot wrap. */
        if (used + n - 1 > capacity)
            return PP_LENGTH_ERROR(3);
        memcpy(item + used, frameData + 1, n - 1);
        used += n - 1;
    }
    /* The first write to the caller's memory; all error returns above leave data and length
       untouched. */
    memcpy(data, item, used);
    *length = used;
    return KPM_OK;
}

/* The incoming *length is not used as a capacity: the full item size is assumed, so callers must
   provide 1024 bytes. */
static unsigned long logRead(int image, unsigned int number, unsigned char *data,
                             unsigned long *length)
{
    unsigned char id[2];
    logIdentifier(image, number, id);
    return logReadItem(id, data, length, LOG_ITEM_MAX);
}

/* The inner functions have the image flag as an additional first argument, so codes from 1050 to
   1099 are lowered by one: 1078 becomes 1077. Device statuses such as 2211 pass unchanged. */
static unsigned long exportCode(unsigned long result)
{
    return (result >= 1075 && result <= 1099) || (result >= 1050 && result <= 1074)
         ? result - 1 : result;
}

void WINAPI KPM_LOG_Write(unsigned char number, const unsigned char *data, unsigned long length,
                          unsigned long *status)
{
    ENTER(status);
    /* Two decimal digits are all the identifier has room for. */
    if (number > 99) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    LEAVE(exportCode(logWrite(0, number, data, length)), status);
}

/* The data buffer must hold 1024 bytes; *length is purely an output here. */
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
    /* The number travels as a single byte, and the check comes before the conversion that would
       cut it. */
    if (number > 255) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    LEAVE(exportCode(logWrite(1, number, data, length)), status);
}

/* As with records, the buffer must hold a full item of 1024 bytes, and *length is set only on
   success. */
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
    /* Every code other than '0' is reported as a missing file; unlike write and read, the code
       itself is not passed on. */
    if (result == KPM_OK && PP_AnswerBuffer[0] != '0')
        result = ERROR_LOG_READ_FILE_NOT_FOUND;
    LEAVE(result, status);
}

/* ---- physical information (area "F" of the log) ----------------------------- */

static void physicalInfo(const char *name, unsigned char entry, unsigned char *data,
                         unsigned long *length, unsigned long *status)
{
    /* The frame is entered by hand instead of with ENTER, so that it carries the name of the
       calling function rather than this helper's. */
    PP_FRAME frame;
    unsigned char id[2] = { 'F', entry };
    unsigned long result;
    if (!FRAME_EnterMode(&frame, name, __LINE__, PP_FRAME_NORMAL, 0, status))
        return;
    /* Unlike the log exports, *length is read as the capacity. A NULL length becomes capacity 0
       without being dereferenced, and logReadItem then reports the argument. */
    result = logReadItem(id, data, length, length ? *length : 0);
    /* The same shift as exportCode, since logReadItem counts its arguments with the identifier in
       front. */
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
