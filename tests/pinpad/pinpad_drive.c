/* Test driver for the PIN-pad library: runs a list of commands against the
 * library's layers (linked statically, so that the transport, frame and
 * sharing layers can be driven directly) and prints one line per command:
 *     <command> status=<n> [name=value ...]
 * Texts on the command line take \xHH escapes; data is printed the same way. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <setjmp.h>

#include "pinpad/hpinpad.h"
#include "pinpad/ppcommand.h"
#include "pinpad/ppmessage.h"
#include "pinpad/ppport.h"
#include "pinpad/ppshared.h"
#include "pinpad/ppstatus.h"
#include "pinpad/ppstd.h"
#include "pinpad/pptrace.h"

#include "drive_common.h"
#include "drive_devices.h"

/* Event hook installed by the events command. It prints one line of its own for each event, so
   these lines come in between the command lines. A zero or negative length prints empty data,
   because DRIVE_PrintEscaped takes an unsigned length. Returns 0 to the library. */
static int WINAPI onEvent(int type, int length, void *data, void *extra1, void *extra2)
{
    (void)extra1; (void)extra2;
    printf("event type=%d len=%d data=", type, length);
    DRIVE_PrintEscaped((const unsigned char *)data, (unsigned long)(length > 0 ? length : 0));
    printf("\n");
    /* With stdout redirected to a pipe or file the text would otherwise sit in the buffer;
       flushing shows the event at the moment it arrives, even if the command then blocks. */
    fflush(stdout);
    return 0;
}

/* A call guarded the way a host guards a device call: an exception that
 * nothing inside handled comes back here (through the thread's exception
 * chain, as the command host does it), the frames between are unwound. */
typedef struct FAULT_GUARD {
    /* Must stay the first member: the system passes the address of this record to the handler as
       its frame, and onFault casts that address back to the whole guard. */
    EXCEPTION_REGISTRATION_RECORD record;
    /* Filled by setjmp in faultInsideFrame; valid only until that function returns. */
    jmp_buf resume;
    /* Exception code written by the handler just before it jumps; 0 means that nothing was raised. */
    DWORD code;
} FAULT_GUARD;

/* Handler linked into the thread's exception chain by faultInsideFrame. It takes whatever
   exception reaches it and does not return for it: control goes on at the setjmp with the value 1. */
static EXCEPTION_DISPOSITION NTAPI onFault(EXCEPTION_RECORD *exception, void *frame,
                                           CONTEXT *context, void *dispatcher)
{
    FAULT_GUARD *guard = (FAULT_GUARD *)frame;
    (void)context; (void)dispatcher;
    /* The system calls handlers a second time while it unwinds the stack. In that pass there is
       nothing to catch, and jumping again would break off the unwinding, so the record only lets
       the walk go on. */
    if (exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    /* Saved before the jump, because the exception record lies in stack space that longjmp gives
       up. */
    guard->code = exception->ExceptionCode;
    longjmp(guard->resume, 1);
}

/* Calls an export that faults inside its call frame: the track reader reads
 * its message text, here an address nothing is mapped at. Returns the
 * exception code, 0 when the call returned. */
static DWORD faultInsideFrame(void)
{
    /* The system takes exception records only from the thread's stack. */
    volatile FAULT_GUARD guard;
    /* The track buffers only serve as valid output arguments; their content is not looked at. */
    static char track1[256], track2[256];
    EXCEPTION_REGISTRATION_RECORD *head;
    unsigned char card = 0;
    unsigned long status = 0;
    /* Volatile matters for this member: it changes between setjmp and longjmp, and C leaves a
       plain local that did so undefined after the jump. */
    guard.code = 0;
    /* On 32-bit x86 Windows, fs:0 holds the head of the thread's exception chain. The old head
       becomes Next, so exceptions that the guard passes on still reach the outer handlers. */
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    guard.record.Next = head;
    guard.record.Handler = (PEXCEPTION_ROUTINE)onFault;
    head = (EXCEPTION_REGISTRATION_RECORD *)&guard.record;
    /* The record has to be complete before it becomes the head, since an exception can use it from
       this instruction on. It is also linked before setjmp, so that the jump comes back to a state
       in which the guard is the head of the chain. */
    __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
    /* The first pass returns 0 and makes the call. After a fault setjmp returns 1 and the call is
       skipped, so both ways continue with the unlinking below. */
    if (setjmp(*(jmp_buf *)&guard.resume) == 0)
        KPM_SMC_ReadTracks(0, (const char *)16, "", &card, track1, track2, &status);
    /* The record lives in this function's stack frame and must leave the chain before the return,
       or the next exception would walk into dead stack. */
    head = guard.record.Next;
    __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
    return guard.code;
}

/* Joins the port's record as an open port of this process (what the session
 * open does before it talks to the device). */
static unsigned long testOpen(const char *port, unsigned long baud, int withHandle)
{
    /* Shared by open and attach. Sets g_pp.portOpen only when every step before it succeeded; an
       error on the way returns with that flag as it was. */
    unsigned char number;
    unsigned long status;
    HANDLE handle = NULL;
    PORT_ParseName(port, &number, &status);
    /* Whatever status the parser gave, the caller sees ERROR_PORT_NUMBER; the parse command shows
       the parser's own status. */
    if (status != KPM_OK)
        return ERROR_PORT_NUMBER;
    /* The name is rebuilt from the parsed number, so different spellings that parse to the same
       number join under one name, for example number 7 as COM7. */
    snprintf(g_pp.portName, sizeof g_pp.portName, "COM%d", number);
    if (!SharedCreated())
        return KPM_LIB_NOT_INITIALIZED;
    /* A negative result means that no channel was obtained. This comes before the port is opened,
       so a process without a channel does not touch the device. */
    if (CurrentChannelGet(g_pp.portName, NULL, NULL) < 0)
        return ERROR_FREE_CHANNEL;
    /* The attach command stops short of this: it joins the record without a handle, which lets the
       sharing be tested with no device opened. */
    if (withHandle) {
        PORT_Open(&handle, number, baud, &status);
        if (status != KPM_OK)
            return status;
        g_pp.portHandle = handle;
        /* The handle is stored in the channel together with this process's id; printRecord shows
           both. */
        CurrentChannelSet(handle, GetCurrentProcessId());
    }
    g_pp.portOpen = 1;
    return KPM_OK;
}

/* Prints the shared record that this process has joined, then one line for each channel in use. A
   channel counts as used when its process id is not zero. */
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
    /* Handle values differ from run to run, so only set or 0 is printed; self=1 marks the channel
       that belongs to this process. */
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
    /* When FRAME_EnterMode refuses, it has already filled status and there is no frame to leave.
       Once entered, the frame must be left exactly once. */
    PP_FRAME frame;
    unsigned long status;
    if (!FRAME_EnterMode(&frame, "pendingStart", __LINE__, PP_FRAME_START, bit, &status))
        return status;
    /* Passing the bit again as the busy value is what keeps the operation pending after the frame
       is gone. */
    FRAME_LeaveBusy(&frame, KPM_OK, bit, &status);
    return status;
}

