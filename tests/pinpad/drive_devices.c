/* Driver commands for the display, keyboard, magnetic-card, device
 * information, PIN, chip-card and contactless exports and the host-side
 * cryptographic routines. Each prints one line "<command> status=<n> ...". */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pinpad/hpinpad.h"
#include "pinpad/hpinpad_device.h"
#include "pinpad/pphostcrypto.h"
#include "pinpad/ppshared.h"
#include "pinpad/pptrace.h"
#include "pinpad/ppdevinfo.h"

#include "drive_common.h"
#include "drive_devices.h"

/* Same "-" convention as DRIVE_Text, but without a copy or escape decoding: the export receives
   the command-line string itself. */
static const char *text(const char *a)
{
    return strcmp(a, "-") == 0 ? NULL : a;
}

/* Spaces in the data come out as \x20, so a space in the output line always separates fields. */
static void put(const char *label, const void *data, unsigned long length)
{
    printf(" %s=", label);
    DRIVE_PrintBytes(data, length);
}

static void putText(const char *label, const char *t)
{
    put(label, t, (unsigned long)strlen(t));
}

/* Base 0 accepts 16 and 0x10 alike and reads a leading zero as octal. The cast keeps the low byte,
   so 256 becomes 0. */
static unsigned char u8(const char *a) { return (unsigned char)strtoul(a, NULL, 0); }
static unsigned short u16(const char *a) { return (unsigned short)strtoul(a, NULL, 0); }

/* Each count is both the number of arguments DRIVE_RunCommands skips and the number it guarantees.
   A handler may index a[] only below it: pincapture has 29 and reads up to a[28]. A new command
   needs an entry here and a branch in one of the run functions. */
static const struct { const char *name; int args; } s_commands[] = {
    { "des", 6 }, { "aes", 3 }, { "sha", 1 }, { "b64", 3 }, { "xorhex", 2 }, { "rsa", 3 },
    { "rand", 1 }, { "dukpt", 4 }, { "tagparse", 1 }, { "tracks", 1 }, { "hexcheck", 1 },
    { "decansi", 4 }, { "decdukpt", 5 }, { "decmsr", 6 }, { "decmsrrace", 3 },
    { "keymap", 0 }, { "keymapget", 2 }, { "ksn", 2 }, { "pinstart", 15 }, { "pinget", 14 },
    { "pinclear", 0 }, { "pinstop", 0 }, { "pincapture", 29 },
    { "cleardisp", 0 }, { "lcdscreen", 1 }, { "lcdclear", 0 }, { "lcdstr", 4 }, { "idle", 2 },
    { "lines4", 5 }, { "fmttext", 4 }, { "imgdisp", 5 }, { "logimgdisp", 5 }, { "backlight", 1 },
    { "process", 1 }, { "dispstr", 2 }, { "rotating", 9 }, { "txdone", 0 }, { "qr", 6 },
    { "led", 1 }, { "ledopt", 2 }, { "sound", 2 }, { "kbdentry", 1 }, { "menu", 12 },
    { "kbdstart", 1 }, { "kbdget", 0 }, { "kbdstop", 0 }, { "hotget", 0 }, { "hotset", 1 },
    { "swipe", 0 }, { "activate", 1 }, { "ignore", 0 }, { "readmag", 1 }, { "magstart", 1 },
    { "magget", 0 }, { "magstop", 0 }, { "mscstart", 1 }, { "mscget", 0 }, { "mscstop", 0 },
    { "encstart", 8 }, { "encget", 0 }, { "encstop", 0 },
    { "getinfo", 1 }, { "modinfo", 1 }, { "procid", 0 }, { "hashes", 1 },
    { "frameinfo", 1 }, { "sealinfo", 1 },
    { "initsmc", 1 }, { "checksmc", 1 }, { "resetsmc", 1 }, { "apdu", 2 }, { "smctracks", 3 },
    { "tags", 3 }, { "aids", 1 },
    { "mfact", 0 }, { "mfauth", 4 }, { "mfread", 3 }, { "mfwrite", 3 }, { "mfvalue", 4 },
    { "mfcfgget", 1 }, { "mfcfgset", 4 }, { "mfkey", 3 }, { "dllexports", 1 },
    { "pcstart", 2 }, { "pcfinish", 3 }, { "pcissuer", 5 }, { "pcstop", 0 },
};

/* The -1 for an unknown name is what makes DRIVE_RunCommands print "bad command" and stop. */
int DEVICES_Arity(const char *command)
{
    size_t i;
    for (i = 0; i < sizeof s_commands / sizeof s_commands[0]; i++)
        if (strcmp(s_commands[i].name, command) == 0)
            return s_commands[i].args;
    return -1;
}

/* Output buffers shared by the handlers and kept between commands, so a handler presets what it
   prints; otherwise an earlier command's text could show. The race threads use their own heap
   buffers instead. */
static char t1[PP_BUFFER_SIZE], t2[PP_BUFFER_SIZE], t3[PP_BUFFER_SIZE];

/* Two threads decrypt tracks of their own, over and over, with the same key;
 * each result is compared with the one the thread got alone first. */
