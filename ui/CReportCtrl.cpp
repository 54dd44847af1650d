/*
 * Each row's lParam holds a heap record that callers never see: SetItem and GetItem swap the
 * caller's own value in and out of the record's data field. InsertItem allocates the record, and
 * FreeRecords deletes the records while the rows can still be read: before the rows are cleared,
 * on WM_DESTROY, or in the destructor if the window still lives. Mouse presses pass through
 * HandleClick, which lets the list act first and then compares check states to learn whether a box
 * changed.
 */
#include "ui/CReportCtrl.h"
#include "ui/ListCheckBoxes.h"
#include "ui/ListView.h"

namespace ui {

namespace {

// Part of every extended-style write here, because a write with mask -1 clears whatever it leaves
// out.
const DWORD kAlwaysExStyle = LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES;

// The type bits are cleared before LVS_REPORT is added because they form a number, not flags:
// LVS_SMALLICON (2) or-ed with LVS_REPORT (1) would give 3, which is LVS_LIST.
DWORD ReportStyle(DWORD style)
{
    return (style & ~(LVS_TYPEMASK | LVS_EDITLABELS | LVS_NOSCROLL)) | WS_CHILD | WS_VISIBLE | WS_VSCROLL |
           WS_HSCROLL | LVS_REPORT;
}

} // namespace

CReportCtrl::~CReportCtrl()
{
    // After WM_DESTROY the records are already gone and there are no rows left to read them from.
    if (IsWindow())
        FreeRecords();
}

bool CReportCtrl::Attach(HWND list)
{
    if (!Subclass(list))
        return false;
    SetStyle(ReportStyle(static_cast<DWORD>(GetStyle())));
    // Mask -1 replaces all extended styles, check boxes included, so SetCheckboxes has to come
    // after Attach.
    SendMsg(LVM_SETEXTENDEDLISTVIEWSTYLE, (WPARAM)-1, kAlwaysExStyle);
    return true;
}

bool CReportCtrl::Create(HWND parent, int id, const RECT &r, DWORD style)
{
    HWND list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"", ReportStyle(style), r.left, r.top,
                                r.right - r.left, r.bottom - r.top, parent, (HMENU)(INT_PTR)id,
                                GetModuleHandleW(nullptr), nullptr);
    if (!list || !Subclass(list))
        return false;
    SendMsg(LVM_SETEXTENDEDLISTVIEWSTYLE, kAlwaysExStyle, kAlwaysExStyle);
    return true;
}

void CReportCtrl::SetCheckboxes() const
{
    // The current styles are read first, since the write below replaces the whole set.
    DWORD ex = (DWORD)SendMsg(LVM_GETEXTENDEDLISTVIEWSTYLE) | LVS_EX_CHECKBOXES | kAlwaysExStyle;
    SendMsg(LVM_SETEXTENDEDLISTVIEWSTYLE, (WPARAM)-1, ex);
}

void CReportCtrl::PlaceCheckBoxes(int rowHeight, int gap) const
{
    PlaceListCheckBoxes(m_hwnd, rowHeight, gap);
}

int CReportCtrl::ColumnCount() const
{
    return (int)::SendMessageW((HWND)SendMsg(LVM_GETHEADER), HDM_GETITEMCOUNT, 0, 0);
}

CReportCtrl::ItemRecord *CReportCtrl::RecordOf(int index) const
{
    return reinterpret_cast<ItemRecord *>(CListView(m_hwnd).GetItemData(index));
}

int CReportCtrl::InsertColumn(int width)
{
    LVCOLUMNW c = {};
    c.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    c.fmt = LVCFMT_LEFT;
    c.cx = width;
    c.pszText = const_cast<wchar_t *>(L"");
    // The 0 is the wanted index, so a new column goes in front of those already there.
    int column = (int)SendMsg(LVM_INSERTCOLUMNW, 0, (LPARAM)&c);
    if (column < 0)
        return -1;
    int n = GetItemCount();
    for (int i = 0; i < n; ++i)
        if (ItemRecord *rec = RecordOf(i)) {
            // Colours are inserted at the column's own index, so those of the existing columns
            // move along with their columns.
            rec->textColors.insert(rec->textColors.begin() + column, GetSysColor(COLOR_WINDOWTEXT));
            rec->backColors.insert(rec->backColors.begin() + column, GetSysColor(COLOR_WINDOW));
        }
    return column;
}

int CReportCtrl::InsertItem(int index, const wchar_t *text, int image)
{
    auto *rec = new ItemRecord;
    int columns = ColumnCount();
    // A list without columns still gets one colour, so the vectors are never empty.
    rec->textColors.assign(columns > 0 ? columns : 1, GetSysColor(COLOR_WINDOWTEXT));
    rec->backColors.assign(columns > 0 ? columns : 1, GetSysColor(COLOR_WINDOW));
    LVITEMW it = {};
    it.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    it.iItem = index;
    it.pszText = const_cast<wchar_t *>(text);
    it.iImage = image;
    it.lParam = reinterpret_cast<LPARAM>(rec);
    int row = (int)SendMsg(LVM_INSERTITEMW, 0, (LPARAM)&it);
    // The list did not take the record, so it is freed here. On success the row can differ from
    // the index asked for: index 100 in a list of three rows gives row 3.
    if (row < 0)
        delete rec;
    return row;
}

