#include "cleaners/CTrackUDCancelDlg.h"
#include "cleaners/TracesToolSupport.h"
#include "cleaners/WipeDialogSupport.h"
#include "core/SystemServices.h"

HANDLE ShredStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
HANDLE ShredDoneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

namespace {
bool IsSet(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }
} // namespace

CTrackUDCancelDlg::CTrackUDCancelDlg() : m_shredder(ShredStopEvent) {}

CTrackUDCancelDlg::~CTrackUDCancelDlg()
{
    if (m_worker) {
        SetEvent(ShredStopEvent);
        WaitThreadPumping(m_worker);
        CloseHandle(m_worker);
    }
}

std::wstring CTrackUDCancelDlg::Text(int number) const { return tracestool::Text(m_pLangTexts, number); }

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
    ResetEvent(ShredStopEvent);
    ResetEvent(ShredDoneEvent);
    wipeui::LoadUnitTexts(m_pLangTexts, m_units);
    HWND dialog = m_hwnd;
    m_shredder.onItem = [dialog](const std::wstring &item) { SetDlgItemTextW(dialog, IDC_ITEM, item.c_str()); };
    m_worker = CreateThread(nullptr, 0, &CTrackUDCancelDlg::ThreadEntry, this, CREATE_SUSPENDED, nullptr);
    if (m_worker)
        ResumeThread(m_worker);
    else
        SetEvent(ShredDoneEvent);
    ::SetTimer(m_hwnd, DoneTimer, 200, nullptr);
    ::SetTimer(m_hwnd, EstimateTimer, 2000, nullptr);
    return true;
}

DWORD WINAPI CTrackUDCancelDlg::ThreadEntry(void *param)
{
    auto *dialog = static_cast<CTrackUDCancelDlg *>(param);
    dialog->m_startTime = wipeui::Now();
    InterlockedExchange(&dialog->m_inProgress, 1);
    dialog->m_shredder.Run(dialog->m_items);
    InterlockedExchange(&dialog->m_inProgress, 0);
    SetEvent(ShredDoneEvent);
    return 0;
}

void CTrackUDCancelDlg::ShowEstimate()
{
    if (!m_inProgress)
        return;
    ULONGLONG written = m_shredder.BytesWritten(), total = m_shredder.TotalBytes();
    ULONGLONG seconds = m_estimate.Seconds(wipeui::Now(), m_startTime, written, total > written ? total - written : 0);
    if (seconds > 0)
        SetDlgItemTextW(m_hwnd, IDC_ESTIMATE, FormatRemainingTime(seconds, m_units).c_str());
}

bool CTrackUDCancelDlg::OnTimer(UINT_PTR id)
{
    if (id != DoneTimer && id != EstimateTimer)
        return false;
    if (id == EstimateTimer)
        ShowEstimate();
    if (IsSet(ShredDoneEvent)) {
        ::KillTimer(m_hwnd, DoneTimer);
        ::KillTimer(m_hwnd, EstimateTimer);
        if (m_minimised) {
            if (HWND main = wipeui::MainWindow())
                ShowWindow(main, SW_SHOW);
            m_minimised = false;
        }
        WaitThreadPumping(m_worker);
        CloseHandle(m_worker);
        m_worker = nullptr;
        EndDialog(5);
    }
    return true;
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
        HWND main = wipeui::MainWindow();
        if ((w & 0xFFF0) == SC_MINIMIZE) {
            SetWindowTextW(m_hwnd, L"Kaju Uninstaller");
            if (main)
                ShowWindow(main, SW_HIDE);
            m_minimised = true;
        } else if ((w & 0xFFF0) == SC_RESTORE) {
            SetWindowTextW(m_hwnd, Text(17603).c_str());
            ShowWindow(m_hwnd, SW_HIDE);
            if (main)
                ShowWindow(main, SW_SHOW);
            ShowWindow(m_hwnd, SW_SHOW);
            m_minimised = false;
        }
        return false; // the default handling follows
    }
    return false;
}
