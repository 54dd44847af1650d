#include "cleaners/CDlgTrackMSOffice.h"
#include "cleaners/OfficeTraces.h"
#include "cleaners/TracesCheckStates.h"
#include "cleaners/TracesToolSupport.h"
#include "core/SystemServices.h"
#include "ui/Dpi.h"
#include <algorithm>

namespace {

const int kTitleColumnWidth = 330;
const int kDescriptionColumnWidth = 470;

std::vector<const wchar_t *> CheckValueNames()
{
    std::vector<const wchar_t *> names;
    for (const OfficeRowInfo &row : OfficeRows)
        names.push_back(row.checkValue);
    return names;
}

} // namespace

CDlgTrackMSOffice::~CDlgTrackMSOffice()
{
    if (m_images)
        ImageList_Destroy(m_images);
}

std::wstring CDlgTrackMSOffice::Text(int number) const
{
    return tracestool::Text(m_pLangTexts, number);
}

bool CDlgTrackMSOffice::CreateTool(HWND parent, int)
{
    return CreateEmpty(parent, WS_CHILD | DS_CONTROL | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, 400, 250);
}

bool CDlgTrackMSOffice::OnInit()
{
    RECT client;
    ::GetClientRect(m_hwnd, &client);
    if (!m_grid.Create(m_hwnd, IDC_GRID, client, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP))
        return true;
    AddAnchor(IDC_GRID, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    int side = ui::ScaleByDpi(32);
    m_images = ImageList_Create(side, side, ILC_COLOR32 | ILC_MASK, 0, 1);
    m_grid.SetImageList(m_images);
    m_grid.SetCheckboxes();
    m_grid.InsertColumn(ui::ScaleByDpi(kTitleColumnWidth));
    m_grid.InsertColumn(ui::ScaleByDpi(kDescriptionColumnWidth));
    FillRows();
    LoadChecks();
    return true;
}

void CDlgTrackMSOffice::FillRows()
{
    for (int r = 0; r < OfficeRowCount; ++r) {
        HICON icon = tracestool::LoadRowIcon(OfficeRows[r].iconId, 1);
        int image = icon ? ImageList_AddIcon(m_images, icon) : -1;
        if (icon)
            DestroyIcon(icon);
        m_grid.InsertItem(r, L"", image);
    }
    SetRowTexts();
}

void CDlgTrackMSOffice::SetRowTexts()
{
    for (int r = 0; r < OfficeRowCount && r < m_grid.GetItemCount(); ++r) {
        m_grid.SetItemText(r, 0, Text(OfficeRows[r].titleText).c_str());
        m_grid.SetItemText(r, 1, Text(OfficeRows[r].descriptionText).c_str());
    }
}

std::vector<bool> CDlgTrackMSOffice::CheckedRows() const
{
    std::vector<bool> checked;
    for (int r = 0; r < m_grid.GetItemCount(); ++r)
        checked.push_back(m_grid.GetItemCheck(r));
    return checked;
}

void CDlgTrackMSOffice::SetCheckedRows(const std::vector<bool> &checked)
{
    for (int r = 0; r < m_grid.GetItemCount(); ++r)
        m_grid.SetItemCheck(r, r < (int)checked.size() && checked[r]);
}

void CDlgTrackMSOffice::LoadChecks()
{
    SetCheckedRows(LoadTracesCheckStates(OfficeChecksSection, CheckValueNames()));
}

void CDlgTrackMSOffice::SaveChecks() const
{
    if (m_grid.IsWindow())
        SaveTracesCheckStates(OfficeChecksSection, CheckValueNames(), CheckedRows());
}

void CDlgTrackMSOffice::OnClear()
{
    std::vector<bool> checked = CheckedRows();
    if (std::find(checked.begin(), checked.end(), true) == checked.end()) {
        MessageBoxW(m_hwnd, Text(16107).c_str(), Text(600).c_str(), MB_ICONWARNING);
        return;
    }
    if (MessageBoxWithSkip(m_hwnd, Text(518).c_str(), Text(600).c_str(), MB_YESNO | MB_ICONWARNING,
                           MessageKindWarning) == IDNO)
        return;
    std::wstring recent = OfficeRecentFolder();
    for (int r = 0; r < (int)checked.size(); ++r)
        if (checked[r])
            ClearOfficeRow(r, m_hwnd, recent);
    MessageBoxWithSkip(m_hwnd, Text(599).c_str(), L"Kaju Uninstaller", MB_ICONINFORMATION, MessageKindInfo);
}

bool CDlgTrackMSOffice::RouteCommand(int commandId, int)
{
    if (commandId != ID_CLEAR && commandId != ID_CLEAR_SMALL)
        return false;
    OnClear();
    return true;
}

bool CDlgTrackMSOffice::OnCommand(int code, int id, HWND control)
{
    if (RouteCommand(id, code))
        return true;
    if (id == ID_CHECK_ALL || id == ID_UNCHECK_ALL) {
        SetCheckedRows(std::vector<bool>(OfficeRowCount, id == ID_CHECK_ALL));
        return true;
    }
    return CZNResizableDialog::OnCommand(code, id, control);
}

bool CDlgTrackMSOffice::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    if (msg != WM_CONTEXTMENU)
        return false;
    int chosen = tracestool::TrackCheckAllMenu(m_hwnd, m_pLangTexts, ID_CHECK_ALL, ID_UNCHECK_ALL);
    if (chosen)
        OnCommand(0, chosen, nullptr);
    return true;
}

void CDlgTrackMSOffice::RemoveToolbarButtons()
{
    if (CToolHost *host = CToolHost::MainHost())
        host->RemoveToolbarButton(ID_CLEAR, ID_CLEAR_SMALL);
}

void CDlgTrackMSOffice::AddToolbarButtons()
{
    CToolHost *host = CToolHost::MainHost();
    if (!host)
        return;
    host->AddToolbarButton({tracestool::ToolButtonPosition(host), 601, 605, ID_CLEAR, ID_CLEAR_SMALL, 6304, 6311, 0});
}

void CDlgTrackMSOffice::RebuildToolbarButtons()
{
    RemoveToolbarButtons();
    AddToolbarButtons();
}

void CDlgTrackMSOffice::ReloadTexts()
{
    CToolHost *host = CToolHost::MainHost();
    if (host && host->GetCurrentView() == this) {
        tracestool::SetToolButtonLabel(host, ID_CLEAR, ID_CLEAR_SMALL, Text(601));
        host->SetDescription(Text(617));
    }
    if (host)
        host->SetToolTitle(this, Text(600));
    SetRowTexts();
    InvalidateRect(m_grid.Handle(), nullptr, TRUE);
}

void CDlgTrackMSOffice::OnViewActivated()
{
    CToolHost *host = CToolHost::MainHost();
    if (!host)
        return;
    bool small = tracestool::SmallIcons();
    host->SetDescription(Text(617));
    host->SetCurrentView(this);
    host->SetSelectedToolCommand(small ? 11008 : 11065);
}

void CDlgTrackMSOffice::OnViewClosed()
{
    SaveChecks();
    if (CToolHost *host = CToolHost::MainHost())
        if (host->GetCurrentView() == this)
            host->RemoveCurrentView();
}

void CDlgTrackMSOffice::OnAppClosing()
{
    SaveChecks();
}
