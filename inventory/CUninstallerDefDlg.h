// CUninstallerDefDlg: the installed-programs view, the main window's first
// tool. It owns the program list, shows it as icons or a list (list control)
// or as the details grid (both virtual lists over CProgramRows), keeps it
// current through its loader, refresher and Uninstall-key watcher threads,
// searches it, and runs the program commands and exports. Rules without a
// window live in ProgramListRules, ProgramListExport and ProgramsRefresh.
#pragma once

#include "inventory/CInstalledAppData.h"
#include "inventory/ProgramIconLoader.h"
#include "inventory/ProgramListExport.h"
#include "inventory/ProgramRows.h"
#include "shell/CZNResizableDialog.h"
#include "ui/CSortListCtrl.h"
#include "ui/ReportGrid.h"
#include "ui/SubclassedWindow.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CUninstallerDefDlg;

// The list control of the Icons and List view types, with its item tooltip.
class CAllProgsListCtrl : public ui::CSortListCtrl
{
public:
    explicit CAllProgsListCtrl(CUninstallerDefDlg& owner) : m_owner(owner) {}
    void GetToolTipText(int item, int subItem, std::wstring& text) override;

private:
    CUninstallerDefDlg& m_owner;
};

// The details grid: row menu on right-click, Uninstall on double-click, the
// column menu on the header.
class CZNReportGridWnd : public ui::CSubclassedWindow
{
public:
    explicit CZNReportGridWnd(CUninstallerDefDlg& owner) : m_owner(owner) {}
    ui::CReportGrid View() const { return ui::CReportGrid(m_hwnd); }
    void TrackColumnMenu(POINT screen);

protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;

private:
    CUninstallerDefDlg& m_owner;
};

// The details of the selected program, in a strip below the list.
class CDlgProgramDetails : public ui::CDialog
{
public:
    explicit CDlgProgramDetails(CUninstallerDefDlg& owner) : m_owner(owner) {}
    ~CDlgProgramDetails() override;
    bool CreatePage(HWND parent);
    // None: the page shows nothing.
    void ShowProgram(const CInstalledAppData* record);
    void ApplyLanguageTexts();
    // The shown value of a control id, empty when hidden.
    std::wstring ShownValue(int id) const;

    enum : int
    {
        DET_ICON = 10203, DET_COMPANY_LABEL = 10204, DET_COMPANY = 10205, DET_DATE_LABEL = 10206,
        DET_DATE = 10207, DET_SIZE_LABEL = 10208, DET_SIZE = 10209, DET_VERSION_LABEL = 10210,
        DET_VERSION = 10211, DET_HELP_LABEL = 10212, DET_HELP = 10213, DET_UPDATE_LABEL = 10214,
        DET_UPDATE = 10215,
    };

protected:
    bool OnInit() override;
    bool OnNotify(int id, NMHDR* header, LRESULT& result) override;

private:
    void ShowPair(int label, int value, const std::wstring& text, bool link);
    CUninstallerDefDlg& m_owner;
    HICON m_icon = nullptr;
    std::wstring m_helpLink, m_updateLink;
};

class CUninstallerDefDlg : public CZNResizableDialog
{
public:
    enum : int
    {
        IDC_SEARCH = 5022, IDC_LIST = 5023, IDC_GRID = 5028, IDC_FOUND = 5112, IDC_CLEAR_SEARCH = 5228,
        IDC_SEARCH_ICON = 5230, IDC_SEARCH_BY_LABEL = 5250, IDC_SEARCH_BY = 5251,
        ID_VIEW_ICONS = 5030, ID_VIEW_LIST = 5031, ID_VIEW_DETAILS = 5032,
        ID_UNINSTALL = 5033, ID_UNINSTALL_SMALL = 5084, ID_REFRESH = 5035, ID_REFRESH_SMALL = 5086,
        ID_VIEW = 5036, ID_VIEW_SMALL = 5145, ID_MODIFY = 5248, ID_MODIFY_SMALL = 5249,
        ID_EXPORT_TEXT = 5053, ID_EXPORT_HTML = 5054,
        ID_MENU_UNINSTALL = 5113, ID_ABOUT_LINK = 5116, ID_HELP_LINK = 5117, ID_UPDATE_LINK = 5118,
        ID_INSTALL_LOCATION = 5119, ID_REGISTRY_KEY = 5120, ID_FORCED_MSI = 5121, ID_SEARCH_NAME = 5122,
        ID_SEARCH_PUBLISHER = 5123,
        PANE_COUNT = 5071, PANE_APP_LINK = 5066, PANE_LIKE = 5072,
    };
    enum Column { ColName, ColSize, ColVersion, ColType, ColDate, ColCompany, ColWebSite, ColComment, ColumnCount };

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
    bool RouteCommand(int commandId, int notifyCode) override;

