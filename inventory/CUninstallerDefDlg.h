// CUninstallerDefDlg: the installed-programs view, the main window's first
// tool. It shows the programs of the newest snapshot of its program-list
// model (ProgramListModel.h) as icons or a list (list control) or as the
// details grid (both virtual lists over CProgramRows), searches them and runs
// the program commands and exports. The model reads the list off this
// window's thread; the window swaps snapshots only on its own thread and
// puts the selection (by program key), the search and the scroll position
// back on each. Rules without a window live in ProgramListRules,
// ProgramListExport and ProgramsRefresh.
#pragma once

#include "inventory/CDlgProgramDetails.h"
#include "inventory/CInstalledAppData.h"
#include "inventory/ProgramImageLists.h"
#include "inventory/ProgramListExport.h"
#include "inventory/ProgramListModel.h"
#include "inventory/ProgramListRules.h"
#include "inventory/ProgramRows.h"
#include "inventory/ProgramRowsState.h"
#include "inventory/ProgramsViewControls.h"
#include "shell/CZNResizableDialog.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CToolHost;

class CUninstallerDefDlg : public CZNResizableDialog
{
public:
    enum : int
    {
        IDC_SEARCH = 5022, IDC_LIST = 5023, IDC_GRID = 5028, IDC_FOUND = 5112, IDC_CLEAR_SEARCH = 5228,
        IDC_SEARCH_ICON = 5230, IDC_SEARCH_BY_LABEL = 5250, IDC_SEARCH_BY = 5251,
        ID_VIEW_ICONS = 5030, ID_VIEW_LIST = 5031, ID_VIEW_DETAILS = 5032,
        ID_UNINSTALL = 5033, ID_UNINSTALL_SMALL = 5084, ID_REFRESH = 5035, ID_REFRESH_SMALL = 5086, ID_REFRESH_KEY = 5232,
        ID_VIEW = 5036, ID_VIEW_SMALL = 5145, ID_MODIFY = 5248, ID_MODIFY_SMALL = 5249,
        ID_EXPORT_TEXT = 5053, ID_EXPORT_HTML = 5054,
        ID_MENU_UNINSTALL = 5113, ID_ABOUT_LINK = 5116, ID_HELP_LINK = 5117, ID_UPDATE_LINK = 5118,
        ID_INSTALL_LOCATION = 5119, ID_REGISTRY_KEY = 5120, ID_FORCED_MSI = 5121, ID_SEARCH_NAME = 5122,
        ID_SEARCH_PUBLISHER = 5123,
        PANE_COUNT = 5071, PANE_APP_LINK = 5066, PANE_LIKE = 5072,
        ICON_SEARCH = 5231, ICON_CLEAR_SEARCH = 5229, ICON_LIKE = 5292,
    };
    enum Column
    {
        ColName = ProgramColName, ColSize = ProgramColSize, ColVersion = ProgramColVersion, ColType = ProgramColType,
        ColDate = ProgramColDate, ColCompany = ProgramColCompany, ColWebSite = ProgramColWebSite,
        ColComment = ProgramColComment, ColumnCount = ProgramColumnCount
    };

    CUninstallerDefDlg();
    ~CUninstallerDefDlg() override;

    bool CreateTool(HWND parent, int templateId) override;
    void RemoveToolbarButtons() override;
    void AddToolbarButtons() override;
    void ShowStatusPanes() override;
    void OnSettingsChanged(int code) override;
    void RebuildToolbarButtons() override;
    void ReloadTexts() override;
    void OnViewActivated() override;
    void OnViewClosed() override;
    void HideStatusPanes() override;
    void OnFrameSized() override;
    void OnStatusPaneClick(int paneId) override;
    bool RouteCommand(int commandId, int notifyCode) override;

    // --- State as the user sees it -------------------------------------------
    int ViewType() const { return m_nViewType; }
    // A load runs, or its result has not been shown yet.
    bool IsLoading() const;
    // Loads shown since the view was created (the first load counts).
    int LoadCount() const { return m_shownLoad; }
    // Icons asked for and not arrived yet (benchmarks wait for none).
    size_t PendingIcons() const { return m_images.Pending(); }
    int ListCount() const { return m_listRows.Count(); }
    int GridCount() const { return m_gridRows.Count(); }
    ui::CListView List() const { return ui::CListView(m_List.Handle()); }
    ui::CReportGrid Grid() const { return m_Grid.View(); }
    // The status pane's text ("Installations: 12" or "Loading...").
    const std::wstring& StatusText() const { return m_statusText; }
    std::wstring FoundText() const;
    bool IsFoundVisible() const;
    std::wstring SearchText() const;
    const CDlgProgramDetails& Details() const { return m_DetailsBar; }
    bool HasModifyButtons() const { return m_bModifyButtons; }
    std::wstring Text(int number) const;
    std::wstring ColumnText(int column) const;
    // The pixel side of the details grid's icons.
    int GridIconSide() const;

