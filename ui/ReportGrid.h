// CReportGrid: a report-style list view with check boxes, captioned columns,
// sorting by a column's texts (with the sort arrow in the header) and groups.
// It keeps no rows of its own: everything lives in the control.
#pragma once
#include "ui/ListView.h"
#include <functional>
#include <string>
#include <vector>

namespace ui {

// Orders two cell texts: negative, 0 or positive.
using CellTextCompare = int (*)(const std::wstring &a, const std::wstring &b);

class CReportGrid : public CListView {
public:
    using CListView::CListView;

    // A child report list view; `checkBoxes` adds a check box to every row.
    bool Create(HWND parent, int id, const RECT &r, bool checkBoxes, DWORD extraStyle = 0);
    // Sets the report styles on an existing list view (one from a template).
    void SetupReport(bool checkBoxes) const;

    int AddColumn(const wchar_t *caption, int width, int format = LVCFMT_LEFT) const
        { return InsertColumn(GetColumnCount(), caption, width, format); }
    // Inserts a row at `index` (-1 = at the end) with one text per column.
    int InsertRow(int index, const std::vector<std::wstring> &cells, LPARAM data = 0, int groupId = -1) const;
    int AddRow(const std::vector<std::wstring> &cells, LPARAM data = 0, int groupId = -1) const
        { return InsertRow(-1, cells, data, groupId); }
    std::vector<std::wstring> GetRow(int index) const;
    std::vector<int> GetCheckedRows() const;
    void SetAllChecks(bool checked) const;

    // A column whose cells are boolean check boxes: the grid's NM_CUSTOMDRAW
    // comes here and the cells of `column` show the grid's own check box,
    // centred and ticked where `checked` says so for the row. Answers the
    // custom-draw result.
    LRESULT DrawCheckColumn(const NMLVCUSTOMDRAW &draw, int column, const std::function<bool(int row)> &checked) const;

    // Sorts by the texts of one column; the header shows the arrow.
    bool SortByColumn(int column, bool ascending, CellTextCompare compare = nullptr) const;
    void SetSortMark(int column, bool ascending) const;
    // -1 when no column carries a sort arrow; `ascending` receives its direction.
    int GetSortMark(bool *ascending) const;

    // Groups need a list view that has them (common controls 6 on Windows);
    // AddGroup answers false where the control ignores groups.
    bool AddGroup(int groupId, const wchar_t *header) const;
    bool SetRowGroup(int index, int groupId) const;
    int GetRowGroup(int index) const;

    // lstrcmpW: the user locale's word order, case-sensitive.
    static int CompareTextsLocale(const std::wstring &a, const std::wstring &b);
};

} // namespace ui
