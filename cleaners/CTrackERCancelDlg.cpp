#include "cleaners/CTrackERCancelDlg.h"
#include "cleaners/CleanerTexts.h"
#include "core/SystemServices.h"
#include "cleaners/WipeDialogSupport.h"
#include <commctrl.h>

HANDLE WipeStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
HANDLE WipeDoneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
HANDLE WipeRunEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);

CTrackERCancelDlg::CTrackERCancelDlg()
    : CWipeProgressDlg({WipeStopEvent, WipeDoneEvent, WipeRunEvent, DoneTimer, EstimateTimer, 803}),
      m_wiper(WipeStopEvent, WipeRunEvent)
{
}

INT_PTR CTrackERCancelDlg::DoModal(HWND owner)
{
    return DoModalEmpty(owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_CENTER |
                                   DS_SETFONT,
                        355, 94, L"Erasing");
}

bool CTrackERCancelDlg::OnInit()
{
    using wipeui::MakeControl;
    SetWindowTextW(m_hwnd, Text(803).c_str());
    MakeControl(m_hwnd, L"STATIC", Text(804).c_str(), SS_CENTER, {8, 8, 339, 10}, IDC_PLEASE_WAIT);
    MakeControl(m_hwnd, L"STATIC", L"0%", SS_RIGHT, {8, 24, 165, 10}, IDC_PERCENT);
    MakeControl(m_hwnd, L"STATIC", Text(805).c_str(), SS_LEFT, {177, 24, 170, 10}, IDC_COMPLETED);
    MakeControl(m_hwnd, PROGRESS_CLASSW, L"", 0, {8, 38, 339, 14}, IDC_PROGRESS);
    MakeControl(m_hwnd, L"STATIC", Text(17312).c_str(), SS_RIGHT, {8, 58, 165, 10}, IDC_ESTIMATE_LABEL);
    MakeControl(m_hwnd, L"STATIC", L"", SS_LEFT, {177, 58, 170, 10}, IDC_ESTIMATE);
    MakeControl(m_hwnd, L"BUTTON", Text(10011).c_str(), WS_TABSTOP | BS_PUSHBUTTON, {8, 74, 70, 14}, IDC_PAUSE);
    MakeControl(m_hwnd, L"BUTTON", Text(10001).c_str(), WS_TABSTOP | BS_PUSHBUTTON, {277, 74, 70, 14}, IDC_CANCEL);
    ::SetFocus(GetDlgItem(m_hwnd, IDC_PROGRESS));

    HWND dialog = m_hwnd;
    m_wiper.onStarted = [dialog] { SendMessageW(dialog, UM_WIPE_STARTED, 0, 0); };
    m_wiper.onPercent = [this, dialog](int percent) {
        if (m_cancelled)
            return;
        wchar_t text[16];
        swprintf(text, 16, L"%d%%", percent);
        SetDlgItemTextW(dialog, IDC_PERCENT, text);
        SendMessageW(dialog, UM_WIPE_PERCENT, 0, 0);
    };
    BeginWork(500);
    return false; // the focus stays on the bar
}

void CTrackERCancelDlg::RunWorker()
{
    for (const std::wstring &root : m_roots) {
        if (WaitForSingleObject(WipeStopEvent, 0) == WAIT_OBJECT_0)
            break;
        std::wstring drive = root.size() > 2 && root.back() == L'\\' ? root.substr(0, root.size() - 1) : root;
        SetWindowTextW(m_hwnd, (Text(803) + L" " + drive).c_str());
        // A drive that fails is skipped, and named to the user afterwards.
        if (!m_wiper.WipeFreeSpace(root) && WaitForSingleObject(WipeStopEvent, 0) != WAIT_OBJECT_0)
            m_notWiped.push_back({root, m_wiper.SkipReasonText() ? m_wiper.SkipReasonText() : kWipeNotFinishedText});
        SetDlgItemTextW(m_hwnd, IDC_ESTIMATE, L"");
    }
}

void CTrackERCancelDlg::ShowEstimate()
{
    WipeProgress progress = m_wiper.Progress();
    if (!progress.inProgress || m_paused)
        return;
    LONGLONG mark = progress.markTime;
    ULONGLONG remaining =
        progress.freeAtStart > progress.bytesWritten ? progress.freeAtStart - progress.bytesWritten : 0;
    ULONGLONG seconds =
        m_estimate.Seconds(wipeui::Now(), mark, progress.bytesWritten - progress.writtenAtMark, remaining);
    if (mark != progress.markTime)
        m_wiper.MarkNow(); // the clock went back: measure again from now
    if (seconds > 0)
        SetDlgItemTextW(m_hwnd, IDC_ESTIMATE, FormatRemainingTime(seconds, m_units).c_str());
}

void CTrackERCancelDlg::OnPause()
{
    if (!m_paused) {
        ResetEvent(WipeRunEvent); // the worker waits before its next write
        SetDlgItemTextW(m_hwnd, IDC_PAUSE, Text(10012).c_str());
        m_paused = true;
    } else {
        m_wiper.MarkNow();
        SetEvent(WipeRunEvent);
        SetDlgItemTextW(m_hwnd, IDC_PAUSE, Text(10011).c_str());
        m_paused = false;
    }
}

void CTrackERCancelDlg::OnCancel()
{
    if (m_cancelled)
        return;
    if (MessageBoxWithSkip(m_hwnd, Text(17317).c_str(), L"Kaju Uninstaller",
                           MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, MessageKindWarning) == IDNO)
        return;
    m_cancelled = true;
    EnableWindow(GetDlgItem(m_hwnd, IDC_PAUSE), FALSE);
    EnableWindow(GetDlgItem(m_hwnd, IDC_CANCEL), FALSE);
    StopWorker();
    StopTimers();
    RestoreMainWindow();
    EndDialog(IDCANCEL);
}

bool CTrackERCancelDlg::OnCommand(int code, int id, HWND control)
{
    if (id == IDC_PAUSE) {
        OnPause();
        return true;
    }
    if (id == IDC_CANCEL || id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return ui::CDialog::OnCommand(code, id, control);
}

bool CTrackERCancelDlg::OnSize(UINT type, int, int)
{
    if (type == SIZE_MINIMIZED && !m_minimised)
        ShowMinimised(true);
    else if (type == SIZE_RESTORED && m_minimised)
        ShowMinimised(false);
    return false;
}

bool CTrackERCancelDlg::OnMessage(UINT msg, WPARAM, LPARAM, LRESULT &result)
{
    switch (msg) {
    case UM_WIPE_STARTED:
        SendDlgItemMessageW(m_hwnd, IDC_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
        SendDlgItemMessageW(m_hwnd, IDC_PROGRESS, PBM_SETSTEP, 1, 0);
        SendDlgItemMessageW(m_hwnd, IDC_PROGRESS, PBM_SETPOS, 0, 0);
        result = 0;
        return true;
    case UM_WIPE_PERCENT:
        SendDlgItemMessageW(m_hwnd, IDC_PROGRESS, PBM_STEPIT, 0, 0);
        result = 0;
        return true;
    case WM_CLOSE:
        OnCancel();
        result = 0;
        return true;
    }
    return false;
}
