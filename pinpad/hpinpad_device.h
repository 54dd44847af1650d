/* Exports of the PIN-pad library's device file system, report and log,
 * EMV tables and card processing, offline PIN change, owner mode and
 * printing. Stdcall, no result; the status is written through the last
 * argument. */
#ifndef HPINPAD_DEVICE_H
#define HPINPAD_DEVICE_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Device file system. */
void WINAPI KPM_FS_DirectoryListEx(const char *path, char separator, char terminator,
                                   unsigned char *digit, char *list, unsigned long *status);
/* Takes the arguments of KPM_FS_DirectoryListEx without separator and terminator; a caller that
   parses the list by characters of its own choice needs the Ex form. */
void WINAPI KPM_FS_DirectoryList(const char *path, unsigned char *digit, char *list,
                                 unsigned long *status);
/* The content passes through a host file, not a caller's buffer. KPM_FS_Write has the same
   parameter types in the same order, so mixing up the two names compiles and reverses the
   direction. */
void WINAPI KPM_FS_Read(const char *name, const char *hostPath, unsigned long *status);
void WINAPI KPM_FS_Write(const char *name, const char *hostPath, unsigned long *status);
void WINAPI KPM_FS_WriteBuffer(const char *name, unsigned char kind, unsigned long length,
                               const char *data, unsigned long *status);
/* kind stands before name, the reverse of KPM_FS_WriteBuffer. */
void WINAPI KPM_FS_Delete(unsigned char kind, const char *name, unsigned long *status);
void WINAPI KPM_FS_UpdateDevice(const char *text, unsigned long *status);

/* Device report and log area. */
void WINAPI PP_FullInfo(char *report, unsigned long *size, const char *name, const char *company,
                        const char *project, unsigned long *status);
void WINAPI KPM_LOG_FreeSpace_Get(long *space, unsigned long *status);
void WINAPI KPM_LOG_Write(unsigned char number, const unsigned char *data, unsigned long length,
                          unsigned long *status);
/* length is an address here but a plain value in KPM_LOG_Write. number is one byte, so 0 to 255,
   while the image calls below take a 32-bit number. */
void WINAPI KPM_LOG_Read(unsigned char number, unsigned char *data, unsigned long *length,
                         unsigned long *status);
/* length is 32 bits here but 16 in KPM_LOG_IMG_Display, so keep an image meant for display within
   65535 bytes. */
void WINAPI KPM_LOG_IMG_Write(unsigned long number, const unsigned char *data,
                              unsigned long length, unsigned long *status);
void WINAPI KPM_LOG_IMG_Read(unsigned long number, unsigned char *data, unsigned long *length,
                             unsigned long *status);
void WINAPI KPM_LOG_IMG_Delete(unsigned long number, unsigned long *status);
/* Internal: 0 when the master key of index is loaded. */
void DEV_CheckMasterKey(unsigned char index, unsigned long *status);

/* Offline PIN change on a chip card. */
void WINAPI KPM_ChangeEMVCardPasswordStart(const char *aid, const char *tags, char *data,
                                           unsigned long *status);
void WINAPI KPM_ChangeEMVCardPasswordFinish(unsigned long flags, const char *pin,
                                            const char *mac, unsigned long *status);
/* Has exactly the argument list of KPM_FinishEMVCard, so code that prepares the issuer data and
   receives decision, emvData and scripts can serve both. */
void WINAPI KPM_ChangeEMVCardPasswordFinish_IssuerData(unsigned char commResult,
                                                       unsigned char issuerType,
                                                       unsigned char number,
                                                       const char *issuerData,
                                                       const char *tagList,
                                                       unsigned char *decision, char *emvData,
                                                       char *scripts, unsigned long *status);
void WINAPI KPM_ChangeEMVCardPasswordStop(unsigned long *status);

/* Information record of one EMV module (as KPM_GetInfo). */
void WINAPI KPM_EMV_ModuleInfoGet(unsigned char index, unsigned char *record,
                                  unsigned long *status);

/* EMV tables. */
void WINAPI KPM_SetEMVTableFile(const char *path, unsigned long *status);
/* Five adjacent strings share one type, so the compiler cannot catch a wrong order. The tables
   come from memory here, where KPM_SetEMVTableFile takes a path. */
void WINAPI KPM_EMVTableLoad_Buffer(const char *acquirer, const char *timeStamp, const char *aid,
                                    const char *pbk, const char *rev, unsigned long *status);
void WINAPI KPM_EraseTable(unsigned long *status);
/* text is not const, so pass writable storage and not a string literal, whatever the mode. */
void WINAPI KPM_EMVTimeStampConfig(unsigned char mode, char *text, unsigned long *status);

/* EMV card processing. */
void WINAPI KPM_GetEMVCard(unsigned char seconds, unsigned char acquirer, unsigned char appType,
                           const char *amount, const char *date, const char *time,
                           const char *timeStamp, unsigned char *cardType,
                           unsigned char *chipStatus, unsigned char *outAppType,
                           unsigned char *outAcquirer, unsigned char *record, char *track1,
                           char *track2, char *track3, char *pan, unsigned char *panSequence,
                           char *label, unsigned char *serviceCode, char *name, char *expiry,
                           unsigned char *twoDigit, char *eight, long *threeDigit,
                           char *acquirerData, unsigned long *status);
