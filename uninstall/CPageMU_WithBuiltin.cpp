/*
 * Runs a forced uninstall that starts with the program's own uninstaller. RunSteps makes the
 * restore point, collects Start menu data and waits for the uninstall command; ScanThread collects
 * again and scans for leftovers. Each signals its own event at its end, and the timer hands both
 * to OnStepsAndScanTimer.
 */
#include "uninstall/CPageMU_WithBuiltin.h"

#include "uninstall/CUninstallingWiz.h"
#include "uninstall/UninstallIds.h"
#include "uninstall/WizardEvents.h"

HANDLE WithBuiltinStepsDoneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
HANDLE WithBuiltinScanDoneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

namespace {

const UINT kPageTimerMs = 200;

} // namespace

CPageMU_WithBuiltin::CPageMU_WithBuiltin(HWND wizard) : CStepPage(IDD_FORCED_WITH_BUILTIN_PAGE, wizard) {}

bool CPageMU_WithBuiltin::OnInit()
{
    // Both events are global and manual-reset, so they are cleared before StartSteps; a state left
    // by an earlier page would pass for finished work.
    ResetEvent(WithBuiltinStepsDoneEvent);
    ResetEvent(WithBuiltinScanDoneEvent);
    BeginStepPage({IDC_STEP1_TEXT, IDC_STEP2_TEXT, IDC_STEP3_TEXT});
    SetItemText(IDC_STEP1_TEXT, Text(m_restoreSetting ? 4261 : 4263));
    SetItemText(IDC_STEP2_TEXT, Text(15148));
    SetItemText(IDC_STEP3_TEXT, Text(15149));
    StartSteps({IDC_SCAN_PROGRESS, IDC_STEP1_ICON, IDC_STEP2_ICON, IDC_STEP3_ICON, IDC_STEP1_TEXT, IDC_STEP2_TEXT,
                IDC_STEP3_TEXT},
               IDT_STEPS_PAGE, kPageTimerMs);
    return true;
}

void CPageMU_WithBuiltin::RunSteps()
{
    ShowStep(IDC_STEP1_ICON, IDC_STEP1_TEXT, m_icons.current);
    RunRestorePointStep(m_restoreSetting);
    if (!IsEventSet(WizardCancelEvent)) {
        ShowStep(IDC_STEP2_ICON, IDC_STEP2_TEXT, m_icons.second);
        // This has to precede the uninstall command, which may remove the shortcuts; ScanThread
        // makes the second call with FALSE.
        if (m_wizard && !IsEventSet(WizardCancelEvent))
            m_wizard->StartMenu().Collect(m_wizard->Engine(), TRUE);
        if (!IsEventSet(WizardCancelEvent))
            SetStepIcon(m_hwnd, IDC_STEP2_ICON, m_icons.done);
    }
    if (!IsEventSet(WizardCancelEvent)) {
        ShowStep(IDC_STEP3_ICON, IDC_STEP3_TEXT, m_icons.current);
        // Without a job no command runs and the step counts as finished.
        UninstallerOutcome outcome = UninstallerOutcome::Finished;
        if (m_pJob)
            outcome = RunUninstallCommandAndWait(m_pJob->UninstallCommand);
        if (outcome == UninstallerOutcome::NotStarted)
            MessageBoxW(m_hwnd, Text(4229).c_str(), L"Kaju Uninstaller", MB_ICONINFORMATION);
        ::EnableWindow(m_nextButton, TRUE);
        // A null icon leaves the current one in place. Next was enabled above whatever the
        // outcome.
        if (HICON icon = StepIconFor(m_icons, outcome))
            SetStepIcon(m_hwnd, IDC_STEP3_ICON, icon);
    }
    // Reached after a cancel as well, so the timer isn't left waiting for the steps.
    SetEvent(WithBuiltinStepsDoneEvent);
}

void CPageMU_WithBuiltin::ScanThread()
{
    if (m_wizard) {
        m_wizard->StartMenu().Collect(m_wizard->Engine(), FALSE);
        // Modes 1 to 3 become 0 to 2 for the scan, so Advanced is passed as 2.
        ScanLeftovers(m_nForcedScanMode - 1);
    }
    SetEvent(WithBuiltinScanDoneEvent);
}

bool CPageMU_WithBuiltin::OnTimer(UINT_PTR id)
{
    return OnStepsAndScanTimer(id, WithBuiltinStepsDoneEvent, WithBuiltinScanDoneEvent);
}
