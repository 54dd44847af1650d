// CPageMU_WithBuiltin: the first page of a forced uninstall that runs a
// chosen program's built-in uninstaller first. Its step worker makes the
// restore point, takes the "before" Start-menu snapshot and runs the
// uninstaller; on "Scan" its scan worker scans at the hunter dialog's mode.
#pragma once

#include "scanner/UninstallJob.h"
#include "uninstall/CPageBase.h"
#include "uninstall/StepPageSupport.h"

class CUninstallingWiz;

extern HANDLE WithBuiltinStepsDoneEvent;
extern HANDLE WithBuiltinScanDoneEvent;

class CPageMU_WithBuiltin : public CPageBase
{
public:
    explicit CPageMU_WithBuiltin(HWND wizard);
    ~CPageMU_WithBuiltin() override;

    BOOL OnPageLeave() override;

    UninstallJob* m_pJob = nullptr;
    // 1 Safe, 2 Moderate, 3 Advanced.
    int m_nForcedScanMode = 2;

protected:
    bool OnInit() override;
    bool OnTimer(UINT_PTR id) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;

private:
    static DWORD WINAPI StepWorkerEntry(LPVOID page);
    static DWORD WINAPI ScanWorkerEntry(LPVOID page);
    void RunSteps();
    void ScanThread();

    CUninstallingWiz* m_wizard = nullptr;
    StepIcons m_icons;
    HANDLE m_stepWorker = nullptr;
    HANDLE m_scanWorker = nullptr;
    HWND m_nextButton = nullptr;
    int m_bScanStarted = 0;
    bool m_restoreSetting = true;
};
