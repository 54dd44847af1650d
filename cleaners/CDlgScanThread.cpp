/*
 * Runs the junk scan on a worker thread behind a small modal dialog and polls for its end with a
 * timer. The worker reports through shared events and sends no window messages; the timer shows
 * the running count and closes the dialog once the done event is set. Cancel sets the stop event
 * and waits for the worker, so the results are at rest when the owner takes them.
 */
#include "cleaners/CDlgScanThread.h"
#include "cleaners/TracesToolSupport.h"
#include "cleaners/WipeDialogSupport.h"
#include "core/SystemServices.h"

// The worker uses m_scan inside this object, so it must have ended before the members are
// destroyed.
CDlgScanThread::~CDlgScanThread()
{
    if (m_worker) {
        SetEvent(JunkScanStopEvent);
        EndWorker();
    }
}

std::wstring CDlgScanThread::Text(int number) const { return tracestool::Text(m_pLangTexts, number); }

INT_PTR CDlgScanThread::DoModal(HWND owner)
{
    return DoModalEmpty(owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_CENTER |
                                   DS_SETFONT,
                        186, 58, L"Scanning");
}

bool CDlgScanThread::OnInit()
{
    using wipeui::MakeControl;
    SetWindowTextW(m_hwnd, Text(2308).c_str());
    MakeControl(m_hwnd, L"STATIC", Text(2309).c_str(), SS_CENTER, {7, 8, 172, 10}, IDC_PLEASE_WAIT);
    MakeControl(m_hwnd, L"STATIC", L"", SS_CENTER, {7, 20, 172, 10}, IDC_FOUND);
    MakeControl(m_hwnd, L"BUTTON", Text(10001).c_str(), WS_TABSTOP | BS_PUSHBUTTON, {68, 37, 50, 14}, IDCANCEL);
    m_scan.LoadRules();
    if (!m_scan.CanWalk())
        MessageBoxW(m_hwnd, Text(2324).c_str(), Text(10007).c_str(), MB_ICONWARNING);
    // Both events outlive the dialog. A stop left from an earlier Cancel would end this scan
    // early, and an old done would close the dialog at the first tick.
    ResetEvent(JunkScanStopEvent);
    ResetEvent(JunkScanDoneEvent);
    // Started suspended so that m_worker is stored before the scan runs. If no thread can be made,
    // setting the done event lets the timer close the dialog.
    m_worker = CreateThread(nullptr, 0, &CDlgScanThread::ThreadEntry, this, CREATE_SUSPENDED, nullptr);
    if (m_worker)
        ResumeThread(m_worker);
    else
        SetEvent(JunkScanDoneEvent);
    ::SetTimer(m_hwnd, DoneTimer, 200, nullptr);
    return true;
}

DWORD WINAPI CDlgScanThread::ThreadEntry(void *param)
{
    static_cast<CDlgScanThread *>(param)->m_scan.Run();
    SetEvent(JunkScanDoneEvent);
    return 0;
}

void CDlgScanThread::ShowFoundCount() const
{
    SetDlgItemTextW(m_hwnd, IDC_FOUND, (Text(2319) + L" " + std::to_wstring(m_scan.FoundCount())).c_str());
}

void CDlgScanThread::EndWorker()
{
    if (!m_worker)
        return;
    // Clearing the handle afterwards makes a second call harmless, as from the destructor.
    WaitThreadPumping(m_worker);
    CloseHandle(m_worker);
    m_worker = nullptr;
}

bool CDlgScanThread::OnTimer(UINT_PTR id)
{
    if (id != DoneTimer)
        return false;
    ShowFoundCount();
    if (WaitForSingleObject(JunkScanDoneEvent, 0) != WAIT_OBJECT_0)
        return true;
    ::KillTimer(m_hwnd, DoneTimer);
    if (m_minimised) {
        if (HWND main = wipeui::MainWindow())
            ShowWindow(main, SW_SHOW);
        m_minimised = false;
    }
    EndWorker();
    EndDialog(5);
    return true;
}

void CDlgScanThread::OnCancel()
{
    // The wait below pumps messages, so the button is disabled against a second click.
    EnableWindow(GetDlgItem(m_hwnd, IDCANCEL), FALSE);
    SetEvent(JunkScanStopEvent);
    EndWorker(); // the worker sends nothing to this window, so waiting here cannot lock
    ::KillTimer(m_hwnd, DoneTimer);
    if (m_minimised)
        if (HWND main = wipeui::MainWindow())
            ShowWindow(main, SW_SHOW);
    EndDialog(IDCANCEL);
}

bool CDlgScanThread::OnSize(UINT type, int, int)
{
    HWND main = wipeui::MainWindow();
    if (type == SIZE_MINIMIZED && !m_minimised) {
        SetWindowTextW(m_hwnd, L"Kaju Uninstaller");
        if (main)
            ShowWindow(main, SW_HIDE);
        m_minimised = true;
    } else if (type == SIZE_RESTORED && m_minimised) {
        SetWindowTextW(m_hwnd, Text(2308).c_str());
        // Hiding and showing the dialog again after the main window brings it back to the front.
        ShowWindow(m_hwnd, SW_HIDE);
        if (main)
            ShowWindow(main, SW_SHOW);
        ShowWindow(m_hwnd, SW_SHOW);
        m_minimised = false;
    }
    return false;
}
