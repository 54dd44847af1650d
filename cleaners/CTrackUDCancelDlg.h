// CTrackUDCancelDlg: unrecoverable delete's modal "Deleting" dialog. Its
// worker runs the secure delete (SecureShredder) over the given items; the
// dialog shows the current item and an estimate, and Cancel asks the worker
// to stop at its next write or walk entry. It ends with 5 once the worker is done.
#pragma once
#include "cleaners/CWipeProgressDlg.h"
#include "cleaners/SecureDelete.h"
#include <string>
#include <vector>

// Process-wide, manual-reset: set by the dialog to stop / by the worker at its end.
extern HANDLE ShredStopEvent;
extern HANDLE ShredDoneEvent;

class CTrackUDCancelDlg : public CWipeProgressDlg {
public:
    enum : int {
        IDC_PLEASE_WAIT = 7511,
        IDC_DELETING_LABEL = 7524,
        IDC_ITEM = 7525,
        IDC_ESTIMATE_LABEL = 7526,
        IDC_ESTIMATE = 7527,
    };
    static const UINT_PTR DoneTimer = 7528;
    static const UINT_PTR EstimateTimer = 7529;

    CTrackUDCancelDlg();
    // The worker uses m_shredder: it must end before the members go.
    ~CTrackUDCancelDlg() override { StopWorker(); }

    std::vector<std::wstring> m_items;

    INT_PTR DoModal(HWND owner);
    // What the run left in place and why (read after DoModal).
    const std::vector<ShredLeftAlone> &LeftAlone() const { return m_shredder.LeftAlone(); }

protected:
    bool OnInit() override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;
    void OnCancel() override;
    void RunWorker() override;
    void ShowEstimate() override;

private:
    SecureShredder m_shredder;
    LONGLONG m_startTime = 0;
    volatile LONG m_inProgress = 0;
};