/* Second half of the pair with pendingStart, entered with the same bit. For example, start 0x10,
   then poll 0x10 as often as wanted, then finish 0x10. */
static unsigned long pendingPoll(int32_t bit, int finish)
{
    PP_FRAME frame;
    unsigned long status;
    if (!FRAME_EnterMode(&frame, "pendingPoll", __LINE__, PP_FRAME_POLL, bit, &status))
        return status;
    /* A poll hands the bit back and the operation stays pending; finish hands back 0, so nothing
       of it is left in the busy word. */
    FRAME_LeaveBusy(&frame, KPM_OK, finish ? 0 : bit, &status);
    return status;
}

/* Gives the number of arguments a command takes; names that are not in the table are looked up
   among the device commands. */
static int arity(const char *command)
{
    /* The command branches index a[] without checking, so an entry must cover the highest index
       its branch reads: lockdown reads up to a[4] and needs 5, kclosec reads up to a[6] and needs
       7. A new command needs both an entry here and a branch. */
    static const struct { const char *name; int args; } table[] = {
        { "open", 2 }, { "attach", 1 }, { "form", 1 }, { "mode", 1 }, { "alive", 0 },
        { "silent", 0 }, { "send", 2 }, { "sendn", 2 }, { "recv", 1 }, { "exchange", 2 },
        { "synsend", 1 }, { "synsendn", 1 }, { "synrecv", 0 }, { "events", 0 },
        { "getbyte", 1 }, { "errname", 1 }, { "record", 0 }, { "sleep", 1 }, { "start", 1 },
        { "poll", 1 }, { "finish", 1 }, { "close", 0 }, { "trace", 2 },
        { "dllname", 2 }, { "signal", 1 }, { "wait", 1 }, { "waitfile", 1 }, { "timeout", 1 }, { "build", 3 },
        { "parse", 1 }, { "hex", 2 }, { "unhex", 2 }, { "crc", 1 }, { "dispatch", 1 },
        { "dispatchtype", 2 },
        { "format", 2 }, { "leave", 0 }, { "lockstate", 0 }, { "tracemsg", 1 },
        { "fault", 0 },
        { "mark", 0 }, { "elapsed", 1 }, { "nested3", 0 },
        /* standard-protocol layer */
        { "ppopen", 0 }, { "ppgetinfo", 1 }, { "ppdisplay", 1 }, { "ppclose", 1 },
        { "ppclosefast", 0 }, { "ppabort", 0 }, { "pptlr", 2 }, { "ppfnc", 1 }, { "ppstartrmc", 1 },
        { "pppollrmc", 1 }, { "ppgetdukpt", 1 }, { "ppstartgetpin", 1 }, { "pppollpin", 1 },
        { "menuanswer", 2 }, { "ppresumecard", 0 }, { "pppollcard", 1 }, { "ppgetinfo25", 0 },
        { "ppchipdirect", 1 }, { "pptlrempty", 0 }, { "writeini", 1 }, { "ppstartcard", 1 },
        { "pstart", 4 }, { "pget", 3 }, { "pstop", 1 },
        /* exports */
        { "kopen", 1 }, { "kclose", 0 }, { "kclosec", 7 }, { "took", 1 }, { "put", 0 },
        { "setconfig", 4 }, { "purge", 0 }, { "getbyteserial", 1 }, { "libver", 0 },
        { "listport", 2 }, { "findport", 2 }, { "selmode", 1 }, { "opmode", 0 },
        { "sysstatus", 0 }, { "lockdown", 5 }, { "powerreset", 0 }, { "powermgmt", 1 },
        { "powerinfo", 0 }, { "serial", 0 }, { "fwinfo", 0 }, { "fwinfoex", 0 },
        { "fwinfoget", 1 }, { "rtc", 0 }, { "rtcget", 1 }, { "btget", 2 }, { "btset", 3 },
        { "btpair", 1 }, { "btexget", 0 }, { "btexset", 1 }, { "iface", 1 }, { "penreq", 1 },
        { "penans", 2 }, { "devpackage", 0 }, { "dllsession", 2 },
    };
    size_t i;
    for (i = 0; i < sizeof table / sizeof table[0]; i++)
        if (strcmp(table[i].name, command) == 0)
            return table[i].args;
    return DEVICES_Arity(command);
}

/* Tick count stored by the mark command and read by elapsed. It starts at 0, so elapsed without an
   earlier mark measures from system start. */
static DWORD mark;

/* Prints the result line of a call that returned text. The length is passed explicitly and the
   text goes through the escaping, so control bytes cannot break the one-line format. */
