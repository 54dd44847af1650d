/*
 * Wraps a tree view's messages in typed calls, so the control itself holds the texts, item data
 * and check states. A check box is a state image: index 1 is the empty box and index 2 the ticked
 * one. InsertItem, SetCheck and GetCheck share that numbering, and the methods for whole branches
 * are built on them by walking children and siblings. Create must come first, or a window must be
 * attached and given check boxes through SetupCheckBoxes.
 */
#include "ui/CheckTree.h"

namespace ui {

bool CCheckTree::Create(HWND parent, int id, const RECT &r, DWORD extraStyle)
{
    m_hwnd = CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, L"",
                             WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES |
                                 TVS_LINESATROOT | TVS_SHOWSELALWAYS | extraStyle,
                             r.left, r.top, r.right - r.left, r.bottom - r.top, parent, (HMENU)(INT_PTR)id,
                             GetModuleHandleW(nullptr), nullptr);
    if (!m_hwnd)
        return false;
    SetupCheckBoxes();
    return true;
}

void CCheckTree::SetupCheckBoxes() const
{
    SetStyle(GetStyle() | TVS_CHECKBOXES);
}

HTREEITEM CCheckTree::InsertItem(HTREEITEM parent, const wchar_t *text, LPARAM data, HTREEITEM after, int image) const
{
    TVINSERTSTRUCTW ins = {};
    ins.hParent = parent ? parent : TVI_ROOT;
    ins.hInsertAfter = after;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE;
    ins.item.pszText = const_cast<wchar_t *>(text);
    ins.item.lParam = data;
    ins.item.iImage = image;
    ins.item.iSelectedImage = image;
    // State image 1 gives the new item an empty box; index 0 would mean no state image, so no box
    // at all.
    ins.item.state = INDEXTOSTATEIMAGEMASK(1);
    ins.item.stateMask = TVIS_STATEIMAGEMASK;
    return (HTREEITEM)SendMsg(TVM_INSERTITEMW, 0, (LPARAM)&ins);
}

std::wstring CCheckTree::GetItemText(HTREEITEM item) const
{
    // Text beyond 1023 characters is cut, and a failed read leaves the buffer empty.
    wchar_t buffer[1024] = L"";
    TVITEMW tv = {};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = buffer;
    tv.cchTextMax = 1024;
    SendMsg(TVM_GETITEMW, 0, (LPARAM)&tv);
    return buffer;
}

bool CCheckTree::SetItemText(HTREEITEM item, const wchar_t *text) const
{
    TVITEMW tv = {};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = const_cast<wchar_t *>(text);
    return SendMsg(TVM_SETITEMW, 0, (LPARAM)&tv) != 0;
}

LPARAM CCheckTree::GetItemData(HTREEITEM item) const
{
    TVITEMW tv = {};
    tv.mask = TVIF_PARAM;
    tv.hItem = item;
    return SendMsg(TVM_GETITEMW, 0, (LPARAM)&tv) ? tv.lParam : 0;
}

bool CCheckTree::SetItemData(HTREEITEM item, LPARAM data) const
{
    TVITEMW tv = {};
    tv.mask = TVIF_PARAM;
    tv.hItem = item;
    tv.lParam = data;
    return SendMsg(TVM_SETITEMW, 0, (LPARAM)&tv) != 0;
}

bool CCheckTree::SetCheck(HTREEITEM item, bool checked) const
{
    TVITEMW tv = {};
    tv.mask = TVIF_STATE;
    tv.hItem = item;
    tv.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
    tv.stateMask = TVIS_STATEIMAGEMASK;
    return SendMsg(TVM_SETITEMW, 0, (LPARAM)&tv) != 0;
}

bool CCheckTree::GetCheck(HTREEITEM item) const
{
    // The state image index sits in bits 12 to 15, so a ticked item gives 0x2000, and 0x2000 >> 12
    // is 2.
    UINT state = (UINT)SendMsg(TVM_GETITEMSTATE, (WPARAM)item, TVIS_STATEIMAGEMASK);
    return (state >> 12) == 2;
}

void CCheckTree::SetCheckWithChildren(HTREEITEM item, bool checked) const
{
    SetCheck(item, checked);
    for (HTREEITEM child = GetChild(item); child; child = GetNextSibling(child))
        SetCheckWithChildren(child, checked);
}

bool CCheckTree::SortChildren(HTREEITEM item, bool recurse) const
{
    bool ok = SendMsg(TVM_SORTCHILDREN, FALSE, (LPARAM)item) != 0;
    if (recurse)
        for (HTREEITEM child = GetChild(item); child; child = GetNextSibling(child))
            if (GetChild(child))
                ok = SortChildren(child, true) && ok;
    return ok;
}

// The item itself isn't counted: a ticked item with three children, one of them ticked, gives 1.
int CCheckTree::CountChecked(HTREEITEM item) const
{
    int n = 0;
    bool whole = !item || item == TVI_ROOT;
    for (HTREEITEM child = whole ? GetRoot() : GetChild(item); child; child = GetNextSibling(child))
        n += (GetCheck(child) ? 1 : 0) + CountChecked(child);
    return n;
}

} // namespace ui
