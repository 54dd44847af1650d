/* Magnetic-card reads (blocking, and pending with busy bit 0x20) and the
 * encrypted card-track read "CR01" (pending, busy bit 0x200). */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "pinpad/hpinpad.h"
#include "pinpad/ppcommand.h"
#include "pinpad/ppmessage.h"
#include "pinpad/ppport.h"
#include "pinpad/ppstatus.h"
#include "pinpad/pptrace.h"
#include "pinpad/ppuserwait.h"

/* Reads card tracks from the pinpad in three ways: one blocking call, a pending read split into
   start, get and stop, and a pending encrypted read split the same way. A start sends the command;
   a get empties the outputs, asks CMD_PendingGet for the answer, decodes it and closes with
   CMD_PendingFinish; a stop sends EOT to end the read. The two families of plain pending calls
   share magneticGet, magneticStop and one busy bit. The decoders work on the shared
   PP_AnswerBuffer, and splitting a track list overwrites its separators, so such an answer can be
   decoded just once. */
#define ENTER(status)  PP_FRAME frame; \
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_NORMAL, 0, (status))) return
/* Uses the frame variable that ENTER declares, so both must stand in the same scope. ENTER holds a
   bare return and therefore fits void functions only. */
#define LEAVE(result, status) FRAME_Leave(&frame, (result), (status))

#define US 0x1F

/* Clears only the first byte, and a track the caller does not want may be NULL. The readers call
   this before anything can fail, so an early return leaves no old track text behind. */
static void emptyTracks(char *t1, char *t2, char *t3)
{
    if (t1) t1[0] = 0;
    if (t2) t2[0] = 0;
    if (t3) t3[0] = 0;
}

/* Copies up to the first NUL, which is why a track list is split before copying. No size is
   passed, so the caller's buffer must hold the whole track and its NUL. */
static void copyTrack(char *out, const unsigned char *from)
{
    if (out)
        strcpy(out, (const char *)from);
}

/* The tracks themselves never reach the trace: only their lengths. */
static void traceTracks(const char *name, const char *t1, const char *t2, const char *t3)
{
    TRACE_Write(1, name, __LINE__, "T1:[%u]\n  T2:[%u]\n  T3:[%u]",
                (unsigned)(t1 ? strlen(t1) : 0), (unsigned)(t2 ? strlen(t2) : 0),
                (unsigned)(t3 ? strlen(t3) : 0));
}

/* Splits a track list (entries: US, track digit, skip characters, text)
 * found in the answer buffer from position first on. starts[k] stays 0
 * for a track that never appears. */
static void splitTrackList(unsigned long first, unsigned long length, unsigned long skip,
                           unsigned long starts[3])
{
    unsigned long i = first;
    starts[0] = starts[1] = starts[2] = 0;
    while (i < length && PP_AnswerBuffer[i]) {
        if (PP_AnswerBuffer[i] == US) {
            unsigned char digit = PP_AnswerBuffer[i + 1];
            /* Overwriting the separator ends the text of the entry before it, so each track
               becomes a string of its own inside the buffer. */
            PP_AnswerBuffer[i] = 0;
            if (digit >= '1' && digit <= '3') {
                /* With skip 3 and a separator at 1, the text starts at 1 + 2 + 3 = 6. An entry cut
                   short points at length, where the final NUL makes it an empty string. */
                starts[digit - '1'] = i + 2 + skip < length ? i + 2 + skip : length;
                i += 2;
            } else {
                i += 2;
            }
            continue;
        }
        i++;
    }
    PP_AnswerBuffer[length] = 0;
}

