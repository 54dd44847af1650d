/*
 * Provides the shared frame for pages that run steps on one worker and a leftover scan on another.
 * A derived page calls BeginStepPage, then StartSteps, and supplies RunSteps and ScanThread, which
 * the thread entries call. StartScanOnLeave starts the scan, and OnStepsAndScanTimer turns the two
 * done events into the wizard's idle state and its move to the next page.
 */
#include "uninstall/CStepPage.h"

#include <commctrl.h>

#include "uninstall/CUninstallingWiz.h"
#include "uninstall/UninstallIds.h"
#include "uninstall/WizardEvents.h"

namespace {

const UINT kMarqueeMs = 50;

} // namespace

CStepPage::CStepPage(int templateId, HWND wizard) : CPageBase(templateId, wizard) {}

CStepPage::~CStepPage()
{
    // The derived part is already destroyed here, so this cannot replace the join in
    // OnFinalMessage.
    JoinWorkers();
}

void CStepPage::JoinWorkers()
{
    JoinPageWorker(m_stepWorker);
    JoinPageWorker(m_scanWorker);
}

// The workers run the derived page's code: they end before any part of the
// page is destroyed.
void CStepPage::OnFinalMessage()
{
    JoinWorkers();
    CPageBase::OnFinalMessage();
}

// Needs the page's window to exist and has to run before StartSteps, since the step worker uses
// the icons, the wizard pointer and the restore setting loaded here.
void CStepPage::BeginStepPage(std::initializer_list<int> stepTexts)
{
    m_icons.Load();
    AddAnchor(IDC_SCAN_PROGRESS, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_TOP_RIGHT);
    for (int id : stepTexts)
        AddAnchor(id, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_TOP_RIGHT);
    m_wizard = CUninstallingWiz::FromPage(m_hwnd);
    if (m_wizard)
        m_nextButton = m_wizard->NextButton();
    m_restoreSetting = ReadRestorePointSetting();
}

void CStepPage::StartSteps(std::initializer_list<int> hidden, UINT_PTR timer, UINT periodMs)
{
    // Hidden before the worker starts, or a step it had just shown could vanish again.
    for (int id : hidden)
        ShowPageControl(m_hwnd, id, false);
    SetTimer(timer, periodMs);
    m_stepWorker = StartPageWorker(StepWorkerEntry, this);
}

bool CStepPage::OnMessage(UINT msg, WPARAM w, LPARAM, LRESULT& result)
{
    if (HandleStepPageColours(m_hwnd, msg, w, result))
        return true;
    if (msg == WM_DESTROY)
        m_icons.Destroy();
    return false;
}

DWORD WINAPI CStepPage::StepWorkerEntry(LPVOID page)
{
    // The pointer was passed as a CStepPage, so the cast restores the same type and the virtual
    // call reaches the derived page's steps.
    static_cast<CStepPage*>(page)->RunSteps();
    return 0;
}

DWORD WINAPI CStepPage::ScanWorkerEntry(LPVOID page)
{
    static_cast<CStepPage*>(page)->ScanThread();
    return 0;
}

void CStepPage::ShowStep(int iconControl, int textControl, HICON icon)
{
    // The icon is set before the control is shown, so no earlier icon flashes up.
    SetStepIcon(m_hwnd, iconControl, icon);
    ShowPageControl(m_hwnd, iconControl);
    ShowPageControl(m_hwnd, textControl);
}

void CStepPage::RunRestorePointStep(bool create)
{
    bool failed = false;
    const int text = RestorePointStep(create, m_restoreSetting,
                                      m_wizard ? m_wizard->Engine().DisplayName : std::wstring(), failed);
    // A finished step trades its arrow for the check; a failed one shows the cross.
    SetStepIcon(m_hwnd, IDC_STEP1_ICON, failed ? m_icons.failed : m_icons.done);
    SetItemText(IDC_STEP1_TEXT, Text(text));
}

void CStepPage::ScanLeftovers(int mode)
{
    if (!m_wizard)
        return;
    LeftoverScannerWrapper& scanner = m_wizard->Scanner();
    if (!scanner.StartScan(mode))
        return;
    // Completion stands first: when both events are set, the lower index is reported and the
    // finished scan is not stopped.
    HANDLE waits[2] = {m_wizard->Engine().CompletionEvent, WizardCancelEvent};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
        scanner.StopScan();
    else
        scanner.WaitForScan(INFINITE);
}

BOOL CStepPage::StartScanOnLeave()
{
    // A second leave, after the scan has started, passes straight through without another worker.
    if (m_bScanStarted)
        return TRUE;
    m_bScanStarted = 1;
    HWND progress = GetItem(IDC_SCAN_PROGRESS);
    ::ShowWindow(progress, SW_SHOW);
    SendMessageW(progress, PBM_SETMARQUEE, TRUE, kMarqueeMs);
    // Earlier ticks have set the idle event while the page waited for the user; it must be clear
    // while the scan runs.
    ResetEvent(WizardIdleEvent);
    m_scanWorker = StartPageWorker(ScanWorkerEntry, this);
    return TRUE;
}

bool CStepPage::OnStepsAndScanTimer(UINT_PTR id, HANDLE stepsDone, HANDLE scanDone)
{
    if (id != IDT_STEPS_PAGE)
        return false;
    if (IsEventSet(stepsDone)) {
        if (IsEventSet(WizardCancelEvent)) {
            KillTimer(IDT_STEPS_PAGE);
            SetEvent(WizardIdleEvent);
            return true;
        }
        // Idle only until a scan worker exists; from then on FinishScan sets the event, or the
        // cancel branch above.
        if (!m_scanWorker)
            SetEvent(WizardIdleEvent);
    }
    if (IsEventSet(scanDone))
        FinishScan(IDT_STEPS_PAGE);
    return true;
}

void CStepPage::FinishScan(UINT_PTR timer)
{
    // Stopped first, so that no further tick can call OnNext again.
    KillTimer(timer);
    SendMessageW(GetItem(IDC_SCAN_PROGRESS), PBM_SETMARQUEE, FALSE, 0);
    SetEvent(WizardIdleEvent);
    if (!IsEventSet(WizardCancelEvent) && m_wizard)
        m_wizard->OnNext();
}
