/*
 * Runs a derived dialog's job on a thread and ties the end of that thread to the end of the
 * dialog. BeginWork resets the events, then starts the thread and two timers. ThreadEntry sets the
 * done event after RunWorker; OnTimer sees it, joins the thread and ends the dialog. StopWorker is
 * the way out when the dialog is destroyed early.
 */
#include "cleaners/CWipeProgressDlg.h"
#include "cleaners/TracesToolSupport.h"
#include "cleaners/WipeDialogSupport.h"
#include "core/SystemServices.h"

CWipeProgressDlg::~CWipeProgressDlg() { StopWorker(); }

std::wstring CWipeProgressDlg::Text(int number) const { return tracestool::Text(m_pLangTexts, number); }

void CWipeProgressDlg::BeginWork(UINT doneInterval)
{
    // The events outlive a dialog, so a stop left set by a cancelled run would halt the new worker
    // at once.
    ResetEvent(m_setup.stopEvent);
    ResetEvent(m_setup.doneEvent);
    if (m_setup.runEvent)
        SetEvent(m_setup.runEvent);
    wipeui::LoadUnitTexts(m_pLangTexts, m_units);
    m_worker = CreateThread(nullptr, 0, &CWipeProgressDlg::ThreadEntry, this, CREATE_SUSPENDED, nullptr);
    if (m_worker)
        ResumeThread(m_worker);
    else
        SetEvent(m_setup.doneEvent);
    ::SetTimer(m_hwnd, m_setup.doneTimer, doneInterval, nullptr);
    ::SetTimer(m_hwnd, m_setup.estimateTimer, 2000, nullptr);
}

DWORD WINAPI CWipeProgressDlg::ThreadEntry(void *dialog)
{
    auto *self = static_cast<CWipeProgressDlg *>(dialog);
    self->RunWorker();
    SetEvent(self->m_setup.doneEvent);
    return 0;
}

void CWipeProgressDlg::JoinWorker()
{
    if (!m_worker)
        return;
    WaitThreadPumping(m_worker);
    CloseHandle(m_worker);
    m_worker = nullptr;
}

void CWipeProgressDlg::StopWorker()
{
    if (!m_worker)
        return;
    // Stop is set before the run event, so a worker released from its pause already finds it.
    SetEvent(m_setup.stopEvent);
    if (m_setup.runEvent)
        SetEvent(m_setup.runEvent); // a paused worker wakes up and sees the stop
    JoinWorker();
}

void CWipeProgressDlg::StopTimers()
{
    ::KillTimer(m_hwnd, m_setup.doneTimer);
    ::KillTimer(m_hwnd, m_setup.estimateTimer);
}

bool CWipeProgressDlg::OnTimer(UINT_PTR id)
{
    if (id != m_setup.doneTimer && id != m_setup.estimateTimer)
        return false;
    if (id == m_setup.estimateTimer)
        ShowEstimate();
    if (WaitForSingleObject(m_setup.doneEvent, 0) == WAIT_OBJECT_0) {
        // The timers stop before the join, so no new ticks are produced while it waits.
        StopTimers();
        RestoreMainWindow();
        JoinWorker();
        EndDialog(5);
    }
    return true;
}

void CWipeProgressDlg::RestoreMainWindow()
{
    if (!m_minimised)
        return;
    if (HWND main = wipeui::MainWindow())
        ShowWindow(main, SW_SHOW);
    m_minimised = false;
}

void CWipeProgressDlg::ShowMinimised(bool minimised)
{
    HWND main = wipeui::MainWindow();
    if (minimised) {
        SetWindowTextW(m_hwnd, L"Kaju Uninstaller");
        if (main)
            ShowWindow(main, SW_HIDE);
    } else {
        SetWindowTextW(m_hwnd, Text(m_setup.captionText).c_str());
        // The dialog is hidden and shown again after the main window, so it is activated last.
        ShowWindow(m_hwnd, SW_HIDE);
        if (main)
            ShowWindow(main, SW_SHOW);
        ShowWindow(m_hwnd, SW_SHOW);
    }
    m_minimised = minimised;
}
