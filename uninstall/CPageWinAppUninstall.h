// CPageWinAppUninstall: the first page of a Windows app's uninstall. Its
// step worker makes the restore point and removes the package with
// PowerShell; on "Scan" its scan worker runs the engine's Windows-app stage.
#pragma once

#include "scanner/UninstallJob.h"
#include "uninstall/CStepPage.h"

extern HANDLE WinAppStepsDoneEvent;
extern HANDLE WinAppScanDoneEvent;

class CPageWinAppUninstall : public CStepPage
{
public:
    explicit CPageWinAppUninstall(HWND wizard);

    BOOL OnPageLeave() override { return StartScanOnLeave(); }

    UninstallJob* m_pJob = nullptr;
    // -1 follow the setting, 0 none, 1 create one.
    int m_nRestorePointChoice = -1;

protected:
    bool OnInit() override;
    bool OnTimer(UINT_PTR id) override;
    void RunSteps() override;
    void ScanThread() override;

private:
    void RemovePackage();

    bool m_restoreEffective = true;
};
