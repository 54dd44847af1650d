/*
 * Lists drives in a check-box grid and passes the roots of the checked rows to a modal progress
 * dialog. FillDriveList fills m_drives and the grid together, so a row number is also the index of
 * its WipeDrive. Check marks and column widths come from the settings when the list is filled and
 * go back there when the view closes or the object is destroyed. The Execute button follows the
 * number of checked rows, but is touched only while this window is the host's current view.
 */
#include "cleaners/CDlgTrackER.h"
#include "cleaners/CTrackERCancelDlg.h"
#include "cleaners/TracesToolSupport.h"
#include "cleaners/WipeDialogSupport.h"
#include "core/SettingsStore.h"
#include "core/SystemServices.h"
#include "ui/ColumnFit.h"
#include "ui/Dpi.h"
#include "ui/ToolBar.h"
#include <shellapi.h>
#include <shlwapi.h>

namespace {

const wchar_t *const DrivesSection = L"TrackCleaner\\ER\\Drives\\";
const wchar_t *const ColumnsSection = L"TrackCleaner\\ER\\Columns\\";
// Indexed by grid column in step with HeaderTexts: column 0 keeps its width under ColDrive and
// takes its header from text 2202.
const wchar_t *const ColumnValues[4] = {L"ColDrive", L"ColType", L"ColTS", L"ColFS"};
const int HeaderTexts[4] = {2202, 17300, 17301, 17302};

// Lets the shell choose the unit: 1536 bytes come out as 1.50 KB, with the decimal mark of the
// user's locale.
std::wstring SizeText(ULONGLONG bytes)
{
    wchar_t text[64] = {};
    StrFormatByteSizeW((LONGLONG)bytes, text, 64);
    return text;
}

} // namespace

CDlgTrackER::CDlgTrackER()
{
    // FVIRTKEY makes 'E' a virtual-key code, so Ctrl+E works whatever the state of Caps Lock.
    const ACCEL keys[] = {{(BYTE)(FVIRTKEY | FCONTROL), 'E', ID_EXECUTE}};
    SetToolKeys(keys, 1);
}

CDlgTrackER::~CDlgTrackER() { SaveDriveChecks(); }

std::wstring CDlgTrackER::Text(int number) const { return tracestool::Text(m_pLangTexts, number); }

bool CDlgTrackER::CreateTool(HWND parent, int)
{
    return CreateEmpty(parent, WS_CHILD | DS_CONTROL | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, 427, 204);
}

bool CDlgTrackER::OnInit()
{
    wipeui::MakeControl(m_hwnd, L"STATIC", Text(806).c_str(), SS_LEFT, {8, 7, 411, 25}, IDC_EXPLANATION);
    if (!wipeui::MakeGrid(m_grid, m_hwnd, IDC_GRID, {0, 38, 425, 166},
                          LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS | WS_TABSTOP))
        return true;
    AddAnchor(IDC_EXPLANATION, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_TOP_RIGHT);
    AddAnchor(IDC_GRID, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    // The columns must exist before the fill, which writes texts into columns 1 to 3 and sets the
    // widths of all four.
    SetupGrid();
    FillDriveList();
    return true;
}

void CDlgTrackER::SetupGrid()
{
    m_grid.SetCheckboxes();
    m_grid.SetImageList(wipeui::SmallSystemImages());
    for (int c = 0; c < 4; ++c)
        m_grid.InsertColumn(ui::ScaleByDpi(100));
    SetHeaderTexts();
}

void CDlgTrackER::SetHeaderTexts()
{
    for (int c = 0; c < 4; ++c) {
        std::wstring text = Text(HeaderTexts[c]);
        LVCOLUMNW column = {};
        // Only the text is in the mask, so widths the user has dragged survive a change of
        // language.
        column.mask = LVCF_TEXT;
        column.pszText = const_cast<wchar_t *>(text.c_str());
        SendMessageW(m_grid.Handle(), LVM_SETCOLUMNW, c, (LPARAM)&column);
    }
}

// Matches saved marks to drives by exact display name. A saved 0 unchecks the row and another
// value checks it; a drive with no saved value, such as a new one or one whose display name
// changed, starts checked.
void CDlgTrackER::FillDriveList()
{
    std::vector<std::wstring> names;
    std::vector<DWORD> data;
    ReadSettingValues(DrivesSection, names, data);
    m_grid.DeleteAllItems();
    m_drives = ListWipeableDrives();
    for (int r = 0; r < (int)m_drives.size(); ++r) {
        const WipeDrive &drive = m_drives[r];
        m_grid.InsertItem(r, drive.displayName.c_str(), drive.systemIconIndex);
        bool checked = true;
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == drive.displayName) {
                checked = data[i] != 0;
                break;
            }
        m_grid.SetItemCheck(r, checked);
        m_grid.SetItemText(r, 1, Text(17310).c_str());
        m_grid.SetItemText(r, 2, SizeText(drive.totalBytes).c_str());
        m_grid.SetItemText(r, 3, SizeText(drive.freeBytes).c_str());
    }
    for (int c = 0; c < 4; ++c) {
        DWORD width = 0;
        // A missing or zero width falls back to a fit to header and content; for the last column
        // this also fills the space left in the grid.
        if (ReadSettingDword(ColumnsSection, ColumnValues[c], width) && width > 0)
            SendMessageW(m_grid.Handle(), LVM_SETCOLUMNWIDTH, c, width);
        else
            SendMessageW(m_grid.Handle(), LVM_SETCOLUMNWIDTH, c, LVSCW_AUTOSIZE_USEHEADER);
    }
    ui::WidenColumnsToHeaders(m_grid.Handle());
    UpdateExecuteButton();
}

