// CDlgTrackBrowsers: the browsers traces cleaner tab. It lists the 28 kinds
// of browser traces in five groups with check boxes kept in the settings,
// and its Clear command runs the cleaning of the checked rows in the
// "Processing" dialog. The rows, their settings and the run live outside
// this class (BrowserTraceItems, BrowserCleanRun).
#pragma once
#include "shell/CZNResizableDialog.h"
#include "ui/CReportCtrl.h"
#include <vector>

class CDlgTrackBrowsers : public CZNResizableDialog {
public:
    static const int TemplateId = 6300;
    static const int ListId = 6301;
    static const int CloseBrowserLabelId = 6302;
    static const int IndexDatLabelId = 6303;
    static const int CleanCommand = 6305;
    static const int CleanCommandSmall = 6312;
    static const int CheckGroupCommand = 6316;
    static const int UncheckGroupCommand = 6317;
    static const int CheckAllCommand = 6318;
    static const int UncheckAllCommand = 6319;

    CDlgTrackBrowsers();
    ~CDlgTrackBrowsers() override;

    bool CreateTool(HWND parent, int templateId) override;
    void RemoveToolbarButtons() override;
    void AddToolbarButtons() override;
    void RebuildToolbarButtons() override;
    void ReloadTexts() override;
    void OnViewActivated() override;
    void OnViewClosed() override;
    void OnAppClosing() override;
    bool RouteCommand(int commandId, int notifyCode) override;

    void LoadCheckStates();
    void SaveCheckStates();
    std::vector<bool> CheckStates() const;
    ui::CReportCtrl& List() { return m_list; }
    // Clear: asks, runs the checked rows, tells the outcome.
    void OnClean();
    // 6316 to 6319 with the group of the selected row.
    void OnCheckCommand(int command);

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;
    bool OnNotify(int id, NMHDR* header, LRESULT& result) override;

private:
    std::wstring Text(int number) const;
    void InitList();
    void FillList();
    void AddBrowserNameColumn();
    void SetLabelTexts();
    void OnListRightClick();
    int SelectedGroup() const;
    void ShowProblems(const std::vector<struct BrowserCleanProblem>& problems);

    ui::CReportCtrl m_list;
    HIMAGELIST m_images = nullptr;
};
