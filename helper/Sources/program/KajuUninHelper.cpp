// KajuUninHelper: the uninstaller's background program (no main window).
#include <windows.h>

#include "helper/Sources/HelperProgram.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return HelperMain();
}
