// CListView: the list-view common control; one method per message.
#pragma once
#include "ui/Window.h"
#include <commctrl.h>

namespace ui {

// Wraps a list-view handle and turns calls into messages to it, holding no copy of rows or
// columns. The inherited constructors let a temporary object be put round an existing handle.
// Methods are const because they change the control, not the object, and results are mostly the
// control's own, with -1 for an index that was not found or made.
class CListView : public CWindow {
public:
    using CWindow::CWindow;

    // Takes edges, not a size: {10, 20, 210, 120} gives a control 200 wide and 100 high at (10,
    // 20) in the parent's client area. WS_CHILD is added to the caller's style.
    bool Create(HWND parent, int id, DWORD style, const RECT &r)
    {
        m_hwnd = ::CreateWindowExW(0, WC_LISTVIEWW, L"", style | WS_CHILD, r.left, r.top, r.right - r.left,
                                   r.bottom - r.top, parent, (HMENU)(INT_PTR)id, ::GetModuleHandleW(nullptr), nullptr);
        return m_hwnd != nullptr;
    }

    // Changes the styles named in `mask` and returns the previous ones. A mask of 0 makes `style`
    // replace the whole set.
    DWORD SetExtendedListViewStyle(DWORD mask, DWORD style) const
        { return (DWORD)SendMsg(LVM_SETEXTENDEDLISTVIEWSTYLE, mask, style); }
    DWORD GetExtendedListViewStyle() const { return (DWORD)SendMsg(LVM_GETEXTENDEDLISTVIEWSTYLE); }
    // Returns the image list that was replaced, or null if there was none.
    HIMAGELIST SetImageList(HIMAGELIST list, int which) const
        { return (HIMAGELIST)SendMsg(LVM_SETIMAGELIST, which, (LPARAM)list); }
    HWND GetHeader() const { return (HWND)SendMsg(LVM_GETHEADER); }

    int InsertColumn(int index, const LVCOLUMNW *col) const
        { return (int)SendMsg(LVM_INSERTCOLUMNW, index, (LPARAM)col); }
    int InsertColumn(int index, const wchar_t *caption, int width, int format = LVCFMT_LEFT) const
    {
        LVCOLUMNW c = {};
        c.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
        c.fmt = format;
        c.cx = width;
        // The structure also serves for reading, so its text pointer is not const; inserting
        // merely reads the caption.
        c.pszText = const_cast<wchar_t *>(caption);
        return InsertColumn(index, &c);
    }
    bool DeleteColumn(int index) const { return SendMsg(LVM_DELETECOLUMN, index) != 0; }
    // The list view has no message for its column count, so its header control is asked.
    int GetColumnCount() const { return (int)::SendMessageW(GetHeader(), HDM_GETITEMCOUNT, 0, 0); }
    int GetColumnWidth(int index) const { return (int)SendMsg(LVM_GETCOLUMNWIDTH, index); }
    bool SetColumnWidth(int index, int width) const { return SendMsg(LVM_SETCOLUMNWIDTH, index, width) != 0; }

    int InsertItem(const LVITEMW *item) const { return (int)SendMsg(LVM_INSERTITEMW, 0, (LPARAM)item); }
    int InsertItem(int index, const wchar_t *text, LPARAM param = 0, int image = I_IMAGECALLBACK) const
    {
        LVITEMW it = {};
        // I_IMAGECALLBACK as the default means that no image was given: the flag is left out and
        // iImage is ignored. Pass an LVITEMW to the other overload to ask for a real image
        // callback.
        it.mask = LVIF_TEXT | LVIF_PARAM | (image != I_IMAGECALLBACK ? LVIF_IMAGE : 0);
        it.iItem = index;
        it.pszText = const_cast<wchar_t *>(text);
        it.lParam = param;
        it.iImage = image;
        return InsertItem(&it);
    }
    bool SetItem(const LVITEMW *item) const { return SendMsg(LVM_SETITEMW, 0, (LPARAM)item) != 0; }
    bool GetItem(LVITEMW *item) const { return SendMsg(LVM_GETITEMW, 0, (LPARAM)item) != 0; }
    bool SetItemText(int index, int subItem, const wchar_t *text) const
    {
        LVITEMW it = {};
        it.iSubItem = subItem;
        it.pszText = const_cast<wchar_t *>(text);
        // The row travels in the message's first argument and the column in iSubItem, so neither
        // iItem nor mask is needed. Column 0 is the item's own text.
        return SendMsg(LVM_SETITEMTEXTW, index, (LPARAM)&it) != 0;
    }
    std::wstring GetItemText(int index, int subItem) const
    {
        // The buffer includes the terminator, so at most 1023 characters come back and longer text
        // is cut. The message returns the length copied, to which the string is trimmed: "abc"
        // leaves 3 characters.
        std::wstring s(1024, L'\0');
        LVITEMW it = {};
        it.iSubItem = subItem;
        it.pszText = &s[0];
        it.cchTextMax = static_cast<int>(s.size());
        s.resize((size_t)SendMsg(LVM_GETITEMTEXTW, index, (LPARAM)&it));
        return s;
    }
    LPARAM GetItemData(int index) const
    {
        LVITEMW it = {};
        it.mask = LVIF_PARAM;
        it.iItem = index;
        // 0 also stands for a failed read, so it cannot be told from a stored 0.
        return GetItem(&it) ? it.lParam : 0;
    }
    bool SetItemData(int index, LPARAM data) const
    {
        LVITEMW it = {};
        it.mask = LVIF_PARAM;
        it.iItem = index;
        it.lParam = data;
        return SetItem(&it);
    }
    int FindItemByData(LPARAM data) const
    {
        LVFINDINFOW fi = {};
        fi.flags = LVFI_PARAM;
        fi.lParam = data;
        // Starting at -1 searches from the first row; when several rows hold the same value the
        // first is found, and -1 means none.
        return (int)SendMsg(LVM_FINDITEMW, (WPARAM)-1, (LPARAM)&fi);
    }
    bool DeleteItem(int index) const { return SendMsg(LVM_DELETEITEM, index) != 0; }
    bool DeleteAllItems() const { return SendMsg(LVM_DELETEALLITEMS) != 0; }
    int GetItemCount() const { return (int)SendMsg(LVM_GETITEMCOUNT); }

