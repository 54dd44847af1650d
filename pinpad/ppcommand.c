/* Patterns shared by the device-command exports. */
#include <windows.h>
#include <string.h>

#include "pinpad/ppcommand.h"
#include "pinpad/ppmessage.h"
#include "pinpad/ppport.h"
#include "pinpad/ppstatus.h"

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
    memcpy(out, text, length);
    out[length] = 0;
}
