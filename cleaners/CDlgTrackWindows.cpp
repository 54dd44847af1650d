#include "cleaners/CDlgTrackWindows.h"
#include "cleaners/TracesCheckStates.h"
#include "cleaners/TracesToolSupport.h"
#include "cleaners/WindowsTraces.h"
#include "core/SystemServices.h"
#include "core/WindowsVersion.h"
#include "ui/Dpi.h"
#include <algorithm>

namespace {

const int kColumnWidth = 200;

std::vector<const wchar_t *> CheckValueNames()
{
    std::vector<const wchar_t *> names;
    for (const WindowsRowInfo &row : WindowsRows)
        names.push_back(row.checkValue);
    return names;
}

// Shell icons for rows whose own icon is not in the program.
const int kShellIcons[WinRowCount] = {20, 24, 22, 17, 34, 1, 35, 4, 4, 39, 54, 31, 32, 53, 8, 116};

} // namespace

CDlgTrackWindows::~CDlgTrackWindows()
{
    if (m_images)
        ImageList_Destroy(m_images);
}

std::wstring CDlgTrackWindows::Text(int number) const
{
    return tracestool::Text(m_pLangTexts, number);
}

bool CDlgTrackWindows::CreateTool(HWND parent, int)
{
    return CreateEmpty(parent, WS_CHILD | DS_CONTROL | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, 400, 250);
}

