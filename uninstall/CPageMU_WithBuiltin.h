// CPageMU_WithBuiltin: the first page of a forced uninstall that runs a
// chosen program's built-in uninstaller first. Its step worker makes the
// restore point, takes the "before" Start-menu snapshot and runs the
// uninstaller; on "Scan" its scan worker scans at the hunter dialog's mode.
#pragma once

#include "scanner/UninstallJob.h"
#include "uninstall/CStepPage.h"

extern HANDLE WithBuiltinStepsDoneEvent;
extern HANDLE WithBuiltinScanDoneEvent;

class CPageMU_WithBuiltin : public CStepPage
{
public:
    explicit CPageMU_WithBuiltin(HWND wizard);

    BOOL OnPageLeave() override { return StartScanOnLeave(); }

    UninstallJob* m_pJob = nullptr;
    // 1 Safe, 2 Moderate, 3 Advanced.
    int m_nForcedScanMode = 2;

protected:
    bool OnInit() override;
    bool OnTimer(UINT_PTR id) override;
    void RunSteps() override;
    void ScanThread() override;
};
