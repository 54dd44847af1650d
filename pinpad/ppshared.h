/* State shared between the threads of a process and between the processes
 * that use one PIN pad: the named shared block with one record per port,
 * the named mutexes, the library-busy word and the call frame of every
 * device export. */
#ifndef PPSHARED_H
#define PPSHARED_H

#include <windows.h>
#include <stdint.h>

#define PP_SHARED_NAME      "HPINPAD_DLL_SM_v2"
#define PP_RECORD_COUNT     16
#define PP_RECORD_SIZE      256
#define PP_CHANNEL_COUNT    8
#define PP_THREAD_SLOTS     10
#define PP_BUFFER_SIZE      32768
#define PP_PORT_NAME_MAX    32

/* Library-busy word values. */
#define PP_BUSY_EXPORT      0x8000
#define PP_BUSY_MAGNETIC    0x20
#define PP_BUSY_PIN_CHANGE  0x40
#define PP_BUSY_EMV         0x80
#define PP_BUSY_PIN         0x100
#define PP_BUSY_TRACKS      0x200
#define PP_BUSY_KBD_TEST    0x400

#pragma pack(push, 1)
typedef struct PP_CHANNEL {
    uint32_t handle;      /* port handle valid in that process */
    uint32_t processId;   /* 0 = free entry */
} PP_CHANNEL;

/* One port record; the layout is read by every process and fixed byte by byte. */
typedef struct PP_RECORD {
    char       name[32];
    PP_CHANNEL channels[PP_CHANNEL_COUNT];
    uint8_t    reserved[86];
    uint8_t    portType;       /* 0 unknown, 1 serial, 2 USB device port */
    uint8_t    portBusy;
    uint8_t    lengthForm;
    uint8_t    operationMode;
    uint8_t    emvCancel;
    uint8_t    emvRunning;
    int32_t    libBusy;
    uint32_t   deadline;
    char       timeStamp[16];
    char       idleText[36];
    uint8_t    configFlag;
    uint8_t    byteSize;
    uint8_t    parity;
    uint8_t    stopBits;
    uint32_t   baudRate;
} PP_RECORD;
#pragma pack(pop)

typedef char PP_RECORD_SIZE_CHECK[sizeof(PP_RECORD) == PP_RECORD_SIZE ? 1 : -1];

typedef struct PP_THREAD_SLOT {
    DWORD threadId;
    int   nested;
} PP_THREAD_SLOT;

/* A named mutex of this process with its "created" flag. */
typedef struct PP_MUTEX {
    HANDLE handle;
    int    created;
} PP_MUTEX;

/* Process-wide state of the library. */
typedef struct PP_PROCESS {
    int            initialised;
    uint8_t       *base;
    PP_RECORD     *record;
    int            recordNo;
    int            channelNo;
    char           portName[PP_PORT_NAME_MAX];
    PP_THREAD_SLOT threads[PP_THREAD_SLOTS];
    int            lastSlot;
    PP_MUTEX       sharedMutex, logMutex, portMutex, flagsMutex;
    DWORD          lastMutexResult;
    HANDLE         mapping;
    /* serial port of this process */
    HANDLE         portHandle;
    volatile LONG  portOpen;
    CRITICAL_SECTION lock;   /* guards the process's record and channel numbers */
} PP_PROCESS;

extern PP_PROCESS g_pp;
extern unsigned char PP_RequestBuffer[PP_BUFFER_SIZE];
extern unsigned char PP_AnswerBuffer[PP_BUFFER_SIZE];

/* Load and unload of the library (the DLL entry point calls these). */
BOOL PP_ProcessAttach(void);
void PP_ProcessDetach(void);

BOOL InitializeSharedMemory(void);
void AssociateSharedMemory(int first, uint8_t *view);
void InitializeStruct(PP_RECORD *record);
void TerminateSharedMemory(void);
int  GetSharedMemorySlot(const char *portName);
int  GetChannelIndex(void);
int  CurrentChannelGet(const char *portName, HANDLE *handle, DWORD *processId);
void CurrentChannelSet(HANDLE handle, DWORD processId);
int  UsedChannelGet(const char *portName, HANDLE *handle, DWORD *processId);
int  UsedChannelCount(const char *portName);
void RemoveCurrentChannel(void);
BOOL SharedCreated(void);

