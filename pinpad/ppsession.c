/* Session and port exports: open (first opener, sharing by handle
 * duplication, speed fall-back), close with a closing screen, raw port
 * access, serial settings, version, and the candle pair. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "pinpad/hpinpad.h"
#include "pinpad/ppcommand.h"
#include "pinpad/ppemv.h"
#include "pinpad/ppmessage.h"
#include "pinpad/ppport.h"
#include "pinpad/ppportlist.h"
#include "pinpad/ppsession.h"
#include "pinpad/ppstatus.h"
#include "pinpad/ppstd.h"
#include "pinpad/pptrace.h"

/* Opens, shares and closes the serial port of the device, and gives raw byte access to it. An open
   stores the port name, takes the port lock, then either duplicates a handle another process
   already holds or opens the port itself and greets the device; the last close shuts the device
   dialogue down before the port. Values common to the processes live in the shared record, while
   the static s holds this process's settings and copies. The candle pair runs the same open and
   close with a flag set, which skips the busy test and the greeting and carries shared values over
   in those copies. */
#define API_DATE "Mar 27 2018"
#define QUEUE_SIZE 1024

/* State of this process alone. Several fields mirror values of the shared record, because the
   record's values can be gone by the time the next open needs them. */
typedef struct SESSION {
    /* serial settings given by KPM_SerialSetConfig; baud is also the
     * process copy of the record's baud rate */
    uint32_t baud;
    uint8_t  byteSize, parity, stopBits;
    /* Set by KPM_SerialSetConfig and not cleared in this code. Besides making the settings count,
       it switches off the fall-back to 9600. */
    int      settingsGiven;
    /* True only while a candle call runs the ordinary open or close; the code below reads them to
       choose the reduced path. */
    int      candleOpen, candleClose;
    int      candleKept;    /* a candle close left the port to a card-read worker */
    /* The port text as the caller wrote it, not the "COMn" form. Candle calls leave it alone. */
    char     savedPort[64];
    int      portTaken;
    /* copies kept across a candle close and the next candle open */
    uint32_t deadlineCopy;
    int32_t  busyCopy;
    uint8_t  formCopy;
    char     idleCopy[36];
    /* read-ahead of KPM_GetByteSerial */
    unsigned char queue[QUEUE_SIZE];
    /* Number of valid bytes, with the oldest at queue[0]. */
    unsigned long queued;
} SESSION;

/* 255 marks the length form as not copied yet, since 0 and 1 are real forms. An empty idleCopy
   means the same for the idle text. */
static SESSION s = { .byteSize = 8, .formCopy = 255 };

#define TRACE1(...) TRACE_Write(1, __func__, __LINE__, __VA_ARGS__)

/* ---- lock as in the call frame (the open and close variants) ------------ */

typedef struct LOCK {
    /* Says that the thread was already inside a call when this one began; the lock is then left to
       the outer call, and locked stays 0. */
    int nested;
    int locked;
} LOCK;

/* Returns 0 only when the busy word refuses the call. The lock has been given back by then and
   *status is set, so the caller must return without unlockPort. */
static int lockPort(LOCK *lock, const char *name, int busyTest, unsigned long *status)
{
    lock->nested = ThreadNestedGet();
    lock->locked = 0;
    if (!lock->nested) {
        TRACE_Write(1, name, __LINE__, "CALL");
        Port_MutexLock();
        /* Candle calls pass 0: they neither look at the busy word nor set it, so they can run
           while it is set. */
        if (busyTest) {
            if (SharedLIBBusyGet() != 0) {
                TRACE_Write(1, name, __LINE__, "BUSY");
                Port_MutexUnlock();
                *status = KPM_LIB_BUSY;
                return 0;
            }
            SharedLIBBusySet(PP_BUSY_EXPORT);
        }
        lock->locked = 1;
        TRACE_Write(1, name, __LINE__, "IN");
    }
    /* Done for nested calls as well, so an outer call must not expect its request or answer to
       survive an inner one. */
    memset(PP_RequestBuffer, 0, sizeof PP_RequestBuffer);
    memset(PP_AnswerBuffer, 0, sizeof PP_AnswerBuffer);
    return 1;
}

