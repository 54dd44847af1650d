/* Display commands that the session uses for its opening and closing
 * screens: backlight, four lines, formatted text, images. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "pinpad/hpinpad.h"
#include "pinpad/ppcommand.h"
#include "pinpad/ppmessage.h"
#include "pinpad/ppstatus.h"
#include "pinpad/pptrace.h"

/* Declares the local frame and returns from the calling function when entry is refused, so it
   stands once in a function, ahead of the device traffic. */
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
    /* Any failure of the first command leads to the second, not just an unknown command.
       CMD_FinalEot then runs once, for whichever was accepted. */
    if (result != KPM_OK)
        result = CMD_AckOnly("MT14", data);
    if (result == KPM_OK)
        result = CMD_FinalEot();
    LEAVE(result, status);
}

/* Writes exactly 16 characters and no terminator, so lines can be laid side by side. Longer text
   is cut at 16, and a null line becomes blanks. */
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
        /* Answers 1 to 4 become 1076 to 1079, and 5 is reported as a bad first parameter. Anything
           else counts as success. */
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
    /* p and q are sent less one: flag 1, p 2 and q 5 give Y104 before the text. These four
       characters, 243 of text and the terminator fill data. */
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
    /* The nine digits need a tenth byte for the terminator, which the first image byte then
       overwrites; the copy must therefore come second. */
    snprintf((char *)PP_RequestBuffer, 10, "%03u%03u%03u", (unsigned)x, (unsigned)y,
             (unsigned)width);
    memcpy(PP_RequestBuffer + 9, image, length);
    /* The image may contain zero bytes, so the length is given explicitly: nine digits plus the
       image. */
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
    /* Fourteen characters and the terminator take 15 bytes. The image number then replaces the
       terminator at 14, and all 15 bytes are sent. */
    snprintf(data, sizeof data, "%03u%03u%03u%04uE", (unsigned)x, (unsigned)y, (unsigned)width,
             (unsigned)length % 10000);
    /* The image number is a raw byte and may be zero: explicit length. */
    data[14] = (char)number;
    MESSAGE_Send("SP02", (const unsigned char *)data, 15, SharedLengthFormGet(), &result);
    if (result == KPM_OK) {
        answerLength = MESSAGE_Receive("SP02", PP_AnswerBuffer, sizeof PP_AnswerBuffer, &result);
        /* A refusal is reported as 2200 plus the answer digit, so 3 becomes 2203. An answer
           without data counts as success. */
        if (result == KPM_OK && answerLength > 0 && PP_AnswerBuffer[0] != '0')
            result = 2200UL + (unsigned long)(PP_AnswerBuffer[0] - '0');
    }
    LEAVE(result, status);
}

/* ---- text display, prompts, rotating messages, QR codes ----------------- */

#define GS 0x1D
/* FS parts the two idle prompt lines, GS follows the leading digit of MK10 and MK11, and US stands
   between rotating messages. */
#define FS 0x1C
#define US 0x1F

/* A null text counts as too long, so callers that pass this check can use strlen and %s on it. An
   empty text is accepted. */
static int longerThan(const char *text, size_t limit)
{
    return !text || strlen(text) > limit;
}

void WINAPI KPM_ClearDisplay(unsigned long *status)
{
    ENTER(status);
    LEAVE(CMD_AckOnly("MK09", ""), status);
}

void WINAPI KPM_LCD_Screen(unsigned char value, unsigned long *status)
{
    ENTER(status);
    LEAVE(value != 1 ? PP_PARAM_ERROR(1) : CMD_AckOnly("MK09", "1"), status);
}

void WINAPI KPM_LCD_Clear(unsigned long *status)
{
    ENTER(status);
    LEAVE(CMD_AckOnly("SP00", ""), status);
}

void WINAPI KPM_LCD_DisplayString(unsigned short x, unsigned short y, unsigned char font,
                                  const char *text, unsigned long *status)
{
    /* Seven digits, up to 16 characters and the terminator make 24. With x 5, y 10, font 1 and the
       text HI the request is 0050101HI. */
    char data[8 + 16];
    unsigned long result, length;
    ENTER(status);
    if (x >= 128 || y >= 64 || font > 2 || longerThan(text, 16)) {
        LEAVE(x >= 128 ? PP_PARAM_ERROR(1) : y >= 64 ? PP_PARAM_ERROR(2)
              : font > 2 ? PP_PARAM_ERROR(3) : PP_LENGTH_ERROR(4), status);
        return;
    }
    snprintf(data, sizeof data, "%03u%03u%d%s", (unsigned)x, (unsigned)y, font, text);
    result = CMD_Exchange("SP03", data, SharedLengthFormGet(), &length);
    if (result == KPM_OK && PP_AnswerBuffer[0] != '0')
        result = ERROR_PARAMETER_INVALID;
    LEAVE(result, status);
}

