/* Trace log of the PIN-pad library: per-level text logs, the per-port
 * communication dump, and the hexadecimal conversions. */
#ifndef PPTRACE_H
#define PPTRACE_H

#include <stdarg.h>
#include <stddef.h>

#define PP_TRACE_LEVELS     4
#define PP_TRACE_BUFFER     1024
#define PP_DUMP_RECEIVED    0
#define PP_DUMP_SENT        1
#define PP_DUMP_TEXT        2

/* Sets one level's switch, folder (up to 249 characters) and file-name
 * prefix (up to 99 characters). */
void TRACE_Configure(int level, int on, const char *folder, const char *prefix);
/* Reads the switches from the environment variable HPINPAD_TRACE:
 * "levels[;folder[;prefix]]", levels being digits 0 to 3 ("0123" = all). */
void TRACE_LoadSettings(void);
int  TRACE_IsOn(int level);

/* Formats like printf with the library's own subset (flags - + 0 blank,
 * width, precision, l; %% c d i s u x X). Never writes more than size bytes
 * and always terminates; returns the length written. */
int  TRACE_FormatV(char *buffer, size_t size, const char *format, va_list args);
int  TRACE_Format(char *buffer, size_t size, const char *format, ...);

void TRACE_Write(int level, const char *function, int line, const char *format, ...);
void TRACE_WriteV(int level, const char *function, int line, const char *format, va_list args);
void TRACE_Dump(int direction, const unsigned char *bytes, unsigned long length);

/* While set, the dump shows the data of every frame masked (the command code
 * stays readable) and every byte outside frames except the protocol's
 * control bytes; the call frame clears it at the end of every export.
 * Frames of the commands that carry PIN blocks, keys, key serial numbers,
 * card tracks or card numbers are masked without it. */
void TRACE_SecretSet(int on);
/* Sets the secret state when code (a native 4-character code, or a
 * standard-protocol 3-character one when native is 0) names a command that
 * carries secrets: the frame layers call it for every command they send or
 * wait for, so the whole exchange up to the end of the export is masked. */
void TRACE_SecretExchange(const char *code, int native);
/* Resets the dump's view of the byte stream (tests and port close). */
void TRACE_DumpReset(void);

/* Card data, PIN blocks and MACs go into text traces only as this: one '*'
 * per character (at most size - 1), so their length stays visible. */
const char *TRACE_Masked(const char *text, char *buffer, size_t size);

int  HEX_FromBinary(const unsigned char *bytes, char *text, int count);
int  HEX_ToBinary(const char *text, unsigned char *bytes, int count);

#endif
