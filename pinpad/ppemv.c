/* EMV card processing through the standard layer: card read (blocking and
 * on a worker thread), chip processing and completion, card removal,
 * cancel, PIN capture, display and encryption with device keys. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "pinpad/hpinpad.h"
#include "pinpad/hpinpad_device.h"
#include "pinpad/ppcommand.h"
#include "pinpad/ppemv.h"
#include "pinpad/ppmessage.h"
#include "pinpad/ppstatus.h"
#include "pinpad/ppstd.h"
#include "pinpad/pptrace.h"

/* The last field starts at 342 and takes up to 64 characters, which makes 406. Answer buffers are
   declared one byte longer so that the text stays terminated. */
#define CARD_ANSWER_SIZE  406
#define CHIP_ANSWER_SIZE  STD_ANSWER_SIZE
/* Used when the caller passes 0 seconds, except in the non-blocking read, where 0 means no
   deadline. */
#define DEFAULT_WAIT_S    60
#define CANCEL_SETTLE_MS  5000
/* How long a cancel waits for the task to stop: longer than an abort
 * handshake (three rounds of 2 s), shorter than one table-load step of a
 * silent device (10 s), so a stalled task gives a clear answer. */
#define CANCEL_WAIT_MS    8000

static char s_message[STD_MESSAGE_SIZE];

/* Non-blocking read: the request, the answer and the result the worker
 * leaves; s_readerIdle is set while no worker runs. Any thread may set it,
 * and the worker sets it exactly once, when it ends. */
static char s_nbRequest[128];
static char s_nbAnswer[CARD_ANSWER_SIZE + 1];
/* Starts as no card, so a poll before the first read gets a plain answer. It passes between
   threads and is changed with interlocked calls. */
static volatile LONG s_nbResult = ERROR_EMV_NOCARD;
static HANDLE s_readerIdle;

/* ---- shared helpers ----------------------------------------------------------- */

static unsigned char sharedByte(int cancel)
{
    /* A nonzero argument picks the cancel request, 0 the running byte. Both live in the shared
       record, and the volatile access makes a polling loop fetch the byte anew on each call.
       Without a record both count as 0. */
    volatile PP_RECORD *record = g_pp.record;
    if (!record)
        return 0;
    return cancel ? record->emvCancel : record->emvRunning;
}

/* Turns the three progress codes into events and ignores other codes. STD_NOTIFY is reported with
   a fixed length of 32, STD_NOTICE with the length of its text, so the message must be terminated. */
static void emvEvent(int code, const char *message)
{
    if (code == STD_PROCESSING)
        EVENT_Dispatch(0, 0, (const unsigned char *)"", NULL, NULL);
    else if (code == STD_NOTIFY)
        EVENT_Dispatch(30, 32, (const unsigned char *)message, NULL, NULL);
    else if (code == STD_NOTICE)
        EVENT_Dispatch(40, (int)strlen(message), (const unsigned char *)message, NULL, NULL);
}

static int isProgress(int code)
{
    return code == STD_PROCESSING || code == STD_NOTIFY || code == STD_NOTICE;
}

/* A card read is about to start: a cancel asked before now belonged to an
 * earlier task, one asked from now on is for this read. The running byte is
 * set before the read (or its worker) starts, so a cancel that comes at
 * once waits for it. */
static void beginReadTask(void)
{
    SharedEMVCancelSet(0);
    SharedEMVRunningSet(1);
}

static int deadlinePassed(DWORD deadline)
{
    /* The signed difference survives the wrap of the 32-bit tick count: a deadline of 0xFFFFFFF0
       and a count of 0x10 differ by 32, so it has passed. This holds for spans below about 24
       days. At the very tick of the deadline it has not yet passed. */
    return (LONG)(GetTickCount() - deadline) > 0;
}

/* Creates the event on first use. Manual reset lets it stay signalled through a wait, and it
   starts signalled because no worker runs yet. */
static HANDLE readerIdle(void)
{
    if (!s_readerIdle) {
        HANDLE event = CreateEventA(NULL, TRUE, TRUE, NULL);
        /* Two threads may get here together: the first handle stored wins, and the loser closes
           its own, so both return the same event. */
        if (InterlockedCompareExchangePointer((PVOID *)&s_readerIdle, event, NULL) != NULL)
            CloseHandle(event);
    }
    return s_readerIdle;
}

int EMV_ReaderRunning(void)
{
    return WaitForSingleObject(readerIdle(), 0) == WAIT_TIMEOUT;
}

/* A chip step of the session waits for a running worker to finish first:
 * the port is the worker's until then. */
static void waitForReader(void)
{
    /* Callers reach this inside their frame and before they touch s_message or the port. The wait
       has no limit of its own; it ends when the worker sets the event. */
    WaitForSingleObject(readerIdle(), INFINITE);
}

static int digitsAt(const char *text, int offset, int width)
{
    return STD_Decimal((const unsigned char *)text + offset, width);
}

static int isDigits(const char *text, size_t length)
{
    size_t i;
    for (i = 0; i < length; i++)
        if (text[i] < '0' || text[i] > '9')
            return 0;
    return 1;
}

/* ---- card-read request and answer ---------------------------------------------- */

typedef struct CARD_OUTPUTS {
    /* The caller's output pointers, any of which may be null. Both card-read functions fill the
       struct with a positional initialiser, so the order here must match theirs; swapping two
       neighbours of the same type would still compile and mix up the outputs. */
    unsigned char *cardType, *chipStatus, *appType, *acquirer, *record;
    char *track1, *track2, *track3, *pan;
    unsigned char *panSequence;
    char *label;
    unsigned char *serviceCode;
    char *name, *expiry;
    unsigned char *twoDigit;
    char *eight;
    long *threeDigit;
    char *acquirerData;
} CARD_OUTPUTS;

#define CLEAR(field) do { if (o->field) *o->field = 0; } while (0)