/* Decodes an "MS06" answer; eotStatus is the status for "no card read". */
static unsigned long decodeMagnetic(const char *name, unsigned long length,
                                    unsigned long eotStatus, char *t1, char *t2, char *t3)
{
    char *tracks[3] = { t1, t2, t3 };
    unsigned long starts[3];
    int k;
    /* An empty answer counts as success; the tracks stay as the caller emptied them. */
    if (length == 0)
        return KPM_OK;
    if (length == 1 && PP_AnswerBuffer[0] == PP_EOT)
        return eotStatus;
    if (PP_AnswerBuffer[0] == US) {
        splitTrackList(0, length, 0, starts);
        for (k = 0; k < 3; k++) {
            if (!tracks[k])
                continue;
            /* For a missing track starts[k] is 0, and position 0 held the first separator, now
               NUL, so the copy is empty. */
            copyTrack(tracks[k], PP_AnswerBuffer + starts[k]);
            /* The last character of a track is dropped; the test keeps an empty track from being
               written at index -1. */
            if (tracks[k][0])
                tracks[k][strlen(tracks[k]) - 1] = 0;
        }
        traceTracks(name, t1, t2, t3);
        return KPM_OK;
    }
    /* An answer without separators is taken as track 2 alone if its length is 8 more than a
       multiple of 32, such as 40 or 72. */
    if (length > 32 && length % 32 == 8) {
        copyTrack(t2, PP_AnswerBuffer);
        return KPM_OK;
    }
    return ERROR_READ_MSR;
}

void WINAPI KPM_DisplaySwipeCard(unsigned long *status)
{
    ENTER(status);
    LEAVE(CMD_AckOnly("MS02", ""), status);
}

void WINAPI KPM_ActivateCardReader(unsigned char mode, unsigned long *status)
{
    char data[2] = { (char)('0' + mode), 0 };
    ENTER(status);
    /* Only one branch is evaluated, so a mode above 4 is refused without sending MS01. */
    LEAVE(mode > 4 ? PP_PARAM_ERROR(1) : CMD_AckOnly("MS01", data), status);
}

void WINAPI KPM_IgnoreCardSwipe(unsigned long *status)
{
    ENTER(status);
    LEAVE(CMD_AckOnly("MS07", ""), status);
}

void WINAPI KPM_ReadMagCard(unsigned char seconds, char *t1, char *t2, char *t3,
                            unsigned long *status)
{
    char data[4];
    unsigned long result, length;
    emptyTracks(t1, t2, t3);
    {
        ENTER(status);
        snprintf(data, sizeof data, "%u", (unsigned)seconds);
        result = USER_Wait("MS05", data, "MS06", (unsigned long)seconds * 1000, &length);
        /* A lone EOT is reported as a port time-out here, while magneticGet reports
           ERROR_READMAG_TIMEOUT for it. */
        if (result == KPM_OK)
            result = decodeMagnetic(__func__, length, ERROR_PORT_TIMEOUT, t1, t2, t3);
        LEAVE(result, status);
    }
}

void WINAPI KPM_ReadMagCard_Start(unsigned char seconds, unsigned long *status)
{
    char data[4];
    snprintf(data, sizeof data, "%u", (unsigned)seconds);
    CMD_PendingStart(__func__, PP_BUSY_MAGNETIC, (unsigned long)seconds * 1000, "MS05", data,
                     status);
}

static void magneticGet(const char *name, char *t1, char *t2, char *t3, unsigned long *status)
{
    PP_FRAME frame;
    unsigned long length = 0, result = KPM_OK;
    emptyTracks(t1, t2, t3);
    if (!CMD_PendingGet(&frame, name, PP_BUSY_MAGNETIC, "MS06", ERROR_READMAG_TIMEOUT, &length,
                        &result, status))
        return;
    if (result == KPM_OK)
        result = decodeMagnetic(name, length, ERROR_READMAG_TIMEOUT, t1, t2, t3);
    CMD_PendingFinish(&frame, PP_BUSY_MAGNETIC, result, status);
}

static void magneticStop(const char *name, unsigned long *status)
{
    PP_FRAME frame;
    unsigned long result;
    unsigned char b = 0;
    if (!CMD_PendingStop(&frame, name, PP_BUSY_MAGNETIC, status))
        return;
    PORT_PutByte(PP_EOT, &result);
    if (result == KPM_OK) {
        PORT_GetByte(&b, 2000, &result);
        /* The device has 2000 ms to answer with an EOT of its own; silence or another byte gives
           the same error. The operation is finished below in either case. */
        result = result == KPM_OK && b == PP_EOT ? KPM_OK : ERROR_MISSING_FINAL_EOT;
    }
    CMD_PendingFinish(&frame, PP_BUSY_MAGNETIC, result, status);
}

