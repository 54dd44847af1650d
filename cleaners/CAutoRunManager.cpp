/*
 * Shows the programs and services that start with Windows in a grouped list, where the user can
 * switch, run, end, remove, print and export them. LoadEntries fills m_entries and m_groups, and
 * FillGrid turns them into grid rows; m_rows maps a row back to its group and entry, so the grid
 * must be filled again after entries are removed or reloaded. Commands act on the focused row and
 * then either reload the list or adjust it in place. A timer reloads it when the watch reports a
 * change, and posted messages bring the status bar up to date.
 */
#include "cleaners/CAutoRunManager.h"
#include "cleaners/AutorunMoves.h"
#include "cleaners/CDlgARExportProps.h"
#include "cleaners/CleanerTexts.h"
#include "cleaners/GuardReport.h"
#include "cleaners/TracesToolSupport.h"
#include "core/CIniData.h"
#include "core/deletion/DeletionGuard.h"
#include "core/FilesAndFolders.h"
#include "core/ProcessUtils.h"
#include "core/RegistryPaths.h"
#include "core/SettingsStore.h"
#include "core/SystemServices.h"
#include "ui/ColumnFit.h"
#include "core/TextUtils.h"
#include "ui/Dpi.h"
#include "ui/ListCheckBoxes.h"
#include "ui/StatusBar.h"
#include "ui/ToolBar.h"
#include <algorithm>
#include <shellapi.h>
#include <windowsx.h>
#include <shlobj.h>
#include <shlwapi.h>

namespace {

const wchar_t kCaption[] = L"Kaju Uninstaller";
const wchar_t kLayoutKey[] = L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\AutoRunReportGridSettings";
// Not one of the listed texts: the move of an entry failed.
const int kMoveFailedText = 479;

// Writes the default back when the setting cannot be read, so that the value exists from the first
// call on.
DWORD ViewSetting(const wchar_t *name, DWORD defaultValue)
{
    DWORD value = defaultValue;
    if (!ReadSettingDword(L"View\\", name, value)) {
        value = defaultValue;
        WriteSettingDword(L"View\\", name, defaultValue);
    }
    return value;
}

int IconSide()
{
    // Both sizes are for 96 dpi; at 144 dpi they become 24 and 48 pixels.
    return ui::ScaleByDpi(ViewSetting(L"Small Icons in Details", 0) ? 16 : 32);
}

// Expands the command before the program path is taken from it. An empty result means that no
// program could be found in it, and the callers then have nothing to run, end or open.
std::wstring ExecutableOfCommand(const std::wstring &command)
{
    std::vector<wchar_t> exe(CommandBufferChars, L'\0');
    const std::wstring expanded = ExpandedOrSame(command);
    if (command.empty() || !GetExePathFromCommandLine(expanded.c_str(), exe.data()))
        return L"";
    return exe.data();
}

} // namespace

// --- Grid ------------------------------------------------------------------------

bool CARReportGridWnd::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
        // Returning true keeps the click from the list. With false the list handles it itself,
        // which is how a left click on an entry selects it or changes its check box.
        if (OnButtonDown(msg == WM_RBUTTONDOWN, l)) {
            result = 0;
            return true;
        }
        return false;
    case WM_CONTEXTMENU: {
        POINT at = {GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        // A right click on the column headers reaches the list as their parent, with the header's
        // handle in w.
        if ((HWND)w == View().GetHeader()) {
            TrackColumnMenu(at);
            return true;
        }
        int row = m_owner.FocusedRow();
        if (row < 0 || m_owner.IsGroupRow(row))
            return true;
        // The menu opens at the lower left corner of the focused row and not at the message's
        // point, because the menu key and Shift+F10 send -1, -1 as the point.
        RECT cell;
        if (View().GetSubItemRect(row, 0, LVIR_BOUNDS, &cell)) {
            POINT corner = {cell.left, cell.bottom};
            ClientToScreen(m_hwnd, &corner);
            m_owner.ShowEntryMenu(corner);
        }
        return true;
    }
    }
    return false;
}

bool CARReportGridWnd::OnButtonDown(bool right, LPARAM point)
{
    LVHITTESTINFO hit = {};
    hit.pt = {GET_X_LPARAM(point), GET_Y_LPARAM(point)};
    int row = View().SubItemHitTest(&hit);
    // A click beside the rows takes focus and selection from all of them, so that FocusedRow gives
    // -1 and the commands have no entry to act on.
    if (row < 0) {
        View().SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        return false;
    }
    if (m_owner.IsGroupRow(row)) {
        // Only the expand box of a group row does something.
        RECT label;
        // The box is the [+] or [-] at the start of the text, taken as 24 pixels wide at 96 dpi.
        // The click is kept from the list wherever it lands on the row, so a group row is not
        // selected by the mouse.
        View().GetSubItemRect(row, 0, LVIR_BOUNDS, &label);
        if (!right && hit.pt.x < label.left + ui::ScaleByDpi(24))
            m_owner.ToggleGroup(row);
        return true;
    }
    if (!right)
        return false;
    // The list does not see this click, so focus and selection are set by hand. That has to come
    // before the menu, whose items and commands go by the focused row.
    SetFocus();
    m_owner.FocusRow(row);
    POINT screen = hit.pt;
    ClientToScreen(m_hwnd, &screen);
    m_owner.ShowEntryMenu(screen);
    return true;
}

void CARReportGridWnd::TrackColumnMenu(POINT screen)
{
    ui::CReportGrid view = View();
    HWND header = view.GetHeader();
    POINT inHeader = screen;
    ScreenToClient(header, &inHeader);
    HDHITTESTINFO hit = {};
    hit.pt = inHeader;
    // The result is -1 for a point outside the columns. The tests for clicked > 0 further down
    // leave out both that case and column 0, which can be neither hidden nor aligned from here.
    int clicked = (int)SendMessageW(header, HDM_HITTEST, 0, (LPARAM)&hit);
    // Columns by caption (ordinal order), without the Startup Name column.
    std::vector<std::pair<std::wstring, int>> columns;
    // Stops before ColLocation, so that the column the grid is grouped by cannot be switched on.
    for (int c = 1; c < CAutoRunManager::ColLocation; ++c)
        columns.push_back({m_owner.ColumnCaption(c), c});
    std::sort(columns.begin(), columns.end());
    HMENU menu = CreatePopupMenu();
    HMENU list = CreatePopupMenu();
    for (const auto &column : columns)
        AppendMenuW(list, MF_STRING | (view.GetColumnWidth(column.second) > 0 ? MF_CHECKED : 0),
                    1000 + column.second, column.first.c_str());
    AppendMenuW(menu, MF_POPUP, (UINT_PTR)list, m_owner.Text(15054).c_str());
    AppendMenuW(menu, MF_STRING, 2000, m_owner.Text(15060).c_str());
    if (clicked > 0 && clicked < CAutoRunManager::ColLocation)
        AppendMenuW(menu, MF_STRING, 2001, m_owner.Text(15055).c_str());
    // The command id carries the choice: 1000 plus the column to show or hide, 3000 plus the
    // alignment. Centre is LVCFMT_CENTER, which is 2, so its item is 3002 and gives 2 again once
    // 3000 is taken off.
    HMENU align = CreatePopupMenu();
    AppendMenuW(align, MF_STRING, 3000 + LVCFMT_LEFT, m_owner.Text(15057).c_str());
    AppendMenuW(align, MF_STRING, 3000 + LVCFMT_CENTER, m_owner.Text(15058).c_str());
    AppendMenuW(align, MF_STRING, 3000 + LVCFMT_RIGHT, m_owner.Text(15059).c_str());
    AppendMenuW(menu, MF_POPUP, (UINT_PTR)align, m_owner.Text(15056).c_str());
    int command = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, screen.x, screen.y, 0,
                                 m_hwnd, nullptr);
    // This also destroys the two submenus, which belong to the menu since they were appended with
    // MF_POPUP.
    DestroyMenu(menu);
    if (command >= 1000 && command < 1000 + CAutoRunManager::ColLocation) {
        int column = command - 1000;
        // Hidden means a width of 0 and nothing else, so the earlier width is gone: a column shown
        // again gets 200 pixels at 96 dpi.
        view.SetColumnWidth(column, view.GetColumnWidth(column) > 0 ? 0 : ui::ScaleByDpi(200));
    } else if (command == 2000 && clicked >= 0) {
        view.SetColumnWidth(clicked, LVSCW_AUTOSIZE_USEHEADER);
    } else if (command == 2001 && clicked > 0) {
        view.SetColumnWidth(clicked, 0);
    } else if (command >= 3000 && clicked > 0) {
        LVCOLUMNW c = {};
        c.mask = LVCF_FMT;
        c.fmt = command - 3000;
        view.SendMsg(LVM_SETCOLUMNW, clicked, (LPARAM)&c);
    }
}