static void clearOutputs(const CARD_OUTPUTS *o)
{
    CLEAR(cardType); CLEAR(chipStatus); CLEAR(appType); CLEAR(acquirer); CLEAR(record);
    CLEAR(track1); CLEAR(track2); CLEAR(track3); CLEAR(pan); CLEAR(panSequence);
    CLEAR(label); CLEAR(serviceCode); CLEAR(name); CLEAR(expiry); CLEAR(twoDigit);
    CLEAR(eight); CLEAR(threeDigit); CLEAR(acquirerData);
}

static void putByte(unsigned char *out, int value)
{
    if (out)
        *out = (unsigned char)value;
}

/* Copies an announced length of bytes, never more than the field's room
 * nor than the answer holds. */
static void putBytes(char *out, const char *answer, int answerLength, int offset, int announced,
                     int room)
{
    /* A track 2 announced as 50 is cut to its room of 37; if the answer ended at 100, its start at
       89 would leave 11. Zero or less copies nothing. */
    int n = announced < room ? announced : room;
    if (!out)
        return;
    if (offset + n > answerLength)
        n = answerLength > offset ? answerLength - offset : 0;
    if (n > 0)
        memcpy(out, answer + offset, (size_t)n);
}

static void fillOutputs(const CARD_OUTPUTS *o, const char *a, int length)
{
    /* The layout is fixed: a variable text sits in a field of full width behind its own length, so
       offsets do not move with the content. Track 1 has its length at 9 and 76 places from 11,
       which end where the length of track 2 begins, at 87. Positions 309 to 327 are not passed on. */
    int service = digitsAt(a, 272, 3);
    putByte(o->cardType, digitsAt(a, 0, 2));
    putByte(o->chipStatus, digitsAt(a, 2, 1));
    putByte(o->appType, digitsAt(a, 3, 2));
    putByte(o->acquirer, digitsAt(a, 5, 2));
    putByte(o->record, digitsAt(a, 7, 2));
    putBytes(o->track1, a, length, 11, digitsAt(a, 9, 2), 76);
    putBytes(o->track2, a, length, 89, digitsAt(a, 87, 2), 37);
    putBytes(o->track3, a, length, 129, digitsAt(a, 126, 3), 104);
    putBytes(o->pan, a, length, 235, digitsAt(a, 233, 2), 19);
    putByte(o->panSequence, digitsAt(a, 254, 2));
    putBytes(o->label, a, length, 256, 16, 16);
    /* One byte holds the service code; codes above 255 arrive as 255. */
    putByte(o->serviceCode, service > 255 ? 255 : service);
    putBytes(o->name, a, length, 275, 26, 26);
    putBytes(o->expiry, a, length, 301, 6, 6);
    putByte(o->twoDigit, digitsAt(a, 307, 2));
    putBytes(o->eight, a, length, 328, 8, 8);
    if (o->threeDigit)
        *o->threeDigit = digitsAt(a, 336, 3);
    putBytes(o->acquirerData, a, length, 342, digitsAt(a, 339, 3), CARD_ANSWER_SIZE - 342);
}

/* Two digits for each entry: 12 entries in this list, 13 in the next. cardRequest takes the count
   from the length, and a request buffer of 128 bytes has room for 21 entries after its head. */
static const char DEBIT_RECORDS[] = "030506070911131721232527";
static const char CREDIT_RECORDS[] = "01020408101214152216202426";

/* Checks the texts of a card read (codes from firstCode on) and builds the
 * request; 0 when it is valid. */
static unsigned long cardRequest(unsigned char acquirer, unsigned char appType,
                                 const char *amount, const char *date, const char *time,
                                 const char *timeStamp, int firstCode, char *request)
{
    char stamp[16];
    /* An appType of a or b is not sent as a type: the type field becomes 00 and the list is sent
       as pairs of acquirer and record. Other values go out as two digits with an empty list. */
    const char *list = appType == 'a' ? DEBIT_RECORDS : appType == 'b' ? CREDIT_RECORDS : NULL;
    int n = 0, i, index;
    if (!amount || strlen(amount) != 12)
        return PP_LENGTH_ERROR(firstCode);
    if (!date || strlen(date) != 6)
        return PP_LENGTH_ERROR(firstCode + 1);
    if (!time || strlen(time) != 6)
        return PP_LENGTH_ERROR(firstCode + 2);
    if (!timeStamp || strlen(timeStamp) != 10)
        return PP_LENGTH_ERROR(firstCode + 3);
    SharedTimeStampGet(stamp);
    stamp[10] = 0;
    if (list)
        n = (int)strlen(list) / 2;
    /* The head is 2 + 2 + 12 + 6 + 6 + 10 + 2 = 40 characters, so entry i goes to 40 + 4 x i. With
       the 13 credit entries the request is 92 characters long. */
    sprintf(request, "%02u%02u%.12s%.6s%.6s%.10s%02d", (unsigned)acquirer % 100,
            list ? 0u : (unsigned)appType % 100, amount, date, time, stamp, n);
    if (list) {
        index = EMV_DefaultAcquirer();
        for (i = 0; i < n; i++)
            sprintf(request + 40 + 4 * i, "%02d%.2s", index, list + 2 * i);
    }
    return KPM_OK;
}

/* The answer buffer must have room for CARD_ANSWER_SIZE + 1 bytes. answerLength is valid only
   after a successful read, and deadline counts only when hasDeadline is set, so the blocking and
   the non-blocking read can share one loop. */
typedef struct READ_LOOP {
    const char *trace;
    const char *request;
    char *answer;
    int answerLength;
    int hasDeadline;
    DWORD deadline;
} READ_LOOP;

/* Polls a started card read to its end (the abort included); handles one
 * table update. The caller clears the running byte afterwards. */