void WINAPI KPM_ReadMagCard_Get(char *t1, char *t2, char *t3, unsigned long *status)
{
    magneticGet(__func__, t1, t2, t3, status);
}

void WINAPI KPM_ReadMagCard_Stop(unsigned long *status)
{
    magneticStop(__func__, status);
}

void WINAPI KPM_MSC_Read_Start(unsigned long milliseconds, unsigned long *status)
{
    char data[12];
    if (milliseconds > 1000000) {
        ENTER(status);
        LEAVE(PP_PARAM_ERROR(1), status);
        return;
    }
    /* Short values are padded to six digits: 5000 goes out as 005000, whereas
       KPM_ReadMagCard_Start sends unpadded seconds under the same code. */
    snprintf(data, sizeof data, "%06lu", milliseconds);
    CMD_PendingStart(__func__, PP_BUSY_MAGNETIC, milliseconds, "MS05", data, status);
}

void WINAPI KPM_MSC_Read_Get(char *t1, char *t2, char *t3, unsigned long *status)
{
    magneticGet(__func__, t1, t2, t3, status);
}

void WINAPI KPM_MSC_Read_Stop(unsigned long *status)
{
    magneticStop(__func__, status);
}

/* ---- encrypted tracks --------------------------------------------------- */

static unsigned long encryptedChecks(unsigned short seconds, unsigned char p2, unsigned char p3,
                                     unsigned char p4, char p5, unsigned char p6,
                                     unsigned char keyForm, const char *key)
{
    /* Exact key lengths for forms 1 to 3, where an empty key passes too. Form 0 takes up to 48
       characters and does not use its entry. */
    static const size_t keyLength[4] = { 0, 48, 32, 16 };
    size_t n = key ? strlen(key) : 0;
    if (seconds < 1 || seconds > 600) return PP_PARAM_ERROR(1);
    if (p2 > 7) return PP_PARAM_ERROR(2);
    if (p3 != 0 && p3 != 1 && p3 != 2 && p3 != 11) return PP_PARAM_ERROR(3);
    if (p4 > 1) return PP_PARAM_ERROR(4);
    if (!((p5 >= '0' && p5 <= '9') || (p5 >= 'A' && p5 <= 'F'))) return PP_PARAM_ERROR(5);
    if (p6 > 49) return PP_PARAM_ERROR(6);
    /* Must come before the length test, which uses keyForm as an index into four entries. */
    if (keyForm > 3) return PP_PARAM_ERROR(7);
    /* A form-0 key longer than the 48-character field is refused too. */
    if (keyForm == 0 ? n > 48 : (n != 0 && n != keyLength[keyForm])) return PP_LENGTH_ERROR(8);
    return KPM_OK;
}

void WINAPI KPM_CARD_Tracks_Encrypted_Start(unsigned short seconds, unsigned char p2,
                                            unsigned char p3, unsigned char p4, char p5,
                                            unsigned char p6, unsigned char keyForm,
                                            const char *key, unsigned long *status)
{
    PP_FRAME frame;
    char data[64];
    unsigned long result;
    if (!FRAME_EnterMode(&frame, __func__, __LINE__, PP_FRAME_START, PP_BUSY_TRACKS, status))
        return;
    result = encryptedChecks(seconds, p2, p3, p4, p5, p6, keyForm, key);
    if (result == KPM_OK) {
        /* KPM_CARD_Tracks_Encrypted_Stop compares the clock with this deadline; for 30 seconds it
           lies 30500 ms ahead. */
        SharedDeadlineSet(GetTickCount() + (DWORD)seconds * 1000 + 500);
        /* Writes exactly 10 characters and a NUL. Seconds 30, p2 1, p3 11, p4 0, p5 '5', p6 7 and
           key form 0 give 0301B05070. */
        snprintf(data, 11, "%03u%d%c%d%c%02d%d", (unsigned)seconds, p2, p3 == 11 ? 'B' : '0' + p3,
                 p4, p5, p6, keyForm);
        /* The key field fills positions 10 to 57 and is padded with blanks, overwriting the NUL
           from snprintf. encryptedChecks has already limited the key to 48 characters. */
        memset(data + 10, ' ', 48);
        if (key)
            memcpy(data + 10, key, strlen(key));
        data[58] = 0;
        MESSAGE_Send("CR01", (const unsigned char *)data, 58, 1, &result);
        /* The buffer held the key, and a plain memset just before it goes out of use could be
           optimised away. */
        SecureZeroMemory(data, sizeof data);
    }
    if (result == KPM_OK)
        FRAME_LeaveBusy(&frame, KPM_OK, SharedLIBBusyGet(), status);
    else
        FRAME_LeaveBusy(&frame, result, 0, status);
}

