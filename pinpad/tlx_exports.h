/* Host web-API exports (TLX_): what the command host halwebapi requires of
 * the library, plus the status-name lookup. */
#ifndef TLX_EXPORTS_H
#define TLX_EXPORTS_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* TLX status codes, written through the last argument. */
#define TLX_OK                              0
#define TLX_BUFFER_NOT_ENOUGH               2
#define TLX_VERSION_RETRIEVE_FAIL           5
#define TLX_LIBRARY_NOT_INITIALIZED         6
#define TLX_CANDLE_ERROR                    10
#define TLX_CANDLE_BUSY                     11
#define TLX_CANDLE_FREE                     12
#define TLX_CAPABILITY_NOT_SUPPORTED        20
#define TLX_CAPABILITY_PARAM_NOT_SUPPORTED  21

/* The one capability: the serial PIN pad. */
#define TLX_CAPABILITY_SERIAL_PINPAD        0

void WINAPI TLX_VersionGet(char *version, unsigned long *status);
void WINAPI TLX_CapabilityList(unsigned long *capabilities, unsigned long *count, unsigned long *status);
void WINAPI TLX_CandleLock(unsigned long capability, const char *port, unsigned long *status);
void WINAPI TLX_CandleUnlock(unsigned long capability, const char *port, unsigned long *status);
void WINAPI TLX_Error_Msg_Debug(unsigned long code, char *text);

/* What the TLX exports need from the rest of the library: defined in
 * pptlx.c on the session state, the candle pair and the trace log (a test of
 * the exports alone links its own). */
int tlx_library_initialised(void);
/* The port text of the last successful non-candle KPM_OpenSerial; "" when none. */
const char *tlx_port_saved_text(void);
int tlx_port_taken(void);
void tlx_port_set_taken(int taken);
/* PP_TookCandle with the port text / PP_PutCandle: their status. */
unsigned long tlx_port_took_candle(const char *port);
unsigned long tlx_port_put_candle(void);
/* A level-1 trace line under the function's name (printf-style). */
void tlx_trace(const char *function, int line, const char *format, ...);

#ifdef __cplusplus
}
#endif

#endif