static unsigned long pollCard(READ_LOOP *loop)
{
    /* Keeps a device that asks for tables again after an update from looping: the second request
       is returned as an error. */
    int tablesLoaded = 0;
    for (;;) {
        int code;
        memset(loop->answer, 0, CARD_ANSWER_SIZE + 1);
        memset(s_message, 0, sizeof s_message);
        code = PP_GetCard(loop->answer, CARD_ANSWER_SIZE, s_message);
        if (code != STD_PROCESSING)
            EMV_TRACE(loop->trace, "PP_GetCard[%d]: [%s] [%s]", code, "", s_message);
        if (code == STD_OK) {
            loop->answerLength = STD_LastFieldLength;
            return EMV_OPERATION_OK;
        }
        if (isProgress(code)) {
            emvEvent(code, s_message);
            /* Cancel and deadline are looked at between progress answers, cancel first. The
               request is cleared once honoured, so it cannot stop a later task as well. */
            if (sharedByte(1)) {
                SharedEMVCancelSet(0);
                PP_Abort();
                EMV_TRACE(loop->trace, "PP_Abort");
                return ERROR_EMV_OPERATION_CANCELLED;
            }
            if (loop->hasDeadline && deadlinePassed(loop->deadline)) {
                PP_Abort();
                EMV_TRACE(loop->trace, "PP_Abort");
                return ERROR_PORT_TIMEOUT;
            }
            continue;
        }
        /* The tables are loaded for the acquirer in the first two digits of the request, then the
           same read is resumed. If loading or resuming fails, code already holds that failure, and
           it is returned below in place of 20. */
        if (code == 20 && !tablesLoaded) {
            char acquirer[3] = { loop->request[0], loop->request[1], 0 }, stamp[16];
            tablesLoaded = 1;
            SharedTimeStampGet(stamp);
            stamp[10] = 0;
            code = iAtualizaTabs(acquirer, stamp);
            if (code == STD_OK) {
                code = PP_ResumeGetCard();
                EMV_TRACE(loop->trace, "PP_ResumeGetCard[%d]", code);
            }
            if (code == STD_OK)
                continue;
        }
        return EMV_OPERATION_OK + (unsigned long)code;
    }
}

/* ---- blocking card read --------------------------------------------------------- */

void WINAPI KPM_GetEMVCard(unsigned char seconds, unsigned char acquirer, unsigned char appType,
                           const char *amount, const char *date, const char *time,
                           const char *timeStamp, unsigned char *cardType,
                           unsigned char *chipStatus, unsigned char *outAppType,
                           unsigned char *outAcquirer, unsigned char *record, char *track1,
                           char *track2, char *track3, char *pan, unsigned char *panSequence,
                           char *label, unsigned char *serviceCode, char *name, char *expiry,
                           unsigned char *twoDigit, char *eight, long *threeDigit,
                           char *acquirerData, unsigned long *status)
{
    CARD_OUTPUTS o = { cardType, chipStatus, outAppType, outAcquirer, record, track1, track2,
                       track3, pan, panSequence, label, serviceCode, name, expiry, twoDigit,
                       eight, threeDigit, acquirerData };
    static char request[128], answer[CARD_ANSWER_SIZE + 1];
    READ_LOOP loop = { __func__, request, answer, 0, 1, 0 };
    PP_FRAME frame;
    unsigned long result;
    int code;
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_START, PP_BUSY_EMV, status))
        return;
    clearOutputs(&o);
    /* Nothing has started yet, so a bad request leaves with busy word 0; the exits after the start
       attempt pass PP_BUSY_EMV. The number 4 is the position of amount, so a bad date is reported
       as parameter 5. */
    if ((result = cardRequest(acquirer, appType, amount, date, time, timeStamp, 4, request))
        != KPM_OK) {
        FRAME_LeaveBusy(&frame, result, 0, status);
        return;
    }
    loop.deadline = GetTickCount() + (seconds ? seconds : DEFAULT_WAIT_S) * 1000UL;
    beginReadTask();
    code = PP_StartGetCard(request);
    EMV_TRACE(__func__, "PP_StartGetCard[%d]: [%s]", code, request);
    if (code != STD_OK) {
        /* The running byte is cleared on both ways out after beginReadTask. Left set, it would
           make a cancel wait its full time for a task that is gone. */
        SharedEMVRunningSet(0);
        FRAME_LeaveBusy(&frame, EMV_OPERATION_OK + (unsigned long)code, PP_BUSY_EMV, status);
        return;
    }
    result = pollCard(&loop);
    SharedEMVRunningSet(0);
    if (result == EMV_OPERATION_OK)
        fillOutputs(&o, answer, loop.answerLength);
    FRAME_LeaveBusy(&frame, result, PP_BUSY_EMV, status);
}

/* ---- non-blocking card read -------------------------------------------------------- */

static DWORD WINAPI ThreadGetEMV(LPVOID parameter)
{
    /* The worker enters no frame of its own. It works from the request buffer and the shared
       deadline that KPM_StartGetEMVCard_NB filled in before creating it; a deadline of 0 means
       none. */
    READ_LOOP loop = { "ThreadGetEMV", (const char *)parameter, s_nbAnswer, 0, 0, 0 };
    unsigned long result;
    int code;
    DWORD deadline = (DWORD)SharedDeadlineGet();
    TRACE_Write(1, "ThreadGetEMV", __LINE__, "CALL");
    TRACE_Write(1, "ThreadGetEMV", __LINE__, "IN");
    loop.hasDeadline = deadline != 0;
    loop.deadline = deadline;
    code = PP_StartGetCard(loop.request);
    EMV_TRACE("ThreadGetEMV", "PP_StartGetCard[%d]: [%s]", code, loop.request);
    result = code != STD_OK ? EMV_OPERATION_OK + (unsigned long)code : pollCard(&loop);
    TRACE_Write(1, "ThreadGetEMV", __LINE__, "OUT - Result: %d", (int)result);
    InterlockedExchange(&s_nbResult, (LONG)result);
    /* The result is in place before a cancel waiting for the task ends. */
    SharedEMVRunningSet(0);
    /* Set last: once the event is signalled a restart may begin a new read and set the running
       byte, and clearing that byte afterwards would hide the new task. */
    SetEvent(readerIdle());
    return 0;
}

