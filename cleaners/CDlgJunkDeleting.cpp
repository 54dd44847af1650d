/*
 * Deletes the checked grid rows' files on a worker thread while the dialog thread keeps sole
 * charge of the grid. The worker calls CheckedPath and RemoveRow, which send messages that
 * OnMessage carries out before the worker goes on. That hand-over also lets both threads use
 * m_rowCount and m_currentPath without a lock. A 200 ms timer notices the done event, joins the
 * worker, reports the outcome and ends the dialog.
 */
#include "cleaners/CDlgJunkDeleting.h"
#include "cleaners/GuardReport.h"
#include "cleaners/TracesToolSupport.h"
#include "cleaners/WipeDialogSupport.h"
#include "core/SystemServices.h"

CDlgJunkDeleting::~CDlgJunkDeleting()
{
    // A handle is left only if the timer has not collected the worker. It is told to stop and then
    // waited for, since it uses this object and its grid.
    if (m_worker) {
        SetEvent(JunkDeleteStopEvent);
        WaitThreadPumping(m_worker);
        CloseHandle(m_worker);
    }
}

std::wstring CDlgJunkDeleting::Text(int number) const { return tracestool::Text(m_pLangTexts, number); }

INT_PTR CDlgJunkDeleting::DoModal(HWND owner)
{
    return DoModalEmpty(owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT, 391,
                        71, L"Deleting files");
}

bool CDlgJunkDeleting::OnInit()
{
    using wipeui::MakeControl;
    SetWindowTextW(m_hwnd, Text(2327).c_str());
    MakeControl(m_hwnd, L"STATIC", Text(2326).c_str(), SS_LEFT, {8, 9, 38, 8}, IDC_FILE_LABEL);
    MakeControl(m_hwnd, L"STATIC", L"", SS_LEFT | SS_PATHELLIPSIS, {49, 9, 333, 8}, IDC_PATH);
    MakeControl(m_hwnd, PROGRESS_CLASSW, L"", 0, {8, 28, 375, 14}, IDC_PROGRESS);
    MakeControl(m_hwnd, L"BUTTON", Text(10001).c_str(), WS_TABSTOP | BS_PUSHBUTTON, {312, 50, 71, 14}, IDCANCEL);
    ResetEvent(JunkDeleteStopEvent);
    ResetEvent(JunkDeleteDoneEvent);
    // Taken before the worker starts, as RowCount answers from this copy and not from the grid. It
    // also sets the bar's range: 40 rows make 40 steps, one for each row asked for.
    m_rowCount = m_grid.GetItemCount();
    SendDlgItemMessageW(m_hwnd, IDC_PROGRESS, PBM_SETRANGE32, 0, m_rowCount);
    SendDlgItemMessageW(m_hwnd, IDC_PROGRESS, PBM_SETSTEP, 1, 0);
    SendDlgItemMessageW(m_hwnd, IDC_PROGRESS, PBM_SETPOS, 0, 0);
    m_worker = CreateThread(nullptr, 0, &CDlgJunkDeleting::ThreadEntry, this, CREATE_SUSPENDED, nullptr);
    if (m_worker)
        ResumeThread(m_worker);
    else
        SetEvent(JunkDeleteDoneEvent);
    ::SetTimer(m_hwnd, DoneTimer, 200, nullptr);
    return true;
}

DWORD WINAPI CDlgJunkDeleting::ThreadEntry(void *param)
{
    auto *dialog = static_cast<CDlgJunkDeleting *>(param);
    // The outcome is stored before the done event is set, so OnTimer reads it complete.
    dialog->m_outcome = DeleteCheckedRows(*dialog, ReadDeleteToBin(), JunkDeleteStopEvent);
    SetEvent(JunkDeleteDoneEvent);
    return 0;
}

std::wstring CDlgJunkDeleting::CheckedPath(int row)
{
    // Cleared first so that a message that goes unhandled yields an empty path, not the previous
    // row's.
    m_currentPath.clear();
    SendMessageW(m_hwnd, UM_JUNK_ROW_NEXT, 0, row);
    return m_currentPath;
}

void CDlgJunkDeleting::RemoveRow(int row) { SendMessageW(m_hwnd, UM_JUNK_ROW_REMOVED, 0, row); }

void CDlgJunkDeleting::OnRowNext(int row)
{
    // The bar moves when a row is asked for, before its file is dealt with, and also for rows that
    // give no path.
    SendDlgItemMessageW(m_hwnd, IDC_PROGRESS, PBM_STEPIT, 0, 0);
    m_currentPath = m_grid.CheckedPathOf(row);
    if (!m_currentPath.empty())
        SetDlgItemTextW(m_hwnd, IDC_PATH, m_currentPath.c_str());
}

bool CDlgJunkDeleting::OnMessage(UINT msg, WPARAM, LPARAM l, LRESULT &result)
{
    switch (msg) {
    case UM_JUNK_ROW_NEXT:
        OnRowNext((int)l);
        result = 0;
        return true;
    case UM_JUNK_ROW_REMOVED:
        m_grid.RemoveRow((int)l); // the grid's delete notification lowers the checked count
        // Keeps the worker's count in step with the grid: after two removals from 10 rows,
        // RowCount answers 8.
        --m_rowCount;
        result = 0;
        return true;
    case WM_CLOSE:
        SetEvent(JunkDeleteStopEvent);
        result = 0;
        return true;
    }
    return false;
}

void CDlgJunkDeleting::OnCancel()
{
    // Cancel only asks for a stop; the greyed button shows it was taken while the timer waits for
    // the worker.
    EnableWindow(GetDlgItem(m_hwnd, IDCANCEL), FALSE);
    SetEvent(JunkDeleteStopEvent);
}

bool CDlgJunkDeleting::OnTimer(UINT_PTR id)
{
    if (id != DoneTimer)
        return false;
    if (WaitForSingleObject(JunkDeleteDoneEvent, 0) != WAIT_OBJECT_0)
        return true;
    ::KillTimer(m_hwnd, DoneTimer);
    WaitThreadPumping(m_worker);
    CloseHandle(m_worker);
    m_worker = nullptr;
    // Called after the join, when the worker can remove no more rows.
    if (m_onRunEnded)
        m_onRunEnded();
    // Refused files are reported even after a cancelled run, whereas the closing message below is
    // left out then.
    if (!m_outcome.refused.empty()) {
        ShowWindow(m_hwnd, SW_HIDE);
        MessageBoxW(m_hwnd, RefusedReport(m_outcome.refused).c_str(), L"Kaju Uninstaller", MB_ICONWARNING);
    }
    if (!m_outcome.stopped) {
        ShowWindow(m_hwnd, SW_HIDE);
        MessageBoxWithSkip(m_hwnd, Text(m_outcome.someFailed ? 2323 : 10017).c_str(), L"Kaju Uninstaller",
                           MB_ICONINFORMATION, MessageKindInfo);
    }
    // The result is 5 for cancelled and completed runs alike; callers tell them apart through
    // Cancelled and SomeFailed.
    EndDialog(5);
    return true;
}
