/*
 * Runs a browser cleaning pass on a worker thread behind a modal progress dialog. OnInit clears
 * two process-wide events and starts the worker; the worker reports each section by a sent
 * message, stores its problems and sets the done event. A 500 ms timer polls that event, joins the
 * worker and ends the dialog. Cancel and the close box only set the stop event, so the window
 * outlives the worker that sends to it.
 */
#include "cleaners/CBrowserCleanerProcessing.h"
#include "cleaners/BrowserTraceItems.h"
#include "core/SystemServices.h"
#include "ui/Dpi.h"
#include <commctrl.h>

HANDLE BrowserCleanStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
HANDLE BrowserCleanDoneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

namespace {
const int kStepLabelId = 6331;
const int kProgressId = 6332;
const UINT_PTR kPollTimer = 6333;
const UINT kShowSection = WM_USER + 1;

bool IsSet(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// The rectangle holds left, top, width and height in dialog units, not edges: {275, 56, 71, 14} is
// a button 71 units wide and 14 high.
HWND MakeControl(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, RECT dlu, int id)
{
    MapDialogRect(parent, &dlu);
    HWND control = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, dlu.left, dlu.top, dlu.right, dlu.bottom,
                                   parent, (HMENU)(INT_PTR)id, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, SendMessageW(parent, WM_GETFONT, 0, 0), FALSE);
    return control;
}
} // namespace

CBrowserCleanerProcessing::~CBrowserCleanerProcessing() { WaitForWorker(); }

INT_PTR CBrowserCleanerProcessing::DoModal(HWND owner)
{
    return DoModalEmpty(owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT, 355, 76,
                        L"Processing");
}

bool CBrowserCleanerProcessing::OnInit()
{
    // Both events are manual-reset and shared by successive runs. A done event left set by the
    // previous run would end this dialog at its first tick, and a leftover stop event would make
    // the answer 9.
    ResetEvent(BrowserCleanStopEvent);
    ResetEvent(BrowserCleanDoneEvent);
    std::wstring processing = BrowserCleanerText(m_pLangTexts, 17816);
    SetWindowTextW(m_hwnd, processing.c_str());
    MakeControl(m_hwnd, PROGRESS_CLASSW, L"", PBS_MARQUEE, {8, 15, 338, 14}, kProgressId);
    MakeControl(m_hwnd, L"BUTTON", BrowserCleanerText(m_pLangTexts, 10001).c_str(), WS_TABSTOP | BS_PUSHBUTTON,
                {275, 56, 71, 14}, IDCANCEL);
    MakeControl(m_hwnd, L"STATIC", processing.c_str(), SS_CENTER, {10, 40, 335, 8}, kStepLabelId);
    SendDlgItemMessageW(m_hwnd, kProgressId, PBM_SETMARQUEE, 1, 50);

    m_problems.clear();
    // Created suspended so that m_worker holds the handle before the thread runs its first
    // instruction.
    m_worker = CreateThread(nullptr, 0, &CBrowserCleanerProcessing::ThreadEntry, this, CREATE_SUSPENDED, nullptr);
    if (m_worker)
        ResumeThread(m_worker);
    else
        SetEvent(BrowserCleanDoneEvent); // no worker: the timer ends the dialog at once
    ::SetTimer(m_hwnd, kPollTimer, 500, nullptr);
    return true;
}

DWORD WINAPI CBrowserCleanerProcessing::ThreadEntry(void* dialog)
{
    static_cast<CBrowserCleanerProcessing*>(dialog)->CleanThread();
    return 0;
}

BOOL CBrowserCleanerProcessing::CleanThread()
{
    static const int none[BrowserOptionCount] = {};
    BrowserCleanRun run(m_options ? m_options : none, BrowserCleanStopEvent, m_folders);
    run.owner = m_hwnd;
    HWND dialog = m_hwnd;
    // SendMessageW holds the worker until the dialog thread has updated the label, so the dialog
    // thread must keep handling messages while the worker lives.
    run.onSection = [dialog](BrowserSection section) { SendMessageW(dialog, kShowSection, section, 0); };
    BOOL finished = run.Run();
    m_problems = run.Problems();
    // Set after m_problems is stored: once the dialog sees this event, the list is complete.
    SetEvent(BrowserCleanDoneEvent);
    return finished;
}

void CBrowserCleanerProcessing::WaitForWorker()
{
    if (!m_worker)
        return;
    // A wait that handled no messages could deadlock here, with the worker blocked in its section
    // message to this same thread.
    WaitThreadPumping(m_worker);
    CloseHandle(m_worker);
    m_worker = nullptr;
}

bool CBrowserCleanerProcessing::OnTimer(UINT_PTR id)
{
    if (id != kPollTimer || !IsSet(BrowserCleanDoneEvent))
        return false;
    SendDlgItemMessageW(m_hwnd, kProgressId, PBM_SETMARQUEE, 0, 50);
    ::KillTimer(m_hwnd, kPollTimer);
    WaitForWorker();
    // The answer depends on the stop event alone, so a Cancel pressed after the work ended but
    // before this tick still gives Stopped.
    EndDialog(IsSet(BrowserCleanStopEvent) ? Stopped : RanToEnd);
    return true;
}

bool CBrowserCleanerProcessing::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result)
{
    if (msg == kShowSection) {
        // Sections are passed as sent and headers are asked for one higher: section 2 shows the
        // header of group 3.
        std::wstring text = BrowserCleanerText(m_pLangTexts, 17816) + L": " + BrowserGroupHeader((int)w + 1);
        SetDlgItemTextW(m_hwnd, kStepLabelId, text.c_str());
        result = 0;
        return true;
    }
    // Handled here so that default processing cannot end the dialog under a running worker.
    if (msg == WM_CLOSE) {
        SetEvent(BrowserCleanStopEvent);
        result = 0;
        return true;
    }
    return false;
}

void CBrowserCleanerProcessing::OnCancel()
{
    // The dialog ends only when the worker has ended (the timer sees it).
    EnableWindow(GetDlgItem(m_hwnd, IDCANCEL), FALSE);
    SetEvent(BrowserCleanStopEvent);
}
