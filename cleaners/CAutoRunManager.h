// CAutoRunManager: the autostart manager's tool window. Its grid lists the
// entries of every autostart source grouped by location, with a check box
// that disables or enables an entry, an entry menu, Run/Kill/Remove on the
// main toolbar, item and enabled counts on the status bar, and the text and
// HTML exports. Reading and moving entries live in AutorunSources and
// AutorunMoves; this class keeps the rows and talks to the user.
#pragma once
#include "cleaners/AutorunChangeWatch.h"
#include "cleaners/AutorunExport.h"
#include "cleaners/AutorunSources.h"
#include "shell/CZNResizableDialog.h"
#include "ui/GridPrintPreview.h"
#include "ui/ReportGrid.h"
#include "ui/SystemPictures.h"
#include "ui/SubclassedWindow.h"
#include <memory>
#include <string>
#include <vector>

class CAutoRunManager;

// The grid: a report list whose group rows (one per location) carry an
// expand box and no check box, with the entry menu on right-click and on the
// context key, and the column menu on the header.
class CARReportGridWnd : public ui::CSubclassedWindow {
public:
    explicit CARReportGridWnd(CAutoRunManager &owner) : m_owner(owner) {}
    ui::CReportGrid View() const { return ui::CReportGrid(m_hwnd); }

protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

private:
    bool OnButtonDown(bool right, LPARAM point);
    void TrackColumnMenu(POINT screen);
    CAutoRunManager &m_owner;
};

class CAutoRunManager : public CZNResizableDialog {
public:
    enum : int {
        IDC_GRID = 5401,
        ID_RUN = 5402, ID_KILL = 5403, ID_REMOVE = 5404,
        ID_RUN_SMALL = 5446, ID_KILL_SMALL = 5447, ID_REMOVE_SMALL = 5448,
        ID_TOGGLE = 5410, ID_KILL_PROCESS = 5411, ID_RUN_PROCESS = 5412,
        ID_OPEN_FOLDER = 5414, ID_GO_TO_LOCATION = 5415, ID_COPY_LAUNCH_PATH = 5416,
        ID_REMOVE_SELECTED = 5417, ID_REMOVE_NOT_VALID = 5418, ID_REMOVE_NOT_RUNNING = 5419,
        ID_REMOVE_DISABLED = 5420, ID_PROPERTIES = 5421, ID_OPEN_SERVICES = 5422,
        ID_SEARCH_NAME = 5423, ID_SEARCH_FILE = 5424, ID_SEARCH_DESCRIPTION = 5425, ID_SEARCH_PUBLISHER = 5426,
        ID_EXPORT_TEXT = 5053, ID_EXPORT_HTML = 5054,
        // The grid's print commands (the frame's Ctrl+Shift+P, Ctrl+P, Alt+Shift+P).
        ID_PRINT_SETUP = 57606, ID_PRINT = 57607, ID_PRINT_PREVIEW = 57609,
        UM_AR_UPDATE_STATUS = WM_USER + 8,
        CHANGE_WATCH_TIMER = 5430,
        PANE_ITEMS = 7531, PANE_ENABLED = 7517,
    };
    // Columns in creation order: Startup Name, Launch Path, Description,
    // Publisher, Status, Location (hidden; the rows are grouped by it).
    enum Column { ColName, ColLaunchPath, ColDescription, ColPublisher, ColStatus, ColLocation, ColumnCount };

    CAutoRunManager();
    ~CAutoRunManager() override;

    bool CreateTool(HWND parent, int templateId) override;
    void RemoveToolbarButtons() override;
    void AddToolbarButtons() override;
    void ShowStatusPanes() override;
    void RebuildToolbarButtons() override;
    void ReloadTexts() override;
    void OnViewActivated() override;
    void OnViewClosed() override;
    void HideStatusPanes() override;
    bool RouteCommand(int commandId, int notifyCode) override;

    // Process snapshot, then the whole list again.
    void Refresh();
    void LoadEntries();

