/* A process tree whose middle ends at once, the way an uninstaller hands its
 * work to a copy of itself:
 *   tree_launcher depth marker release [as-program]
 * At depth 0 it writes the marker file, waits until the release file exists
 * and ends with 0. Above, it starts itself (or the program as-program) one
 * level down and ends at once, with 0. */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

static int Leaf(const wchar_t *marker, const wchar_t *release)
{
    HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    CloseHandle(file);
    while (GetFileAttributesW(release) == INVALID_FILE_ATTRIBUTES)
        Sleep(50);
    return 0;
}

int wmain(int argc, wchar_t **argv)
{
    wchar_t program[MAX_PATH], line[4 * MAX_PATH];
    STARTUPINFOW startup = {sizeof startup};
    PROCESS_INFORMATION process;
    int depth;
    if (argc < 4)
        return 2;
    depth = _wtoi(argv[1]);
    if (depth <= 0)
        return Leaf(argv[2], argv[3]);
    if (argc > 4)
        lstrcpynW(program, argv[4], MAX_PATH);
    else
        GetModuleFileNameW(NULL, program, MAX_PATH);
    _snwprintf(line, sizeof line / sizeof line[0], L"\"%ls\" %d \"%ls\" \"%ls\"", program, depth - 1, argv[2],
               argv[3]);
    line[sizeof line / sizeof line[0] - 1] = 0;
    if (!CreateProcessW(program, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return 4;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
