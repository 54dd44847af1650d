/* Shared block, named mutexes, thread slots and the call frame. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "pinpad/ppshared.h"
#include "pinpad/ppstatus.h"
#include "pinpad/pptrace.h"

/* Keeps the state that processes on the same port share: a named mapping split into records, one
   per port name, each with process channels, a busy word and serial settings.
   InitializeSharedMemory must map the block first; GetSharedMemorySlot and GetChannelIndex then
   claim a record and a channel, and the field accessors work on that record under its flags mutex.
   FRAME_EnterMode and FRAME_LeaveBusy bracket an export, holding the port mutex for the outermost
   call and giving it back on a fault too. g_pp is this process's side of it all, with -1 for a
   record or channel not yet claimed. */
PP_PROCESS g_pp = { .recordNo = -1, .channelNo = -1 };
unsigned char PP_RequestBuffer[PP_BUFFER_SIZE];
unsigned char PP_AnswerBuffer[PP_BUFFER_SIZE];

/* Macros, not functions, so that __func__ and __LINE__ name the place that traces. */
#define TRACE_SHARED(...) TRACE_Write(3, __func__, __LINE__, __VA_ARGS__)
#define TRACE_MUTEX(...)  TRACE_Write(2, __func__, __LINE__, __VA_ARGS__)

static const char IDLE_TEXT_DEFAULT[] = "                     HALVEX     ";

/* ---- named mutexes ---------------------------------------------------- */

static void mutexInit(PP_MUTEX *mutex, const char *name)
{
    HANDLE handle;
    /* A repeated init keeps the handle it has. GetSharedMemorySlot relies on this, as it runs the
       port and flags init on each successful lookup. */
    if (mutex->created)
        return;
    handle = CreateMutexA(NULL, FALSE, name);
    /* Read at once, before another API call can replace it. ERROR_ALREADY_EXISTS together with a
       valid handle means the name was already there and has been opened, not created. */
    g_pp.lastMutexResult = GetLastError();
    TRACE_MUTEX("Create [%s]: [%lu]", name, (unsigned long)g_pp.lastMutexResult);
    if (handle) {
        mutex->handle = handle;
        mutex->created = 1;
    }
}

static void mutexDestroy(PP_MUTEX *mutex)
{
    if (!mutex->created)
        return;
    CloseHandle(mutex->handle);
    mutex->handle = NULL;
    mutex->created = 0;
}

