/* Plumbing shared by the PIN-pad test drivers: texts from the command
 * line, escaped output, the command loop, and the library loaded from the
 * driver's folder with its exports found by their decorated names. */
#ifndef DRIVE_COMMON_H
#define DRIVE_COMMON_H

#include <windows.h>
#include <stddef.h>

/* Copies a command-line text, turning \xHH escapes into bytes; returns the
 * byte count (the output is terminated). */
unsigned long DRIVE_Unescape(const char *text, unsigned char *out, unsigned long size);
/* The same for a text argument; "-" stands for a null text. */
char *DRIVE_Text(const char *arg, char *out, size_t size);
/* Printable bytes as they are, others (and the backslash) as \xHH. */
void DRIVE_PrintBytes(const unsigned char *data, unsigned long length);
/* As DRIVE_PrintBytes; long data shows its first 40 and last 8 bytes. */
void DRIVE_PrintEscaped(const unsigned char *data, unsigned long length);

typedef int  (*DRIVE_ARITY)(const char *command);
typedef void (*DRIVE_RUN)(const char *command, char **args);
/* Runs argv[1..] as commands with their arguments; 2 on an unknown command
 * or missing arguments (printed as "bad command"), else 0. */
int DRIVE_RunCommands(int argc, char **argv, DRIVE_ARITY arity, DRIVE_RUN run);

/* Loads the DLL that lies beside the driver; NULL when it cannot. */
HMODULE DRIVE_LoadBeside(const char *dllName);
/* An export of the DLL loaded last; a missing one ends the driver (3). */
FARPROC DRIVE_Export(const char *name);

/* Calls an export through its decorated name with its declared type. */
#define DRIVE_CALL(fn, bytes, ...) \
    ((__typeof__(&fn))(void (*)(void))DRIVE_Export("_" #fn "@" #bytes))(__VA_ARGS__)

#endif
