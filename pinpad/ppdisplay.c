/* Display commands that the session uses for its opening and closing
 * screens: backlight, four lines, formatted text, images. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "pinpad/hpinpad.h"
#include "pinpad/ppcommand.h"
#include "pinpad/ppmessage.h"
#include "pinpad/ppstatus.h"

#define ENTER(status)  PP_FRAME frame; \
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_NORMAL, 0, (status))) return
#define LEAVE(result, status) FRAME_Leave(&frame, (result), (status))

/* Room for the image after its three numbers in the request buffer. */
#define IMAGE_MAX (PP_BUFFER_SIZE - 9)

void WINAPI KPM_LCDBacklight(unsigned char on, unsigned long *status)
{
    char data[2] = { (char)('0' + on), 0 };
    unsigned long result;
    ENTER(status);
    if (on > 1) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    /* Older firmware knows the backlight only as "MT14". */
    result = CMD_AckOnly("PP06", data);
    if (result != KPM_OK)
        result = CMD_AckOnly("MT14", data);
    if (result == KPM_OK)
        result = CMD_FinalEot();
    LEAVE(result, status);
}

static void padLine(char *out, const char *line)
{
    size_t length = line ? strnlen(line, 16) : 0;
    memset(out, ' ', 16);
    memcpy(out, line ? line : "", length);
}

void WINAPI KPM_DisplayString_4Lines(unsigned short seconds, const char *line1, const char *line2,
                                     const char *line3, const char *line4, unsigned long *status)
{
    char data[68];
    unsigned long result, length;
    ENTER(status);
    if (seconds > 600) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    snprintf(data, sizeof data, "%03u", (unsigned)seconds);
    padLine(data + 3, line1);
    padLine(data + 19, line2);
    padLine(data + 35, line3);
    padLine(data + 51, line4);
    data[67] = 0;
    result = CMD_Exchange("PP08", data, SharedLengthFormGet(), &length);
    if (result == KPM_OK)
        result = CMD_FinalEot();
    if (result == KPM_OK) {
        char c = (char)PP_AnswerBuffer[0];
        result = c >= '1' && c <= '4' ? 1075UL + (unsigned long)(c - '0')
               : c == '5' ? PP_PARAM_ERROR(1) : KPM_OK;
    }
    LEAVE(result, status);
}

void WINAPI KPM_DisplayFormattedText(unsigned char flag, unsigned char p, unsigned char q,
                                     const char *text, unsigned long *status)
{
    char data[4 + 243 + 1];
    ENTER(status);
    if (flag > 1 || p < 1 || p > 6 || q < 1 || q > 16) {
        LEAVE(flag > 1 ? PP_PARAM_ERROR(1) : (p < 1 || p > 6) ? PP_PARAM_ERROR(2)
                                                               : PP_PARAM_ERROR(3), status);
        return;
    }
    if (!text || strlen(text) > 243) {
        LEAVE(PP_LENGTH_ERROR(4), status);
        return;
    }
    snprintf(data, sizeof data, "%c%d%02d%s", flag == 1 ? 'Y' : 'N', p - 1, q - 1, text);
    LEAVE(CMD_AckOnly("MK23", data), status);
}

void WINAPI KPM_IMG_Display(unsigned short x, unsigned short y, unsigned short width,
                            const unsigned char *image, unsigned short length,
                            unsigned long *status)
{
    unsigned long result;
    ENTER(status);
    if (x >= 128 || y >= 64 || width > 128 || !image || length == 0) {
        LEAVE(x >= 128 ? PP_PARAM_ERROR(1) : y >= 64 ? PP_PARAM_ERROR(2)
              : width > 128 ? PP_PARAM_ERROR(3) : !image ? PP_PARAM_ERROR(4)
              : PP_PARAM_ERROR(5), status);
        return;
    }
    /* The image is built into the request buffer: longer ones are refused. */
    if (length > IMAGE_MAX) {
        LEAVE(PP_LENGTH_ERROR(5), status);
        return;
    }
    snprintf((char *)PP_RequestBuffer, 10, "%03u%03u%03u", (unsigned)x, (unsigned)y,
             (unsigned)width);
    memcpy(PP_RequestBuffer + 9, image, length);
    MESSAGE_Send("SP01", PP_RequestBuffer, (unsigned long)(uint16_t)(length + 9), 1, &result);
    if (result == KPM_OK) {
        MESSAGE_Receive("SP01", PP_AnswerBuffer, sizeof PP_AnswerBuffer, &result);
        if (result == KPM_OK && PP_AnswerBuffer[0] != '0')
            result = ERROR_PARAMETER_INVALID;
    }
    LEAVE(result, status);
}

void WINAPI KPM_LOG_IMG_Display(unsigned short x, unsigned short y, unsigned short width,
                                unsigned short length, unsigned long number,
                                unsigned long *status)
{
    char data[16];
    unsigned long result, answerLength;
    ENTER(status);
    if (x > 127 || y > 63 || width > 127 || number > 255) {
        LEAVE(x > 127 ? PP_PARAM_ERROR(1) : y > 63 ? PP_PARAM_ERROR(2)
              : width > 127 ? PP_PARAM_ERROR(3) : PP_PARAM_ERROR(4), status);
        return;
    }
    snprintf(data, sizeof data, "%03u%03u%03u%04uE", (unsigned)x, (unsigned)y, (unsigned)width,
             (unsigned)length % 10000);
    /* The image number is a raw byte and may be zero: explicit length. */
    data[14] = (char)number;
    MESSAGE_Send("SP02", (const unsigned char *)data, 15, SharedLengthFormGet(), &result);
    if (result == KPM_OK) {
        answerLength = MESSAGE_Receive("SP02", PP_AnswerBuffer, sizeof PP_AnswerBuffer, &result);
        if (result == KPM_OK && answerLength > 0 && PP_AnswerBuffer[0] != '0')
            result = 2200UL + (unsigned long)(PP_AnswerBuffer[0] - '0');
    }
    LEAVE(result, status);
}
