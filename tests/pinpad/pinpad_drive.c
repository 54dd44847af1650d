/* Test driver for the PIN-pad library: runs a list of commands against the
 * library's layers (linked statically, so that the transport, frame and
 * sharing layers can be driven directly) and prints one line per command:
 *     <command> status=<n> [name=value ...]
 * Texts on the command line take \xHH escapes; data is printed the same way. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pinpad/hpinpad.h"
#include "pinpad/ppmessage.h"
#include "pinpad/ppport.h"
#include "pinpad/ppshared.h"
#include "pinpad/ppstatus.h"
#include "pinpad/pptrace.h"

static unsigned long unescape(const char *text, unsigned char *out, unsigned long size)
{
    unsigned long n = 0;
    while (*text && n + 1 < size) {
        if (text[0] == '\\' && text[1] == 'x' && text[2] && text[3]) {
            char hex[3] = { text[2], text[3], 0 };
            out[n++] = (unsigned char)strtoul(hex, NULL, 16);
            text += 4;
        } else {
            out[n++] = (unsigned char)*text++;
        }
    }
    out[n] = 0;
    return n;
}

static void printEscaped(const unsigned char *data, unsigned long length)
{
    unsigned long i;
    if (length > 48) {          /* long data: its first 40 and last 8 bytes */
        printEscaped(data, 40);
        printf("...");
        printEscaped(data + length - 8, 8);
        return;
    }
    for (i = 0; i < length; i++) {
        if (data[i] >= 0x21 && data[i] < 0x7F && data[i] != '\\')
            putchar(data[i]);
        else
            printf("\\x%02X", data[i]);
    }
}

static int WINAPI onEvent(int type, int length, void *data, void *extra1, void *extra2)
{
    (void)extra1; (void)extra2;
    printf("event type=%d len=%d data=", type, length);
    printEscaped((const unsigned char *)data, (unsigned long)(length > 0 ? length : 0));
    printf("\n");
    fflush(stdout);
    return 0;
}

/* Joins the port's record as an open port of this process (what the session
 * open does before it talks to the device). */
static unsigned long testOpen(const char *port, unsigned long baud, int withHandle)
{
    unsigned char number;
    unsigned long status;
    HANDLE handle = NULL;
    PORT_ParseName(port, &number, &status);
    if (status != KPM_OK)
        return ERROR_PORT_NUMBER;
    snprintf(g_pp.portName, sizeof g_pp.portName, "COM%d", number);
    if (!SharedCreated())
        return KPM_LIB_NOT_INITIALIZED;
    if (CurrentChannelGet(g_pp.portName, NULL, NULL) < 0)
        return ERROR_FREE_CHANNEL;
    if (withHandle) {
        PORT_Open(&handle, number, baud, &status);
        if (status != KPM_OK)
            return status;
        g_pp.portHandle = handle;
        CurrentChannelSet(handle, GetCurrentProcessId());
    }
    g_pp.portOpen = 1;
    return KPM_OK;
}

static void printRecord(void)
{
    char idle[36];
    int i, used = 0;
    if (!g_pp.record) {
        printf("record none\n");
        return;
    }
    SharedIdleTextGet(idle);
    for (i = 0; i < PP_CHANNEL_COUNT; i++)
        if (g_pp.record->channels[i].processId)
            used++;
    printf("record no=%d name=%s channels=%d form=%d mode=%d busy=%ld baud=%ld idle=[%s]\n",
           g_pp.recordNo, g_pp.record->name, used, g_pp.record->lengthForm,
           g_pp.record->operationMode, (long)g_pp.record->libBusy,
           (long)g_pp.record->baudRate, idle);
    for (i = 0; i < PP_CHANNEL_COUNT; i++)
        if (g_pp.record->channels[i].processId)
            printf("channel %d pid=%lu handle=%s self=%d\n", i,
                   (unsigned long)g_pp.record->channels[i].processId,
                   g_pp.record->channels[i].handle ? "set" : "0",
                   g_pp.record->channels[i].processId == GetCurrentProcessId());
}

