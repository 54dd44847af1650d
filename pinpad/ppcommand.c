/* Patterns shared by the device-command exports. */
#include <windows.h>
#include <string.h>

#include "pinpad/ppcommand.h"
#include "pinpad/ppmessage.h"
#include "pinpad/ppport.h"
#include "pinpad/ppstatus.h"

/* Runs device commands either at once, sending and waiting for an acknowledgement or a full
   answer, or as a pending operation spread over several calls. Start sends the command and leaves
   the family's bit set; Get polls until an answer, an error or the shared deadline ends the wait;
   CMD_PendingFinish then clears the bit. Answers land in the shared PP_AnswerBuffer, so decode
   them before the next exchange. */
unsigned long CMD_AckOnly(const char *code, const char *data)
{
    unsigned long status;
    MESSAGE_Send(code, (const unsigned char *)(data ? data : ""), 0, SharedLengthFormGet(), &status);
    return status;
}

unsigned long CMD_Exchange(const char *code, const char *data, uint8_t lengthForm,
                           unsigned long *length)
{
    unsigned long status;
    *length = COMMAND_Exchange(code, data, PP_AnswerBuffer, sizeof PP_AnswerBuffer, lengthForm,
                               &status);
    return status;
}

unsigned long CMD_FinalEot(void)
{
    unsigned long status;
    unsigned char b = 0;
    PORT_GetByte(&b, 2000, &status);
    return status == KPM_OK && b == PP_EOT ? KPM_OK : ERROR_MISSING_FINAL_EOT;
}

void CMD_CopyText(char *out, const unsigned char *text, unsigned long length)
{
    /* out needs room for length + 1 bytes; length 0 gives an empty string. */
    memcpy(out, text, length);
    out[length] = 0;
}

void CMD_PendingStart(const char *name, int32_t bit, unsigned long timeoutMs, const char *code,
                      const char *data, unsigned long *status)
{
    PP_FRAME frame;
    unsigned long result;
    if (!FRAME_EnterMode(&frame, name, __LINE__, PP_FRAME_START, bit, status))
        return;
    /* Set before the send, so the time spent sending counts against the deadline. */
    SharedDeadlineSet(GetTickCount() + timeoutMs + 500);
    result = CMD_AckOnly(code, data);
    FRAME_LeaveBusy(&frame, result, result == KPM_OK ? SharedLIBBusyGet() : SharedLIBBusyGet() & ~bit,
                    status);
}

static int deadlinePassed(void)
{
    /* The signed difference survives the wrap of the tick count: now 0xFFFFFF00 and deadline 0x100
       give -512, not yet passed. It holds while the two are less than 2^31 ms apart. */
    return (LONG)(GetTickCount() - (DWORD)SharedDeadlineGet()) > 0;
}

int CMD_PendingGet(PP_FRAME *frame, const char *name, int32_t bit, const char *answerCode,
                   unsigned long timeoutCode, unsigned long *length, unsigned long *result,
                   unsigned long *status)
{
    if (!FRAME_EnterMode(frame, name, __LINE__, PP_FRAME_POLL, bit, status))
        return 0;
    if (deadlinePassed()) {
        CMD_PendingFinish(frame, bit, timeoutCode, status);
        return 0;
    }
    *length = MESSAGE_Receive(answerCode, PP_AnswerBuffer, sizeof PP_AnswerBuffer, result);
    if (*result == ERROR_PORT_TIMEOUT) {
        /* Checked again because the receive itself may have waited past the deadline. */
        if (deadlinePassed()) {
            CMD_PendingFinish(frame, bit, timeoutCode, status);
        } else {
            /* Still running: the bit stays, the caller polls again. */
            FRAME_LeaveBusy(frame, ERROR_PORT_TIMEOUT, SharedLIBBusyGet(), status);
        }
        return 0;
    }
    return 1;
}

int CMD_PendingStop(PP_FRAME *frame, const char *name, int32_t bit, unsigned long *status)
{
    /* No deadline check here, so an operation that has run out of time can still be stopped. */
    return FRAME_EnterMode(frame, name, __LINE__, PP_FRAME_POLL, bit, status);
}

void CMD_PendingFinish(PP_FRAME *frame, int32_t bit, unsigned long result, unsigned long *status)
{
    FRAME_LeaveBusy(frame, result, SharedLIBBusyGet() & ~bit & ~PP_BUSY_EXPORT, status);
}
