/* hpinpad: PIN-pad device library. Exports are stdcall without a result;
 * each writes its status through its last argument. */
#include <windows.h>
#include <stdio.h>

#include "pinpad/hpinpad.h"

void WINAPI TLX_VersionGet(char *version, unsigned long *status)
{
    if (version)
        snprintf(version, 16, "%d.%d.%d", 2, 5, 0);
    if (status)
        *status = 0;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance; (void)reason; (void)reserved;
    return TRUE;
}
