/* KajuUninHelper stand-in for the main program's tests: it owns the helper's
 * quit mailslot ("\\.\mailslot\znkaju_helper_mailslot" and the session's
 * user name, 64-byte messages), appends every message it receives as raw
 * bytes to the file named by KAJU_HELPER_RECORD (else
 * %TEMP%\helper-standin.bin), and ends when a message is the UTF-16 quit
 * text with its terminating null.
 * KAJU_HELPER_MODE changes that for a test: "nomailslot" runs without the
 * mailslot, "linger" closes the mailslot on the quit text and then goes on
 * running; both end once the file named by KAJU_HELPER_RELEASE exists. */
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

/* Runs until the release file exists. */
static int wait_for_release(void)
{
    wchar_t path[MAX_PATH];
    if (!GetEnvironmentVariableW(L"KAJU_HELPER_RELEASE", path, MAX_PATH))
        return 3;
    while (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        Sleep(50);
    return 0;
}

static int in_mode(const wchar_t *mode)
{
    wchar_t value[32];
    return GetEnvironmentVariableW(L"KAJU_HELPER_MODE", value, 32) && wcscmp(value, mode) == 0;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show)
{
    wchar_t name[512] = L"\\\\.\\mailslot\\znkaju_helper_mailslot";
    LPWSTR user = NULL;
    DWORD bytes = 0;
    HANDLE slot;
    (void)instance, (void)previous, (void)commandLine, (void)show;
    if (in_mode(L"nomailslot"))
        return wait_for_release();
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
    return in_mode(L"linger") ? wait_for_release() : 0;
}
