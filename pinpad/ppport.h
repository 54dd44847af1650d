/* Serial transport: the byte layer under both frame protocols. */
#ifndef PPPORT_H
#define PPPORT_H

#include <windows.h>

/* The first checks of every operation on an open port: 1 when the library is
 * set up and the port open, else 0 with *status saying which is missing. */
int PORT_Ready(unsigned long *status);
void PORT_ParseName(const char *text, unsigned char *portNumber, unsigned long *status);
void PORT_Open(HANDLE *handle, unsigned char portNumber, unsigned long baudRate,
               unsigned long *status);
void PORT_Close(unsigned long *status);
void PORT_PutByte(unsigned char byte, unsigned long *status);
void PORT_PutSequence(const unsigned char *bytes, unsigned long length, int byteByByte,
                      unsigned long *status);
void PORT_GetByte(unsigned char *byte, unsigned long timeoutMs, unsigned long *status);
void PORT_Purge(unsigned long *status);

/* Waits until the bytes written last can have left the line, then clears
 * the driver's input and aborts pending reads; output is cleared and aborted
 * only while some is still queued (a line held up by flow control). Once the
 * queue is empty, clearing it could only cut off bytes on their way out:
 * typically the ACK of the last answer, which the device then waits for in
 * vain. Nonzero when the purge succeeded. */
int PORT_PurgeLine(HANDLE handle);
/* Waits until the bytes written last can have left the line. */
void PORT_LetOutputDrain(void);
/* Notes a write made on the port handle outside this layer. */
void PORT_NoteWrite(unsigned long bytes);

/* The baud rate actually used for a requested one (unknown rates: 19200). */
unsigned long PORT_BaudAccepted(unsigned long baudRate);

#endif
