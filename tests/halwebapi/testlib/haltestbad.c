/* A library that lacks TLX_VersionGet: the host must refuse it. */
#include <windows.h>
#include <stdint.h>

#define EXPORT __declspec(dllexport)

EXPORT void WINAPI TLX_CandleLock(uint32_t capability, const char *port, uint32_t *status) { *status = 0; }
EXPORT void WINAPI TLX_CandleUnlock(uint32_t capability, const char *port, uint32_t *status) { *status = 0; }
EXPORT void WINAPI TLX_CapabilityList(uint32_t *ids, uint32_t *count, uint32_t *status) { *status = 0; }
