// CWipeProgressDlg: what the "Erasing" and "Deleting" progress dialogs share.
// A worker thread starts with the dialog and sets the done event when it
// returns; a timer ends the dialog with 5 once it is set; another refreshes
// the estimate. While the dialog is minimised the main window is hidden.
#pragma once
#include "cleaners/FreeSpaceWipe.h"
#include "ui/Dialog.h"
#include <string>

class CIniData;

class CWipeProgressDlg : public ui::CDialog {
public:
    CIniData *m_pLangTexts = nullptr;

protected:
    struct Setup {
        HANDLE stopEvent;
        HANDLE doneEvent;
        HANDLE runEvent; // cleared while paused; null where the worker cannot pause
        UINT_PTR doneTimer;
        UINT_PTR estimateTimer;
        int captionText; // the title while the dialog is not minimised
    };
    explicit CWipeProgressDlg(const Setup &setup) : m_setup(setup) {}
    // Derived dialogs call StopWorker in their own destructor when the worker
    // uses their members.
    ~CWipeProgressDlg() override;

    // The worker's job, on its own thread.
    virtual void RunWorker() = 0;
    virtual void ShowEstimate() = 0;

    // Resets the events, loads the unit words, starts the worker and the
    // timers; the done timer checks every doneInterval milliseconds.
    void BeginWork(UINT doneInterval);
    // Wakes a paused worker, asks it to stop and waits for it.
    void StopWorker();
    void StopTimers();
    void ShowMinimised(bool minimised);
    // The main window comes back if the dialog had hidden it.
    void RestoreMainWindow();
    bool OnTimer(UINT_PTR id) override;
    // Enter never ends the dialog while its worker runs: only the end of the
    // work or Cancel do.
    void OnOK() override {}
    std::wstring Text(int number) const;

    RemainingEstimate m_estimate;
    std::wstring m_units[4];
    bool m_minimised = false;

private:
    static DWORD WINAPI ThreadEntry(void *dialog);
    void JoinWorker();

    Setup m_setup;
    HANDLE m_worker = nullptr;
};
