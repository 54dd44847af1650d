/* Helpers shared by the device-command exports: the acknowledge-only and
 * exchange patterns, the final EOT, and argument checks. */
#ifndef PPCOMMAND_H
#define PPCOMMAND_H

#include "pinpad/ppshared.h"

/* Sends code + data (text) and waits for the device's ACK only. */
unsigned long CMD_AckOnly(const char *code, const char *data);
/* Sends code + data and receives the answer under the same code into the
 * answer buffer; *length gets the data length. */
unsigned long CMD_Exchange(const char *code, const char *data, uint8_t lengthForm,
                           unsigned long *length);
/* Reads the EOT that follows some answers (2000 ms); 1003 when missing. */
unsigned long CMD_FinalEot(void);
/* Copies answer text into a caller's text output, terminated. */
void CMD_CopyText(char *out, const unsigned char *text, unsigned long length);
/* Marks the next export call of this thread as nested in the current one. */
#define CMD_NEST() ThreadNestedSet(1)

#endif
