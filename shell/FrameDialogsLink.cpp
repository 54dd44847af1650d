#include "shell/FrameDialogsLink.h"
#include "core/CDlgMainOptions.h"
#include "core/WindowsVersion.h"
#include "shell/CAboutDlg.h"
#include "shell/CMainFrame.h"
#include "shell/HelperUtils.h"
#include "shell/UpdateCheck.h"
#include "shell/ZNBrowserDlg.h"
#include "uninstall/LeftoversReplay.h"
#include "uninstall/CtopmostDlg.h"

#include <memory>

int RunOptionsDialog(HWND owner, CIniData *texts, bool standAlone)
{
    OptionsContext context;
    context.texts = texts;
    context.settingsSwitch = standAlone;
    context.helperPage = IsWindows7OrGreater() != FALSE;
    context.paidEdition = IsPaidEditionInstalled() != FALSE;
    if (auto *frame = dynamic_cast<CMainFrame *>(CToolHost::MainHost())) {
        // Without a frame window (the "/settings" start) nothing is sent.
        context.mainWindow = frame->GetFrameWindow();
        context.reloadTexts = [frame] { frame->ReloadTexts(); };
    }
    return static_cast<int>(ShowOptionsDialog(owner, context));
}

// One hunter window at a time; the object outlives its window until the next
// switch to hunter mode replaces it.
bool ShowHunterWindow(HWND frame, CIniData *texts)
{
    static std::unique_ptr<CtopmostDlg> hunter;
    if (hunter && IsWindow(hunter->Handle()))
        return true;
    hunter = std::make_unique<CtopmostDlg>();
    hunter->m_pLangTexts = texts;
    hunter->m_showMainWindow = [frame] {
        auto *mainFrame = dynamic_cast<CMainFrame *>(CToolHost::MainHost());
        if (mainFrame && !mainFrame->m_shown) {
            // Started in hunter mode: the list is opened before the frame is
            // first shown, and the frame takes its stored place as a normal
            // start does.
            mainFrame->OpenUninstallerView();
            mainFrame->ActivateFrame(SW_SHOW);
            return;
        }
        ShowWindow(frame, SW_SHOW);
    };
    hunter->m_exitProgram = [frame] {
        if (auto *mainFrame = dynamic_cast<CMainFrame *>(CToolHost::MainHost()))
            mainFrame->StopBackgroundWorkers();
        DestroyWindow(frame);
    };
    return hunter->CreateHunter(frame);
}

bool RunAboutBox(HWND owner, CIniData *texts)
{
    CAboutDlg about;
    about.m_pLangTexts = texts;
    return about.DoModal(owner) > 0;
}

bool RunUpdateDialog(HWND owner, CIniData *texts, bool force)
{
    if (force) {
        // "/update": the check, forced; the dialog shows when a newer version exists.
        RunUpdateCheck(true, texts);
        return true;
    }
    ZNBrowserDlg dialog;
    dialog.m_pLangTexts = texts;
    return dialog.DoModal(owner) > 0;
}

bool RunLeftoversJob(const std::wstring files[3], CIniData *texts)
{
    return ReplayHandedOverLeftovers(files, texts);
}

#include "cleaners/CAutoRunManager.h"
#include "inventory/CDlgWinApps.h"
#include "inventory/CUninstallerDefDlg.h"

void RefreshToolLists(CZNResizableDialog *programs, CZNResizableDialog *autoRun, CZNResizableDialog *windowsApps)
{
    if (auto *view = dynamic_cast<CUninstallerDefDlg *>(programs))
        view->OnRefresh();
    if (auto *manager = dynamic_cast<CAutoRunManager *>(autoRun))
        manager->Refresh();
    if (auto *apps = dynamic_cast<CDlgWinApps *>(windowsApps))
        apps->OnRefresh();
}


