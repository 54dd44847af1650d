#include "uninstall/CPageWinAppUninstall.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include "uninstall/CUninstallingWiz.h"
#include "uninstall/UninstallIds.h"
#include "uninstall/WizardEvents.h"

HANDLE WinAppStepsDoneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
HANDLE WinAppScanDoneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

namespace {

const UINT kPageTimerMs = 200;
const UINT kMarqueeMs = 50;
// The Windows-app stage ignores the mode; the engine is given Moderate.
const int kWindowsAppScanMode = 1;

} // namespace

CPageWinAppUninstall::CPageWinAppUninstall(HWND wizard) : CPageBase(IDD_WINAPP_PAGE, wizard) {}

CPageWinAppUninstall::~CPageWinAppUninstall()
{
    JoinPageWorker(m_stepWorker);
    JoinPageWorker(m_scanWorker);
}

bool CPageWinAppUninstall::OnInit()
{
    m_icons.Load();
    AddAnchor(IDC_SCAN_PROGRESS, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_TOP_RIGHT);
    for (int id : {IDC_STEP1_TEXT, IDC_STEP2_TEXT, IDC_STEP3_TEXT})
        AddAnchor(id, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_TOP_RIGHT);
    ResetEvent(WinAppStepsDoneEvent);
    ResetEvent(WinAppScanDoneEvent);
    m_wizard = CUninstallingWiz::FromPage(m_hwnd);
    if (m_wizard)
        m_nextButton = m_wizard->NextButton();
    m_restoreSetting = ReadRestorePointSetting();
    m_restoreEffective = m_nRestorePointChoice != -1 ? m_nRestorePointChoice != 0 : m_restoreSetting;
    SetItemText(IDC_STEP1_TEXT, Text(m_restoreEffective ? 4261 : (m_restoreSetting ? 15230 : 4263)));
    SetItemText(IDC_STEP2_TEXT, Text(17107));
    SetItemText(IDC_STEP3_TEXT, Text(17108));
    ShowPageControl(m_hwnd, IDC_SCAN_PROGRESS, false);
    for (int id : {IDC_STEP1_ICON, IDC_STEP2_ICON, IDC_STEP3_ICON, IDC_STEP1_TEXT, IDC_STEP2_TEXT, IDC_STEP3_TEXT})
        ShowPageControl(m_hwnd, id, false);
    SetTimer(IDT_STEPS_PAGE, kPageTimerMs);
    m_stepWorker = StartPageWorker(StepWorkerEntry, this);
    return true;
}

bool CPageWinAppUninstall::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result)
{
    if (HandleStepPageColours(m_hwnd, msg, w, result))
        return true;
    if (msg == WM_DESTROY)
        m_icons.Destroy();
    return false;
}

DWORD WINAPI CPageWinAppUninstall::StepWorkerEntry(LPVOID page)
{
    static_cast<CPageWinAppUninstall*>(page)->RunSteps();
    return 0;
}

DWORD WINAPI CPageWinAppUninstall::ScanWorkerEntry(LPVOID page)
{
    static_cast<CPageWinAppUninstall*>(page)->ScanThread();
    return 0;
}

void CPageWinAppUninstall::RunSteps()
{
    SetStepIcon(m_hwnd, IDC_STEP1_ICON, m_icons.current);
    ShowPageControl(m_hwnd, IDC_STEP1_ICON);
    ShowPageControl(m_hwnd, IDC_STEP1_TEXT);
    if (!(m_restoreEffective && IsEventSet(WizardCancelEvent))) {
        bool failed = false;
        const int text = RestorePointStep(m_restoreEffective, m_restoreSetting,
                                          m_wizard ? m_wizard->Engine().DisplayName : std::wstring(), failed);
        if (failed)
            SetStepIcon(m_hwnd, IDC_STEP1_ICON, m_icons.failed);
        SetItemText(IDC_STEP1_TEXT, Text(text));
        if (!IsEventSet(WizardCancelEvent)) {
            SetStepIcon(m_hwnd, IDC_STEP2_ICON, m_icons.second);
            ShowPageControl(m_hwnd, IDC_STEP2_ICON);
            ShowPageControl(m_hwnd, IDC_STEP2_TEXT);
        }
        if (!IsEventSet(WizardCancelEvent)) {
            SetStepIcon(m_hwnd, IDC_STEP3_ICON, m_icons.current);
            ShowPageControl(m_hwnd, IDC_STEP3_ICON);
            ShowPageControl(m_hwnd, IDC_STEP3_TEXT);
            RemovePackage();
            ::EnableWindow(m_nextButton, TRUE);
            SetStepIcon(m_hwnd, IDC_STEP3_ICON, m_icons.done);
        }
    }
    SetEvent(WinAppStepsDoneEvent);
}

void CPageWinAppUninstall::RemovePackage()
{
    if (!m_pJob)
        return;
    wchar_t system[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_SYSTEM, nullptr, 0, system))) {
        MessageBoxW(m_hwnd, L"Error getting Windows system folder", L"Kaju Uninstaller", MB_ICONERROR);
        return;
    }
    const std::wstring program = std::wstring(system) + L"\\WindowsPowerShell\\v1.0\\PowerShell.exe";
    SHELLEXECUTEINFOW run = {};
    run.cbSize = sizeof(run);
    run.fMask = SEE_MASK_NOCLOSEPROCESS;
    run.lpVerb = L"open";
    run.lpFile = program.c_str();
    run.lpParameters = m_pJob->UninstallCommand.c_str();
    run.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&run) || !run.hProcess)
        return;
    // The removal runs to its end; a cancel waits for it.
    WaitForSingleObject(run.hProcess, INFINITE);
    CloseHandle(run.hProcess);
    if (m_wizard)
        m_wizard->m_bLeftoversDeleted = 1;
}

BOOL CPageWinAppUninstall::OnPageLeave()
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

void CPageWinAppUninstall::ScanThread()
{
    if (m_wizard) {
        LeftoverScannerWrapper& scanner = m_wizard->Scanner();
        if (scanner.StartScan(kWindowsAppScanMode)) {
            HANDLE waits[2] = {m_wizard->Engine().CompletionEvent, WizardCancelEvent};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
                scanner.StopScan();
            else
                scanner.WaitForScan(INFINITE);
        }
    }
    SetEvent(WinAppScanDoneEvent);
}

bool CPageWinAppUninstall::OnTimer(UINT_PTR id)
{
    if (id != IDT_STEPS_PAGE)
        return false;
    if (IsEventSet(WinAppStepsDoneEvent)) {
        if (IsEventSet(WizardCancelEvent)) {
            KillTimer(IDT_STEPS_PAGE);
            SetEvent(WizardIdleEvent);
            return true;
        }
        if (!m_scanWorker)
            SetEvent(WizardIdleEvent);
    }
    if (IsEventSet(WinAppScanDoneEvent)) {
        KillTimer(IDT_STEPS_PAGE);
        SendMessageW(GetItem(IDC_SCAN_PROGRESS), PBM_SETMARQUEE, FALSE, 0);
        SetEvent(WizardIdleEvent);
        if (!IsEventSet(WizardCancelEvent) && m_wizard)
            m_wizard->OnNext();
    }
    return true;
}
