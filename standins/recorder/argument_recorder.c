/* Stand-in for a system program that Wine lacks (mmc.exe, PowerShell.exe):
 * it runs nothing but records the arguments it was started with, so that
 * callers that hand work to that program can be checked. Each start replaces
 * the record with one line of UTF-16LE text, in the file named by the
 * variable RECORD_VARIABLE, else in RECORD_FILE in %TEMP% (both given by the
 * build, per program). */
#include <windows.h>
#include <wchar.h>

/* The command line without the program name (quoted or not). */
static const wchar_t *arguments_of(const wchar_t *line)
{
    if (*line == L'"') {
        line = wcschr(line + 1, L'"');
        line = line ? line + 1 : L"";
    } else {
        while (*line && *line != L' ' && *line != L'\t')
            ++line;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    return line;
}

#define WIDE_(text) L##text
#define WIDE(text) WIDE_(text)

/* RECORD_VARIABLE, else RECORD_FILE in the temporary folder. */
static BOOL record_path(wchar_t *record)
{
    if (GetEnvironmentVariableW(WIDE(RECORD_VARIABLE), record, MAX_PATH))
        return TRUE;
    DWORD n = GetTempPathW(MAX_PATH, record);
    if (!n || n + wcslen(WIDE(RECORD_FILE)) >= MAX_PATH)
        return FALSE;
    lstrcatW(record, WIDE(RECORD_FILE));
    return TRUE;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show)
{
    wchar_t record[MAX_PATH + 32];
    (void)instance, (void)previous, (void)commandLine, (void)show;
    if (!record_path(record))
        return 1;
    /* Written under a temporary name and renamed, so that a reader never
     * sees half a line. */
    wchar_t partial[MAX_PATH + 40];
    lstrcpyW(partial, record);
    lstrcatW(partial, L".part");
    HANDLE file = CreateFileW(partial, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    const wchar_t *args = arguments_of(GetCommandLineW());
    DWORD written;
    WriteFile(file, args, (DWORD)(wcslen(args) * sizeof(wchar_t)), &written, NULL);
    WriteFile(file, L"\r\n", 2 * sizeof(wchar_t), &written, NULL);
    CloseHandle(file);
    return MoveFileExW(partial, record, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
