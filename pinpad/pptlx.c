/* The library side of the host web-API exports: the candle pair works on
 * the session state of the open and close exports, through the candle
 * variants of open and close, and traces into the library's trace log. */
#include <stdarg.h>

#include "pinpad/hpinpad.h"
#include "pinpad/ppsession.h"
#include "pinpad/ppshared.h"
#include "pinpad/pptrace.h"
#include "pinpad/tlx_exports.h"

int tlx_library_initialised(void) { return g_pp.initialised; }

const char *tlx_port_saved_text(void) { return SESSION_SavedPort(); }

int tlx_port_taken(void) { return SESSION_PortTaken(); }

void tlx_port_set_taken(int taken) { SESSION_PortTakenSet(taken); }

unsigned long tlx_port_took_candle(const char *port)
{
    unsigned long status = 0;
    PP_TookCandle(port, &status);
    return status;
}

unsigned long tlx_port_put_candle(void)
{
    unsigned long status = 0;
    PP_PutCandle(&status);
    return status;
}

void tlx_trace(const char *function, int line, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    TRACE_WriteV(1, function, line, format, args);
    va_end(args);
}
