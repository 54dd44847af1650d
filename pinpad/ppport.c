/* Serial transport over a Windows COM port (real or USB CDC virtual). */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "pinpad/ppport.h"
#include "pinpad/ppshared.h"
#include "pinpad/ppstatus.h"
#include "pinpad/pptrace.h"

/* Longest wait of one ReadFile for a first byte. PORT_GetByte tests its own deadline only between
   reads, so it can return up to about this much later than asked. */
#define READ_WAIT_MS     300
/* Limit for one whole WriteFile call, whatever its length, since the per-byte multiplier is set to
   0 in PORT_Open. */
#define WRITE_WAIT_MS    1000
#define DRAIN_LIMIT_MS   5000

/* End of the last write, so that a purge does not cut it off. */
static DWORD s_lastWriteTick;
/* Length of the latest write alone, not a running total: the write functions here wait for an
   empty queue first, so older bytes need no counting. */
static unsigned long s_lastWriteBytes;
/* Separate flag because 0 is a valid tick count. It is cleared once the wait is done, so a second
   purge does not wait again. */
static int s_written;

/* Must be called after the write has returned, because the drain time is counted from this tick. */
void PORT_NoteWrite(unsigned long bytes)
{
    s_lastWriteTick = GetTickCount();
    s_lastWriteBytes = bytes;
    s_written = 1;
}

/* A purge right after a write (the ACK of an answer, then the purge before
 * the next command) would discard bytes that the driver has handed to the
 * line but that have not left it yet: wait for their transmission time at
 * the port's speed, at least 20 ms. */
void PORT_LetOutputDrain(void)
{
    unsigned long baud = (unsigned long)SharedBaudGet(), waitMs;
    DWORD elapsed;
    if (!s_written)
        return;
    /* An unset or invalid speed would divide by zero or give a far too short wait, so 9600 stands
       in. */
    if (baud == 0 || baud == (unsigned long)-1)
        baud = 9600;
    /* Ten bits per byte, times 1000 for milliseconds, rounded up by the 1. At 9600 baud, 115 bytes
       give 1150000 / 9600 + 1 = 120 ms; a single byte gives 2 and is raised to 20. */
    waitMs = s_lastWriteBytes * 10000UL / baud + 1;
    if (waitMs < 20)
        waitMs = 20;
    /* Unsigned subtraction stays right when the tick counter wraps. Time already spent since the
       write is credited, so a late purge does not sleep at all. */
    elapsed = GetTickCount() - s_lastWriteTick;
    if (elapsed < waitMs)
        Sleep(waitMs - elapsed);
    s_written = 0;
}

int PORT_Ready(unsigned long *status)
{
    if (!SharedCreated()) {
        *status = KPM_LIB_NOT_INITIALIZED;
        return 0;
    }
    if (!g_pp.portOpen) {
        *status = ERROR_KPM_PORT_NOT_OPEN;
        return 0;
    }
    /* *status is left untouched on success; callers have to set KPM_OK themselves. */
    return 1;
}

/* Accepts "COM" in either case plus one to three characters. On failure *portNumber is still set,
   to 1, so only *status tells a bad name from a real COM1. */
void PORT_ParseName(const char *text, unsigned char *portNumber, unsigned long *status)
{
    /* A null name counts as empty and fails the length test below. */
    size_t length = text ? strlen(text) : 0;
    unsigned value = 0;
    size_t i;
    if (length < 4 || length > 6 || _strnicmp(text, "COM", 3) != 0
        || (length == 4 && text[3] == '0')) {
        *portNumber = 1;
        *status = PP_PARSE_NAME_FAILED;
        return;
    }
    /* The characters after COM are taken as decimal digits without checks. */
    for (i = 3; i < length; i++)
        value = value * 10 + (unsigned)((unsigned char)text[i] - '0');
    *portNumber = (unsigned char)(value % 256);
    *status = KPM_OK;
}

unsigned long PORT_BaudAccepted(unsigned long baudRate)
{
    /* PORT_Open sends each nonzero rate through this table, so an unlisted one such as 12000 opens
       the port at 19200 instead of failing. */
    static const unsigned long rates[] = { 110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200,
                                           38400, 57600, 115200, 128000, 256000 };
    size_t i;
    for (i = 0; i < sizeof rates / sizeof rates[0]; i++)
        if (rates[i] == baudRate)
            return baudRate;
    return 19200;
}

