/* Trace log: level 1 to 3 text lines, the level-0 communication dump with
 * masking of secret frame data, and the hexadecimal conversions. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pinpad/pptrace.h"
#include "pinpad/ppshared.h"

typedef struct TRACE_LEVEL {
    int  on;
    char folder[250];
    char prefix[100];
} TRACE_LEVEL;

static TRACE_LEVEL s_levels[PP_TRACE_LEVELS];

/* A NULL folder or prefix becomes empty, and longer text is cut to the field. openAppend joins
   folder and file name directly, so folder must end with its own path separator. */
void TRACE_Configure(int level, int on, const char *folder, const char *prefix)
{
    if (level < 0 || level >= PP_TRACE_LEVELS)
        return;
    s_levels[level].on = on;
    snprintf(s_levels[level].folder, sizeof s_levels[level].folder, "%s", folder ? folder : "");
    snprintf(s_levels[level].prefix, sizeof s_levels[level].prefix, "%s", prefix ? prefix : "");
}

void TRACE_LoadSettings(void)
{
    char value[512], *folder = "", *prefix = "", *cut;
    const char *p;
    /* The value has the form levels;folder;prefix, and the last two may be left out: "01;D:\t\;pp"
       turns on levels 0 and 1 with the same folder and prefix. An unset, empty or too long value
       changes nothing. */
    DWORD length = GetEnvironmentVariableA("HPINPAD_TRACE", value, sizeof value);
    if (length == 0 || length >= sizeof value)
        return;
    cut = strchr(value, ';');
    if (cut) {
        *cut = 0;
        folder = cut + 1;
        cut = strchr(folder, ';');
        if (cut) {
            *cut = 0;
            prefix = cut + 1;
        }
    }
    /* Each digit from 0 to 3 turns on its own level; other characters are skipped. */
    for (p = value; *p; p++)
        if (*p >= '0' && *p <= '3')
            TRACE_Configure(*p - '0', 1, folder, prefix);
}

int TRACE_IsOn(int level)
{
    return level >= 0 && level < PP_TRACE_LEVELS && s_levels[level].on;
}

/* ---- formatter -------------------------------------------------------- */

typedef struct OUTPUT {
    char  *buffer;
    size_t size;
    size_t length;
} OUTPUT;

/* Keeps one byte free for the terminator and silently drops what no longer fits. TRACE_FormatV
   therefore returns the characters stored, not the length the full text would have had. */
static void put(OUTPUT *out, char c)
{
    if (out->length + 1 < out->size)
        out->buffer[out->length++] = c;
}

static void putRepeated(OUTPUT *out, char c, int count)
{
    while (count-- > 0)
        put(out, c);
}

/* A precision of -1 means none was given, which %s needs to tell apart from a precision of 0. */
typedef struct SPEC {
    int  left, plus, zero, width, precision;
} SPEC;

/* Writes text (count characters) with the width and justification of spec. */
static void putField(OUTPUT *out, const SPEC *spec, const char *sign, const char *text,
                     int count, int minDigits)
{
    int signLength = (int)strlen(sign);
    int zeros = minDigits > count ? minDigits - count : 0;
    /* May be negative when the content is wider than the field; putRepeated then writes nothing,
       so width does not cut text. */
    int pad = spec->width - signLength - zeros - count;
    int i;
    /* Spaces go before the sign and zeros after it. For "%06d" and -42 pad is 3, giving "-00042";
       for "%5.3d" and 7 two spaces are followed by "007". */
    if (!spec->left && !spec->zero)
        putRepeated(out, ' ', pad);
    for (i = 0; i < signLength; i++)
        put(out, sign[i]);
    if (!spec->left && spec->zero)
        putRepeated(out, '0', pad);
    putRepeated(out, '0', zeros);
    for (i = 0; i < count; i++)
        put(out, text[i]);
    if (spec->left)
        putRepeated(out, ' ', pad);
}

static int digitsOf(unsigned long value, unsigned base, int upper, char *digits)
{
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[24];
    int n = 0, i;
    /* Digits come out last first and are turned round below. The loop body runs at least once, so
       0 gives "0" and not an empty text. */
    do {
        reversed[n++] = set[value % base];
        value /= base;
    } while (value);
    for (i = 0; i < n; i++)
        digits[i] = reversed[n - 1 - i];
    return n;
}

