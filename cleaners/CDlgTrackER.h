// CDlgTrackER: the evidence remover's tool window. It lists the fixed drives
// with type, total size and free space, each with a check box kept under
// TrackCleaner\ER\Drives, and Execute wipes the free space of the checked
// drives in the "Erasing" dialog. The drive list itself is ListWipeableDrives.
#pragma once
#include "cleaners/DriveList.h"
#include "shell/CZNResizableDialog.h"
#include "ui/CReportCtrl.h"
#include <string>
#include <vector>

class CDlgTrackER : public CZNResizableDialog {
public:
    enum : int {
        ID_EXECUTE = 7202,
        IDC_GRID = 7203,
        IDC_EXPLANATION = 7204,
        ID_EXECUTE_SMALL = 7210,
    };
    CDlgTrackER();
    ~CDlgTrackER() override;

    bool CreateTool(HWND parent, int templateId) override;
    void RemoveToolbarButtons() override;
    void AddToolbarButtons() override;
    void RebuildToolbarButtons() override;
    void ReloadTexts() override;
    void OnViewActivated() override;
    void OnViewClosed() override;
    bool RouteCommand(int commandId, int notifyCode) override;

    const std::vector<WipeDrive> &Drives() const { return m_drives; }
    ui::CReportCtrl &Grid() { return m_grid; }
    int CheckedCount() const;
    // "X:\" of every checked row, in row order.
    std::vector<std::wstring> CheckedRoots() const;
    void SaveDriveChecks() const;
    void OnExecute();

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;
    bool OnNotify(int id, NMHDR *header, LRESULT &result) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

private:
    void SetupGrid();
    void FillDriveList();
    void SetHeaderTexts();
    void UpdateExecuteButton() const;
    std::wstring Text(int number) const;

    ui::CReportCtrl m_grid;
    std::vector<WipeDrive> m_drives;
};
