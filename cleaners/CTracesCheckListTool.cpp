#include "cleaners/CTracesCheckListTool.h"
#include "cleaners/CleanerTexts.h"
#include "cleaners/GuardReport.h"
#include "cleaners/TracesCheckStates.h"
#include "cleaners/TracesToolSupport.h"
#include "core/SystemServices.h"
#include "ui/Dpi.h"
#include <algorithm>

CTracesCheckListTool::~CTracesCheckListTool()
{
    if (m_images)
        ImageList_Destroy(m_images);
}

std::wstring CTracesCheckListTool::Text(int number) const
{
    return tracestool::Text(m_pLangTexts, number);
}

bool CTracesCheckListTool::CreateTool(HWND parent, int)
{
    return CreateEmpty(parent, WS_CHILD | DS_CONTROL | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, 400, 250);
}

bool CTracesCheckListTool::CreateCheckList(DWORD extraStyle)
{
    RECT client;
    ::GetClientRect(m_hwnd, &client);
    if (!m_list.Create(m_hwnd, m_ids.listId, client,
                       LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | extraStyle | WS_TABSTOP))
        return false;
    AddAnchor(m_ids.listId, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    int side = ui::ScaleByDpi(32);
    m_images = ImageList_Create(side, side, ILC_COLOR32 | ILC_MASK, 0, 1);
    m_list.SetImageList(m_images);
    m_list.SetCheckboxes();
    return true;
}

std::vector<bool> CTracesCheckListTool::CheckedRows() const
{
    std::vector<bool> checked;
    for (int r = 0; r < m_list.GetItemCount(); ++r)
        checked.push_back(m_list.GetItemCheck(r));
    return checked;
}

void CTracesCheckListTool::SetCheckedRows(const std::vector<bool> &checked)
{
    for (int r = 0; r < m_list.GetItemCount(); ++r)
        m_list.SetItemCheck(r, r < (int)checked.size() && checked[r]);
}

void CTracesCheckListTool::LoadChecks()
{
    // Every value is read (and written when missing), hidden rows' too.
    SetCheckedRows(LoadTracesCheckStates(m_ids.checksSection, CheckValueNames()));
}

void CTracesCheckListTool::SaveChecks() const
{
    if (m_list.IsWindow())
        SaveTracesCheckStates(m_ids.checksSection, CheckValueNames(), CheckedRows());
}

void CTracesCheckListTool::OnClear()
{
    std::vector<bool> checked = CheckedRows();
    std::wstring title = Text(m_ids.titleText);
    if (std::find(checked.begin(), checked.end(), true) == checked.end()) {
        MessageBoxW(m_hwnd, Text(16107).c_str(), title.c_str(), MB_ICONWARNING);
        return;
    }
    if (MessageBoxWithSkip(m_hwnd, Text(518).c_str(), title.c_str(), MB_YESNO | MB_ICONWARNING,
                           MessageKindWarning) == IDNO)
        return;
    RefusedItems refused;
    ClearCheckedRows(checked, refused);
    if (refused.Count()) {
        // Not "completed": the protected items are still there.
        std::wstring report = CleanerText(m_pLangTexts, kProtectedItemsText) + L"\n" + RefusedReport(refused.Items());
        MessageBoxWithSkip(m_hwnd, report.c_str(), L"Kaju Uninstaller", MB_ICONWARNING, kAlwaysShownBox);
        return;
    }
    MessageBoxWithSkip(m_hwnd, Text(599).c_str(), L"Kaju Uninstaller", MB_ICONINFORMATION, MessageKindInfo);
}

bool CTracesCheckListTool::RouteCommand(int commandId, int)
{
    if (commandId != m_ids.clearCommand && commandId != m_ids.clearSmallCommand)
        return false;
    OnClear();
    return true;
}

bool CTracesCheckListTool::OnCommand(int code, int id, HWND control)
{
    if (RouteCommand(id, code))
        return true;
    if (id == m_ids.checkAllCommand || id == m_ids.uncheckAllCommand) {
        SetCheckedRows(std::vector<bool>(m_list.GetItemCount(), id == m_ids.checkAllCommand));
        return true;
    }
    return CZNResizableDialog::OnCommand(code, id, control);
}

bool CTracesCheckListTool::OnMessage(UINT msg, WPARAM, LPARAM, LRESULT &)
{
    if (msg != WM_CONTEXTMENU)
        return false;
    int chosen = tracestool::TrackCheckAllMenu(m_hwnd, m_pLangTexts, m_ids.checkAllCommand, m_ids.uncheckAllCommand);
    if (chosen)
        OnCommand(0, chosen, nullptr);
    return true;
}

void CTracesCheckListTool::RemoveToolbarButtons()
{
    if (CToolHost *host = CToolHost::MainHost())
        host->RemoveToolbarButton(m_ids.clearCommand, m_ids.clearSmallCommand);
}

void CTracesCheckListTool::AddToolbarButtons()
{
    CToolHost *host = CToolHost::MainHost();
    if (!host)
        return;
    host->AddToolbarButton({tracestool::ToolButtonPosition(host), m_ids.buttonText, m_ids.smallButtonText,
                            m_ids.clearCommand, m_ids.clearSmallCommand, 6304, 6311, 0});
}

void CTracesCheckListTool::RebuildToolbarButtons()
{
    RemoveToolbarButtons();
    AddToolbarButtons();
}

void CTracesCheckListTool::ReloadTexts()
{
    CToolHost *host = CToolHost::MainHost();
    if (host && host->GetCurrentView() == this) {
        tracestool::SetToolButtonLabel(host, m_ids.clearCommand, m_ids.clearSmallCommand, Text(m_ids.buttonText));
        host->SetDescription(Text(m_ids.descriptionText));
    }
    if (host)
        host->SetToolTitle(this, Text(m_ids.titleText));
    ReloadRowTexts();
}

void CTracesCheckListTool::OnViewActivated()
{
    CToolHost *host = CToolHost::MainHost();
    if (!host)
        return;
    bool small = tracestool::SmallIcons();
    host->SetDescription(Text(m_ids.descriptionText));
    host->SetCurrentView(this);
    host->SetSelectedToolCommand(small ? m_ids.smallToolCommand : m_ids.largeToolCommand);
}

void CTracesCheckListTool::OnViewClosed()
{
    SaveChecks();
    if (CToolHost *host = CToolHost::MainHost())
        if (host->GetCurrentView() == this)
            host->RemoveCurrentView();
}

void CTracesCheckListTool::OnAppClosing()
{
    SaveChecks();
}