typedef struct TRACK_RACE {
    /* Shared by both threads, which only read it. */
    const char *key;
    unsigned long length;
    unsigned iterations;
    /* Fills the whole track and differs between the threads, so data crossing from one to the
       other changes the result. */
    char digit;
    /* Written only by the owning thread and read after both have ended, so it needs no lock. */
    unsigned mismatches;
    HANDLE go;
} TRACK_RACE;

/* Decrypts in place, so track must hold length + 1 bytes. The status is not looked at; only the
   resulting bytes count. */
static void raceTrack(const TRACK_RACE *race, char *track)
{
    unsigned long st;
    /* The previous round left its result in this buffer, so the input is rebuilt each time to keep
       the rounds comparable. */
    memset(track, race->digit, race->length);
    track[race->length] = 0;
    KPM_Decrypt_MSR_ANSI0(0, NULL, race->key, NULL, track, NULL, &st);
}

static DWORD WINAPI raceThread(LPVOID parameter)
{
    TRACK_RACE *race = parameter;
    char *alone = malloc(race->length + 1), *track = malloc(race->length + 1);
    unsigned i;
    /* The reference is made before waiting on go, so the counted rounds start only once
       runTrackRace sets the event. */
    raceTrack(race, alone);
    WaitForSingleObject(race->go, INFINITE);
    for (i = 0; i < race->iterations; i++) {
        raceTrack(race, track);
        /* Compares exactly length bytes rather than text, because decrypted data may contain a
           zero byte. */
        if (memcmp(track, alone, race->length) != 0)
            race->mismatches++;
    }
    free(alone);
    free(track);
    return 0;
}

static void runTrackRace(const char *key, unsigned long length, unsigned iterations)
{
    TRACK_RACE races[2] = { { key, length, iterations, '1', 0, NULL },
                            { key, length, iterations, '8', 0, NULL } };
    /* Manual reset, so one SetEvent releases both threads. An auto-reset event would release just
       one, and the wait for both would never end. */
    HANDLE go = CreateEventA(NULL, TRUE, FALSE, NULL), threads[2];
    int i;
    for (i = 0; i < 2; i++) {
        /* Stored before the thread is created, since the thread reads it from the structure. */
        races[i].go = go;
        threads[i] = CreateThread(NULL, 0, raceThread, &races[i], 0, NULL);
    }
    SetEvent(go);
    /* Both threads must have ended before their counts are added and before the races array on
       this stack goes away. */
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    for (i = 0; i < 2; i++)
        CloseHandle(threads[i]);
    CloseHandle(go);
    printf("decmsrrace mismatches=%u\n", races[0].mismatches + races[1].mismatches);
}

/* Returns 1 when the command was its own and 0 otherwise, which lets DEVICES_Run try the next
   handler. The branches leave the line open and the shared newline at the end closes it. */