    // --- Search ----------------------------------------------------------------
    void SetSearch(const std::wstring& text, int searchBy);

    // --- Selection and commands -------------------------------------------------
    // Selects the first item or row showing that name; false when none.
    bool SelectProgram(const std::wstring& name);
    // The selected program; null when none or more than one.
    const CInstalledAppData* SelectedProgram() const;
    void OnUninstall();
    void OnModify();
    void OnProgramCommand(int id);
    void OnRefresh();
    void OnViewType(int id);
    // The one-program menu (or the export-only menu for none); the caller
    // destroys it.
    HMENU BuildProgramMenu(const CInstalledAppData* program) const;
    void ShowProgramMenu(POINT screen);

    // --- Export ------------------------------------------------------------------
    // 1 text, 2 HTML: the column chooser and the file dialog, then the file.
    void OnExport(int kind);
    ProgramExportTable BuildExportTable(const std::vector<std::wstring>& chosenColumns) const;
    bool ExportToFile(int kind, const std::wstring& path, const std::vector<std::wstring>& chosenColumns) const;
    std::wstring ExportTitle() const;

    // Where the view hands a link or a folder to the shell (a test replaces it).
    using ShellOpener = void (*)(const std::wstring& target);
    static void SetShellOpener(ShellOpener opener);

    // Used by the view's own controls.
    const CInstalledAppData* RecordOfItem(bool grid, int item) const;
    std::vector<std::wstring> ItemTexts(const CInstalledAppData& record) const;
    void OpenInShell(const std::wstring& target) const;

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;
    bool OnNotify(int id, NMHDR* header, LRESULT& result) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;

private:

    void CreateControls();
    void CreateColumns();
    void CreateImageLists();
    void ShowSnapshot();
    void RestoreShownState(const RowsState& state);
    void SelectAfterWizard();
    // Both controls' rows from the current snapshot, search and settings.
    void RebuildRows();
    void ShowRows(bool grid);
    void UpdateStatus();
    void OnSearchChanged();
    void ShowFoundLabel();
    void OnSelectionChanged();
    // The details page in the frame's description bar, titled "<name>
    // Details", while one program is selected; else the description again.
    void UpdateModifyButtons(const CInstalledAppData* record);
    void UninstallSelected(bool forcedMsi);
    void ShowSearchControls(bool show);
    void ShowViewType(int type);

    void TakeIcons();
    void ReadVisibilitySettings();
    std::wstring CellText(const CInstalledAppData& record, int column) const;
    void FillDisplayInfo(bool grid, NMLVDISPINFOW& info);
    void ArrangeIcons();
    void SortRows(bool grid);
    ui::CListView Shown() const;
    CProgramRows& RowsOf(bool grid) { return grid ? m_gridRows : m_listRows; }
    const CProgramRows& RowsOf(bool grid) const { return grid ? m_gridRows : m_listRows; }
    void LoadGridLayout();
    void WriteViewSettings() const;

    // Controls.
    ProgramSearchControls m_search;
    CAllProgsListCtrl m_List;
    CZNReportGridWnd m_Grid;
    CDlgProgramDetails m_DetailsBar;
    // The details page is a page of the frame's description bar (without a
    // frame it lies below the list).
    bool m_detailsInFrame = false;

    std::unique_ptr<CProgramListModel> m_model;
    // What the controls show; their rows point into its records.
    ProgramSnapshotPtr m_snapshot;
    int m_shownLoad = 0;
    CProgramRows m_listRows;
    CProgramRows m_gridRows;
    int m_visibleCount = 0;
    int m_foundCount = 0;
    int m_nViewType = 2;

    CProgramImageLists m_images;

    bool m_bPanesRemoved = true;
    bool m_bModifyButtons = false;
    // Rows are being replaced: their selection changes are not the user's.
    bool m_bKeepingSelection = false;
    // An uninstall wizard started from this view is running: a selected
    // program that leaves the list meanwhile hands its selection on only
    // after the wizard, at the row index kept here (-1: none).
    bool m_wizardRunning = false;
    int m_vanishedDuringWizard = -1;
    int m_gridSortColumn = 0;
    bool m_gridSortAscending = true;
    bool m_gridLayoutLoaded = false;
    bool m_gridUsed = false;
    DWORD m_showSystemUpdates = 0;
    DWORD m_showSystemComponents = 0;
    std::wstring m_statusText;
    std::wstring m_type32Text, m_type64Text;
};