void WINAPI KPM_StartGetEMVCard_NB(unsigned char seconds, unsigned char acquirer,
                                   unsigned char appType, const char *amount, const char *date,
                                   const char *time, const char *timeStamp, unsigned long *status)
{
    PP_FRAME frame;
    unsigned long result;
    HANDLE thread;
    /* KPM_RestartGetEMVCard_NB calls in after CMD_NEST with its own frame still open, and a nested
       call enters in normal mode instead of start mode. */
    int nested = ThreadNestedGet();
    if (!FRAME_EnterMode(&frame, __func__, __LINE__,
                         nested ? PP_FRAME_NORMAL : PP_FRAME_START, PP_BUSY_EMV, status))
        return;
    memset(s_nbAnswer, 0, sizeof s_nbAnswer);
    if ((result = cardRequest(acquirer, appType, amount, date, time, timeStamp, 4, s_nbRequest))
        != KPM_OK) {
        FRAME_LeaveBusy(&frame, result, 0, status);
        return;
    }
    /* In place before the worker exists, so an early poll sees processing and the worker's own
       result cannot be overwritten. */
    InterlockedExchange(&s_nbResult, (LONG)ERROR_EMV_PROCESSING);
    SharedDeadlineSet(seconds ? GetTickCount() + seconds * 1000UL : 0);
    /* The reset must precede the thread: a quick worker could otherwise signal first, and the late
       reset would leave the event off, with later chip steps waiting without end. */
    ResetEvent(readerIdle());
    beginReadTask();
    thread = CreateThread(NULL, 0, ThreadGetEMV, s_nbRequest, 0, NULL);
    if (!thread) {
        /* No worker will undo these, so the running byte and the event are put back here, and the
           failure is stored for later polls. */
        SharedEMVRunningSet(0);
        SetEvent(readerIdle());
        InterlockedExchange(&s_nbResult, (LONG)ERROR_EMV_THREAD_START);
        FRAME_LeaveBusy(&frame, ERROR_EMV_THREAD_START, 0, status);
        return;
    }
    CloseHandle(thread);
    /* The port lock goes back now; the busy word keeps other callers away
     * while the worker owns the line. */
    FRAME_LeaveBusy(&frame, EMV_OPERATION_OK, PP_BUSY_EMV, status);
}

void WINAPI KPM_GetEMVCard_NB(unsigned char *cardType, unsigned char *chipStatus,
                              unsigned char *appType, unsigned char *acquirer,
                              unsigned char *record, char *track1, char *track2, char *track3,
                              char *pan, unsigned char *panSequence, char *label,
                              unsigned char *serviceCode, char *name, char *expiry,
                              unsigned char *twoDigit, char *eight, long *threeDigit,
                              char *acquirerData, unsigned long *status)
{
    CARD_OUTPUTS o = { cardType, chipStatus, appType, acquirer, record, track1, track2, track3,
                       pan, panSequence, label, serviceCode, name, expiry, twoDigit, eight,
                       threeDigit, acquirerData };
    unsigned long result;
    /* This poll enters no frame, so it can be called while the worker reads; it checks for the
       shared state itself. */
    if (!SharedCreated()) {
        *status = KPM_LIB_NOT_INITIALIZED;
        return;
    }
    clearOutputs(&o);
    result = (unsigned long)s_nbResult;
    /* Success is handed out once: the exchange puts no card back, so the next poll returns
       ERROR_EMV_NOCARD. Other results stay and are returned again. The answer was zeroed before
       the read, so its terminator gives its length. */
    if (result == EMV_OPERATION_OK
        && InterlockedCompareExchange(&s_nbResult, (LONG)ERROR_EMV_NOCARD,
                                      (LONG)EMV_OPERATION_OK) == (LONG)EMV_OPERATION_OK)
        fillOutputs(&o, s_nbAnswer, (int)strnlen(s_nbAnswer, CARD_ANSWER_SIZE));
    TRACE_Write(1, __func__, __LINE__, "OUT - Result: %d", (int)result);
    *status = result;
}

void WINAPI KPM_RestartGetEMVCard_NB(unsigned char seconds, unsigned char acquirer,
                                     unsigned char appType, const char *amount, const char *date,
                                     const char *time, const char *timeStamp,
                                     unsigned long *status)
{
    PP_FRAME frame;
    unsigned long result;
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_POLL, PP_BUSY_EMV, status))
        return;
    /* A restart does not interrupt: while the worker runs it is refused and the busy word stays as
       PP_BUSY_EMV. */
    if (WaitForSingleObject(readerIdle(), 0) != WAIT_OBJECT_0) {
        FRAME_LeaveBusy(&frame, ERROR_EMV_PROCESSING, PP_BUSY_EMV, status);
        return;
    }
    CMD_NEST();
    KPM_StartGetEMVCard_NB(seconds, acquirer, appType, amount, date, time, timeStamp, &result);
    FRAME_LeaveBusy(&frame, result, result == EMV_OPERATION_OK ? PP_BUSY_EMV : 0, status);
}

/* ---- chip processing ------------------------------------------------------------------ */

static void putNumber(char *field, int value, int width)
{
    /* Writes the value with leading zeros and no terminator, so it can fill the middle of a
       request: 7 in width 2 gives 07. A value too wide would lose its last digits, 123 becoming
       12, hence the % 100 in callers. */
    char text[8];
    snprintf(text, sizeof text, "%0*d", width, value);
    memcpy(field, text, (size_t)width);
}

/* A tag list as its byte count (three digits) and its text. */
static int tagField(const char *tags, char *out, size_t room)
{
    /* The six characters 9F2682 give 0039F2682, and a null list gives 000. Refused are lists over
       999 bytes and those that do not fit room with the three digits and the terminator. */
    size_t n = tags ? strlen(tags) : 0;
    if (n / 2 > 999 || n + 4 > room)
        return 0;
    snprintf(out, room, "%03u%s", (unsigned)(n / 2), tags ? tags : "");
    return 1;
}

