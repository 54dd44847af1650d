/* The recording side of the Java bridge's stand-in exports: each export
 * writes what it received into one line, RECORD_Text gives it back. */
#ifndef KAJU_TESTS_PINPAD_BRIDGE_RECORD_H
#define KAJU_TESTS_PINPAD_BRIDGE_RECORD_H

void RECORD_Begin(const char *function);
void RECORD_Value(long long value);
/* A buffer's bytes as text; a writable one then gets 'A' + position - 1. */
void RECORD_Bytes(const void *buffer, int position, int writable);
/* The 32-bit number pointed at; it then becomes 1000 + position. */
void RECORD_Number(const void *number, int position);
const char *__stdcall RECORD_Text(void);

#endif
