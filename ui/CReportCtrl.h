// CReportCtrl: the check-box report list of the traces cleaners. Each item
// carries a record with the caller's data and per-column colours; a click
// that changes a check box selects only that row and tells the parent.
#pragma once
#include "ui/SubclassedWindow.h"
#include <vector>

namespace ui {

// Sent to the parent after a click changed a check box: wParam = item,
// lParam = the mouse message.
const UINT WM_REPORT_CHECK_CHANGED = WM_APP + 10000;

class CReportCtrl : public CSubclassedWindow {
public:
    ~CReportCtrl() override;

    // Takes over a list view from a dialog template.
    bool Attach(HWND list);
    bool Create(HWND parent, int id, const RECT &r, DWORD style);

    HIMAGELIST SetImageList(HIMAGELIST list) const
        { return (HIMAGELIST)SendMsg(LVM_SETIMAGELIST, LVSIL_SMALL, (LPARAM)list); }
    void SetCheckboxes() const;
    // After SetCheckboxes: the check boxes keep their look, centred in rows
    // `rowHeight` pixels high, with `gap` blank pixels between them and the
    // row's icon.
    void PlaceCheckBoxes(int rowHeight, int gap) const;
    int InsertColumn(int width);
    int InsertItem(int index, const wchar_t *text, int image);
    bool SetItem(const LVITEMW *item) const;
    bool GetItem(LVITEMW *item) const;
    bool SetItemText(int index, int subItem, const wchar_t *text) const;
    bool SetItemCheck(int index, bool checked) const;
    bool GetItemCheck(int index) const;
    int GetItemCount() const { return (int)SendMsg(LVM_GETITEMCOUNT); }
    bool HasCheckedItems() const;
    int DeleteAllItems();

protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

private:
    struct ItemRecord {
        LPARAM data = 0;
        std::vector<COLORREF> textColors;
        std::vector<COLORREF> backColors;
    };
    ItemRecord *RecordOf(int index) const;
    void FreeRecords();
    bool HandleClick(UINT msg, WPARAM w, LPARAM l, LRESULT &result);
    int ColumnCount() const;
};

} // namespace ui