bool CReportCtrl::SetItem(const LVITEMW *item) const
{
    LVITEMW copy = *item;
    if (copy.mask & LVIF_PARAM) {
        // The caller's value goes into the record; the record stays the lParam.
        ItemRecord *rec = RecordOf(copy.iItem);
        // A row without a record fails before any other field is written.
        if (!rec)
            return false;
        rec->data = copy.lParam;
        // Leaving LVIF_PARAM set would overwrite the record pointer with the caller's value. If
        // nothing else was asked for, the work is done.
        copy.mask &= ~LVIF_PARAM;
        if (!copy.mask)
            return true;
    }
    return SendMsg(LVM_SETITEMW, 0, (LPARAM)&copy) != 0;
}

bool CReportCtrl::GetItem(LVITEMW *item) const
{
    if (!SendMsg(LVM_GETITEMW, 0, (LPARAM)item))
        return false;
    // The list has just returned the record pointer; the caller gets the value stored through
    // SetItem, or 0.
    if (item->mask & LVIF_PARAM) {
        auto *rec = reinterpret_cast<ItemRecord *>(item->lParam);
        item->lParam = rec ? rec->data : 0;
    }
    return true;
}

bool CReportCtrl::SetItemText(int index, int subItem, const wchar_t *text) const
{
    LVITEMW it = {};
    it.iSubItem = subItem;
    it.pszText = const_cast<wchar_t *>(text);
    return SendMsg(LVM_SETITEMTEXTW, index, (LPARAM)&it) != 0;
}

bool CReportCtrl::SetItemCheck(int index, bool checked) const
{
    LVITEMW it = {};
    // State image 1 is the empty box and 2 the checked one, kept from bit 12 up: checked gives
    // 0x2000. Index -1 would set every row.
    it.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
    it.stateMask = LVIS_STATEIMAGEMASK;
    return SendMsg(LVM_SETITEMSTATE, index, (LPARAM)&it) != 0;
}

bool CReportCtrl::GetItemCheck(int index) const
{
    UINT state = (UINT)SendMsg(LVM_GETITEMSTATE, index, LVIS_STATEIMAGEMASK);
    // 0x2000 gives 2 - 1 = 1, checked; 0x1000 gives 0, unchecked; no state image gives -1. The
    // cast to int keeps that -1 from turning into a large unsigned number.
    return (int)(state >> 12) - 1 > 0;
}

bool CReportCtrl::HasCheckedItems() const
{
    int n = GetItemCount();
    for (int i = 0; i < n; ++i)
        if (GetItemCheck(i))
            return true;
    return false;
}

void CReportCtrl::FreeRecords()
{
    int n = GetItemCount();
    CListView list(m_hwnd);
    for (int i = 0; i < n; ++i)
        if (ItemRecord *rec = RecordOf(i)) {
            delete rec;
            // Clearing the pointer lets a second pass, such as WM_DESTROY after DeleteAllItems,
            // skip the row.
            list.SetItemData(i, 0);
        }
}

int CReportCtrl::DeleteAllItems()
{
    int count = GetItemCount();
    // Must precede LVM_DELETEALLITEMS, after which no row leads to its record.
    FreeRecords();
    LockWindowUpdate(m_hwnd);
    SendMsg(LVM_DELETEALLITEMS);
    LockWindowUpdate(nullptr);
    return count;
}

bool CReportCtrl::HandleClick(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    LVHITTESTINFO hit = {};
    hit.pt = {(short)LOWORD(l), (short)HIWORD(l)};
    int item = (int)SendMsg(LVM_SUBITEMHITTEST, 0, (LPARAM)&hit);
    // The state has to be read before the default handling, which is what toggles the box.
    bool before = item >= 0 && GetItemCheck(item);
    result = DefaultProc(msg, w, l);
    // The default handling notifies the parent, which may destroy the list, so the window is
    // tested again before use. The click is already handled, hence true even when nothing changed.
    if (item < 0 || !IsWindow() || GetItemCheck(item) == before)
        return true;
    // Index -1 deselects every row first; then the clicked one alone is selected and focused.
    LVITEMW it = {};
    it.stateMask = LVIS_SELECTED;
    SendMsg(LVM_SETITEMSTATE, (WPARAM)-1, (LPARAM)&it);
    it.state = LVIS_SELECTED | LVIS_FOCUSED;
    it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMsg(LVM_SETITEMSTATE, item, (LPARAM)&it);
    ::SendMessageW(GetParent(), WM_REPORT_CHECK_CHANGED, item, msg);
    return true;
}

bool CReportCtrl::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        return HandleClick(msg, w, l, result);
    case WM_KEYDOWN:
        // The space bar never toggles a check box here.
        if (w == VK_SPACE) {
            result = 0;
            return true;
        }
        return false;
    case WM_CHAR:
        // The same key press also arrives as a character, which the list would otherwise take for
        // its type-ahead search.
        if (w == L' ') {
            result = 0;
            return true;
        }
        return false;
    case WM_DESTROY:
        // The rows still exist at this point; false lets the list go on with its own cleanup.
        FreeRecords();
        return false;
    }
    return false;
}

} // namespace ui