    // --- State as the user sees it -------------------------------------------
    int ViewType() const { return m_nViewType; }
    bool IsLoading() const { return m_loading.load(); }
    // Reloads completed since the view was created (the first load counts).
    int LoadCount() const { return m_loadCount.load(); }
    // Icons asked for and not arrived yet (benchmarks wait for none).
    size_t PendingIcons() const { return m_iconLoader ? m_iconLoader->Pending() : 0; }
    int ListCount() const { return m_nListCount; }
    int GridCount() const { return m_nGridCount; }
    ui::CListView List() const { return ui::CListView(m_List.Handle()); }
    ui::CReportGrid Grid() const { return m_Grid.View(); }
    // The status pane's text ("Installations: 12" or "Loading...").
    const std::wstring& StatusText() const { return m_statusText; }
    std::wstring FoundText() const;
    bool IsFoundVisible() const;
    const CDlgProgramDetails& Details() const { return m_DetailsBar; }
    bool HasModifyButtons() const { return m_bModifyButtons; }
    std::wstring Text(int number) const;
    std::wstring ColumnText(int column) const;

    // --- Search ----------------------------------------------------------------
    void SetSearch(const std::wstring& text, int searchBy);

    // --- Selection and commands -------------------------------------------------
    // Selects the first item or row showing that name; false when none.
    bool SelectProgram(const std::wstring& name);
    // The selected program as the commands find it; null when none or when
    // the list is busy.
    const CInstalledAppData* SelectedProgram();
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

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;
    bool OnNotify(int id, NMHDR* header, LRESULT& result) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;

private:
    friend class CAllProgsListCtrl;
    friend class CZNReportGridWnd;
    friend class CDlgProgramDetails;

    // Thread bodies and their starters.
    static DWORD WINAPI LoaderMain(LPVOID self);
    static DWORD WINAPI FillerMain(LPVOID self);
    static DWORD WINAPI RefresherMain(LPVOID self);
    static DWORD WINAPI WatcherMain(LPVOID self);
    void LoadPrograms();
    void FillOtherControl(bool loadedDetails);
    void ShowViewType(int type);
    bool RefreshPrograms();
    void StartLoaderThread();
    void StartFillThread(bool grid);
    bool BeginLoad();

    // Message handlers (user-interface thread).
    bool AddListItem(CInstalledAppData* record);
    bool AddGridRow(CInstalledAppData* record);
    // The control takes the count of its rows (after rows were added).
    void ShowRowCount(bool grid);
    void AddProgramBatch(bool grid, const std::vector<CInstalledAppData*>& records);
    void RemoveProgram(CInstalledAppData* record);
    void OnLoadStarting(bool details);
    void OnLoadFinished(bool details);
    void OnFillFinished(bool grid);
    void PrepareReload();
    void UpdateStatus(int mode);
    void OnSearchChanged();
    void ApplySearchFilter(const std::wstring& text, int searchBy);
    void OnSelectionChanged();
    void UpdateModifyButtons(const CInstalledAppData* record);
    void ShowSearchControls(bool show);

