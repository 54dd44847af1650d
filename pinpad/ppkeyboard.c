/* LEDs, beeper, key entry, menus, the keyboard functional test (pending
 * operation, busy bit 0x400) and the hot-key setting. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "pinpad/hpinpad.h"
#include "pinpad/ppcommand.h"
#include "pinpad/ppmessage.h"
#include "pinpad/ppport.h"
#include "pinpad/ppstatus.h"
#include "pinpad/ppuserwait.h"

/* Returns from the enclosing function when entry fails, so LEAVE is not reached then. It expands
   to several statements and declares the frame, so it must stand at block level in a void
   function, after the other locals. */
#define ENTER(status)  PP_FRAME frame; \
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_NORMAL, 0, (status))) return
/* Does not return by itself: an early exit needs its own return after it. */
#define LEAVE(result, status) FRAME_Leave(&frame, (result), (status))

#define MENU_LIMIT_MS   60500
#define KBD_TEST_MS     91000

/* 0 = no beep form known, 2 = the first form was accepted last, 1 = the
 * second. Shared by all channels of the process. */
static unsigned char s_beepForm;

/* LED 0 takes the short form with just the on digit, and LEDs 1 to 4 put their number first: led
   0, on 1 sends "1"; led 3, on 1 sends "31". The range check must come first, because the buffer
   holds two digits and the terminator. */
void WINAPI KPM_SetLED_Opt(unsigned char led, unsigned char on, unsigned long *status)
{
    char data[3];
    unsigned long result;
    ENTER(status);
    if (led > 4 || on > 1) {
        LEAVE(led > 4 ? PP_PARAM_ERROR(1) : PP_PARAM_ERROR(2), status);
        return;
    }
    if (led == 0)
        snprintf(data, sizeof data, "%d", on);
    else
        snprintf(data, sizeof data, "%d%d", led, on);
    result = CMD_AckOnly("PP05", data);
    /* The closing EOT goes out only after the command was acknowledged; a failed command keeps its
       own error. */
    if (result == KPM_OK)
        result = CMD_FinalEot();
    LEAVE(result, status);
}

void WINAPI KPM_SetLED(unsigned char on, unsigned long *status)
{
    unsigned long inner = KPM_OK;
    ENTER(status);
    /* Checked here although the nested call checks it too: there the value is the second
       parameter, so the error would name the wrong position. */
    if (on > 1) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    CMD_NEST();
    /* The nested call reports into a local status, and only the outer frame's LEAVE passes it on
       to the caller. */
    KPM_SetLED_Opt(0, on, &inner);
    LEAVE(inner, status);
}

/* Tries the form accepted last and learns from the answer. With a = 1000 and b = 250 the first
   form sends "0100000025" (b in tenths) and the second "01000000250". If either argument is 0,
   both forms send empty data. */
void WINAPI KPM_Sound(unsigned short a, unsigned short b, unsigned long *status)
{
    char data[16] = "";
    unsigned long result;
    int noData = a == 0 || b == 0;
    ENTER(status);
    if (s_beepForm != 1) {
        if (!noData)
            snprintf(data, sizeof data, "%05u%05u", (unsigned)a, (unsigned)(b / 10));
        result = CMD_AckOnly("PP12", data);
        if (result == KPM_OK) {
            s_beepForm = 2;
            LEAVE(KPM_OK, status);
            return;
        }
        /* Any failure of the first form, not just a refusal, leads on to the second. If that fails
           as well, the state stays 0 and the next call starts with the first form again. */
        s_beepForm = 0;
    }
    if (!noData)
        snprintf(data, sizeof data, "%05u0%05u", (unsigned)a, (unsigned)b);
    result = CMD_AckOnly("PP12", data);
    s_beepForm = result == KPM_OK ? 1 : 0;
    LEAVE(result, status);
}