void WINAPI KPM_SetIdlePrompt(const char *line1, const char *line2, unsigned long *status)
{
    char data[34];
    ENTER(status);
    if (longerThan(line1, 16) || longerThan(line2, 16)) {
        LEAVE(longerThan(line1, 16) ? PP_LENGTH_ERROR(1) : PP_LENGTH_ERROR(2), status);
        return;
    }
    snprintf(data, sizeof data, "%s%c%s", line1, FS, line2);
    LEAVE(CMD_AckOnly("MK07", data), status);
}

void WINAPI KPM_SetProcessPrompt(const char *text, unsigned long *status)
{
    ENTER(status);
    LEAVE(longerThan(text, 16) ? PP_LENGTH_ERROR(1) : CMD_AckOnly("MK08", text), status);
}

void WINAPI KPM_DisplayString(unsigned char line, const char *text, unsigned long *status)
{
    char data[20];
    ENTER(status);
    if (line < 1 || line > 8 || longerThan(text, 16)) {
        LEAVE(line < 1 || line > 8 ? ERROR_LINE_OUT_OF_RANGE : PP_LENGTH_ERROR(2), status);
        return;
    }
    TRACE_Write(1, __func__, __LINE__, "Line:0x%02X|String:%s", line, text);
    snprintf(data, sizeof data, "%c%c%s", '0' + line - 1, GS, text);
    LEAVE(CMD_AckOnly("MK10", data), status);
}

void WINAPI KPM_DisplayRotating(unsigned char count, const char *m1, const char *m2,
                                const char *m3, const char *m4, const char *m5, const char *m6,
                                const char *m7, const char *m8, unsigned long *status)
{
    const char *messages[8] = { m1, m2, m3, m4, m5, m6, m7, m8 };
    /* A message takes up to 16 characters and one separator, hence 17; the count digit, GS and the
       terminator complete the size. */
    char data[2 + 8 * 17 + 1];
    size_t pos;
    int i;
    ENTER(status);
    if (count > 8) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    /* All eight are checked whatever the count. */
    for (i = 0; i < 8; i++) {
        /* Messages beyond the count must therefore be given too, if only as empty strings. The
           code 2 + i is the parameter position: m3 gives 4. */
        if (longerThan(messages[i], 16)) {
            LEAVE(PP_LENGTH_ERROR(2 + i), status);
            return;
        }
    }
    data[0] = (char)('0' + count);
    data[1] = GS;
    pos = 2;
    for (i = 0; i < count; i++) {
        /* The separator goes before each message but the first, so none trails: two messages A and
           B give 2, GS, A, US, B. */
        if (i > 0)
            data[pos++] = US;
        memcpy(data + pos, messages[i], strlen(messages[i]));
        pos += strlen(messages[i]);
    }
    data[pos] = 0;
    LEAVE(CMD_AckOnly("MK11", data), status);
}

void WINAPI KPM_TransactionCompleted(unsigned long *status)
{
    ENTER(status);
    LEAVE(CMD_AckOnly("MK19", ""), status);
}

void WINAPI KPM_QRCode(unsigned long seconds, char kind, unsigned long textLength,
                       const char *text, unsigned long dataLength, const char *qrData,
                       char *result, unsigned long *status)
{
    unsigned long code, length;
    char head[16];
    ENTER(status);
    /* The first failing check decides. The announced lengths must equal the real ones, because the
       head carries them and the two texts follow with nothing between them. */
    if (seconds >= 1000) code = PP_PARAM_ERROR(1);
    else if (kind < '0' || kind > '2') code = PP_PARAM_ERROR(2);
    else if (textLength >= 100) code = PP_PARAM_ERROR(3);
    else if (!text || strlen(text) != textLength) code = PP_LENGTH_ERROR(4);
    else if (dataLength >= 10000) code = PP_PARAM_ERROR(5);
    else if (!qrData || strlen(qrData) != dataLength) code = PP_LENGTH_ERROR(6);
    else code = KPM_OK;
    if (code != KPM_OK) {
        LEAVE(code, status);
        return;
    }
    /* Ten characters: 30 seconds, kind 1, 5 text and 12 data characters give 0301050012. */
    snprintf(head, sizeof head, "%03lu%c%02lu%04lu", seconds, kind, textLength, dataLength);
    snprintf((char *)PP_RequestBuffer, sizeof PP_RequestBuffer, "%s%s%s", head, text, qrData);
    /* The wait is the requested time plus half a second, 30500 ms for 30 seconds, which leaves
       room for an answer at the very end. The normal timeout is restored on both outcomes. */
    PP_ResponseTimeout = seconds * 1000 + 500;
    code = CMD_Exchange("QR01", (const char *)PP_RequestBuffer, SharedLengthFormGet(), &length);
    PP_ResponseTimeout = PP_RESPONSE_TIMEOUT;
    if (code == KPM_OK && result)
        *result = (char)PP_AnswerBuffer[0];
    LEAVE(code, status);
}