/* EMV data of a chip answer: 2 x D characters from offset 45. */
static void copyEmvData(char *out, const char *answer, int length)
{
    /* The count at 42 is in bytes, so 10 there means 20 characters. A count reaching past the
       answer is cut to what arrived. The caller's buffer needs 2 x D + 1 bytes. */
    int d = digitsAt(answer, 42, 3);
    int n = 2 * d;
    if (!out)
        return;
    if (45 + n > length)
        n = length > 45 ? length - 45 : 0;
    memcpy(out, answer + 45, (size_t)n);
    out[n] = 0;
}

void WINAPI KPM_CheckEMVCard(unsigned char seconds, const char *amount, const char *cashback,
                             unsigned char value1, unsigned char value2, unsigned char value3,
                             unsigned char method, unsigned char keyIndex, const char *workingKey,
                             unsigned char risk, const char *text1, unsigned char number1,
                             const char *text2, unsigned char number2, const char *acquirerText,
                             const char *tags1, const char *tags2, unsigned char *r1,
                             unsigned char *r2, unsigned char *r3, unsigned char *r4,
                             unsigned char *r5, unsigned char *r6, char *out16, char *out20,
                             char *emvData, unsigned long *status)
{
    static char field1[152 + 999], field2[2010], field3[2010], answer[CHIP_ANSWER_SIZE + 1];
    unsigned char *results[6] = { r1, r2, r3, r4, r5, r6 };
    PP_FRAME frame;
    size_t keyLength = workingKey ? strlen(workingKey) : 0, acqLength = 0;
    unsigned long result;
    DWORD deadline;
    int code, i;
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_POLL, PP_BUSY_EMV, status))
        return;
    waitForReader();
    /* The order decides which error is reported, and the numbers are parameter positions. The last
       checks also build field2 and field3, and acqLength is set inside a condition, so the code
       below may rely on them only when the chain ends in KPM_OK. */
    if (!amount || strlen(amount) != 12)
        result = PP_LENGTH_ERROR(2);
    else if (!cashback || strlen(cashback) != 12)
        result = PP_LENGTH_ERROR(3);
    else if ((method == 0 && keyLength != 16) || (method == 1 && keyLength != 32))
        result = PP_LENGTH_ERROR(9);
    else if (risk && (!text1 || strlen(text1) != 8))
        result = PP_LENGTH_ERROR(11);
    else if (risk && (!text2 || strlen(text2) != 8))
        result = PP_LENGTH_ERROR(13);
    else if (risk && acquirerText && (acqLength = strlen(acquirerText)) > 999)
        result = PP_LENGTH_ERROR(15);
    else if (!tagField(tags1, field2, sizeof field2))
        result = PP_LENGTH_ERROR(16);
    else if (!tagField(tags2, field3, sizeof field3))
        result = PP_LENGTH_ERROR(17);
    else
        result = KPM_OK;
    if (result != KPM_OK) {
        FRAME_LeaveBusy(&frame, result, PP_BUSY_EMV, status);
        return;
    }
    /* Positions not written below stay as the digit 0. A 16-character key fills 30 to 45 and
       leaves zeros up to 61; without risk, 63 to 82 stay zero. */
    memset(field1, '0', 151);
    field1[151] = 0;
    memcpy(field1, amount, 12);
    memcpy(field1 + 12, cashback, 12);
    field1[24] = (char)('0' + value1 % 10);
    field1[25] = (char)('0' + value2 % 10);
    field1[26] = (char)('0' + value3 % 10);
    field1[27] = (char)('0' + method % 10);
    putNumber(field1 + 28, keyIndex % 100, 2);
    if (method <= 1)
        memcpy(field1 + 30, workingKey, keyLength);
    field1[62] = (char)('0' + risk % 10);
    if (risk) {
        memcpy(field1 + 63, text1, 8);
        putNumber(field1 + 71, number1 % 100, 2);
        memcpy(field1 + 73, text2, 8);
        putNumber(field1 + 81, number2 % 100, 2);
        /* Three digits of length at 83 and the text from 86, so the field ends at 86 + acqLength.
           A null text gives 000, as in the branch without risk. */
        putNumber(field1 + 83, (int)acqLength, 3);
        memcpy(field1 + 86, acquirerText ? acquirerText : "", acqLength);
        field1[86 + acqLength] = 0;
    } else {
        memcpy(field1 + 83, "000", 3);
        field1[86] = 0;
    }
    /* Cleared before the start: a cancel asked meanwhile is kept. */
    SharedEMVCancelSet(0);
    code = PP_StartGoOnChip(field1, field2, field3);
    EMV_TRACE(__func__, "PP_StartGoOnChip[%d]: [%s] [%s] [%s]", code, field1, field2, field3);
    if (code != STD_OK) {
        FRAME_LeaveBusy(&frame, EMV_OPERATION_OK + (unsigned long)code, PP_BUSY_EMV, status);
        return;
    }
    deadline = GetTickCount() + (seconds ? seconds : DEFAULT_WAIT_S) * 1000UL;
    for (;;) {
        memset(answer, 0, sizeof answer);
        code = PP_GoOnChip(answer, CHIP_ANSWER_SIZE, s_message);
        if (!isProgress(code))
            break;
        emvEvent(code, s_message);
        /* A cancel or a passed deadline aborts the device step but leaves with PP_BUSY_EMV, the
           same busy word that KPM_RemoveCard names when it enters. */
        if (sharedByte(1)) {
            SharedEMVCancelSet(0);
            PP_Abort();
            FRAME_LeaveBusy(&frame, ERROR_EMV_OPERATION_CANCELLED, PP_BUSY_EMV, status);
            return;
        }
        if (deadlinePassed(deadline)) {
            PP_Abort();
            FRAME_LeaveBusy(&frame, ERROR_PORT_TIMEOUT, PP_BUSY_EMV, status);
            return;
        }
    }
    EMV_TRACE(__func__, "PP_GoOnChip[%d]: [%s] [%s]", code, "", s_message);
    if (code == STD_OK) {
        int length = STD_LastFieldLength;
        /* The six results are single digits at 0 to 5. Then come 16 characters from 6 and 20 from
           22, which leads to the count at 42 that copyEmvData reads. */
        for (i = 0; i < 6; i++)
            putByte(results[i], answer[i] - '0');
        if (out16) {
            memcpy(out16, answer + 6, 16);
            out16[16] = 0;
        }
        if (out20) {
            memcpy(out20, answer + 22, 20);
            out20[20] = 0;
        }
        copyEmvData(emvData, answer, length);
    }
    FRAME_LeaveBusy(&frame, EMV_OPERATION_OK + (unsigned long)code, PP_BUSY_EMV, status);
}

