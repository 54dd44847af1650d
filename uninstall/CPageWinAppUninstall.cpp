/*
 * Removes a Windows app through PowerShell and then scans for its leftovers, using the worker and
 * timer frame of CStepPage. OnInit prepares the texts and starts RunSteps on the step worker;
 * leaving the page starts ScanThread on the scan worker. Each worker ends by setting its own
 * event, and the timer polls the two to decide when the wizard is idle or can go on.
 */
#include "uninstall/CPageWinAppUninstall.h"

#include <shellapi.h>
#include <shlobj.h>

#include "uninstall/CUninstallingWiz.h"
#include "uninstall/UninstallIds.h"
#include "uninstall/WizardEvents.h"

// Manual-reset events: they stay set however often the timer polls them, so OnInit has to clear
// them for each new page.
HANDLE WinAppStepsDoneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
HANDLE WinAppScanDoneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

namespace {

const UINT kPageTimerMs = 200;
// The Windows-app stage ignores the mode; the engine is given Moderate.
const int kWindowsAppScanMode = 1;

} // namespace

CPageWinAppUninstall::CPageWinAppUninstall(HWND wizard) : CStepPage(IDD_WINAPP_PAGE, wizard) {}

bool CPageWinAppUninstall::OnInit()
{
    ResetEvent(WinAppStepsDoneEvent);
    ResetEvent(WinAppScanDoneEvent);
    // Comes before the restore choice is worked out, because it reads m_restoreSetting.
    BeginStepPage({IDC_STEP1_TEXT, IDC_STEP2_TEXT, IDC_STEP3_TEXT});
    m_restoreEffective = m_nRestorePointChoice != -1 ? m_nRestorePointChoice != 0 : m_restoreSetting;
    SetItemText(IDC_STEP1_TEXT, Text(m_restoreEffective ? 4261 : (m_restoreSetting ? 15230 : 4263)));
    SetItemText(IDC_STEP2_TEXT, Text(17107));
    SetItemText(IDC_STEP3_TEXT, Text(17108));
    StartSteps({IDC_SCAN_PROGRESS, IDC_STEP1_ICON, IDC_STEP2_ICON, IDC_STEP3_ICON, IDC_STEP1_TEXT, IDC_STEP2_TEXT,
                IDC_STEP3_TEXT},
               IDT_STEPS_PAGE, kPageTimerMs);
    return true;
}

// A cancel skips the remaining steps but still reaches the SetEvent at the end, which the timer
// needs before it reacts to the cancel.
void CPageWinAppUninstall::RunSteps()
{
    ShowStep(IDC_STEP1_ICON, IDC_STEP1_TEXT, m_icons.current);
    if (!(m_restoreEffective && IsEventSet(WizardCancelEvent))) {
        RunRestorePointStep(m_restoreEffective);
        if (!IsEventSet(WizardCancelEvent)) {
            // This step has no work of its own here; it is shown and ticked off at once.
            ShowStep(IDC_STEP2_ICON, IDC_STEP2_TEXT, m_icons.second);
            SetStepIcon(m_hwnd, IDC_STEP2_ICON, m_icons.done);
        }
        if (!IsEventSet(WizardCancelEvent)) {
            ShowStep(IDC_STEP3_ICON, IDC_STEP3_TEXT, m_icons.current);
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
    // Built as a full path, so the search path has no say in which PowerShell is started.
    const std::wstring program = std::wstring(system) + L"\\WindowsPowerShell\\v1.0\\PowerShell.exe";
    SHELLEXECUTEINFOW run = {};
    run.cbSize = sizeof(run);
    // Asks for the process handle, which is needed for the wait below and is ours to close.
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
    // Reached only when a process was started and has ended; the earlier returns leave the flag
    // alone.
    if (m_wizard)
        m_wizard->m_bLeftoversDeleted = 1;
}

void CPageWinAppUninstall::ScanThread()
{
    // Returns after completion, after a cancel or when no scan could start, so the event below is
    // set in each case.
    ScanLeftovers(kWindowsAppScanMode);
    SetEvent(WinAppScanDoneEvent);
}

bool CPageWinAppUninstall::OnTimer(UINT_PTR id)
{
    return OnStepsAndScanTimer(id, WinAppStepsDoneEvent, WinAppScanDoneEvent);
}
