/* Registration of the application's event function. */
#include <windows.h>

#include "pinpad/hpinpad.h"
#include "pinpad/ppmessage.h"

void WINAPI KPM_RegisterEventFunction(void *callback)
{
    PP_EventCallback = (PP_EVENT_CALLBACK)callback;
}
