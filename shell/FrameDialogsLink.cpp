#include "shell/FrameDialogsLink.h"

bool RunOptionsDialog(HWND, CIniData *, bool)
{
    return false;
}

bool ShowHunterWindow(HWND, CIniData *)
{
    return false;
}

bool RunAboutBox(HWND, CIniData *)
{
    return false;
}

bool RunUpdateDialog(HWND, CIniData *, bool)
{
    return false;
}

bool RunLeftoversJob(const HandOverAppRecord &, const wchar_t *, const wchar_t *, CIniData *)
{
    return false;
}

void RefreshToolLists(CZNResizableDialog *, CZNResizableDialog *, CZNResizableDialog *)
{
}

bool IsPaidEditionInstalled()
{
    return false;
}

void StartHelperAtLaunch()
{
}