/* Builds the FNC fields and exchanges them; the answer decoded into the
 * caller's outputs. Used by the chip completion and the PIN change. */
int EMV_FinishChip(const char *function, unsigned char commResult, unsigned char issuerType,
                   unsigned char number, const char *issuerData, const char *tagList,
                   unsigned char *decision, char *emvData, char *scripts)
{
    static char field1[2020], field2[2010], answer[CHIP_ANSWER_SIZE + 1];
    static char masked[CHIP_ANSWER_SIZE + 1];
    size_t dataLength = issuerData ? strlen(issuerData) : 0;
    int code, length, e, m;
    if (dataLength / 2 > 999 || dataLength + 16 > sizeof field1
        || !tagField(tagList, field2, sizeof field2))
        return STD_INVPARM;
    /* For commResult 0, issuerType 1, number 0 and the data 8A023030 the field is 0100004, the
       data and 000. */
    snprintf(field1, sizeof field1, "%c%c%02u%03u%s000", '0' + commResult % 10,
             '0' + issuerType % 10, (unsigned)number % 100, (unsigned)(dataLength / 2),
             issuerData ? issuerData : "");
    memset(answer, 0, sizeof answer);
    code = PP_FinishChip(field1, field2, answer, CHIP_ANSWER_SIZE);
    /* The answer holds the PAN or track 2 when the tag list asks for them. */
    EMV_TRACE(function, "PP_FinishChip[%d]: [%s] [%s] [%s]", code, field1, field2,
              TRACE_Masked(answer, masked, sizeof masked));
    if (code != STD_OK)
        return code;
    length = STD_LastFieldLength;
    putByte(decision, answer[0] - '0');
    /* With e = 3 the EMV data lies at 4 to 9, the script count at 10 and the scripts from 12; m =
       5 then needs 22 characters. Both counts are checked against the answer before either text is
       copied, while decision is already written when a check fails. */
    e = digitsAt(answer, 1, 3);
    if (4 + 2 * e + 2 > length)
        return STD_RSPERR;
    m = digitsAt(answer, 4 + 2 * e, 2);
    if (4 + 2 * e + 2 + 2 * m > length)
        return STD_RSPERR;
    if (emvData) {
        memcpy(emvData, answer + 4, (size_t)(2 * e));
        emvData[2 * e] = 0;
    }
    if (scripts) {
        memcpy(scripts, answer + 6 + 2 * e, (size_t)(2 * m));
        scripts[2 * m] = 0;
    }
    return STD_OK;
}

void WINAPI KPM_FinishEMVCard(unsigned char commResult, unsigned char issuerType,
                              unsigned char number, const char *issuerData, const char *tagList,
                              unsigned char *decision, char *emvData, char *scripts,
                              unsigned long *status)
{
    PP_FRAME frame;
    int code;
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_POLL,
                         PP_BUSY_EMV | PP_BUSY_PIN_CHANGE, status))
        return;
    waitForReader();
    code = EMV_FinishChip(__func__, commResult, issuerType, number, issuerData, tagList, decision,
                          emvData, scripts);
    FRAME_LeaveBusy(&frame, EMV_OPERATION_OK + (unsigned long)code, PP_BUSY_EMV, status);
}

void WINAPI KPM_RemoveCard(unsigned char seconds, const char *message, unsigned long *status)
{
    PP_FRAME frame;
    DWORD deadline;
    unsigned long result;
    int code;
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_POLL, PP_BUSY_EMV, status))
        return;
    waitForReader();
    SharedEMVCancelSet(0);
    code = PP_StartRemoveCard(message);
    EMV_TRACE(__func__, "PP_StartRemoveCard[%d]: [%s]", code, message ? message : "");
    if (code != STD_OK) {
        /* Both exits of the removal after its start attempt pass busy word 0, success or not,
           where the chip steps before it pass PP_BUSY_EMV: this step ends the session. */
        FRAME_LeaveBusy(&frame, EMV_OPERATION_OK + (unsigned long)code, 0, status);
        return;
    }
    deadline = GetTickCount() + (seconds ? seconds : DEFAULT_WAIT_S) * 1000UL;
    for (;;) {
        code = PP_RemoveCard(s_message);
        /* An ended poll reports its own code; cancel and deadline put theirs in its place after an
           abort. The trace below the loop still shows the last code polled. */
        if (!isProgress(code)) {
            result = EMV_OPERATION_OK + (unsigned long)code;
            break;
        }
        emvEvent(code, s_message);
        if (sharedByte(1)) {
            SharedEMVCancelSet(0);
            PP_Abort();
            result = ERROR_EMV_OPERATION_CANCELLED;
            break;
        }
        if (deadlinePassed(deadline)) {
            PP_Abort();
            result = ERROR_PORT_TIMEOUT;
            break;
        }
    }
    EMV_TRACE(__func__, "PP_RemoveCard[%d]: [%s]", code, s_message);
    FRAME_LeaveBusy(&frame, result, 0, status);
}

/* The running task has stopped: the running byte (any process) is clear
 * and this process's worker has ended. */
static int taskStopped(void)
{
    /* Both are needed: a blocking read shows only in the running byte, and the worker clears that
       byte a moment before it sets its event. */
    return !sharedByte(0) && !EMV_ReaderRunning();
}

/* The cancel request stays set until a task honours it or the next task
 * starts, so a task still stopping when the wait ends is stopped later. */
