/*
 * Holds the DPI factor, 1.0 until it is set, and computes it from the desktop: 120 dpi gives 1.25.
 */
#include "ui/Dpi.h"
#include <windows.h>

namespace ui {

double DpiFactor = 1.0;

double ComputeDpiFactor()
{
    HWND desktop = GetDesktopWindow();
    HDC dc = GetDC(desktop);
    if (!dc)
        return 1.0;
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(desktop, dc);
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

} // namespace ui
