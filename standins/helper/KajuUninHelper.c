/* KajuUninHelper stand-in for the main program's tests: it owns the helper's
 * quit mailslot ("\\.\mailslot\znkaju_helper_mailslot" and the session's
 * user name, 64-byte messages), appends every message it receives as raw
 * bytes to the file named by KAJU_HELPER_RECORD (else
 * %TEMP%\helper-standin.bin), and ends when a message is the UTF-16 quit
 * text with its terminating null. */
#include <windows.h>
#include <wtsapi32.h>
#include <string.h>
#include <wchar.h>

static const wchar_t quit_text[] = L"ZN_MESSAGE_QUIT";

static void record(const BYTE *data, DWORD size)
{
    wchar_t path[MAX_PATH + 32];
    HANDLE file;
    DWORD written;
    if (!GetEnvironmentVariableW(L"KAJU_HELPER_RECORD", path, MAX_PATH)) {
        DWORD n = GetTempPathW(MAX_PATH, path);
        if (!n || n >= MAX_PATH)
            return;
        wcscat(path, L"helper-standin.bin");
    }
    file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    WriteFile(file, data, size, &written, NULL);
    CloseHandle(file);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show)
{
    wchar_t name[512] = L"\\\\.\\mailslot\\znkaju_helper_mailslot";
    LPWSTR user = NULL;
    DWORD bytes = 0;
    HANDLE slot;
    (void)instance, (void)previous, (void)commandLine, (void)show;
    if (WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSUserName, &user, &bytes)) {
        wcsncat(name, user, 256);
        WTSFreeMemory(user);
    }
    slot = CreateMailslotW(name, 64, MAILSLOT_WAIT_FOREVER, NULL);
    if (slot == INVALID_HANDLE_VALUE)
        return 1;
    for (;;) {
        BYTE message[64];
        DWORD got = 0;
        if (!ReadFile(slot, message, sizeof(message), &got, NULL))
            return 2;
        record(message, got);
        if (got == sizeof(quit_text) && memcmp(message, quit_text, got) == 0)
            break;
    }
    CloseHandle(slot);
    return 0;
}