static int mutexLock(PP_MUTEX *mutex)
{
    DWORD result;
    if (!mutex->created)
        return 0;
    /* A Windows mutex is recursive for the thread that owns it: a second lock returns at once, but
       each lock needs its own unlock before another thread gets in. */
    result = WaitForSingleObject(mutex->handle, INFINITE);
    g_pp.lastMutexResult = result;
    /* An abandoned mutex belongs to the caller now. */
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

static void mutexUnlock(PP_MUTEX *mutex)
{
    if (mutex->created)
        ReleaseMutex(mutex->handle);
}

/* Without its mutex a lock waits for the record's port-busy byte instead. */
static void waitPortBusyClear(void)
{
    for (;;) {
        /* Starts at 0 on each pass, so with no record there is nothing to wait for and the first
           pass returns. */
        uint8_t busy = 0;
        Flags_MutexLock();
        if (g_pp.record)
            busy = g_pp.record->portBusy;
        Flags_MutexUnlock();
        if (!busy)
            return;
        /* The flags mutex is already released here; sleeping with it held would keep the port's
           holder from clearing the byte in SharedPortBusySet. */
        Sleep(150);
    }
}

void Shared_MutexInit(void)    { mutexInit(&g_pp.sharedMutex, "/HalKPM_S"); }
/* The unlock gives back a hold this thread may still have. If it has none, ReleaseMutex fails and
   changes nothing. */
void Shared_MutexDestroy(void) { mutexUnlock(&g_pp.sharedMutex); mutexDestroy(&g_pp.sharedMutex); }
void Shared_MutexLock(void)
{
    if (!g_pp.sharedMutex.created)
        waitPortBusyClear();
    else
        mutexLock(&g_pp.sharedMutex);
}
void Shared_MutexUnlock(void)  { mutexUnlock(&g_pp.sharedMutex); }

void Log_MutexInit(void)    { mutexInit(&g_pp.logMutex, "/HalKPM_Log"); }
void Log_MutexDestroy(void) { mutexDestroy(&g_pp.logMutex); }
void Log_MutexLock(void)    { mutexLock(&g_pp.logMutex); }
void Log_MutexUnlock(void)  { mutexUnlock(&g_pp.logMutex); }

void Port_MutexInit(int recordNo)
{
    char name[32];
    /* Record 3 gives "/HalKPM_A_03", so every process on that record opens the same mutex, while
       other ports are not held up. */
    snprintf(name, sizeof name, "/HalKPM_A_%02d", recordNo);
    mutexInit(&g_pp.portMutex, name);
}
void Port_MutexDestroy(void) { mutexDestroy(&g_pp.portMutex); }

void Port_MutexLock(void)
{
    if (!g_pp.portMutex.created)
        waitPortBusyClear();
    else
        mutexLock(&g_pp.portMutex);
    TRACE_MUTEX("Port lock [%d]", g_pp.recordNo);
    /* Publishes the lock in the record for processes that have no mutex and poll the byte in
       waitPortBusyClear. Without a record this does nothing. */
    SharedPortBusySet(1);
}

void Port_MutexUnlock(void)
{
    mutexUnlock(&g_pp.portMutex);
    TRACE_MUTEX("Port unlock [%d]", g_pp.recordNo);
    SharedPortBusySet(0);
}

void Flags_MutexInit(int recordNo)
{
    char name[32];
    snprintf(name, sizeof name, "/HalKPM_F_%02d", recordNo);
    mutexInit(&g_pp.flagsMutex, name);
}
void Flags_MutexDestroy(void) { mutexDestroy(&g_pp.flagsMutex); }
void Flags_MutexLock(void)    { mutexLock(&g_pp.flagsMutex); }
void Flags_MutexUnlock(void)  { mutexUnlock(&g_pp.flagsMutex); }

/* ---- shared block ----------------------------------------------------- */

static PP_RECORD *recordAt(int recordNo)
{
    /* The stride is PP_RECORD_SIZE, not sizeof(PP_RECORD): record 2 starts 2 * PP_RECORD_SIZE
       bytes after the base. The index is not checked, so callers keep it below PP_RECORD_COUNT and
       make sure the base is set. */
    return (PP_RECORD *)(g_pp.base + (size_t)recordNo * PP_RECORD_SIZE);
}

/* Wipes the name and the channels as well, which makes the record free for GetSharedMemorySlot to
   hand out again. The lines after the memset restore the defaults that are not zero. */
void InitializeStruct(PP_RECORD *record)
{
    memset(record, 0, sizeof *record);
    record->lengthForm = 1;
    memcpy(record->timeStamp, "2015082811", 10);
    /* Copied without its terminator; whatever follows the text in the field stays zero from the
       memset. */
    memcpy(record->idleText, IDLE_TEXT_DEFAULT, sizeof IDLE_TEXT_DEFAULT - 1);
    record->byteSize = 8;
}

void AssociateSharedMemory(int first, uint8_t *view)
{
    int i;
    g_pp.base = view;
    /* Only the creator of the block may fill it. A process that opened an existing block would
       wipe the names and channels others are using. */
    if (first)
        for (i = 0; i < PP_RECORD_COUNT; i++)
            InitializeStruct(recordAt(i));
    TRACE_SHARED("Associate - first: [%d]", first);
}

BOOL InitializeSharedMemory(void)
{
    HANDLE mapping;
    uint8_t *view;
    int first = 0;

    g_pp.record = NULL;
    g_pp.recordNo = -1;
    g_pp.channelNo = -1;
    g_pp.portName[0] = 0;
    Log_MutexInit();
    Shared_MutexInit();
    /* Held until the records are filled, so a second process cannot open the block between its
       creation and its initialization. The record was set to NULL above, so the fallback wait used
       without a mutex returns at once. */
    Shared_MutexLock();
    mapping = OpenFileMappingA(FILE_MAP_WRITE, TRUE, PP_SHARED_NAME);
    /* Creates the block only when the name does not exist. Any other failure, such as access
       denied, leaves mapping NULL and ends in the failure path. */
    if (!mapping && GetLastError() == ERROR_FILE_NOT_FOUND) {
        SECURITY_ATTRIBUTES inherit = { sizeof inherit, NULL, TRUE };
        /* INVALID_HANDLE_VALUE backs the block with the paging file, so its contents last only
           while some process keeps it open. */
        mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0,
                                     PP_RECORD_COUNT * PP_RECORD_SIZE, PP_SHARED_NAME);
        first = mapping != NULL;
    }
    if (!mapping) {
        TRACE_SHARED("Mapping failed: [%lu]", (unsigned long)GetLastError());
        Shared_MutexUnlock();
        return FALSE;
    }
    /* A length of 0 maps the whole block, all records included. */
    view = (uint8_t *)MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (!view) {
        TRACE_SHARED("View failed: [%lu]", (unsigned long)GetLastError());
        CloseHandle(mapping);
        Shared_MutexUnlock();
        return FALSE;
    }
    g_pp.mapping = mapping;
    AssociateSharedMemory(first, view);
    Shared_MutexUnlock();
    return TRUE;
}