/* A pending operation held open: the frame leaves its bit in the busy word. */
static unsigned long pendingStart(int32_t bit)
{
    PP_FRAME frame;
    unsigned long status;
    if (!FRAME_EnterMode(&frame, "pendingStart", __LINE__, PP_FRAME_START, bit, &status))
        return status;
    FRAME_LeaveBusy(&frame, KPM_OK, bit, &status);
    return status;
}

static unsigned long pendingPoll(int32_t bit, int finish)
{
    PP_FRAME frame;
    unsigned long status;
    if (!FRAME_EnterMode(&frame, "pendingPoll", __LINE__, PP_FRAME_POLL, bit, &status))
        return status;
    FRAME_LeaveBusy(&frame, KPM_OK, finish ? 0 : bit, &status);
    return status;
}

static int arity(const char *command)
{
    static const struct { const char *name; int args; } table[] = {
        { "open", 2 }, { "attach", 1 }, { "form", 1 }, { "mode", 1 }, { "alive", 0 },
        { "silent", 0 }, { "send", 2 }, { "sendn", 2 }, { "recv", 1 }, { "exchange", 2 },
        { "synsend", 1 }, { "synsendn", 1 }, { "synrecv", 0 }, { "events", 0 },
        { "getbyte", 1 }, { "errname", 1 }, { "record", 0 }, { "sleep", 1 }, { "start", 1 },
        { "poll", 1 }, { "finish", 1 }, { "close", 0 }, { "trace", 2 }, { "secret", 1 },
        { "dllname", 2 }, { "signal", 1 }, { "wait", 1 }, { "timeout", 1 }, { "build", 3 },
        { "parse", 1 }, { "hex", 2 }, { "crc", 1 }, { "dispatch", 1 },
        { "format", 2 }, { "leave", 0 }, { "lockstate", 0 }, { "tracemsg", 1 },
        { "mark", 0 }, { "elapsed", 1 }, { "nested3", 0 },
    };
    size_t i;
    for (i = 0; i < sizeof table / sizeof table[0]; i++)
        if (strcmp(table[i].name, command) == 0)
            return table[i].args;
    return -1;
}

static DWORD mark;

