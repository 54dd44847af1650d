// KajuUninHelper as shipped, but with the process-detector stand-in in place
// of the driver (Wine cannot load a minifilter). Once the stand-in watches the
// process list, the file named by KAJU_HELPER_WATCHING is made, so that a test
// starts its uninstaller only when every new process will be seen.
#include <windows.h>

#include "helper/Sources/HelperProgram.h"
#include "standins/kajudetector/DetectorStandIn.h"

namespace {

DWORD WINAPI AnnounceWatching(LPVOID)
{
    wchar_t marker[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"KAJU_HELPER_WATCHING", marker, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || !WaitForProcessWatcher(INFINITE))
        return 0;
    HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return 0;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    InstallDetectorStandIn(true);
    HANDLE announcer = CreateThread(nullptr, 0, AnnounceWatching, nullptr, 0, nullptr);
    if (announcer)
        CloseHandle(announcer);
    return HelperMain();
}
