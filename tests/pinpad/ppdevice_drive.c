/* Test driver for the device-level exports of hpinpad.dll: loads the DLL,
 * finds each export by its decorated name and runs a list of commands,
 * printing one line per command:  <command> status=<n> [name=value ...]
 * "trace <levels> <folder>" as the first command switches the library's text
 * trace on at those levels (digits 0 to 3) into that folder.
 * Texts on the command line take \xHH escapes; "-" stands for a null text. */
#include <windows.h>
#include <wincrypt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "pinpad/hpinpad.h"
#include "pinpad/hpinpad_device.h"

#include "drive_common.h"
#include "report_unseal.h"

/* Set by the event callback when a notification (type 30) or a display
 * notice (type 40) came in: a command can wait for a task to be under way. */
static HANDLE s_notification, s_notice;

/* Signals first and prints second. The library is given this function by the "events" command;
   until then no event lines appear and "waitevent" has nothing to wake it. */
static int WINAPI onEvent(int type, int length, void *data, void *extra1, void *extra2)
{
    (void)extra1; (void)extra2;
    /* Both events reset themselves when a wait consumes them. A signal that arrives before
       "waitevent" runs is therefore kept, while several of the same type before one wait count as
       a single signal. */
    if (type == 30)
        SetEvent(s_notification);
    else if (type == 40)
        SetEvent(s_notice);
    /* Type 1 data is read as two unsigned numbers, which is why the length must be exactly 8; a
       type 1 event of another length falls through to the plain type and length line. */
    if (type == 0)
        ;   /* "processing", after every poll: too many to print */
    else if (type == 1 && length == 8)
        printf("event type=1 block=%u of=%u\n", ((unsigned *)data)[0], ((unsigned *)data)[1]);
    else
        printf("event type=%d len=%d\n", type, length);
    /* Stdout is fully buffered when it goes to a pipe or file, so without the flush an event line
       could sit unseen while a long command is still running. */
    fflush(stdout);
    return 0;
}

/* Sections given as lines joined by '|' become zero-terminated lines with
 * an empty line at the end (the private-profile section layout). */
static char *section(const char *arg, char *out, size_t size)
{
    /* For example "A=1|B=2" becomes A=1, zero, B=2, zero, zero. The argument is copied as it
       stands, so \xHH escapes are not decoded here. */
    size_t n = 0;
    if (strcmp(arg, "-") == 0)
        return NULL;
    /* The bound keeps two bytes free for the closing zeros, so a text too long for the buffer is
       cut but still ends as a valid section. An empty argument gives two zeros. */
    for (; *arg && n + 2 < size; arg++)
        out[n++] = *arg == '|' ? 0 : *arg;
    out[n++] = 0;
    out[n] = 0;
    return out;
}

/* Stores the modulus as plain text and the private exponent encrypted for the current Windows
   user, both under that user's registry hive. exponentHex has to hold 256 hex digits, two for each
   of the 128 bytes; the loop does not look at its length. */
static void storeOwnerKey(const char *modulus, const char *exponentHex)
{
    unsigned char exponent[128];
    DATA_BLOB in, out;
    HKEY key;
    int i;
    for (i = 0; i < 128; i++) {
        /* Two digits and a zero make a small string for strtoul, so the pair "0A" becomes byte 10. */
        char hex[3] = { exponentHex[2 * i], exponentHex[2 * i + 1], 0 };
        exponent[i] = (unsigned char)strtoul(hex, NULL, 16);
    }
    in.cbData = sizeof exponent;
    in.pbData = exponent;
    /* The key is created only after the encryption has worked. No extra entropy is given to
       CryptProtectData, so whoever decrypts the value must pass none either, and must run as the
       same user. */
    if (!CryptProtectData(&in, NULL, NULL, NULL, NULL, 0, &out)
        || RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Halvex\\HPinpad\\Owner", 0, NULL, 0,
                           KEY_WRITE, NULL, &key, NULL) != ERROR_SUCCESS) {
        printf("ownerkey status=1\n");
        return;
    }
    /* The length of a REG_SZ value counts its closing zero, hence the added 1. */
    RegSetValueExA(key, "Modulus", 0, REG_SZ, (const BYTE *)modulus, (DWORD)strlen(modulus) + 1);
    RegSetValueExA(key, "PrivateExponent", 0, REG_BINARY, out.pbData, out.cbData);
    RegCloseKey(key);
    /* CryptProtectData allocates the output block and leaves it to the caller to release with
       LocalFree, which can happen once the registry holds its own copy. */
    LocalFree(out.pbData);
    printf("ownerkey status=0\n");
}

