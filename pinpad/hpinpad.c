/* hpinpad: PIN-pad device library. Exports are stdcall without a result;
 * each writes its status through its last argument. */
#include <windows.h>
#include <stdio.h>

#include "pinpad/hpinpad.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance; (void)reason; (void)reserved;
    return TRUE;
}
