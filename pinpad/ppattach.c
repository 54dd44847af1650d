/* Start-up and shut-down of the library in a process. */
#include <windows.h>

#include "pinpad/hpinpad.h"
#include "pinpad/ppmessage.h"
#include "pinpad/ppport.h"
#include "pinpad/ppshared.h"
#include "pinpad/ppstatus.h"
#include "pinpad/ppstd.h"
#include "pinpad/pptrace.h"

/* Fills the process-wide state in g_pp at start-up and undoes it at shut-down. The trace settings
   are read before the first trace line, and a failure of the shared memory ends the attach before
   the standard layer gets its callbacks. */
BOOL PP_ProcessAttach(void)
{
    InitializeCriticalSection(&g_pp.lock);
    g_pp.recordNo = -1;
    g_pp.channelNo = -1;
    g_pp.lastSlot = PP_THREAD_SLOTS - 1;
    g_pp.initialised = 1;
    TRACE_LoadSettings();
    TRACE_Write(1, __func__, __LINE__, "Attach");
    if (!InitializeSharedMemory())
        return FALSE;
    STD_Reset();
    STD_SetNotifyFunction(MESSAGE_NotifyText);
    STD_SetPromptFunction(MESSAGE_Prompt);
    return TRUE;
}

void PP_ProcessDetach(void)
{
    unsigned long status;
    g_pp.initialised = 0;
    TRACE_Write(1, __func__, __LINE__, "Detach - fPortOpen: [%d]", (int)g_pp.portOpen);
    if (g_pp.portOpen) {
        KPM_CloseSerial(&status);
        /* PORT_Close is the second try, for a port that the exported close left marked open. */
        if (g_pp.portOpen)
            PORT_Close(&status);
    }
    g_pp.portOpen = 0;
    TerminateSharedMemory();
}