static void runCommand(const char *c, char **a)
{
    static unsigned char data[PP_BUFFER_SIZE];
    unsigned long status = 0, length;
    if (strcmp(c, "open") == 0) {
        status = testOpen(a[0], strtoul(a[1], NULL, 10), 1);
        printf("open status=%lu\n", status);
    } else if (strcmp(c, "attach") == 0) {
        printf("attach status=%lu\n", testOpen(a[0], 0, 0));
    } else if (strcmp(c, "form") == 0) {
        SharedLengthFormSet((uint8_t)atoi(a[0]));
        printf("form status=0\n");
    } else if (strcmp(c, "mode") == 0) {
        SharedOperationModeSet((uint8_t)atoi(a[0]));
        printf("mode status=0\n");
    } else if (strcmp(c, "alive") == 0) {
        KPM_AliveTest(&status);
        printf("alive status=%lu\n", status);
    } else if (strcmp(c, "silent") == 0) {
        KPM_AliveTestSilent(&status);
        printf("silent status=%lu\n", status);
    } else if (strcmp(c, "send") == 0 || strcmp(c, "sendn") == 0) {
        if (c[4] == 'n') {
            length = strtoul(a[1], NULL, 10);
            memset(data, 'A', length);
        } else {
            length = unescape(a[1], data, sizeof data);
        }
        MESSAGE_Send(a[0], data, length, SharedLengthFormGet(), &status);
        printf("%s status=%lu\n", c, status);
    } else if (strcmp(c, "recv") == 0 || strcmp(c, "exchange") == 0) {
        if (c[0] == 'r') {
            length = MESSAGE_Receive(a[0], PP_AnswerBuffer, sizeof PP_AnswerBuffer, &status);
        } else {
            unescape(a[1], data, sizeof data);
            length = COMMAND_Exchange(a[0], (const char *)data, PP_AnswerBuffer,
                                      sizeof PP_AnswerBuffer, SharedLengthFormGet(), &status);
        }
        printf("%s status=%lu len=%lu data=", c, status, length);
        printEscaped(PP_AnswerBuffer, length);
        printf("\n");
    } else if (strcmp(c, "synsend") == 0 || strcmp(c, "synsendn") == 0) {
        if (c[7] == 'n') {
            length = strtoul(a[0], NULL, 10);
            memset(data, 'B', length);
            data[length] = 0;
        } else {
            unescape(a[0], data, sizeof data);
        }
        SYNFRAME_Send((const char *)data, &status);
        printf("%s status=%lu\n", c, status);
    } else if (strcmp(c, "synrecv") == 0) {
        length = SYNFRAME_Receive(&status);
        printf("synrecv status=%lu len=%lu data=", status, length);
        printEscaped(PP_AnswerBuffer, length);
        printf("\n");
    } else if (strcmp(c, "events") == 0) {
        KPM_RegisterEventFunction((void *)onEvent);
        printf("events status=0\n");
    } else if (strcmp(c, "getbyte") == 0) {
        unsigned char b = 0;
        DWORD start = GetTickCount(), timeout = strtoul(a[0], NULL, 10);
        PORT_GetByte(&b, timeout, &status);
        printf("getbyte status=%lu byte=%02X waited=%s\n", status, b,
               timeout == 0 ? "-" : GetTickCount() - start >= timeout ? "full" : "short");
    } else if (strcmp(c, "errname") == 0) {
        char text[42];
        KPM_Error_Message_Debug(strtoul(a[0], NULL, 10), text);
        printf("errname status=0 text=%s\n", text);
    } else if (strcmp(c, "dllname") == 0) {
        HMODULE dll = LoadLibraryA(a[0]);
        typedef void (WINAPI *NAME_FN)(unsigned long, char *);
        NAME_FN fn = dll ? (NAME_FN)(void (*)(void))GetProcAddress(dll, "_KPM_Error_Message_Debug@8") : NULL;
        char text[42] = "";
        if (fn)
            fn(strtoul(a[1], NULL, 10), text);
        printf("dllname status=%d text=%s\n", fn ? 0 : 1, text);
    } else if (strcmp(c, "record") == 0) {
        printRecord();
    } else if (strcmp(c, "sleep") == 0) {
        Sleep(strtoul(a[0], NULL, 10));
    } else if (strcmp(c, "start") == 0) {
        printf("start status=%lu\n", pendingStart((int32_t)strtol(a[0], NULL, 0)));
    } else if (strcmp(c, "poll") == 0 || strcmp(c, "finish") == 0) {
        printf("%s status=%lu\n", c, pendingPoll((int32_t)strtol(a[0], NULL, 0), c[0] == 'f'));
    } else if (strcmp(c, "close") == 0) {
        if (g_pp.portHandle)
            PORT_Close(&status);
        g_pp.portOpen = 0;
        RemoveCurrentChannel();
        printf("close status=%lu\n", status);
    } else if (strcmp(c, "leave") == 0) {
        g_pp.portOpen = 0;
        RemoveCurrentChannel();
        printf("leave status=0\n");
    } else if (strcmp(c, "trace") == 0) {
        int level;
        for (level = 0; level < PP_TRACE_LEVELS; level++)
            TRACE_Configure(level, strchr(a[0], '0' + level) != NULL, a[1], "hp");
        printf("trace status=0\n");
    } else if (strcmp(c, "secret") == 0) {
        TRACE_SecretSet(atoi(a[0]));
        printf("secret status=0\n");
    } else if (strcmp(c, "signal") == 0) {
        HANDLE event = CreateEventA(NULL, TRUE, FALSE, a[0]);
        SetEvent(event);
        printf("signal status=0\n");
    } else if (strcmp(c, "wait") == 0) {
        HANDLE event = CreateEventA(NULL, TRUE, FALSE, a[0]);
        printf("wait status=%lu\n", (unsigned long)WaitForSingleObject(event, 60000));
    } else if (strcmp(c, "timeout") == 0) {
        PP_ResponseTimeout = strtoul(a[0], NULL, 10);
        printf("timeout status=0\n");
    } else if (strcmp(c, "build") == 0) {
        unsigned char *frame;
        unsigned long frameLength;
        length = strtoul(a[1], NULL, 10);
        memset(data, 'D', length);
        status = MESSAGE_BuildFrame(a[0], data, length, (uint8_t)atoi(a[2]), &frame, &frameLength);
        printf("build status=%lu total=%lu head=", status, frameLength);
        if (frame)
            printEscaped(frame, frameLength > 6 ? 6 : frameLength);
        printf("\n");
        free(frame);
    } else if (strcmp(c, "parse") == 0) {
        unsigned char number = 0;
        PORT_ParseName(a[0], &number, &status);
        printf("parse status=%lu port=%d\n", status, number);
    } else if (strcmp(c, "hex") == 0) {
        char text[64] = "";
        unsigned char bytes[32];
        length = unescape(a[0], bytes, sizeof bytes);
        HEX_FromBinary(bytes, text, atoi(a[1]));
        printf("hex status=0 text=%s\n", text);
    } else if (strcmp(c, "crc") == 0) {
        length = unescape(a[0], data, sizeof data);
        printf("crc status=0 value=%04X\n", CRC16_Compute(data, length));
    } else if (strcmp(c, "dispatch") == 0) {
        length = unescape(a[0], data, sizeof data);
        printf("dispatch status=0 result=%d\n", EVENT_Dispatch(-1, (int)length, data, NULL, NULL));
    } else if (strcmp(c, "format") == 0) {
        char text[PP_TRACE_BUFFER];
        length = strtoul(a[1], NULL, 10);
        memset(data, 'x', length);
        data[length] = 0;
        TRACE_Format(text, sizeof text, a[0], (const char *)data, 42);
        printf("format status=0 len=%u text=%.40s\n", (unsigned)strlen(text), text);
    } else if (strcmp(c, "tracemsg") == 0) {
        length = strtoul(a[0], NULL, 10);
        memset(data, 'm', length);
        data[length] = 0;
        TRACE_Write(1, "tracemsg", 7, "<%s>", (const char *)data);
        printf("tracemsg status=0\n");
    } else if (strcmp(c, "nested3") == 0) {
        /* An export that calls three others nested: one lock, one busy mark. */
        PP_FRAME frame;
        unsigned long inner[3] = { 9, 9, 9 };
        int k;
        if (FRAME_Enter(&frame, &status)) {
            for (k = 0; k < 3; k++) {
                ThreadNestedSet(1);
                KPM_AliveTest(&inner[k]);
            }
            printf("nested3 inner=%lu,%lu,%lu busy=%ld\n", inner[0], inner[1], inner[2],
                   (long)SharedLIBBusyGet());
            FRAME_Leave(&frame, KPM_OK, &status);
        }
        printf("nested3 status=%lu busy=%ld nested=%d\n", status, (long)SharedLIBBusyGet(),
               ThreadNestedGet());
    } else if (strcmp(c, "mark") == 0) {
        mark = GetTickCount();
    } else if (strcmp(c, "elapsed") == 0) {
        printf("elapsed status=0 atleast%s=%s\n", a[0],
               GetTickCount() - mark >= strtoul(a[0], NULL, 10) ? "yes" : "no");
    } else if (strcmp(c, "lockstate") == 0) {
        printf("lockstate status=0 busy=%ld portbusy=%d\n", (long)SharedLIBBusyGet(),
               g_pp.record ? g_pp.record->portBusy : -1);
    }
    fflush(stdout);
}

int main(int argc, char **argv)
{
    int i = 1;
    if (!PP_ProcessAttach()) {
        printf("attach-library status=3\n");
        return 2;
    }
    while (i < argc) {
        int n = arity(argv[i]);
        if (n < 0 || i + n >= argc) {
            printf("bad command %s\n", argv[i]);
            return 2;
        }
        runCommand(argv[i], argv + i + 1);
        i += 1 + n;
    }
    PP_ProcessDetach();
    return 0;
}
