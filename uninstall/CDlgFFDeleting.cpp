/*
 * Runs a deletion on a worker thread behind a modal dialog. OnInit builds the controls, resets the
 * two events and starts the worker; the worker reports each path through Progress, which sends it
 * to the dialog's thread, and signals the done event at the end. Cancel and the close box only
 * signal the cancel event; the dialog stays up until its timer sees the done event. The derived
 * classes supply the deletion routine, the control ids and their own pair of events.
 */
#include "uninstall/CDlgFFDeleting.h"

#include <commctrl.h>

#include "core/SystemServices.h"
#include "uninstall/LeftoverTexts.h"

// Manual-reset events, so testing one does not clear it; OnTimer relies on that. Each pair is
// shared by the whole process, so only one dialog of each kind may run at a time.
HANDLE NoBUpDeletingCancelEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
HANDLE NoBUpDeletingDoneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
HANDLE DeletingHelperCancelEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
HANDLE DeletingHelperDoneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

namespace {

const UINT UM_DELETING_PATH = WM_USER + 30;

// The dlu rectangle holds x, y, width and height in dialog units, not edges: {312, 50, 71, 14} is
// a button 71 wide and 14 high. The control takes over the parent's font.
HWND MakeControl(HWND parent, const wchar_t* cls, const std::wstring& text, DWORD style, RECT dlu, int id)
{
    MapDialogRect(parent, &dlu);
    HWND control = CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, dlu.left, dlu.top, dlu.right,
                                   dlu.bottom, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, SendMessageW(parent, WM_GETFONT, 0, 0), FALSE);
    return control;
}

} // namespace

CDlgFFDeletingBase::CDlgFFDeletingBase(int labelId, int barId, UINT_PTR timerId, HANDLE cancelEvent,
                                       HANDLE doneEvent)
    : m_cancelEvent(cancelEvent), m_doneEvent(doneEvent), m_labelId(labelId), m_barId(barId), m_timerId(timerId)
{
}

CDlgFFDeletingBase::~CDlgFFDeletingBase()
{
    if (m_worker)
    {
        // The worker uses this object, so it is told to stop and waited for. The wait must pump
        // messages, because the worker may be blocked in Progress until this thread answers.
        SetEvent(m_cancelEvent);
        WaitThreadPumping(m_worker);
        CloseHandle(m_worker);
    }
}

INT_PTR CDlgFFDeletingBase::Run(HWND owner)
{
    return DoModalEmpty(owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, 391, 71,
                        L"Deleting files");
}

bool CDlgFFDeletingBase::OnInit()
{
    SetText(LeftoverText(m_pLangTexts, 2327));
    MakeControl(m_hwnd, L"STATIC", L"", SS_LEFT | SS_PATHELLIPSIS, {8, 9, 375, 9}, m_labelId);
    MakeControl(m_hwnd, PROGRESS_CLASSW, L"", 0, {8, 26, 375, 14}, m_barId);
    MakeControl(m_hwnd, L"BUTTON", LeftoverText(m_pLangTexts, 10001), WS_TABSTOP | BS_PUSHBUTTON, {312, 50, 71, 14},
                IDCANCEL);
    // The events outlive the dialog and may still be signalled from an earlier run, so they are
    // cleared before the worker starts.
    ResetEvent(m_cancelEvent);
    ResetEvent(m_doneEvent);
    const int count = m_pPaths ? static_cast<int>(m_pPaths->size()) : 0;
    SendDlgItemMessageW(m_hwnd, m_barId, PBM_SETRANGE32, 0, count);
    SendDlgItemMessageW(m_hwnd, m_barId, PBM_SETSTEP, 1, 0);
    SendDlgItemMessageW(m_hwnd, m_barId, PBM_SETPOS, 0, 0);
    // Starting suspended guarantees that m_worker is stored before the worker runs. If no thread
    // can be made, the done event is set at once so the next tick closes the dialog.
    m_worker = CreateThread(nullptr, 0, &CDlgFFDeletingBase::ThreadEntry, this, CREATE_SUSPENDED, nullptr);
    if (m_worker)
        ResumeThread(m_worker);
    else
        SetEvent(m_doneEvent);
    SetTimer(m_timerId, 200);
    return true;
}

DWORD WINAPI CDlgFFDeletingBase::ThreadEntry(LPVOID param)
{
    auto* dialog = static_cast<CDlgFFDeletingBase*>(param);
    if (dialog->m_pPaths && dialog->m_pRestartNeeded)
        dialog->DeleteThread();
    // Set even when the deletion was skipped for a missing list or flag; otherwise the dialog
    // would never close.
    SetEvent(dialog->m_doneEvent);
    return 0;
}

void CDlgFFDeletingBase::Progress(const std::wstring& path)
{
    // Sent, not posted: the worker waits until the label has taken the text, so the pointer stays
    // valid.
    SendMessageW(m_hwnd, UM_DELETING_PATH, 0, reinterpret_cast<LPARAM>(path.c_str()));
}

bool CDlgFFDeletingBase::OnMessage(UINT msg, WPARAM, LPARAM l, LRESULT& result)
{
    switch (msg)
    {
    case UM_DELETING_PATH:
        SetDlgItemTextW(m_hwnd, m_labelId, reinterpret_cast<const wchar_t*>(l));
        SendDlgItemMessageW(m_hwnd, m_barId, PBM_STEPIT, 0, 0);
        result = 0;
        return true;
    // Handled here so that the close box asks for a stop instead of ending the dialog under a
    // running worker.
    case WM_CLOSE:
        SetEvent(m_cancelEvent);
        result = 0;
        return true;
    }
    return false;
}

void CDlgFFDeletingBase::OnCancel()
{
    ::EnableWindow(GetItem(IDCANCEL), FALSE);
    SetEvent(m_cancelEvent);
}

bool CDlgFFDeletingBase::OnTimer(UINT_PTR id)
{
    if (id != m_timerId)
        return false;
    if (WaitForSingleObject(m_doneEvent, 0) != WAIT_OBJECT_0)
        return true;
    KillTimer(m_timerId);
    if (m_worker)
    {
        // The done event is set just before the thread returns, so this wait is short. Clearing
        // m_worker afterwards keeps the destructor from closing the handle twice.
        WaitThreadPumping(m_worker);
        CloseHandle(m_worker);
        m_worker = nullptr;
    }
    EndDialog(WaitForSingleObject(m_cancelEvent, 0) == WAIT_OBJECT_0 ? IDCANCEL : kDeletingFinished);
    return true;
}

CDlgFFNoBUpDeleting::CDlgFFNoBUpDeleting()
    : CDlgFFDeletingBase(8681, 8682, 8679, NoBUpDeletingCancelEvent, NoBUpDeletingDoneEvent)
{
}

void CDlgFFNoBUpDeleting::DeleteThread()
{
    DeletePathsToBin(*m_pPaths, m_cancelEvent, [this](const std::wstring& path) { Progress(path); },
                     *m_pRestartNeeded, m_pReport);
}

CDlgFFDeletingHelper::CDlgFFDeletingHelper()
    : CDlgFFDeletingBase(8676, 8677, 8678, DeletingHelperCancelEvent, DeletingHelperDoneEvent)
{
}

void CDlgFFDeletingHelper::DeleteThread()
{
    // Takes the folder records when the page gave no list; they are then dropped.
    std::vector<FolderRecord> ignored;
    DeleteFilesKeepFolders(*m_pPaths, m_cancelEvent, [this](const std::wstring& path) { Progress(path); },
                           m_pFolders ? *m_pFolders : ignored, *m_pRestartNeeded, m_pReport);
}
