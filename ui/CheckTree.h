// CCheckTree: the tree-view common control with a check box per item.
#pragma once
#include "ui/Window.h"
#include <commctrl.h>
#include <string>

namespace ui {

class CCheckTree : public CWindow {
public:
    using CWindow::CWindow;

    bool Create(HWND parent, int id, const RECT &r, DWORD extraStyle = 0);
    // Adds the check boxes to a tree view from a template (the style has to be
    // set after creation for the tree to build its state images).
    void SetupCheckBoxes() const;

    HTREEITEM InsertItem(HTREEITEM parent, const wchar_t *text, LPARAM data = 0,
                         HTREEITEM after = TVI_LAST, int image = 0) const;
    bool DeleteItem(HTREEITEM item) const { return SendMsg(TVM_DELETEITEM, 0, (LPARAM)item) != 0; }
    bool DeleteAllItems() const { return SendMsg(TVM_DELETEITEM, 0, (LPARAM)TVI_ROOT) != 0; }
    int GetCount() const { return (int)SendMsg(TVM_GETCOUNT); }

    HTREEITEM GetNextItem(HTREEITEM item, UINT code) const
        { return (HTREEITEM)SendMsg(TVM_GETNEXTITEM, code, (LPARAM)item); }
    HTREEITEM GetRoot() const { return GetNextItem(nullptr, TVGN_ROOT); }
    HTREEITEM GetChild(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
    HTREEITEM GetNextSibling(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
    HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
    HTREEITEM GetSelection() const { return GetNextItem(nullptr, TVGN_CARET); }
    bool Select(HTREEITEM item) const { return SendMsg(TVM_SELECTITEM, TVGN_CARET, (LPARAM)item) != 0; }
    bool Expand(HTREEITEM item, UINT code = TVE_EXPAND) const
        { return SendMsg(TVM_EXPAND, code, (LPARAM)item) != 0; }

    std::wstring GetItemText(HTREEITEM item) const;
    bool SetItemText(HTREEITEM item, const wchar_t *text) const;
    LPARAM GetItemData(HTREEITEM item) const;
    bool SetItemData(HTREEITEM item, LPARAM data) const;

    bool SetCheck(HTREEITEM item, bool checked) const;
    bool GetCheck(HTREEITEM item) const;
    // Sets the item and every item below it.
    void SetCheckWithChildren(HTREEITEM item, bool checked) const;
    // The number of checked items below `item` (TVI_ROOT or null: the whole tree).
    int CountChecked(HTREEITEM item) const;

    // Sorts the children of `item` by text; with `recurse` every level below
    // too (done level by level: not every tree view honours the flag).
    bool SortChildren(HTREEITEM item, bool recurse = false) const;
    bool SortChildrenCB(const TVSORTCB *sort, bool recurse = false) const
        { return SendMsg(TVM_SORTCHILDRENCB, recurse, (LPARAM)sort) != 0; }
    HTREEITEM HitTest(TVHITTESTINFO *info) const { return (HTREEITEM)SendMsg(TVM_HITTEST, 0, (LPARAM)info); }
    HIMAGELIST SetImageList(HIMAGELIST list, int which) const
        { return (HIMAGELIST)SendMsg(TVM_SETIMAGELIST, which, (LPARAM)list); }
};

} // namespace ui