/* The wait lasts as long as the seconds sent to the device, so 30 gives 30000 ms. The text is left
   untouched on failure, on an empty answer and on a lone EOT, which becomes an error. */
void WINAPI KPM_RequestKBDEntry(unsigned char seconds, char *text, unsigned long *status)
{
    char data[4];
    unsigned long result, length;
    ENTER(status);
    snprintf(data, sizeof data, "%u", (unsigned)seconds);
    result = USER_Wait("MK14", data, "MK15", (unsigned long)seconds * 1000, &length);
    if (result == KPM_OK && length == 1 && PP_AnswerBuffer[0] == PP_EOT)
        result = ERROR_GETTING_PIN_BLOCK;
    else if (result == KPM_OK && length > 0 && text)
        CMD_CopyText(text, PP_AnswerBuffer, length);
    LEAVE(result, status);
}

void WINAPI KPM_IntelligentMenuGen(const char *title, unsigned char count, unsigned char flag,
                                   const char *i1, const char *i2, const char *i3,
                                   const char *i4, const char *i5, const char *i6,
                                   const char *i7, const char *i8, const char *i9,
                                   unsigned char *choice, unsigned long *status)
{
    const char *items[9] = { i1, i2, i3, i4, i5, i6, i7, i8, i9 };
    char data[18 + 16 * 9 + 1];
    unsigned long result, length;
    int i;
    ENTER(status);
    if (!title || strlen(title) > 16) {
        LEAVE(PP_LENGTH_ERROR(1), status);
        return;
    }
    if (count < 2 || count > 9 || flag > 1) {
        LEAVE(count < 2 || count > 9 ? PP_PARAM_ERROR(2) : PP_PARAM_ERROR(3), status);
        return;
    }
    /* Runs from the last item down, so with several bad items the highest number is reported: item
       3 gives 1055. Items beyond count are not looked at and may be null. */
    for (i = count; i >= 1; i--) {
        if (!items[i - 1] || strlen(items[i - 1]) > 16) {
            LEAVE(1052UL + (unsigned long)i, status);
            return;
        }
    }
    /* Fixed layout: title in bytes 0 to 15, count digit at 16, flag digit at 17, then 16 bytes per
       item. The spaces pad short texts, and the terminator is set by hand after the last item, at
       66 for three items. */
    memset(data, ' ', sizeof data);
    memcpy(data, title, strlen(title));
    data[16] = (char)('0' + count);
    data[17] = (char)('0' + flag);
    for (i = 0; i < count; i++)
        memcpy(data + 18 + 16 * i, items[i], strlen(items[i]));
    data[18 + 16 * count] = 0;
    result = USER_Wait("MK25", data, "MK26", MENU_LIMIT_MS, &length);
    if (result != KPM_OK || length == 0)
        ;   /* nobody chose in time: the wait's status stands */
    else if (length == 1 && PP_AnswerBuffer[0] == PP_EOT)
        result = ERROR_GETTING_PIN_BLOCK;
    else if (choice)
        *choice = PP_AnswerBuffer[0] == 'C' ? 0 : (unsigned char)(PP_AnswerBuffer[0] - '0');
    LEAVE(result, status);
}

void WINAPI KPM_KBD_FunctionalTest_Start(unsigned char test, unsigned long *status)
{
    static const char hex[] = "0123456789ABCDEF";
    PP_FRAME frame;
    char data[2];
    unsigned long result;
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_START, PP_BUSY_KBD_TEST, status))
        return;
    /* The frame has already been entered with the busy bit, so even a bad parameter must leave
       through CMD_PendingFinish. */
    if (test > 15) {
        CMD_PendingFinish(&frame, PP_BUSY_KBD_TEST, PP_PARAM_ERROR(1), status);
        return;
    }
    /* Set before the command is sent, so the time the exchange takes counts against the limit. */
    SharedDeadlineSet(GetTickCount() + KBD_TEST_MS);
    data[0] = hex[test];
    data[1] = 0;
    result = CMD_AckOnly("KB01", data);
    /* Success leaves with the busy bits kept, so the test stays pending for the Get and Stop
       calls; failure ends it here. */
    if (result == KPM_OK)
        FRAME_LeaveBusy(&frame, KPM_OK, SharedLIBBusyGet(), status);
    else
        CMD_PendingFinish(&frame, PP_BUSY_KBD_TEST, result, status);
}