static int runHost(const char *c, char **a)
{
    unsigned long st = 0;
    unsigned char bin[1024], out[1024];
    if (strcmp(c, "des") == 0) {
        /* encrypt mode keytype key iv input, all hexadecimal text */
        unsigned long n = (unsigned long)strlen(a[5]);
        /* The length passed is in hexadecimal characters, and the output is taken to be as long as
           the input, hence the terminator at n. A "-" for the iv passes null. */
        st = HOST_DesCrypt(1, atoi(a[0]), atoi(a[1]), atoi(a[2]), a[3], text(a[4]), n, a[5], t1);
        t1[n] = 0;
        printf("des status=%lu", st);
        putText("out", st ? "" : t1);
    } else if (strcmp(c, "aes") == 0) {
        unsigned char key[32], iv[16];
        /* Two digits make one byte: 32 digits give n = 16. HEX_ToBinary takes its count in digits,
           so 64 fills the 32-byte key and 32 the iv. The input may have at most 2048 digits, the
           size of bin. */
        int n = (int)strlen(a[2]) / 2;
        HEX_ToBinary(a[0], key, 64);
        HEX_ToBinary(a[1], iv, 32);
        HEX_ToBinary(a[2], bin, 2 * n);
        st = HOST_AesCbc(key, iv, (unsigned long)n, bin, out);
        HEX_FromBinary(out, t1, 2 * n);
        t1[2 * n] = 0;
        printf("aes status=%lu", st);
        putText("out", t1);
    } else if (strcmp(c, "sha") == 0) {
        /* Hashes the argument's characters as typed; hexadecimal text is not decoded first. The
           32-byte digest then becomes 64 digits. */
        st = HOST_Sha256((unsigned long)strlen(a[0]), (const unsigned char *)a[0], out);
        HEX_FromBinary(out, t1, 64);
        t1[64] = 0;
        printf("sha status=%lu", st);
        putText("out", t1);
    } else if (strcmp(c, "b64") == 0) {
        /* type input capacity; type 0 input is plain text */
        unsigned long capacity = strtoul(a[2], NULL, 10);
        int type = atoi(a[0]);
        unsigned long n = (unsigned long)strlen(a[1]);
        memset(t1, 0, 64);
        /* For type 2 the length is given as half the characters, so 8 characters are passed as 4;
           the other types pass the full count. capacity goes in as the room available and is
           replaced by the call. */
        st = HOST_Base64(type, type == 2 ? n / 2 : n, a[1], &capacity, t1);
        printf("b64 status=%lu capacity=%lu", st, capacity);
        /* Type 1 output is printed by its returned length, so zero bytes inside it appear as \x00
           instead of ending the text. */
        if (type == 1)
            put("out", t1, st == 0 ? capacity : 0);
        else
            putText("out", t1);
    } else if (strcmp(c, "xorhex") == 0) {
        /* The first operand alone sets the length, so the second must have at least as many
           characters. */
        unsigned long n = (unsigned long)strlen(a[0]);
        st = HOST_XorHex(n, a[0], a[1], t1);
        t1[n] = 0;
        printf("xorhex status=%lu", st);
        putText("out", t1);
    } else if (strcmp(c, "rsa") == 0) {
        unsigned char m[512], e[16];
        /* Digit counts are halved into byte counts. The local buffers limit the arguments to 2048,
           1024 and 32 digits. */
        int xi = (int)strlen(a[0]) / 2, mi = (int)strlen(a[1]) / 2, ei = (int)strlen(a[2]) / 2;
        HEX_ToBinary(a[0], bin, 2 * xi);
        HEX_ToBinary(a[1], m, 2 * mi);
        HEX_ToBinary(a[2], e, 2 * ei);
        st = HOST_RsaPublic((unsigned long)xi, bin, (unsigned long)mi, m, (unsigned long)ei, e, out);
        HEX_FromBinary(out, t1, 2 * mi);
        /* On failure the terminator goes to the front and the output prints as empty; on success
           it follows the 2 * mi digits. */
        t1[st ? 0 : 2 * mi] = 0;
        printf("rsa status=%lu", st);
        putText("out", t1);
    } else if (strcmp(c, "rand") == 0) {
        /* Two draws: both given, they differ, and neither is all zero. */
        unsigned long n = strtoul(a[0], NULL, 10), i, zero1 = 1, zero2 = 1, second;
        st = HOST_RandomBytes(n, bin);
        second = HOST_RandomBytes(n, out);
        /* Each flag starts at 1 and survives only if every byte of its draw is zero. For n = 0 the
           loop does not run, giving differ=0 zero=1; n may be at most 1024. */
        for (i = 0; i < n; i++) {
            zero1 &= bin[i] == 0;
            zero2 &= out[i] == 0;
        }
        /* Random bytes cannot be matched against an expected line, so only facts about them are
           printed. */
        if (st == 0 && second == 0)
            printf("rand status=0 differ=%d zero=%lu", memcmp(bin, out, n) != 0, zero1 | zero2);
        else
            printf("rand status=%lu second=%lu", st, second);
    } else if (strcmp(c, "dukpt") == 0) {
        unsigned long n = (unsigned long)strlen(a[3]);
        st = HOST_DukptDecryptBdk(atoi(a[0]), a[1], a[2], n, a[3], t1);
        t1[n] = 0;
        printf("dukpt status=%lu", st);
        putText("out", st ? "" : t1);
    } else if (strcmp(c, "tagparse") == 0) {
        unsigned int tag = 0;
        unsigned long length = 0;
        const char *next = NULL;
        /* The result is the known flag, not a status, so status=0 is fixed text. The value is
           printed only when the tag was known. */
        int r = SMC_TagParse(a[0], &tag, &length, t1, sizeof t1, &next);
        printf("tagparse status=0 known=%d tag=%X len=%lu", r, tag, length);
        putText("value", r ? t1 : "");
    } else if (strcmp(c, "tracks") == 0) {
        /* "-" resets, "!" is the end-of-data mark. */
        char record[512];
        /* Builds a writable copy of at most 511 characters: "!" becomes the single byte 0x01 and
           "-" an empty record. */
        snprintf(record, sizeof record, "%s", strcmp(a[0], "!") == 0 ? "\x01" : strcmp(a[0], "-") == 0 ? "" : a[0]);
        t1[0] = t2[0] = 0;
        SMC_RecordTracks(record, t1, t2, &st);
        printf("tracks status=%lu", st);
        putText("t1", t1);
        putText("t2", t2);
    } else if (strcmp(c, "hexcheck") == 0) {
        unsigned char raw[64];
        unsigned long n = 0;
        const char *p = a[0];
        while (*p && n < sizeof raw) {   /* \xHH escapes */
            if (p[0] == '\\' && p[1] == 'x') {
                char h[3] = { p[2], p[3], 0 };
                raw[n++] = (unsigned char)strtoul(h, NULL, 16);
                p += 4;
            } else {
                raw[n++] = (unsigned char)*p++;
            }
        }
        /* raw has no terminator and may contain zero bytes, so the count is passed along with it. */
        printf("hexcheck status=0 mode=%d", SMC_HexCheck((const char *)raw, n));
    } else {
        return 0;
    }
    printf("\n");
    return 1;
}

/* Same return convention as runHost. Several outputs get a marker value before the call, so the
   printed line also tells whether the export wrote them. */
