// CPageMU_NoBuiltin: the first page of a forced uninstall without a built-in
// uninstaller. Its one worker makes the restore point and runs the leftover
// scan at the mode the hunter dialog chose; the wizard then moves on to the
// leftover pages by itself.
#pragma once

#include "uninstall/CStepPage.h"

extern HANDLE NoBuiltinScanDoneEvent;

class CPageMU_NoBuiltin : public CStepPage
{
public:
    explicit CPageMU_NoBuiltin(HWND wizard);

    // 1 Safe, 2 Moderate, 3 Advanced.
    int m_nForcedScanMode = 2;
    // Kept for the engine; the page does not use it.
    int m_nForced64 = 0;

protected:
    bool OnInit() override;
    bool OnTimer(UINT_PTR id) override;
    void RunSteps() override;
};
