// CDlgJunkFiles: the junk files cleaner's tab. It lists the drives that can
// be scanned (check marks kept under Junk Files\General\LastDrives\) and the
// result grid of the last scan. Scan runs the junk scan in the "Scanning"
// dialog and fills the grid; Delete deletes the checked rows' files in the
// "Deleting files" dialog. The scan and the deletion live outside this class
// (JunkScan, JunkDelete).
#pragma once
#include "cleaners/JunkGrids.h"
#include "cleaners/JunkScan.h"
#include "shell/CZNResizableDialog.h"
#include <string>
#include <vector>

class CDlgJunkFiles : public CZNResizableDialog {
public:
    enum : int {
        IDC_RESULTS = 5901,
        IDC_DRIVES = 5926,
        ID_SCAN = 5929,
        ID_DELETE = 5930,
        ID_SCAN_SMALL = 5955,
        ID_DELETE_SMALL = 5956,
        ID_OPEN = 5940,
        ID_SEARCH_GOOGLE = 5941,
        ID_OPEN_FOLDER = 5942,
        ID_PROPERTIES = 5943,
        ID_CHECK_ALL = 5944,
        ID_UNCHECK_ALL = 5945,
        ID_CHECK_SELECTED = 5946,
        ID_UNCHECK_SELECTED = 5947,
        PANE_FILES = 2319,
        PANE_SIZE = 2320,
        PANE_PROGRESS = 5949,
    };

    CDlgJunkFiles();
    ~CDlgJunkFiles() override;

    bool CreateTool(HWND parent, int templateId) override;
    void RemoveToolbarButtons() override;
    void AddToolbarButtons() override;
    void ShowStatusPanes() override;
    void RebuildToolbarButtons() override;
    void ReloadTexts() override;
    void OnViewActivated() override;
    void OnViewClosed() override;
    void HideStatusPanes() override;
    bool RouteCommand(int commandId, int notifyCode) override;

    CJFCExtGridWnd &Results() { return m_results; }
    CJFCDriveListGridWnd &Drives() { return m_drives; }
    void SaveDriveChecks() const;
    void OnScan();
    void OnDelete();
    void ShowCountsAfterDelete();
    void OnContextCommand(int command);
    ULONGLONG TotalSize() const { return m_totalSize; }
    int ResultCount() const { return m_resultCount; }

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;
    bool OnNotify(int id, NMHDR *header, LRESULT &result) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

private:
    void SetupGrids();
    void FillDriveList();
    void ClearResults();
    void FillResults(const std::vector<JunkFileEntry> &entries);
    void UpdateStatus(bool blankAfterLabel = true);
    void UpdateButtons() const;
    void SetHeaderTexts();
    void ShowContextMenu(POINT screen);
    void StoreColumnWidth(int column, int width) const;
    int PaneWidth(const std::wstring &text) const;
    bool IsCurrent() const;
    std::wstring Text(int number) const;

    CJFCExtGridWnd m_results;
    CJFCDriveListGridWnd m_drives;
    std::vector<JunkDrive> m_driveList;
    std::wstring m_sizeText;
    int m_resultCount = 0;
    ULONGLONG m_totalSize = 0;
    bool m_panesHidden = true;
};
