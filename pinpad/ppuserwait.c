/* The user-wait loop shared by key entry, menus and card reads. */
#include <windows.h>

#include "pinpad/ppcommand.h"
#include "pinpad/ppmessage.h"
#include "pinpad/ppstatus.h"
#include "pinpad/ppuserwait.h"

/* Each receive overwrites the acknowledge status, so the caller gets the last receive's status. */
unsigned long USER_Wait(const char *code, const char *data, const char *answerCode,
                        unsigned long limitMs, unsigned long *length)
{
    DWORD start = GetTickCount();
    unsigned long result = CMD_AckOnly(code, data);
    *length = 0;
    if (result != KPM_OK)
        return result;
    for (;;) {
        *length = MESSAGE_Receive(answerCode, PP_AnswerBuffer, sizeof PP_AnswerBuffer, &result);
        /* Any status but a port timeout ends the wait, errors included. */
        if (result != ERROR_PORT_TIMEOUT)
            break;
        /* Tested only after a timed-out receive, so the wait can outlast limitMs by one receive. */
        if (!(GetTickCount() < start + limitMs)) {
            PP_AnswerBuffer[0] = 0;
            *length = 0;
            break;
        }
    }
    return result;
}