/* Output places for one card read, shared by the blocking call and the polled one, so both can be
   printed the same way. The caller zeroes it first, which makes unfilled numbers print as 0 and
   unfilled texts as empty. */
typedef struct CARD {
    unsigned char type, chip, app, acq, rec, seq, service, two;
    char t1[128], t2[64], t3[128], pan[32], label[20], name[32], expiry[8], eight[12], acqData[80];
    long three;
} CARD;

/* Prints the fields whatever the status is, which relies on the zeroed structure. The three
   track-like buffers at its start are received from the library but left out of the line. */
static void printCard(const char *c, unsigned long status, const CARD *k)
{
    printf("%s status=%lu type=%d chip=%d app=%d acq=%d rec=%d pan=%s seq=%d label=%s "
           "service=%d name=%s expiry=%s two=%d eight=%s three=%ld acqdata=%s\n", c, status,
           k->type, k->chip, k->app, k->acq, k->rec, k->pan, k->seq, k->label, k->service,
           k->name, k->expiry, k->two, k->eight, k->three, k->acqData);
}

/* Gives the number of arguments a command takes, or -1 for an unknown name. run indexes its
   argument array without checking, so a count here must cover the highest index its branch uses:
   "getpin" reads a[7] and is listed with 8. */
static int arity(const char *c)
{
    static const struct { const char *name; int args; } table[] = {
        { "kopen", 1 }, { "kclose", 0 }, { "events", 0 }, { "mkfile", 2 }, { "cmpfile", 2 },
        { "fswritefile", 2 }, { "fswritebuf", 3 }, { "fsread", 2 }, { "fslist", 1 },
        { "fslistex", 1 }, { "fsdelete", 2 }, { "fsupdate", 1 }, { "logfree", 0 },
        { "logwrite", 2 }, { "logwriten", 2 }, { "logread", 1 }, { "imgwrite", 2 },
        { "imgread", 1 }, { "imgdelete", 1 }, { "fullinfo", 4 }, { "reportkey", 0 }, { "fullsealed", 4 }, { "writefile", 2 },
        { "settablefile", 1 }, { "tsconfig", 2 }, { "tableload", 5 }, { "erasetable", 0 },
        { "getcard", 7 }, { "startnb", 7 }, { "getnb", 0 }, { "waitnb", 0 }, { "restartnb", 7 },
        { "check", 7 }, { "finish", 5 }, { "remove", 2 }, { "cancel", 0 }, { "getpin", 8 },
        { "waitevent", 1 }, { "emvdisplay", 1 }, { "encbuf", 4 }, { "encdata", 7 }, { "ownerkey", 2 },
        { "ownerenable", 5 }, { "ownerchallenge", 0 }, { "owneractivate", 2 }, { "print", 3 },
    };
    size_t i;
    for (i = 0; i < sizeof table / sizeof table[0]; i++)
        if (strcmp(table[i].name, c) == 0)
            return table[i].args;
    return -1;
}

/* Runs one command and prints its result line. The number in each DRIVE_CALL is the size of the
   arguments in bytes as found in the decorated stdcall name, at 4 bytes each: two arguments give
   8, the 26 of KPM_GetEMVCard give 104. It must change along with the argument list. */
