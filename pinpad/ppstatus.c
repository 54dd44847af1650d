/* Status names: the lookup and the export that turns a status into text. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "pinpad/hpinpad.h"
#include "pinpad/ppstatus.h"

/* The table is sorted by code, so a binary search finds a name. */
int KPM_ErrorNameTable(unsigned long code, char *text)
{
    int low = 0, high = PP_StatusNameCount - 1;
    while (low <= high) {
        int mid = (low + high) / 2;
        if (PP_StatusNames[mid].code == code) {
            if (text)
                strcpy(text, PP_StatusNames[mid].name);
            return 1;
        }
        if (PP_StatusNames[mid].code < code)
            low = mid + 1;
        else
            high = mid - 1;
    }
    if (text)
        snprintf(text, 42, "ERROR_UNKNOWN - %06lu", code);
    return 0;
}

void WINAPI KPM_Error_Message_Debug(unsigned long code, char *text)
{
    if (text)
        KPM_ErrorNameTable(code, text);
}