int CDlgTrackER::CheckedCount() const
{
    int count = 0;
    for (int r = 0; r < m_grid.GetItemCount(); ++r)
        count += m_grid.GetItemCheck(r) ? 1 : 0;
    return count;
}

std::vector<std::wstring> CDlgTrackER::CheckedRoots() const
{
    std::vector<std::wstring> roots;
    // Rows and m_drives share indexes; testing both bounds keeps the loop inside the shorter of
    // the two.
    for (int r = 0; r < (int)m_drives.size() && r < m_grid.GetItemCount(); ++r)
        if (m_grid.GetItemCheck(r))
            roots.push_back(std::wstring(1, m_drives[r].letter) + L":\\");
    return roots;
}

void CDlgTrackER::SaveDriveChecks() const
{
    // The destructor may run when the grid window is gone. With no rows to read, going on would
    // replace the saved marks with nothing.
    if (!m_grid.IsWindow())
        return;
    DeleteSettingValues(DrivesSection, nullptr);
    std::vector<std::wstring> names;
    std::vector<DWORD> data;
    for (int r = 0; r < (int)m_drives.size() && r < m_grid.GetItemCount(); ++r) {
        names.push_back(m_drives[r].displayName);
        data.push_back(m_grid.GetItemCheck(r) ? 1 : 0);
    }
    WriteSettingValues(DrivesSection, names, data);
    // Widths are stored in pixels as the grid reports them, and FillDriveList sends them back
    // without scaling.
    for (int c = 0; c < 4; ++c)
        WriteSettingDword(ColumnsSection, ColumnValues[c],
                          (DWORD)SendMessageW(m_grid.Handle(), LVM_GETCOLUMNWIDTH, c, 0));
}

void CDlgTrackER::UpdateExecuteButton() const
{
    CToolHost *host = CToolHost::MainHost();
    // The main toolbar is shared by the tools, so a window that is not the current view leaves its
    // buttons alone.
    if (!host || host->GetCurrentView() != this)
        return;
    bool enable = CheckedCount() > 0;
    host->GetMainToolBar().EnableButton(ID_EXECUTE, enable);
    host->GetMainToolBar().EnableButton(ID_EXECUTE_SMALL, enable);
}