/* Returns the position of the conversion character. args is a pointer so that a width or precision
   read for '*' also moves the caller's list on to the next argument. */
static const char *parseSpec(const char *f, SPEC *spec, va_list *args)
{
    memset(spec, 0, sizeof *spec);
    spec->precision = -1;
    for (;; f++) {
        if (*f == '-') spec->left = 1;
        else if (*f == '+') spec->plus = 1;
        else if (*f == '0') spec->zero = 1;
        else if (*f == ' ') spec->zero = 0;
        else break;
    }
    if (*f == '*') {
        spec->width = va_arg(*args, int);
        f++;
    }
    while (*f >= '0' && *f <= '9')
        spec->width = spec->width * 10 + (*f++ - '0');
    if (*f == '.') {
        spec->precision = 0;
        f++;
        if (*f == '*') {
            spec->precision = va_arg(*args, int);
            f++;
        }
        while (*f >= '0' && *f <= '9')
            spec->precision = spec->precision * 10 + (*f++ - '0');
    }
    /* Length letters are skipped without being recorded, because TRACE_FormatV reads its integers
       as long either way. */
    while (*f == 'l' || *f == 'h')
        f++;
    return f;
}

int TRACE_FormatV(char *buffer, size_t size, const char *format, va_list args)
{
    OUTPUT out = { buffer, size, 0 };
    va_list ap;
    const char *f;
    if (!buffer || size == 0)
        return 0;
    /* parseSpec needs the address of the list, and a va_list parameter may be an array type that
       has decayed to a pointer. The local copy has the right type and leaves the caller's list
       alone. */
    va_copy(ap, args);
    for (f = format; f && *f; f++) {
        SPEC spec;
        char digits[24];
        int n;
        if (*f != '%') {
            put(&out, *f);
            continue;
        }
        f = parseSpec(f + 1, &spec, &ap);
        switch (*f) {
        case '%':
            put(&out, '%');
            break;
        case 'c':
            digits[0] = (char)va_arg(ap, int);
            putField(&out, &spec, "", digits, 1, 0);
            break;
        case 's': {
            const char *text = va_arg(ap, const char *);
            size_t length;
            if (!text)
                text = "(null)";
            /* With a precision the text is not read past that many characters, so it needs no
               terminator within them. */
            length = spec.precision >= 0 ? strnlen(text, (size_t)spec.precision) : strlen(text);
            putField(&out, &spec, "", text, (int)length, 0);
            break;
        }
        case 'd':
        case 'i': {
            /* Matches plain %d as well as %ld, since int and long have the same width on Windows. */
            long value = va_arg(ap, long);
            /* Negated as unsigned, so that the smallest long, whose positive value does not fit in
               a long, still gives 2147483648. */
            unsigned long magnitude = value < 0 ? 0UL - (unsigned long)value : (unsigned long)value;
            n = digitsOf(magnitude, 10, 0, digits);
            putField(&out, &spec, value < 0 ? "-" : (spec.plus ? "+" : ""), digits, n,
                     spec.precision);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
            n = digitsOf(va_arg(ap, unsigned long), *f == 'u' ? 10 : 16, *f == 'X', digits);
            putField(&out, &spec, "", digits, n, spec.precision);
            break;
        /* A format that ends inside a specification: stepping back lets the loop's f++ land on the
           terminator again and stop there. */
        case 0:
            f--;
            break;
        /* An unknown conversion is printed as it stands and takes no argument from the list. */
        default:
            put(&out, '%');
            put(&out, *f);
            break;
        }
    }
    va_end(ap);
    buffer[out.length] = 0;
    return (int)out.length;
}

int TRACE_Format(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    int n;
    va_start(args, format);
    n = TRACE_FormatV(buffer, size, format, args);
    va_end(args);
    return n;
}

/* ---- time base -------------------------------------------------------- */

static int s_timeBaseSet;
/* s_baseCounter and s_baseTime belong together: they are the same moment on the two clocks, and
   traceTime adds the counter's progress to the base time. */
static LARGE_INTEGER s_frequency, s_baseCounter;
static ULONGLONG s_baseTime;

static void timeBaseInit(void)
{
    FILETIME first, now;
    if (s_timeBaseSet)
        return;
    QueryPerformanceFrequency(&s_frequency);
    GetSystemTimeAsFileTime(&first);
    /* Start on a clock tick so the counter adds to an exact system time. */
    do {
        /* The counter is read right after the time in every pass, so when the loop ends the two
           values are as close together as possible. */
        GetSystemTimeAsFileTime(&now);
        QueryPerformanceCounter(&s_baseCounter);
    } while (now.dwLowDateTime == first.dwLowDateTime && now.dwHighDateTime == first.dwHighDateTime);
    s_baseTime = ((ULONGLONG)now.dwHighDateTime << 32) | now.dwLowDateTime;
    s_timeBaseSet = 1;
}

static void traceTime(SYSTEMTIME *local)
{
    LARGE_INTEGER counter;
    ULONGLONG elapsed, units;
    FILETIME utc, localTime;
    timeBaseInit();
    QueryPerformanceCounter(&counter);
    elapsed = (ULONGLONG)(counter.QuadPart - s_baseCounter.QuadPart);
    /* Converts counter ticks to the 100-nanosecond units of FILETIME, adding half the frequency to
       round to nearest. At 3000000 ticks a second, 2 ticks are 6.67 units and give 7. */
    units = s_frequency.QuadPart
        ? (elapsed * 10000000ULL + (ULONGLONG)s_frequency.QuadPart / 2) / (ULONGLONG)s_frequency.QuadPart
        : 0;
    units += s_baseTime;
    utc.dwLowDateTime = (DWORD)units;
    utc.dwHighDateTime = (DWORD)(units >> 32);
    FileTimeToLocalFileTime(&utc, &localTime);
    FileTimeToSystemTime(&localTime, local);
}

static FILE *openAppend(const char *folder, const char *name)
{
    char path[MAX_PATH + 400];
    FILE *file;
    snprintf(path, sizeof path, "%s%s", folder, name);
    file = fopen(path, "ab");
    /* If the configured folder cannot be used, the file goes into the current directory. The
       result is NULL when that fails too, and the callers then drop the record. */
    if (!file) {
        snprintf(path, sizeof path, ".\\%s", name);
        file = fopen(path, "ab");
    }
    return file;
}

/* ---- level 1 to 3 ------------------------------------------------------ */

static void dumpText(const char *text);

void TRACE_Write(int level, const char *function, int line, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    TRACE_WriteV(level, function, line, format, args);
    va_end(args);
}

void TRACE_WriteV(int level, const char *function, int line, const char *format, va_list args)
{
    char message[PP_TRACE_BUFFER], name[160];
    SYSTEMTIME t;
    FILE *file;

    /* Tested before formatting, so a level that is off costs little. The arguments are not read in
       that case. */
    if (!TRACE_IsOn(level))
        return;
    TRACE_FormatV(message, sizeof message, format, args);
    /* Level 0 lines go into the communication dump as text records. The empty one starts a new
       line with its header, and the function, a place such as "@   12: " and the message follow on
       it. */
    if (level == 0) {
        char where[16];
        snprintf(where, sizeof where, "@%5d: ", line);
        dumpText("");
        dumpText(function);
        dumpText(where);
        dumpText(message);
        return;
    }
    /* The lock is held from taking the time until the file is closed, so lines written under it
       stay whole and in the order of their times. */
    Log_MutexLock();
    traceTime(&t);
    /* The hour is part of the name, so the log moves to a new file every hour. */
    snprintf(name, sizeof name, "%s_%04d%02d%02d_%02d.log", s_levels[level].prefix, t.wYear,
             t.wMonth, t.wDay, t.wHour);
    file = openAppend(s_levels[level].folder, name);
    if (file) {
        fprintf(file, "\n%5d|%3d|%02d:%02d:%02d.%03hu|%30s@%5d|%s", (int)GetCurrentProcessId(),
                g_pp.channelNo, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, function, line,
                message);
        fclose(file);
    }
    Log_MutexUnlock();
}

/* ---- communication dump ---------------------------------------------- */

/* The dump follows each direction's byte stream frame by frame so that it
 * can mask the data of frames that carry secrets while keeping one token
 * per byte. */
typedef enum TRACK_STATE {
    /* Two kinds of frame are followed. One starts with 0x02 and runs through the length states,
       payload, ETX and check byte; the other starts with 0x16 and runs through TRACK_SYN_DATA and
       TRACK_SYN_CRC. Both return to TRACK_IDLE, which must stay the zero value because trackers
       are cleared with memset. */
    TRACK_IDLE, TRACK_LENGTH, TRACK_LENGTH_LOW, TRACK_EXTENDED, TRACK_EXTENDED_BYTES,
    TRACK_PAYLOAD, TRACK_ETX, TRACK_CHECK, TRACK_SYN_DATA, TRACK_SYN_CRC
} TRACK_STATE;

typedef struct TRACKER {
    TRACK_STATE state;
    unsigned long remaining;   /* payload or length bytes still to come */
    unsigned long value;       /* extended length being read */
    unsigned long seen;        /* data bytes seen in this frame */
    char code[5];
    int secret;
} TRACKER;

/* One tracker for each byte direction, as a frame can be half read in one while bytes pass in the
   other. Text records do not go through a tracker. */
static TRACKER s_trackers[2];
static int isSecretCode(const char *code, int native);
static int s_secret;
static int s_lastDirection = -1;
static DWORD s_lastProcess;
static int s_lastChannel;

void TRACE_SecretSet(int on)
{
    s_secret = on;
}

/* Can only turn masking on; it stays on for later bytes in both directions until
   TRACE_SecretSet(0) is called. */
void TRACE_SecretExchange(const char *code, int native)
{
    if (code && isSecretCode(code, native))
        s_secret = 1;
}

/* Puts both trackers back to TRACK_IDLE, dropping any half-read frame. s_secret is left as it is. */
void TRACE_DumpReset(void)
{
    memset(s_trackers, 0, sizeof s_trackers);
}

/* Native commands and standard-protocol commands whose data holds PIN
 * blocks, PIN-entry keys, keys, key serial numbers, card tracks, card
 * numbers, contactless-card keys and data or the penalty challenge and its
 * answer. */
static int isSecretCode(const char *code, int native)
{
    static const char *const nativeFamilies[] = { "MS", "CR", "MK", "SC", "EX", "MF" };
    static const char *const standard[] = {
        "GCR", "GPN", "GDU", "GOC", "FNC", "ENB", "CHP", "GEN", "CNG", "DWK", "KLD"
    };
    size_t i;
    if (native) {
        /* The two full codes are compared before the family prefixes. "MT30" is secret although
           "MT" is not a listed family, and "SC15" stays readable although "SC" is one. */
        if (strcmp(code, "MT30") == 0)
            return 1;
        if (strcmp(code, "SC15") == 0)
            return 0;
        for (i = 0; i < sizeof nativeFamilies / sizeof nativeFamilies[0]; i++)
            if (strncmp(code, nativeFamilies[i], 2) == 0)
                return 1;
        return 0;
    }
    /* Standard commands are compared by their first three characters, which is as much of the code
       as trackByte collects for these frames. */
    for (i = 0; i < sizeof standard / sizeof standard[0]; i++)
        if (strncmp(code, standard[i], 3) == 0)
            return 1;
    return 0;
}

/* Bytes outside frames that only steer the protocol and carry no data. */
static int isProtocolByte(unsigned char b)
{
    return b == 0x03 || b == 0x04 || b == 0x05 || b == 0x06 || b == 0x15 || b == 0x18;
}

/* Feeds one byte to the tracker; returns 1 when the byte must be masked.
 * During a secret exchange single bytes outside frames (keys typed on the
 * PIN pad among them) are masked too. */
static int trackByte(TRACKER *t, unsigned char b)
{
    switch (t->state) {
    case TRACK_IDLE:
        /* Every byte outside a frame clears what the last frame left, so code starts out
           zero-terminated, and secret and seen start at 0. */
        memset(t, 0, sizeof *t);
        if (b == 0x02)
            t->state = TRACK_LENGTH;
        else if (b == 0x16)
            t->state = TRACK_SYN_DATA;
        else
            return s_secret && !isProtocolByte(b);
        return 0;
    case TRACK_LENGTH:
        /* The length has several forms. From 6 up, this byte is the whole length, and 10 leaves 6
           payload bytes: the code and two more. From 1 to 5 it is the high byte of a two-byte
           length, and 0 announces the extended form. */
        if (b >= 6) {
            t->remaining = b - 4UL;
            t->state = TRACK_PAYLOAD;
        } else if (b >= 1) {
            t->value = b;
            t->state = TRACK_LENGTH_LOW;
        } else {
            t->state = TRACK_EXTENDED;
        }
        return 0;
    case TRACK_LENGTH_LOW:
        /* The two bytes are joined high byte first, less 5: 1 and 44 give 300 - 5 = 295 payload
           bytes. */
        t->remaining = t->value * 256 + b - 5;
        t->state = TRACK_PAYLOAD;
        return 0;
    case TRACK_EXTENDED:
        /* After the 0, a value from 6 up is the length itself, while 1 to 5 says how many length
           bytes follow. A second 0 fits no form, and the tracker goes back to waiting for a frame. */
        if (b >= 6) {
            t->remaining = b - 5UL;
            t->state = TRACK_PAYLOAD;
        } else if (b >= 1) {
            t->seen = b;           /* number of length bytes, reused below */
            t->remaining = b;
            t->value = 0;
            t->state = TRACK_EXTENDED_BYTES;
        } else {
            t->state = TRACK_IDLE;
        }
        return 0;
    case TRACK_EXTENDED_BYTES:
        t->value = (t->value << 8) | b;
        if (--t->remaining == 0) {
            /* The length bytes themselves are subtracted as well: three of them holding 300 leave
               300 - 3 - 5 = 292. seen is then cleared, because the payload state counts from 0. */
            t->remaining = t->value - t->seen - 5;
            t->seen = 0;
            t->state = TRACK_PAYLOAD;
        }
        return 0;
    case TRACK_PAYLOAD: {
        int masked = 0;
        /* The four code bytes stay readable. The fourth completes the code and settles whether the
           bytes after it are masked; during a secret exchange they are masked whatever the code
           says. */
        if (t->seen < 4) {
            t->code[t->seen] = (char)b;
            if (t->seen == 3)
                t->secret = s_secret || isSecretCode(t->code, 1);
        } else {
            masked = t->secret;
        }
        t->seen++;
        /* Zero is tested before the decrement, since the unsigned counter would otherwise wrap and
           keep the tracker in the payload. */
        if (t->remaining == 0 || --t->remaining == 0)
            t->state = TRACK_ETX;
        return masked;
    }
    case TRACK_ETX:
        t->state = TRACK_CHECK;
        return 0;
    case TRACK_CHECK:
        t->state = TRACK_IDLE;
        /* A check value depends on the data it covers, so it is masked together with the data of a
           secret frame. */
        return t->secret;
    case TRACK_SYN_DATA: {
        int masked = 0;
        /* Tested before the byte is counted, so 0x17 ends the data wherever it comes, even inside
           the code. */
        if (b == 0x17) {
            t->state = TRACK_SYN_CRC;
            t->remaining = 2;
            return 0;
        }
        /* The third byte completes the code and settles the masking. For a secret command the
           first six bytes remain readable and masking begins with the seventh. */
        if (t->seen < 3) {
            t->code[t->seen] = (char)b;
            if (t->seen == 2)
                t->secret = s_secret || isSecretCode(t->code, 0);
        } else if (t->seen >= 6) {
            masked = t->secret;     /* code and status digits stay readable */
        }
        t->seen++;
        return masked;
    }
    case TRACK_SYN_CRC:
        if (--t->remaining == 0)
            t->state = TRACK_IDLE;
        return t->secret;
    }
    return 0;
}

static FILE *dumpOpen(void)
{
    char name[400], port[PP_PORT_NAME_MAX], *p;
    SYSTEMTIME t;
    traceTime(&t);
    snprintf(port, sizeof port, "%s", g_pp.portName);
    /* Slashes in a port name would be taken as folders in the path, so "\\.\COM3" becomes
       "--.-COM3" in the file name. */
    for (p = port; *p; p++)
        if (*p == '/' || *p == '\\')
            *p = '-';
    snprintf(name, sizeof name, "%s_%s_%04d%02d%02d_%02d.log", s_levels[0].prefix, port,
             t.wYear, t.wMonth, t.wDay, t.wHour);
    return openAppend(s_levels[0].folder, name);
}

static void dumpHeader(FILE *file, int direction)
{
    /* Indexed by direction, so the order of the tags has to follow the values of the dump
       directions. */
    static const char *const tags[] = { "KPM", "HST", "API" };
    SYSTEMTIME t;
    traceTime(&t);
    fprintf(file, "\n%5d|%3d|%02d:%02d:%02d.%03hu| %3s: ", (int)GetCurrentProcessId(),
            g_pp.channelNo, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, tags[direction]);
}

static void dumpByte(FILE *file, unsigned char b, int masked)
{
    /* A masked byte is switched to -1, a value no byte can have, so it cannot reach the cases that
       would show it. The two masks still tell printable bytes from others. */
    switch (masked ? -1 : b) {
    case -1:
        fputs(b >= 0x20 && b < 0x80 ? "* " : "[**] ", file);
        break;
    case 0x02: fputs("<STX> ", file); break;
    case 0x03: fputs("<ETX> ", file); break;
    case 0x04: fputs("<EOT> ", file); break;
    case 0x06: fputs("<ACK> ", file); break;
    case 0x15: fputs("<NAK> ", file); break;
    default:
        if (b < 0x20 || b >= 0x80)
            fprintf(file, "[%.02X] ", b);
        else
            fprintf(file, "%c ", b);
        break;
    }
}

static void dumpRecord(int direction, const unsigned char *bytes, unsigned long length,
                       int newLine)
{
    FILE *file = dumpOpen();
    unsigned long i;
    if (!file)
        return;
    /* Without one of these reasons the bytes continue on the current line, which keeps a frame
       that arrives in pieces together. A 0x02 at the start of a record begins a new line even in
       the same direction. */
    if (newLine || direction != s_lastDirection || (length > 0 && bytes[0] == 0x02))
        dumpHeader(file, direction);
    s_lastDirection = direction;
    if (direction == PP_DUMP_TEXT) {
        fprintf(file, "%.*s", (int)length, (const char *)bytes);
    } else {
        TRACKER *tracker = &s_trackers[direction];
        /* trackByte moves the tracker on, so it has to be called exactly once for each byte and in
           stream order. */
        for (i = 0; i < length; i++)
            dumpByte(file, bytes[i], trackByte(tracker, bytes[i]));
    }
    fclose(file);
}

/* Text records of a level-0 trace line: an empty text starts the new line. */
static void dumpText(const char *text)
{
    dumpRecord(PP_DUMP_TEXT, (const unsigned char *)text, (unsigned long)strlen(text),
               text[0] == 0);
}

void TRACE_Dump(int direction, const unsigned char *bytes, unsigned long length)
{
    DWORD process = GetCurrentProcessId();
    if (!TRACE_IsOn(0) || !bytes || direction < 0 || direction > PP_DUMP_TEXT)
        return;
    /* A length of 0 means that bytes is a zero-terminated string, so binary data has to be passed
       with its length. */
    if (length == 0)
        length = (unsigned long)strlen((const char *)bytes);
    if (process != s_lastProcess && g_pp.channelNo != s_lastChannel) {
        /* First record of a new process and channel: noted as text. */
        s_lastProcess = process;
        s_lastChannel = g_pp.channelNo;
        if (direction != PP_DUMP_TEXT) {
            /* Keep it a byte record so that masking still applies. */
            dumpRecord(direction, bytes, length, 1);
            return;
        }
    }
    dumpRecord(direction, bytes, length, 0);
}

/* ---- hexadecimal ------------------------------------------------------ */

int HEX_FromBinary(const unsigned char *bytes, char *text, int count)
{
    static const char digits[] = "0123456789ABCDEF";
    int i;
    for (i = 0; i < count; i++) {
        unsigned char b = bytes[i / 2];
        text[i] = digits[(i % 2 == 0) ? (b >> 4) : (b & 0x0F)];
    }
    return count;
}

/* A character that is not a hexadecimal digit counts as 0, so HEX_ToBinary does not report bad
   input. */
static int nibble(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

/* Writes exactly count / 2 bytes: an odd last character has no partner and
 * is left out, so the caller's buffer of count / 2 bytes is never overrun. */
int HEX_ToBinary(const char *text, unsigned char *bytes, int count)
{
    int i;
    /* Needs both characters of a pair, so a count of 5 converts the first four characters into two
       bytes. */
    for (i = 0; i + 1 < count; i += 2)
        bytes[i / 2] = (unsigned char)((nibble(text[i]) << 4) | nibble(text[i + 1]));
    return count / 2;
}

/* Gives one asterisk for each character, so the log shows the length but not the content. Longer
   text is cut to the buffer and NULL gives an empty string. The result is buffer itself, except
   for size 0, where buffer is not touched. */
const char *TRACE_Masked(const char *text, char *buffer, size_t size)
{
    size_t n = text ? strlen(text) : 0;
    if (size == 0)
        return "";
    if (n > size - 1)
        n = size - 1;
    memset(buffer, '*', n);
    buffer[n] = 0;
    return buffer;
}
