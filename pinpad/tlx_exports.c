/* Host web-API exports: the version and capability list that mark a library
 * the command host accepts, and the "candle" pair the host wraps around each
 * request so that the port is free for other processes between requests. */
#include <stdio.h>
#include <string.h>

#include "pinpad/tlx_exports.h"

#define TLX_VERSION_MAJOR 2
#define TLX_VERSION_MINOR 5
#define TLX_VERSION_PATCH 0

/* Port-open statuses that the candle pair treats as success. */
#define CANDLE_OPEN_ALREADY_OPEN 1002
#define CANDLE_CLOSE_NOT_OPEN    1001

/* ---- Exports ---- */

static void set_status(unsigned long *status, unsigned long value)
{
    if (status)
        *status = value;
}

void WINAPI TLX_VersionGet(char *version, unsigned long *status)
{
    if (!tlx_library_initialised()) {
        set_status(status, TLX_LIBRARY_NOT_INITIALIZED);
        return;
    }
    if (version)
        snprintf(version, 16, "%d.%d.%d", TLX_VERSION_MAJOR, TLX_VERSION_MINOR, TLX_VERSION_PATCH);
    set_status(status, TLX_OK);
}

void WINAPI TLX_CapabilityList(unsigned long *capabilities, unsigned long *count, unsigned long *status)
{
    unsigned long length;
    if (!tlx_library_initialised()) {
        set_status(status, TLX_LIBRARY_NOT_INITIALIZED);
        return;
    }
    length = count ? *count : 0;
    if (count)
        *count = 1;
    if (length == 0 || !capabilities) {
        set_status(status, TLX_BUFFER_NOT_ENOUGH);
        return;
    }
    capabilities[0] = TLX_CAPABILITY_SERIAL_PINPAD;
    set_status(status, TLX_OK);
}

/* The checks shared by lock and unlock; TLX_OK means "go on". A request made
 * before the client opened a device has nothing to lock (status 0, *done). */
static unsigned long candle_check(unsigned long capability, const char *port, int *done)
{
    const char *saved = tlx_port_saved_text();
    *done = 0;
    if (capability != TLX_CAPABILITY_SERIAL_PINPAD)
        return TLX_CAPABILITY_NOT_SUPPORTED;
    if (!saved || !saved[0]) {
        *done = 1;
        return TLX_OK;
    }
    if (!port)
        port = "";
    /* Compared over the given text's length, as clients name the port. */
    if (strncmp(saved, port, strlen(port)) != 0)
        return TLX_CAPABILITY_PARAM_NOT_SUPPORTED;
    return TLX_OK;
}

static unsigned long candle_lock(unsigned long capability, const char *port)
{
    int done;
    unsigned long result = candle_check(capability, port, &done);
    unsigned long opened;
    if (result != TLX_OK || done)
        return result;
    if (tlx_port_taken())
        return TLX_CANDLE_BUSY;
    opened = tlx_port_took_candle(port ? port : "");
    if (opened != 0 && opened != CANDLE_OPEN_ALREADY_OPEN)
        return TLX_CANDLE_ERROR;
    tlx_port_set_taken(1);
    return TLX_OK;
}

static unsigned long candle_unlock(unsigned long capability, const char *port)
{
    int done;
    unsigned long result = candle_check(capability, port, &done);
    unsigned long closed;
    if (result != TLX_OK || done)
        return result;
    if (!tlx_port_taken())
        return TLX_CANDLE_FREE;
    closed = tlx_port_put_candle();
    if (closed != 0 && closed != CANDLE_CLOSE_NOT_OPEN)
        return TLX_CANDLE_ERROR;
    tlx_port_set_taken(0);
    return TLX_OK;
}

/* One candle export: the library check, then the call traced under the
 * export's name. */
static void candle_export(const char *trace_name, unsigned long (*call)(unsigned long, const char *),
                          unsigned long capability, const char *port, unsigned long *status)
{
    unsigned long result;
    if (!tlx_library_initialised()) {
        set_status(status, TLX_LIBRARY_NOT_INITIALIZED);
        return;
    }
    tlx_trace(trace_name, __LINE__, "IN - %d - [%s]", (int)capability, port ? port : "");
    result = call(capability, port);
    tlx_trace(trace_name, __LINE__, "OUT - Result: %d", (int)result);
    set_status(status, result);
}

void WINAPI TLX_CandleLock(unsigned long capability, const char *port, unsigned long *status)
{
    candle_export("TLX_IMP_CandleLock", candle_lock, capability, port, status);
}

void WINAPI TLX_CandleUnlock(unsigned long capability, const char *port, unsigned long *status)
{
    candle_export("TLX_IMP_CandleUnlock", candle_unlock, capability, port, status);
}

static const struct {
    unsigned long code;
    const char *name;
} g_tlx_names[] = {
    {TLX_OK, "TLX_OK"},
    {TLX_BUFFER_NOT_ENOUGH, "TLX_BUFFER_NOT_ENOUGH"},
    {TLX_VERSION_RETRIEVE_FAIL, "TLX_VERSION_RETRIEVE_FAIL"},
    {TLX_LIBRARY_NOT_INITIALIZED, "TLX_LIBRARY_NOT_INITIALIZED"},
    {TLX_CANDLE_ERROR, "TLX_CANDLE_ERROR"},
    {TLX_CANDLE_BUSY, "TLX_CANDLE_BUSY"},
    {TLX_CANDLE_FREE, "TLX_CANDLE_FREE"},
    {TLX_CAPABILITY_NOT_SUPPORTED, "TLX_CAPABILITY_NOT_SUPPORTED"},
    {TLX_CAPABILITY_PARAM_NOT_SUPPORTED, "TLX_CAPABILITY_PARAM_NOT_SUPPORTED"},
};

void WINAPI TLX_Error_Msg_Debug(unsigned long code, char *text)
{
    size_t i;
    if (!text)
        return;
    for (i = 0; i < sizeof g_tlx_names / sizeof g_tlx_names[0]; ++i) {
        if (g_tlx_names[i].code == code) {
            strcpy(text, g_tlx_names[i].name);
            return;
        }
    }
    sprintf(text, "ERROR_UNKNOWN - %08lu", code);
}
