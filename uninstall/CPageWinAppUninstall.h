// CPageWinAppUninstall: the first page of a Windows app's uninstall. Its
// step worker makes the restore point and removes the package with
// PowerShell; on "Scan" its scan worker runs the engine's Windows-app stage.
#pragma once

#include "scanner/UninstallJob.h"
#include "uninstall/CPageBase.h"
#include "uninstall/StepPageSupport.h"

class CUninstallingWiz;

extern HANDLE WinAppStepsDoneEvent;
extern HANDLE WinAppScanDoneEvent;

class CPageWinAppUninstall : public CPageBase
{
public:
    explicit CPageWinAppUninstall(HWND wizard);
    ~CPageWinAppUninstall() override;

    BOOL OnPageLeave() override;

    UninstallJob* m_pJob = nullptr;
    // -1 follow the setting, 0 none, 1 create one.
    int m_nRestorePointChoice = -1;

protected:
    bool OnInit() override;
    bool OnTimer(UINT_PTR id) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;

private:
    static DWORD WINAPI StepWorkerEntry(LPVOID page);
    static DWORD WINAPI ScanWorkerEntry(LPVOID page);
    void RunSteps();
    void RemovePackage();
    void ScanThread();

    CUninstallingWiz* m_wizard = nullptr;
    StepIcons m_icons;
    HANDLE m_stepWorker = nullptr;
    HANDLE m_scanWorker = nullptr;
    HWND m_nextButton = nullptr;
    int m_bScanStarted = 0;
    bool m_restoreSetting = true;
    bool m_restoreEffective = true;
};