void WINAPI KPM_KBD_FunctionalTest_Get(char *key, unsigned long *status)
{
    PP_FRAME frame;
    unsigned long length = 0, result = KPM_OK;
    if (!CMD_PendingGet(&frame, __func__, PP_BUSY_KBD_TEST, "KB01", ERROR_PB_GET_TIMEOUT,
                        &length, &result, status))
        return;
    /* A failure or an empty answer ends the test without storing a key. */
    if (result != KPM_OK || length == 0) {
        CMD_PendingFinish(&frame, PP_BUSY_KBD_TEST, result, status);
        return;
    }
    if (length == 1 && PP_AnswerBuffer[0] == PP_EOT) {
        CMD_PendingFinish(&frame, PP_BUSY_KBD_TEST, ERROR_PB_GET_TIMEOUT, status);
        return;
    }
    if (key)
        *key = (char)PP_AnswerBuffer[0];
    /* Answers above '2' are keys and keep the test pending: '5' returns ERROR_KEY_RETURNED and the
       caller asks again. '0' to '2' end it with KPM_OK, though the character is still stored in
       key. */
    if (PP_AnswerBuffer[0] > '2')
        FRAME_LeaveBusy(&frame, ERROR_KEY_RETURNED, SharedLIBBusyGet(), status);
    else
        CMD_PendingFinish(&frame, PP_BUSY_KBD_TEST, KPM_OK, status);
}

void WINAPI KPM_KBD_FunctionalTest_Stop(unsigned long *status)
{
    PP_FRAME frame;
    unsigned long ignored, inner = KPM_OK;
    char key = 0;
    if (!CMD_PendingStop(&frame, __func__, PP_BUSY_KBD_TEST, status))
        return;
    /* The send status is dropped; the outcome comes from the Get call below, which collects the
       device's answer. */
    PORT_PutByte(PP_EOT, &ignored);
    CMD_NEST();
    KPM_KBD_FunctionalTest_Get(&key, &inner);
    /* Needed even after Get, which leaves the test pending when it returns a key. That key is
       discarded, but Get's status is what the caller sees. */
    CMD_PendingFinish(&frame, PP_BUSY_KBD_TEST, inner, status);
}

void WINAPI KPM_KBD_HotKeyStatus_Get(unsigned char *state, unsigned long *status)
{
    unsigned long result, length;
    ENTER(status);
    if (!state) {
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    result = CMD_Exchange("KB02", "", SharedLengthFormGet(), &length);
    if (result == KPM_OK) {
        /* Four characters are refusals and map to errors, leaving state unwritten; otherwise the
           digit's value is stored, so '1' gives 1. */
        char c = (char)PP_AnswerBuffer[0];
        if (c == '!') result = ERROR_OWNER_LOCKED;
        else if (c == '$') result = ERROR_DEVICE_PENALIZED;
        else if (c == '+') result = ERROR_COMMAND_UPDATE_MODE;
        else if (c == '?') result = ERROR_COMMAND_UNKNOWN;
        else *state = (unsigned char)(c - '0');
    }
    LEAVE(result, status);
}

void WINAPI KPM_KBD_HotKeyStatus_Set(unsigned char state, unsigned long *status)
{
    char data[2] = { (char)('0' + state), 0 };
    ENTER(status);
    /* Just one arm is evaluated, so the digit built above is sent only for states 0 and 1. */
    LEAVE(state > 1 ? PP_PARAM_ERROR(1) : CMD_AckOnly("KB02", data), status);
}
