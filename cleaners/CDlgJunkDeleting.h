// CDlgJunkDeleting: the junk files cleaner's modal "Deleting files" dialog.
// Its worker deletes the files of the checked rows of the result grid
// (DeleteCheckedRows); every grid change happens here on the dialog's thread,
// asked for by the worker with SendMessage. It shows the current path and a
// bar, can be cancelled, and tells at the end whether every file went.
#pragma once
#include "cleaners/JunkDelete.h"
#include "cleaners/JunkGrids.h"
#include "ui/Dialog.h"
#include <functional>
#include <string>

class CIniData;

const UINT UM_JUNK_ROW_NEXT = WM_USER + 6;
const UINT UM_JUNK_ROW_REMOVED = WM_USER + 50;

class CDlgJunkDeleting : public ui::CDialog, private JunkDeleteRows {
public:
    enum : int {
        IDC_FILE_LABEL = 5933,
        IDC_PATH = 5934,
        IDC_PROGRESS = 5935,
    };
    static const UINT_PTR DoneTimer = 5939;

    explicit CDlgJunkDeleting(CJFCExtGridWnd &grid) : m_grid(grid) {}
    ~CDlgJunkDeleting() override;

    CIniData *m_pLangTexts = nullptr;
    // Called once the run has ended and the grid holds what is left, before
    // any closing message: the owner shows its counts at once.
    std::function<void()> m_onRunEnded;

    INT_PTR DoModal(HWND owner);
    bool SomeFailed() const { return m_outcome.someFailed; }
    bool Cancelled() const { return m_outcome.stopped; }

protected:
    bool OnInit() override;
    bool OnTimer(UINT_PTR id) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;
    void OnCancel() override;
    // Enter never ends the dialog while its worker runs: only the end of
    // the work or Cancel do.
    void OnOK() override {}

private:
    // JunkDeleteRows, called on the worker.
    int RowCount() override { return m_rowCount; }
    std::wstring CheckedPath(int row) override;
    void RemoveRow(int row) override;

    static DWORD WINAPI ThreadEntry(void *dialog);
    void OnRowNext(int row);
    std::wstring Text(int number) const;

    CJFCExtGridWnd &m_grid;
    HANDLE m_worker = nullptr;
    int m_rowCount = 0;
    std::wstring m_currentPath;
    JunkDeleteOutcome m_outcome;
};
