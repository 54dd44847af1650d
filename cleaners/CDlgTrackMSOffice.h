// CDlgTrackMSOffice: the Microsoft Office traces cleaner's tool window: five
// check-box rows (Word, Excel, Access, PowerPoint, FrontPage) and the Clear
// command, which removes the checked rows' traces after a confirmation.
#pragma once
#include "shell/CZNResizableDialog.h"
#include "ui/CReportCtrl.h"
#include <commctrl.h>
#include <vector>

class CDlgTrackMSOffice : public CZNResizableDialog {
public:
    enum : int {
        IDC_GRID = 6601,
        ID_CLEAR = 6602,
        ID_CLEAR_SMALL = 6609,
        ID_CHECK_ALL = 6612,
        ID_UNCHECK_ALL = 6613,
    };
    ~CDlgTrackMSOffice() override;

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
    void SetRowTexts();
    std::wstring Text(int number) const;

    ui::CReportCtrl m_grid;
    HIMAGELIST m_images = nullptr;
};
