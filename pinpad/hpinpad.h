/* Exports of the PIN-pad device library. Every export is stdcall, returns
 * nothing and writes its status through its last argument. */
#ifndef HPINPAD_H
#define HPINPAD_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status names. */
void WINAPI KPM_Error_Message_Debug(unsigned long code, char *text);

/* Session and port. */
void WINAPI KPM_OpenSerial(const char *port, unsigned long *status);
void WINAPI KPM_CloseSerial(unsigned long *status);
void WINAPI KPM_CloseSerialCustom(unsigned char backlight, unsigned char type, const char *text,
                                  unsigned long imageLength, unsigned long x, unsigned long y,
                                  const unsigned long *width, unsigned long *status);
void WINAPI KPM_PurgeSerial(unsigned long *status);
void WINAPI KPM_GetByteSerial(unsigned long timeout, unsigned char *byte, unsigned long *status);
void WINAPI KPM_SerialSetConfig(unsigned long baud, unsigned char byteSize, unsigned char parity,
                                unsigned char stopBits, unsigned long *status);
void WINAPI KPM_LibVersion(unsigned long *major, unsigned long *minor, unsigned long *patch,
                           unsigned long *status);
void WINAPI KPM_RegisterEventFunction(void *callback);
void WINAPI PP_TookCandle(const char *port, unsigned long *status);
void WINAPI PP_PutCandle(unsigned long *status);

/* Port discovery. */
void WINAPI KPM_ListPort(unsigned char kind, char *text, unsigned long *sizeCount,
                         unsigned long *status);
void WINAPI KPM_FindPort(unsigned char kind, unsigned char *ports, unsigned long *arrayCount,
                         unsigned long *status);

/* System commands. */
void WINAPI KPM_AliveTest(unsigned long *status);
void WINAPI KPM_AliveTestSilent(unsigned long *status);
void WINAPI KPM_SelStdPerfMode(unsigned char mode, unsigned long *status);
void WINAPI KPM_OperationMode_Get(unsigned char *mode, unsigned long *status);
void WINAPI KPM_SYS_StatusGet(char *text, unsigned long *status);
void WINAPI KPM_SYS_DevicePackageGet(char *text, unsigned long *status);
void WINAPI KPM_LockDown(unsigned char a, unsigned char b, unsigned char c, unsigned long d,
                         const char *text, unsigned long *status);
void WINAPI KPM_PowerReset(unsigned long *status);
void WINAPI KPM_PowerManagement(long mode, unsigned long *status);
void WINAPI KPM_PowerInfo(char *a, char *b, unsigned char *level, unsigned long *status);
void WINAPI KPM_GetSerialNumber(char *serial, unsigned long *status);
void WINAPI KPM_GetFWInfo(char *serial, char *model, char *version, char *extra,
                          unsigned long *status);
void WINAPI KPM_GetFWInfoEx(char *a, char *b, char *c, unsigned long *status);
void WINAPI KPM_FWInfoGet(long index, char *text, unsigned long *status);
void WINAPI KPM_GetRTC(char *kind, char *text, unsigned long *status);
void WINAPI KPM_RTCGet(unsigned char mode, char *kind, char *text, unsigned long *status);
void WINAPI KPM_BT_InformationGet(char group, char item, char *result, char *text,
                                  unsigned long *status);
void WINAPI KPM_BT_InformationSet(char group, char item, const char *value, char *result,
                                  char *text, unsigned long *status);
void WINAPI KPM_BT_PairListManagement(char operation, char *result, char *text,
                                      unsigned long *status);
void WINAPI KPM_BT_PairExclusiveGet(char *text, char *result, unsigned long *status);
void WINAPI KPM_BT_PairExclusiveSet(const char *address, char *result, unsigned long *status);
void WINAPI KPM_InterfaceConfig(char interfaceCode, char *result, unsigned long *status);
void WINAPI KPM_PENALTY_ChallengeRequest(unsigned char index, unsigned char *state,
                                         unsigned char *challenge, unsigned long *status);
void WINAPI KPM_PENALTY_ChallengeAnswer(unsigned char index, const char *answer,
                                        unsigned long *status);

/* Display. */
void WINAPI KPM_LCDBacklight(unsigned char on, unsigned long *status);
void WINAPI KPM_DisplayString_4Lines(unsigned short seconds, const char *line1, const char *line2,
                                     const char *line3, const char *line4, unsigned long *status);
void WINAPI KPM_DisplayFormattedText(unsigned char flag, unsigned char p, unsigned char q,
                                     const char *text, unsigned long *status);
void WINAPI KPM_IMG_Display(unsigned short x, unsigned short y, unsigned short width,
                            const unsigned char *image, unsigned short length,
                            unsigned long *status);
void WINAPI KPM_LOG_IMG_Display(unsigned short x, unsigned short y, unsigned short width,
                                unsigned short length, unsigned long number,
                                unsigned long *status);

/* Host web-API. */
void WINAPI TLX_VersionGet(char *version, unsigned long *status);

#ifdef __cplusplus
}
#endif

#endif
