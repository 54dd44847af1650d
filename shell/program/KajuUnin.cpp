// KajuUnin: the uninstaller's main program.
#include "shell/CZNProjectProApp.h"
#include <windows.h>

namespace {

// Created before the application object: the single-instance marker and
// whether another instance held its name already.
HANDLE SingleInstanceMutex = CreateMutexW(nullptr, FALSE, L"Local\\KajuUninstallerFree}");
DWORD SingleInstanceMutexError = GetLastError();

CZNProjectProApp theApp;

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    (void)SingleInstanceMutex;
    if (!theApp.InitInstance(GetCommandLineW(), SingleInstanceMutexError == ERROR_ALREADY_EXISTS))
        return theApp.ExitInstance();
    theApp.Run();
    return theApp.ExitInstance();
}
