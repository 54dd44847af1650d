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


/* Pending operations (Start, Get, Stop) of the non-blocking families; they
 * share one bit of the library-busy word per family.
 * Start: sets the bit, stores the deadline (now + timeoutMs + 500) and sends
 * code + data as an acknowledge-only command; on failure the bit goes again. */
void CMD_PendingStart(const char *name, int32_t bit, unsigned long timeoutMs, const char *code,
                      const char *data, unsigned long *status);
/* Get: 2 when the bit is not set; the family's time-out code once the
 * deadline has passed; otherwise one receive of answerCode: 117 keeps the
 * operation pending. Returns 1 when an answer (or an error that ends the
 * operation) is in: the caller decodes it from the answer buffer (length in
 * *length, status in *result) and calls CMD_PendingFinish. Returns 0 when the
 * export is over (status written). */
int  CMD_PendingGet(PP_FRAME *frame, const char *name, int32_t bit, const char *answerCode,
                    unsigned long timeoutCode, unsigned long *length, unsigned long *result,
                    unsigned long *status);
/* Stop: 2 when the bit is not set; returns 1 with the frame held so that the
 * caller ends the device operation and calls CMD_PendingFinish. */
int  CMD_PendingStop(PP_FRAME *frame, const char *name, int32_t bit, unsigned long *status);
/* Ends the operation: the family's bit leaves the busy word. */
void CMD_PendingFinish(PP_FRAME *frame, int32_t bit, unsigned long result, unsigned long *status);

#endif