void CDlgTrackER::OnExecute()
{
    if (CheckedCount() == 0)
        return;
    // No is the default button, so pressing Enter by habit does not start the wipe.
    if (MessageBoxWithSkip(m_hwnd, Text(808).c_str(), Text(800).c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2,
                           MessageKindWarning) == IDNO)
        return;
    CTrackERCancelDlg progress;
    // The roots and texts must be set before DoModal, which returns only when the run is over;
    // m_notWiped and m_cancelled are read after that.
    progress.m_roots = CheckedRoots();
    progress.m_pLangTexts = m_pLangTexts;
    progress.DoModal(GetAncestor(m_hwnd, GA_ROOT));
    // Unwiped items are reported even after a cancel. A cancelled run without them ends silently,
    // and only a complete one gets the closing message.
    if (!progress.m_notWiped.empty())
        MessageBoxW(m_hwnd, NotWipedReport(progress.m_notWiped, m_pLangTexts).c_str(), L"Kaju Uninstaller", MB_ICONWARNING);
    else if (!progress.m_cancelled)
        MessageBoxWithSkip(m_hwnd, Text(599).c_str(), L"Kaju Uninstaller", MB_ICONINFORMATION, MessageKindInfo);
    // Builds the rows anew so that the size columns show the drives as they are after the run.
    FillDriveList();
}

bool CDlgTrackER::RouteCommand(int commandId, int)
{
    if (commandId != ID_EXECUTE && commandId != ID_EXECUTE_SMALL)
        return false;
    OnExecute();
    return true;
}

bool CDlgTrackER::OnCommand(int code, int id, HWND control)
{
    // RouteCommand takes the id first and the code second, the reverse of this method.
    if (RouteCommand(id, code))
        return true;
    return CZNResizableDialog::OnCommand(code, id, control);
}

bool CDlgTrackER::OnNotify(int id, NMHDR *header, LRESULT &result)
{
    if (id == IDC_GRID && header->code == LVN_ITEMCHANGED) {
        auto *change = reinterpret_cast<NMLISTVIEW *>(header);
        // A check mark is part of the item state, but so are selection and focus, so the button is
        // also recounted when the user merely moves between rows.
        if (change->uChanged & LVIF_STATE)
            UpdateExecuteButton();
    }
    return false;
}

bool CDlgTrackER::OnMessage(UINT msg, WPARAM, LPARAM, LRESULT &result)
{
    if (msg == ui::WM_REPORT_CHECK_CHANGED) {
        UpdateExecuteButton();
        result = 0;
        return true;
    }
    return false;
}

void CDlgTrackER::RemoveToolbarButtons()
{
    if (CToolHost *host = CToolHost::MainHost())
        host->RemoveToolbarButton(ID_EXECUTE, ID_EXECUTE_SMALL);
}

void CDlgTrackER::AddToolbarButtons()
{
    CToolHost *host = CToolHost::MainHost();
    if (!host)
        return;
    host->AddToolbarButton(
        {tracestool::ToolButtonPosition(host), 802, 18213, ID_EXECUTE, ID_EXECUTE_SMALL, 6304, 6311, 0});
    // Takes effect only if this view is already current, as when the buttons of the active tool
    // are rebuilt.
    UpdateExecuteButton();
}

void CDlgTrackER::RebuildToolbarButtons()
{
    RemoveToolbarButtons();
    AddToolbarButtons();
}

void CDlgTrackER::ReloadTexts()
{
    CToolHost *host = CToolHost::MainHost();
    // Button label and description belong to whichever tool is current; the tool title and the
    // texts inside this window are renewed in either case.
    if (host && host->GetCurrentView() == this) {
        tracestool::SetToolButtonLabel(host, ID_EXECUTE, ID_EXECUTE_SMALL, Text(802));
        host->SetDescription(Text(807));
    }
    if (host)
        host->SetToolTitle(this, Text(800));
    SetHeaderTexts();
    // Column 1 is the only one whose cells hold a language text; the others hold names and sizes.
    for (int r = 0; r < m_grid.GetItemCount(); ++r)
        m_grid.SetItemText(r, 1, Text(17310).c_str());
    SetDlgItemTextW(m_hwnd, IDC_EXPLANATION, Text(806).c_str());
    InvalidateRect(m_grid.Handle(), nullptr, TRUE);
}

void CDlgTrackER::OnViewActivated()
{
    CToolHost *host = CToolHost::MainHost();
    if (!host)
        return;
    bool small = tracestool::SmallIcons();
    host->SetDescription(Text(807));
    host->SetCurrentView(this);
    host->SetSelectedToolCommand(small ? 11010 : 11067);
}

void CDlgTrackER::OnViewClosed()
{
    SaveDriveChecks();
    // Another tool may have become current already, and its view must not be removed.
    if (CToolHost *host = CToolHost::MainHost())
        if (host->GetCurrentView() == this)
            host->RemoveCurrentView();
}
