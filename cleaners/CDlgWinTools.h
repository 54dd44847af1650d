// CDlgWinTools: the "Windows Tools" tool window: a large-icon list of the
// Windows system tools that exist on this system, each started by a double
// click or the Run command.
#pragma once
#include "cleaners/WinToolsCatalog.h"
#include "shell/CZNResizableDialog.h"
#include "ui/ListView.h"
#include <vector>

class CDlgWinTools : public CZNResizableDialog {
public:
    enum : int {
        IDC_TOOLS = 5701,
        ID_RUN = 5702,
        ID_RUN_SMALL = 5705,
        IDI_TOOL_FALLBACK = 5703,
        // The drawn pictures of the eighteen tools, in the catalogue's order.
        IDI_FIRST_TOOL_PICTURE = 5710,
    };
    CDlgWinTools();
    ~CDlgWinTools() override;

    bool CreateTool(HWND parent, int templateId) override;
    void RemoveToolbarButtons() override;
    void AddToolbarButtons() override;
    void RebuildToolbarButtons() override;
    void ReloadTexts() override;
    void OnViewActivated() override;
    void OnViewClosed() override;
    bool RouteCommand(int commandId, int notifyCode) override;

    // The titles the list shows, in list order.
    std::vector<std::wstring> ListedTitles() const;
    // Starts the tool of a list item; false for no item or no tool.
    bool RunItem(int item);
    void OnRun();

protected:
    bool OnInit() override;
    bool OnNotify(int id, NMHDR *header, LRESULT &result) override;

private:
    void FillList();
    void FitIconSpacing();
    const WinToolEntry *EntryOfItem(int item) const;
    std::wstring Text(int number) const;

    ui::CListView m_list;
    std::vector<WinToolEntry> m_entries;
    HIMAGELIST m_images = nullptr;
};
