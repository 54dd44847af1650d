/*
 * Builds row-level work on the single-message list view: inserting and reading whole rows, checks,
 * groups, sorting by a column's text and drawing a column of check boxes. Create makes the control
 * and then applies SetupReport, which can also turn an existing list into a report. Sorting hands
 * a context to a callback that reads the cell texts back from the list, then marks the column in
 * the header. The rows live in the control, not in this object.
 */
#include "ui/ReportGrid.h"
#include "ui/CSortHeaderCtrl.h"

namespace ui {

namespace {

// Lives on the stack of SortByColumn, which is long enough because the sort finishes before the
// message returns.
struct SortContext {
    HWND list;
    int column;
    bool ascending;
    CellTextCompare compare;
};

std::wstring ItemText(HWND list, int index, int column)
{
    return CListView(list).GetItemText(index, column);
}

// The first two arguments are row indexes, as LVM_SORTITEMSEX supplies them; under LVM_SORTITEMS
// they would be the rows' lParam values. Descending order simply negates the result, so equal
// texts stay equal.
int CALLBACK CompareByIndex(LPARAM index1, LPARAM index2, LPARAM param)
{
    auto *ctx = reinterpret_cast<SortContext *>(param);
    int r = ctx->compare(ItemText(ctx->list, (int)index1, ctx->column), ItemText(ctx->list, (int)index2, ctx->column));
    return ctx->ascending ? r : -r;
}

} // namespace

// Call this from the parent's NM_CUSTOMDRAW handling and give its result back as the
// notification's result. The first two stages ask for finer notifications, row and then cell;
// without those answers the cell stage never arrives. Other columns are left to the list, and
// `checked` decides the tick, not the row's own check state.
LRESULT CReportGrid::DrawCheckColumn(const NMLVCUSTOMDRAW &draw, int column,
                                     const std::function<bool(int row)> &checked) const
{
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
        return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        break;
    default:
        return CDRF_DODEFAULT;
    }
    if (draw.iSubItem != column)
        return CDRF_DODEFAULT;
    const int row = static_cast<int>(draw.nmcd.dwItemSpec);
    // LVM_GETSUBITEMRECT takes its input here: the LVIR_ code in `left` and the column in `top`.
    RECT cell = {LVIR_BOUNDS, column, 0, 0};
    if (!SendMsg(LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&cell)))
        return CDRF_DODEFAULT;
    // The row's background as the grid draws it: selected rows (whole rows
    // here) in the selection colour, others in the grid's own.
    COLORREF back = static_cast<COLORREF>(SendMsg(LVM_GETBKCOLOR));
    if (GetItemState(row, LVIS_SELECTED))
        back = GetSysColor(::GetFocus() == m_hwnd ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
    if (back == CLR_NONE)
        back = GetSysColor(COLOR_WINDOW);
    HBRUSH brush = CreateSolidBrush(back);
    RECT inner = cell;
    if (SendMsg(LVM_GETEXTENDEDLISTVIEWSTYLE) & LVS_EX_GRIDLINES) {
        // Grid lines run along the right and bottom edges, so one pixel is left unfilled there.
        --inner.right;
        --inner.bottom;
    }
    FillRect(draw.nmcd.hdc, &inner, brush);
    DeleteObject(brush);
    const bool on = checked(row);
    int cx = 0, cy = 0;
    auto boxes = reinterpret_cast<HIMAGELIST>(SendMsg(LVM_GETIMAGELIST, LVSIL_STATE));
    if (boxes && ImageList_GetIconSize(boxes, &cx, &cy) && ImageList_GetImageCount(boxes) >= 2) {
        // The state images hold the unchecked box first, then the ticked one.
        ImageList_Draw(boxes, on ? 1 : 0, draw.nmcd.hdc, (cell.left + cell.right - cx) / 2,
                       (cell.top + cell.bottom - cy) / 2, ILD_NORMAL);
    } else {
        // Without a usable pair of state images the system draws the box, in the size of a menu
        // check mark.
        const int side = GetSystemMetrics(SM_CXMENUCHECK);
        RECT box = {(cell.left + cell.right - side) / 2, (cell.top + cell.bottom - side) / 2, 0, 0};
        box.right = box.left + side;
        box.bottom = box.top + side;
        DrawFrameControl(draw.nmcd.hdc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | (on ? DFCS_CHECKED : 0));
    }
    // The cell is finished; default drawing would paint the list's own content over the box.
    return CDRF_SKIPDEFAULT;
}