/* Hands out the handle only when every step succeeded; otherwise *handle stays NULL and the port
   is closed again. It does not store the handle in g_pp, which the other functions use. */
void PORT_Open(HANDLE *handle, unsigned char portNumber, unsigned long baudRate,
               unsigned long *status)
{
    char path[32];
    HANDLE port;
    COMMTIMEOUTS timeouts;
    unsigned long failure = KPM_OK;

    *handle = NULL;
    if (portNumber == 0) {
        *status = ERROR_PORT_NUMBER;
        return;
    }
    snprintf(path, sizeof path, "\\\\.\\COM%d", portNumber);
    /* Share mode 0 gives exclusive use, which Windows demands for serial ports. */
    port = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, NULL);
    if (port == INVALID_HANDLE_VALUE) {
        TRACE_Write(1, __func__, __LINE__, "Open [%s] failed: [%lu]", path,
                    (unsigned long)GetLastError());
        *status = ERROR_PORT_OPEN;
        return;
    }
    /* With MAXDWORD in both fields and a constant between, ReadFile returns at once when bytes are
       waiting, else waits up to READ_WAIT_MS for the first one. */
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = READ_WAIT_MS;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = WRITE_WAIT_MS;
    /* The first failing step sets its own code and skips the rest. A baudRate of 0 passes through
       the chain without SetCommState, so the line keeps the settings the driver already has. */
    if (!SetCommMask(port, 0x3D))
        failure = ERROR_PORT_SETCOMMMASK;
    else if (!SetupComm(port, 1024, 1024))
        failure = ERROR_PORT_SETUPCOMMM;
    else if (!SetCommTimeouts(port, &timeouts))
        failure = ERROR_PORT_SETCOMMTIMEOUT;
    else if (baudRate != 0) {
        DCB dcb;
        uint8_t byteSize, parity, stopBits;
        SharedSerialBytesGet(&byteSize, &parity, &stopBits);
        /* Starting from zero rather than from the current state turns off every flow control and
           parity flag not set below. */
        memset(&dcb, 0, sizeof dcb);
        dcb.DCBlength = sizeof dcb;
        dcb.BaudRate = PORT_BaudAccepted(baudRate);
        /* Windows supports binary mode only, so this has to be 1. */
        dcb.fBinary = 1;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.ByteSize = byteSize;
        dcb.Parity = parity;
        dcb.StopBits = stopBits;
        if (!SetCommState(port, &dcb))
            failure = ERROR_PORT_SETCOMMSTATE;
    }
    if (failure != KPM_OK) {
        /* Traced before CloseHandle, which could replace the last error. */
        TRACE_Write(1, __func__, __LINE__, "Configure [%s] failed: [%lu] [%lu]", path, failure,
                    (unsigned long)GetLastError());
        CloseHandle(port);
        *status = failure;
        return;
    }
    TRACE_DumpReset();
    *handle = port;
    *status = KPM_OK;
}

static void waitOutputEmpty(void);

void PORT_Close(unsigned long *status)
{
    if (!PORT_Ready(status))
        return;
    /* The last byte written (often the ACK of the last answer) leaves before
     * the purge could discard it. */
    waitOutputEmpty();
    /* The result is ignored: a failed purge must not keep the port from being closed. */
    PORT_PurgeLine(g_pp.portHandle);
    if (!CloseHandle(g_pp.portHandle)) {
        *status = ERROR_PORT_CLOSE;
        return;
    }
    g_pp.portHandle = NULL;
    *status = KPM_OK;
}

/* Waits until the driver has sent everything queued, so that a write never
 * overlaps the previous one on the wire. */
static void waitOutputEmpty(void)
{
    /* An empty queue does not prove that the last byte has left the hardware; PORT_LetOutputDrain
       covers that remainder by time. */
    DWORD start = GetTickCount();
    for (;;) {
        DWORD errors;
        COMSTAT state;
        /* ClearCommError also resets the port's error state. If it fails there is nothing to wait
           on, and the following write or purge reports the trouble. */
        if (!ClearCommError(g_pp.portHandle, &errors, &state) || state.cbOutQue == 0)
            return;
        /* A line held up by flow control would otherwise block forever. Callers are not told that
           the wait was cut short. */
        if (GetTickCount() - start > DRAIN_LIMIT_MS)
            return;
        Sleep(1);
    }
}

