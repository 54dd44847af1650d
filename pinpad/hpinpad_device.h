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
void WINAPI KPM_FS_DirectoryList(const char *path, unsigned char *digit, char *list,
                                 unsigned long *status);
void WINAPI KPM_FS_Read(const char *name, const char *hostPath, unsigned long *status);
void WINAPI KPM_FS_Write(const char *name, const char *hostPath, unsigned long *status);
void WINAPI KPM_FS_WriteBuffer(const char *name, unsigned char kind, unsigned long length,
                               const char *data, unsigned long *status);
void WINAPI KPM_FS_Delete(unsigned char kind, const char *name, unsigned long *status);
void WINAPI KPM_FS_UpdateDevice(const char *text, unsigned long *status);

/* Device report and log area. */
void WINAPI PP_FullInfo(char *report, unsigned long *size, const char *name, const char *company,
                        const char *project, unsigned long *status);
void WINAPI KPM_LOG_FreeSpace_Get(long *space, unsigned long *status);
void WINAPI KPM_LOG_Write(unsigned char number, const unsigned char *data, unsigned long length,
                          unsigned long *status);
void WINAPI KPM_LOG_Read(unsigned char number, unsigned char *data, unsigned long *length,
                         unsigned long *status);
void WINAPI KPM_LOG_IMG_Write(unsigned long number, const unsigned char *data,
                              unsigned long length, unsigned long *status);
void WINAPI KPM_LOG_IMG_Read(unsigned long number, unsigned char *data, unsigned long *length,
                             unsigned long *status);
void WINAPI KPM_LOG_IMG_Delete(unsigned long number, unsigned long *status);
/* Internal: 0 when the master key of index is loaded. */
void DEV_CheckMasterKey(unsigned char index, unsigned long *status);

/* EMV tables. */
void WINAPI KPM_SetEMVTableFile(const char *path, unsigned long *status);
void WINAPI KPM_EMVTableLoad_Buffer(const char *acquirer, const char *timeStamp, const char *aid,
                                    const char *pbk, const char *rev, unsigned long *status);
void WINAPI KPM_EraseTable(unsigned long *status);
void WINAPI KPM_EMVTimeStampConfig(unsigned char mode, char *text, unsigned long *status);

#ifdef __cplusplus
}
#endif

#endif
