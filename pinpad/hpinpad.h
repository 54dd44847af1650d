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
void WINAPI KPM_RegisterEventFunction(void *callback);

/* System commands. */
void WINAPI KPM_AliveTest(unsigned long *status);
void WINAPI KPM_AliveTestSilent(unsigned long *status);

/* Host web-API. */
void WINAPI TLX_VersionGet(char *version, unsigned long *status);

#ifdef __cplusplus
}
#endif

#endif