static void unlockPort(LOCK *lock, const char *name, int resetBusy, unsigned long status)
{
    if (lock->locked) {
        /* Must match the busyTest given to lockPort, otherwise a candle call would clear a busy
           word it did not set. */
        if (resetBusy)
            SharedLIBBusySet(0);
        TRACE_Write(1, name, __LINE__, "OUT - Result: %d", (int)status);
        TRACE_SecretSet(0);
        Port_MutexUnlock();
        lock->locked = 0;
    }
    /* The nested mark is dropped at the end of every call, so it serves a single inner call and
       has to be set again for the next. */
    ThreadNestedSet(0);
}

/* ---- open --------------------------------------------------------------- */

unsigned long PORT_SpeedSelect(void)
{
    uint8_t type = SharedPortTypeGet();
    /* Type 0 means not determined yet. The result is stored in the shared record, so the port list
       is searched once and not at each open. */
    if (type == 0) {
        char list[1024];
        unsigned long count = sizeof list, status;
        PORT_ListKind(2, list, &count, &status);
        /* The default when the name is not found, and also when the listing fails; that outcome is
           stored as well. */
        type = 1;
        if (status == KPM_OK) {
            char *p, *next = NULL;
            for (p = strtok_r(list, ";", &next); p; p = strtok_r(NULL, ";", &next))
                if (strcmp(p, g_pp.portName) == 0)
                    type = 2;
        }
        SharedPortTypeSet(type);
    }
    /* Type 2 yields speed 0 instead of a real rate. For other ports the shared rate is used, so it
       must have been set before, which restoreCopies does. */
    return type == 2 ? 0 : (unsigned long)SharedBaudGet();
}

/* The first 16 idle characters become the model line. */
static void buildIdleText(const char *model, char *idle)
{
    char line[17] = "                ";
    size_t length = strlen(model);
    /* Seven-character names with this prefix get a fixed layout: "KPM-123" becomes "    KPM  123
       ", the separator being dropped. */
    if (length == 7 && (strncmp(model, "KPM-", 4) == 0 || strncmp(model, "KPM ", 4) == 0)) {
        memcpy(line, "    KPM         ", 16);
        memcpy(line + 9, model + 4, 3);
    } else {
        int start;
        while (length > 0 && model[length - 1] == ' ')
            length--;
        /* Centres the trimmed name in 16 columns: 6 characters start at column 5, 16 at column 0.
           The caller must pass at most 16 characters, because the copy below is not cut. */
        start = 8 - (int)((length + 1) / 2);
        if (start < 0)
            start = 0;
        memcpy(line + start, model, length);
    }
    /* Replaces 16 characters without adding a zero; the rest of the idle text stays as it was. */
    memcpy(idle, line, 16);
}

/* Ends a failed open after the port was opened: the standard layer shows
 * the idle text, the port closes. */
static void closeDevice(void)
{
    char idle[36];
    unsigned long status;
    SharedIdleTextGet(idle);
    /* Has to come before PORT_Close, as showing the idle text still needs the port. The channel
       entry is not removed here; that is left to the opener. */
    PP_Close(idle);
    PORT_Close(&status);
    g_pp.portOpen = 0;
}

/* Returns 1 at most once per open: after the change the rate is no longer 19200, so the open loop
   cannot run forever. Rates chosen by the caller are not replaced. */
static int fallBackTo9600(void)
{
    if (SharedBaudGet() == 19200 && !s.settingsGiven) {
        SharedBaudSet(9600);
        s.baud = 9600;
        return 1;
    }
    return 0;
}

static void resetAfterFailure(int *leave)
{
    /* A rate of 0 makes the next open choose its starting speed afresh instead of staying at 9600. */
    SharedBaudSet(0);
    s.baud = 0;
    SharedLIBBusySet(0);
    *leave = 1;
}