    void CreateControls();
    void CreateColumns();
    // The record's image in the list's or the grid's image lists; until its
    // icon has been extracted (off this thread) the shared default image.
    int ImageOf(const CInstalledAppData& record, bool grid);
    void AddDefaultImages();
    void TakeIcons();
    CInstalledAppData* RecordOfItem(bool grid, int item) const;
    void SortList();
    void SortGrid();
    // Sorts a control's rows; the selected programs stay selected.
    void SortRows(bool grid, int column, bool ascending);
    void ClearGrid();
    void ClearList();
    void ReadVisibilitySettings();
    bool IsVisible(const CInstalledAppData& record) const;
    std::vector<std::wstring> ItemTexts(const CInstalledAppData& record) const;
    std::wstring CellText(const CInstalledAppData& record, int column) const;
    void FillDisplayInfo(bool grid, NMLVDISPINFOW& info);
    int FindTypedProgram(bool grid, const NMLVFINDITEMW& find) const;
    void ArrangeIcons();
    const CInstalledAppData* ListedRecord(const CInstalledAppData* record) const;
    bool ReadKeyString(const CInstalledAppData& record, const wchar_t* value, std::wstring& out) const;
    void OpenInShell(const std::wstring& target) const;
    void SaveGridLayout() const;
    void LoadGridLayout();
    void WriteViewSettings() const;

    // Controls.
    HWND m_editSearch = nullptr;
    HWND m_labelSearchBy = nullptr;
    HWND m_labelFound = nullptr;
    HWND m_comboSearchBy = nullptr;
    HWND m_btnClearSearch = nullptr;
    CAllProgsListCtrl m_List;
    CZNReportGridWnd m_Grid;
    CDlgProgramDetails m_DetailsBar;

    // Threads (the view deletes them).
    HANDLE m_hLoaderThread = nullptr;
    HANDLE m_hFillThread = nullptr;
    HANDLE m_hRefreshThread = nullptr;
    HANDLE m_hWatchThread = nullptr;
    bool m_fillGrid = false;
    // The control the running load fills (the stored ViewType at its start).
    bool m_loadDetails = false;

    InstalledProgramList m_Programs;
    int m_nListCount = 0;
    int m_nGridCount = 0;
    int m_nViewType = 2;
    int m_nVisibleCount = 0;
    HIMAGELIST m_ImagesLarge = nullptr;
    HIMAGELIST m_ImagesSmall = nullptr;
    HIMAGELIST m_GridImages = nullptr;
    // Icon file and index to its images: in the list's two image lists
    // (same index in both) and in the grid's.
    struct ProgramImages
    {
        int list;
        int grid;
    };
    std::map<std::pair<std::wstring, int>, ProgramImages> m_iconImages;
    ProgramImages m_defaultImages = {0, 0};
    std::unique_ptr<CProgramIconLoader> m_iconLoader;
    // The records each control shows, in its order.
    CProgramRows m_listRows;
    CProgramRows m_gridRows;
    bool m_bGridFilled = false;
    bool m_bListFilled = false;
    bool m_bGridLoaded = false;
    bool m_bListReady = false;
    bool m_bPanesRemoved = true;
    bool m_bModifyButtons = false;
    bool m_bForcedUninstall = false;
    bool m_bRefreshing = false;
    // A sort puts the selection back: no selection change meanwhile.
    bool m_bKeepingSelection = false;
    std::wstring m_strForcedCommand;
    int m_nSavedIndex = -1;
    int m_nSavedCount = -1;
    int m_nNeighbourIndex = -1;
    bool m_bNeighbourAfter = false;
    bool m_bAfterGridUninstall = false;
    int m_nWidestName = 0;
    int m_gridSortColumn = 0;
    bool m_gridSortAscending = true;
    bool m_gridSortedByUser = false;
    DWORD m_showSystemUpdates = 0;
    DWORD m_showSystemComponents = 0;
    int m_nPendingViewType = -1;
    // The load (LoadCount) whose records each control shows.
    int m_listFilledLoad = -1;
    int m_gridFilledLoad = -1;
    // A background fill after a reload that waits for a running fill.
    int m_fillOtherAfter = -1;
    int m_viewSwitches = 0;
    std::wstring m_statusText;
    static const DWORD ProgressInterval = 1000;
    // When the shown control last took its count.
    DWORD m_countShownAt = 0;
    // Read once per load: the Type texts and a device context that measures
    // the display names.
    std::wstring m_type32Text, m_type64Text;
    HDC m_measureDc = nullptr;
    std::atomic<bool> m_loading{false};
    // The first load's start was shown by OnInit, not by the loader.
    std::atomic<bool> m_startingShownHere{false};
    std::atomic<int> m_loadCount{0};
    CRITICAL_SECTION m_viewTypeGuard;
};