static int runPin(const char *c, char **a)
{
    unsigned long st = 0;
    unsigned char n = 0;
    char r = '?';
    if (strcmp(c, "decansi") == 0) {
        /* If the export writes no PIN, the line reads pin=unset, which differs from an empty PIN. */
        strcpy(t1, "unset");
        KPM_Decrypt_PINBlock_ANSI0(a[0], a[1], a[2], a[3], &n, t1, &st);
        printf("decansi status=%lu len=%d", st, n);
        putText("pin", t1);
    } else if (strcmp(c, "decdukpt") == 0) {
        strcpy(t1, "unset");
        KPM_Decrypt_PINBlock_DUKPT(a[0], a[1], u8(a[2]), a[3], a[4], &n, t1, &st);
        printf("decdukpt status=%lu len=%d", st, n);
        putText("pin", t1);
    } else if (strcmp(c, "decmsr") == 0) {
        /* The tracks are decrypted in place, so the arguments are copied to writable buffers
           first. An argument of "-" passes null, yet its copy stays in the buffer and prints as
           "-". */
        snprintf(t1, sizeof t1, "%s", a[3]);
        snprintf(t2, sizeof t2, "%s", a[4]);
        snprintf(t3, sizeof t3, "%s", a[5]);
        KPM_Decrypt_MSR_ANSI0(u8(a[0]), text(a[1]), a[2], strcmp(a[3], "-") ? t1 : NULL,
                              strcmp(a[4], "-") ? t2 : NULL, strcmp(a[5], "-") ? t3 : NULL, &st);
        printf("decmsr status=%lu", st);
        put("t1", t1, (unsigned long)strlen(t1));
        put("t2", t2, (unsigned long)strlen(t2));
    } else if (strcmp(c, "decmsrrace") == 0) {
        /* master-key track-characters iterations */
        runTrackRace(a[0], strtoul(a[1], NULL, 10), (unsigned)strtoul(a[2], NULL, 10));
        /* runTrackRace has already printed a complete line, so the shared newline below is
           bypassed. */
        return 1;
    } else if (strcmp(c, "keymap") == 0) {
        memset(t1, 0, 256);
        KPM_GetKeyMap(t1, &st);
        printf("keymap status=%lu", st);
        putText("map", t1);
    } else if (strcmp(c, "keymapget") == 0) {
        memset(t1, 0, 256);
        KPM_KeyMapGet(strtoul(a[0], NULL, 10), atol(a[1]), t1, &st);
        /* The busy state is read after the call has returned, so the line shows what the call left
           behind. */
        printf("keymapget status=%lu busy=%ld", st, (long)SharedLIBBusyGet());
        putText("map", t1);
    } else if (strcmp(c, "ksn") == 0) {
        strcpy(t1, "unset");
        KPM_GetKeyKSN(u8(a[0]), u8(a[1]), t1, &st);
        printf("ksn status=%lu", st);
        putText("ksn", t1);
    } else if (strcmp(c, "pinstart") == 0) {
        KPM_StartPINBlock(u8(a[0]), u8(a[1]), u8(a[2]), u8(a[3]), u16(a[4]), u8(a[5]), u8(a[6]),
                          u8(a[7]), text(a[8]), u8(a[9]), text(a[10]), u8(a[11]), text(a[12]),
                          u8(a[13]), text(a[14]), &r, &st);
        /* r is printed as a number, so a result the export never set shows as 63, the code of '?'. */
        printf("pinstart status=%lu result=%d busy=%ld", st, r, (long)SharedLIBBusyGet());
    } else if (strcmp(c, "pinget") == 0 || strcmp(c, "pincapture") == 0) {
        char **g = a;
        memset(t1, 0, 64);
        memset(t2, 0, 64);
        /* The fourth letter separates pincapture from pinget, the only two names that get here. */
        if (c[3] == 'c') {
            /* The arguments are those of pinstart followed by those of pinget: a[0] to a[14] match
               the first, and a[15] to a[28] match g[0] to g[13], so a[20][0] here is g[5][0]
               below. 15 + 14 gives the 29 in the table. */
            KPM_CapturePINBlock(u8(a[0]), u8(a[1]), u8(a[2]), u8(a[3]), u16(a[4]), u8(a[5]),
                                u8(a[6]), u8(a[7]), text(a[8]), u8(a[9]), text(a[10]), u8(a[11]),
                                text(a[12]), u8(a[13]), text(a[14]), u8(a[15]), u8(a[16]),
                                u8(a[17]), text(a[18]), u8(a[19]), a[20][0], u8(a[21]),
                                text(a[22]), u8(a[23]), u8(a[24]), u8(a[25]), text(a[26]),
                                u8(a[27]), text(a[28]), &r, &n, t1, t2, &st);
        } else {
            KPM_GetPINBlock(u8(g[0]), u8(g[1]), u8(g[2]), text(g[3]), u8(g[4]), g[5][0], u8(g[6]),
                            text(g[7]), u8(g[8]), u8(g[9]), u8(g[10]), text(g[11]), u8(g[12]),
                            text(g[13]), &r, &n, t1, t2, &st);
        }
        printf("%s status=%lu result=%d number=%d busy=%ld", c, st, r, n,
               (long)SharedLIBBusyGet());
        putText("block", t1);
        putText("ksn", t2);
    } else if (strcmp(c, "pinclear") == 0 || strcmp(c, "pinstop") == 0) {
        /* The fourth letter is 'c' in pinclear and 's' in pinstop. */
        if (c[3] == 'c')
            KPM_ClearPINBlock(&st);
        else
            KPM_StopPINBlock(&st);
        printf("%s status=%lu busy=%ld", c, st, (long)SharedLIBBusyGet());
    } else {
        return 0;
    }
    printf("\n");
    return 1;
}