static void run(const char *c, char **a)
{
    /* Being static, these buffers keep their contents from one command to the next. A call that
       needs several texts at once must decode each into a different buffer, or the later text
       would overwrite the earlier one. */
    static char t1[4096], t2[4096], t3[4096], t4[4096], big[65536];
    /* 99 is a start value set here, so a printed 99 can mean that the call never wrote its status. */
    unsigned long status = 99, n = 0;
    unsigned char digit = 99;
    /* Commands such as "encbuf" and "print" show t1 whatever the status; clearing it stops a
       failed call from showing the answer of an earlier command. */
    memset(t1, 0, sizeof t1);
    if (strcmp(c, "kopen") == 0) {
        DRIVE_CALL(KPM_OpenSerial, 8, a[0], &status);
        printf("kopen status=%lu\n", status);
    } else if (strcmp(c, "kclose") == 0) {
        DRIVE_CALL(KPM_CloseSerial, 4, &status);
        printf("kclose status=%lu\n", status);
    } else if (strcmp(c, "events") == 0) {
        DRIVE_CALL(KPM_RegisterEventFunction, 4, (void *)onEvent);
        printf("events status=0\n");
    } else if (strcmp(c, "mkfile") == 0 || strcmp(c, "writefile") == 0) {
        /* Binary mode keeps each newline a single byte, so the file has exactly the bytes written
           below. */
        FILE *f = fopen(a[0], "wb");
        unsigned long i, size = strtoul(a[1], NULL, 10);
        /* The "mkfile" pattern adds i / 256 so that neighbouring 256-byte blocks differ: byte 0 is
           0, but byte 256 is (1792 + 1) & 0xFF = 1. A lost or swapped block then shows up in
           "cmpfile". "writefile" writes its text instead, with '|' as a line break. */
        if (c[0] == 'm')
            for (i = 0; i < size; i++) fputc((int)((i * 7 + i / 256) & 0xFF), f);
        else
            for (i = 0; a[1][i]; i++) fputc(a[1][i] == '|' ? '\n' : a[1][i], f);
        fclose(f);
        printf("%s status=0\n", c);
    } else if (strcmp(c, "cmpfile") == 0) {
        FILE *x = fopen(a[0], "rb"), *y = fopen(a[1], "rb");
        /* A file that cannot be opened counts as different, and the reading loop is then skipped. */
        int same = x && y, cx, cy;
        long size = 0;
        /* size counts the equal bytes before the first difference or the end, so "abc" against
           "abd" gives 2. */
        while (same && (cx = fgetc(x)) == (cy = fgetc(y)) && cx != EOF)
            size++;
        /* The loop also stops on a mismatch or a read error, so equality is confirmed only when
           both files really reached their end. With "ab" against "abc" the second file has not,
           and same becomes 0. */
        if (same && !(feof(x) && feof(y)))
            same = 0;
        if (x) fclose(x);
        if (y) fclose(y);
        printf("cmpfile same=%d size=%ld\n", same, size);
    } else if (strcmp(c, "fswritefile") == 0) {
        DRIVE_CALL(KPM_FS_Write, 12, a[0], a[1], &status);
        printf("fswritefile status=%lu\n", status);
    } else if (strcmp(c, "fswritebuf") == 0) {
        /* A null text is passed on as a null pointer with length 0, so that case can be driven
           too. */
        char *data = DRIVE_Text(a[2], big, sizeof big);
        DRIVE_CALL(KPM_FS_WriteBuffer, 20, a[0], (unsigned char)atoi(a[1]),
             data ? (unsigned long)strlen(data) : 0, data, &status);
        printf("fswritebuf status=%lu\n", status);
    } else if (strcmp(c, "fsread") == 0) {
        DRIVE_CALL(KPM_FS_Read, 12, a[0], a[1], &status);
        printf("fsread status=%lu\n", status);
    } else if (strcmp(c, "fslist") == 0 || strcmp(c, "fslistex") == 0) {
        size_t i, used = 0;
        /* The filler marks how far the library wrote. The list can contain zeros, so strlen would
           stop at the first entry; counting up to the first 0x7E shows the separators and closing
           zeros as well. */
        memset(big, 0x7E, 4096);
        /* "fslist" has six letters, so c[6] is its closing zero, while in "fslistex" it is 'e'. */
        if (c[6] == 0)
            DRIVE_CALL(KPM_FS_DirectoryList, 16, DRIVE_Text(a[0], t2, sizeof t2), &digit, big, &status);
        else
            DRIVE_CALL(KPM_FS_DirectoryListEx, 24, DRIVE_Text(a[0], t2, sizeof t2), ';', '\n', &digit, big,
                 &status);
        while (used < 4096 && big[used] != 0x7E)
            used++;
        printf("%s status=%lu digit=%d list=", c, status, digit);
        for (i = 0; i < used; i++)
            putchar(big[i] == 0 ? '|' : big[i] == '\n' ? '/' : big[i]);
        printf("\n");
    } else if (strcmp(c, "fsdelete") == 0) {
        DRIVE_CALL(KPM_FS_Delete, 12, (unsigned char)atoi(a[0]), DRIVE_Text(a[1], t2, sizeof t2), &status);
        printf("fsdelete status=%lu\n", status);
    } else if (strcmp(c, "fsupdate") == 0) {
        DRIVE_CALL(KPM_FS_UpdateDevice, 8, DRIVE_Text(a[0], t2, sizeof t2), &status);
        printf("fsupdate status=%lu\n", status);
    } else if (strcmp(c, "logfree") == 0) {
        long space = -1;
        DRIVE_CALL(KPM_LOG_FreeSpace_Get, 8, &space, &status);
        printf("logfree status=%lu space=%ld\n", status, space);
    } else if (strcmp(c, "logwrite") == 0 || strcmp(c, "logwriten") == 0
               || strcmp(c, "imgwrite") == 0) {
        unsigned long length;
        /* Only "logwriten" has a ninth letter here; for the two eight-letter names c[8] is the
           closing zero. Its argument is a count of 'L' bytes, which must not exceed the size of
           big. */
        if (c[8] == 'n') {
            length = strtoul(a[1], NULL, 10);
            memset(big, 'L', length);
        } else {
            /* The text is decoded into big, which the calls below send. strlen ends at the first
               zero, so an escaped zero byte cuts the data there. */
            length = (unsigned long)strlen(DRIVE_Text(a[1], big, sizeof big));
        }
        if (c[0] == 'l')
            DRIVE_CALL(KPM_LOG_Write, 16, (unsigned char)atoi(a[0]), (unsigned char *)big, length,
                 &status);
        else
            DRIVE_CALL(KPM_LOG_IMG_Write, 16, strtoul(a[0], NULL, 10), (unsigned char *)big, length,
                 &status);
        printf("%s status=%lu\n", c, status);
    } else if (strcmp(c, "logread") == 0 || strcmp(c, "imgread") == 0) {
        /* Starting from 0 keeps the data print empty if a failed call leaves the length alone. */
        n = 0;
        if (c[0] == 'l')
            DRIVE_CALL(KPM_LOG_Read, 16, (unsigned char)atoi(a[0]), (unsigned char *)big, &n, &status);
        else
            DRIVE_CALL(KPM_LOG_IMG_Read, 16, strtoul(a[0], NULL, 10), (unsigned char *)big, &n,
                 &status);
        printf("%s status=%lu len=%lu data=", c, status, n);
        DRIVE_PrintEscaped((unsigned char *)big, n);
        printf("\n");
    } else if (strcmp(c, "imgdelete") == 0) {
        DRIVE_CALL(KPM_LOG_IMG_Delete, 8, strtoul(a[0], NULL, 10), &status);
        printf("imgdelete status=%lu\n", status);
    } else if (strcmp(c, "fullinfo") == 0) {
        /* n goes in as the buffer size claimed to the library and comes back as the reported size.
           The report is printed only on status 0, since big may otherwise hold leftovers. */
        n = strtoul(a[0], NULL, 10);
        DRIVE_CALL(PP_FullInfo, 24, big, &n, DRIVE_Text(a[1], t2, sizeof t2), DRIVE_Text(a[2], t3, sizeof t3),
             DRIVE_Text(a[3], t4, sizeof t4), &status);
        printf("fullinfo status=%lu size=%lu report=%s\n", status, n, status == 0 ? big : "");
    } else if (strcmp(c, "reportkey") == 0) {
        printf("reportkey status=%d\n", UNSEAL_InstallKey() ? 0 : 1);
    } else if (strcmp(c, "fullsealed") == 0) {
        /* Bytes past the given size must stay as they were. */
        long long since = (long long)time(NULL);
        /* The clock is read before the call, so a report made by this call cannot be older than
           since. */
        unsigned long given = strtoul(a[0], NULL, 10), i;
        int untouched = 1;
        memset(big, 0x7E, sizeof big);
        n = given;
        DRIVE_CALL(PP_FullInfo, 24, big, &n, DRIVE_Text(a[1], t2, sizeof t2),
                   DRIVE_Text(a[2], t3, sizeof t3), DRIVE_Text(a[3], t4, sizeof t4), &status);
        /* Checks from the given size to the end of big; with a given size of 0 that is the whole
           buffer. */
        for (i = given; i < sizeof big; i++)
            untouched &= big[i] == 0x7E;
        /* On success the returned size must equal the text length and stay below the given size,
           leaving room for the closing zero. On failure it must be 0. strlen runs only in the
           success case, because big is otherwise filled with 0x7E and may have no end. */
        printf("fullsealed status=%lu fits=%d untouched=%d\n", status,
               status == 0 ? n == strlen(big) && n < given : n == 0, untouched);
        if (status == 0)
            UNSEAL_Print(big, since);
    } else if (strcmp(c, "settablefile") == 0) {
        DRIVE_CALL(KPM_SetEMVTableFile, 8, DRIVE_Text(a[0], t2, sizeof t2), &status);
        printf("settablefile status=%lu\n", status);
    } else if (strcmp(c, "tsconfig") == 0) {
        /* The pointer is kept because the buffer is printed after the call, showing any change
           made to it. A null one is printed as empty text, as %s needs a real string. */
        char *stamp = DRIVE_Text(a[1], t2, sizeof t2);
        DRIVE_CALL(KPM_EMVTimeStampConfig, 12, (unsigned char)atoi(a[0]), stamp, &status);
        printf("tsconfig status=%lu text=%s\n", status, stamp ? stamp : "");
    } else if (strcmp(c, "tableload") == 0) {
        DRIVE_CALL(KPM_EMVTableLoad_Buffer, 24, a[0], a[1], section(a[2], t2, sizeof t2),
             section(a[3], t3, sizeof t3), section(a[4], t4, sizeof t4), &status);
        printf("tableload status=%lu\n", status);
    } else if (strcmp(c, "erasetable") == 0) {
        DRIVE_CALL(KPM_EraseTable, 4, &status);
        printf("erasetable status=%lu\n", status);
    } else if (strcmp(c, "getcard") == 0 || strcmp(c, "getnb") == 0 || strcmp(c, "waitnb") == 0) {
        CARD k;
        memset(&k, 0, sizeof k);
        /* The fourth letter tells "getcard" from "getnb"; "waitnb" is already ruled out by its
           first letter. */
        if (c[0] == 'g' && c[3] == 'c') {
            DRIVE_CALL(KPM_GetEMVCard, 104, (unsigned char)atoi(a[0]), (unsigned char)atoi(a[1]),
                 (unsigned char)(a[2][0] >= 'a' ? a[2][0] : atoi(a[2])), a[3], a[4], a[5], a[6],
                 &k.type, &k.chip, &k.app, &k.acq, &k.rec, k.t1, k.t2, k.t3, k.pan, &k.seq,
                 k.label, &k.service, k.name, k.expiry, &k.two, k.eight, &k.three, k.acqData,
                 &status);
        } else {
            /* "waitnb" makes up to 6000 calls with 10 ms pauses between them, about a minute at
               least, while "getnb" asks once and prints whatever status it gets. */
            int polls = c[0] == 'w' ? 6000 : 1;
            do {
                DRIVE_CALL(KPM_GetEMVCard_NB, 76, &k.type, &k.chip, &k.app, &k.acq, &k.rec, k.t1, k.t2,
                     k.t3, k.pan, &k.seq, k.label, &k.service, k.name, k.expiry, &k.two, k.eight,
                     &k.three, k.acqData, &status);
                /* Status 2001 is the one that keeps the polling going. There is no pause after the
                   last call, and if that still gives 2001, this is the status printed. */
                if (status == 2001 && polls > 1)
                    Sleep(10);
            } while (status == 2001 && --polls > 0);
        }
        printCard(c, status, &k);
    } else if (strcmp(c, "startnb") == 0 || strcmp(c, "restartnb") == 0) {
        /* A lower-case letter is passed as its character code and anything else as a number: "c"
           gives 99, "3" gives 3. An upper-case letter sorts below 'a', so atoi turns it into 0.
           "getcard" uses the same rule. */
        unsigned char app = (unsigned char)(a[2][0] >= 'a' ? a[2][0] : atoi(a[2]));
        if (c[0] == 's')
            DRIVE_CALL(KPM_StartGetEMVCard_NB, 32, (unsigned char)atoi(a[0]), (unsigned char)atoi(a[1]),
                 app, a[3], a[4], a[5], a[6], &status);
        else
            DRIVE_CALL(KPM_RestartGetEMVCard_NB, 32, (unsigned char)atoi(a[0]),
                 (unsigned char)atoi(a[1]), app, a[3], a[4], a[5], a[6], &status);
        printf("%s status=%lu\n", c, status);
    } else if (strcmp(c, "check") == 0) {
        /* amount cashback method key risk tags1 tags2 */
        unsigned char r[6] = { 9, 9, 9, 9, 9, 9 };
        char o16[20] = "", o20[24] = "";
        /* Only the seven command arguments vary; the other inputs are fixed. The six result bytes
           start at 9, so a 9 in the r= digits points to one the call did not set. */
        DRIVE_CALL(KPM_CheckEMVCard, 108, 0, a[0], a[1], 1, 2, 3, (unsigned char)atoi(a[2]), 7,
             DRIVE_Text(a[3], t2, sizeof t2), (unsigned char)atoi(a[4]), "RISKTXT1", 11, "RISKTXT2", 22,
             "ACQ", a[5], a[6], &r[0], &r[1], &r[2], &r[3], &r[4], &r[5], o16, o20, t1, &status);
        printf("check status=%lu r=%d%d%d%d%d%d o16=%s o20=%s emv=%s\n", status, r[0], r[1], r[2],
               r[3], r[4], r[5], o16, o20, t1);
    } else if (strcmp(c, "finish") == 0) {
        unsigned char decision = 9;
        DRIVE_CALL(KPM_FinishEMVCard, 36, (unsigned char)atoi(a[0]), (unsigned char)atoi(a[1]),
             (unsigned char)atoi(a[2]), a[3], a[4], &decision, t2, t3, &status);
        /* t2 and t3 are not cleared between commands, so they are shown only on status 2000;
           otherwise text from an earlier command could appear as this result. */
        printf("finish status=%lu decision=%d emv=%s scripts=%s\n", status, decision,
               status == 2000 ? t2 : "", status == 2000 ? t3 : "");
    } else if (strcmp(c, "remove") == 0) {
        DRIVE_CALL(KPM_RemoveCard, 12, (unsigned char)atoi(a[0]), DRIVE_Text(a[1], t2, sizeof t2), &status);
        printf("remove status=%lu\n", status);
    } else if (strcmp(c, "cancel") == 0) {
        DRIVE_CALL(KPM_CancelEMVTask, 4, &status);
        printf("cancel status=%lu\n", status);
    } else if (strcmp(c, "waitevent") == 0) {
        /* The bound is for a broken run only. */
        HANDLE seen = atoi(a[0]) == 40 ? s_notice : s_notification;
        /* Prints 1 when the signal came within 60 seconds or was already pending, and uses it up,
           so a second wait needs a new event. An argument other than 40 waits for the type 30
           event. */
        printf("waitevent seen=%d\n", WaitForSingleObject(seen, 60000) == WAIT_OBJECT_0);
    } else if (strcmp(c, "getpin") == 0) {
        char block[20] = "", ksn[24] = "";
        DRIVE_CALL(KPM_EMVGetPIN, 44, (unsigned char)atoi(a[0]), (unsigned char)atoi(a[1]),
             DRIVE_Text(a[2], t2, sizeof t2), a[3], (unsigned char)atoi(a[4]),
             (unsigned char)atoi(a[5]), a[6], a[7], block, ksn, &status);
        printf("getpin status=%lu block=%s ksn=%s\n", status, block, ksn);
    } else if (strcmp(c, "emvdisplay") == 0) {
        DRIVE_CALL(KPM_EMVDisplayString, 8, DRIVE_Text(a[0], t2, sizeof t2), &status);
        printf("emvdisplay status=%lu\n", status);
    } else if (strcmp(c, "encbuf") == 0) {
        DRIVE_CALL(KPM_EMVEncryptBuffer, 24, (unsigned char)atoi(a[0]), (unsigned char)atoi(a[1]),
             DRIVE_Text(a[2], t2, sizeof t2), DRIVE_Text(a[3], t3, sizeof t3), t1, &status);
        printf("encbuf status=%lu out=%s\n", status, t1);
    } else if (strcmp(c, "encdata") == 0) {
        /* type key-index key n1 n2 data ksn(0 none, 1 buffer) */
        char ksn[24] = "";
        /* With a last argument of 0 the library gets a null pointer, and the local buffer prints
           as empty text. */
        DRIVE_CALL(KPM_EncryptData, 36, (unsigned char)atoi(a[0]), (unsigned char)atoi(a[1]),
             DRIVE_Text(a[2], t2, sizeof t2), strtoul(a[3], NULL, 10), strtoul(a[4], NULL, 10),
             DRIVE_Text(a[5], t3, sizeof t3), t1, atoi(a[6]) ? ksn : NULL, &status);
        printf("encdata status=%lu out=%s ksn=%s\n", status, t1, ksn);
    } else if (strcmp(c, "ownerkey") == 0) {
        storeOwnerKey(a[0], a[1]);
    } else if (strcmp(c, "ownerenable") == 0) {
        DRIVE_CALL(KPM_OWNER_ModeEnable, 24, strtoul(a[0], NULL, 10), strtoul(a[1], NULL, 10),
             DRIVE_Text(a[2], t2, sizeof t2), strtoul(a[3], NULL, 10), DRIVE_Text(a[4], t3, sizeof t3),
             &status);
        printf("ownerenable status=%lu\n", status);
    } else if (strcmp(c, "ownerchallenge") == 0) {
        long number = -1;
        /* Zero-filled so that they print as text after a failed call too; they have room for 16,
           12 and 12 characters plus the closing zero. */
        unsigned char challenge[17] = { 0 }, second[13] = { 0 }, third[13] = { 0 };
        DRIVE_CALL(KPM_OWNER_ChallengeGet, 20, &number, challenge, second, third, &status);
        printf("ownerchallenge status=%lu number=%ld challenge=%s second=%s third=%s\n", status,
               number, challenge, second, third);
    } else if (strcmp(c, "owneractivate") == 0) {
        DRIVE_CALL(KPM_OWNER_Activate, 12, strtoul(a[0], NULL, 10), DRIVE_Text(a[1], t2, sizeof t2), &status);
        printf("owneractivate status=%lu\n", status);
    } else if (strcmp(c, "print") == 0) {
        DRIVE_CALL(KPM_PRN_PrintData, 20, (unsigned char)atoi(a[0]), (unsigned char)atoi(a[1]),
             DRIVE_Text(a[2], t2, sizeof t2), t1, &status);
        printf("print status=%lu answer=%s\n", status, t1);
    }
    /* Sends the result out before the next command starts, so finished lines survive if a later
       call crashes or hangs. */
    fflush(stdout);
}

