/*
 * Shows two check grids, one of drives and one of found files, and turns toolbar, shortcut and
 * menu commands into a scan, a deletion or an action on rows. Commands arrive through OnCommand or
 * RouteCommand. A scan saves the drive checks, clears the old rows, runs a modal dialog and moves
 * its entries into the result grid. The total, row count and size text stay in members, so the
 * status panes can be written again each time they are shown. Toolbar and status bar belong to a
 * host that may be absent or showing another view, so button and figure updates first test for
 * this view.
 */
#include "cleaners/CDlgJunkFiles.h"
#include "cleaners/CDlgJunkDeleting.h"
#include "cleaners/CDlgScanThread.h"
#include "cleaners/TracesToolSupport.h"
#include "core/SettingsStore.h"
#include "core/SystemServices.h"
#include "ui/Dpi.h"
#include "ui/PopupMenu.h"
#include "ui/StatusBar.h"
#include "ui/ToolBar.h"
#include <shellapi.h>
#include <shlwapi.h>

namespace {

const wchar_t *const LastDrivesSection = L"Junk Files\\General\\LastDrives\\";
const wchar_t *const ColumnsSection = L"Junk Files\\Columns";
const wchar_t *const ColumnValues[3] = {L"ColPath", L"ColSize", L"ColDate"};
const int ColumnTexts[3] = {2311, 2312, 17001};
const int DefaultWidths[3] = {400, 100, 100};

// Returns an index into the system image list, so it is only meaningful to a grid that uses that
// list. SHGFI_USEFILEATTRIBUTES makes the shell choose by file name alone, without opening the
// file.
int SmallFileIcon(const std::wstring &path)
{
    SHFILEINFOW info = {};
    SHGetFileInfoW(path.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof(info),
                   SHGFI_ICON | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON | SHGFI_SYSICONINDEX);
    // SHGFI_ICON also creates an icon handle that the caller owns. FillResults calls this once per
    // row, so keeping them would use up the process's handles on a long result list.
    if (info.hIcon)
        DestroyIcon(info.hIcon);
    return info.iIcon;
}

void SetColumnText(const ui::CListView &list, int column, const std::wstring &text)
{
    LVCOLUMNW c = {};
    // With only LVCF_TEXT in the mask, the column's width and alignment stay as they are.
    c.mask = LVCF_TEXT;
    c.pszText = const_cast<wchar_t *>(text.c_str());
    list.SendMsg(LVM_SETCOLUMNW, column, (LPARAM)&c);
}

} // namespace

CDlgJunkFiles::CDlgJunkFiles()
{
    // FVIRTKEY makes the letters virtual key codes, so Ctrl+S and Ctrl+D work whatever the Caps
    // Lock state. They send the same ids as the large toolbar buttons.
    const ACCEL keys[] = {{(BYTE)(FVIRTKEY | FCONTROL), 'S', ID_SCAN}, {(BYTE)(FVIRTKEY | FCONTROL), 'D', ID_DELETE}};
    SetToolKeys(keys, 2);
}

CDlgJunkFiles::~CDlgJunkFiles() { SaveDriveChecks(); }

std::wstring CDlgJunkFiles::Text(int number) const { return tracestool::Text(m_pLangTexts, number); }

// False without a host. Callers that got true may therefore use MainHost() without testing it
// again.
bool CDlgJunkFiles::IsCurrent() const
{
    CToolHost *host = CToolHost::MainHost();
    return host && host->GetCurrentView() == this;
}

bool CDlgJunkFiles::CreateTool(HWND parent, int)
{
    return CreateEmpty(parent, WS_CHILD | DS_CONTROL | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, 427, 204);
}