/* Takes the seven inputs of KPM_GetEMVCard and returns nothing but a status; the card's data is
   fetched through KPM_GetEMVCard_NB. */
void WINAPI KPM_StartGetEMVCard_NB(unsigned char seconds, unsigned char acquirer,
                                   unsigned char appType, const char *amount, const char *date,
                                   const char *time, const char *timeStamp, unsigned long *status);
/* Has the 18 results of KPM_GetEMVCard, whose own list is 7 inputs + 18 results + status = 26
   arguments. appType precedes acquirer here, the reverse of the inputs in KPM_StartGetEMVCard_NB,
   and since both are byte pointers a swap still compiles. threeDigit points to a 32-bit long, so a
   byte variable is too small for it. */
void WINAPI KPM_GetEMVCard_NB(unsigned char *cardType, unsigned char *chipStatus,
                              unsigned char *appType, unsigned char *acquirer,
                              unsigned char *record, char *track1, char *track2, char *track3,
                              char *pan, unsigned char *panSequence, char *label,
                              unsigned char *serviceCode, char *name, char *expiry,
                              unsigned char *twoDigit, char *eight, long *threeDigit,
                              char *acquirerData, unsigned long *status);
/* Repeats the whole list of KPM_StartGetEMVCard_NB, so the caller must keep the amount, date and
   times at hand to supply them again. */
void WINAPI KPM_RestartGetEMVCard_NB(unsigned char seconds, unsigned char acquirer,
                                     unsigned char appType, const char *amount, const char *date,
                                     const char *time, const char *timeStamp,
                                     unsigned long *status);
/* The list is 17 inputs, 9 results and the status, 27 arguments in all. method, keyIndex and
   workingKey stand in the same order as in KPM_EMVGetPIN. Each of r1 to r6 is written through its
   own pointer and needs its own byte. */
void WINAPI KPM_CheckEMVCard(unsigned char seconds, const char *amount, const char *cashback,
                             unsigned char value1, unsigned char value2, unsigned char value3,
                             unsigned char method, unsigned char keyIndex, const char *workingKey,
                             unsigned char risk, const char *text1, unsigned char number1,
                             const char *text2, unsigned char number2, const char *acquirerText,
                             const char *tags1, const char *tags2, unsigned char *r1,
                             unsigned char *r2, unsigned char *r3, unsigned char *r4,
                             unsigned char *r5, unsigned char *r6, char *out16, char *out20,
                             char *emvData, unsigned long *status);
/* issuerData has to be at hand before this call, which places the exchange with the issuer between
   KPM_CheckEMVCard and here; decision, emvData and scripts are outputs. */
void WINAPI KPM_FinishEMVCard(unsigned char commResult, unsigned char issuerType,
                              unsigned char number, const char *issuerData, const char *tagList,
                              unsigned char *decision, char *emvData, char *scripts,
                              unsigned long *status);
void WINAPI KPM_RemoveCard(unsigned char seconds, const char *message, unsigned long *status);
/* No argument names a task, so the caller cannot choose which one is cancelled. */
void WINAPI KPM_CancelEMVTask(unsigned long *status);
void WINAPI KPM_EMVGetPIN(unsigned char method, unsigned char keyIndex, const char *workingKey,
                          const char *pan, unsigned char minimum, unsigned char maximum,
                          const char *line1, const char *line2, char *pinBlock, char *ksn,
                          unsigned long *status);
void WINAPI KPM_EMVDisplayString(const char *text, unsigned long *status);
void WINAPI KPM_EMVEncryptBuffer(unsigned char method, unsigned char keyIndex, const char *key,
                                 const char *data, char *output, unsigned long *status);
/* Unlike KPM_EMVEncryptBuffer this returns a ksn. With a key derived per transaction the receiver
   needs it to decrypt, so keep it beside the output. */
void WINAPI KPM_EncryptData(unsigned char type, unsigned char keyIndex, const char *key,
                            unsigned long number1, unsigned long number2, const char *data,
                            char *output, char *ksn, unsigned long *status);

/* Owner mode and printing. */
void WINAPI KPM_OWNER_ModeEnable(unsigned long keyIndex, unsigned long modulusLength,
                                 const char *modulus, unsigned long exponentLength,
                                 const char *exponent, unsigned long *status);
void WINAPI KPM_OWNER_ChallengeGet(long *number, unsigned char *challenge, unsigned char *second,
                                   unsigned char *third, unsigned long *status);
/* length goes before the text, as in KPM_OWNER_ModeEnable, whereas KPM_LOG_Write puts it after the
   data. */
void WINAPI KPM_OWNER_Activate(unsigned long length, const char *text, unsigned long *status);
/* answer is an output separate from status, so it needs its own writable buffer. */
void WINAPI KPM_PRN_PrintData(unsigned char mode, unsigned char option, const char *text,
                              char *answer, unsigned long *status);

#ifdef __cplusplus
}
#endif

#endif
