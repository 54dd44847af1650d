// CDlgTrackMSOffice: the Microsoft Office traces cleaner's tool window: five
// two-line check-box rows (Word, Excel, Access, PowerPoint, FrontPage) and the Clear
// command, which removes the checked rows' traces after a confirmation.
#pragma once
#include "cleaners/CTracesCheckListTool.h"
#include "ui/TwoLineCheckRows.h"

class CDlgTrackMSOffice : public CTracesCheckListTool {
public:
    enum : int {
        IDC_GRID = 6601,
        ID_CLEAR = 6602,
        ID_CLEAR_SMALL = 6609,
        ID_CHECK_ALL = 6612,
        ID_UNCHECK_ALL = 6613,
    };
    CDlgTrackMSOffice();

protected:
    bool OnInit() override;
    bool OnNotify(int id, NMHDR *header, LRESULT &result) override;
    std::vector<const wchar_t *> CheckValueNames() const override;
    void ClearCheckedRows(const std::vector<bool> &checked, RefusedItems &refused) override;
    void ReloadRowTexts() override;

private:
    void FillRows();
    void SetRowTexts();
    ui::CTwoLineCheckRows m_rows;
};
