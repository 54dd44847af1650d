/*
 * Collects files and folders in a one-column list and, after a confirmation, has a modal dialog
 * delete them. Paths come from the file dialog, the folder dialog or a drop, and all go through
 * AddPath. The list control is the only store: ListedPaths reads the row texts back when a run
 * needs them. After the run, rows whose paths no longer exist are removed, so the rows that stay
 * show what is still on disk.
 */
#include "cleaners/CDlgTrackUD.h"
#include "cleaners/CTrackUDCancelDlg.h"
#include "cleaners/DeleteListPaths.h"
#include "cleaners/TracesToolSupport.h"
#include "cleaners/WipeDialogSupport.h"
#include "core/SystemServices.h"
#include "ui/PopupMenu.h"
#include "ui/ToolBar.h"
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

namespace {

// SHGFI_USEFILEATTRIBUTES makes the shell judge by name and attributes without opening the item,
// so a blank name will do for a folder and a.txt gets the icon of its extension. The result is an
// index into the system image list, which is why the grid must use that list.
int FileIconIndex(const std::wstring &path, bool folder)
{
    SHFILEINFOW info = {};
    UINT flags = SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES;
    if (folder)
        SHGetFileInfoW(L" ", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof(info), flags);
    else
        SHGetFileInfoW(path.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof(info), flags | SHGFI_TYPENAME);
    return info.iIcon;
}

} // namespace

CDlgTrackUD::CDlgTrackUD()
{
    const ACCEL keys[] = {{(BYTE)(FVIRTKEY | FCONTROL), 'D', ID_DELETE_FOREVER}};
    SetToolKeys(keys, 1);
}

std::wstring CDlgTrackUD::Text(int number) const { return tracestool::Text(m_pLangTexts, number); }

bool CDlgTrackUD::CreateTool(HWND parent, int)
{
    return CreateEmpty(parent, WS_CHILD | DS_CONTROL | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT | WS_EX_ACCEPTFILES, 332,
                       166);
}