void WINAPI KPM_CancelEMVTask(unsigned long *status)
{
    /* Enters no frame and reaches the task through the shared record alone; the abort itself is
       sent by the task's own polling loop. Without a record there is nothing to stop, and the call
       succeeds at once. */
    DWORD deadline = GetTickCount() + CANCEL_WAIT_MS;
    if (g_pp.record) {
        SharedEMVCancelSet(1);
        while (!taskStopped()) {
            if (deadlinePassed(deadline)) {
                TRACE_Write(1, __func__, __LINE__, "task still running");
                *status = ERROR_EMV_PROCESSING;
                return;
            }
            Sleep(50);
        }
        /* The pause comes on top of the wait, so a successful cancel takes at least five seconds
           and about 13 at the longest. */
        Sleep(CANCEL_SETTLE_MS);
    }
    *status = EMV_OPERATION_OK;
}

/* ---- PIN, display and encryption ------------------------------------------------------ */

void WINAPI KPM_EMVGetPIN(unsigned char method, unsigned char keyIndex, const char *workingKey,
                          const char *pan, unsigned char minimum, unsigned char maximum,
                          const char *line1, const char *line2, char *pinBlock, char *ksn,
                          unsigned long *status)
{
    char request[94], answer[40];
    size_t keyLength = workingKey ? strlen(workingKey) : 0;
    PP_FRAME frame;
    unsigned long result = KPM_OK;
    int code;
    if (!FRAME_Enter(&frame, status))
        return;
    /* Checks follow the parameter order, and the code numbers are the positions. Methods 2 and 3
       have no key check, and a working key given with them is not sent. Minimum and maximum stay
       below 16, so they fit two digits. */
    if (method > 3)
        result = PP_PARAM_ERROR(1);
    else if (keyIndex >= 50)
        result = PP_PARAM_ERROR(2);
    else if ((method == 0 && keyLength != 16) || (method == 1 && keyLength != 32))
        result = PP_LENGTH_ERROR(3);
    else if (!pan || strlen(pan) != 12 || !isDigits(pan, 12))
        result = PP_LENGTH_ERROR(4);
    else if (minimum >= 16)
        result = PP_PARAM_ERROR(5);
    else if (maximum >= 16 || maximum < minimum)
        result = PP_PARAM_ERROR(6);
    else if (line1 && strlen(line1) > 16)
        result = PP_LENGTH_ERROR(7);
    else if (line2 && strlen(line2) > 16)
        result = PP_LENGTH_ERROR(8);
    else if (!pinBlock)
        result = PP_PARAM_ERROR(9);
    else if (!ksn)
        result = PP_PARAM_ERROR(10);
    if (result != KPM_OK) {
        FRAME_Leave(&frame, result, status);
        return;
    }
    /* Blanks fill what is not written below: a 16-character key covers 3 to 18 of its 32 places,
       and a null or short line leaves blanks in 61 to 76 or 77 to 92. */
    memset(request, ' ', 93);
    request[93] = 0;
    request[0] = (char)('0' + method);
    putNumber(request + 1, keyIndex, 2);
    if (method <= 1)
        memcpy(request + 3, workingKey, keyLength);
    memcpy(request + 35, "13", 2);
    memcpy(request + 37, pan, 12);
    request[49] = '0';
    request[56] = '1';
    putNumber(request + 57, minimum, 2);
    putNumber(request + 59, maximum, 2);
    if (line1)
        memcpy(request + 61, line1, strlen(line1));
    if (line2)
        memcpy(request + 77, line2, strlen(line2));
    code = PP_StartGetPIN(request);
    EMV_TRACE(__func__, "PP_StartGetPIN[%d]: 00 [%s]", code, "");
    if (code == STD_OK) {
        do {
            memset(answer, 0, sizeof answer);
            code = PP_GetPIN(answer, 36, s_message);
            if (isProgress(code))
                emvEvent(code, s_message);
        } while (isProgress(code));
        EMV_TRACE(__func__, "PP_GetPIN[%d]: [%s] [%s]", code, "", s_message);
    }
    if (code == STD_OK) {
        memcpy(pinBlock, answer, 16);
        pinBlock[16] = 0;
        memcpy(ksn, answer + 16, 20);
        ksn[20] = 0;
    } else {
        /* Reached when the start was refused as well as when the entry failed. The code of the
           failure is kept and returned, not that of the abort. */
        PP_Abort();
        EMV_TRACE(__func__, "PP_Abort[%d]", code);
    }
    FRAME_Leave(&frame, EMV_OPERATION_OK + (unsigned long)code, status);
}

void WINAPI KPM_EMVDisplayString(const char *text, unsigned long *status)
{
    char line[33];
    PP_FRAME frame;
    unsigned long result;
    size_t n = text ? strlen(text) : 0;
    int code;
    if (!FRAME_Enter(&frame, status))
        return;
    if (n > 32) {
        FRAME_Leave(&frame, PP_LENGTH_ERROR(1), status);
        return;
    }
    /* KPM_LCDBacklight enters a frame of its own while this one is open, so the call is marked as
       nested first. If it fails, the text is not sent. */
    CMD_NEST();
    KPM_LCDBacklight(1, &result);
    if (result != KPM_OK) {
        FRAME_Leave(&frame, result, status);
        return;
    }
    memset(line, ' ', 32);
    memcpy(line, text ? text : "", n);
    line[32] = 0;
    code = PP_Display(line);
    EMV_TRACE(__func__, "PP_Display[%d]: [%s]", code, line);
    FRAME_Leave(&frame, EMV_OPERATION_OK + (unsigned long)code, status);
}

