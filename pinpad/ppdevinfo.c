/* Device information queries: system and package versions. */
#include <windows.h>
#include <string.h>

#include "pinpad/hpinpad.h"
#include "pinpad/ppcommand.h"
#include "pinpad/ppstatus.h"

/* Runs its own call frame so that it works from outside an export or nested. */
void DEV_SYS_DeviceVersionGet(char *text, unsigned long *status)
{
    PP_FRAME frame;
    unsigned long result, length;
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_NORMAL, 0, status))
        return;
    result = CMD_Exchange("PPVE", "R", SharedLengthFormGet(), &length);
    if (result == KPM_OK) {
        if (length > 0 && PP_AnswerBuffer[0] == 'R') {
            if (text)
                CMD_CopyText(text, PP_AnswerBuffer + 1, length - 1);
        } else {
            result = PP_PARAM_ERROR(1);
        }
    }
    FRAME_Leave(&frame, result, status);
}

void WINAPI KPM_SYS_DevicePackageGet(char *text, unsigned long *status)
{
    DEV_SYS_DeviceVersionGet(text, status);
}
