// CDlgScanThread: the junk files cleaner's small modal "Scanning" dialog. It
// loads the scan rules, runs the junk scan on a worker thread and ends with 5
// once the worker is done, or after Cancel; the owner then takes the results.
#pragma once
#include "cleaners/JunkScan.h"
#include "ui/Dialog.h"
#include <string>
#include <vector>

class CIniData;

class CDlgScanThread : public ui::CDialog {
public:
    enum : int {
        IDC_PLEASE_WAIT = 5937,
        IDC_FOUND = 5960,
    };
    static const UINT_PTR DoneTimer = 5938;

    ~CDlgScanThread() override;

    CIniData *m_pLangTexts = nullptr;

    INT_PTR DoModal(HWND owner);
    std::vector<JunkFileEntry> TakeResults() { return m_scan.TakeResults(); }

protected:
    bool OnInit() override;
    bool OnTimer(UINT_PTR id) override;
    bool OnSize(UINT type, int cx, int cy) override;
    void OnCancel() override;

private:
    static DWORD WINAPI ThreadEntry(void *dialog);
    void ShowFoundCount() const;
    void EndWorker();
    std::wstring Text(int number) const;

    JunkScan m_scan{JunkScanStopEvent};
    HANDLE m_worker = nullptr;
    bool m_minimised = false;
};