bool CDlgTrackUD::OnInit()
{
    wipeui::MakeControl(m_hwnd, L"BUTTON", Text(912).c_str(), BS_GROUPBOX, {4, 6, 322, 156}, IDC_GROUP);
    if (!wipeui::MakeGrid(m_grid, m_hwnd, IDC_GRID, {10, 22, 309, 135},
                          LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS | WS_TABSTOP))
        return true;
    AddAnchor(IDC_GROUP, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    AddAnchor(IDC_GRID, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    m_grid.SetImageList(wipeui::SmallSystemImages());
    // The width is only a start value; FitColumn replaces it with each added path.
    m_grid.InsertColumn(100);
    DragAcceptFiles(m_hwnd, TRUE);
    return true;
}

// The folder flag only picks the icon and is not stored. No comparison with earlier rows is made,
// so a path added twice has two rows.
void CDlgTrackUD::AddPath(const std::wstring &path, bool folder)
{
    m_grid.InsertItem(m_grid.GetItemCount(), path.c_str(), FileIconIndex(path, folder));
    FitColumn();
    UpdateDeleteButton();
}

std::vector<std::wstring> CDlgTrackUD::ListedPaths() const
{
    std::vector<std::wstring> paths;
    for (int r = 0; r < m_grid.GetItemCount(); ++r) {
        // Room for 4095 characters and the terminator, more than the 2047 a drop can deliver or
        // the MAX_PATH of the folder dialog.
        wchar_t text[4096] = {};
        LVITEMW item = {};
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = 4096;
        SendMessageW(m_grid.Handle(), LVM_GETITEMTEXTW, r, (LPARAM)&item);
        paths.push_back(text);
    }
    return paths;
}

void CDlgTrackUD::FitColumn() const
{
    SendMessageW(m_grid.Handle(), LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
    InvalidateRect(m_grid.Handle(), nullptr, TRUE);
}

void CDlgTrackUD::UpdateDeleteButton() const
{
    CToolHost *host = CToolHost::MainHost();
    if (!host || host->GetCurrentView() != this)
        return;
    bool enable = m_grid.GetItemCount() > 0;
    host->GetMainToolBar().EnableButton(ID_DELETE_FOREVER, enable);
    host->GetMainToolBar().EnableButton(ID_DELETE_FOREVER_SMALL, enable);
}

void CDlgTrackUD::OnAddFiles()
{
    // A multiple selection returns all names in this one buffer, hence its size. The vector starts
    // zeroed, which the dialog needs, as it would take other content for an initial file name.
    std::vector<wchar_t> buffer(261001);
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = m_hwnd;
    ofn.lpstrFilter = L"All files (*.*)\0*.*\0";
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = (DWORD)buffer.size();
    // OFN_NODEREFERENCELINKS returns a chosen shortcut itself; without it the path of its target
    // would be listed, and deleted.
    ofn.Flags = OFN_NODEREFERENCELINKS | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT;
    if (!GetOpenFileNameW(&ofn))
        return;
    // For two files the buffer holds the folder, then a.txt, then b.txt, each ended by a null; a
    // single file comes as one full path.
    for (const std::wstring &path : SplitOpenFileSelection(buffer.data()))
        AddPath(path, false);
}

void CDlgTrackUD::OnAddFolder()
{
    BROWSEINFOW browse = {};
    browse.hwndOwner = m_hwnd;
    browse.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
    if (!chosen)
        return;
    wchar_t path[MAX_PATH] = {};
    if (SHGetPathFromIDListW(chosen, path))
        AddPath(path, true);
    // The caller owns the returned item list, so it is freed whether or not it had a file system
    // path.
    CoTaskMemFree(chosen);
}

void CDlgTrackUD::OnDropFiles(HANDLE dropHandle)
{
    HDROP drop = (HDROP)dropHandle;
    // The index 0xFFFFFFFF asks for the number of dropped items instead of a name.
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        wchar_t path[2048] = {};
        if (DragQueryFileW(drop, i, path, 2048))
            AddPath(path, PathIsDirectoryW(path) != FALSE);
    }
    // Releases the memory of the drop, so it must come after the last name has been read.
    DragFinish(drop);
}

void CDlgTrackUD::OnDeleteForever()
{
    if (m_grid.GetItemCount() == 0)
        return;
    if (MessageBoxWithSkip(m_hwnd, Text(922).c_str(), Text(900).c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2,
                           MessageKindWarning) == IDNO)
        return;
    CTrackUDCancelDlg progress;
    progress.m_items = ListedPaths();
    progress.m_pLangTexts = m_pLangTexts;
    progress.DoModal(GetAncestor(m_hwnd, GA_ROOT));
    // The disk decides what counts as deleted, not the dialog: the paths are read again, and a
    // path that has vanished for some other reason also loses its row.
    std::vector<int> gone = MissingPathIndexes(ListedPaths());
    // Deletes from the highest index down, relying on ascending indexes. With rows 1 and 3 gone, 3
    // goes first; the other way round, old row 3 would have moved to 2 and the wrong row would be
    // hit.
    for (auto row = gone.rbegin(); row != gone.rend(); ++row)
        SendMessageW(m_grid.Handle(), LVM_DELETEITEM, *row, 0);
    UpdateDeleteButton();
    if (m_grid.GetItemCount() == 0) {
        MessageBoxWithSkip(m_hwnd, Text(599).c_str(), L"Kaju Uninstaller", MB_ICONINFORMATION, MessageKindInfo);
        return;
    }
    // Rows that stay are items still there: the user is told to try again
    // later, with what the run left alone on purpose and why. Never skipped.
    std::wstring remaining = Text(17605);
    if (!progress.LeftAlone().empty())
        remaining += L"\n\n" + LeftAloneReport(progress.LeftAlone(), m_pLangTexts);
    MessageBoxWithSkip(m_hwnd, remaining.c_str(), L"Kaju Uninstaller", MB_ICONWARNING, -1);
}

void CDlgTrackUD::OnListCommand(int command)
{
    switch (command) {
    case ID_CTX_ADD_FILES:
        OnAddFiles();
        break;
    case ID_CTX_ADD_FOLDER:
        OnAddFolder();
        break;
    // Empties the list only; the files themselves stay untouched.
    case ID_CTX_CLEAR:
        m_grid.DeleteAllItems();
        break;
    case ID_CTX_REMOVE_SELECTED: {
        int selected = (int)SendMessageW(m_grid.Handle(), LVM_GETSELECTEDCOUNT, 0, 0);
        for (int i = 0; i < selected; ++i) {
            // Each deletion shifts the rows below it, so the search for a selected row starts from
            // the top again. Three selected rows take three rounds.
            int row = (int)SendMessageW(m_grid.Handle(), LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
            if (row >= 0)
                SendMessageW(m_grid.Handle(), LVM_DELETEITEM, row, 0);
        }
        break;
    }
    }
    UpdateDeleteButton();
    InvalidateRect(m_grid.Handle(), nullptr, TRUE);
}

void CDlgTrackUD::ShowContextMenu(POINT screen)
{
    bool rows = m_grid.GetItemCount() > 0;
    ui::CPopupMenu menu;
    menu.AppendItem(ID_CTX_ADD_FILES, Text(17600).c_str());
    menu.AppendItem(ID_CTX_ADD_FOLDER, Text(17601).c_str());
    menu.AppendSeparator();
    menu.AppendItem(ID_CTX_CLEAR, Text(920).c_str(), MF_STRING | (rows ? 0 : MF_GRAYED));
    // Enabled by the presence of rows, not of a selection; with nothing selected the removal loop
    // runs zero times.
    menu.AppendItem(ID_CTX_REMOVE_SELECTED, Text(17606).c_str(), MF_STRING | (rows ? 0 : MF_GRAYED));
    if (UINT chosen = menu.Track(m_hwnd, screen))
        OnListCommand((int)chosen);
}

bool CDlgTrackUD::RouteCommand(int commandId, int)
{
    switch (commandId) {
    case ID_ADD_FILES:
    case ID_ADD_FILES_SMALL:
        OnAddFiles();
        return true;
    case ID_ADD_FOLDER:
    case ID_ADD_FOLDER_SMALL:
        OnAddFolder();
        return true;
    case ID_DELETE_FOREVER:
    case ID_DELETE_FOREVER_SMALL:
        OnDeleteForever();
        return true;
    }
    return false;
}

bool CDlgTrackUD::OnCommand(int code, int id, HWND control)
{
    if (RouteCommand(id, code))
        return true;
    // The range test needs the context menu ids to stay consecutive, with ID_CTX_ADD_FILES lowest
    // and ID_CTX_REMOVE_SELECTED highest.
    if (id >= ID_CTX_ADD_FILES && id <= ID_CTX_REMOVE_SELECTED) {
        OnListCommand(id);
        return true;
    }
    return CZNResizableDialog::OnCommand(code, id, control);
}

bool CDlgTrackUD::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    if (msg == WM_DROPFILES) {
        OnDropFiles((HANDLE)w);
        result = 0;
        return true;
    }
    if (msg == WM_CONTEXTMENU) {
        // Screen coordinates can be negative on a monitor left of or above the primary one. The
        // cast to short keeps the sign: 0xFFF6 becomes -10, not 65526.
        POINT at = {(short)LOWORD(l), (short)HIWORD(l)};
        // A value of -1 means the menu was asked for by keyboard and carries no position, so the
        // mouse pointer's place is used.
        if (l == -1)
            GetCursorPos(&at);
        ShowContextMenu(at);
        result = 0;
        return true;
    }
    return false;
}

void CDlgTrackUD::RemoveToolbarButtons()
{
    if (CToolHost *host = CToolHost::MainHost()) {
        host->RemoveToolbarButton(ID_ADD_FILES, ID_ADD_FILES_SMALL);
        host->RemoveToolbarButton(ID_ADD_FOLDER, ID_ADD_FOLDER_SMALL);
        host->RemoveToolbarButton(ID_DELETE_FOREVER, ID_DELETE_FOREVER_SMALL);
    }
}

void CDlgTrackUD::AddToolbarButtons()
{
    CToolHost *host = CToolHost::MainHost();
    if (!host)
        return;
    // One base position plus 0, 1 and 2 keeps the three buttons side by side in this order.
    int position = tracestool::ToolButtonPosition(host);
    host->AddToolbarButton({position, 17600, 18214, ID_ADD_FILES, ID_ADD_FILES_SMALL, 7507, 7521, 0});
    host->AddToolbarButton({position + 1, 17601, 18215, ID_ADD_FOLDER, ID_ADD_FOLDER_SMALL, 7508, 7522, 0});
    host->AddToolbarButton(
        {position + 2, 17602, 18216, ID_DELETE_FOREVER, ID_DELETE_FOREVER_SMALL, 7509, 7523, 0});
    UpdateDeleteButton();
}

void CDlgTrackUD::RebuildToolbarButtons()
{
    // Removal comes first so that no button id is on the toolbar twice.
    RemoveToolbarButtons();
    AddToolbarButtons();
}

void CDlgTrackUD::ReloadTexts()
{
    CToolHost *host = CToolHost::MainHost();
    // Labels and description are shared with the other tools and change only while this one is
    // current; the title and the group caption are always renewed.
    if (host && host->GetCurrentView() == this) {
        tracestool::SetToolButtonLabel(host, ID_ADD_FILES, ID_ADD_FILES_SMALL, Text(17600));
        tracestool::SetToolButtonLabel(host, ID_ADD_FOLDER, ID_ADD_FOLDER_SMALL, Text(17601));
        tracestool::SetToolButtonLabel(host, ID_DELETE_FOREVER, ID_DELETE_FOREVER_SMALL, Text(17602));
        host->SetDescription(Text(921));
    }
    if (host)
        host->SetToolTitle(this, Text(900));
    SetDlgItemTextW(m_hwnd, IDC_GROUP, Text(912).c_str());
}

void CDlgTrackUD::OnViewActivated()
{
    CToolHost *host = CToolHost::MainHost();
    if (!host)
        return;
    bool small = tracestool::SmallIcons();
    host->SetDescription(Text(921));
    host->SetCurrentView(this);
    host->SetSelectedToolCommand(small ? 11011 : 11068);
}

void CDlgTrackUD::OnViewClosed()
{
    if (CToolHost *host = CToolHost::MainHost())
        if (host->GetCurrentView() == this)
            host->RemoveCurrentView();
}
