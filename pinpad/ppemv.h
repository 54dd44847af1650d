/* EMV tables and card processing: what the table loader, the card-read
 * exports and the offline PIN change share. Internal. */
#ifndef PPEMV_H
#define PPEMV_H

#include <windows.h>

/* Standard-layer calls are traced at levels 0 and 1 under the export's name. */
#define EMV_TRACE(function, ...) do { \
        TRACE_Write(0, (function), __LINE__, __VA_ARGS__); \
        TRACE_Write(1, (function), __LINE__, __VA_ARGS__); \
    } while (0)

#define EMV_TABLE_SECTION_MAX 48000
#define EMV_NO_MEMORY         32764

/* Loads the tables of one acquirer ("01".."99") or all ("00") under the
 * 10-character time stamp; returns a standard-layer code or 32764. */
int  iAtualizaTabs(const char *acquirer, const char *timeStamp);
/* The table source becomes the caller's buffers (kept, not copied). */
void EMV_SetTableBuffers(const char *timeStamp, const char *aid, const char *pbk,
                         const char *rev);
/* 25, 9 or 4: the first acquirer index the device knows. */
int  EMV_DefaultAcquirer(void);

/* FNC with the chip-completion fields; decodes decision, EMV data and
 * script results. Returns the standard-layer code. */
int  EMV_FinishChip(const char *function, unsigned char commResult, unsigned char issuerType,
                    unsigned char number, const char *issuerData, const char *tagList,
                    unsigned char *decision, char *emvData, char *scripts);

/* 1 while this process's non-blocking card read has a worker on the port. */
int  EMV_ReaderRunning(void);

#endif