/* ENB: method digit, key index, the working key, from offset 35 16 data characters. */
static int encryptBuffer(const char *function, unsigned char method, unsigned char keyIndex,
                         const char *key, const char *data, char *output)
{
    char request[52], answer[17] = { 0 };
    int code;
    /* The key has 32 places from offset 3, so a 16-character key leaves blanks at 19 to 34. The
       callers check the lengths of key and data; nothing is checked here. */
    memset(request, ' ', 51);
    request[51] = 0;
    request[0] = (char)('0' + method);
    putNumber(request + 1, keyIndex, 2);
    memcpy(request + 3, key, strlen(key));
    memcpy(request + 35, data, 16);
    code = PP_EncryptBuffer(request, answer, 16);
    EMV_TRACE(function, "PP_EncryptBuffer[%d]: [%s] [%s]", code, "", "");
    if (code == STD_OK) {
        memcpy(output, answer, 16);
        output[16] = 0;
    }
    return code;
}

void WINAPI KPM_EMVEncryptBuffer(unsigned char method, unsigned char keyIndex, const char *key,
                                 const char *data, char *output, unsigned long *status)
{
    PP_FRAME frame;
    unsigned long result = KPM_OK;
    if (!FRAME_Enter(&frame, status))
        return;
    if (method > 1)
        result = PP_PARAM_ERROR(1);
    else if (!key)
        result = PP_PARAM_ERROR(3);
    else if (strlen(key) != (method ? 32u : 16u))
        result = PP_LENGTH_ERROR(3);
    else if (keyIndex >= 100)
        result = PP_PARAM_ERROR(2);
    else if (!data || strlen(data) != 16)
        result = PP_PARAM_ERROR(4);
    else if (!output)
        result = PP_PARAM_ERROR(5);
    if (result == KPM_OK)
        result = EMV_OPERATION_OK
               + (unsigned long)encryptBuffer(__func__, method, keyIndex, key, data, output);
    FRAME_Leave(&frame, result, status);
}

static unsigned long encryptDataChecks(unsigned char type, unsigned char keyIndex,
                                       const char *key, unsigned long number1,
                                       unsigned long number2, const char *data,
                                       const char *output, const char *ksn)
{
    /* Types 0 and 1 bring their own key, of 16 or 32 characters, and must not pass ksn; types 2
       and 3 must pass ksn and no key. The comparison with NULL further down catches both ksn
       mismatches at once. */
    if (type > 3)
        return PP_PARAM_ERROR(1);
    if (type <= 1 && (!key || strlen(key) != (type ? 32u : 16u)))
        return PP_LENGTH_ERROR(3);
    if (type >= 2 && key)
        return PP_LENGTH_ERROR(3);
    if ((type <= 1) != (ksn == NULL))
        return PP_LENGTH_ERROR(8);
    if (keyIndex > 99)
        return PP_PARAM_ERROR(2);
    if (number1 != 0)
        return PP_PARAM_ERROR(4);
    if (number2 & 0x0F)
        return PP_PARAM_ERROR(5);
    if (!data || strlen(data) % 16 != 0 || strlen(data) > 900)
        return PP_PARAM_ERROR(6);
    if (!output)
        return PP_PARAM_ERROR(7);
    return KPM_OK;
}

static int genericEncrypt(unsigned char type, unsigned char keyIndex, const char *data,
                          char *output, char *ksn)
{
    static char input[1000], answer[1100];
    size_t n = strlen(data);
    int code, length;
    /* The length field counts what follows it: 2 + 1 + 2 + n. For type 2, index 7 and 16
       characters the text begins 0302103207. At the largest n, 896, it is 906 characters long,
       inside the 1000 of input. */
    snprintf(input, sizeof input, "03%03u03%c%02u%s", (unsigned)(n + 5), '0' + type,
             (unsigned)keyIndex, data);
    code = PP_StartGenericCmd(input);
    EMV_TRACE("KPM_EncryptData", "PP_StartGenericCmd[%d]: [%s]", code, "");
    while (code == STD_OK) {
        memset(answer, 0, sizeof answer);
        code = PP_GenericCmd(answer, (int)sizeof answer - 1, s_message);
        /* STD_PROCESSING alone keeps the loop going, and setting the code back to STD_OK satisfies
           its condition. A final STD_OK leaves through the break. */
        if (code != STD_PROCESSING)
            break;
        emvEvent(code, s_message);
        code = STD_OK;
    }
    EMV_TRACE("KPM_EncryptData", "PP_GenericCmd[%d]: [%s]", code, "");
    if (code != STD_OK)
        return code;
    length = STD_LastFieldLength;
    /* Three characters, 20 of KSN and n of data: for 16 characters at least 39 must have arrived.
       This is checked before either output is written. */
    if (length < 23 + (int)n)
        return STD_RSPERR;
    memcpy(ksn, answer + 3, 20);
    ksn[20] = 0;
    memcpy(output, answer + 23, n);
    output[n] = 0;
    return STD_OK;
}

void WINAPI KPM_EncryptData(unsigned char type, unsigned char keyIndex, const char *key,
                            unsigned long number1, unsigned long number2, const char *data,
                            char *output, char *ksn, unsigned long *status)
{
    PP_FRAME frame;
    /* Read before the frame is entered, because it picks the mode. Inside an EMV session the call
       waits for the worker and leaves the busy word as PP_BUSY_EMV; outside one it is an ordinary
       command that leaves 0. */
    int inSession = SharedLIBBusyGet() == PP_BUSY_EMV;
    unsigned long result;
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, inSession ? PP_FRAME_POLL : PP_FRAME_NORMAL,
                         PP_BUSY_EMV, status))
        return;
    if (inSession)
        waitForReader();
    result = encryptDataChecks(type, keyIndex, key, number1, number2, data, output, ksn);
    /* Types 0 and 1 go through encryptBuffer and leave ksn alone; 2 and 3 go through
       genericEncrypt, which fills it. Errors from the checks are returned as they are, without
       EMV_OPERATION_OK added. */
    if (result == KPM_OK && type <= 1)
        result = EMV_OPERATION_OK
               + (unsigned long)encryptBuffer(__func__, type, keyIndex, key, data, output);
    else if (result == KPM_OK)
        result = EMV_OPERATION_OK + (unsigned long)genericEncrypt(type, keyIndex, data, output, ksn);
    FRAME_LeaveBusy(&frame, result, inSession ? PP_BUSY_EMV : 0, status);
}