// --- Window ----------------------------------------------------------------------

CAutoRunManager::CAutoRunManager() : m_grid(*this)
{
    // Ctrl+P, Alt+Shift+P and Ctrl+Shift+P are the frame's keys; the frame
    // hands their commands to this window's grid printing.
    const ACCEL keys[] = {{(BYTE)(FVIRTKEY | FCONTROL), 'R', ID_RUN}, {(BYTE)(FVIRTKEY | FCONTROL), 'K', ID_KILL}, {(BYTE)(FVIRTKEY | FCONTROL), 'M', ID_REMOVE}, {(BYTE)(FVIRTKEY | FCONTROL), 'E', ID_TOGGLE}};
    // The 4 is the length of keys and has to grow with it.
    SetToolKeys(keys, 4);
}

CAutoRunManager::~CAutoRunManager()
{
    if (m_images)
        ImageList_Destroy(m_images);
    if (m_checkBoxes)
        ImageList_Destroy(m_checkBoxes);
}

std::wstring CAutoRunManager::Text(int number) const
{
    return tracestool::Text(m_pLangTexts, number);
}

// The captions are consecutive texts from 450 on, in column order, so column 3 shows text 453. A
// column inserted in between shifts the texts of those after it.
std::wstring CAutoRunManager::ColumnCaption(int column) const
{
    return Text(450 + column);
}

bool CAutoRunManager::CreateTool(HWND parent, int)
{
    return CreateEmpty(parent, WS_CHILD | DS_CONTROL | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, 186, 89);
}