void TerminateSharedMemory(void)
{
    /* Goes first because RemoveCurrentChannel takes the shared mutex, which is destroyed next. */
    if (g_pp.channelNo >= 0)
        RemoveCurrentChannel();
    Shared_MutexDestroy();
    Log_MutexUnlock();
    Log_MutexDestroy();
}

int GetSharedMemorySlot(const char *portName)
{
    int i, found = -1;
    if (!g_pp.base)
        return -1;
    Shared_MutexLock();
    /* Looks through all records for the name before claiming a free one. If the port sits in
       record 3 and record 1 is free, stopping at record 1 would split one port over two records.
       Both passes run under one lock, so two processes cannot claim the same free record. */
    for (i = 0; i < PP_RECORD_COUNT && found < 0; i++)
        if (strncmp(recordAt(i)->name, portName, sizeof recordAt(i)->name) == 0)
            found = i;
    for (i = 0; i < PP_RECORD_COUNT && found < 0; i++)
        if (recordAt(i)->name[0] == 0) {
            snprintf(recordAt(i)->name, sizeof recordAt(i)->name, "%s", portName);
            found = i;
        }
    Shared_MutexUnlock();
    if (found < 0) {
        TRACE_SHARED("Slots full");
        return -1;
    }
    if (g_pp.recordNo != found) {
        /* Moving to another record: the mutexes of the old one are not ours. */
        Port_MutexDestroy();
        Flags_MutexDestroy();
    }
    /* From here on the field accessors and the port and flags mutexes refer to this record, so a
       lookup for another port redirects the whole process. */
    g_pp.record = recordAt(found);
    g_pp.recordNo = found;
    Port_MutexInit(found);
    Flags_MutexInit(found);
    TRACE_SHARED("Slot [%d] for [%s]", found, portName);
    return found;
}

int GetChannelIndex(void)
{
    DWORD pid = GetCurrentProcessId();
    int i, found = -1;
    if (!g_pp.record)
        return -1;
    Shared_MutexLock();
    /* Same two passes as for records: a process that already has a channel gets it back with its
       stored handle, and only a new one takes a free entry. */
    for (i = 0; i < PP_CHANNEL_COUNT && found < 0; i++)
        if (g_pp.record->channels[i].processId == pid)
            found = i;
    for (i = 0; i < PP_CHANNEL_COUNT && found < 0; i++)
        if (g_pp.record->channels[i].processId == 0) {
            g_pp.record->channels[i].processId = pid;
            /* Zero marks a channel claimed but without an open handle; UsedChannelGet passes over
               it until CurrentChannelSet fills it in. */
            g_pp.record->channels[i].handle = 0;
            found = i;
        }
    Shared_MutexUnlock();
    if (found < 0)
        TRACE_SHARED("All channels are busy");
    /* Stored even when it is -1, so SharedCreated reports not ready and tries again on its next
       call. */
    g_pp.channelNo = found;
    return found;
}

