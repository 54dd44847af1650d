#include "uninstall/CPageMU_NoBuiltin.h"

#include <commctrl.h>

#include "uninstall/CUninstallingWiz.h"
#include "uninstall/UninstallIds.h"
#include "uninstall/WizardEvents.h"

HANDLE NoBuiltinScanDoneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

namespace {

const UINT kPageTimerMs = 500;
const UINT kMarqueeMs = 50;

} // namespace

CPageMU_NoBuiltin::CPageMU_NoBuiltin(HWND wizard) : CPageBase(IDD_FORCED_NO_BUILTIN_PAGE, wizard) {}

CPageMU_NoBuiltin::~CPageMU_NoBuiltin()
{
    JoinPageWorker(m_worker);
}

bool CPageMU_NoBuiltin::OnInit()
{
    m_icons.Load();
    AddAnchor(IDC_SCAN_PROGRESS, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_TOP_RIGHT);
    for (int id : {IDC_STEP1_TEXT, IDC_SCAN_STEP_TEXT})
        AddAnchor(id, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_TOP_RIGHT);
    m_wizard = CUninstallingWiz::FromPage(m_hwnd);
    m_restoreSetting = ReadRestorePointSetting();
    SetItemText(IDC_STEP1_TEXT, Text(m_restoreSetting ? 4261 : 4263));
    SetItemText(IDC_SCAN_STEP_TEXT, Text(15147));
    ResetEvent(NoBuiltinScanDoneEvent);
    for (int id : {IDC_STEP1_ICON, IDC_STEP2_ICON, IDC_STEP1_TEXT, IDC_SCAN_STEP_TEXT})
        ShowPageControl(m_hwnd, id, false);
    SendMessageW(GetItem(IDC_SCAN_PROGRESS), PBM_SETMARQUEE, TRUE, kMarqueeMs);
    SetTimer(IDT_FORCED_NO_BUILTIN, kPageTimerMs);
    m_worker = StartPageWorker(WorkerEntry, this);
    return true;
}

bool CPageMU_NoBuiltin::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result)
{
    if (HandleStepPageColours(m_hwnd, msg, w, result))
        return true;
    if (msg == WM_DESTROY)
        m_icons.Destroy();
    return false;
}

DWORD WINAPI CPageMU_NoBuiltin::WorkerEntry(LPVOID page)
{
    static_cast<CPageMU_NoBuiltin*>(page)->RunSteps();
    return 0;
}

void CPageMU_NoBuiltin::RunSteps()
{
    SetStepIcon(m_hwnd, IDC_STEP1_ICON, m_icons.current);
    ShowPageControl(m_hwnd, IDC_STEP1_ICON);
    ShowPageControl(m_hwnd, IDC_STEP1_TEXT);
    // Only the setting counts here: the hunter dialog offers no override.
    bool failed = false;
    const int text = RestorePointStep(m_restoreSetting, m_restoreSetting,
                                      m_wizard ? m_wizard->Engine().DisplayName : std::wstring(), failed);
    if (failed)
        SetStepIcon(m_hwnd, IDC_STEP1_ICON, m_icons.failed);
    SetItemText(IDC_STEP1_TEXT, Text(text));
    if (!IsEventSet(WizardCancelEvent) && m_wizard) {
        SetStepIcon(m_hwnd, IDC_STEP2_ICON, m_icons.second);
        ShowPageControl(m_hwnd, IDC_STEP2_ICON);
        ShowPageControl(m_hwnd, IDC_SCAN_STEP_TEXT);
        LeftoverScannerWrapper& scanner = m_wizard->Scanner();
        if (scanner.StartScan(m_nForcedScanMode - 1)) {
            HANDLE waits[2] = {m_wizard->Engine().CompletionEvent, WizardCancelEvent};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
                scanner.StopScan();
            else
                scanner.WaitForScan(INFINITE);
        }
    }
    SetEvent(NoBuiltinScanDoneEvent);
}

bool CPageMU_NoBuiltin::OnTimer(UINT_PTR id)
{
    if (id != IDT_FORCED_NO_BUILTIN)
        return false;
    if (!IsEventSet(NoBuiltinScanDoneEvent))
        return true;
    SendMessageW(GetItem(IDC_SCAN_PROGRESS), PBM_SETMARQUEE, FALSE, 0);
    SetEvent(WizardIdleEvent);
    KillTimer(IDT_FORCED_NO_BUILTIN);
    if (!IsEventSet(WizardCancelEvent) && m_wizard)
        m_wizard->OnNext();
    return true;
}
