// CPageNTUninstall: the first page of a normal uninstall. Its step worker
// makes the restore point, takes the "before" Start-menu snapshot and runs
// the program's own uninstaller; the user then picks a scan mode and presses
// "Scan", and its scan worker runs the leftover scan.
#pragma once

#include <string>

#include "uninstall/CPageBase.h"
#include "uninstall/StepPageSupport.h"
#include "scanner/UninstallJob.h"

class CUninstallingWiz;

class CPageNTUninstall : public CPageBase
{
public:
    explicit CPageNTUninstall(HWND wizard);
    ~CPageNTUninstall() override;

    BOOL OnPageLeave() override;

    // Runs the job's uninstall command and waits for it and every process it
    // starts (an uninstaller that relaunches itself from a temporary copy is
    // done when the copy is), or for the wizard's cancel; says how it ended.
    UninstallerOutcome RunBuiltinUninstaller();

    UninstallJob* m_pJob = nullptr;
    int m_nRestorePointChoice = -1;
    int m_bLeftoversOnly = 0;
    // 0 Safe, 1 Moderate, 2 Advanced.
    int m_nScanMode = 1;

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;
    bool OnTimer(UINT_PTR id) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;

private:
    static DWORD WINAPI StepWorkerEntry(LPVOID page);
    static DWORD WINAPI ScanWorkerEntry(LPVOID page);
    void RunUninstallSteps();
    void ScanThread();
    void BeginScanStep();
    void CreateRestorePointStep(bool effectiveChoice, bool setting);
    void SetStepIcon(int control, HICON icon) const;
    void ShowControl(int control, bool show = true) const;
    void ShowScanModes(bool show) const;
    void UpdateFoundCount() const;
    HANDLE StartWorker(LPTHREAD_START_ROUTINE entry);
    CUninstallingWiz* Wizard() const;

    CUninstallingWiz* m_wizard = nullptr;
    HANDLE m_stepWorker = nullptr;
    HANDLE m_scanWorker = nullptr;
    HICON m_iconCurrent = nullptr;
    HICON m_iconSecond = nullptr;
    HICON m_iconDone = nullptr;
    HICON m_iconFailed = nullptr;
    HWND m_nextButton = nullptr;
    HWND m_tooltip = nullptr;
    int m_bScanStarted = 0;
    bool m_restoreSetting = true;
    bool m_restoreEffective = true;
};
