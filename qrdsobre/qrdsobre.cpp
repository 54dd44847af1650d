// qrdsobre: about and provisioning dialog of the TLS tunnel client.
#include <windows.h>
#include <commctrl.h>

#include "qrdsobre/AboutDialog.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    qrd::RunAboutDialog(instance);
    return 0;
}
