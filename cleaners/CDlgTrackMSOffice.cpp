/*
 * Fills a check-list tool with one row per entry of OfficeRows and clears the traces of the
 * checked rows. The base class supplies the list, the images and the loading of check marks, while
 * the overrides here supply value names, texts, drawing and the clearing itself. The row number
 * ties these together: it indexes OfficeRows, the list and the checked vector alike.
 */
#include "cleaners/CDlgTrackMSOffice.h"
#include "cleaners/OfficeTraces.h"
#include "cleaners/TracesToolSupport.h"
#include "ui/Dpi.h"

namespace {

// One column of rows 60 pixels high (times the DPI factor): each row a
// check box, the application's icon, its title and below it what it covers.
const int kColumnWidth = 600;
const int kRowHeight = 60;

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
    // Table order matters: name r must belong to row r.
    for (const OfficeRowInfo &row : OfficeRows)
        names.push_back(row.checkValue);
    return names;
}

bool CDlgTrackMSOffice::OnInit()
{
    // Its one header would say nothing: the rows speak for themselves.
    if (!CreateCheckList(LVS_NOCOLUMNHEADER | LVS_SHAREIMAGELISTS))
        return true;
    m_list.InsertColumn(ui::ScaleByDpi(kColumnWidth));
    m_rows.Attach(m_list.Handle(), m_images, ui::ScaleByDpi(kRowHeight));
    FillRows();
    // Marks can only be set on rows that exist, so this follows FillRows.
    LoadChecks();
    return true;
}

void CDlgTrackMSOffice::FillRows()
{
    for (int r = 0; r < OfficeRowCount; ++r) {
        HICON icon = tracestool::LoadRowIcon(OfficeRows[r].iconId, 1);
        int image = icon ? ImageList_AddIcon(m_images, icon) : -1;
        // ImageList_AddIcon copies the picture, so the handle can be freed at once.
        if (icon)
            DestroyIcon(icon);
        m_list.InsertItem(r, L"", image);
    }
    SetRowTexts();
}

void CDlgTrackMSOffice::SetRowTexts()
{
    for (int r = 0; r < OfficeRowCount && r < m_list.GetItemCount(); ++r)
        m_list.SetItemText(r, 0,
                           ui::TwoLineCellText(Text(OfficeRows[r].titleText), Text(OfficeRows[r].descriptionText)).c_str());
}

void CDlgTrackMSOffice::ClearCheckedRows(const std::vector<bool> &checked, RefusedItems &refused)
{
    // Looked up once and shared by all the rows cleared in this run.
    std::wstring recent = OfficeRecentFolder();
    for (int r = 0; r < (int)checked.size(); ++r)
        if (checked[r])
            ClearOfficeRow(r, m_hwnd, recent, &refused);
}

bool CDlgTrackMSOffice::OnNotify(int id, NMHDR *header, LRESULT &result)
{
    if (id != IDC_GRID || header->code != NM_CUSTOMDRAW)
        return false;
    // The result tells the list view which further drawing stages to report.
    result = m_rows.OnCustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW *>(header));
    return true;
}

void CDlgTrackMSOffice::ReloadRowTexts()
{
    SetRowTexts();
    InvalidateRect(m_list.Handle(), nullptr, TRUE);
}