/* Commands that yield nothing but a status fall through to the common line at the end. Those with
   further outputs print their own line and return at once. */
static int runDisplay(const char *c, char **a)
{
    unsigned long st = 0;
    if (strcmp(c, "cleardisp") == 0) KPM_ClearDisplay(&st);
    else if (strcmp(c, "lcdscreen") == 0) KPM_LCD_Screen(u8(a[0]), &st);
    else if (strcmp(c, "lcdclear") == 0) KPM_LCD_Clear(&st);
    else if (strcmp(c, "lcdstr") == 0) KPM_LCD_DisplayString(u16(a[0]), u16(a[1]), u8(a[2]), text(a[3]), &st);
    else if (strcmp(c, "idle") == 0) KPM_SetIdlePrompt(text(a[0]), text(a[1]), &st);
    else if (strcmp(c, "process") == 0) KPM_SetProcessPrompt(text(a[0]), &st);
    else if (strcmp(c, "dispstr") == 0) KPM_DisplayString(u8(a[0]), text(a[1]), &st);
    else if (strcmp(c, "rotating") == 0)
        KPM_DisplayRotating(u8(a[0]), text(a[1]), text(a[2]), text(a[3]), text(a[4]), text(a[5]),
                            text(a[6]), text(a[7]), text(a[8]), &st);
    else if (strcmp(c, "txdone") == 0) KPM_TransactionCompleted(&st);
    else if (strcmp(c, "lines4") == 0)
        KPM_DisplayString_4Lines(u16(a[0]), text(a[1]), text(a[2]), text(a[3]), text(a[4]), &st);
    else if (strcmp(c, "fmttext") == 0) KPM_DisplayFormattedText(u8(a[0]), u8(a[1]), u8(a[2]), text(a[3]), &st);
    else if (strcmp(c, "imgdisp") == 0) {
        /* x y width image-bytes length (0: the image's own) */
        static unsigned char image[40000];
        /* Decodes at most 39999 bytes, which still fits the unsigned short length. "-" gives a
           null image and n = 0. */
        unsigned long n = strcmp(a[3], "-") ? DRIVE_Unescape(a[3], image, sizeof image) : 0;
        /* A nonzero last argument overrides the decoded length, so a length that differs from the
           data can be passed. With 0, an image of \x01\x02 is passed with length 2. */
        KPM_IMG_Display(u16(a[0]), u16(a[1]), u16(a[2]), strcmp(a[3], "-") ? image : NULL,
                        u16(a[4]) ? u16(a[4]) : (unsigned short)n, &st);
    }
    else if (strcmp(c, "logimgdisp") == 0)
        KPM_LOG_IMG_Display(u16(a[0]), u16(a[1]), u16(a[2]), u16(a[3]), strtoul(a[4], NULL, 0), &st);
    else if (strcmp(c, "backlight") == 0) KPM_LCDBacklight(u8(a[0]), &st);
    else if (strcmp(c, "led") == 0) KPM_SetLED(u8(a[0]), &st);
    else if (strcmp(c, "ledopt") == 0) KPM_SetLED_Opt(u8(a[0]), u8(a[1]), &st);
    else if (strcmp(c, "sound") == 0) KPM_Sound(u16(a[0]), u16(a[1]), &st);
    else if (strcmp(c, "hotset") == 0) KPM_KBD_HotKeyStatus_Set(u8(a[0]), &st);
    else if (strcmp(c, "kbdstart") == 0) KPM_KBD_FunctionalTest_Start(u8(a[0]), &st);
    else if (strcmp(c, "kbdstop") == 0) KPM_KBD_FunctionalTest_Stop(&st);
    else if (strcmp(c, "qr") == 0) {
        char r = '?';
        /* Only the first character of the second argument is used. */
        KPM_QRCode(strtoul(a[0], NULL, 10), a[1][0], strtoul(a[2], NULL, 10), text(a[3]),
                   strtoul(a[4], NULL, 10), text(a[5]), &r, &st);
        printf("qr status=%lu result=%c\n", st, r);
        return 1;
    } else if (strcmp(c, "kbdentry") == 0) {
        memset(t1, 0, 64);
        KPM_RequestKBDEntry(u8(a[0]), t1, &st);
        printf("kbdentry status=%lu", st);
        putText("text", t1);
        printf("\n");
        return 1;
    } else if (strcmp(c, "menu") == 0) {
        /* Preset so that choice=99 shows when the export stores no choice. */
        unsigned char choice = 99;
        KPM_IntelligentMenuGen(text(a[0]), u8(a[1]), u8(a[2]), text(a[3]), text(a[4]), text(a[5]),
                               text(a[6]), text(a[7]), text(a[8]), text(a[9]), text(a[10]),
                               text(a[11]), &choice, &st);
        printf("menu status=%lu choice=%d\n", st, choice);
        return 1;
    } else if (strcmp(c, "kbdget") == 0 || strcmp(c, "hotget") == 0) {
        /* One line format serves both commands, and the output that was not asked for keeps its
           preset: kbdget prints state=99 and hotget prints key=?. */
        char key = '?';
        unsigned char state = 99;
        if (c[0] == 'k')
            KPM_KBD_FunctionalTest_Get(&key, &st);
        else
            KPM_KBD_HotKeyStatus_Get(&state, &st);
        printf("%s status=%lu key=%c state=%d busy=%ld\n", c, st, key, state,
               (long)SharedLIBBusyGet());
        return 1;
    } else {
        return 0;
    }
    printf("%s status=%lu busy=%ld\n", c, st, (long)SharedLIBBusyGet());
    return 1;
}