bool CDlgTrackWindows::OnInit()
{
    RECT client;
    ::GetClientRect(m_hwnd, &client);
    if (!m_list.Create(m_hwnd, IDC_LIST, client,
                       LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER | WS_TABSTOP))
        return true;
    AddAnchor(IDC_LIST, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    DWORD major = 0, minor = 0;
    GetWindowsVersion(major, minor);
    m_thumbnailRow = WindowsHasThumbnailRow(major);
    int side = ui::ScaleByDpi(32);
    m_images = ImageList_Create(side, side, ILC_COLOR32 | ILC_MASK, 0, 1);
    m_list.SetImageList(m_images);
    m_list.SetCheckboxes();
    m_list.InsertColumn(ui::ScaleByDpi(kColumnWidth));
    SendDlgItemMessageW(m_hwnd, IDC_LIST, LVM_ENABLEGROUPVIEW, TRUE, 0);
    FillRows();
    LoadChecks();
    SendDlgItemMessageW(m_hwnd, IDC_LIST, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
    m_cutoff = WindowsTracesCutoff();
    return true;
}

int CDlgTrackWindows::RowCount() const
{
    return m_thumbnailRow ? WinRowCount : WinRowCount - 1;
}

void CDlgTrackWindows::FillRows()
{
    int group = 0;
    for (int r = 0; r < RowCount(); ++r) {
        const WindowsRowInfo &row = WindowsRows[r];
        if (row.group != group) {
            // Wine's list view has no groups; the rows then stand in one list.
            group = row.group;
            std::wstring header = Text(group == 1 ? 722 : 723);
            LVGROUP g = {};
            g.cbSize = LVGROUP_V5_SIZE;
            g.mask = LVGF_HEADER | LVGF_ALIGN | LVGF_GROUPID;
            g.pszHeader = &header[0];
            g.uAlign = LVGA_HEADER_LEFT;
            g.iGroupId = group;
            SendDlgItemMessageW(m_hwnd, IDC_LIST, LVM_INSERTGROUP, r, (LPARAM)&g);
        }
        HICON icon = tracestool::LoadRowIcon(row.iconId, kShellIcons[r]);
        int image = icon ? ImageList_AddIcon(m_images, icon) : -1;
        if (icon)
            DestroyIcon(icon);
        std::wstring text = Text(row.text);
        int item = m_list.InsertItem(r, text.c_str(), image);
        LVITEMW groupId = {};
        groupId.mask = LVIF_GROUPID;
        groupId.iItem = item;
        groupId.iGroupId = group;
        m_list.SetItem(&groupId);
    }
}

void CDlgTrackWindows::RebuildList()
{
    ImageList_RemoveAll(m_images);
    m_list.DeleteAllItems();
    SendDlgItemMessageW(m_hwnd, IDC_LIST, LVM_REMOVEALLGROUPS, 0, 0);
    SendDlgItemMessageW(m_hwnd, IDC_LIST, LVM_ENABLEGROUPVIEW, TRUE, 0);
    FillRows();
    LoadChecks();
    SendDlgItemMessageW(m_hwnd, IDC_LIST, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
}

std::vector<bool> CDlgTrackWindows::CheckedRows() const
{
    std::vector<bool> checked;
    for (int r = 0; r < m_list.GetItemCount(); ++r)
        checked.push_back(m_list.GetItemCheck(r));
    return checked;
}

void CDlgTrackWindows::SetCheckedRows(const std::vector<bool> &checked)
{
    for (int r = 0; r < m_list.GetItemCount(); ++r)
        m_list.SetItemCheck(r, r < (int)checked.size() && checked[r]);
}

void CDlgTrackWindows::LoadChecks()
{
    // Every value is read (and written when missing), the thumbnail row's too.
    SetCheckedRows(LoadTracesCheckStates(WindowsChecksSection, CheckValueNames()));
}

void CDlgTrackWindows::SaveChecks() const
{
    if (m_list.IsWindow())
        SaveTracesCheckStates(WindowsChecksSection, CheckValueNames(), CheckedRows());
}

void CDlgTrackWindows::OnClear()
{
    std::vector<bool> checked = CheckedRows();
    if (std::find(checked.begin(), checked.end(), true) == checked.end()) {
        MessageBoxW(m_hwnd, Text(16107).c_str(), Text(700).c_str(), MB_ICONWARNING);
        return;
    }
    if (MessageBoxWithSkip(m_hwnd, Text(518).c_str(), Text(700).c_str(), MB_YESNO | MB_ICONWARNING,
                           MessageKindWarning) == IDNO)
        return;
    WindowsTracesRun run;
    run.owner = m_hwnd;
    run.cutoff = m_cutoff;
    run.beforeRunHistory = [this] {
        MessageBoxWithSkip(m_hwnd, Text(721).c_str(), L"Kaju Uninstaller", MB_ICONINFORMATION, MessageKindInfo);
    };
    ClearWindowsRows(checked, run);
    MessageBoxWithSkip(m_hwnd, Text(599).c_str(), L"Kaju Uninstaller", MB_ICONINFORMATION, MessageKindInfo);
}

bool CDlgTrackWindows::RouteCommand(int commandId, int)
{
    if (commandId != ID_CLEAR && commandId != ID_CLEAR_SMALL)
        return false;
    OnClear();
    return true;
}

bool CDlgTrackWindows::OnCommand(int code, int id, HWND control)
{
    if (RouteCommand(id, code))
        return true;
    if (id == ID_CHECK_ALL || id == ID_UNCHECK_ALL) {
        SetCheckedRows(std::vector<bool>(WinRowCount, id == ID_CHECK_ALL));
        return true;
    }
    return CZNResizableDialog::OnCommand(code, id, control);
}

bool CDlgTrackWindows::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    if (msg != WM_CONTEXTMENU)
        return false;
    int chosen = tracestool::TrackCheckAllMenu(m_hwnd, m_pLangTexts, ID_CHECK_ALL, ID_UNCHECK_ALL);
    if (chosen)
        OnCommand(0, chosen, nullptr);
    return true;
}

void CDlgTrackWindows::RemoveToolbarButtons()
{
    if (CToolHost *host = CToolHost::MainHost())
        host->RemoveToolbarButton(ID_CLEAR, ID_CLEAR_SMALL);
}

void CDlgTrackWindows::AddToolbarButtons()
{
    CToolHost *host = CToolHost::MainHost();
    if (!host)
        return;
    host->AddToolbarButton({tracestool::ToolButtonPosition(host), 701, 705, ID_CLEAR, ID_CLEAR_SMALL, 6304, 6311, 0});
}

void CDlgTrackWindows::RebuildToolbarButtons()
{
    RemoveToolbarButtons();
    AddToolbarButtons();
}

void CDlgTrackWindows::ReloadTexts()
{
    CToolHost *host = CToolHost::MainHost();
    if (host && host->GetCurrentView() == this) {
        tracestool::SetToolButtonLabel(host, ID_CLEAR, ID_CLEAR_SMALL, Text(701));
        host->SetDescription(Text(720));
    }
    if (host)
        host->SetToolTitle(this, Text(700));
    SaveChecks();
    RebuildList();
}

void CDlgTrackWindows::OnViewActivated()
{
    CToolHost *host = CToolHost::MainHost();
    if (!host)
        return;
    bool small = tracestool::SmallIcons();
    host->SetDescription(Text(720));
    host->SetCurrentView(this);
    host->SetSelectedToolCommand(small ? 11009 : 11066);
}

void CDlgTrackWindows::OnViewClosed()
{
    SaveChecks();
    if (CToolHost *host = CToolHost::MainHost())
        if (host->GetCurrentView() == this)
            host->RemoveCurrentView();
}

void CDlgTrackWindows::OnAppClosing()
{
    SaveChecks();
}