/* More than a getter: it makes the port's record current and claims a channel for this process if
   it has none. Either output pointer may be null, and on -1 the outputs are left untouched. */
int CurrentChannelGet(const char *portName, HANDLE *handle, DWORD *processId)
{
    int channel;
    if (GetSharedMemorySlot(portName) < 0)
        return -1;
    channel = GetChannelIndex();
    if (channel < 0)
        return -1;
    if (handle)
        *handle = (HANDLE)(uintptr_t)g_pp.record->channels[channel].handle;
    if (processId)
        *processId = g_pp.record->channels[channel].processId;
    return channel;
}

/* The channel is found by process id, not by channelNo, and must have been claimed before; if no
   entry matches, nothing is stored. The handle is kept as 32 bits. */
void CurrentChannelSet(HANDLE handle, DWORD processId)
{
    int i;
    if (!g_pp.record)
        return;
    Flags_MutexLock();
    for (i = 0; i < PP_CHANNEL_COUNT; i++)
        if (g_pp.record->channels[i].processId == processId)
            g_pp.record->channels[i].handle = (uint32_t)(uintptr_t)handle;
    Flags_MutexUnlock();
}

/* Finds the first channel, of whatever process, that has both an owner and a handle. A handle
   value has meaning only inside its own process, which is why the process id is returned with it.
   Like CurrentChannelGet it switches the current record. */
int UsedChannelGet(const char *portName, HANDLE *handle, DWORD *processId)
{
    int i;
    if (GetSharedMemorySlot(portName) < 0)
        return -1;
    for (i = 0; i < PP_CHANNEL_COUNT; i++) {
        PP_CHANNEL *entry = &g_pp.record->channels[i];
        if (entry->handle && entry->processId) {
            if (handle)
                *handle = (HANDLE)(uintptr_t)entry->handle;
            if (processId)
                *processId = entry->processId;
            return i;
        }
    }
    return -1;
}

/* Counts claimed channels whether or not they hold a handle, so the result can be 1 while
   UsedChannelGet finds none. A failed lookup also gives 0. */
int UsedChannelCount(const char *portName)
{
    int i, count = 0;
    if (GetSharedMemorySlot(portName) < 0)
        return 0;
    for (i = 0; i < PP_CHANNEL_COUNT; i++)
        if (g_pp.record->channels[i].processId)
            count++;
    return count;
}

void RemoveCurrentChannel(void)
{
    DWORD pid = GetCurrentProcessId();
    int i, removed = 0, left = 0;
    if (g_pp.record) {
        Shared_MutexLock();
        for (i = 0; i < PP_CHANNEL_COUNT; i++) {
            PP_CHANNEL *entry = &g_pp.record->channels[i];
            if (entry->processId == pid) {
                entry->processId = 0;
                entry->handle = 0;
                removed = 1;
            } else if (entry->processId) {
                left++;
            }
        }
        if (!removed)
            TRACE_SHARED("Orphan channel [%s] not removed", g_pp.portName);
        /* The last process out frees the record. With two processes, the first to leave counts
           left = 1 and the record stays; the second counts 0 and resets it. Done under the shared
           mutex, so nobody can claim a channel between the count and the wipe. */
        if (left == 0)
            InitializeStruct(g_pp.record);
        Shared_MutexUnlock();
        /* If others remain, this process keeps its record and mutexes and loses only its channel
           number. */
        if (left == 0) {
            Port_MutexDestroy();
            Flags_MutexDestroy();
            g_pp.record = NULL;
            g_pp.recordNo = -1;
            g_pp.portName[0] = 0;
        }
    }
    g_pp.channelNo = -1;
}

