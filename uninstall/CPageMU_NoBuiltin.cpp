/*
 * Runs the restore point and the leftover scan in one sequence, RunSteps, while a marquee bar
 * moves. RunSteps signals NoBuiltinScanDoneEvent at its end, and the page's timer answers by
 * calling FinishScan.
 */
#include "uninstall/CPageMU_NoBuiltin.h"

#include <commctrl.h>

#include "uninstall/UninstallIds.h"
#include "uninstall/WizardEvents.h"

// Manual-reset: it stays set until OnInit resets it, however often the timer tests it.
HANDLE NoBuiltinScanDoneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

namespace {

const UINT kPageTimerMs = 500;
const UINT kMarqueeMs = 50;

} // namespace

CPageMU_NoBuiltin::CPageMU_NoBuiltin(HWND wizard) : CStepPage(IDD_FORCED_NO_BUILTIN_PAGE, wizard) {}

bool CPageMU_NoBuiltin::OnInit()
{
    BeginStepPage({IDC_STEP1_TEXT, IDC_SCAN_STEP_TEXT});
    SetItemText(IDC_STEP1_TEXT, Text(m_restoreSetting ? 4261 : 4263));
    SetItemText(IDC_SCAN_STEP_TEXT, Text(15147));
    // Must come before StartSteps, or an event still set from an earlier run would finish the page
    // at the first tick.
    ResetEvent(NoBuiltinScanDoneEvent);
    SendMessageW(GetItem(IDC_SCAN_PROGRESS), PBM_SETMARQUEE, TRUE, kMarqueeMs);
    StartSteps({IDC_STEP1_ICON, IDC_STEP2_ICON, IDC_STEP1_TEXT, IDC_SCAN_STEP_TEXT}, IDT_FORCED_NO_BUILTIN,
               kPageTimerMs);
    return true;
}

void CPageMU_NoBuiltin::RunSteps()
{
    ShowStep(IDC_STEP1_ICON, IDC_STEP1_TEXT, m_icons.current);
    // Only the setting counts here: the hunter dialog offers no override.
    RunRestorePointStep(m_restoreSetting);
    if (!IsEventSet(WizardCancelEvent) && m_wizard) {
        ShowStep(IDC_STEP2_ICON, IDC_SCAN_STEP_TEXT, m_icons.second);
        // The page counts modes from 1 and the scan from 0: Moderate, 2, is passed as 1.
        ScanLeftovers(m_nForcedScanMode - 1);
        if (!IsEventSet(WizardCancelEvent))
            SetStepIcon(m_hwnd, IDC_STEP2_ICON, m_icons.done);
    }
    // Set after a cancel too, so the timer's wait always ends.
    SetEvent(NoBuiltinScanDoneEvent);
}

bool CPageMU_NoBuiltin::OnTimer(UINT_PTR id)
{
    if (id != IDT_FORCED_NO_BUILTIN)
        return false;
    if (IsEventSet(NoBuiltinScanDoneEvent))
        FinishScan(IDT_FORCED_NO_BUILTIN);
    return true;
}