static void printText(const char *name, int result, const char *label, const char *text,
                      unsigned long length)
{
    printf("%s r=%d %s=", name, result, label);
    DRIVE_PrintEscaped((const unsigned char *)text, length);
    printf("\n");
}

/* Script for onMenuEvent, set by menuanswer. A negative choice means that the hook only returns
   s_menuResult and leaves the caller's answer variables alone. */
static int s_menuResult, s_menuChoice = -1;

/* The prompt hook answers menus with a scripted result and choice. */
static int WINAPI onMenuEvent(int type, int length, void *data, void *extra1, void *extra2)
{
    /* Prints the same event line as the plain hook, so a test sees the menu as well as the answer
       given to it. */
    onEvent(type, length, data, extra1, extra2);
    /* Only event type 50 with both pointers present is answered: the int behind extra1 becomes 1
       and the single byte behind extra2 becomes the choice. Writing more than one byte through
       extra2 would reach past its target. */
    if (type == 50 && extra1 && extra2 && s_menuChoice >= 0) {
        *(int *)extra1 = 1;
        *(unsigned char *)extra2 = (unsigned char)s_menuChoice;
    }
    return s_menuResult;
}

/* Builds a table-load record input: "NN" then records of the given total
 * lengths, each starting with its three-digit length. */
static void buildRecords(char *out, int first, int second)
{
    /* The lengths include their own three digits, so 3 is the smallest. With 5 and 4 the result is
       02, 005RR, 004R without the commas: pos goes 2, 7, 11 and the end mark lands at 11. The
       caller's buffer needs first + second + 3 bytes. */
    int lengths[2] = { first, second }, i, pos = 2;
    strcpy(out, "02");
    for (i = 0; i < 2; i++) {
        /* The size 4 makes room for three digits and the zero that snprintf adds; that zero is
           overwritten by the filler, by the next record or by the final end mark. */
        snprintf(out + pos, 4, "%03d", lengths[i]);
        memset(out + pos + 3, 'R', (size_t)lengths[i] - 3);
        pos += lengths[i];
    }
    out[pos] = 0;
}

/* Runs one command of the standard-protocol layer. Returns 1 when the name was its own and 0
   otherwise, which lets runCommand offer the name to the next group. */