/* Claims whatever is still lacking, first the record for g_pp.portName and then the channel, and
   tells whether both are held. The shared mutex is taken inside g_pp.lock here, so code must not
   enter g_pp.lock while holding that mutex. */
BOOL SharedCreated(void)
{
    BOOL ready;
    EnterCriticalSection(&g_pp.lock);
    if (!g_pp.record && g_pp.base)
        GetSharedMemorySlot(g_pp.portName);
    if (g_pp.record && g_pp.channelNo < 0)
        GetChannelIndex();
    ready = g_pp.record != NULL && g_pp.channelNo >= 0;
    LeaveCriticalSection(&g_pp.lock);
    return ready;
}

/* ---- record fields ---------------------------------------------------- */

#define BYTE_FIELD(getter, setter, field)                   \
    uint8_t getter(void)                                    \
    {                                                       \
        uint8_t value = 255;                                \
        if (!g_pp.record) return 255;                       \
        Flags_MutexLock();                                  \
        value = g_pp.record->field;                         \
        Flags_MutexUnlock();                                \
        return value;                                       \
    }                                                       \
    void setter(uint8_t value)                              \
    {                                                       \
        if (!g_pp.record) return;                           \
        Flags_MutexLock();                                  \
        g_pp.record->field = value;                         \
        Flags_MutexUnlock();                                \
    }

/* Without a record these getters answer 255 and the setters do nothing, so 255 from a getter can
   mean "no record". */
BYTE_FIELD(SharedPortTypeGet, SharedPortTypeSet, portType)
BYTE_FIELD(SharedLengthFormGet, SharedLengthFormSet, lengthForm)
BYTE_FIELD(SharedOperationModeGet, SharedOperationModeSet, operationMode)

void SharedPortBusySet(uint8_t value)
{
    if (!g_pp.record) return;
    /* May run with the port mutex held, giving the order port, then flags. Code here that holds
       the flags mutex takes no other one, and that must stay so to rule out a deadlock. */
    Flags_MutexLock();
    g_pp.record->portBusy = value;
    Flags_MutexUnlock();
}

void SharedEMVCancelSet(uint8_t value)
{
    if (!g_pp.record) return;
    Flags_MutexLock();
    g_pp.record->emvCancel = value;
    Flags_MutexUnlock();
}

void SharedEMVRunningSet(uint8_t value)
{
    if (!g_pp.record) return;
    Flags_MutexLock();
    g_pp.record->emvRunning = value;
    Flags_MutexUnlock();
}

uint8_t SharedConfigFlagGet(void)
{
    uint8_t value;
    if (!g_pp.record) return 255;
    Flags_MutexLock();
    value = g_pp.record->configFlag;
    Flags_MutexUnlock();
    return value;
}

int32_t SharedLIBBusyGet(void)
{
    int32_t value;
    /* FRAME_EnterMode would see -1 as busy in a normal call, and as having every pending bit set
       in a poll. */
    if (!g_pp.record) return -1;
    Flags_MutexLock();
    value = g_pp.record->libBusy;
    Flags_MutexUnlock();
    return value;
}

void SharedLIBBusySet(int32_t value)
{
    if (!g_pp.record) return;
    Flags_MutexLock();
    g_pp.record->libBusy = value;
    Flags_MutexUnlock();
}

int32_t SharedDeadlineGet(void)
{
    int32_t value;
    if (!g_pp.record) return -1;
    Flags_MutexLock();
    /* Values above 0x7FFFFFFF come back negative, and 0xFFFFFFFF cannot be told from the -1 for a
       missing record. */
    value = (int32_t)g_pp.record->deadline;
    Flags_MutexUnlock();
    return value;
}

void SharedDeadlineSet(uint32_t value)
{
    if (!g_pp.record) return;
    Flags_MutexLock();
    g_pp.record->deadline = value;
    Flags_MutexUnlock();
}

