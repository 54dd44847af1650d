/* Entry point of hpinpad.dll. */
#include <windows.h>

#include "pinpad/ppshared.h"

/* Runs the library's attach and detach hooks as a process loads and unloads it; a FALSE from
   attaching fails the load. */
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(instance);
        return PP_ProcessAttach();
    case DLL_PROCESS_DETACH:
        PP_ProcessDetach();
        break;
    }
    return TRUE;
}
