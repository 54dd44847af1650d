/* Library version export used by the command host. */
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