int32_t SharedBaudGet(void)
{
    int32_t value;
    if (!g_pp.record) return -1;
    Flags_MutexLock();
    value = (int32_t)g_pp.record->baudRate;
    Flags_MutexUnlock();
    return value;
}

void SharedBaudSet(uint32_t value)
{
    if (!g_pp.record) return;
    Flags_MutexLock();
    g_pp.record->baudRate = value;
    Flags_MutexUnlock();
}

void SharedTimeStampGet(char *text)
{
    text[0] = 0;
    if (!g_pp.record) return;
    Flags_MutexLock();
    /* Copies the whole field, so the caller's buffer must be at least as large as the field,
       however short the text is. */
    memcpy(text, g_pp.record->timeStamp, sizeof g_pp.record->timeStamp);
    Flags_MutexUnlock();
    text[sizeof g_pp.record->timeStamp - 1] = 0;
}

void SharedTimeStampSet(const char *text)
{
    if (!g_pp.record) return;
    Flags_MutexLock();
    /* Longer text is cut to the field size less one and is always terminated. */
    snprintf(g_pp.record->timeStamp, sizeof g_pp.record->timeStamp, "%s", text);
    Flags_MutexUnlock();
}

void SharedIdleTextGet(char *text)
{
    text[0] = 0;
    if (!g_pp.record) return;
    Flags_MutexLock();
    memcpy(text, g_pp.record->idleText, sizeof g_pp.record->idleText);
    Flags_MutexUnlock();
    /* Overwrites the last byte, so the result is a terminated string even if the field was filled
       to its end. */
    text[sizeof g_pp.record->idleText - 1] = 0;
}

void SharedIdleTextSet(const char *text)
{
    if (!g_pp.record) return;
    Flags_MutexLock();
    snprintf(g_pp.record->idleText, sizeof g_pp.record->idleText, "%s", text);
    Flags_MutexUnlock();
}

void SharedSerialBytesGet(uint8_t *byteSize, uint8_t *parity, uint8_t *stopBits)
{
    *byteSize = *parity = *stopBits = 255;
    if (!g_pp.record) return;
    /* One hold for all three bytes, matching SharedSerialConfigSet, so a reader never gets a mix
       of old and new settings. */
    Flags_MutexLock();
    *byteSize = g_pp.record->byteSize;
    *parity = g_pp.record->parity;
    *stopBits = g_pp.record->stopBits;
    Flags_MutexUnlock();
}

void SharedSerialConfigSet(uint8_t flag, uint32_t baud, uint8_t byteSize,
                           uint8_t parity, uint8_t stopBits)
{
    if (!g_pp.record) return;
    Flags_MutexLock();
    g_pp.record->configFlag = flag;
    g_pp.record->baudRate = baud;
    g_pp.record->byteSize = byteSize;
    g_pp.record->parity = parity;
    g_pp.record->stopBits = stopBits;
    Flags_MutexUnlock();
}

/* ---- thread slots ----------------------------------------------------- */

int ThreadSlotGet(void)
{
    DWORD id = GetCurrentThreadId();
    int i, slot;
    EnterCriticalSection(&g_pp.lock);
    for (i = 0; i < PP_THREAD_SLOTS; i++)
        if (g_pp.threads[i].threadId == id) {
            LeaveCriticalSection(&g_pp.lock);
            return i;
        }
    /* Slots are reused in a ring: after PP_THREAD_SLOTS - 1 comes 0. A thread whose slot is taken
       over loses its nested mark and gets a fresh slot on its next call. */
    slot = (g_pp.lastSlot + 1) % PP_THREAD_SLOTS;
    g_pp.lastSlot = slot;
    g_pp.threads[slot].threadId = id;
    /* Cleared so that the new thread does not inherit the mark of the slot's previous owner. */
    g_pp.threads[slot].nested = 0;
    LeaveCriticalSection(&g_pp.lock);
    return slot;
}

