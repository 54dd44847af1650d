// CTrackERCancelDlg: the evidence remover's modal "Erasing" dialog. Its worker
// wipes the free space of each given drive root (FreeSpaceWiper); the dialog
// shows the percent, a bar and an estimate, pauses and resumes the worker
// through an event it checks between writes, and cancels after a question.
#pragma once
#include "cleaners/CWipeProgressDlg.h"
#include "cleaners/FreeSpaceWipe.h"
#include <string>
#include <vector>

// Process-wide, manual-reset. Stop: set to stop the worker. Done: set by the
// worker at its end. Run: clear while the user has paused the wipe.
extern HANDLE WipeStopEvent;
extern HANDLE WipeDoneEvent;
extern HANDLE WipeRunEvent;

const UINT UM_WIPE_STARTED = WM_USER + 81;
const UINT UM_WIPE_PERCENT = WM_USER + 82;

class CTrackERCancelDlg : public CWipeProgressDlg {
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
    // The worker uses m_wiper: it must end before the members go.
    ~CTrackERCancelDlg() override { StopWorker(); }

    std::vector<std::wstring> m_roots;
    bool m_cancelled = false;
    // Drives left unwiped (skipped or failed) with the reason, after DoModal.
    std::vector<WipeSkippedDrive> m_notWiped;

    INT_PTR DoModal(HWND owner);
    void OnPause();
    bool IsPaused() const { return m_paused; }

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;
    bool OnSize(UINT type, int cx, int cy) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;
    void OnCancel() override;
    void RunWorker() override;
    void ShowEstimate() override;

private:
    FreeSpaceWiper m_wiper;
    bool m_paused = false;
};