static int runStandard(const char *c, char **a)
{
    /* Both buffers are static and keep the text of earlier commands, which is why most branches
       clear them before a call whose result is printed as a string. */
    static char out[2048], message[STD_MESSAGE_SIZE];
    int r, n;
    if (strcmp(c, "ppopen") == 0) {
        /* The handle goes straight into g_pp.portHandle, where the close command looks for it. */
        r = PP_OpenHandle(&g_pp.portHandle);
        printf("ppopen r=%d\n", r);
    } else if (strcmp(c, "ppgetinfo") == 0) {
        memset(out, 0, sizeof out);
        r = PP_GetInfo(a[0], out, 100);
        printText(c, r, "out", out, (unsigned long)strlen(out));
    } else if (strcmp(c, "ppdisplay") == 0 || strcmp(c, "ppclose") == 0) {
        unsigned char text[64];
        DRIVE_Unescape(a[0], text, sizeof text);
        /* The third letter tells ppdisplay from ppclose. STD_IsOpen in the output shows whether
           the call changed the session's state. */
        r = c[2] == 'd' ? PP_Display((const char *)text) : PP_Close((const char *)text);
        printf("%s r=%d open=%d\n", c, r, STD_IsOpen());
    } else if (strcmp(c, "ppclosefast") == 0) {
        r = PP_CloseFast();
        printf("ppclosefast r=%d open=%d\n", r, STD_IsOpen());
    } else if (strcmp(c, "ppabort") == 0) {
        r = PP_Abort();
        printf("ppabort r=%d pending=%d\n", r, STD_PendingCommand());
    } else if (strcmp(c, "pptlr") == 0) {
        /* The request length printed afterwards lets a test choose two record lengths and see what
           size of request they led to. */
        buildRecords(out, atoi(a[0]), atoi(a[1]));
        r = PP_TableLoadRec(out);
        printf("pptlr r=%d request=%d\n", r, STD_RequestLength());
    } else if (strcmp(c, "ppfnc") == 0) {
        /* Finish-chip request of 1022 + b bytes: input 1 "XXXX300" + 600 +
         * b as three digits + b bytes, input 2 "100" + 200. */
        static char input1[1024], input2[256];
        int b = atoi(a[0]);
        /* Clearing also ends the string: the buffer is static, and after a run with b = 300 a run
           with b = 100 would otherwise still have the old B bytes from offset 710 on. */
        memset(input1, 0, sizeof input1);
        memcpy(input1, "XXXX300", 7);
        memset(input1 + 7, 'H', 600);
        /* Offsets: 7 bytes of prefix plus 600 H bytes end at 607, the three digits fill 607 to 609
           and the b data bytes start at 610. So b has to stay below 414 for the end mark to fit
           into the 1024 bytes. */
        snprintf(input1 + 607, 4, "%03d", b);
        memset(input1 + 610, 'B', (size_t)b);
        memcpy(input2, "100", 3);
        memset(input2 + 3, 'C', 200);
        /* 3 digits plus 200 filler bytes put the end mark at 203. */
        input2[203] = 0;
        memset(out, 0, sizeof out);
        r = PP_FinishChip(input1, input2, out, 64);
        printf("ppfnc r=%d request=%d out=%s\n", r, STD_RequestLength(), out);
    } else if (strcmp(c, "ppstartrmc") == 0) {
        r = PP_StartRemoveCard(a[0]);
        printf("ppstartrmc r=%d pending=%d\n", r, STD_PendingCommand());
    } else if (strcmp(c, "pppollrmc") == 0 || strcmp(c, "pppollpin") == 0) {
        /* Polls until an answer other than "processing", up to n times. */
        for (n = atoi(a[0]); n > 0; n--) {
            memset(message, 0, sizeof message);
            memset(out, 0, sizeof out);
            /* The seventh letter is r in pppollrmc and p in pppollpin, and so picks the call. */
            r = c[6] == 'r' ? PP_RemoveCard(message) : PP_GetPIN(out, 36, message);
            /* Still processing: wait 100 ms and use up one attempt, so n = 50 bounds this waiting
               at about five seconds plus the time of the calls. */
            if (r == STD_PROCESSING) {
                Sleep(100);
                continue;
            }
            printf("%s r=%d message=[%s] out=", c, r, message);
            DRIVE_PrintEscaped((const unsigned char *)out, (unsigned long)strlen(out));
            printf(" pending=%d\n", STD_PendingCommand());
            /* STD_NOTIFY and STD_NOTICE are printed but do not end the operation, so polling goes
               on at once without the pause. Any other answer is final. */
            if (r != STD_NOTIFY && r != STD_NOTICE)
                break;
        }
        /* The break skips the decrement, so n is still at least 1 after a final answer, even one
           on the last attempt. Zero therefore means that the attempts ran out. */
        if (n == 0)
            printf("%s r=1 pending=%d\n", c, STD_PendingCommand());
    } else if (strcmp(c, "ppgetdukpt") == 0) {
        memset(out, 0, sizeof out);
        r = PP_GetDUKPT(a[0], out, 20);
        printText(c, r, "out", out, (unsigned long)strlen(out));
    } else if (strcmp(c, "ppstartgetpin") == 0) {
        unsigned char input[512];
        DRIVE_Unescape(a[0], input, sizeof input);
        r = PP_StartGetPIN((const char *)input);
        printf("ppstartgetpin r=%d pending=%d\n", r, STD_PendingCommand());
    } else if (strcmp(c, "ppresumecard") == 0) {
        r = PP_ResumeGetCard();
        printf("ppresumecard r=%d pending=%d\n", r, STD_PendingCommand());
    } else if (strcmp(c, "pppollcard") == 0) {
        for (n = atoi(a[0]); n > 0; n--) {
            memset(out, 0, sizeof out);
            /* Stops at the first answer other than processing. The limit is one less than the
               buffer, which keeps the last cleared byte as the end mark for strlen. */
            r = PP_GetCard(out, (int)sizeof out - 1, message);
            if (r != STD_PROCESSING)
                break;
            Sleep(100);
        }
        printf("pppollcard r=%d len=%u pending=%d\n", r, (unsigned)strlen(out), STD_PendingCommand());
    } else if (strcmp(c, "ppgetinfo25") == 0) {
        memset(out, 0, sizeof out);
        /* Same call as ppgetinfo with the argument 25, and the output line carries that command's
           name. */
        r = PP_GetInfo("25", out, 100);
        printText("ppgetinfo", r, "out", out, (unsigned long)strlen(out));
    } else if (strcmp(c, "ppchipdirect") == 0) {
        r = PP_StartChipDirect(a[0]);
        printf("ppchipdirect r=%d pending=%d\n", r, STD_PendingCommand());
    } else if (strcmp(c, "pstart") == 0) {
        unsigned long status;
        /* The arguments are not passed in command-line order: the fourth goes in ahead of the
           second and third. Base 0 lets the bit be written in hex, for example 0x10. */
        CMD_PendingStart("pstart", (int32_t)strtol(a[0], NULL, 0), strtoul(a[3], NULL, 10), a[1],
                         a[2], &status);
        printf("pstart status=%lu busy=%ld\n", status, (long)SharedLIBBusyGet());
    } else if (strcmp(c, "pget") == 0) {
        PP_FRAME frame;
        unsigned long status, result, length = 0;
        int32_t bit = (int32_t)strtol(a[0], NULL, 0);
        /* A true result leaves the frame entered, and CMD_PendingFinish must then close it with
           the result that was fetched. On false, status is already set and there is no frame to
           finish. */
        if (CMD_PendingGet(&frame, "pget", bit, a[1], strtoul(a[2], NULL, 10), &length, &result,
                           &status)) {
            /* The answer lies in the library's global buffer, so it is copied while the frame is
               still held, before a later exchange can replace it. The end mark is added here
               because only the length tells where the data stops. */
            memcpy(out, PP_AnswerBuffer, length);
            out[length] = 0;
            CMD_PendingFinish(&frame, bit, result, &status);
        } else {
            out[0] = 0;
        }
        printf("pget status=%lu busy=%ld data=%s\n", status, (long)SharedLIBBusyGet(), out);
    } else if (strcmp(c, "pstop") == 0) {
        PP_FRAME frame;
        unsigned long status;
        int32_t bit = (int32_t)strtol(a[0], NULL, 0);
        /* As with pget, only a true result leaves a frame that has to be finished. */
        if (CMD_PendingStop(&frame, "pstop", bit, &status)) {
            unsigned long ignored;
            /* The EOT goes out inside the frame, before the operation is marked finished. Its own
               status is dropped, so the printed status is that of the stop. */
            PORT_PutByte(PP_EOT, &ignored);
            CMD_PendingFinish(&frame, bit, KPM_OK, &status);
        }
        printf("pstop status=%lu busy=%ld\n", status, (long)SharedLIBBusyGet());
    } else if (strcmp(c, "writeini") == 0) {
        /* A file name without a path makes Windows use its own directory for the ini file, not the
           current one. */
        WritePrivateProfileStringA("Config", "KeepGCRListLen", a[0], "ppcomp.ini");
        printf("writeini status=0\n");
    } else if (strcmp(c, "ppstartcard") == 0) {
        /* The state is printed before PP_Abort, so pending shows what the start left behind; the
           abort then ends the operation so that the next command does not find it pending. */
        r = PP_StartGetCard(a[0]);
        printf("ppstartcard r=%d pending=%d keep=%d\n", r, STD_PendingCommand(), KeepGCRListLen);
        PP_Abort();
    } else if (strcmp(c, "pptlrempty") == 0) {
        /* The record input with a count of zero and no records after it. */
        r = PP_TableLoadRec("00");
        printf("pptlrempty r=%d\n", r);
    } else if (strcmp(c, "menuanswer") == 0) {
        /* The script is stored before the hook is registered, so the first event already finds its
           answer. */
        s_menuResult = atoi(a[0]);
        s_menuChoice = atoi(a[1]);
        KPM_RegisterEventFunction((void *)onMenuEvent);
        printf("menuanswer status=0\n");
    } else {
        return 0;
    }
    return 1;
}

