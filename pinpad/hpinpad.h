/* Exports of the PIN-pad device library. */
#ifndef HPINPAD_H
#define HPINPAD_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

void WINAPI TLX_VersionGet(char *version, unsigned long *status);

#ifdef __cplusplus
}
#endif

#endif