bool CAutoRunManager::OnInit()
{
    RECT client;
    ::GetClientRect(m_hwnd, &client);
    ui::CReportGrid grid;
    if (!grid.Create(m_hwnd, IDC_GRID, client, true, LVS_SINGLESEL))
        return true;
    m_grid.Subclass(grid.Handle());
    // The list's own check boxes, kept to be placed again in the middle of
    // rows of another height when the icon size changes.
    m_checkBoxes = ImageList_Duplicate(reinterpret_cast<HIMAGELIST>(grid.SendMsg(LVM_GETIMAGELIST, LVSIL_STATE)));
    AddAnchor(IDC_GRID, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    if (CToolHost *host = CToolHost::MainHost()) {
        host->GetStatusBar().AddPane(PANE_ITEMS, 100, 0);
        host->GetStatusBar().AddPane(PANE_ENABLED, 100, 1);
        // Tells whether the two panes exist. ShowStatusPanes and HideStatusPanes go by it, so that
        // panes are neither added nor removed twice.
        m_panesHidden = false;
    }
    CreateColumns();
    // Started before the first load, so that a change made while the list is being read is noticed
    // at a later timer tick.
    m_changeWatch.Start();
    Refresh();
    ::SetTimer(m_hwnd, CHANGE_WATCH_TIMER, 500, nullptr);
    // Posted, so that it is handled after this call has returned. UpdateStatus writes nothing
    // while another view is the current one.
    PostMessageW(m_hwnd, UM_AR_UPDATE_STATUS, 0, 1);
    return true;
}

void CAutoRunManager::CreateColumns()
{
    ui::CReportGrid grid = Grid();
    for (int c = 0; c < ColumnCount; ++c)
        grid.AddColumn(ColumnCaption(c).c_str(), c == ColLocation ? 0 : ui::ScaleByDpi(200));
    // Comes last, because it sets widths and order of columns that must already exist.
    LoadLayout();
}

// Changes the text alone, so width, order and alignment of the columns survive a change of
// language.
void CAutoRunManager::SetColumnCaptions()
{
    ui::CReportGrid grid = Grid();
    for (int c = 0; c < ColumnCount; ++c) {
        std::wstring caption = ColumnCaption(c);
        LVCOLUMNW column = {};
        column.mask = LVCF_TEXT;
        column.pszText = const_cast<wchar_t *>(caption.c_str());
        grid.SendMsg(LVM_SETCOLUMNW, c, (LPARAM)&column);
    }
}

// The layout is kept as widths and display order of the columns; Location
// always stays hidden, since the grid is grouped by it.
void CAutoRunManager::SaveLayout() const
{
    ui::CReportGrid grid = Grid();
    if (!grid.IsWindow())
        return;
    // One block of ColumnCount * 2 numbers: first the widths by column number, then the column
    // number at each display position. LoadLayout reads the same form, so both must change
    // together.
    std::vector<DWORD> layout;
    int order[ColumnCount];
    grid.SendMsg(LVM_GETCOLUMNORDERARRAY, ColumnCount, (LPARAM)order);
    for (int c = 0; c < ColumnCount; ++c)
        layout.push_back((DWORD)grid.GetColumnWidth(c));
    for (int c = 0; c < ColumnCount; ++c)
        layout.push_back((DWORD)order[c]);
    WriteOwnSettingsValue(kLayoutKey, L"Columns", REG_BINARY, layout.data(), (DWORD)(layout.size() * 4));
}

void CAutoRunManager::LoadLayout()
{
    DWORD layout[ColumnCount * 2];
    DWORD size = sizeof(layout);
    // Any result but 0 is an error. A block of another size, such as one stored with a different
    // number of columns, is ignored too, and the grid keeps the widths from CreateColumns.
    if (RegGetValueW(HKEY_CURRENT_USER, kLayoutKey, L"Columns", RRF_RT_REG_BINARY, nullptr, layout, &size) ||
        size != sizeof(layout))
        return;
    ui::CReportGrid grid = Grid();
    int order[ColumnCount];
    for (int c = 0; c < ColumnCount; ++c) {
        order[c] = (int)layout[ColumnCount + c];
        // The order is checked in full before anything is applied, so a value out of range leaves
        // the grid as it was and not half changed.
        if (order[c] < 0 || order[c] >= ColumnCount)
            return;
    }
    for (int c = 0; c < ColLocation; ++c)
        grid.SetColumnWidth(c, (int)layout[c]);
    grid.SendMsg(LVM_SETCOLUMNORDERARRAY, ColumnCount, (LPARAM)order);
}

void CAutoRunManager::Refresh()
{
    // The focused entry keeps the focus: Run, Kill and the reload after a
    // Run-key change would otherwise leave the keys with no row to act on.
    const AutorunEntry *focused = EntryOfRow(FocusedRow());
    // Copied, because LoadEntries replaces m_entries and the pointer then leads nowhere. After
    // that, focused is only asked whether there was an entry.
    const std::wstring name = focused ? focused->name : L"", location = focused ? focused->location : L"";
    // The entries are listed against this snapshot of the processes, so it has to be taken first.
    m_processes.Take();
    LoadEntries();
    // LoadEntries opens all groups again, so an entry from a group that had been collapsed would
    // have a row too; -1 means that the entry is gone.
    int row = focused ? FindRow(name, location) : -1;
    if (row >= 0)
        FocusRow(row);
}

void CAutoRunManager::LoadEntries()
{
    m_entries = ListAutorunEntries(m_processes, ServicesLabel());
    for (AutorunEntry &entry : m_entries)
        if (entry.unreadable)
            entry.description = CleanerText(m_pLangTexts, kAutorunUnreadableServiceText);
    m_itemCount = (int)m_entries.size();
    m_enabledCount = 0;
    for (const AutorunEntry &entry : m_entries)
        m_enabledCount += entry.enabled;
    // Groups are made from the entries found, so a location without entries gets none. They start
    // opened and are then sorted by label without regard to case, in the order of the user's
    // locale.
    m_groups.clear();
    for (const AutorunEntry &entry : m_entries) {
        bool known = false;
        for (const Group &group : m_groups)
            known = known || group.label == entry.location;
        if (!known)
            m_groups.push_back({entry.location, false});
    }
    std::stable_sort(m_groups.begin(), m_groups.end(),
                     [](const Group &a, const Group &b) { return lstrcmpiW(a.label.c_str(), b.label.c_str()) < 0; });
    if (m_images)
        ImageList_Destroy(m_images);
    // Read at each load, so a changed icon size takes effect with the next Refresh. The new image
    // list must be in place before FillGrid, which adds a picture per entry row through IconOf.
    int side = IconSide();
    m_images = ImageList_Create(side, side, ILC_COLOR32 | ILC_MASK, 16, 16);
    Grid().SetImageList(m_images, LVSIL_SMALL);
    if (m_checkBoxes)
        ui::PlaceListCheckBoxes(Grid().Handle(), m_checkBoxes, side, ui::ScaleByDpi(4));
    m_iconCounter = 0;
    // No row is focused here: entry numbers from before the load mean nothing now, so Refresh
    // finds the row by name and location.
    FillGrid(-1);
    SetColumnCaptions();
}

int CAutoRunManager::IconOf(const AutorunEntry &entry)
{
    const int side = IconSide();
    // The chooser is built for one icon size and kept between calls; only a change of size calls
    // for a new one.
    if (!m_pictures || m_pictureSide != side) {
        m_pictures.reset(new ui::CPictureChooser(side, false));
        m_pictureSide = side;
    }
    // The program's own icon; else what the shell shows for the file (not
    // its blank document for a program without an icon); else the
    // system's picture of a program.
    HICON icon = m_pictures->Choose({ui::FilePicture(entry.iconPath), ui::ShellFilePicture(entry.iconPath),
                                     ui::StockPicture(SIID_APPLICATION), ui::ShellPicture(3)});
    if (!icon)
        return -1;
    // The image list takes a copy, so the icon itself is destroyed here.
    int index = ImageList_AddIcon(m_images, icon);
    DestroyIcon(icon);
    if (index >= 0)
        ++m_iconCounter;
    return index;
}

// Rebuilds the rows: each group row, then its entries unless collapsed.
void CAutoRunManager::FillGrid(int focusEntry)
{
    ui::CReportGrid grid = Grid();
    // Keeps OnNotify from acting. Without it, the check boxes set while rows are added would look
    // like clicks of the user and start moving entries.
    m_fillingGrid = true;
    grid.SendMsg(WM_SETREDRAW, FALSE);
    grid.DeleteAllItems();
    m_rows.clear();
    std::vector<int> icons(m_entries.size(), -1);
    for (int g = 0; g < (int)m_groups.size(); ++g) {
        // Removing entries does not shorten m_groups, so a group can be empty here; it then gets
        // no row.
        if (GroupMembers(g) == 0)
            continue;
        // The marker tells the user a click opens or closes the group.
        std::wstring header = (m_groups[g].collapsed ? L"[+]  " : L"[-]  ") + GroupCaption(g);
        int row = grid.InsertItem(grid.GetItemCount(), header.c_str(), 0, I_IMAGENONE);
        // The group's header row is read whole: its column grows to it.
        ui::WidenColumnToText(grid.Handle(), 0, header);
        // State image 0 means no check box. OnNotify refuses such a change on a group row once
        // m_fillingGrid is off, so it has to happen here.
        grid.SetItemState(row, INDEXTOSTATEIMAGEMASK(0), LVIS_STATEIMAGEMASK);
        // One element is added per inserted row, in the same order, so the grid's row number is
        // also the index into m_rows. Entry -1 marks a group row.
        m_rows.push_back({g, -1});
        if (m_groups[g].collapsed)
            continue;
        for (int e = 0; e < (int)m_entries.size(); ++e)
            if (m_entries[e].location == m_groups[g].label)
                AddEntryRow(e, g);
    }
    grid.SendMsg(WM_SETREDRAW, TRUE);
    grid.Invalidate();
    m_fillingGrid = false;
    // With -1, the next focus counts as coming from above, so OnFocusChanged moves it down from a
    // group row.
    m_previousFocus = -1;
    for (int r = 0; r < (int)m_rows.size(); ++r)
        if (focusEntry >= 0 && m_rows[r].entry == focusEntry)
            FocusRow(r);
    UpdateToolbarButtons();
}

int CAutoRunManager::GroupMembers(int group) const
{
    int members = 0;
    for (const AutorunEntry &entry : m_entries)
        members += entry.location == m_groups[group].label;
    return members;
}

std::wstring CAutoRunManager::GroupCaption(int group) const
{
    return m_groups[group].label + L" (" + std::to_wstring(GroupMembers(group)) + L")";
}

void CAutoRunManager::AddEntryRow(int entryIndex, int groupIndex)
{
    const AutorunEntry &entry = m_entries[entryIndex];
    ui::CReportGrid grid = Grid();
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = grid.GetItemCount();
    item.pszText = const_cast<wchar_t *>(entry.name.c_str());
    item.iImage = IconOf(entry);
    int row = grid.InsertItem(&item);
    grid.SetItemText(row, ColLaunchPath, entry.launchPath.c_str());
    grid.SetItemText(row, ColDescription, entry.description.c_str());
    grid.SetItemText(row, ColPublisher, entry.publisher.c_str());
    grid.SetItemText(row, ColStatus, StatusText(entry.status).c_str());
    grid.SetItemText(row, ColLocation, entry.location.c_str());
    grid.SetCheckState(row, entry.enabled);
    m_rows.push_back({groupIndex, entryIndex});
}

std::wstring CAutoRunManager::StatusText(AutorunStatus status) const
{
    return Text(AutorunStatusTextId(status));
}

// Null for a group row, for -1 and for a row past the end, so EntryOfRow(FocusedRow()) can be
// called without a test. The pointer leads into m_entries and holds only until the next load or
// removal.
const AutorunEntry *CAutoRunManager::EntryOfRow(int row) const
{
    if (row < 0 || row >= (int)m_rows.size() || m_rows[row].entry < 0)
        return nullptr;
    return &m_entries[m_rows[row].entry];
}

bool CAutoRunManager::IsGroupRow(int row) const
{
    return row >= 0 && row < (int)m_rows.size() && m_rows[row].entry < 0;
}

// Name and location together identify an entry, since the same name can stand in several
// locations. An entry in a collapsed group has no row and is not found.
int CAutoRunManager::FindRow(const std::wstring &name, const std::wstring &location) const
{
    for (int r = 0; r < (int)m_rows.size(); ++r)
        if (const AutorunEntry *entry = EntryOfRow(r))
            if (entry->name == name && entry->location == location)
                return r;
    return -1;
}

void CAutoRunManager::FocusRow(int row)
{
    ui::CReportGrid grid = Grid();
    grid.SetItemState(-1, 0, LVIS_SELECTED);
    grid.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    grid.EnsureVisible(row);
}

int CAutoRunManager::FocusedRow() const
{
    // A focused row that is not selected counts as none, because the list can keep the focus mark
    // on a row after its selection was taken away.
    int row = Grid().GetNextItem(-1, LVNI_FOCUSED);
    return row >= 0 && (Grid().GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) ? row : -1;
}

void CAutoRunManager::ToggleGroup(int groupRow)
{
    if (!IsGroupRow(groupRow))
        return;
    Group &group = m_groups[m_rows[groupRow].group];
    group.collapsed = !group.collapsed;
    // The distance from the start of m_entries is the entry's number, which stays the same while
    // rows are rebuilt. When the group just collapsed hides that entry, no row gets the focus.
    const AutorunEntry *focused = EntryOfRow(FocusedRow());
    FillGrid(focused ? (int)(focused - m_entries.data()) : -1);
}

// Focus that lands on a group row moves on in the direction of travel.
void CAutoRunManager::OnFocusChanged(int newRow)
{
    // Moving down from row 3 onto group row 4 leads on to row 5, moving up from 5 leads to 3.
    // m_previousFocus is set before FocusRow, whose notification comes back to this method, so the
    // direction also holds across several collapsed groups in a row.
    int previous = m_previousFocus;
    m_previousFocus = newRow;
    if (!IsGroupRow(newRow))
        return;
    int count = (int)m_rows.size();
    // Nothing lies above the first row, which is a group row whenever there are rows. Focus and
    // selection are dropped, and the next move counts as a downward one.
    if (newRow == 0) {
        Grid().SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        m_previousFocus = -1;
        return;
    }
    int next = newRow > previous ? newRow + 1 : newRow - 1;
    if (next >= 0 && next < count)
        FocusRow(next);
}

bool CAutoRunManager::OnNotify(int id, NMHDR *header, LRESULT &result)
{
    if (id != IDC_GRID)
        return false;
    if (header->code == LVN_ITEMCHANGING) {
        // A non-zero result refuses the change. Only a change of the state image is refused, so a
        // group row can still take the focus, which OnFocusChanged then moves on.
        auto *change = reinterpret_cast<NMLISTVIEW *>(header);
        // Group rows never get a check box.
        result = !m_fillingGrid && (change->uChanged & LVIF_STATE) && IsGroupRow(change->iItem) &&
                 ((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK);
        return true;
    }
    if (header->code == LVN_ITEMCHANGED && !m_fillingGrid) {
        auto *change = reinterpret_cast<NMLISTVIEW *>(header);
        if (!(change->uChanged & LVIF_STATE) || change->iItem < 0)
            return true;
        // State image 1 is an empty box, 2 a checked one and 0 none. A change from or to 0 is a
        // box appearing or going away and not a click, so both sides must be non-zero.
        UINT oldImage = change->uOldState & LVIS_STATEIMAGEMASK, newImage = change->uNewState & LVIS_STATEIMAGEMASK;
        if (oldImage && newImage && oldImage != newImage)
            OnRowCheckChanged(change->iItem, newImage == INDEXTOSTATEIMAGEMASK(2));
        if ((change->uNewState & LVIS_FOCUSED) && !(change->uOldState & LVIS_FOCUSED))
            OnFocusChanged(change->iItem);
        UpdateToolbarButtons();
        return true;
    }
    return false;
}

void CAutoRunManager::SetRowCheck(int row, bool checked)
{
    // Sets the mark without the move that OnNotify would start. The flag is off afterwards
    // whatever it was before, so this must not be called while FillGrid runs.
    m_fillingGrid = true;
    Grid().SetCheckState(row, checked);
    m_fillingGrid = false;
}

void CAutoRunManager::OnRowCheckChanged(int row, bool checked)
{
    if (!EntryOfRow(row))
        return;
    AutorunEntry &entry = m_entries[m_rows[row].entry];
    // entry.enabled changes only after a successful move, so it still holds the old state here.
    // When both agree there is nothing to move.
    if (entry.enabled == checked)
        return;
    // asked records that the question was shown, replaced that the answer was yes. The code after
    // the move needs both to choose between a reload, a message and silence.
    bool asked = false, replaced = false;
    // Another command of this name on the other side is replaced only when
    // the user says so, having seen both; never on "skip warnings".
    ReplaceCommandQuestion ask = [&](const std::wstring &existing, const std::wstring &moving) {
        std::wstring question = CleanerText(m_pLangTexts, kAutorunReplaceCommandText);
        for (const auto &part : {std::make_pair(L"%1", existing), std::make_pair(L"%2", moving)}) {
            size_t at = question.find(part.first);
            if (at != std::wstring::npos)
                question.replace(at, 2, part.second);
        }
        asked = true;
        replaced = MessageBoxWithSkip(m_hwnd, question.c_str(), kCaption, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2,
                                      kAlwaysShownBox) == IDYES;
        return replaced;
    };
    RefusedItems refused;
    bool moved = checked ? EnableAutorunEntry(entry, &refused, ask) : DisableAutorunEntry(entry, &refused, ask);
    if (moved && replaced) {
        // The replaced command's row is gone: the list is read again.
        Refresh();
        return;
    }
    if (!moved) {
        // Nothing moved: the row keeps telling the truth, and says why when
        // the deletion guard kept the entry where it is.
        SetRowCheck(row, entry.enabled);
        // Once the question was shown, the general failure message is left out, since the user may
        // simply have said no. What the deletion guard refused is reported even then.
        if (!asked || refused.Count()) {
            if (refused.Count())
                MessageBoxWithSkip(m_hwnd, RefusedReport(refused.Items()).c_str(), kCaption, MB_ICONWARNING,
                                   kAlwaysShownBox);
            else
                MessageBoxWithSkip(m_hwnd, Text(kMoveFailedText).c_str(), kCaption, MB_ICONWARNING, MessageKindInfo);
        }
        return;
    }
    entry.enabled = checked;
    // Adding or taking 1 is enough, because the test at the top made sure that the state really
    // changed.
    m_enabledCount += checked ? 1 : -1;
    PostMessageW(m_hwnd, UM_AR_UPDATE_STATUS, 0, 2);
}

void CAutoRunManager::OnToggle()
{
    int row = FocusedRow();
    const AutorunEntry *entry = EntryOfRow(row);
    if (!entry)
        return;
    // The mark is changed silently first, then OnRowCheckChanged makes the move once and puts the
    // mark back if it fails. entry is not used after that call, which may have reloaded the list.
    bool checked = !entry->enabled;
    SetRowCheck(row, checked);
    OnRowCheckChanged(row, checked);
    Grid().Invalidate();
}

std::wstring CAutoRunManager::ResolvedExecutable(const AutorunEntry &entry) const
{
    return ExecutableOfCommand(entry.launchPath);
}

bool CAutoRunManager::CanRun() const
{
    const AutorunEntry *entry = EntryOfRow(FocusedRow());
    if (!entry || entry->isService)
        return false;
    // The last argument only asks whether such a process exists; OnKill passes TRUE to end it. A
    // command without a program path can be neither run nor ended.
    std::wstring exe = ResolvedExecutable(*entry);
    return !exe.empty() && !FindProcessByPath(exe.c_str(), FALSE);
}

bool CAutoRunManager::CanKill() const
{
    const AutorunEntry *entry = EntryOfRow(FocusedRow());
    if (!entry || entry->isService)
        return false;
    std::wstring exe = ResolvedExecutable(*entry);
    return !exe.empty() && FindProcessByPath(exe.c_str(), FALSE);
}

bool CAutoRunManager::CanRemove() const
{
    const AutorunEntry *entry = EntryOfRow(FocusedRow());
    return entry && !entry->isService;
}

void CAutoRunManager::UpdateToolbarButtons() const
{
    CToolHost *host = CToolHost::MainHost();
    // The toolbar belongs to the frame and serves the current view, so this window leaves it alone
    // while another view is shown.
    if (!host || host->GetCurrentView() != this)
        return;
    ui::CToolBar &bar = host->GetMainToolBar();
    // Each command has a large and a small button, and both must get the same state. The answers
    // are stored as 1 or 0 among the ids.
    const int buttons[][3] = {{ID_RUN, ID_RUN_SMALL, CanRun()},
                              {ID_KILL, ID_KILL_SMALL, CanKill()},
                              {ID_REMOVE, ID_REMOVE_SMALL, CanRemove()}};
    for (const auto &button : buttons) {
        bar.EnableButton(button[0], button[2] != 0);
        bar.EnableButton(button[1], button[2] != 0);
    }
}

void CAutoRunManager::OnRun()
{
    const AutorunEntry *entry = EntryOfRow(FocusedRow());
    if (!entry || !CanRun())
        return;
    // The executable alone: arguments of the command are left out.
    std::wstring exe = ResolvedExecutable(*entry);
    // CreateProcessW may write into the command line, so it gets a writable copy with its own
    // terminating null.
    std::vector<wchar_t> commandLine(exe.begin(), exe.end());
    commandLine.push_back(L'\0');
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        printf("CreateProcess failed (%d).\n", (int)GetLastError());
        return;
    }
    // Waits up to half a second so that the new process can show up in the snapshot taken by
    // Refresh; a program that ends sooner cuts the wait short. Closing the handles does not end
    // the program.
    WaitForSingleObject(process.hProcess, 500);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    int focus = m_rows[FocusedRow()].entry;
    std::wstring name = m_entries[focus].name, location = m_entries[focus].location;
    Refresh();
    if (int row = FindRow(name, location); row >= 0)
        FocusRow(row);
}

void CAutoRunManager::OnKill()
{
    const AutorunEntry *entry = EntryOfRow(FocusedRow());
    if (!entry || !CanKill())
        return;
    if (MessageBoxWithSkip(m_hwnd, Text(470).c_str(), kCaption, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2,
                           MessageKindWarning) == IDNO)
        return;
    // Path, name and location are copied while entry is still valid: Refresh replaces m_entries.
    std::wstring exe = ResolvedExecutable(*entry);
    std::wstring name = entry->name, location = entry->location;
    FindProcessByPath(exe.c_str(), TRUE);
    Sleep(500);  // lets the ended process leave the process list before the snapshot
    Refresh();
    if (int row = FindRow(name, location); row >= 0)
        FocusRow(row);
}

bool CAutoRunManager::Confirm(int textId) const
{
    // A Yes/No box cannot be cancelled, so whatever is not IDNO is taken as consent.
    return MessageBoxWithSkip(m_hwnd, Text(textId).c_str(), kCaption, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2,
                              MessageKindWarning) != IDNO;
}

// Takes the entry out of the list only. The numbers of later entries drop by one, so m_rows is
// wrong until FillGrid, and m_enabledCount until RecountStatus; OnRemove calls both after its last
// removal.
void CAutoRunManager::ForgetEntry(int entryIndex)
{
    m_entries.erase(m_entries.begin() + entryIndex);
    --m_itemCount;
}

void CAutoRunManager::OnRemove(int command)
{
    const int questions[] = {471, 472, 473, 474};
    // The four remove commands must have consecutive ids in this order, because the distance from
    // ID_REMOVE_SELECTED picks the question.
    if (command < ID_REMOVE_SELECTED || command > ID_REMOVE_DISABLED || m_rows.empty())
        return;
    int focused = FocusedRow();
    if (command == ID_REMOVE_SELECTED && !EntryOfRow(focused))
        return;
    if (!Confirm(questions[command - ID_REMOVE_SELECTED]))
        return;
    // The rows the command covers, as shown (collapsed groups left alone).
    std::vector<int> chosen;
    for (int r = 0; r < (int)m_rows.size(); ++r) {
        const AutorunEntry *entry = EntryOfRow(r);
        if (!entry)
            continue;
        bool qualifies = command == ID_REMOVE_SELECTED     ? r == focused
                         : command == ID_REMOVE_NOT_VALID   ? entry->status == AutorunStatus::NotValid
                         : command == ID_REMOVE_NOT_RUNNING ? entry->status == AutorunStatus::NotRunning
                                                            : !entry->enabled;
        if (qualifies)
            chosen.push_back(m_rows[r].entry);
    }
    bool failed = false;
    RefusedItems refused;
    // From the highest number to the lowest: after entry 7 is erased, 3 is still entry 3. In the
    // other direction, erasing 3 would make 7 mean the entry after it.
    std::sort(chosen.rbegin(), chosen.rend());
    for (int index : chosen) {
        const AutorunEntry &entry = m_entries[index];
        // A service row leaves only the list; the service comes back at the next refresh.
        if (!entry.isService && !DeleteAutorunEntry(entry, &refused)) {
            failed = true;
            // The entry stays in m_entries and so gets its row back, while the remaining ones are
            // still tried.
            continue;
        }
        ForgetEntry(index);
    }
    // Must follow the removals at once, as m_rows holds the old entry numbers until then.
    FillGrid(-1);
    RecountStatus();
    // What the deletion guard kept is named, whatever the skip settings say.
    if (refused.Count())
        MessageBoxWithSkip(m_hwnd, RefusedReport(refused.Items()).c_str(), kCaption, MB_ICONWARNING,
                           kAlwaysShownBox);
    else if (failed)
        MessageBoxWithSkip(m_hwnd, Text(kMoveFailedText).c_str(), kCaption, MB_ICONWARNING, MessageKindInfo);
}

void CAutoRunManager::OnGoToLocation()
{
    const AutorunEntry *entry = EntryOfRow(FocusedRow());
    if (!entry)
        return;
    // The kind of entry decides what opens: the service's own registry key, the startup folder, or
    // the registry key that the location label stands for. When a label gives no folder or path,
    // nothing happens.
    if (entry->isService) {
        OpenKeyInRegEditOrTell(m_hwnd, m_pLangTexts,
                               (L"HKEY_LOCAL_MACHINE\\" + std::wstring(AutorunServicesKey) + L"\\" + entry->serviceKey).c_str(),
                               RegEditAnyView);
    } else if (IsStartupLabel(entry->location)) {
        std::wstring folder = StartupFolderOfLabel(entry->location, false);
        if (!folder.empty())
            ShellExecuteW(m_hwnd, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    } else {
        std::wstring path = RegistryPathOfLabel(entry->location);
        if (!path.empty())
            OpenKeyInRegEditOrTell(m_hwnd, m_pLangTexts, path.c_str(), RegEditAnyView);
    }
}

void CAutoRunManager::OnCopyLaunchPath()
{
    const AutorunEntry *entry = EntryOfRow(FocusedRow());
    if (!entry || !OpenClipboard(m_hwnd))
        return;
    EmptyClipboard();
    // The size is in bytes and includes the terminating null, which CF_UNICODETEXT needs to find
    // the end of the text.
    size_t bytes = (entry->launchPath.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        memcpy(GlobalLock(block), entry->launchPath.c_str(), bytes);
        GlobalUnlock(block);
        // After success the block belongs to the system and must not be freed here; only a refused
        // block is still ours.
        if (!SetClipboardData(CF_UNICODETEXT, block))
            GlobalFree(block);
    }
    CloseClipboard();
}

void CAutoRunManager::OnOpenContainingFolder()
{
    const AutorunEntry *entry = EntryOfRow(FocusedRow());
    std::wstring exe = entry ? ResolvedExecutable(*entry) : L"";
    if (exe.empty())
        return;
    // PathRemoveFileSpecW shortens the text in place, so it works on a copy: C:\App\a.exe becomes
    // C:\App.
    std::vector<wchar_t> folder(exe.begin(), exe.end());
    folder.push_back(L'\0');
    PathRemoveFileSpecW(folder.data());
    ShellExecuteW(m_hwnd, L"open", folder.data(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CAutoRunManager::OnProperties()
{
    const AutorunEntry *entry = EntryOfRow(FocusedRow());
    std::wstring exe = entry ? ResolvedExecutable(*entry) : L"";
    // With no entry focused this stays silent; an entry without a program path gets a message in
    // place of the property sheet.
    if (exe.empty()) {
        if (entry)
            MessageBoxWithSkip(m_hwnd, Text(475).c_str(), kCaption, MB_ICONINFORMATION, 2);
        return;
    }
    SHELLEXECUTEINFOW info = {sizeof(info)};
    // The properties verb comes from the shell's context menu handlers and not from the file
    // type's registration, and this flag is what lets the call reach it.
    info.fMask = SEE_MASK_INVOKEIDLIST;
    info.hwnd = m_hwnd;
    info.lpVerb = L"properties";
    info.lpFile = exe.c_str();
    info.nShow = SW_SHOWNORMAL;
    ShellExecuteExW(&info);
}

void CAutoRunManager::OnOpenServices()
{
    wchar_t windows[MAX_PATH] = L"";
    GetWindowsDirectoryW(windows, MAX_PATH);
    std::wstring console = std::wstring(windows) + L"\\system32\\services.msc";
    if (GetFileAttributesW(console.c_str()) != INVALID_FILE_ATTRIBUTES)
        ShellExecuteW(m_hwnd, L"open", console.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CAutoRunManager::OnSearch(int command)
{
    const AutorunEntry *entry = EntryOfRow(FocusedRow());
    if (!entry)
        return;
    std::wstring text;
    switch (command) {
    case ID_SEARCH_NAME: text = entry->name; break;
    case ID_SEARCH_FILE:
        // The name comes back as an array to be released with delete[], or as null when none is
        // found, in which case text stays empty and no search starts.
        if (wchar_t *file = GetExeFileNameFromCommandLine(entry->launchPath.c_str())) {
            text = file;
            delete[] file;
        }
        break;
    case ID_SEARCH_DESCRIPTION: text = entry->description; break;
    case ID_SEARCH_PUBLISHER: text = entry->publisher; break;
    }
    if (!text.empty())
        SearchWithGoogle(text.c_str());
}

HMENU CAutoRunManager::BuildEntryMenu() const
{
    const AutorunEntry *entry = EntryOfRow(FocusedRow());
    if (!entry)
        return nullptr;
    HMENU menu = CreatePopupMenu();
    auto item = [&](int id, int text) { AppendMenuW(menu, MF_STRING, id, Text(text).c_str()); };
    item(ID_TOGGLE, entry->enabled ? 477 : 478);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    item(ID_KILL_PROCESS, 459);
    item(ID_RUN_PROCESS, 460);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    HMENU search = CreatePopupMenu();
    std::wstring file;
    if (wchar_t *name = GetExeFileNameFromCommandLine(entry->launchPath.c_str())) {
        file = name;
        delete[] name;
    }
    // The items show the very texts that would be searched for, and blank ones are left out.
    // AppendMenuW copies the text, so file may go out of scope while the menu lives on.
    const std::pair<int, const std::wstring *> searches[] = {{ID_SEARCH_NAME, &entry->name},
                                                             {ID_SEARCH_FILE, &file},
                                                             {ID_SEARCH_DESCRIPTION, &entry->description},
                                                             {ID_SEARCH_PUBLISHER, &entry->publisher}};
    for (const auto &s : searches)
        if (HasNonBlankText(s.second->c_str()))
            AppendMenuW(search, MF_STRING, s.first, s.second->c_str());
    AppendMenuW(menu, MF_POPUP, (UINT_PTR)search, Text(5002).c_str());
    item(ID_OPEN_FOLDER, 461);
    item(ID_GO_TO_LOCATION, 462);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    item(ID_COPY_LAUNCH_PATH, 463);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    item(ID_REMOVE_SELECTED, 464);
    item(ID_REMOVE_NOT_VALID, 465);
    item(ID_REMOVE_NOT_RUNNING, 466);
    item(ID_REMOVE_DISABLED, 467);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    item(ID_PROPERTIES, 468);
    if (entry->isService) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        item(ID_OPEN_SERVICES, 15815);
        // Greys the remove items for other rows as well, so from a service's menu none of the
        // removals can be started.
        for (int id : {ID_KILL_PROCESS, ID_RUN_PROCESS, ID_REMOVE_SELECTED, ID_REMOVE_NOT_VALID,
                       ID_REMOVE_NOT_RUNNING, ID_REMOVE_DISABLED})
            EnableMenuItem(menu, id, MF_BYCOMMAND | MF_GRAYED);
    } else if (!ResolvedExecutable(*entry).empty()) {
        // Run and Kill exclude each other: a running program can only be ended, one that is not
        // running only started. Without a program path both items are left as they are, and OnKill
        // and OnRun do nothing when chosen.
        bool running = CanKill();
        EnableMenuItem(menu, ID_KILL_PROCESS, MF_BYCOMMAND | (running ? MF_ENABLED : MF_GRAYED));
        EnableMenuItem(menu, ID_RUN_PROCESS, MF_BYCOMMAND | (running ? MF_GRAYED : MF_ENABLED));
    }
    return menu;
}

void CAutoRunManager::ShowEntryMenu(POINT screen)
{
    HMENU menu = BuildEntryMenu();
    if (!menu)
        return;
    // TPM_RETURNCMD makes the chosen id the result in place of a WM_COMMAND message, so it is
    // passed on by hand. It is 0 when the menu was closed without a choice.
    int command = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, screen.x, screen.y, 0,
                                 m_hwnd, nullptr);
    DestroyMenu(menu);
    if (command)
        OnContextCommand(command);
}

void CAutoRunManager::OnContextCommand(int command)
{
    if (m_rows.empty())
        return;
    switch (command) {
    case ID_TOGGLE: OnToggle(); break;
    case ID_KILL_PROCESS: OnKill(); break;
    case ID_RUN_PROCESS: OnRun(); break;
    case ID_OPEN_FOLDER: OnOpenContainingFolder(); break;
    case ID_GO_TO_LOCATION: OnGoToLocation(); break;
    case ID_COPY_LAUNCH_PATH: OnCopyLaunchPath(); break;
    case ID_REMOVE_SELECTED:
    case ID_REMOVE_NOT_VALID:
    case ID_REMOVE_NOT_RUNNING:
    case ID_REMOVE_DISABLED: OnRemove(command); break;
    case ID_PROPERTIES: OnProperties(); break;
    case ID_OPEN_SERVICES: OnOpenServices(); break;
    case ID_SEARCH_NAME:
    case ID_SEARCH_FILE:
    case ID_SEARCH_DESCRIPTION:
    case ID_SEARCH_PUBLISHER: OnSearch(command); break;
    }
}

bool CAutoRunManager::RouteCommand(int commandId, int)
{
    switch (commandId) {
    case ID_RUN:
    case ID_RUN_SMALL:
        OnRun();
        return true;
    case ID_KILL:
    case ID_KILL_SMALL:
        OnKill();
        return true;
    case ID_REMOVE:
    case ID_REMOVE_SMALL:
        // The test belongs here because OnRemove itself accepts a service row and would take it
        // off the list.
        if (CanRemove())
            OnRemove(ID_REMOVE_SELECTED);
        return true;
    case ID_PRINT_SETUP:
        ui::GridPrintSetup(m_hwnd);
        return true;
    case ID_PRINT:
        OnPrint();
        return true;
    case ID_PRINT_PREVIEW:
        OnPrintPreview();
        return true;
    case ID_EXPORT_TEXT:
        OnExport(1);
        return true;
    case ID_EXPORT_HTML:
        OnExport(2);
        return true;
    }
    // Relies on the context commands forming one range of ids from ID_TOGGLE to
    // ID_SEARCH_PUBLISHER. An id in that range counts as handled even when the list is empty.
    if (commandId >= ID_TOGGLE && commandId <= ID_SEARCH_PUBLISHER) {
        OnContextCommand(commandId);
        return true;
    }
    return false;
}

// --- Printing --------------------------------------------------------------------

// A printed group is its name and count in bold: the expand marker belongs
// to the grid on the screen.
ui::GridPrintTable CAutoRunManager::PrintTable() const
{
    ui::GridPrintTable table = ui::ReadGridForPrint(Grid().Handle(), Text(400));
    table.groupRows.assign(table.rows.size(), false);
    // The printed rows are read from the grid in its own order, so r fits m_rows as well.
    for (int r = 0; r < (int)table.rows.size() && r < (int)m_rows.size(); ++r) {
        if (!IsGroupRow(r))
            continue;
        table.groupRows[r] = true;
        // Clears the row and writes the caption again from the group, because the text in the grid
        // begins with the [+] or [-] marker.
        for (std::wstring &cell : table.rows[r])
            cell.clear();
        if (!table.rows[r].empty())
            table.rows[r][0] = GroupCaption(m_rows[r].group);
    }
    return table;
}

void CAutoRunManager::OnPrint()
{
    ui::PrintGrid(GetAncestor(m_hwnd, GA_ROOT), PrintTable());
}

void CAutoRunManager::OnPrintPreview()
{
    // An open preview is closed before its object is replaced, so there is at most one at a time.
    if (m_preview && m_preview->IsWindow())
        m_preview->Destroy();
    m_preview = std::make_unique<ui::CGridPrintPreview>();
    if (!m_preview->Open(GetAncestor(m_hwnd, GA_ROOT), PrintTable()))
        m_preview.reset();
}

// --- Export ----------------------------------------------------------------------

AutorunExportTable CAutoRunManager::BuildExportTable(const std::vector<std::wstring> &chosenCaptions) const
{
    ui::CReportGrid grid = Grid();
    // Columns are exported in the order seen on the screen, without the hidden ones. Location is
    // added at the end although it is hidden, since the screen shows it as group rows, which the
    // export leaves out.
    int order[ColumnCount];
    grid.SendMsg(LVM_GETCOLUMNORDERARRAY, ColumnCount, (LPARAM)order);
    std::vector<int> candidates;
    for (int c : order)
        if (c != ColLocation && grid.GetColumnWidth(c) > 0)
            candidates.push_back(c);
    candidates.push_back(ColLocation);
    std::vector<std::wstring> captions;
    for (int c : candidates)
        captions.push_back(ColumnCaption(c));
    AutorunExportTable table;
    // The picks are positions in candidates and not column numbers. With candidates 2, 0,
    // ColLocation, a pick of 1 means column 0, hence candidates[p] when the cells are read.
    std::vector<int> picked = ChooseExportColumns(captions, chosenCaptions);
    for (int p : picked)
        table.captions.push_back(captions[p]);
    for (int r = 0; r < (int)m_rows.size(); ++r) {
        // Only rows in the grid are exported, so the entries of a collapsed group are missing from
        // the file.
        if (!EntryOfRow(r))
            continue;
        std::vector<std::wstring> cells;
        for (int p : picked)
            cells.push_back(grid.GetItemText(r, candidates[p]));
        table.rows.push_back(cells);
    }
    return table;
}

bool CAutoRunManager::ExportToFile(int format, const std::wstring &path,
                                   const std::vector<std::wstring> &chosenCaptions) const
{
    AutorunExportTable table = BuildExportTable(chosenCaptions);
    // Format 1 is plain text and needs none of the page's texts; any other format becomes HTML.
    if (format == 1)
        return WriteUtf16File(path, AutorunTextExport(table));
    AutorunHtmlTexts texts;
    texts.title = AutorunHtmlTitle(Text(400), Text(107), m_itemCount, Text(15198));
    texts.exportedBy = Text(15290);
    std::wstring page;
    // A missing or empty setting is filled with the default, which is also stored for the next
    // export.
    if (!ReadGeneralString(L"Product Page", page) || page.empty()) {
        page = L"https://www.kajuuninstaller.com/";
        WriteGeneralString(L"Product Page", page.c_str());
    }
    texts.productPage = page;
    texts.dateText = ExportDateText();
    return WriteUtf16File(path, AutorunHtmlExport(table, texts));
}

void CAutoRunManager::OnExport(int format)
{
    CDlgARExportProps dialog(m_pLangTexts, format);
    if (!dialog.Run(m_hwnd))
        return;
    ExportToFile(format, dialog.OutputPath(), dialog.ChosenCaptions());
}

// --- Status bar and the frame's calls ------------------------------------------

void CAutoRunManager::SetPane(int paneId, const std::wstring &text)
{
    CToolHost *host = CToolHost::MainHost();
    if (!host)
        return;
    ui::CStatusBar &bar = host->GetStatusBar();
    // The width is measured with the status bar's own font, so the pane fits its text. The former
    // font must be selected again before the device context is released.
    HDC dc = GetDC(bar.Handle());
    HGDIOBJ old = SelectObject(dc, bar.GetFont());
    SIZE extent = {};
    GetTextExtentPoint32W(dc, text.c_str(), (int)text.size(), &extent);
    SelectObject(dc, old);
    ReleaseDC(bar.Handle(), dc);
    bar.SetPaneWidth(paneId, extent.cx + ui::ScaleByDpi(12));
    bar.SetPaneText(paneId, text);
}

void CAutoRunManager::RecountStatus()
{
    m_enabledCount = 0;
    // Adds 1 for each enabled entry. Needed after removals, which do not keep this count up to
    // date.
    for (const AutorunEntry &entry : m_entries)
        m_enabledCount += entry.enabled;
    UpdateStatus(1);
}

void CAutoRunManager::UpdateStatus(int mode)
{
    CToolHost *host = CToolHost::MainHost();
    // Writes nothing while another view is current or the panes are gone, so a message posted
    // earlier may arrive late without harm.
    if (!host || host->GetCurrentView() != this || m_panesHidden)
        return;
    if (mode == 1) {
        SetPane(PANE_ITEMS, Text(410) + L" " + std::to_wstring(m_itemCount));
        SetPane(PANE_ENABLED, Text(411) + L" " + std::to_wstring(m_enabledCount));
        return;
    }
    // Mode 2 writes both panes and mode 3 only the number of entries; other values change nothing.
    if (mode == 2)
        SetPane(PANE_ENABLED, Text(411) + std::to_wstring(m_enabledCount));
    if (mode == 2 || mode == 3)
        SetPane(PANE_ITEMS, Text(410) + std::to_wstring(m_itemCount));
}

bool CAutoRunManager::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    if (msg == UM_AR_UPDATE_STATUS) {
        // Value 1 counts the enabled entries again before writing, while the others show the
        // counts as they stand.
        if (l == 1)
            RecountStatus();
        else
            UpdateStatus((int)l);
        return true;
    }
    if (msg == WM_TIMER && w == CHANGE_WATCH_TIMER) {
        if (m_changeWatch.Changed()) {
            // Refresh renews the counts but writes no pane, hence the second call.
            Refresh();
            RecountStatus();
        }
        return true;
    }
    if (msg == WM_DESTROY) {
        ::KillTimer(m_hwnd, CHANGE_WATCH_TIMER);
        m_changeWatch.Stop();
        if (m_preview && m_preview->IsWindow())
            m_preview->Destroy();
        DWORD reset = 0;
        // The layout is saved only when this setting cannot be read; its mere presence, whatever
        // the value, keeps the widths from being stored. The grid can still be asked here, since
        // child windows are destroyed after their parent gets WM_DESTROY.
        if (!ReadSettingDword(L"View\\", L"ResDetailsView", reset))
            SaveLayout();
        m_grid.Unsubclass();
        return false;
    }
    return false;
}

void CAutoRunManager::RemoveToolbarButtons()
{
    CToolHost *host = CToolHost::MainHost();
    if (!host)
        return;
    host->RemoveToolbarButton(ID_RUN, ID_RUN_SMALL);
    host->RemoveToolbarButton(ID_KILL, ID_KILL_SMALL);
    host->RemoveToolbarButton(ID_REMOVE, ID_REMOVE_SMALL);
    HideStatusPanes();
}

void CAutoRunManager::AddToolbarButtons()
{
    CToolHost *host = CToolHost::MainHost();
    if (!host)
        return;
    int position = tracestool::ToolButtonPosition(host);
    host->AddToolbarButton({position, 407, 404, ID_RUN, ID_RUN_SMALL, 5470, 5439, 0});
    host->AddToolbarButton({position + 1, 408, 405, ID_KILL, ID_KILL_SMALL, 5471, 5440, 0});
    host->AddToolbarButton({position + 2, 409, 406, ID_REMOVE, ID_REMOVE_SMALL, 5472, 5441, 0});
    // Added buttons get their state from the focused row at once, without waiting for the next
    // change in the list.
    UpdateToolbarButtons();
}

void CAutoRunManager::ShowStatusPanes()
{
    CToolHost *host = CToolHost::MainHost();
    if (!host || !m_panesHidden)
        return;
    host->GetStatusBar().AddPane(PANE_ITEMS, 100, 0);
    host->GetStatusBar().AddPane(PANE_ENABLED, 100, 1);
    m_panesHidden = false;
    // Panes just added have no counts yet, so they are filled through the message queue, with the
    // entries counted anew.
    PostMessageW(m_hwnd, UM_AR_UPDATE_STATUS, 0, 1);
}

void CAutoRunManager::HideStatusPanes()
{
    CToolHost *host = CToolHost::MainHost();
    if (!host || m_panesHidden)
        return;
    host->GetStatusBar().RemovePane(PANE_ENABLED);
    host->GetStatusBar().RemovePane(PANE_ITEMS);
    m_panesHidden = true;
}

void CAutoRunManager::RebuildToolbarButtons()
{
    if (CToolHost *host = CToolHost::MainHost()) {
        // Only the buttons are taken away here; RemoveToolbarButtons would hide the status panes
        // as well.
        host->RemoveToolbarButton(ID_RUN, ID_RUN_SMALL);
        host->RemoveToolbarButton(ID_KILL, ID_KILL_SMALL);
        host->RemoveToolbarButton(ID_REMOVE, ID_REMOVE_SMALL);
    }
    AddToolbarButtons();
}

void CAutoRunManager::ReloadTexts()
{
    SaveLayout();
    // Fills the rows and captions again, which fetches the status texts and column captions by
    // number in the new language.
    Refresh();
    CToolHost *host = CToolHost::MainHost();
    if (!host)
        return;
    // Panes, button labels and description are shared with the other tools, so they change only
    // while this view is current. The tool's own title further down is set in either case.
    if (host->GetCurrentView() == this) {
        PostMessageW(m_hwnd, UM_AR_UPDATE_STATUS, 0, 2);
        PostMessageW(m_hwnd, UM_AR_UPDATE_STATUS, 0, 3);
        tracestool::SetToolButtonLabel(host, ID_RUN, ID_RUN_SMALL, Text(407));
        tracestool::SetToolButtonLabel(host, ID_KILL, ID_KILL_SMALL, Text(408));
        tracestool::SetToolButtonLabel(host, ID_REMOVE, ID_REMOVE_SMALL, Text(409));
        host->SetDescription(Text(412));
    }
    host->SetToolTitle(this, Text(400));
}

void CAutoRunManager::OnViewActivated()
{
    CToolHost *host = CToolHost::MainHost();
    if (!host)
        return;
    bool small = tracestool::SmallIcons();
    host->SetDescription(Text(412));
    // From here on UpdateToolbarButtons and UpdateStatus take effect, as both test for the current
    // view.
    host->SetCurrentView(this);
    host->SetSelectedToolCommand(small ? 11004 : 11069);
}

void CAutoRunManager::OnViewClosed()
{
    // Another tool may already have become the current view, and that one must stay.
    if (CToolHost *host = CToolHost::MainHost())
        if (host->GetCurrentView() == this)
            host->RemoveCurrentView();
}