/* Runs one command on the library's exported functions, with the same return convention as
   runStandard. Outputs start from values such as a question mark, 7 or 99, so the printed line
   shows when a call left one unwritten. */
static int runExport(const char *c, char **a)
{
    static char t1[256], t2[256], t3[256], t4[256];
    unsigned long status = 0, n1 = 0, n2 = 0, n3 = 0;
    /* Cleared on every call because the buffers are static: a call that fails without writing
       prints empty text, not the answer of an earlier command. */
    memset(t1, 0, sizeof t1); memset(t2, 0, sizeof t2);
    memset(t3, 0, sizeof t3); memset(t4, 0, sizeof t4);
    if (strcmp(c, "kopen") == 0 || strcmp(c, "took") == 0) {
        unsigned char port[32];
        DRIVE_Unescape(a[0], port, sizeof port);
        /* The first letter picks the export, k for kopen; both forms print the same two open flags
           so that their effects can be compared. */
        if (c[0] == 'k')
            KPM_OpenSerial((const char *)port, &status);
        else
            PP_TookCandle((const char *)port, &status);
        printf("%s status=%lu open=%d std=%d\n", c, status, (int)g_pp.portOpen, STD_IsOpen());
    } else if (strcmp(c, "kclose") == 0 || strcmp(c, "put") == 0) {
        if (c[0] == 'k')
            KPM_CloseSerial(&status);
        else
            PP_PutCandle(&status);
        printf("%s status=%lu open=%d std=%d\n", c, status, (int)g_pp.portOpen, STD_IsOpen());
    } else if (strcmp(c, "kclosec") == 0) {
        unsigned char text[300];
        /* A single minus stands for a NULL pointer, for the text in a[2] and for the width in
           a[6]. A nonzero a[3] replaces the real text length: with the text ABC, a[3] = 0 passes 3
           and a[3] = 10 passes 10. */
        unsigned long width = strtoul(a[6], NULL, 10), length;
        length = DRIVE_Unescape(a[2], text, sizeof text);
        KPM_CloseSerialCustom((unsigned char)atoi(a[0]), (unsigned char)atoi(a[1]),
                              strcmp(a[2], "-") ? (const char *)text : NULL,
                              strtoul(a[3], NULL, 10) ? strtoul(a[3], NULL, 10) : length,
                              strtoul(a[4], NULL, 10), strtoul(a[5], NULL, 10),
                              strcmp(a[6], "-") ? &width : NULL, &status);
        printf("kclosec status=%lu open=%d\n", status, (int)g_pp.portOpen);
    } else if (strcmp(c, "setconfig") == 0) {
        KPM_SerialSetConfig(strtoul(a[0], NULL, 10), (unsigned char)atoi(a[1]),
                            (unsigned char)atoi(a[2]), (unsigned char)atoi(a[3]), &status);
        printf("setconfig status=%lu\n", status);
    } else if (strcmp(c, "purge") == 0) {
        KPM_PurgeSerial(&status);
        printf("purge status=%lu\n", status);
    } else if (strcmp(c, "getbyteserial") == 0) {
        unsigned char b = 0;
        KPM_GetByteSerial(strtoul(a[0], NULL, 10), &b, &status);
        printf("getbyteserial status=%lu byte=%02X\n", status, b);
    } else if (strcmp(c, "libver") == 0) {
        KPM_LibVersion(&n1, &n2, &n3, &status);
        printf("libver status=%lu version=%lu.%lu.%lu\n", status, n1, n2, n3);
    } else if (strcmp(c, "listport") == 0) {
        /* n1 goes in as the number from the command line and is printed as the count after the
           call. */
        n1 = strtoul(a[1], NULL, 10);
        KPM_ListPort((unsigned char)strtoul(a[0], NULL, 0), t1, &n1, &status);
        printf("listport status=%lu count=%lu text=%s\n", status, n1, t1);
    } else if (strcmp(c, "findport") == 0) {
        unsigned char ports[64] = { 0 };
        unsigned long i;
        n1 = strtoul(a[1], NULL, 10);
        KPM_FindPort((unsigned char)strtoul(a[0], NULL, 0), ports, &n1, &status);
        printf("findport status=%lu count=%lu ports=", status, n1);
        /* On an error n1 need not be a count of found ports, as it went in holding the
           command-line number, so the list is printed only for status 0. */
        for (i = 0; status == 0 && i < n1; i++)
            printf("%s%d", i ? "," : "", ports[i]);
        printf("\n");
    } else if (strcmp(c, "selmode") == 0) {
        KPM_SelStdPerfMode((unsigned char)atoi(a[0]), &status);
        /* The mode is read back from the shared side, to show that the export's setting arrived
           there. */
        printf("selmode status=%lu mode=%d\n", status, SharedOperationModeGet());
    } else if (strcmp(c, "opmode") == 0) {
        unsigned char mode = 99;
        KPM_OperationMode_Get(&mode, &status);
        /* Prints the mode the export reports next to the one in the shared record, so a difference
           between the two is visible. */
        printf("opmode status=%lu mode=%d record=%d\n", status, mode, SharedOperationModeGet());
    } else if (strcmp(c, "sysstatus") == 0) {
        KPM_SYS_StatusGet(t1, &status);
        printf("sysstatus status=%lu text=%s\n", status, t1);
    } else if (strcmp(c, "lockdown") == 0) {
        KPM_LockDown((unsigned char)atoi(a[0]), (unsigned char)atoi(a[1]),
                     (unsigned char)atoi(a[2]), strtoul(a[3], NULL, 10), a[4], &status);
        printf("lockdown status=%lu\n", status);
    } else if (strcmp(c, "powerreset") == 0) {
        KPM_PowerReset(&status);
        printf("powerreset status=%lu\n", status);
    } else if (strcmp(c, "powermgmt") == 0) {
        KPM_PowerManagement(atol(a[0]), &status);
        printf("powermgmt status=%lu\n", status);
    } else if (strcmp(c, "powerinfo") == 0) {
        char x = '?', y = '?';
        unsigned char level = 7;
        KPM_PowerInfo(&x, &y, &level, &status);
        printf("powerinfo status=%lu a=%c b=%c level=%d\n", status, x, y, level);
    } else if (strcmp(c, "serial") == 0) {
        KPM_GetSerialNumber(t1, &status);
        printf("serial status=%lu serial=%s\n", status, t1);
    } else if (strcmp(c, "fwinfo") == 0) {
        KPM_GetFWInfo(t1, t2, t3, t4, &status);
        printf("fwinfo status=%lu serial=%s model=%s version=%s extra=%s\n", status, t1, t2, t3, t4);
    } else if (strcmp(c, "fwinfoex") == 0) {
        KPM_GetFWInfoEx(t1, t2, t3, &status);
        printf("fwinfoex status=%lu a=[%s] b=[%s] c=[%s]\n", status, t1, t2, t3);
    } else if (strcmp(c, "fwinfoget") == 0) {
        KPM_FWInfoGet(atol(a[0]), t1, &status);
        printf("fwinfoget status=%lu text=%s\n", status, t1);
    } else if (strcmp(c, "rtc") == 0 || strcmp(c, "rtcget") == 0) {
        char kind = '?';
        /* The name rtc ends at its third letter; rtcget goes on and brings an argument. */
        if (c[3] == 0)
            KPM_GetRTC(&kind, t1, &status);
        else
            KPM_RTCGet((unsigned char)atoi(a[0]), &kind, t1, &status);
        printf("%s status=%lu kind=%c text=%s\n", c, status, kind, t1);
    } else if (strcmp(c, "btget") == 0 || strcmp(c, "btset") == 0) {
        char result = '?';
        /* The third letter, g or s, tells btget from btset; only btset has a third argument. */
        if (c[2] == 'g')
            KPM_BT_InformationGet(a[0][0], a[1][0], &result, t1, &status);
        else
            KPM_BT_InformationSet(a[0][0], a[1][0], a[2], &result, t1, &status);
        printf("%s status=%lu result=%c text=%s\n", c, status, result, t1);
    } else if (strcmp(c, "btpair") == 0) {
        char result = '?';
        KPM_BT_PairListManagement(a[0][0], &result, t1, &status);
        printf("btpair status=%lu result=%c text=%s\n", status, result, t1);
    } else if (strcmp(c, "btexget") == 0) {
        char result = '?';
        KPM_BT_PairExclusiveGet(t1, &result, &status);
        printf("btexget status=%lu result=%c text=%s\n", status, result, t1);
    } else if (strcmp(c, "btexset") == 0) {
        char result = '?';
        KPM_BT_PairExclusiveSet(a[0], &result, &status);
        printf("btexset status=%lu result=%c\n", status, result);
    } else if (strcmp(c, "iface") == 0) {
        char result = '?';
        KPM_InterfaceConfig(a[0][0], &result, &status);
        printf("iface status=%lu result=%c\n", status, result);
    } else if (strcmp(c, "penreq") == 0) {
        unsigned char state = 7, challenge[129] = { 0 };
        KPM_PENALTY_ChallengeRequest((unsigned char)atoi(a[0]), &state, challenge, &status);
        printf("penreq status=%lu state=%d challenge=", status, state);
        DRIVE_PrintEscaped(challenge, (unsigned long)strlen((char *)challenge));
        printf("\n");
    } else if (strcmp(c, "penans") == 0) {
        /* A minus passes NULL as the answer, which an ordinary text argument could not express. */
        KPM_PENALTY_ChallengeAnswer((unsigned char)atoi(a[0]), strcmp(a[1], "-") ? a[1] : NULL,
                                    &status);
        printf("penans status=%lu\n", status);
    } else if (strcmp(c, "dllsession") == 0) {
        /* The same session through the DLL's exports, found by their
         * decorated and plain names. */
        typedef void (WINAPI *OPEN_FN)(const char *, unsigned long *);
        typedef void (WINAPI *STATUS_FN)(unsigned long *);
        HMODULE dll = LoadLibraryA(a[0]);
        /* In the decorated stdcall name the number after the at sign is the size of the arguments
           in bytes: 8 for two pointers, 4 for one. The cast by way of a function without
           parameters avoids the compiler's warning about unlike function types. */
        OPEN_FN open = dll ? (OPEN_FN)(void (*)(void))GetProcAddress(dll, "_KPM_OpenSerial@8") : NULL;
        STATUS_FN alive = dll ? (STATUS_FN)(void (*)(void))GetProcAddress(dll, "KPM_AliveTest") : NULL;
        STATUS_FN close = dll ? (STATUS_FN)(void (*)(void))GetProcAddress(dll, "_KPM_CloseSerial@4") : NULL;
        /* The calls are made only when all three names were found; 99 in all places of the output
           means that the DLL or one of the exports was missing. */
        unsigned long s1 = 99, s2 = 99, s3 = 99;
        if (open && alive && close) {
            open(a[1], &s1);
            alive(&s2);
            close(&s3);
        }
        printf("dllsession open=%lu alive=%lu close=%lu\n", s1, s2, s3);
    } else if (strcmp(c, "devpackage") == 0) {
        KPM_SYS_DevicePackageGet(t1, &status);
        printf("devpackage status=%lu text=%s\n", status, t1);
    } else {
        return 0;
    }
    return 1;
}