/* Prints whatever t1, t2 and t3 hold, so the export that fills them must have run first. It ends
   the line itself, and its callers return right after. */
static void putTracks(const char *c, unsigned long st)
{
    printf("%s status=%lu busy=%ld", c, st, (long)SharedLIBBusyGet());
    putText("t1", t1);
    putText("t2", t2);
    putText("t3", t3);
    printf("\n");
}

static int runCards(const char *c, char **a)
{
    unsigned long st = 0;
    /* A track that prints as x was not written, while an empty one was. This happens before the
       command is recognised, so it also runs for commands of later handlers; those fill the
       buffers again before printing them. */
    strcpy(t1, "x");
    strcpy(t2, "x");
    strcpy(t3, "x");
    if (strcmp(c, "swipe") == 0) KPM_DisplaySwipeCard(&st);
    else if (strcmp(c, "activate") == 0) KPM_ActivateCardReader(u8(a[0]), &st);
    else if (strcmp(c, "ignore") == 0) KPM_IgnoreCardSwipe(&st);
    else if (strcmp(c, "magstart") == 0) KPM_ReadMagCard_Start(u8(a[0]), &st);
    else if (strcmp(c, "magstop") == 0) KPM_ReadMagCard_Stop(&st);
    else if (strcmp(c, "mscstart") == 0) KPM_MSC_Read_Start(strtoul(a[0], NULL, 10), &st);
    else if (strcmp(c, "mscstop") == 0) KPM_MSC_Read_Stop(&st);
    else if (strcmp(c, "encstop") == 0) KPM_CARD_Tracks_Encrypted_Stop(&st);
    else if (strcmp(c, "encstart") == 0)
        KPM_CARD_Tracks_Encrypted_Start(u16(a[0]), u8(a[1]), u8(a[2]), u8(a[3]), a[4][0], u8(a[5]),
                                        u8(a[6]), text(a[7]), &st);
    else if (strcmp(c, "readmag") == 0) { KPM_ReadMagCard(u8(a[0]), t1, t2, t3, &st); putTracks(c, st); return 1; }
    else if (strcmp(c, "magget") == 0) { KPM_ReadMagCard_Get(t1, t2, t3, &st); putTracks(c, st); return 1; }
    else if (strcmp(c, "mscget") == 0) { KPM_MSC_Read_Get(t1, t2, t3, &st); putTracks(c, st); return 1; }
    else if (strcmp(c, "encget") == 0) { KPM_CARD_Tracks_Encrypted_Get(t1, t2, t3, &st); putTracks(c, st); return 1; }
    else return 0;
    printf("%s status=%lu busy=%ld\n", c, st, (long)SharedLIBBusyGet());
    return 1;
}

/* The outputs are filled with a pattern beforehand, so the line can show how far an export wrote
   and not just what it returned. */
static int runInfo(const char *c, char **a)
{
    unsigned long st = 0;
    if (strcmp(c, "getinfo") == 0 || strcmp(c, "modinfo") == 0) {
        /* The last field starts at 85 and has the remaining 21 bytes, which makes 106. */
        unsigned char record[106];
        int i;
        /* Start of each text field in the record; the gaps give widths of 21, 21, 21, 5 and 17
           bytes, terminator included. */
        static const int offsets[6] = { 0, 21, 42, 63, 68, 85 };
        memset(record, 0xEE, sizeof record);
        if (c[0] == 'g')
            KPM_GetInfo(u8(a[0]), record, &st);
        else
            KPM_EMV_ModuleInfoGet(u8(a[0]), record, &st);
        printf("%s status=%lu", c, st);
        /* Fields are printed only on success, because the 0xEE fill has no terminators and could
           be read past the end. */
        for (i = 0; i < 6 && st == 0; i++)
            printf(" [%s]", (const char *)record + offsets[i]);
        if (st != 0) {
            /* Stops at the first byte that differs from the fill; untouched=1 means i reached 106
               and a failed call wrote nothing to the record. */
            for (i = 0; i < (int)sizeof record && record[i] == 0xEE; i++)
                ;
            printf(" untouched=%d", i == (int)sizeof record);
        }
    } else if (strcmp(c, "frameinfo") == 0 || strcmp(c, "sealinfo") == 0) {
        /* capacity in; the bytes delivered and their count out */
        unsigned long length = strtoul(a[0], NULL, 0);
        /* The fill lets the byte right behind the delivered data act as a guard, as long as the
           length stays below 2048. */
        memset(t1, 0x7E, 2048);
        if (c[0] == 'f')
            DEV_FRAME_Physical_Info((unsigned char *)t1, &length, &st);
        else
            DEV_SEAL_Physical_Info((unsigned char *)t1, &length, &st);
        printf("%s status=%lu length=%lu", c, st, length);
        put("data", t1, st == 0 ? length : 0);
        /* With a length of 10, t1[10] must still hold 0x7E to print "untouched". After a failure
           t1[0] is tested instead, since nothing should have been delivered. */
        printf(" after=%s", t1[st == 0 ? length : 0] == 0x7E ? "untouched" : "written");
    } else if (strcmp(c, "procid") == 0 || strcmp(c, "hashes") == 0) {
        memset(t1, 0, 256);
        /* Only procid begins with 'p'; the other name here is hashes. */
        if (c[0] == 'p')
            KPM_GetProcessorID(t1, &st);
        else
            KPM_GetHashes(u8(a[0]), t1, &st);
        printf("%s status=%lu", c, st);
        putText("text", t1);
    } else {
        return 0;
    }
    printf("\n");
    return 1;
}

