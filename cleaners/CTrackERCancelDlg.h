// CTrackERCancelDlg: the evidence remover's modal "Erasing" dialog. Its worker
// wipes the free space of each given drive root (FreeSpaceWiper); the dialog
// shows the percent, a bar and an estimate, pauses and resumes the worker
// through an event it checks between writes, and cancels after a question.
#pragma once
#include "cleaners/FreeSpaceWipe.h"
#include "ui/Dialog.h"
#include <string>
#include <vector>

class CIniData;

// Process-wide, manual-reset. Stop: set to stop the worker. Done: set by the
// worker at its end. Run: clear while the user has paused the wipe.
extern HANDLE WipeStopEvent;
extern HANDLE WipeDoneEvent;
extern HANDLE WipeRunEvent;

const UINT UM_WIPE_STARTED = WM_USER + 81;
const UINT UM_WIPE_PERCENT = WM_USER + 82;

class CTrackERCancelDlg : public ui::CDialog {
public:
    enum : int {
        IDC_PERCENT = 7206,
        IDC_COMPLETED = 7207,
        IDC_PLEASE_WAIT = 7208,
        IDC_PROGRESS = 7209,
        IDC_ESTIMATE_LABEL = 7213,
        IDC_ESTIMATE = 7214,
        IDC_CANCEL = 7216,
        IDC_PAUSE = 7217,
    };
    static const UINT_PTR DoneTimer = 7211;
    static const UINT_PTR EstimateTimer = 7212;

    CTrackERCancelDlg();
    ~CTrackERCancelDlg() override;

    std::vector<std::wstring> m_roots;
    CIniData *m_pLangTexts = nullptr;
    bool m_cancelled = false;

    INT_PTR DoModal(HWND owner);
    void OnPause();
    bool IsPaused() const { return m_paused; }

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;
    bool OnTimer(UINT_PTR id) override;
    bool OnSize(UINT type, int cx, int cy) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;
    void OnCancel() override;

private:
    static DWORD WINAPI ThreadEntry(void *dialog);
    void WipeThread();
    void ShowEstimate();
    std::wstring Text(int number) const;

    FreeSpaceWiper m_wiper;
    RemainingEstimate m_estimate;
    HANDLE m_worker = nullptr;
    std::wstring m_units[4];
    bool m_paused = false;
    bool m_minimised = false;
};
