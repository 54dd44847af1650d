#include "cleaners/CDlgTrackMSOffice.h"
#include "cleaners/OfficeTraces.h"
#include "cleaners/TracesToolSupport.h"
#include "ui/Dpi.h"

namespace {

const int kTitleColumnWidth = 330;
const int kDescriptionColumnWidth = 470;

CTracesCheckListTool::Ids OfficeToolIds()
{
    return {CDlgTrackMSOffice::IDC_GRID, CDlgTrackMSOffice::ID_CLEAR, CDlgTrackMSOffice::ID_CLEAR_SMALL,
            CDlgTrackMSOffice::ID_CHECK_ALL, CDlgTrackMSOffice::ID_UNCHECK_ALL,
            600, 601, 605, 617, 11065, 11008, OfficeChecksSection};
}

} // namespace

CDlgTrackMSOffice::CDlgTrackMSOffice() : CTracesCheckListTool(OfficeToolIds()) {}

std::vector<const wchar_t *> CDlgTrackMSOffice::CheckValueNames() const
{
    std::vector<const wchar_t *> names;
    for (const OfficeRowInfo &row : OfficeRows)
        names.push_back(row.checkValue);
    return names;
}

bool CDlgTrackMSOffice::OnInit()
{
    // Its one header would say nothing: the rows speak for themselves.
    if (!CreateCheckList(LVS_NOCOLUMNHEADER))
        return true;
    m_list.InsertColumn(ui::ScaleByDpi(kTitleColumnWidth));
    m_list.InsertColumn(ui::ScaleByDpi(kDescriptionColumnWidth));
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
        m_list.InsertItem(r, L"", image);
    }
    SetRowTexts();
}

void CDlgTrackMSOffice::SetRowTexts()
{
    for (int r = 0; r < OfficeRowCount && r < m_list.GetItemCount(); ++r) {
        m_list.SetItemText(r, 0, Text(OfficeRows[r].titleText).c_str());
        m_list.SetItemText(r, 1, Text(OfficeRows[r].descriptionText).c_str());
    }
}

void CDlgTrackMSOffice::ClearCheckedRows(const std::vector<bool> &checked, RefusedItems &refused)
{
    std::wstring recent = OfficeRecentFolder();
    for (int r = 0; r < (int)checked.size(); ++r)
        if (checked[r])
            ClearOfficeRow(r, m_hwnd, recent, &refused);
}

void CDlgTrackMSOffice::ReloadRowTexts()
{
    SetRowTexts();
    InvalidateRect(m_list.Handle(), nullptr, TRUE);
}