/* Identifies the device, switches its backlight on and shows the idle text
 * (the first opener's dialogue). Returns 0, or a status with *retry set when
 * the loop may try again at 9600. */
static unsigned long greetDevice(int *retry)
{
    char serial[17] = "", model[64] = "", version[6] = "", extra[7] = "", idle[36];
    unsigned long result;
    *retry = 0;
    CMD_NEST();
    KPM_GetFWInfo(serial, model, version, extra, &result);
    if (result != KPM_OK) {
        unsigned long purge;
        TRACE1("Retrying SN Authentication. Result: %d", (int)result);
        Sleep(100);
        PORT_Purge(&purge);
        /* The second attempt uses the other length form. If it succeeds form 0 stays in force; if
           not, form 1 is put back. formCopy follows each time so that a later candle open finds
           the right one. */
        SharedLengthFormSet(0);
        s.formCopy = 0;
        /* A failed first answer may have left part of a model name, which the tests below would
           then read. */
        memset(model, 0, sizeof model);
        CMD_NEST();
        KPM_GetFWInfo(serial, model, version, extra, &result);
        if (result != KPM_OK) {
            SharedLengthFormSet(1);
            s.formCopy = 1;
            TRACE1("Authentication SN failed. Result: %d", (int)result);
            *retry = 1;
            return ERROR_AUTHENTICATION;
        }
    }
    /* Such a device gets mode 128 and skips the backlight and idle text steps. */
    if (strncmp(model, "TORVEN", 6) == 0) {
        SharedOperationModeSet(128);
        return KPM_OK;
    }
    SharedOperationModeSet(0);
    /* Six characters are compared in text order, so "130424" and anything sorting after it are
       asked for the mode; lower values are not. The status of that query has no influence on the
       open. */
    if (memcmp(extra, "130424", 6) >= 0) {
        unsigned char mode;
        CMD_NEST();
        KPM_OperationMode_Get(&mode, &result);
    }
    SharedIdleTextGet(idle);
    /* A longer model name does not fit the line, and the idle text in force is shown instead. */
    if (strlen(model) <= 16) {
        buildIdleText(model, idle);
        SharedIdleTextSet(idle);
        memcpy(s.idleCopy, idle, sizeof s.idleCopy);
    }
    CMD_NEST();
    KPM_LCDBacklight(1, &result);
    /* One more try after a pause and a purge, which removes leftovers of the failed answer. A
       second failure ends the greeting. */
    if (result != KPM_OK) {
        unsigned long purge;
        TRACE1("Retrying Send Backlight ON. Result: %d", (int)result);
        Sleep(100);
        PORT_Purge(&purge);
        CMD_NEST();
        KPM_LCDBacklight(1, &result);
        if (result != KPM_OK) {
            TRACE1("Send Backlight ON failed. Result: %d", (int)result);
            return ERROR_AUTHENTICATION;
        }
    }
    if (PP_Display(idle) != STD_OK) {
        int r;
        TRACE1("Retrying Send Authentication. Result: %d", -1);
        Sleep(100);
        r = PP_Display(idle);
        if (r != STD_OK) {
            TRACE1("Authentication send failed. Result: %d", r);
            return ERROR_AUTHENTICATION;
        }
    }
    return KPM_OK;
}

