// CTracesCheckListTool: what the check-list traces cleaners' tool windows
// (Microsoft Office, Windows) share: a report list of check-box rows kept in
// the settings, the check-all context menu, the Clear command with its
// confirmation and closing message, and the main toolbar button. Each window
// fills its rows and performs the checked ones.
#pragma once
#include "core/deletion/DeletionGuard.h"
#include "shell/CZNResizableDialog.h"
#include "ui/CReportCtrl.h"
#include <commctrl.h>
#include <vector>

class CTracesCheckListTool : public CZNResizableDialog {
public:
    // The window's control, commands and texts.
    struct Ids {
        int listId;
        int clearCommand;
        int clearSmallCommand;
        int checkAllCommand;
        int uncheckAllCommand;
        int titleText;
        int buttonText;
        int smallButtonText;
        int descriptionText;
        int largeToolCommand;
        int smallToolCommand;
        const wchar_t *checksSection;
    };
    explicit CTracesCheckListTool(const Ids &ids) : m_ids(ids)
    {
        const ACCEL keys[] = {{(BYTE)(FVIRTKEY | FCONTROL), 'C', (WORD)ids.clearCommand}};
        SetToolKeys(keys, 1);
    }
    ~CTracesCheckListTool() override;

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
    bool OnCommand(int code, int id, HWND control) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

    // The list over the client area, anchored, with check boxes and a 32 x 32
    // image list; false when the list cannot be made.
    bool CreateCheckList(DWORD extraStyle);
    std::wstring Text(int number) const;

    // The settings value of each row, in row order (rows the list does not
    // show included).
    virtual std::vector<const wchar_t *> CheckValueNames() const = 0;
    // Performs the checked rows, after the user said yes; what the deletion
    // guard refused goes to `refused` and is shown instead of "completed".
    virtual void ClearCheckedRows(const std::vector<bool> &checked, RefusedItems &refused) = 0;
    // Shows the rows in the newly loaded language.
    virtual void ReloadRowTexts() = 0;

    ui::CReportCtrl m_list;
    HIMAGELIST m_images = nullptr;

private:
    const Ids m_ids;
};