uint8_t  SharedPortTypeGet(void);
void     SharedPortTypeSet(uint8_t value);
void     SharedPortBusySet(uint8_t value);
int32_t  SharedLIBBusyGet(void);
void     SharedLIBBusySet(int32_t value);
uint8_t  SharedLengthFormGet(void);
void     SharedLengthFormSet(uint8_t value);
uint8_t  SharedOperationModeGet(void);
void     SharedOperationModeSet(uint8_t value);
void     SharedEMVCancelSet(uint8_t value);
void     SharedEMVRunningSet(uint8_t value);
int32_t  SharedDeadlineGet(void);
void     SharedDeadlineSet(uint32_t value);
void     SharedTimeStampGet(char *text);       /* 16 bytes */
void     SharedTimeStampSet(const char *text);
void     SharedIdleTextGet(char *text);        /* 36 bytes */
void     SharedIdleTextSet(const char *text);
uint8_t  SharedConfigFlagGet(void);
int32_t  SharedBaudGet(void);
void     SharedBaudSet(uint32_t value);
/* Byte size, parity and stop bits of the record; 255 each without a record. */
void     SharedSerialBytesGet(uint8_t *byteSize, uint8_t *parity, uint8_t *stopBits);
void     SharedSerialConfigSet(uint8_t flag, uint32_t baud, uint8_t byteSize,
                               uint8_t parity, uint8_t stopBits);

void Shared_MutexInit(void);
void Shared_MutexDestroy(void);
void Shared_MutexLock(void);
void Shared_MutexUnlock(void);
void Port_MutexInit(int recordNo);
void Port_MutexDestroy(void);
void Port_MutexLock(void);
void Port_MutexUnlock(void);
void Flags_MutexInit(int recordNo);
void Flags_MutexDestroy(void);
void Flags_MutexLock(void);
void Flags_MutexUnlock(void);
void Log_MutexInit(void);
void Log_MutexDestroy(void);
void Log_MutexLock(void);
void Log_MutexUnlock(void);

int  ThreadSlotGet(void);
int  ThreadNestedGet(void);
/* Marks the calling thread's next export call as nested in the current one. */
void ThreadNestedSet(int nested);

/* The call frame of a device export. */
typedef enum PP_FRAME_MODE {
    PP_FRAME_NORMAL,        /* busy word must be 0; set to 0x8000 */
    PP_FRAME_START,         /* busy word must be 0; set to the pending bit */
    PP_FRAME_POLL,          /* busy word must hold the pending bit, else status 2 */
    PP_FRAME_NO_BUSY_TEST   /* take the port lock only */
} PP_FRAME_MODE;

typedef struct PP_FRAME {
    /* First member: while the frame holds the lock it is registered in the
     * thread's exception chain, so a fault inside the export releases it. */
    EXCEPTION_REGISTRATION_RECORD guard;
    int           guarded;
    const char   *name;
    int           line;
    int           nested;
    int           locked;
    PP_FRAME_MODE mode;
    int32_t       pendingBit;
} PP_FRAME;

/* Steps before an export's own work. Returns 1 to go on; 0 when the status
 * (written through status) ends the export. */
int  FRAME_EnterMode(PP_FRAME *frame, const char *name, int line, PP_FRAME_MODE mode,
                     int32_t pendingBit, unsigned long *status);
/* Steps after the export's work: busy word to busyAfter, unlock, status out. */
void FRAME_LeaveBusy(PP_FRAME *frame, unsigned long result, int32_t busyAfter,
                     unsigned long *status);

#define FRAME_Enter(frame, status) \
    FRAME_EnterMode((frame), __func__, __LINE__, PP_FRAME_NORMAL, 0, (status))
#define FRAME_Leave(frame, result, status) \
    FRAME_LeaveBusy((frame), (result), 0, (status))

#endif