/* Joins the port through another process's handle; nothing is sent. */
static unsigned long shareExisting(HANDLE otherHandle, DWORD otherProcess)
{
    HANDLE process, mine = NULL;
    int r;
    TRACE1("Found existing handle. Duplicating...");
    /* A handle value means something only in the process that owns it, so the owner is opened with
       just the right to duplicate from it. */
    process = OpenProcess(PROCESS_DUP_HANDLE, FALSE, otherProcess);
    if (!process)
        return ERROR_OPEN_PROCESS;
    if (!DuplicateHandle(process, otherHandle, GetCurrentProcess(), &mine, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        CloseHandle(process);
        return ERROR_DUPLICATE_HANDLE;
    }
    /* The process handle is no longer needed once the duplicate exists; the failure path above
       closes it too. */
    CloseHandle(process);
    g_pp.portHandle = mine;
    /* Enters this process's own duplicate in the channel, so that others see a handle belonging to
       this process id. */
    CurrentChannelSet(mine, GetCurrentProcessId());
    r = PP_OpenHandle(&g_pp.portHandle);
    TRACE1("PP_OpenHandleFast[%d]: [%d]", g_pp.channelNo, r);
    g_pp.portOpen = 1;
    return KPM_OK;
}

static void restoreCopies(const char *portName)
{
    /* A value already in the shared record wins and makes the copy obsolete; the copy is used only
       to fill an empty one. The busy word below follows the same rule. */
    if (SharedDeadlineGet() == 0)
        SharedDeadlineSet(s.deadlineCopy);
    else
        s.deadlineCopy = 0;
    /* With other users on the port their settings are in force and must not be changed under them. */
    if (s.settingsGiven && UsedChannelCount(portName) == 1)
        SharedSerialConfigSet(1, s.baud, s.byteSize, s.parity, s.stopBits);
    if (s.candleOpen) {
        if (SharedLIBBusyGet() == 0)
            SharedLIBBusySet(s.busyCopy);
        else
            s.busyCopy = 0;
    }
    /* Comes last so that given settings can fill the rate first; 19200 is the start of the
       fall-back sequence. */
    if (SharedBaudGet() == 0)
        SharedBaudSet(s.settingsGiven ? s.baud : 19200);
}

/* The open loop: port, standard layer, device dialogue, 9600 fall-back. */
static unsigned long openPort(unsigned char number, const char *portName, int *leave)
{
    /* Runs at most twice, because fallBackTo9600 allows one repeat. Each round opens the port
       anew, since the speed is given to PORT_Open. */
    for (;;) {
        HANDLE handle;
        unsigned long status;
        int r, retry;
        PORT_Open(&handle, number, PORT_SpeedSelect(), &status);
        if (status != KPM_OK) {
            resetAfterFailure(leave);
            return status;
        }
        g_pp.portHandle = handle;
        CurrentChannelSet(handle, GetCurrentProcessId());
        g_pp.portOpen = 1;
        /* Counted after CurrentChannelSet, so this process is included and more than 1 means
           somebody else is there. In both cases the device has been greeted before, so the
           dialogue is skipped. */
        if (s.candleOpen || UsedChannelCount(portName) > 1) {
            /* As sole user after a candle close, the length form and idle text are taken from the
               copies. With other users the shared values are current and stay. */
            if (UsedChannelCount(portName) == 1) {
                if (s.formCopy != 255)
                    SharedLengthFormSet(s.formCopy);
                if (s.idleCopy[0])
                    SharedIdleTextSet(s.idleCopy);
            }
            r = PP_OpenHandle(&g_pp.portHandle);
            TRACE1("PP_OpenHandleFast[%d]: [%d]", g_pp.channelNo, r);
            return KPM_OK;
        }
        r = PP_OpenHandle(&g_pp.portHandle);
        TRACE1("PP_OpenHandle[%d]: [%d]", g_pp.channelNo, r);
        if (r != STD_OK) {
            TRACE1("EMV start failed. Result: %d", r);
            closeDevice();
            if (fallBackTo9600())
                continue;
            resetAfterFailure(leave);
            return ERROR_DEVICE_NOT_FOUND;
        }
        CMD_NEST();
        KPM_PurgeSerial(&status);
        /* A failed purge ends the open without a second speed. */
        if (status != KPM_OK) {
            TRACE1("Purge failed");
            closeDevice();
            resetAfterFailure(leave);
            return ERROR_PORT_PURGE;
        }
        status = greetDevice(&retry);
        if (status == KPM_OK)
            return KPM_OK;
        closeDevice();
        /* Both conditions are needed: the greeting must have failed at identification, and the
           rate must still be the default one. */
        if (retry && fallBackTo9600())
            continue;
        resetAfterFailure(leave);
        return status;
    }
}

void WINAPI KPM_OpenSerial(const char *port, unsigned long *status)
{
    unsigned char number;
    unsigned long result;
    char portName[PP_PORT_NAME_MAX];
    HANDLE otherHandle;
    DWORD otherProcess;
    LOCK lock;
    int leave = 0;

    TRACE1("API Date Version: %s", API_DATE);
    if (!port) {
        *status = ERROR_PORT_NUMBER;
        return;
    }
    /* "com5" and "COM5" are both parsed as names. Any other text is not parsed: its first byte is
       the port number itself, so a byte of value 5 means COM5. */
    if (_strnicmp(port, "COM", 3) == 0) {
        PORT_ParseName(port, &number, &result);
        if (result != KPM_OK) {
            *status = ERROR_PORT_NUMBER;
            TRACE1("OUT  - Result: %d", (int)*status);
            return;
        }
    } else {
        number = (unsigned char)port[0];
    }
    snprintf(portName, sizeof portName, "COM%d", number);
    TRACE1("Port to open: %s", portName);
    if (g_pp.portOpen) {
        *status = ERROR_KPM_PORT_ALREADY_OPEN;
        return;
    }
    /* The name is replaced under the process lock, and the channel belonging to the old name is
       given up first, while that name still applies. */
    EnterCriticalSection(&g_pp.lock);
    if (strcmp(g_pp.portName, portName) != 0 && g_pp.record && g_pp.channelNo >= 0)
        RemoveCurrentChannel();      /* a record taken before any open */
    strcpy(g_pp.portName, portName);
    LeaveCriticalSection(&g_pp.lock);
    if (!SharedCreated()) {
        *status = KPM_LIB_NOT_INITIALIZED;
        return;
    }
    if (!lockPort(&lock, __func__, !s.candleOpen, status))
        return;
    /* Tested again now that the port lock is held, since the state may have changed while waiting
       for it. */
    if (!SharedCreated() || CurrentChannelGet(portName, NULL, NULL) < 0) {
        result = ERROR_FREE_CHANNEL;
    } else {
        restoreCopies(portName);
        /* A channel found here means the port is in use already, and opening it a second time is
           avoided by sharing the handle. */
        if (UsedChannelGet(portName, &otherHandle, &otherProcess) >= 0) {
            result = shareExisting(otherHandle, otherProcess);
            leave = result != KPM_OK;
        } else {
            result = openPort(number, portName, &leave);
        }
    }
    /* A candle open is a temporary return to the port, so it does not alter what SESSION_SavedPort
       and SESSION_PortTaken report. */
    if (result == KPM_OK && !s.candleOpen) {
        snprintf(s.savedPort, sizeof s.savedPort, "%s", port);
        s.portTaken = 1;
    }
    unlockPort(&lock, __func__, !s.candleOpen, result);
    /* A failed open leaves the record only after the port lock is given back. */
    if (leave)
        RemoveCurrentChannel();
    *status = result;
}

/* ---- close ------------------------------------------------------------- */

static unsigned long checkCloseArguments(unsigned char backlight, unsigned char type,
                                         const char *text, const unsigned long *width)
{
    /* The order fixes which code is returned when several arguments are wrong. Type 0 needs
       neither text nor width, so NULL passes for both. */
    if (backlight > 1)
        return PP_PARAM_ERROR(1);
    if (type > 4)
        return PP_PARAM_ERROR(2);
    if (type == 1 && !text)
        return PP_PARAM_ERROR(3);
    /* Four lines of 16 characters; showClosingScreen cuts the text at these positions without
       looking at its length again. */
    if (type == 1 && strlen(text) != 64)
        return PP_LENGTH_ERROR(3);
    if (type >= 2 && !text)
        return PP_PARAM_ERROR(3);
    /* Types 3 and 4 dereference width later. */
    if (type >= 3 && !width)
        return PP_PARAM_ERROR(7);
    return KPM_OK;
}

/* The closing screen of types 1 to 4 (statuses not used). */
static void showClosingScreen(unsigned char backlight, unsigned char type, const char *text,
                              unsigned long imageLength, unsigned long x, unsigned long y,
                              const unsigned long *width)
{
    unsigned long ignored;
    char lines[4][17];
    int i;
    CMD_NEST();
    KPM_LCDBacklight(backlight, &ignored);
    /* One mark is enough for the switch, as just one of its cases makes a call. */
    CMD_NEST();
    switch (type) {
    case 1:
        for (i = 0; i < 4; i++) {
            memcpy(lines[i], text + 16 * i, 16);
            lines[i][16] = 0;
        }
        KPM_DisplayString_4Lines(0, lines[0], lines[1], lines[2], lines[3], &ignored);
        break;
    case 2:
        KPM_DisplayFormattedText(1, (unsigned char)x, (unsigned char)y, text, &ignored);
        break;
    case 3:
        KPM_IMG_Display((unsigned short)x, (unsigned short)y, (unsigned short)*width,
                        (const unsigned char *)text, (unsigned short)imageLength, &ignored);
        break;
    case 4:
        /* Here text is not a picture; only its first byte is passed on, and imageLength goes along
           as a plain number. */
        KPM_LOG_IMG_Display((unsigned short)x, (unsigned short)y, (unsigned short)*width,
                            (unsigned short)imageLength, (unsigned char)text[0], &ignored);
        break;
    }
}

/* Closes the standard layer and the port of the last channel. */
static unsigned long closeLastChannel(unsigned char backlight, unsigned char type,
                                      const char *text, unsigned long imageLength,
                                      unsigned long x, unsigned long y, const unsigned long *width)
{
    unsigned long portStatus;
    int r;
    if (type >= 1) {
        /* The standard layer is closed first, so that its own closing does not replace the screen
           drawn next. The port itself must stay open until that is done. */
        r = s.candleClose ? PP_CloseFast() : PP_Close("");
        showClosingScreen(backlight, type, text, imageLength, x, y, width);
    } else if (s.candleClose) {
        r = PP_CloseFast();
        TRACE1("PP_CloseFast[%d]", r);
    } else {
        char idle[36];
        SharedIdleTextGet(idle);
        r = PP_Close(idle);
        TRACE1("PP_Close[%d]: [%s]", r, idle);
    }
    PORT_Close(&portStatus);
    /* A port that did not close outranks an error of the standard layer, because the caller then
       has to treat the port as still open. */
    if (portStatus != KPM_OK)
        return portStatus;
    /* A layer that was not open is no error at closing, and a candle close ignores its result
       altogether. */
    if (r != STD_OK && r != STD_NOTOPEN && !s.candleClose) {
        TRACE1("Send closing failed. Result: %d", r);
        return ERROR_EMV_STOP;
    }
    return KPM_OK;
}

void WINAPI KPM_CloseSerialCustom(unsigned char backlight, unsigned char type, const char *text,
                                  unsigned long imageLength, unsigned long x, unsigned long y,
                                  const unsigned long *width, unsigned long *status)
{
    unsigned long result = checkCloseArguments(backlight, type, text, width), portStatus;
    int last, channels;
    LOCK lock;

    if (result != KPM_OK) {
        *status = result;
        return;
    }
    /* The number of channels decides between a full close and just giving up this process's
       handle. It is taken before the lock. */
    channels = UsedChannelCount(g_pp.portName);
    if (channels == 0) {
        TRACE1("No channel found");
        *status = ERROR_KPM_PORT_NOT_OPEN;
        return;
    }
    last = channels == 1;
    if (last) {
        TRACE1("Is last channel");
        /* Clearing the busy word here, before lockPort tests it, keeps the last user's close from
           being refused as busy. */
        if (!s.candleClose) {
            s.deadlineCopy = 0;
            SharedDeadlineSet(0);
            s.baud = 0;
            s.busyCopy = 0;
            SharedLIBBusySet(0);
        }
    }
    if (!SharedCreated()) {
        *status = KPM_LIB_NOT_INITIALIZED;
        return;
    }
    if (!g_pp.portOpen) {
        *status = ERROR_KPM_PORT_NOT_OPEN;
        return;
    }
    if (!lockPort(&lock, __func__, !s.candleClose, status))
        return;
    if (last) {
        result = closeLastChannel(backlight, type, text, imageLength, x, y, width);
        /* With this status the port did close and only the device's farewell failed. The cleanup
           therefore runs as after a success, while the caller still gets the error. */
        portStatus = result == ERROR_EMV_STOP ? KPM_OK : result;
    } else {
        /* Others still use the device, so it is sent no closing screen and keeps its state. */
        PP_CloseFast();
        PORT_Close(&portStatus);
        result = portStatus;
    }
    if (portStatus == KPM_OK) {
        g_pp.portOpen = 0;
        /* A candle close saves the values the next candle open will put back. The export bit is
           left out, since it describes a running call and not a lasting state. */
        if (s.candleClose) {
            s.deadlineCopy = (uint32_t)SharedDeadlineGet();
            s.baud = (uint32_t)SharedBaudGet();
            s.busyCopy = SharedLIBBusyGet() & ~PP_BUSY_EXPORT;
        } else {
            s.deadlineCopy = 0;
            s.busyCopy = 0;
            SharedDeadlineSet(0);
            SharedLIBBusySet(0);
            /* Marks both copies as absent, so a later open does not restore the form or text of a
               finished session. */
            s.formCopy = 255;
            s.idleCopy[0] = 0;
        }
    }
    if (!s.candleClose) {
        s.savedPort[0] = 0;
        s.portTaken = 0;
    }
    /* The port lock is given back in a candle close too, so that other
     * processes on the port are not left waiting. */
    unlockPort(&lock, __func__, !s.candleClose, result);
    /* Comes after unlockPort, which may still write the busy word, and is skipped when the port
       did not close, so the channel stays for another try. */
    if (portStatus == KPM_OK)
        RemoveCurrentChannel();
    *status = result;
}

void WINAPI KPM_CloseSerial(unsigned long *status)
{
    /* Type 0 shows the idle text and uses none of the other arguments. */
    KPM_CloseSerialCustom(0, 0, NULL, 0, 0, 0, NULL, status);
}

/* ---- raw port access ---------------------------------------------------- */

void WINAPI KPM_PurgeSerial(unsigned long *status)
{
    PP_FRAME frame;
    unsigned long result;
    if (!FRAME_Enter(&frame, status))
        return;
    /* The EOT goes out first and the pause gives the device time to react, so that what it still
       sends is caught by the purges. Of the four steps, only the last purge decides the status. */
    PORT_PutByte(PP_EOT, &result);
    Sleep(10);
    PORT_Purge(&result);
    PORT_Purge(&result);
    /* The read-ahead queue belongs to the same input and would otherwise return old bytes after a
       purge. */
    s.queued = 0;
    FRAME_Leave(&frame, result, status);
}

static int takeQueued(unsigned char *byte)
{
    if (s.queued == 0)
        return 0;
    *byte = s.queue[0];
    /* The count is lowered first, so it is also the number of bytes left to move forward. */
    memmove(s.queue, s.queue + 1, --s.queued);
    return 1;
}

void WINAPI KPM_GetByteSerial(unsigned long timeout, unsigned char *byte, unsigned long *status)
{
    PP_FRAME frame;
    unsigned long result = KPM_OK;
    unsigned char b = 0;
    if (!FRAME_Enter(&frame, status))
        return;
    for (;;) {
        unsigned char event[PP_EVENT_FRAME_MAX];
        unsigned long length, eventStatus;
        /* Bytes put back earlier go first, to keep the order of arrival. They are returned as they
           are, without another test for an event. */
        if (takeQueued(&b))
            break;
        PORT_GetByte(&b, timeout, &result);
        /* Only a SYN can begin an event; any other byte, or a failed read, ends the loop at once. */
        if (result != KPM_OK || b != PP_SYN)
            break;
        event[0] = PP_SYN;
        length = EVENT_Receive(event, sizeof event, &eventStatus);
        if (eventStatus == KPM_OK) {
            /* The event is handled here and the caller does not see it. The loop then waits again
               with the full timeout, so a call can last longer than the time given. */
            EVENT_Dispatch(-1, (int)length, event, NULL, NULL);
            s.queued = 0;
            continue;
        }
        /* Not an event after all: its bytes are handed out one by one. */
        if (length > 1 && s.queued + length - 1 <= QUEUE_SIZE) {
            /* With length 4 the SYN is returned now and the 3 bytes after it go to the front of
               the queue for the next three calls. If they do not fit, they are dropped. */
            memmove(s.queue + length - 1, s.queue, s.queued);
            memcpy(s.queue, event + 1, length - 1);
            s.queued += length - 1;
        }
        break;
    }
    if (result == KPM_OK) {
        /* byte may be NULL; the byte is then consumed and still dispatched below. */
        if (byte)
            *byte = b;
        EVENT_Dispatch(-1, 1, &b, NULL, NULL);
    }
    FRAME_Leave(&frame, result, status);
}

/* ---- settings, version, events, candle ---------------------------------- */

void WINAPI KPM_SerialSetConfig(unsigned long baud, unsigned char byteSize, unsigned char parity,
                                unsigned char stopBits, unsigned long *status)
{
    /* Nothing is sent to the port here: the values are stored and take effect at a later open. On
       a wrong argument the earlier settings stay complete. The rate is not checked. */
    if (byteSize < 4 || byteSize > 8) {
        *status = PP_PARAM_ERROR(2);
        return;
    }
    if (parity > 2) {
        *status = PP_PARAM_ERROR(3);
        return;
    }
    if (stopBits > 2) {
        *status = PP_PARAM_ERROR(4);
        return;
    }
    s.baud = baud;
    s.byteSize = byteSize;
    s.parity = parity;
    s.stopBits = stopBits;
    s.settingsGiven = 1;
    *status = KPM_OK;
}

void WINAPI KPM_LibVersion(unsigned long *major, unsigned long *minor, unsigned long *patch,
                           unsigned long *status)
{
    /* Any of the four pointers may be NULL, so a caller can ask for a single part. */
    if (major) *major = 2;
    if (minor) *minor = 5;
    if (patch) *patch = 0;
    if (status) *status = KPM_OK;
}

void WINAPI PP_TookCandle(const char *port, unsigned long *status)
{
    /* The matching candle close left the port open, so there is nothing to open; going on would
       end in the already-open error. */
    if (s.candleKept && g_pp.portOpen) {
        TRACE1("Port kept open for the card read");
        s.candleKept = 0;
        *status = KPM_OK;
        return;
    }
    /* Clears a mark left over from a port that has been closed in the meantime. */
    s.candleKept = 0;
    /* Set just around the call, so that a later plain open takes the busy test and greets the
       device again. */
    s.candleOpen = 1;
    KPM_OpenSerial(port, status);
    s.candleOpen = 0;
}

/* A candle close takes no busy test, so it would pull the port from under
 * this process's card-read worker: while one runs the port stays open (the
 * busy word keeps other callers away) until the next candle open. */
void WINAPI PP_PutCandle(unsigned long *status)
{
    if (g_pp.portOpen && EMV_ReaderRunning()) {
        TRACE1("Card read running: port kept open");
        /* Reported as success although the port is still open; the next PP_TookCandle looks at
           this mark. */
        s.candleKept = 1;
        *status = KPM_OK;
        return;
    }
    /* Set just around the call, like its counterpart for the open, so a later plain close resets
       the shared values again. */
    s.candleClose = 1;
    KPM_CloseSerialCustom(0, 0, NULL, 0, 0, 0, NULL, status);
    s.candleClose = 0;
}

/* Points into the static state: the text changes with the next plain open and is emptied by a
   plain close, so copy it to keep it. */
const char *SESSION_SavedPort(void) { return s.savedPort; }
int SESSION_PortTaken(void) { return s.portTaken; }
/* Any nonzero value is stored as 1. */
void SESSION_PortTakenSet(int taken) { s.portTaken = taken != 0; }