    // --- What the grid shows ---------------------------------------------------
    const std::vector<AutorunEntry> &Entries() const { return m_entries; }
    int ItemCount() const { return m_itemCount; }
    int EnabledCount() const { return m_enabledCount; }
    ui::CReportGrid Grid() const { return m_grid.View(); }
    // The entry of a grid row; null for a group row or no row.
    const AutorunEntry *EntryOfRow(int row) const;
    bool IsGroupRow(int row) const;
    // The grid row of the first entry with that name and location; -1 when none.
    int FindRow(const std::wstring &name, const std::wstring &location) const;
    void FocusRow(int row);
    int FocusedRow() const;
    void ToggleGroup(int groupRow);
    std::wstring ServicesLabel() const { return Text(15814); }

    // --- Commands on the focused row (as the entry menu and the toolbar) -------
    bool CanRun() const;
    bool CanKill() const;
    bool CanRemove() const;
    void OnRun();
    void OnKill();
    // 5410: the focused row's check flips and the entry moves.
    void OnToggle();
    // 5417, 5418, 5419, 5420.
    void OnRemove(int command);
    void OnGoToLocation();
    void OnCopyLaunchPath();
    void OnOpenContainingFolder();
    void OnProperties();
    void OnOpenServices();
    void OnSearch(int command);
    void OnContextCommand(int command);
    // The entry menu of the focused row, shown at a screen point.
    void ShowEntryMenu(POINT screen);
    // Builds the entry menu of the focused row (the caller destroys it).
    HMENU BuildEntryMenu() const;

    // --- Printing --------------------------------------------------------------
    // The grid as shown, titled with the tool's name.
    ui::GridPrintTable PrintTable() const;
    void OnPrint();
    void OnPrintPreview();
    // The open print preview, or null.
    ui::CGridPrintPreview *Preview() const { return m_preview && m_preview->IsWindow() ? m_preview.get() : nullptr; }

    // --- Export ----------------------------------------------------------------
    void OnExport(int format);  // 1 text, 2 HTML
    // The grid's visible columns in display order, then Location, limited to
    // the chosen captions; the rows as shown (collapsed groups left out).
    AutorunExportTable BuildExportTable(const std::vector<std::wstring> &chosenCaptions) const;
    bool ExportToFile(int format, const std::wstring &path, const std::vector<std::wstring> &chosenCaptions) const;

    // A check change of a row, by the user's click or by 5410: the entry
    // moves; when it cannot, the check goes back and the user is told.
    void OnRowCheckChanged(int row, bool checked);
    std::wstring Text(int number) const;
    std::wstring ColumnCaption(int column) const;

protected:
    bool OnInit() override;
    bool OnNotify(int id, NMHDR *header, LRESULT &result) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

private:
    struct ViewRow {
        int group;   // index into m_groups
        int entry;   // index into m_entries; -1 for the group row
    };
    struct Group {
        std::wstring label;
        bool collapsed = false;
    };

    void CreateColumns();
    void FillGrid(int focusEntry);
    void AddEntryRow(int entryIndex, int groupIndex);
    int GroupMembers(int group) const;
    // "<label> (<members>)".
    std::wstring GroupCaption(int group) const;
    int IconOf(const AutorunEntry &entry);
    void SetRowCheck(int row, bool checked);
    void ForgetEntry(int entryIndex);
    void UpdateStatus(int mode);
    void RecountStatus();
    void SetPane(int paneId, const std::wstring &text);
    void UpdateToolbarButtons() const;
    void OnFocusChanged(int newRow);
    std::wstring StatusText(AutorunStatus status) const;
    std::wstring ResolvedExecutable(const AutorunEntry &entry) const;
    bool Confirm(int textId) const;
    void SetColumnCaptions();
    void SaveLayout() const;
    void LoadLayout();

    CARReportGridWnd m_grid;
    std::unique_ptr<ui::CGridPrintPreview> m_preview;
    std::vector<AutorunEntry> m_entries;
    std::vector<Group> m_groups;
    std::vector<ViewRow> m_rows;
    ProcessSnapshot m_processes;
    // A Run value added or removed by another program while the window is
    // open shows at the next tick of the watch timer.
    AutorunChangeWatch m_changeWatch;
    HIMAGELIST m_images = nullptr;
    int m_itemCount = 0;
    int m_enabledCount = 0;
    int m_iconCounter = 0;
    // Chooses each row's picture at the icon side of the last load.
    std::unique_ptr<ui::CPictureChooser> m_pictures;
    int m_pictureSide = 0;
    HIMAGELIST m_checkBoxes = nullptr;
    int m_previousFocus = -1;
    bool m_fillingGrid = false;
    bool m_panesHidden = true;
};
