/*
 * Runs the secure delete of m_items on a worker thread while a modal dialog shows the item and an
 * estimate. OnInit sets the item callback before BeginWork starts the thread that calls RunWorker.
 * Both threads share the start time, the in-progress flag and the shredder's counts. Cancel just
 * sets the stop event; the base class's timer ends the dialog.
 */
#include "cleaners/CTrackUDCancelDlg.h"
#include "cleaners/WipeDialogSupport.h"

HANDLE ShredStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
HANDLE ShredDoneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

CTrackUDCancelDlg::CTrackUDCancelDlg()
    : CWipeProgressDlg({ShredStopEvent, ShredDoneEvent, nullptr, DoneTimer, EstimateTimer, 17603}),
      m_shredder(ShredStopEvent)
{
}

INT_PTR CTrackUDCancelDlg::DoModal(HWND owner)
{
    return DoModalEmpty(owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_CENTER |
                                   DS_SETFONT,
                        384, 93, L"Deleting");
}

bool CTrackUDCancelDlg::OnInit()
{
    using wipeui::MakeControl;
    SetWindowTextW(m_hwnd, Text(17603).c_str());
    MakeControl(m_hwnd, L"STATIC", Text(804).c_str(), SS_CENTER, {8, 8, 368, 10}, IDC_PLEASE_WAIT);
    MakeControl(m_hwnd, L"STATIC", (Text(17603) + L":").c_str(), SS_LEFT, {8, 26, 50, 10}, IDC_DELETING_LABEL);
    MakeControl(m_hwnd, L"STATIC", L"", SS_LEFT | SS_PATHELLIPSIS, {60, 26, 316, 10}, IDC_ITEM);
    MakeControl(m_hwnd, L"STATIC", Text(17312).c_str(), SS_RIGHT, {8, 48, 180, 10}, IDC_ESTIMATE_LABEL);
    MakeControl(m_hwnd, L"STATIC", Text(17604).c_str(), SS_LEFT, {192, 48, 184, 10}, IDC_ESTIMATE);
    MakeControl(m_hwnd, L"BUTTON", Text(10001).c_str(), WS_TABSTOP | BS_PUSHBUTTON, {156, 73, 70, 14}, IDCANCEL);
    HWND dialog = m_hwnd;
    // Set before BeginWork, as the worker may run at once. From another thread, SetDlgItemTextW
    // waits until the dialog's thread has handled the message.
    m_shredder.onItem = [dialog](const std::wstring &item) { SetDlgItemTextW(dialog, IDC_ITEM, item.c_str()); };
    BeginWork(200);
    return true;
}

void CTrackUDCancelDlg::RunWorker()
{
    m_startTime = wipeui::Now();
    // The start time is stored before the flag goes up, so ShowEstimate, which tests the flag
    // first, finds it filled in.
    InterlockedExchange(&m_inProgress, 1);
    m_shredder.Run(m_items);
    InterlockedExchange(&m_inProgress, 0);
}

void CTrackUDCancelDlg::ShowEstimate()
{
    if (!m_inProgress)
        return;
    ULONGLONG written = m_shredder.BytesWritten(), total = m_shredder.TotalBytes();
    // The counts are unsigned: with 120 written of a total of 100 the plain difference would wrap,
    // so 0 is passed.
    ULONGLONG seconds = m_estimate.Seconds(wipeui::Now(), m_startTime, written, total > written ? total - written : 0);
    if (seconds > 0)
        SetDlgItemTextW(m_hwnd, IDC_ESTIMATE, FormatRemainingTime(seconds, m_units).c_str());
}

void CTrackUDCancelDlg::OnCancel()
{
    // The dialog ends only when the worker has ended (the timer sees it).
    EnableWindow(GetDlgItem(m_hwnd, IDCANCEL), FALSE);
    SetEvent(ShredStopEvent);
}

bool CTrackUDCancelDlg::OnMessage(UINT msg, WPARAM w, LPARAM, LRESULT &result)
{
    if (msg == WM_CLOSE) {
        OnCancel();
        result = 0;
        return true;
    }
    if (msg == WM_SYSCOMMAND) {
        // Windows uses the low four bits of the command internally, so they are masked off first.
        if ((w & 0xFFF0) == SC_MINIMIZE)
            ShowMinimised(true);
        else if ((w & 0xFFF0) == SC_RESTORE)
            ShowMinimised(false);
        return false; // the default handling follows
    }
    return false;
}