void PORT_PutByte(unsigned char byte, unsigned long *status)
{
    DWORD written = 0;
    if (!PORT_Ready(status))
        return;
    waitOutputEmpty();
    /* A write that times out can still return success with fewer bytes, so the count is checked
       too. */
    if (!WriteFile(g_pp.portHandle, &byte, 1, &written, NULL) || written != 1) {
        *status = ERROR_PORT_PUTBYTE;
        return;
    }
    PORT_NoteWrite(1);
    TRACE_Dump(PP_DUMP_SENT, &byte, 1);
    *status = KPM_OK;
}

void PORT_PutSequence(const unsigned char *bytes, unsigned long length, int byteByByte,
                      unsigned long *status)
{
    unsigned long i;
    DWORD written = 0;
    if (!PORT_Ready(status))
        return;
    /* Length 0 means NUL-terminated text. Binary data containing zeros therefore needs its real
       length; an empty text sends nothing and succeeds. */
    if (length == 0)
        length = (unsigned long)strlen((const char *)bytes);
    waitOutputEmpty();
    /* Lengths of 64, 128 and so on go byte by byte even when not asked for; 65 bytes go out in one
       write. */
    if (byteByByte || length % 64 == 0) {
        for (i = 0; i < length; i++) {
            /* Each byte waits for the queue to empty and is noted and traced by PORT_PutByte, so
               neither is repeated after this loop. */
            PORT_PutByte(bytes[i], status);
            if (*status != KPM_OK) {
                Sleep(1000);   /* lets the device drop the partial frame */
                *status = ERROR_PORT_PUTSEQUENCE;
                return;
            }
        }
        *status = KPM_OK;
        return;
    }
    if (!WriteFile(g_pp.portHandle, bytes, length, &written, NULL) || written != length) {
        /* Same pause as in the byte path, so both ways of sending fail alike. */
        Sleep(1000);
        *status = ERROR_PORT_PUTSEQUENCE;
        return;
    }
    PORT_NoteWrite(length);
    TRACE_Dump(PP_DUMP_SENT, bytes, length);
    *status = KPM_OK;
}

void PORT_GetByte(unsigned char *byte, unsigned long timeoutMs, unsigned long *status)
{
    DWORD deadline;
    if (!PORT_Ready(status))
        return;
    deadline = GetTickCount() + timeoutMs;
    for (;;) {
        DWORD got = 0;
        /* Success with no byte means the driver's read wait ran out; the loop then goes on until
           the caller's deadline. */
        if (ReadFile(g_pp.portHandle, byte, 1, &got, NULL)) {
            if (got == 1) {
                TRACE_Dump(PP_DUMP_RECEIVED, byte, 1);
                *status = KPM_OK;
                return;
            }
        } else {
            DWORD error = GetLastError();
            DWORD errors;
            /* Retrying cannot help with a dead handle, so this error ends the wait early; other
               read errors are cleared and retried. */
            if (error == ERROR_INVALID_HANDLE) {
                *status = ERROR_PORT_GETBYTE;
                return;
            }
            /* The port is not overlapped: an end-of-file or pending result
             * is treated like any other failed read. */
            ClearCommError(g_pp.portHandle, &errors, NULL);
        }
        /* The signed difference stays right across a tick wrap for timeouts below 2^31 ms. Testing
           after the read gives even a timeout of 0 one attempt. */
        if ((LONG)(GetTickCount() - deadline) >= 0) {
            *status = ERROR_PORT_TIMEOUT;
            return;
        }
        /* Short timeouts skip the pause, which would eat a large part of them. */
        if (timeoutMs >= 100)
            Sleep(25);
    }
}

int PORT_PurgeLine(HANDLE handle)
{
    DWORD flags = PURGE_RXABORT | PURGE_RXCLEAR, errors;
    COMSTAT state;
    /* Has to come before the queue is examined, so that output still on its way is not taken for
       stuck output. */
    PORT_LetOutputDrain();
    /* If the state cannot be read, output is dropped as well. */
    if (!ClearCommError(handle, &errors, &state) || state.cbOutQue != 0)
        flags |= PURGE_TXABORT | PURGE_TXCLEAR;
    return PurgeComm(handle, flags) != 0;
}

void PORT_Purge(unsigned long *status)
{
    if (!PORT_Ready(status))
        return;
    /* Gives queued output up to DRAIN_LIMIT_MS to go; what is left after that is discarded by
       PORT_PurgeLine. */
    waitOutputEmpty();
    if (!PORT_PurgeLine(g_pp.portHandle)) {
        *status = ERROR_PORT_PURGE;
        return;
    }
    *status = KPM_OK;
}