    // Changes the state bits in `mask` and leaves the others alone. An index of -1 applies the
    // change to every row.
    bool SetItemState(int index, UINT state, UINT mask) const
    {
        LVITEMW it = {};
        it.state = state;
        it.stateMask = mask;
        return SendMsg(LVM_SETITEMSTATE, index, (LPARAM)&it) != 0;
    }
    UINT GetItemState(int index, UINT mask) const { return (UINT)SendMsg(LVM_GETITEMSTATE, index, mask); }
    // The check box is a state image, numbered from 1 in bits 12 to 15: 1 (0x1000) is unchecked
    // and 2 (0x2000) is checked.
    bool SetCheckState(int index, bool checked) const
        { return SetItemState(index, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1), LVIS_STATEIMAGEMASK); }
    bool GetCheckState(int index) const { return ((GetItemState(index, LVIS_STATEIMAGEMASK) >> 12) - 1) > 0; }
    int GetSelectedCount() const { return (int)SendMsg(LVM_GETSELECTEDCOUNT); }
    int GetNextItem(int start, UINT flags) const { return (int)SendMsg(LVM_GETNEXTITEM, start, flags); }
    // The search begins after `start`, so begin with -1 and pass each result back. With rows 2 and
    // 5 selected the results are 2, 5 and then -1.
    int GetNextSelectedItem(int start) const { return GetNextItem(start, LVNI_SELECTED); }
    // The caller fills in `pt` in client coordinates; the row and column found are written into
    // the same structure.
    int SubItemHitTest(LVHITTESTINFO *info) const { return (int)SendMsg(LVM_SUBITEMHITTEST, 0, (LPARAM)info); }
    bool GetSubItemRect(int index, int subItem, int code, RECT *r) const
    {
        // The message reads its request from the rectangle, the column in `top` and the LVIR_ code
        // in `left`, then overwrites it with the answer.
        r->top = subItem;
        r->left = code;
        return SendMsg(LVM_GETSUBITEMRECT, index, (LPARAM)r) != 0;
    }
    bool EnsureVisible(int index) const { return SendMsg(LVM_ENSUREVISIBLE, index, FALSE) != 0; }

    // The comparison receives the two rows' lParam values, so they must be enough to order the
    // rows.
    bool SortItems(PFNLVCOMPARE compare, LPARAM param) const
        { return SendMsg(LVM_SORTITEMS, param, (LPARAM)compare) != 0; }
    // Here the comparison receives the rows' current indexes instead, so it can read their texts.
    // A comparison written for one of these two methods does not suit the other.
    bool SortItemsEx(PFNLVCOMPARE compare, LPARAM param) const
        { return SendMsg(LVM_SORTITEMSEX, param, (LPARAM)compare) != 0; }

    // Returns 1 when the setting changed, 0 when it was already so and -1 on failure, so test the
    // sign and not just for non-zero.
    LRESULT EnableGroupView(bool enable) const { return SendMsg(LVM_ENABLEGROUPVIEW, enable); }
    bool IsGroupViewEnabled() const { return SendMsg(LVM_ISGROUPVIEWENABLED) != 0; }
    // An index of -1 appends the group; the caller must have set cbSize and the mask.
    int InsertGroup(int index, const LVGROUP *group) const
        { return (int)SendMsg(LVM_INSERTGROUP, index, (LPARAM)group); }
    int GetGroupCount() const { return (int)SendMsg(LVM_GETGROUPCOUNT); }
    bool HasGroup(int groupId) const { return SendMsg(LVM_HASGROUP, groupId) != 0; }
    void RemoveAllGroups() const { SendMsg(LVM_REMOVEALLGROUPS); }
};

} // namespace ui