int ThreadNestedGet(void)
{
    return g_pp.threads[ThreadSlotGet()].nested;
}

/* A nonzero mark makes this thread's next FRAME_EnterMode skip the port lock and the busy test.
   FRAME_LeaveBusy and the failure paths reset it, so it covers one call. */
void ThreadNestedSet(int nested)
{
    g_pp.threads[ThreadSlotGet()].nested = nested;
}

/* ---- call frame ------------------------------------------------------- */

static void setStatus(unsigned long *status, unsigned long value)
{
    if (status)
        *status = value;
}

/* Gives the frame's hold on the port back: busy word, trace, lock. The
   trace names a fault's exception code or the call's result. */
static void frameRelease(PP_FRAME *frame, int32_t busyAfter, int faulted, int result)
{
    /* Written while the port is still locked, because FRAME_EnterMode tests and sets the word
       under that lock; after the unlock this could overwrite another process's value. */
    SharedLIBBusySet(busyAfter);
    if (faulted)
        TRACE_Write(1, frame->name, frame->line, "OUT - Fault: 0x%08X", result);
    else
        TRACE_Write(1, frame->name, frame->line, "OUT - Result: %d", result);
    TRACE_SecretSet(0);
    Port_MutexUnlock();
    /* Keeps the frame from being released twice, for example by the unwind that follows a fault
       already handled. */
    frame->locked = 0;
}

/* A fault (an error-severity exception that nothing inside the export
 * handled) or the unwind that follows it: the frame is released before the
 * exception goes on to the caller's handlers, so neither this process nor
 * another one finds the library busy or the port locked for good. */
