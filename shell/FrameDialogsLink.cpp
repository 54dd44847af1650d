#include "shell/FrameDialogsLink.h"
#include "core/CDlgMainOptions.h"
#include "core/WindowsVersion.h"
#include "shell/CMainFrame.h"

int RunOptionsDialog(HWND owner, CIniData *texts, bool standAlone)
{
    OptionsContext context;
    context.texts = texts;
    context.settingsSwitch = standAlone;
    context.helperPage = IsWindows7OrGreater() != FALSE;
    context.paidEdition = IsPaidEditionInstalled();
    if (auto *frame = dynamic_cast<CMainFrame *>(CToolHost::MainHost())) {
        // Without a frame window (the "/settings" start) nothing is sent.
        context.mainWindow = frame->GetFrameWindow();
        context.reloadTexts = [frame] { frame->ReloadTexts(); };
    }
    return static_cast<int>(ShowOptionsDialog(owner, context));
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

bool RunLeftoversJob(const CInstalledAppData &, const wchar_t *, const wchar_t *, CIniData *)
{
    return false;
}

#include "cleaners/CAutoRunManager.h"

void RefreshToolLists(CZNResizableDialog *, CZNResizableDialog *autoRun, CZNResizableDialog *)
{
    if (auto *manager = dynamic_cast<CAutoRunManager *>(autoRun))
        manager->Refresh();
}

bool IsPaidEditionInstalled()
{
    return false;
}

void StartHelperAtLaunch()
{
}
