// CDlgWinApps: the tool window that lists the current user's Windows Store
// apps with their tiles, loaded by a worker, and uninstalls, runs or opens
// the selected one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "inventory/CWinAppsList.h"
#include "inventory/CWinAppsReportGridWnd.h"
#include "shell/CZNResizableDialog.h"
#include "ui/ReportGrid.h"

// One shown app; built by the loader, owned by the view from the moment the
// view receives it.
struct WinAppRow
{
    std::wstring displayName;
    ULONGLONG size = 0;
    std::wstring description;
    std::wstring publisher;
    std::wstring installDate;
    std::wstring version;
    BOOL edgeExtension = FALSE;
    std::wstring logoPath;
    std::wstring colour;
    std::wstring rootFolder;
    std::wstring registryKey;
    std::wstring fullName;
    std::wstring identityName;
    std::wstring kind;
    long long index = 0;
    BOOL launchable = FALSE;
};

// Whether the loader shows a package (framework packages, packages outside
// the package root or below the Windows folder and the store itself are not).
bool IsWinAppListed(const CWinAppData& app, const std::wstring& windowsFolderUpper,
                    const std::wstring& packageRootUpper);
// Whether "Run" applies to a row.
bool CanRunWinApp(const WinAppRow& row);
// How the grid orders two apps by a column: Size by bytes, Installation
// Date by day, the texts in the user's word order (case-sensitive).
int CompareWinAppRows(const WinAppRow& a, const WinAppRow& b, int column);

// How the view hands an app to the uninstall wizard (set by the program);
// TRUE when the wizard removed it.
using WinAppWizardStarter = BOOL (*)(HWND owner, CIniData* texts, const WinAppRow& row);
void SetWinAppWizardStarter(WinAppWizardStarter starter);

// Runs PowerShell's removal of the package and waits for it; FALSE when the
// name is refused or PowerShell cannot start.
BOOL RemoveWinAppPackage(HWND owner, const std::wstring& fullName);

// 1 while a load runs.
extern volatile LONG WinAppsLoading;
extern HANDLE WinAppsLoadDone;
extern HANDLE WinAppsListReady;

const UINT UM_WINAPPS_CLEAR_ROWS = WM_USER + 66;
const UINT UM_WINAPPS_SAVE_SORT = WM_USER + 67;
const UINT UM_WINAPPS_PROGRESS = WM_USER + 72;
const UINT UM_WINAPPS_ADD_ROW = WM_USER + 73;
const UINT UM_WINAPPS_LOADED = WM_USER + 74;
const UINT UM_WINAPPS_STATUS = WM_USER + 79;

// Where the view keeps its grid layout (HKEY_CURRENT_USER).
extern const wchar_t WinAppsGridLayoutKey[];

class CDlgWinApps : public CZNResizableDialog
{
public:
    CDlgWinApps();
    ~CDlgWinApps() override;

    bool CreateTool(HWND parent, int templateId) override;

    void RemoveToolbarButtons() override;
    void AddToolbarButtons() override;
    void ShowStatusPanes() override;
    void HideStatusPanes() override;
    void RebuildToolbarButtons() override;
    void ReloadTexts() override;
    void OnViewActivated() override;
    void OnViewClosed() override;
    bool RouteCommand(int commandId, int notifyCode) override;

    void OnRefresh();
    void OnUninstall();
    void OnRun();

    // "Total Apps: n" once the list is shown.
    const std::wstring& StatusText() const { return m_statusText; }
    size_t RowCount() const { return m_rows.size(); }
    const WinAppRow& Row(size_t i) const { return *m_rows.at(i); }
    // The grid's image of a row: 0 and up are tiles in row order.
    ui::CReportGrid& Grid() { return m_grid; }
    CWinAppsReportGridWnd& GridWindow() { return m_gridWindow; }

    // Groups the rows by a column (-1: no groups). A group row comes before
    // its rows, captioned "<text>: <number of rows>"; it carries no app.
    void GroupByColumn(int column);
    int GroupColumn() const { return m_groupColumn; }
    bool IsGroupRow(int item) const;
    // Column captions: English ones identify the columns in the saved layout.
    void SetColumnCaptionsToEnglish();
    void SetColumnCaptionsToLocal();

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;
    bool OnNotify(int id, NMHDR* header, LRESULT& result) override;
    bool OnTimer(UINT_PTR id) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;

private:
    std::wstring Text(int number) const;
    void CreateControls();
    void SetupColumns();
    void StartLoad();
    static DWORD WINAPI LoaderEntry(LPVOID view);
    void LoadAppsThread();
    void OnAddRow(WinAppRow* row);
    void OnLoadDone();
    void UpdateStatusText();
    void ReloadApps();
    void ClearRows();
    int SelectedRow() const;
    // The row of the one selected app; null unless exactly one is selected.
    const WinAppRow* SelectedApp() const;
    void ShowContextMenu(POINT at);
    bool IsBusy() const;
    void SortRows(int column, bool ascending);
    void RebuildGroups();
    void OnFocusChanged(int item);
    void SetToolbarLabels();

    ui::CReportGrid m_grid;
    CWinAppsReportGridWnd m_gridWindow;
    int m_groupColumn = -1;
    // The last focused row, for moving off a group row the same way.
    int m_previousFocus = -1;
    // Set while the view itself changes rows, so focus changes are its own.
    bool m_fillingGrid = false;
    // A saved layout was applied: its column widths stay as the user left them.
    bool m_layoutRestored = false;
    HIMAGELIST m_tiles = nullptr;
    HANDLE m_loader = nullptr;
    CWinAppsList m_apps;
    std::vector<std::unique_ptr<WinAppRow>> m_rows;
    bool m_refresh = false;
    // Set when the window goes; the loader then stops.
    volatile bool m_closing = false;
    bool m_loaded = false;
    bool m_paneHidden = true;
    int m_sortColumn = 0;
    bool m_sortAscending = true;
    std::wstring m_statusText;
};