static int runChip(const char *c, char **a)
{
    unsigned long st = 0;
    /* The preset shows in the output when the export stores nothing: r prints as 99, and the two
       status bytes as sw=6363, since 99 is 0x63. */
    unsigned char r = 99, s1 = 99, s2 = 99;
    /* Zeroed so that a text the export does not write prints as empty rather than as an earlier
       command's output. */
    memset(t1, 0, 512);
    memset(t2, 0, 512);
    if (strcmp(c, "initsmc") == 0 || strcmp(c, "checksmc") == 0) {
        if (c[0] == 'i')
            KPM_InitSMC(u8(a[0]), &r, &st);
        else
            KPM_CheckSMC(u8(a[0]), &r, &st);
        printf("%s status=%lu value=%d", c, st, r);
    } else if (strcmp(c, "resetsmc") == 0) {
        KPM_ResetSMC(u8(a[0]), &r, t1, t2, &st);
        /* The operation mode is read after the call, so the line shows the mode the reset left. */
        printf("resetsmc status=%lu result=%d mode=%d", st, r, SharedOperationModeGet());
        putText("hist", t1);
        putText("atr", t2);
    } else if (strcmp(c, "apdu") == 0) {
        KPM_SendSMCDataCmd(u8(a[0]), a[1], &r, &s1, &s2, t1, &st);
        /* The two status bytes are joined into four digits: 0x90 and 0x00 print as sw=9000. */
        printf("apdu status=%lu reader=%d sw=%02X%02X mode=%d", st, r, s1, s2,
               SharedOperationModeGet());
        putText("resp", t1);
    } else if (strcmp(c, "smctracks") == 0) {
        KPM_SMC_ReadTracks(u8(a[0]), text(a[1]), text(a[2]), &r, t1, t2, &st);
        printf("smctracks status=%lu card=%d", st, r);
        putText("t1", t1);
        putText("t2", t2);
    } else if (strcmp(c, "tags") == 0) {
        /* This export takes a 16-bit result, unlike its neighbours. Only the low byte is printed,
           so an unwritten value shows as 238 (0xEE). */
        unsigned short reader = 0xEEEE;
        KPM_SMC_EMV_TagsGet(u8(a[0]), text(a[1]), text(a[2]), &reader, t1, &st);
        printf("tags status=%lu reader=%d", st, reader & 0xFF);
        putText("values", t1);
    } else if (strcmp(c, "aids") == 0) {
        KPM_SMC_EMV_AIDGet(u8(a[0]), &r, t1, &st);
        printf("aids status=%lu reader=%d", st, r);
        putText("aids", t1);
    } else {
        return 0;
    }
    printf("\n");
    return 1;
}

/* Same return convention as the other handlers; r and bits start at 99 so an output left unwritten
   can be recognised. */
static int runContactless(const char *c, char **a)
{
    unsigned long st = 0, length;
    unsigned char r = 99, bits = 99;
    memset(t1, 0, 512);
    if (strcmp(c, "mfact") == 0) {
        KPM_MF_Activate(t1, &r, &st);
        printf("mfact status=%lu result=%d", st, r);
        putText("uid", t1);
    } else if (strcmp(c, "mfauth") == 0) {
        KPM_MF_Authenticate(u16(a[0]), a[1][0], text(a[2]), text(a[3]), &r, &st);
        printf("mfauth status=%lu result=%d", st, r);
    } else if (strcmp(c, "mfread") == 0 || strcmp(c, "mfwrite") == 0) {
        /* The third letter is 'r' in mfread and 'w' in mfwrite. */
        if (c[2] == 'r') {
            /* For a read the length goes in as the argument and is printed as the call left it. */
            length = strtoul(a[2], NULL, 10);
            KPM_MF_DataRead(u16(a[0]), u8(a[1]), &length, t1, &r, &st);
        } else {
            /* For a write it starts at 0, so the printed length comes from the export. t1 is not
               passed, so data= stays empty. */
            length = 0;
            KPM_MF_DataWrite(u16(a[0]), u8(a[1]), &length, text(a[2]), &r, &st);
        }
        printf("%s status=%lu result=%d length=%lu", c, st, r, length);
        putText("data", t1);
    } else if (strcmp(c, "mfvalue") == 0) {
        /* Preset to -1, which shows when the export returns no value. */
        long value = -1;
        KPM_MF_ValueCommand(u16(a[0]), u16(a[1]), a[2][0], atol(a[3]), &value, &r, &st);
        printf("mfvalue status=%lu result=%d value=%ld", st, r, value);
    } else if (strcmp(c, "mfcfgget") == 0) {
        KPM_MF_BlockConfigGet(u16(a[0]), &bits, &r, &st);
        printf("mfcfgget status=%lu result=%d bits=%d", st, r, bits);
    } else if (strcmp(c, "mfcfgset") == 0) {
        KPM_MF_BlockConfigSet(u16(a[0]), text(a[1]), text(a[2]), u8(a[3]), &r, &st);
        printf("mfcfgset status=%lu result=%d", st, r);
    } else if (strcmp(c, "mfkey") == 0) {
        KPM_MF_KeyChange(u16(a[0]), text(a[1]), text(a[2]), &r, &st);
        printf("mfkey status=%lu result=%d", st, r);
    } else {
        return 0;
    }
    printf("\n");
    return 1;
}