/* Runs one command: the branches here come first, then the standard, export and device groups,
   each asked only when those before it returned 0, then the few names at the end. A name that
   matches nowhere prints nothing. */
static void runCommand(const char *c, char **a)
{
    /* Static and shared by all commands, so text from an earlier one stays behind; string uses
       need a fresh end mark. */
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
        /* The fifth letter is n in sendn, which sends a given number of A bytes, and the end mark
           in send, which sends the unescaped text. */
        if (c[4] == 'n') {
            length = strtoul(a[1], NULL, 10);
            memset(data, 'A', length);
        } else {
            length = DRIVE_Unescape(a[1], data, sizeof data);
        }
        /* The length form comes from the shared record, so an earlier form command decides how
           this message is framed. */
        MESSAGE_Send(a[0], data, length, SharedLengthFormGet(), &status);
        printf("%s status=%lu\n", c, status);
    } else if (strcmp(c, "recv") == 0 || strcmp(c, "exchange") == 0) {
        if (c[0] == 'r') {
            length = MESSAGE_Receive(a[0], PP_AnswerBuffer, sizeof PP_AnswerBuffer, &status);
        } else {
            /* No data length is passed on here, so the text counts only up to its first zero byte;
               send passes its length and can carry zeros. */
            DRIVE_Unescape(a[1], data, sizeof data);
            length = COMMAND_Exchange(a[0], (const char *)data, PP_AnswerBuffer,
                                      sizeof PP_AnswerBuffer, SharedLengthFormGet(), &status);
        }
        printf("%s status=%lu len=%lu data=", c, status, length);
        DRIVE_PrintEscaped(PP_AnswerBuffer, length);
        printf("\n");
    } else if (strcmp(c, "synsend") == 0 || strcmp(c, "synsendn") == 0) {
        if (c[7] == 'n') {
            length = strtoul(a[0], NULL, 10);
            memset(data, 'B', length);
            /* SYNFRAME_Send gets no length, so the filler needs an end mark or older bytes in the
               buffer would be sent too. */
            data[length] = 0;
        } else {
            DRIVE_Unescape(a[0], data, sizeof data);
        }
        SYNFRAME_Send((const char *)data, &status);
        printf("%s status=%lu\n", c, status);
    } else if (strcmp(c, "synrecv") == 0) {
        length = SYNFRAME_Receive(&status);
        printf("synrecv status=%lu len=%lu data=", status, length);
        DRIVE_PrintEscaped(PP_AnswerBuffer, length);
        printf("\n");
    } else if (strcmp(c, "events") == 0) {
        KPM_RegisterEventFunction((void *)onEvent);
        printf("events status=0\n");
    } else if (strcmp(c, "getbyte") == 0) {
        unsigned char b = 0;
        /* The time waited is reported as a class, since exact milliseconds differ from run to run.
           With a timeout of 500, 510 ms elapsed gives full and 20 ms gives short; a timeout of 0
           gives a dash, as any wait would count as full. */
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
        /* Status 1 means that the DLL or its export was not found; the text is then empty. */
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
        /* After attach there is no handle and PORT_Close is skipped, which leaves status at 0. The
           port is closed before the channel is given up, so that the record still lists this
           process while it has the device open. */
        if (g_pp.portHandle)
            PORT_Close(&status);
        g_pp.portOpen = 0;
        RemoveCurrentChannel();
        printf("close status=%lu\n", status);
    } else if (strcmp(c, "leave") == 0) {
        /* Gives up the channel only. PORT_Close is not called, so a handle from open stays open. */
        g_pp.portOpen = 0;
        RemoveCurrentChannel();
        printf("leave status=0\n");
    } else if (strcmp(c, "trace") == 0) {
        int level;
        /* The first argument is a set of digits: 02 switches levels 0 and 2 on and all others off,
           so each trace command replaces the whole selection. */
        for (level = 0; level < PP_TRACE_LEVELS; level++)
            TRACE_Configure(level, strchr(a[0], '0' + level) != NULL, a[1], "hp");
        printf("trace status=0\n");
    } else if (strcmp(c, "signal") == 0) {
        /* The event is manual-reset and stays set, so a wait that starts later still passes. The
           handle is kept until the process ends, because Windows drops a named event with its last
           handle. */
        HANDLE event = CreateEventA(NULL, TRUE, FALSE, a[0]);
        SetEvent(event);
        printf("signal status=0\n");
    } else if (strcmp(c, "wait") == 0) {
        /* Creates the event or opens the one that exists, so signal and wait may come in either
           order between two processes. Prints 0 when signalled and 258 when the 60 seconds ran
           out. */
        HANDLE event = CreateEventA(NULL, TRUE, FALSE, a[0]);
        printf("wait status=%lu\n", (unsigned long)WaitForSingleObject(event, 60000));
    } else if (strcmp(c, "waitfile") == 0) {
        /* Until another party (the simulator) creates the file; 60 s bound. */
        int n;
        /* 3000 rounds of 20 ms make up the 60 seconds. */
        for (n = 0; n < 3000 && GetFileAttributesA(a[0]) == INVALID_FILE_ATTRIBUTES; n++)
            Sleep(20);
        /* Looks once more instead of testing n, so a file that appears after the last round still
           gives 0. */
        printf("waitfile status=%d\n", GetFileAttributesA(a[0]) == INVALID_FILE_ATTRIBUTES);
    } else if (strcmp(c, "timeout") == 0) {
        /* Changes the library's global value, so it holds for all later commands of this run. */
        PP_ResponseTimeout = strtoul(a[0], NULL, 10);
        printf("timeout status=0\n");
    } else if (strcmp(c, "build") == 0) {
        unsigned char *frame;
        unsigned long frameLength;
        length = strtoul(a[1], NULL, 10);
        memset(data, 'D', length);
        status = MESSAGE_BuildFrame(a[0], data, length, (uint8_t)atoi(a[2]), &frame, &frameLength);
        printf("build status=%lu total=%lu head=", status, frameLength);
        /* A build that fails may give no frame; free accepts NULL, so only the printing needs the
           test. The frame is heap memory that the caller has to release. */
        if (frame)
            DRIVE_PrintEscaped(frame, frameLength > 6 ? 6 : frameLength);
        printf("\n");
        free(frame);
    } else if (strcmp(c, "parse") == 0) {
        unsigned char number = 0;
        PORT_ParseName(a[0], &number, &status);
        printf("parse status=%lu port=%d\n", status, number);
    } else if (strcmp(c, "hex") == 0) {
        char text[64] = "";
        unsigned char bytes[32];
        length = DRIVE_Unescape(a[0], bytes, sizeof bytes);
        HEX_FromBinary(bytes, text, atoi(a[1]));
        printf("hex status=0 text=%s\n", text);
    } else if (strcmp(c, "unhex") == 0) {
        /* The byte after the count / 2 bytes keeps its fill: nothing is
         * written past what the count allows. */
        unsigned char bytes[32];
        int count = atoi(a[1]), written;
        memset(bytes, 0xEE, sizeof bytes);
        written = HEX_ToBinary(a[0], bytes, count);
        printf("unhex status=0 count=%d bytes=", written);
        /* For a count of 4 this prints three bytes, the two converted ones and the one after them,
           which must still be EE. */
        DRIVE_PrintEscaped(bytes, (unsigned long)count / 2 + 1);
        printf("\n");
    } else if (strcmp(c, "dispatchtype") == 0) {
        int type = atoi(a[0]);
        length = strtoul(a[1], NULL, 10);
        memset(data, 'E', length);
        /* The hook runs while the arguments are evaluated, so its event line appears before this
           result line. */
        printf("dispatchtype status=0 result=%d\n",
               EVENT_Dispatch(type, (int)length, data, NULL, NULL));
    } else if (strcmp(c, "crc") == 0) {
        length = DRIVE_Unescape(a[0], data, sizeof data);
        printf("crc status=0 value=%04X\n", CRC16_Compute(data, length));
    } else if (strcmp(c, "dispatch") == 0) {
        length = DRIVE_Unescape(a[0], data, sizeof data);
        printf("dispatch status=0 result=%d\n", EVENT_Dispatch(-1, (int)length, data, NULL, NULL));
    } else if (strcmp(c, "format") == 0) {
        char text[PP_TRACE_BUFFER];
        length = strtoul(a[1], NULL, 10);
        memset(data, 'x', length);
        data[length] = 0;
        /* The format from the command line can use at most a string and then an int: the a[1]
           filler bytes and 42. The printed length shows how much was kept when the filler is
           longer than the buffer; the text itself is cut to 40 characters. */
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
        /* A 9 left in the output marks an inner call that never wrote its status. */
        unsigned long inner[3] = { 9, 9, 9 };
        int k;
        if (FRAME_Enter(&frame, &status)) {
            for (k = 0; k < 3; k++) {
                /* Set again before every call and not once before the loop, so each of the three
                   exports runs marked as nested in the frame held here. */
                ThreadNestedSet(1);
                KPM_AliveTest(&inner[k]);
            }
            /* Printed before the frame is left, so busy is the value during the outer call; the
               line after it shows busy and the nested mark once all is over. */
            printf("nested3 inner=%lu,%lu,%lu busy=%ld\n", inner[0], inner[1], inner[2],
                   (long)SharedLIBBusyGet());
            FRAME_Leave(&frame, KPM_OK, &status);
        }
        printf("nested3 status=%lu busy=%ld nested=%d\n", status, (long)SharedLIBBusyGet(),
               ThreadNestedGet());
    } else if (runStandard(c, a) || runExport(c, a) || DEVICES_Run(c, a)) {
    } else if (strcmp(c, "mark") == 0) {
        mark = GetTickCount();
    } else if (strcmp(c, "elapsed") == 0) {
        /* The unsigned difference stays right when GetTickCount wraps to 0 between mark and
           elapsed. The limit is part of the label, for example atleast500=yes. */
        printf("elapsed status=0 atleast%s=%s\n", a[0],
               GetTickCount() - mark >= strtoul(a[0], NULL, 10) ? "yes" : "no");
    } else if (strcmp(c, "fault") == 0) {
        /* Which code the system gives the fault varies (an emulated CPU
         * reports some as illegal instructions): that one came back counts. */
        printf("fault caught=%d\n", faultInsideFrame() != 0);
    } else if (strcmp(c, "lockstate") == 0) {
        /* A portbusy of -1 means that this process has joined no record; 0 and above is the
           record's own value. */
        printf("lockstate status=0 busy=%ld portbusy=%d\n", (long)SharedLIBBusyGet(),
               g_pp.record ? g_pp.record->portBusy : -1);
    }
    /* Each command's output is out before the next one starts, so another process reading it can
       follow, and a later hang or crash does not lose it. */
    fflush(stdout);
}

int main(int argc, char **argv)
{
    int result;
    /* With the library linked in statically the driver makes the attach call itself, and it must
       come before any command uses the library's state. A failure ends the run with exit code 2. */
    if (!PP_ProcessAttach()) {
        printf("attach-library status=3\n");
        return 2;
    }
    result = DRIVE_RunCommands(argc, argv, arity, runCommand);
    /* Detaches only after a run that returned 0; with any other result the process ends without it
       and passes that result on as its exit code. */
    if (result == 0)
        PP_ProcessDetach();
    return result;
}