bool CDlgJunkFiles::OnInit()
{
    // Both rectangles are in dialog units until MapDialogRect turns them into pixels. The results
    // end at 325 and the drives start at 329, which leaves a gap of 4 units.
    RECT results = {0, 0, 325, 204}, drives = {329, 0, 425, 204};
    MapDialogRect(m_hwnd, &results);
    MapDialogRect(m_hwnd, &drives);
    // LVS_SHAREIMAGELISTS keeps the grids from destroying their image list when they close; the
    // system list is shared by the whole process.
    const DWORD style = LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS | WS_BORDER;
    if (!m_results.Create(m_hwnd, IDC_RESULTS, results, true, style) ||
        !m_drives.Create(m_hwnd, IDC_DRIVES, drives, true, style | LVS_SINGLESEL))
        return true;
    AddAnchor(IDC_RESULTS, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    AddAnchor(IDC_DRIVES, ui::ANCHOR_TOP_RIGHT, ui::ANCHOR_BOTTOM_RIGHT);
    // The column and image list must be there before FillDriveList adds rows that use them.
    SetupGrids();
    FillDriveList();
    return true;
}

void CDlgJunkFiles::SetupGrids()
{
    // With SHGFI_SYSICONINDEX the return value is the system image list itself. The host's own
    // small list is preferred when it has one.
    SHFILEINFOW info = {};
    HIMAGELIST system =
        (HIMAGELIST)SHGetFileInfoW(L"C:\\", 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
    if (CToolHost *host = CToolHost::MainHost())
        if (host->GetSmallSystemImageList())
            system = host->GetSmallSystemImageList();
    m_results.SetImageList(system, LVSIL_SMALL);
    m_drives.SetImageList(system, LVSIL_SMALL);
    for (int c = 0; c < 3; ++c) {
        // A stored width is already in pixels, as the user dragged it, and is used unchanged; only
        // the defaults are scaled. Zero counts as not stored, so a column cannot come up
        // invisible.
        DWORD width = 0;
        if (!ReadSettingDword(ColumnsSection, ColumnValues[c], width) || width == 0)
            width = (DWORD)ui::ScaleByDpi(DefaultWidths[c]);
        m_results.AddColumn(Text(ColumnTexts[c]).c_str(), (int)width, c == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT);
    }
    m_drives.AddColumn(Text(2202).c_str(), ui::ScaleByDpi(150));
}

// Lists the present drives and restores their checks by display name. A drive without a stored
// value starts checked. Row r of the grid must stay entry r of m_driveList, because
// SaveDriveChecks pairs them by index.
void CDlgJunkFiles::FillDriveList()
{
    std::vector<std::wstring> names;
    std::vector<DWORD> flags;
    ReadSettingValues(LastDrivesSection, names, flags);
    m_drives.DeleteAllItems();
    m_driveList = ListJunkDrives();
    for (const JunkDrive &drive : m_driveList) {
        bool checked = true;
        // Names and flags are parallel lists; testing both sizes keeps the index valid if one is
        // shorter. The first exact match wins.
        for (size_t i = 0; i < names.size() && i < flags.size(); ++i)
            if (StrCmpW(names[i].c_str(), drive.displayName.c_str()) == 0) {
                checked = flags[i] != 0;
                break;
            }
        m_drives.AppendRow(drive.displayName, drive.systemIconIndex, checked);
    }
    m_drives.Recount();
    UpdateButtons();
}

// Rewrites the whole section from the grid. Unchecked drives are written as 0 and not left out,
// because FillDriveList reads a missing name as checked.
void CDlgJunkFiles::SaveDriveChecks() const
{
    // This test has to come before the delete: without the grid there are no checks to write back,
    // and the stored ones would be lost.
    if (!m_drives.IsWindow())
        return;
    DeleteSettingValues(LastDrivesSection, nullptr);
    for (int r = 0; r < (int)m_driveList.size() && r < m_drives.GetItemCount(); ++r)
        WriteSettingDword(LastDrivesSection, m_driveList[r].displayName.c_str(), m_drives.GetCheckState(r) ? 1 : 0);
}

void CDlgJunkFiles::ClearResults()
{
    m_results.ClearResults();
    UpdateButtons();
}

void CDlgJunkFiles::OnScan()
{
    // Ctrl+S can ask for a scan too, so the condition for enabling the button is tested again
    // here.
    if (m_drives.CheckedCount() == 0)
        return;
    m_totalSize = 0;
    m_resultCount = 0;
    m_sizeText.clear();
    // The scan dialog is handed only the language texts, so the current drive checks have to be in
    // the settings before it opens.
    SaveDriveChecks();
    ClearResults();
    std::vector<JunkFileEntry> entries;
    {
        // The block ends the dialog object, and with it the scan, before the grid is filled. The
        // owner is the root window because this view is itself a child window.
        CDlgScanThread scan;
        scan.m_pLangTexts = m_pLangTexts;
        scan.DoModal(GetAncestor(m_hwnd, GA_ROOT));
        entries = scan.TakeResults(); // also after Cancel
    }
    FillResults(entries);
}

void CDlgJunkFiles::FillResults(const std::vector<JunkFileEntry> &entries)
{
    if (entries.empty()) {
        UpdateButtons();
        return;
    }
    CToolHost *host = CToolHost::MainHost();
    ui::CStatusBar *bar = host ? &host->GetStatusBar() : nullptr;
    HWND progress = nullptr;
    // The pane goes in at position 2, behind the file count at 0 and the size at 1. Without a
    // status bar or a pane the rows are still added, just without progress.
    if (bar && bar->IsWindow() && bar->AddPane(PANE_PROGRESS, ui::ScaleByDpi(200), 2)) {
        RECT pane = {};
        // SB_GETRECT answers in the status bar's client coordinates, so the progress bar has to be
        // the status bar's child to land on its pane.
        bar->SendMsg(SB_GETRECT, bar->PaneIndex(PANE_PROGRESS), (LPARAM)&pane);
        progress = CreateWindowExW(WS_EX_STATICEDGE, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, pane.left,
                                   pane.top, pane.right - pane.left, pane.bottom - pane.top, bar->Handle(), nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        // One step per entry: 250 entries give a range of 0 to 250, and the last row fills the
        // bar.
        SendMessageW(progress, PBM_SETRANGE32, 0, (LPARAM)entries.size());
        SendMessageW(progress, PBM_SETSTEP, 1, 0);
    }
    // Painting is off while rows are added, so a long list does not redraw for each one. It must
    // be turned on again before the Invalidate below, which would otherwise have no effect.
    SendMessageW(m_results.Handle(), WM_SETREDRAW, FALSE, 0);
    for (const JunkFileEntry &entry : entries) {
        if (progress)
            SendMessageW(progress, PBM_STEPIT, 0, 0);
        m_results.AddResult(entry.path, SmallFileIcon(entry.path), entry.size, entry.modified);
        m_totalSize += entry.size;
    }
    SendMessageW(m_results.Handle(), WM_SETREDRAW, TRUE, 0);
    if (progress)
        DestroyWindow(progress);
    if (bar && bar->IsWindow())
        bar->RemovePane(PANE_PROGRESS);
    // Widths the user has set win. Other columns are fitted to their header, and the last one
    // takes the space that remains, so this runs after the rows are in.
    for (int c = 0; c < 3; ++c) {
        DWORD width = 0;
        if (ReadSettingDword(ColumnsSection, ColumnValues[c], width) && width > 0)
            m_results.SetColumnWidth(c, (int)width);
        else
            m_results.SetColumnWidth(c, LVSCW_AUTOSIZE_USEHEADER);
    }
    m_results.Invalidate();
    m_resultCount = (int)entries.size();
    m_sizeText = TotalSizeText(m_totalSize);
    UpdateStatus();
    UpdateButtons();
}

void CDlgJunkFiles::OnDelete()
{
    if (m_results.CheckedCount() == 0)
        return;
    {
        // The dialog works directly on the result grid. The callback captures this object, which
        // outlives the dialog because the dialog ends with the block.
        CDlgJunkDeleting deleting(m_results);
        deleting.m_pLangTexts = m_pLangTexts;
        // The status bar counts what is left as soon as the run ends, not
        // only after its closing messages.
        deleting.m_onRunEnded = [this] { ShowCountsAfterDelete(); };
        deleting.DoModal(GetAncestor(m_hwnd, GA_ROOT));
    }
    // Counts once more after the dialog has closed, so the figures are right even if the callback
    // did not run.
    ShowCountsAfterDelete();
    UpdateButtons();
}

// Takes the figures from the grid and not from the scan, since rows whose files could not be
// deleted may still be there.
void CDlgJunkFiles::ShowCountsAfterDelete()
{
    m_totalSize = m_results.TotalSize();
    m_resultCount = m_results.GetItemCount();
    m_sizeText = TotalSizeText(m_totalSize);
    UpdateStatus(false);
}

// Estimates generously instead of measuring the text: characters times average width, doubled,
// times the DPI factor. Nine characters at 6 pixels with a factor of 1 give 9 * 6 * 2 = 108
// pixels.
int CDlgJunkFiles::PaneWidth(const std::wstring &text) const
{
    CToolHost *host = CToolHost::MainHost();
    if (!host)
        return 100;
    HWND bar = host->GetStatusBar().Handle();
    HDC dc = GetDC(bar);
    // A fresh device context holds the default font, so the bar's own is selected to get matching
    // metrics. The old one goes back before the context is released.
    HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageW(bar, WM_GETFONT, 0, 0));
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(bar, dc);
    return (int)(text.size() * metrics.tmAveCharWidth * 2 * ui::DpiFactor);
}

// After a deletion the label and the figure stand without a blank between.
void CDlgJunkFiles::UpdateStatus(bool blankAfterLabel)
{
    // Does nothing while the panes are absent or another view is current; the members keep the
    // figures for later. An empty size text is shown as a size of zero.
    if (!IsCurrent() || m_panesHidden)
        return;
    ui::CStatusBar &bar = CToolHost::MainHost()->GetStatusBar();
    const wchar_t *gap = blankAfterLabel ? L" " : L"";
    std::wstring files = Text(2319) + gap + std::to_wstring(m_resultCount);
    std::wstring size = Text(2320) + gap + (m_sizeText.empty() ? TotalSizeText(0) : m_sizeText);
    bar.SetPaneWidth(PANE_FILES, PaneWidth(files));
    bar.SetPaneWidth(PANE_SIZE, PaneWidth(size));
    bar.SetPaneText(PANE_FILES, files);
    bar.SetPaneText(PANE_SIZE, size);
}

void CDlgJunkFiles::ShowStatusPanes()
{
    CToolHost *host = CToolHost::MainHost();
    if (!host || !m_panesHidden)
        return;
    // The flag has to be cleared before UpdateStatus, which returns at once while it is set. The
    // test above keeps a second call from adding the panes twice.
    m_panesHidden = false;
    host->GetStatusBar().AddPane(PANE_FILES, PaneWidth(Text(2319)), 0);
    host->GetStatusBar().AddPane(PANE_SIZE, PaneWidth(Text(2320)), 1);
    UpdateStatus();
}

void CDlgJunkFiles::HideStatusPanes()
{
    CToolHost *host = CToolHost::MainHost();
    if (!host || m_panesHidden)
        return;
    host->GetStatusBar().RemovePane(PANE_SIZE);
    host->GetStatusBar().RemovePane(PANE_FILES);
    m_panesHidden = true;
}

// The toolbar is shared between the tools, so only the current view may change it. Large and small
// buttons have separate ids and are set together, whichever size is showing.
void CDlgJunkFiles::UpdateButtons() const
{
    if (!IsCurrent())
        return;
    ui::CToolBar &toolbar = CToolHost::MainHost()->GetMainToolBar();
    bool scan = m_drives.CheckedCount() > 0, remove = m_results.CheckedCount() > 0;
    toolbar.EnableButton(ID_SCAN, scan);
    toolbar.EnableButton(ID_SCAN_SMALL, scan);
    toolbar.EnableButton(ID_DELETE, remove);
    toolbar.EnableButton(ID_DELETE_SMALL, remove);
}

void CDlgJunkFiles::RemoveToolbarButtons()
{
    if (CToolHost *host = CToolHost::MainHost()) {
        host->RemoveToolbarButton(ID_SCAN, ID_SCAN_SMALL);
        host->RemoveToolbarButton(ID_DELETE, ID_DELETE_SMALL);
    }
    HideStatusPanes();
}

void CDlgJunkFiles::AddToolbarButtons()
{
    CToolHost *host = CToolHost::MainHost();
    if (!host)
        return;
    int position = tracestool::ToolButtonPosition(host);
    host->AddToolbarButton({position, 2306, 2304, ID_SCAN, ID_SCAN_SMALL, 5927, 5950, 0});
    host->AddToolbarButton({position + 1, 2307, 18217, ID_DELETE, ID_DELETE_SMALL, 5928, 5951, 0});
    // New buttons know nothing of the grids, so their enabled state is set from the check counts
    // right away.
    UpdateButtons();
}

// Repeats the removal instead of calling RemoveToolbarButtons, which would also take away the
// status panes.
void CDlgJunkFiles::RebuildToolbarButtons()
{
    if (CToolHost *host = CToolHost::MainHost()) {
        host->RemoveToolbarButton(ID_SCAN, ID_SCAN_SMALL);
        host->RemoveToolbarButton(ID_DELETE, ID_DELETE_SMALL);
    }
    AddToolbarButtons();
}

void CDlgJunkFiles::SetHeaderTexts()
{
    for (int c = 0; c < 3; ++c)
        SetColumnText(m_results, c, Text(ColumnTexts[c]));
    SetColumnText(m_drives, 0, Text(2202));
    m_results.Invalidate();
    m_drives.Invalidate();
}

void CDlgJunkFiles::ReloadTexts()
{
    CToolHost *host = CToolHost::MainHost();
    // Button labels and the description are shared space and are changed only for the current
    // view. The tab title and the column headers are this tool's own and are always renewed.
    if (host && IsCurrent()) {
        tracestool::SetToolButtonLabel(host, ID_SCAN, ID_SCAN_SMALL, Text(2306));
        tracestool::SetToolButtonLabel(host, ID_DELETE, ID_DELETE_SMALL, Text(2307));
        host->SetDescription(Text(2325));
    }
    if (host)
        host->SetToolTitle(this, Text(2200));
    SetHeaderTexts();
}

void CDlgJunkFiles::OnViewActivated()
{
    CToolHost *host = CToolHost::MainHost();
    if (!host)
        return;
    bool small = tracestool::SmallIcons();
    host->SetDescription(Text(2325));
    // From here on IsCurrent is true, and UpdateButtons and UpdateStatus take effect.
    host->SetCurrentView(this);
    host->SetSelectedToolCommand(small ? 11005 : 11063);
}

void CDlgJunkFiles::OnViewClosed()
{
    SaveDriveChecks();
    // Another view may have taken over already, and it must not be removed in this one's place.
    if (IsCurrent())
        CToolHost::MainHost()->RemoveCurrentView();
}

bool CDlgJunkFiles::RouteCommand(int commandId, int)
{
    switch (commandId) {
    case ID_SCAN:
    case ID_SCAN_SMALL:
        OnScan();
        return true;
    case ID_DELETE:
    case ID_DELETE_SMALL:
        OnDelete();
        return true;
    }
    // Relies on the menu ids being consecutive, 5940 to 5947. An id added outside that range would
    // not reach OnContextCommand.
    if (commandId >= ID_OPEN && commandId <= ID_UNCHECK_SELECTED) {
        OnContextCommand(commandId);
        return true;
    }
    return false;
}

bool CDlgJunkFiles::OnCommand(int code, int id, HWND control)
{
    if (RouteCommand(id, code))
        return true;
    return CZNResizableDialog::OnCommand(code, id, control);
}

// Reads the selection afresh, so it works for commands from the menu and from RouteCommand alike.
// Commands for a single file use the first selected row and end quietly when there is none.
void CDlgJunkFiles::OnContextCommand(int command)
{
    std::vector<int> selected = m_results.SelectedRows();
    if (command == ID_CHECK_ALL || command == ID_UNCHECK_ALL) {
        m_results.SetAllChecks(command == ID_CHECK_ALL);
    } else if (command == ID_CHECK_SELECTED || command == ID_UNCHECK_SELECTED) {
        m_results.SetChecks(selected, command == ID_CHECK_SELECTED);
    } else {
        std::wstring path = selected.empty() ? std::wstring() : m_results.PathOf(selected[0]);
        if (path.empty())
            return;
        if (command == ID_OPEN) {
            ShellExecuteW(m_hwnd, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        } else if (command == ID_SEARCH_GOOGLE) {
            SearchWithGoogle(PathFindFileNameW(path.c_str()));
        } else if (command == ID_OPEN_FOLDER) {
            std::wstring folder = path;
            // The shell function cuts the string in place by writing a terminator, so the length
            // is corrected afterwards: "C:\Temp\a.tmp" has 13 characters and becomes "C:\Temp"
            // with 7. The path is known not to be empty here, so the buffer can be written.
            PathRemoveFileSpecW(&folder[0]);
            folder.resize(wcslen(folder.c_str()));
            PathUnquoteSpacesW(&folder[0]);
            folder.resize(wcslen(folder.c_str()));
            ShellExecuteW(m_hwnd, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        } else if (command == ID_PROPERTIES) {
            std::wstring folder = path;
            // The copy only tests that the path has a folder part. A bare "a.tmp" leaves an empty
            // string and leads to the message; otherwise the full path is used.
            if (PathRemoveFileSpecW(&folder[0]) && folder[0]) {
                SHELLEXECUTEINFOW info = {sizeof(info)};
                // "properties" is a verb of the shell's context menu and not a registered one, and
                // ShellExecuteExW finds it only with this mask.
                info.fMask = SEE_MASK_INVOKEIDLIST;
                info.hwnd = m_hwnd;
                info.lpVerb = L"properties";
                info.lpFile = path.c_str();
                info.nShow = SW_SHOWNORMAL;
                ShellExecuteExW(&info);
            } else {
                MessageBoxW(m_hwnd, Text(475).c_str(), L"Kaju Uninstaller", MB_ICONINFORMATION);
            }
        }
    }
    m_results.Invalidate();
    UpdateButtons();
}

// Commands for one file are greyed unless exactly one row is selected. With three rows selected
// those four are grey and the two for checking the selection are added.
void CDlgJunkFiles::ShowContextMenu(POINT screen)
{
    std::vector<int> selected = m_results.SelectedRows();
    bool one = selected.size() == 1;
    std::wstring name = selected.empty() ? std::wstring() : PathFindFileNameW(m_results.PathOf(selected[0]).c_str());
    ui::CPopupMenu menu;
    UINT single = one ? MF_STRING : MF_STRING | MF_GRAYED;
    menu.AppendItem(ID_OPEN, Text(2313).c_str(), single);
    menu.AppendItem(ID_SEARCH_GOOGLE, (Text(2314) + L" " + name).c_str(), single);
    menu.AppendItem(ID_OPEN_FOLDER, Text(2315).c_str(), single);
    menu.AppendItem(ID_PROPERTIES, Text(2316).c_str(), single);
    menu.AppendSeparator();
    menu.AppendItem(ID_CHECK_ALL, Text(2317).c_str());
    menu.AppendItem(ID_UNCHECK_ALL, Text(2318).c_str());
    if (selected.size() >= 2) {
        menu.AppendItem(ID_CHECK_SELECTED, Text(2321).c_str());
        menu.AppendItem(ID_UNCHECK_SELECTED, Text(2322).c_str());
    }
    if (UINT command = menu.Track(m_hwnd, screen))
        OnContextCommand((int)command);
}

void CDlgJunkFiles::StoreColumnWidth(int column, int width) const
{
    if (column >= 0 && column < 3)
        WriteSettingDword(ColumnsSection, ColumnValues[column], (DWORD)width);
}

bool CDlgJunkFiles::OnNotify(int id, NMHDR *header, LRESULT &result)
{
    // Sent when the user finishes dragging a divider, not when code sets a width, so the automatic
    // widths from FillResults are not stored as the user's choice.
    if (header->hwndFrom == m_results.GetHeader() && header->code == HDN_ENDTRACKW) {
        auto *track = reinterpret_cast<NMHEADERW *>(header);
        if (track->pitem && (track->pitem->mask & HDI_WIDTH))
            StoreColumnWidth(track->iItem, track->pitem->cxy);
        return false;
    }
    // The casts give both branches the same base pointer type, which the conditional expression
    // needs.
    CJunkCheckGrid *grid = id == IDC_RESULTS ? static_cast<CJunkCheckGrid *>(&m_results)
                         : id == IDC_DRIVES  ? static_cast<CJunkCheckGrid *>(&m_drives)
                                             : nullptr;
    if (!grid)
        return false;
    if (grid->OnListNotify(header))
        UpdateButtons();
    if (id == IDC_RESULTS && header->code == NM_RCLICK) {
        auto *click = reinterpret_cast<NMITEMACTIVATE *>(header);
        // A right click moves a single selection to the clicked row but leaves a multiple one
        // alone, so the menu can act on all of it. Index -1 addresses all rows.
        if (click->iItem >= 0 && m_results.GetSelectedCount() <= 1) {
            m_results.SetItemState(-1, 0, LVIS_SELECTED);
            m_results.SetItemState(click->iItem, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        }
        if (click->iItem >= 0) {
            POINT at = click->ptAction;
            ClientToScreen(m_results.Handle(), &at);
            ShowContextMenu(at);
        }
        // A nonzero result stops the list's default handling of the click. Clicks on empty space
        // are consumed too, without a menu.
        result = TRUE;
        return true;
    }
    return false;
}

bool CDlgJunkFiles::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    // The menu key or Shift+F10 on the result grid: at the first selected (or
    // focused) row.
    if (msg != WM_CONTEXTMENU || (HWND)w != m_results.Handle() || l != -1)
        return false;
    // With only a focused row the menu still opens, but its commands for one file are grey because
    // nothing is selected.
    int row = m_results.GetNextSelectedItem(-1);
    if (row < 0)
        row = m_results.GetNextItem(-1, LVNI_FOCUSED);
    if (row >= 0) {
        RECT cell = {};
        m_results.GetSubItemRect(row, 0, LVIR_LABEL, &cell);
        POINT at = {cell.left, cell.bottom};
        ClientToScreen(m_results.Handle(), &at);
        ShowContextMenu(at);
    }
    result = 0;
    return true;
}
