/* Native frame protocol (STX/ETX frames with an XOR check byte), the SYN/ETB
 * frames with CRC-16, unsolicited event frames and the event callback. */
#ifndef PPMESSAGE_H
#define PPMESSAGE_H

#include <windows.h>
#include <stdint.h>

#define PP_STX 0x02
#define PP_ETX 0x03
#define PP_EOT 0x04
#define PP_ENQ 0x05
#define PP_ACK 0x06
#define PP_DC3 0x13
#define PP_NAK 0x15
#define PP_SYN 0x16
#define PP_ETB 0x17
#define PP_CAN 0x18

#define PP_EVENT_DATA_MAX     2048
#define PP_EVENT_FRAME_MAX    4096
#define PP_SYN_DATA_MAX       8186
#define PP_RESPONSE_TIMEOUT   3000

/* The application's event function: type, length, data, extra1, extra2. */
typedef int (WINAPI *PP_EVENT_CALLBACK)(int type, int length, void *data, void *extra1,
                                        void *extra2);

extern PP_EVENT_CALLBACK PP_EventCallback;
/* Time allowed for the first byte of an answer (ms). */
extern unsigned long PP_ResponseTimeout;

/* Builds one native frame (malloc'ed). Returns 0 or ERROR_MESSAGE_SIZE. */
unsigned long MESSAGE_BuildFrame(const char *code, const unsigned char *data,
                                 unsigned long dataLength, uint8_t lengthForm,
                                 unsigned char **frame, unsigned long *frameLength);
void MESSAGE_Send(const char *code, const unsigned char *data, unsigned long dataLength,
                  uint8_t lengthForm, unsigned long *status);
/* Receives one answer frame named code; its data goes to answer (size bytes,
 * terminator included). Returns the data length. */
unsigned long MESSAGE_Receive(const char *code, unsigned char *answer, unsigned long size,
                              unsigned long *status);
unsigned long COMMAND_Exchange(const char *code, const char *data, unsigned char *answer,
                               unsigned long size, uint8_t lengthForm, unsigned long *status);

void SYNFRAME_Send(const char *data, unsigned long *status);
/* Receives one SYN frame into the answer buffer; returns its data length. */
unsigned long SYNFRAME_Receive(unsigned long *status);

unsigned long EVENT_Receive(unsigned char *frame, unsigned long size, unsigned long *status);
int EVENT_Dispatch(int type, int length, const unsigned char *data, void *extra1, void *extra2);
int EVENT_Decode(int frameLength, const unsigned char *frame, int *dataLength,
                 unsigned char *data);

#define PP_CRC_DIRECT       1
#define PP_CRC_REFLECT_IN   2
#define PP_CRC_REFLECT_OUT  4
uint64_t CRC_Compute(const unsigned char *data, unsigned long length, int width, uint64_t polynomial,
                     uint64_t initial, uint64_t finalXor, int flags);
uint16_t CRC16_Compute(const unsigned char *data, unsigned long length);

/* Hand-over functions for the standard-protocol layer. */
int MESSAGE_NotifyText(const char *text);
int MESSAGE_Prompt(const char *title, const char *items, int *choice);

#endif