int main(int argc, char **argv)
{
    /* "trace <levels> <folder>" first: the library reads its trace switches
     * when it is loaded. */
    if (argc > 3 && strcmp(argv[1], "trace") == 0) {
        /* With "trace 03 logs kopen COM1" the value becomes "03;logs;hp". It has to be built
           before argv[3] is overwritten below, because the folder comes from there. */
        char value[512];
        snprintf(value, sizeof value, "%s;%s;hp", argv[2], argv[3]);
        SetEnvironmentVariableA("HPINPAD_TRACE", value);
        printf("trace status=0\n");
        /* Moves the program name over the folder and steps past the three trace words, so the rest
           looks like a normal command line: six entries become three, the name, "kopen" and
           "COM1". */
        argv[3] = argv[0];
        argv += 3;
        argc -= 3;
    }
    /* Must follow the trace setup, since the variable has no effect on a library that is already
       loaded. A failed load ends the run with exit code 2 before any command. */
    if (!DRIVE_LoadBeside("hpinpad.dll")) {
        printf("load status=1\n");
        return 2;
    }
    /* Both events start unsignalled and reset themselves after a wait. They must exist before the
       commands run, as the callback and "waitevent" use the handles directly. */
    s_notification = CreateEventA(NULL, FALSE, FALSE, NULL);
    s_notice = CreateEventA(NULL, FALSE, FALSE, NULL);
    return DRIVE_RunCommands(argc, argv, arity, run);
}