static unsigned long decodeEncrypted(const char *name, unsigned long length, char *t1, char *t2,
                                     char *t3)
{
    char *tracks[3] = { t1, t2, t3 };
    unsigned long starts[3];
    int k;
    char c;
    if (length == 0 || (length == 1 && PP_AnswerBuffer[0] == PP_EOT))
        return ERROR_READMAG_TIMEOUT;
    c = (char)PP_AnswerBuffer[0];
    if (c == '0') {
        /* Without a separator after the '0', the rest of the answer is track 2 alone. */
        if (PP_AnswerBuffer[1] != US) {
            copyTrack(t2, PP_AnswerBuffer + 1);
            return KPM_OK;
        }
        splitTrackList(1, length, 3, starts);
        /* Position 0 holds the '0' result character here, so a missing track must be skipped:
           copying from start 0 would yield "0". No last character is dropped, unlike in
           decodeMagnetic. */
        for (k = 0; k < 3; k++)
            if (tracks[k] && starts[k])
                copyTrack(tracks[k], PP_AnswerBuffer + starts[k]);
        traceTracks(name, t1, t2, t3);
        return KPM_OK;
    }
    /* Maps the digit onto consecutive status values, so '3' becomes 1077. */
    if (c >= '1' && c <= '8') return 1074UL + (unsigned long)(c - '0');
    if (c == 'A') return ERROR_READ_ABORTED;
    if (c == 'C' || c == 'K') return ERROR_READ_CANCEL;
    if (c == 'E') return ERROR_DEVICE_GENERAL;
    if (c == 'T') return ERROR_READMAG_TIMEOUT;
    if (c == 'X') return ERROR_READ_FORCE_CHIP_INSERTION;
    return ERROR_READ_MSR;
}

void WINAPI KPM_CARD_Tracks_Encrypted_Get(char *t1, char *t2, char *t3, unsigned long *status)
{
    PP_FRAME frame;
    unsigned long length = 0, result = KPM_OK;
    emptyTracks(t1, t2, t3);
    if (!CMD_PendingGet(&frame, __func__, PP_BUSY_TRACKS, "CR01", ERROR_READMAG_TIMEOUT, &length,
                        &result, status))
        return;
    if (result == KPM_OK)
        result = decodeEncrypted(__func__, length, t1, t2, t3);
    CMD_PendingFinish(&frame, PP_BUSY_TRACKS, result, status);
}

void WINAPI KPM_CARD_Tracks_Encrypted_Stop(unsigned long *status)
{
    PP_FRAME frame;
    unsigned long result;
    if (!CMD_PendingStop(&frame, __func__, PP_BUSY_TRACKS, status))
        return;
    /* The signed difference keeps the comparison right when the tick counter wraps. Past the
       deadline the read is closed as timed out and no EOT is sent. */
    if ((LONG)(GetTickCount() - (DWORD)SharedDeadlineGet()) > 0) {
        CMD_PendingFinish(&frame, PP_BUSY_TRACKS, ERROR_READMAG_TIMEOUT, status);
        return;
    }
    PORT_PutByte(PP_EOT, &result);
    /* The answer is received to complete the exchange, but its tracks are not decoded or handed to
       the caller. */
    if (result == KPM_OK)
        MESSAGE_Receive("CR01", PP_AnswerBuffer, sizeof PP_AnswerBuffer, &result);
    CMD_PendingFinish(&frame, PP_BUSY_TRACKS, result, status);
}