bool CReportGrid::Create(HWND parent, int id, const RECT &r, bool checkBoxes, DWORD extraStyle)
{
    if (!CListView::Create(parent, id, WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | extraStyle, r))
        return false;
    SetupReport(checkBoxes);
    return true;
}

void CReportGrid::SetupReport(bool checkBoxes) const
{
    // The view type is a value within LVS_TYPEMASK, not a set of flags, so the old one is cleared
    // before LVS_REPORT is put in.
    SetStyle((GetStyle() & ~LVS_TYPEMASK) | LVS_REPORT);
    DWORD ex = LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | (checkBoxes ? LVS_EX_CHECKBOXES : 0);
    // The mask equals the styles, so this switches styles on and never off: a later call without
    // check boxes leaves existing ones in place.
    SetExtendedListViewStyle(ex, ex);
}

// A negative index appends the row and a negative groupId leaves the group unset. Returns the
// row's index or -1.
int CReportGrid::InsertRow(int index, const std::vector<std::wstring> &cells, LPARAM data, int groupId) const
{
    LVITEMW it = {};
    it.mask = LVIF_TEXT | LVIF_PARAM | (groupId >= 0 ? LVIF_GROUPID : 0);
    it.iItem = index < 0 ? GetItemCount() : index;
    it.pszText = const_cast<wchar_t *>(cells.empty() ? L"" : cells[0].c_str());
    it.lParam = data;
    it.iGroupId = groupId;
    int row = InsertItem(&it);
    if (row < 0)
        return -1;
    // Other cells can be set once the row exists, and at the index returned, which may differ from
    // the one asked for in a list that sorts itself.
    for (size_t c = 1; c < cells.size(); ++c)
        SetItemText(row, static_cast<int>(c), cells[c].c_str());
    return row;
}

std::vector<std::wstring> CReportGrid::GetRow(int index) const
{
    std::vector<std::wstring> row;
    int columns = GetColumnCount();
    for (int c = 0; c < columns; ++c)
        row.push_back(GetItemText(index, c));
    return row;
}

std::vector<int> CReportGrid::GetCheckedRows() const
{
    std::vector<int> rows;
    int n = GetItemCount();
    for (int i = 0; i < n; ++i)
        if (GetCheckState(i))
            rows.push_back(i);
    return rows;
}

void CReportGrid::SetAllChecks(bool checked) const
{
    // Index -1 addresses all rows in one message.
    SetItemState(-1, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1), LVIS_STATEIMAGEMASK);
}

int CReportGrid::CompareTextsLocale(const std::wstring &a, const std::wstring &b)
{
    return lstrcmpW(a.c_str(), b.c_str());
}

// Refuses a column outside the list. An empty `compare` falls back to CompareTextsLocale.
bool CReportGrid::SortByColumn(int column, bool ascending, CellTextCompare compare) const
{
    if (column < 0 || column >= GetColumnCount())
        return false;
    SortContext ctx = {m_hwnd, column, ascending, compare ? compare : CompareTextsLocale};
    bool ok = SortItemsEx(CompareByIndex, reinterpret_cast<LPARAM>(&ctx));
    SetSortMark(column, ascending);
    return ok;
}

void CReportGrid::SetSortMark(int column, bool ascending) const
{
    CSortHeaderCtrl(GetHeader()).SetSortMark(column, ascending);
}

int CReportGrid::GetSortMark(bool *ascending) const
{
    return CSortHeaderCtrl(GetHeader()).GetSortMark(ascending);
}

bool CReportGrid::AddGroup(int groupId, const wchar_t *header) const
{
    // Switched on with the first group, as groups do not show without group view.
    if (!IsGroupViewEnabled())
        EnableGroupView(true);
    LVGROUP g = {};
    g.cbSize = sizeof(g);
    g.mask = LVGF_HEADER | LVGF_GROUPID;
    g.pszHeader = const_cast<wchar_t *>(header);
    g.iGroupId = groupId;
    int before = GetGroupCount();
    // Success needs both a valid index and a higher group count, so an insertion that added
    // nothing is reported as false.
    return InsertGroup(-1, &g) >= 0 && GetGroupCount() > before;
}

bool CReportGrid::SetRowGroup(int index, int groupId) const
{
    LVITEMW it = {};
    it.mask = LVIF_GROUPID;
    it.iItem = index;
    it.iGroupId = groupId;
    return SetItem(&it);
}

int CReportGrid::GetRowGroup(int index) const
{
    LVITEMW it = {};
    it.mask = LVIF_GROUPID;
    it.iItem = index;
    return GetItem(&it) ? it.iGroupId : -1;
}

} // namespace ui
