#include "uninstall/CPageMU_WithBuiltin.h"

#include <commctrl.h>

#include "uninstall/CUninstallingWiz.h"
#include "uninstall/UninstallIds.h"
#include "uninstall/WizardEvents.h"

HANDLE WithBuiltinStepsDoneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
HANDLE WithBuiltinScanDoneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

namespace {

const UINT kPageTimerMs = 200;
const UINT kMarqueeMs = 50;

} // namespace

CPageMU_WithBuiltin::CPageMU_WithBuiltin(HWND wizard) : CPageBase(IDD_FORCED_WITH_BUILTIN_PAGE, wizard) {}

CPageMU_WithBuiltin::~CPageMU_WithBuiltin()
{
    JoinPageWorker(m_stepWorker);
    JoinPageWorker(m_scanWorker);
}

bool CPageMU_WithBuiltin::OnInit()
{
    m_icons.Load();
    AddAnchor(IDC_SCAN_PROGRESS, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_TOP_RIGHT);
    for (int id : {IDC_STEP1_TEXT, IDC_STEP2_TEXT, IDC_STEP3_TEXT})
        AddAnchor(id, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_TOP_RIGHT);
    ResetEvent(WithBuiltinStepsDoneEvent);
    ResetEvent(WithBuiltinScanDoneEvent);
    m_wizard = CUninstallingWiz::FromPage(m_hwnd);
    if (m_wizard)
        m_nextButton = m_wizard->NextButton();
    m_restoreSetting = ReadRestorePointSetting();
    SetItemText(IDC_STEP1_TEXT, Text(m_restoreSetting ? 4261 : 4263));
    SetItemText(IDC_STEP2_TEXT, Text(15148));
    SetItemText(IDC_STEP3_TEXT, Text(15149));
    ShowPageControl(m_hwnd, IDC_SCAN_PROGRESS, false);
    for (int id : {IDC_STEP1_ICON, IDC_STEP2_ICON, IDC_STEP3_ICON, IDC_STEP1_TEXT, IDC_STEP2_TEXT, IDC_STEP3_TEXT})
        ShowPageControl(m_hwnd, id, false);
    SetTimer(IDT_STEPS_PAGE, kPageTimerMs);
    m_stepWorker = StartPageWorker(StepWorkerEntry, this);
    return true;
}

bool CPageMU_WithBuiltin::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result)
{
    if (HandleStepPageColours(m_hwnd, msg, w, result))
        return true;
    if (msg == WM_DESTROY)
        m_icons.Destroy();
    return false;
}

DWORD WINAPI CPageMU_WithBuiltin::StepWorkerEntry(LPVOID page)
{
    static_cast<CPageMU_WithBuiltin*>(page)->RunSteps();
    return 0;
}

DWORD WINAPI CPageMU_WithBuiltin::ScanWorkerEntry(LPVOID page)
{
    static_cast<CPageMU_WithBuiltin*>(page)->ScanThread();
    return 0;
}

void CPageMU_WithBuiltin::RunSteps()
{
    SetStepIcon(m_hwnd, IDC_STEP1_ICON, m_icons.current);
    ShowPageControl(m_hwnd, IDC_STEP1_ICON);
    ShowPageControl(m_hwnd, IDC_STEP1_TEXT);
    bool failed = false;
    const int text = RestorePointStep(m_restoreSetting, m_restoreSetting,
                                      m_wizard ? m_wizard->Engine().DisplayName : std::wstring(), failed);
    if (failed)
        SetStepIcon(m_hwnd, IDC_STEP1_ICON, m_icons.failed);
    SetItemText(IDC_STEP1_TEXT, Text(text));
    if (!IsEventSet(WizardCancelEvent)) {
        SetStepIcon(m_hwnd, IDC_STEP2_ICON, m_icons.second);
        ShowPageControl(m_hwnd, IDC_STEP2_ICON);
        ShowPageControl(m_hwnd, IDC_STEP2_TEXT);
        if (m_wizard && !IsEventSet(WizardCancelEvent))
            m_wizard->StartMenu().Collect(m_wizard->Engine(), TRUE);
    }
    if (!IsEventSet(WizardCancelEvent)) {
        SetStepIcon(m_hwnd, IDC_STEP3_ICON, m_icons.current);
        ShowPageControl(m_hwnd, IDC_STEP3_ICON);
        ShowPageControl(m_hwnd, IDC_STEP3_TEXT);
        if (m_pJob && !RunUninstallCommandAndWait(m_pJob->UninstallCommand))
            MessageBoxW(m_hwnd, Text(4229).c_str(), L"Kaju Uninstaller", MB_ICONINFORMATION);
        ::EnableWindow(m_nextButton, TRUE);
        SetStepIcon(m_hwnd, IDC_STEP3_ICON, m_icons.done);
    }
    SetEvent(WithBuiltinStepsDoneEvent);
}

BOOL CPageMU_WithBuiltin::OnPageLeave()
{
    if (m_bScanStarted)
        return TRUE;
    m_bScanStarted = 1;
    HWND progress = GetItem(IDC_SCAN_PROGRESS);
    ::ShowWindow(progress, SW_SHOW);
    SendMessageW(progress, PBM_SETMARQUEE, TRUE, kMarqueeMs);
    ResetEvent(WizardIdleEvent);
    m_scanWorker = StartPageWorker(ScanWorkerEntry, this);
    return TRUE;
}

void CPageMU_WithBuiltin::ScanThread()
{
    if (m_wizard) {
        m_wizard->StartMenu().Collect(m_wizard->Engine(), FALSE);
        LeftoverScannerWrapper& scanner = m_wizard->Scanner();
        if (scanner.StartScan(m_nForcedScanMode - 1)) {
            HANDLE waits[2] = {m_wizard->Engine().CompletionEvent, WizardCancelEvent};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
                scanner.StopScan();
            else
                scanner.WaitForScan(INFINITE);
        }
    }
    SetEvent(WithBuiltinScanDoneEvent);
}

bool CPageMU_WithBuiltin::OnTimer(UINT_PTR id)
{
    if (id != IDT_STEPS_PAGE)
        return false;
    if (IsEventSet(WithBuiltinStepsDoneEvent)) {
        if (IsEventSet(WizardCancelEvent)) {
            KillTimer(IDT_STEPS_PAGE);
            SetEvent(WizardIdleEvent);
            return true;
        }
        if (!m_scanWorker)
            SetEvent(WizardIdleEvent);
    }
    if (IsEventSet(WithBuiltinScanDoneEvent)) {
        KillTimer(IDT_STEPS_PAGE);
        SendMessageW(GetItem(IDC_SCAN_PROGRESS), PBM_SETMARQUEE, FALSE, 0);
        SetEvent(WizardIdleEvent);
        if (!IsEventSet(WizardCancelEvent) && m_wizard)
            m_wizard->OnNext();
    }
    return true;
}
