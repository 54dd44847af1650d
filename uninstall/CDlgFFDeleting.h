// The two modal "Deleting files" dialogs of the leftover files page: each
// runs one deletion on a worker with the current path, a bar and Cancel.
// CDlgFFNoBUpDeleting hands every path to the shell (Recycle Bin);
// CDlgFFDeletingHelper deletes the files and gives the folders back to the
// page, deepest first.
#pragma once

#include <string>
#include <vector>

#include "ui/Dialog.h"
#include "uninstall/LeftoverFiles.h"

class CIniData;

// The dialog's result after a normal end.
constexpr INT_PTR kDeletingFinished = 5;

class CDlgFFDeletingBase : public ui::CDialog
{
public:
    INT_PTR Run(HWND owner);

    // Set by the page.
    const std::vector<std::wstring>* m_pPaths = nullptr;
    CIniData* m_pLangTexts = nullptr;
    int* m_pRestartNeeded = nullptr;
    // Counts what was removed, refused and scheduled; may be null.
    DeleteReport* m_pReport = nullptr;

protected:
    CDlgFFDeletingBase(int labelId, int barId, UINT_PTR timerId, HANDLE cancelEvent, HANDLE doneEvent);
    ~CDlgFFDeletingBase() override;
    bool OnInit() override;
    bool OnTimer(UINT_PTR id) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;
    void OnCancel() override;
    // Enter never ends a dialog whose deletion is working: only the
    // deletion's end or Cancel do.
    void OnOK() override {}
    // Runs on the worker.
    virtual void DeleteThread() = 0;
    void Progress(const std::wstring& path);

    HANDLE m_cancelEvent;
    HANDLE m_doneEvent;

private:
    static DWORD WINAPI ThreadEntry(LPVOID dialog);
    int m_labelId;
    int m_barId;
    UINT_PTR m_timerId;
    HANDLE m_worker = nullptr;
};

class CDlgFFNoBUpDeleting : public CDlgFFDeletingBase
{
public:
    CDlgFFNoBUpDeleting();

protected:
    void DeleteThread() override;
};

class CDlgFFDeletingHelper : public CDlgFFDeletingBase
{
public:
    CDlgFFDeletingHelper();
    std::vector<FolderRecord>* m_pFolders = nullptr;

protected:
    void DeleteThread() override;
};

extern HANDLE NoBUpDeletingCancelEvent;
extern HANDLE NoBUpDeletingDoneEvent;
extern HANDLE DeletingHelperCancelEvent;
extern HANDLE DeletingHelperDoneEvent;
