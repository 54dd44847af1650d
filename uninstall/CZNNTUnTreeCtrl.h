// CZNNTUnTreeCtrl: the checked tree of the leftover registry page. Checking
// an item checks everything below it; unchecking also unchecks its
// ancestors. A click shows the item's registry path in the page's path edit;
// the space key toggles the focused item; a right click opens the page's
// context menu. Every item carries a RegTreeItemData that the tree owns once
// attached.
//
// The operations on the items (exclusions, deletion, export) work on any
// tree view holding such items, so they are tested without the page.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/CheckTree.h"
#include "ui/SubclassedWindow.h"
#include "uninstall/LeftoverFiles.h"
#include "uninstall/LeftoverRegistry.h"

class CIniData;
class HtmlExportFile;

// Context commands of the tree, handled by the page.
enum : int
{
    ID_REGTREE_EXPAND_ALL = 8691,
    ID_REGTREE_COLLAPSE_ALL = 8692,
    ID_REGTREE_EXPAND_KEY = 8693,
    ID_REGTREE_COLLAPSE_KEY = 8694,
    ID_REGTREE_OPEN_REGEDIT = 8695,
    ID_REGTREE_EXCLUDE = 8696,
    ID_REGTREE_DELETE_KEY = 8697,
    ID_REGTREE_MARK_CREATED = 8698,
    ID_REGTREE_EXPORT = 8699,
};

class CZNNTUnTreeCtrl : public ui::CSubclassedWindow
{
public:
    ~CZNNTUnTreeCtrl() override;

    // The four item icons (IDI_REGTREE_... of the module), each loaded at 32 x the DPI factor and kept as a
    // 16 x factor picture, and the indent that holds the scaled expand
    // buttons; false when an icon is missing.
    bool LoadItemIcons(HINSTANCE module);

    // The page's custom drawing (NM_CUSTOMDRAW of the tree): red text for an
    // excluded key and for every value of one; after an item is painted, its
    // expand button drawn to the DPI factor. Gives the notification's result.
    LRESULT OnCustomDraw(NMTVCUSTOMDRAW* draw) const;
    // Whether the item's text is drawn red.
    bool IsDrawnRed(HTREEITEM item) const;
    // The cell of the item's expand button in client coordinates; false when
    // the item shows none (no buttons style, no children, scrolled away).
    bool ExpandButtonCell(HTREEITEM item, RECT& cell) const;
    // Round expand button centred in the cell: a box of 1 x factor grown by
    // 4 x factor on every side, a circle 2 x factor beyond it, the minus
    // stroke and, while collapsed, the plus stroke, inset 2 x factor.
    static void DrawExpandButton(HDC dc, const RECT& cell, bool expanded, double factor);
    static const COLORREF kButtonColour = RGB(70, 110, 160);
    static const COLORREF kButtonStrokeColour = RGB(255, 255, 255);
    // A text of 261 characters or more is cut to its first 260.
    HTREEITEM InsertItemClipped(const std::wstring& text, HTREEITEM parent) const;
    // Takes ownership of the record.
    void SetItemRecord(HTREEITEM item, RegTreeItemData* record) const;
    RegTreeItemData* Record(HTREEITEM item) const;
    void SetBold(HTREEITEM item, bool bold) const;
    bool IsBold(HTREEITEM item) const;
    void SetImage(HTREEITEM item, int image) const;

    bool GetCheck(HTREEITEM item) const;
    void SetCheck(HTREEITEM item, bool checked) const;
    void SetCheckRecursive(HTREEITEM item, bool checked) const;
    bool AnyChecked(HTREEITEM item) const;
    void ExpandRecursive(HTREEITEM item) const;
    void CollapseRecursive(HTREEITEM item) const;
    // Expands every item, newly shown ones too, and scrolls to the root.
    void ExpandAll() const;
    void CollapseAll() const;

    // The registry path of the item: its own text for the root and keys,
    // after its ancestors' texts, the root's text left out.
    std::wstring ItemPath(HTREEITEM item) const;
    // The registry name of a key item (its text, unless a note was added).
    std::wstring KeyNameOf(HTREEITEM item) const;
    // The item stays listed, unchecked, and its label says the guard refused
    // it ("protected: not deleted") and why.
    void MarkRefused(HTREEITEM item, const std::wstring& reason) const;
    // Frees the records of the item and everything below it, then deletes it.
    void DeleteItemAndRecords(HTREEITEM item) const;
    void DeleteChildrenAndRecords(HTREEITEM item) const;
    void FreeAllRecords() const;

    // Keys of state 1 and values, as the counters show them.
    void CountItems(int& keys, int& values) const;

    // Marks the items that the pattern's components match, level by level
    // from the root ("My Computer" in front); at the last level, with remove,
    // deletes them.
    void ApplyRegExclude(const std::wstring& pattern, bool remove, const CIniData* texts) const;
    // The item (and its ancestors) excluded, its direct values too.
    void MarkExcluded(HTREEITEM item) const;

    // Deletes the registry keys and values of the checked items and removes
    // from the tree what was deleted or was already gone; what the registry
    // refused stays, checked. What the deletion guard refused stays,
    // unchecked and marked as protected, with nothing inside it deleted.
    void DeleteCheckedItems() const;
    // The registry deletion of one item and everything below it. TRUE when
    // the item is gone from the registry, or was only a path to items that
    // are all gone.
    // insideKept: the item lies in a found key the guard keeps.
    bool DeleteItemFromRegistry(HTREEITEM item, const std::wstring& parentPath, bool insideKept) const;
    // One checked item's outcome in the report's registry rows.
    void CountRow(int DeleteOutcomes::*outcome) const;

    // Rows of the HTML export: every bold item, keys and values.
    void WriteHtmlRows(HtmlExportFile& file) const;

    // Set by the page.
    CIniData* m_pLangTexts = nullptr;
    // Counts what the deletions removed and what the guard refused; may be
    // null.
    DeleteReport* m_pReport = nullptr;
    // The scanned program, for the guard's questions while deleting.
    RegistryScope m_scope;
    HWND m_pathEdit = nullptr;
    // Told after the user checked or unchecked the root item.
    std::function<void(bool checked)> m_onRootChecked;
    HTREEITEM m_clickedItem = nullptr;
    std::wstring m_selectedPath;

protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;

private:
    HIMAGELIST m_icons = nullptr;
    HTREEITEM Next(HTREEITEM item, UINT code) const;
    // Visits every item, depth first; its children are listed before the visit,
    // so the visit may free its record.
    void ForEachItem(const std::function<void(HTREEITEM)>& visit) const;
    void ShowPathOf(HTREEITEM item);
    void ShowContextMenu(POINT screen);
    void MatchRegExcludeLevel(HTREEITEM item, const std::vector<std::wstring>& components, size_t level,
                              bool remove) const;
    bool DeleteCheckedBelow(HTREEITEM item, const std::wstring& parentPath) const;
    void WriteHtmlRowsOf(HTREEITEM item, const std::wstring& parentPath, HtmlExportFile& file) const;
};
