// CBrowserCleanerProcessing: the modal "Processing" dialog of a browsers
// cleaning run. A worker thread runs BrowserCleanRun; the dialog shows a
// marquee and the browser being cleaned, and Cancel asks the worker to stop
// at its next stop point. DoModal answers 5 (ran to the end) or 9 (stopped).
#pragma once
#include "cleaners/BrowserCleanRun.h"
#include "ui/Dialog.h"

class CIniData;

// Process-wide, manual-reset: set by the dialog to stop / by the worker at its end.
extern HANDLE BrowserCleanStopEvent;
extern HANDLE BrowserCleanDoneEvent;

class CBrowserCleanerProcessing : public ui::CDialog {
public:
    static const INT_PTR RanToEnd = 5;
    static const INT_PTR Stopped = 9;

    CBrowserCleanerProcessing() = default;
    ~CBrowserCleanerProcessing() override;

    CIniData* m_pLangTexts = nullptr;
    const int* m_options = nullptr;
    // Where the run starts from; the current user's folders unless a caller sets them.
    BrowserFolders m_folders = BrowserFolders::OfCurrentUser();

    INT_PTR DoModal(HWND owner);
    // What the finished run could not do (databases in use and the like).
    const std::vector<BrowserCleanProblem>& Problems() const { return m_problems; }

protected:
    bool OnInit() override;
    bool OnTimer(UINT_PTR id) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;
    void OnCancel() override;
    // Enter never ends the dialog while its worker runs: only the end of
    // the work or Cancel do.
    void OnOK() override {}

private:
    static DWORD WINAPI ThreadEntry(void* dialog);
    BOOL CleanThread();
    void WaitForWorker();

    HANDLE m_worker = nullptr;
    std::vector<BrowserCleanProblem> m_problems;
};
