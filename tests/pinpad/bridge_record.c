/* Records the arguments the Java bridge hands to an export (see
 * bridge_recorder.py), and stands in for the library's inner functions the
 * bridge calls besides the exports. */
#include <windows.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "tests/pinpad/bridge_record.h"

/* Upper limit on the bytes read from one buffer, so a buffer with no terminator still ends the
   record after 48 of them. */
#define TEXT_MAX 48

static char s_line[4096];

static void append(const char *format, ...)
{
    /* The end is measured anew on each call, and vsnprintf gets just the space left, so an
       overlong record is cut at 4095 characters and stays terminated. */
    size_t n = strlen(s_line);
    va_list args;
    va_start(args, format);
    vsnprintf(s_line + n, sizeof s_line - n, format, args);
    va_end(args);
}

/* Drops the previous call's record, so it has to run before the value, bytes and number recorders,
   which append. */
void RECORD_Begin(const char *function)
{
    snprintf(s_line, sizeof s_line, "%s", function);
}

void RECORD_Value(long long value)
{
    append(" %lld", value);
}

void RECORD_Bytes(const void *buffer, int position, int writable)
{
    unsigned char *bytes = (unsigned char *)buffer;
    int i;
    if (!bytes) {
        append(" null");
        return;
    }
    append(" '");
    for (i = 0; i < TEXT_MAX && bytes[i]; i++)
        append(bytes[i] >= 0x20 && bytes[i] < 0x7F ? "%c" : "\\x%02X", bytes[i]);
    append("'");
    /* Marked only after the old content is recorded; position 2 leaves 'B' in the first byte,
       telling the caller which argument came back. */
    if (writable)
        bytes[0] = (unsigned char)('A' + position - 1);
}

/* The incoming value is recorded before it is replaced: at position 3, a 7 is recorded as 7 and
   comes back as 1003. */
void RECORD_Number(const void *number, int position)
{
    long *value = (long *)number;
    if (!value) {
        append(" null");
        return;
    }
    append(" %ld", *value);
    *value = 1000 + position;
}

const char *__stdcall RECORD_Text(void)
{
    return s_line;
}

/* ---- the inner functions the bridge calls ---------------------------------- */

void TRACE_Write(int level, const char *function, int line, const char *format, ...)
{
    (void)level; (void)function; (void)line; (void)format;
}

void DEV_GetHashes(unsigned char kind, char *text, unsigned long *status)
{
    RECORD_Begin("DEV_GetHashes");
    RECORD_Value(kind);
    RECORD_Bytes(text, 2, 1);
    *status = 4242;
}

int KPM_ErrorNameTable(unsigned long code, char *text)
{
    RECORD_Begin("KPM_ErrorNameTable");
    RECORD_Value((long long)code);
    /* Not marked as writable because strcpy fills the buffer right after; the incoming text has to
       be recorded first. */
    RECORD_Bytes(text, 2, 0);
    strcpy(text, "RECORDED_NAME");
    return 0;
}