static EXCEPTION_DISPOSITION NTAPI frameOnFault(EXCEPTION_RECORD *exception, void *establisher,
                                                CONTEXT *context, void *dispatcher)
{
    /* On 32-bit x86 the establisher is the address of the registration record, so this cast needs
       guard to be the first member of PP_FRAME. */
    PP_FRAME *frame = (PP_FRAME *)establisher;
    int unwinding = (exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0;
    (void)context; (void)dispatcher;
    /* The top two bits carry the severity: an access violation, 0xC0000005, masks to 0xC0000000
       and releases the frame, while a breakpoint, 0x80000003, masks to 0x80000000 and passes by.
       An unwind releases whatever the code. */
    if (frame->locked && (unwinding || (exception->ExceptionCode & 0xC0000000u) == 0xC0000000u)) {
        frameRelease(frame, 0, 1, (int)exception->ExceptionCode);
        ThreadNestedSet(0);
    }
    return ExceptionContinueSearch;
}

/* The head of the thread's exception chain (offset 0 of its information
 * block, addressed through FS on 32-bit x86). */
static EXCEPTION_REGISTRATION_RECORD *chainHead(void)
{
    EXCEPTION_REGISTRATION_RECORD *head;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

static void setChainHead(EXCEPTION_REGISTRATION_RECORD *head)
{
    /* The memory clobber makes the compiler store the record's Next and Handler before the record
       becomes the head. */
    __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

static void guardPush(PP_FRAME *frame)
{
    /* The record lives inside the frame, so the frame must be on this thread's stack, where
       Windows expects such records, and must stay alive until guardPop. */
    frame->guard.Next = chainHead();
    frame->guard.Handler = (PEXCEPTION_ROUTINE)frameOnFault;
    setChainHead(&frame->guard);
    frame->guarded = 1;
}

/* Normally the frame's record is the head; an unwind past the frame has
 * taken it off the chain already. */
static void guardPop(PP_FRAME *frame)
{
    EXCEPTION_REGISTRATION_RECORD *link = chainHead();
    /* Nested frames were never pushed and leave here. */
    if (!frame->guarded)
        return;
    frame->guarded = 0;
    if (link == &frame->guard) {
        setChainHead(frame->guard.Next);
        return;
    }
    /* Something else was pushed later and is still on the chain: walk to the record that points at
       this one and bridge it, so X -> frame -> Y becomes X -> Y. The chain ends at -1; if the
       frame is not found, nothing changes. */
    while (link && link != (EXCEPTION_REGISTRATION_RECORD *)-1 && link->Next != &frame->guard)
        link = link->Next;
    if (link && link != (EXCEPTION_REGISTRATION_RECORD *)-1)
        link->Next = frame->guard.Next;
}

/* Returns 1 when the export may run, and then FRAME_LeaveBusy must follow with the same frame. On
   0 the reason is in status, which may be null, and neither the lock nor the guard is held. */
int FRAME_EnterMode(PP_FRAME *frame, const char *name, int line, PP_FRAME_MODE mode,
                    int32_t pendingBit, unsigned long *status)
{
    /* Leaves locked and guarded at 0, so leaving a nested frame releases nothing that belongs to
       the outer call. */
    memset(frame, 0, sizeof *frame);
    frame->name = name;
    frame->line = line;
    frame->mode = mode;
    frame->pendingBit = pendingBit;
    /* A failed nested call still hands the thread back un-nested, so the
     * thread's next export takes the lock again. */
    if (!SharedCreated()) {
        ThreadNestedSet(0);
        setStatus(status, KPM_LIB_NOT_INITIALIZED);
        return 0;
    }
    if (!g_pp.portOpen) {
        ThreadNestedSet(0);
        setStatus(status, ERROR_KPM_PORT_NOT_OPEN);
        return 0;
    }
    if (!SharedCreated()) {
        ThreadNestedSet(0);
        setStatus(status, KPM_LIB_NOT_INITIALIZED);
        return 0;
    }
    frame->nested = ThreadNestedGet();
    if (!frame->nested) {
        int32_t busy;
        TRACE_Write(1, name, line, "CALL");
        /* Taken before the busy word is read, so the test and the later set are one step to other
           processes. */
        Port_MutexLock();
        busy = SharedLIBBusyGet();
        /* Suppose pendingBit is 4. A poll enters when busy is 4 or 5, and gets
           KPM_LIB_NOT_WAITING_DATA when it is 1. A normal or start call enters only when busy is
           0. */
        if (mode == PP_FRAME_POLL ? (busy & pendingBit) == 0
                                  : (mode != PP_FRAME_NO_BUSY_TEST && busy != 0)) {
            TRACE_Write(1, name, line, "BUSY");
            Port_MutexUnlock();
            setStatus(status, mode == PP_FRAME_POLL ? KPM_LIB_NOT_WAITING_DATA : KPM_LIB_BUSY);
            ThreadNestedSet(0);
            return 0;
        }
        /* A poll and a call without the busy test leave the word as it is. A start call stores its
           pending bit, which is what a later poll looks for. */
        if (mode == PP_FRAME_NORMAL)
            SharedLIBBusySet(PP_BUSY_EXPORT);
        else if (mode == PP_FRAME_START)
            SharedLIBBusySet(pendingBit);
        /* Set before the guard goes on, since frameOnFault ignores a frame that is not locked. */
        frame->locked = 1;
        guardPush(frame);
        TRACE_Write(1, name, line, "IN");
    }
    /* Runs for nested calls too, so an outer export must take what it needs out of these
       process-wide buffers before it calls another one. */
    memset(PP_RequestBuffer, 0, sizeof PP_RequestBuffer);
    memset(PP_AnswerBuffer, 0, sizeof PP_AnswerBuffer);
    return 1;
}

void FRAME_LeaveBusy(PP_FRAME *frame, unsigned long result, int32_t busyAfter,
                     unsigned long *status)
{
    /* Off the chain before the release, so a fault during the release cannot run it a second time,
       and before the caller's stack space goes away. */
    guardPop(frame);
    /* A nested frame skips this: its busyAfter is ignored, and the port and busy word stay with
       the outer call. */
    if (frame->locked)
        frameRelease(frame, busyAfter, 0, (int)result);
    ThreadNestedSet(0);
    setStatus(status, result);
}
