// CDlgTrackWindows: the Windows traces cleaner's tool window: check-box rows
// in two groups (registry traces, disk traces) and the Clear command, which
// performs the checked rows after a confirmation.
#pragma once
#include "cleaners/CTracesCheckListTool.h"

class CDlgTrackWindows : public CTracesCheckListTool {
public:
    enum : int {
        IDC_LIST = 6902,
        ID_CLEAR = 6903,
        ID_CLEAR_SMALL = 6929,
        ID_CHECK_ALL = 6932,
        ID_UNCHECK_ALL = 6933,
    };
    CDlgTrackWindows();

protected:
    bool OnInit() override;
    std::vector<const wchar_t *> CheckValueNames() const override;
    void ClearCheckedRows(const std::vector<bool> &checked, RefusedItems &refused) override;
    void ReloadRowTexts() override;

private:
    void FillRows();
    void RebuildList();
    int RowCount() const;

    bool m_thumbnailRow = false;
    FILETIME m_cutoff = {};   // fixed when the window opens
};
