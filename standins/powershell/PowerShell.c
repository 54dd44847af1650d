/* PowerShell.exe stand-in for systems without Windows PowerShell (Wine): it
 * runs nothing but records the arguments it was started with, so that callers
 * that remove app packages through it can be checked. Each start replaces the
 * record with one line of UTF-16LE text, in the file named by
 * KAJU_POWERSHELL_RECORD, else in %TEMP%\powershell-standin.txt. */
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

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show)
{
    wchar_t record[MAX_PATH + 32];
    (void)instance, (void)previous, (void)commandLine, (void)show;
    if (!GetEnvironmentVariableW(L"KAJU_POWERSHELL_RECORD", record, MAX_PATH)) {
        DWORD n = GetTempPathW(MAX_PATH, record);
        if (!n || n >= MAX_PATH)
            return 1;
        lstrcatW(record, L"powershell-standin.txt");
    }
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
