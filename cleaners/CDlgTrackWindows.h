// CDlgTrackWindows: the Windows traces cleaner's tool window: check-box rows
// in two groups (registry traces, disk traces) and the Clear command, which
// performs the checked rows after a confirmation.
#pragma once
#include "shell/CZNResizableDialog.h"
#include "ui/CReportCtrl.h"
#include <commctrl.h>
#include <vector>

class CDlgTrackWindows : public CZNResizableDialog {
public:
    enum : int {
        IDC_LIST = 6902,
        ID_CLEAR = 6903,
        ID_CLEAR_SMALL = 6929,
        ID_CHECK_ALL = 6932,
        ID_UNCHECK_ALL = 6933,
    };
    ~CDlgTrackWindows() override;

    bool CreateTool(HWND parent, int templateId) override;
    void RemoveToolbarButtons() override;
    void AddToolbarButtons() override;
    void RebuildToolbarButtons() override;
    void ReloadTexts() override;
    void OnViewActivated() override;
    void OnViewClosed() override;
    void OnAppClosing() override;
    bool RouteCommand(int commandId, int notifyCode) override;

    std::vector<bool> CheckedRows() const;
    void SetCheckedRows(const std::vector<bool> &checked);
    // The Clear command: confirmation, the checked rows, the closing message.
    void OnClear();
    void LoadChecks();
    void SaveChecks() const;

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

private:
    void FillRows();
    void RebuildList();
    int RowCount() const;
    std::wstring Text(int number) const;

    ui::CReportCtrl m_list;
    HIMAGELIST m_images = nullptr;
    bool m_thumbnailRow = false;
    FILETIME m_cutoff = {};   // fixed when the window opens
};
