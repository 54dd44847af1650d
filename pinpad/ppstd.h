/* Standard (ABECS) PIN-pad protocol layer: SYN/ETB frames with CRC-16 on the
 * port lent by the native layer, the session, the pending command and the
 * PP_ command functions. Internal: nothing here is exported. */
#ifndef PPSTD_H
#define PPSTD_H

#include <windows.h>
#include <stdint.h>

/* Return codes of the layer (besides a device's own non-zero status). */
#define STD_OK              0
#define STD_PROCESSING      1
#define STD_NOTIFY          2
#define STD_INVCALL         10
#define STD_INVPARM         11
#define STD_ALREADYOPEN     14
#define STD_NOTOPEN         15
#define STD_TOOLONG         16
#define STD_PORTERR         30
#define STD_COMMERR         31
#define STD_RSPERR          33
#define STD_COMMTOUT        34
#define STD_NOTICE          99

/* Command-table indexes. */
enum {
    STD_DBG, STD_NTM, STD_OPN, STD_CLO, STD_DSP, STD_DEX, STD_GKY, STD_GPN, STD_ENB,
    STD_CKE, STD_TLI, STD_TLR, STD_TLE, STD_GIN, STD_RMC, STD_GCR, STD_GOC, STD_FNC,
    STD_GTS, STD_GDU, STD_GEN, STD_CHP, STD_CNG, STD_DWK, STD_KLD, STD_cDN, STD_cSO,
    STD_COMMANDS
};

#define STD_REQUEST_MAX     1025   /* bytes before the trailer */
#define STD_REQUEST_SIZE    1029
#define STD_ANSWER_SIZE     1027
#define STD_NOTICE_SIZE     137
/* Message buffers of the polling functions hold 32 characters and a zero. */
#define STD_MESSAGE_SIZE    33

typedef int (*STD_NOTIFY_FN)(const char *text);
typedef int (*STD_PROMPT_FN)(const char *title, const char *options, int *selection);

void STD_Reset(void);
void STD_SetNotifyFunction(STD_NOTIFY_FN function);
void STD_SetPromptFunction(STD_PROMPT_FN function);
int  STD_IsOpen(void);
int  STD_PendingCommand(void);
extern int STD_LastFieldLength;
extern int KeepGCRListLen;

/* Request building and answer splitting. */
void STD_CommandStart(int index);
void STD_CommandStartNumber(int index, int number);
int  STD_AddField(const void *bytes, int length);
int  STD_NextField(const unsigned char **field);
int  STD_Decimal(const unsigned char *text, int width);
void STD_PutDecimal(int value, int width, char *out);
uint16_t STD_Crc16(const unsigned char *data, int length);
int  STD_RequestLength(void);

/* Frames. */
int  STD_FrameSend(void);
int  STD_FrameReceive(unsigned long firstByteTimeout, int *index);
int  STD_Exchange(unsigned long timeout);
int  STD_Sync(int tries, long timeout);

/* Session. */
int  PP_OpenHandle(HANDLE *handle);
int  PP_Close(const char *message);
int  PP_CloseFast(void);
int  PP_Abort(void);

/* Blocking commands. Outputs are bounded by their size argument: an answer
 * that does not fit is an answer error (33). */
int  PP_Display(const char *message);
int  PP_GetInfo(const char *index, char *output, int outputSize);
int  PP_GetDUKPT(const char *input, char *output, int outputSize);
int  PP_GetTimeStamp(const char *acquirer, char *output, int outputSize);
int  PP_EncryptBuffer(const char *input, char *output, int outputSize);
int  PP_TableLoadInit(const char *input);
int  PP_TableLoadRec(const char *input);
int  PP_TableLoadEnd(void);
int  PP_FinishChip(const char *input1, const char *input2, char *output, int outputSize);

/* Started commands and their polling functions (message: STD_MESSAGE_SIZE bytes). */
int  PP_StartGetCard(const char *input);
int  PP_ResumeGetCard(void);
int  PP_GetCard(char *output, int outputSize, char *message);
int  PP_StartGoOnChip(const char *input1, const char *input2, const char *input3);
int  PP_GoOnChip(char *output, int outputSize, char *message);
int  PP_StartGetPIN(const char *input);
int  PP_GetPIN(char *output, int outputSize, char *message);
int  PP_StartRemoveCard(const char *message);
int  PP_RemoveCard(char *message);
int  PP_StartGenericCmd(const char *input);
int  PP_GenericCmd(char *output, int outputSize, char *message);
int  PP_StartChipDirect(const char *input);
int  PP_ChipDirect(char *output, int outputSize);

/* Shared by the command functions. */
int  STD_CheckIdle(void);
void STD_SetPending(int index);
int  PP_DisplayImpl(int index, const char *message);
int  STD_Poll(int index, char *output, int outputSize, char *message,
              int (*check)(const unsigned char *field, int length));

#endif