/* Every export of these families is published under both names. */
static int runExports(const char *c, char **a)
{
    static const char *const names[] = {
#include "drive_devices_exports.h"
    };
    HMODULE dll;
    size_t i;
    int missing = 0;
    if (strcmp(c, "dllexports") != 0)
        return 0;
    /* If the DLL cannot be loaded the loop never runs, and the line reads status=1 count=0
       missing=0. */
    dll = LoadLibraryA(a[0]);
    for (i = 0; dll && i < sizeof names / sizeof names[0]; i++) {
        const char *decorated = names[i];
        char plain[96];
        /* Cuts the leading underscore and everything from '@' on, so each listed name must have
           both. In _KPM_Sound@12 the '@' is at index 10, and 10 - 1 = 9 characters give KPM_Sound. */
        snprintf(plain, sizeof plain, "%.*s", (int)(strchr(decorated, '@') - decorated - 1),
                 decorated + 1);
        /* A name counts once, whether one or both of its forms are absent, and is reported in the
           plain form. */
        if (!GetProcAddress(dll, decorated) || !GetProcAddress(dll, plain)) {
            printf("missing %s\n", plain);
            missing++;
        }
    }
    /* After the loop i equals the number of names checked. */
    printf("dllexports status=%d count=%u missing=%d\n", dll ? 0 : 1, (unsigned)i, missing);
    return 1;
}

/* Offline PIN change: pcstart aid tags, pcfinish flags pin mac,
 * pcissuer comm type number issuer-data tags, pcstop. */
static int runChange(const char *c, char **a)
{
    unsigned long st = 0;
    unsigned char decision = 99;
    memset(t1, 0, 512);
    memset(t2, 0, 512);
    if (strcmp(c, "pcstart") == 0) {
        /* How far the export wrote into the data buffer shows on a line of
         * its own. */
        unsigned long written = 4096;
        /* Overwrites the zeroing above with a visible filler, and the search from the end then
           finds the last byte that differs. An export that stores "12" and its terminator gives
           written=3. Trailing 'Z' bytes of its own would not be counted. */
        memset(t1, 'Z', written);
        KPM_ChangeEMVCardPasswordStart(text(a[0]), text(a[1]), t1, &st);
        while (written > 0 && t1[written - 1] == 'Z')
            written--;
        /* Ends the text behind the last written byte, so putText stays out of the filler even if
           the export stored no terminator. */
        t1[written] = 0;
        printf("pcstart status=%lu busy=%ld", st, (long)SharedLIBBusyGet());
        putText("data", t1);
        /* The leading newline closes the status line, and the shared newline at the end closes
           this second one. */
        printf("\npcstart written=%lu", written);
    } else if (strcmp(c, "pcfinish") == 0) {
        /* Base 0 lets the flags be given in hexadecimal. */
        KPM_ChangeEMVCardPasswordFinish(strtoul(a[0], NULL, 0), text(a[1]), text(a[2]), &st);
        printf("pcfinish status=%lu busy=%ld", st, (long)SharedLIBBusyGet());
    } else if (strcmp(c, "pcissuer") == 0) {
        /* Has three outputs besides the status: the decision, preset to 99, and two texts, which
           were zeroed above and print as empty if not written. */
        KPM_ChangeEMVCardPasswordFinish_IssuerData(u8(a[0]), u8(a[1]), u8(a[2]), text(a[3]),
                                                   text(a[4]), &decision, t1, t2, &st);
        printf("pcissuer status=%lu busy=%ld decision=%d", st, (long)SharedLIBBusyGet(),
               decision);
        putText("emv", t1);
        putText("scripts", t2);
    } else if (strcmp(c, "pcstop") == 0) {
        KPM_ChangeEMVCardPasswordStop(&st);
        printf("pcstop status=%lu busy=%ld", st, (long)SharedLIBBusyGet());
    } else {
        return 0;
    }
    printf("\n");
    return 1;
}

/* The first handler that returns 1 ends the chain, so at most one acts on a command; the result is
   0 when none knows it. Handlers passed on the way may still overwrite t1, t2 and t3, so nothing
   can be carried in them from one command to the next. */
int DEVICES_Run(const char *c, char **a)
{
    return runHost(c, a) || runPin(c, a) || runDisplay(c, a) || runCards(c, a)
        || runInfo(c, a) || runChip(c, a) || runContactless(c, a) || runExports(c, a)
        || runChange(c, a);
}
