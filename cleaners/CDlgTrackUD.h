// CDlgTrackUD: the unrecoverable delete tool window. The user collects files
// and folders in a list (open-file dialog, folder browser or a drop from the
// shell); Delete Forever hands the list to the "Deleting" dialog, and the
// items that are gone afterwards leave the list.
#pragma once
#include "shell/CZNResizableDialog.h"
#include "ui/CReportCtrl.h"
#include <string>
#include <vector>

class CDlgTrackUD : public CZNResizableDialog {
public:
    enum : int {
        IDC_GRID = 7501,
        IDC_GROUP = 7502,
        ID_ADD_FILES = 7504,
        ID_ADD_FOLDER = 7505,
        ID_DELETE_FOREVER = 7506,
        ID_CTX_ADD_FILES = 7513,
        ID_CTX_ADD_FOLDER = 7514,
        ID_CTX_CLEAR = 7515,
        ID_CTX_REMOVE_SELECTED = 7516,
        ID_ADD_FILES_SMALL = 7518,
        ID_ADD_FOLDER_SMALL = 7519,
        ID_DELETE_FOREVER_SMALL = 7520,
    };

    CDlgTrackUD();
    bool CreateTool(HWND parent, int templateId) override;
    void RemoveToolbarButtons() override;
    void AddToolbarButtons() override;
    void RebuildToolbarButtons() override;
    void ReloadTexts() override;
    void OnViewActivated() override;
    void OnViewClosed() override;
    bool RouteCommand(int commandId, int notifyCode) override;

    // Appends a row; a folder gets the generic folder icon, anything else its type icon.
    void AddPath(const std::wstring &path, bool folder);
    std::vector<std::wstring> ListedPaths() const;
    void OnAddFiles();
    void OnAddFolder();
    void OnDeleteForever();
    void OnListCommand(int command);

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

private:
    void ShowContextMenu(POINT screen);
    void OnDropFiles(HANDLE drop);
    void FitColumn() const;
    void UpdateDeleteButton() const;
    std::wstring Text(int number) const;

    ui::CReportCtrl m_grid;
};
