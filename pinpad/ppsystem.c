/* System commands: alive tests. */
#include <windows.h>

#include "pinpad/hpinpad.h"
#include "pinpad/ppmessage.h"
#include "pinpad/ppport.h"
#include "pinpad/ppshared.h"
#include "pinpad/ppstatus.h"

void WINAPI KPM_AliveTest(unsigned long *status)
{
    PP_FRAME frame;
    unsigned long result;
    if (!FRAME_Enter(&frame, status))
        return;
    MESSAGE_Send("MT10", NULL, 0, SharedLengthFormGet(), &result);
    FRAME_Leave(&frame, result, status);
}

void WINAPI KPM_AliveTestSilent(unsigned long *status)
{
    PP_FRAME frame;
    unsigned long result;
    unsigned char b;
    if (!FRAME_Enter(&frame, status))
        return;
    PORT_Purge(&result);
    if (result == KPM_OK)
        PORT_PutByte(PP_ENQ, &result);
    if (result == KPM_OK) {
        Sleep(10);
        PORT_GetByte(&b, 5000, &result);
        if (result == KPM_OK && b != PP_ACK)
            result = ERROR_MESSAGE_GETACK;
    }
    FRAME_Leave(&frame, result, status);
}
