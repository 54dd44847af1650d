/* Plumbing shared by the PIN-pad test drivers. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "drive_common.h"

static HMODULE s_dll;

unsigned long DRIVE_Unescape(const char *text, unsigned char *out, unsigned long size)
{
    unsigned long n = 0;
    /* One byte is kept back for the terminator, so size must be at least 1 and longer text is cut
       to size - 1 bytes. */
    while (*text && n + 1 < size) {
        /* Both digits must be present: \x41B gives the two bytes 'A' and 'B', while a trailing \x4
           is copied as three plain characters. */
        if (text[0] == '\\' && text[1] == 'x' && text[2] && text[3]) {
            char hex[3] = { text[2], text[3], 0 };
            out[n++] = (unsigned char)strtoul(hex, NULL, 16);
            text += 4;
        } else {
            out[n++] = (unsigned char)*text++;
        }
    }
    out[n] = 0;
    return n;
}

char *DRIVE_Text(const char *arg, char *out, size_t size)
{
    if (strcmp(arg, "-") == 0)
        return NULL;
    DRIVE_Unescape(arg, (unsigned char *)out, (unsigned long)size);
    return out;
}

void DRIVE_PrintBytes(const unsigned char *data, unsigned long length)
{
    unsigned long i;
    for (i = 0; i < length; i++) {
        if (data[i] >= 0x21 && data[i] < 0x7F && data[i] != '\\')
            putchar(data[i]);
        else
            printf("\\x%02X", data[i]);
    }
}

void DRIVE_PrintEscaped(const unsigned char *data, unsigned long length)
{
    /* The limit equals 40 + 8, so the two parts never overlap; 49 bytes is the first length that
       loses one. */
    if (length > 48) {
        DRIVE_PrintBytes(data, 40);
        printf("...");
        DRIVE_PrintBytes(data + length - 8, 8);
        return;
    }
    DRIVE_PrintBytes(data, length);
}

/* Commands run as they are met, so those ahead of a bad one have already taken effect when 2 is
   returned. */
int DRIVE_RunCommands(int argc, char **argv, DRIVE_ARITY arity, DRIVE_RUN run)
{
    int i = 1;
    while (i < argc) {
        int n = arity(argv[i]);
        /* The last argument sits at i + n and must be below argc: with argc 4 and i 2, one
           argument fits and two do not. */
        if (n < 0 || i + n >= argc) {
            printf("bad command %s\n", argv[i]);
            return 2;
        }
        run(argv[i], argv + i + 1);
        /* Flushed after each command so its line is kept even if a later command ends the process
           abruptly. */
        fflush(stdout);
        i += 1 + n;
    }
    return 0;
}

HMODULE DRIVE_LoadBeside(const char *dllName)
{
    char path[MAX_PATH], *slash;
    GetModuleFileNameA(NULL, path, sizeof path);
    slash = strrchr(path, '\\');
    /* Overwrites the program's file name behind the last backslash, and the size shrinks by the
       folder part. With no backslash the DLL name replaces the whole path. */
    snprintf(slash ? slash + 1 : path, sizeof path - (size_t)(slash ? slash + 1 - path : 0),
             "%s", dllName);
    s_dll = LoadLibraryA(path);
    return s_dll;
}

FARPROC DRIVE_Export(const char *name)
{
    /* With no DLL loaded the lookup is skipped and ends in the same exit as an absent export, so
       callers never get null. */
    FARPROC f = s_dll ? GetProcAddress(s_dll, name) : NULL;
    if (!f) {
        printf("missing export %s\n", name);
        fflush(stdout);
        exit(3);
    }
    return f;
}
