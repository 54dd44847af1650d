// CSortListCtrl: a sortable report list with a tooltip per cell. Each item
// owns its column texts; a header click sorts by that column while sorting
// is enabled. Sizes ("12.5 MB"), whole numbers and dotted dates sort by value.
#pragma once
#include "ui/CSortHeaderCtrl.h"
#include "ui/SubclassedWindow.h"
#include <string>
#include <vector>

namespace ui {

class CSortListCtrl : public CSubclassedWindow {
public:
    ~CSortListCtrl() override;

    // Takes over a list view (from a template or created by the owner) and
    // applies the styles, the Explorer theme and the cell tooltips.
    bool Attach(HWND list);

    // The item takes ownership of its texts, one per column.
    bool SetItemTextArray(int index, std::vector<std::wstring> texts);
    const std::vector<std::wstring> *GetItemTextArray(int index) const;
    void FreeItemData(int index);
    void DeleteAllItems();

    void SortByColumn(int column, bool ascending, bool markHeader);
    int GetSortColumn() const { return m_sortColumn; }
    bool IsSortAscending() const { return m_ascending; }
    void EnableSort(bool enable) { m_sortEnabled = enable; }
    bool IsSortEnabled() const { return m_sortEnabled; }
    const CSortHeaderCtrl &Header() const { return m_header; }

    // The tooltip text of a cell; the base shows none.
    virtual void GetToolTipText(int item, int subItem, std::wstring &text) { text.clear(); }

    // The ordering of two cell texts (ascending); see the header comment.
    static int CompareTexts(const wchar_t *t1, const wchar_t *t2, bool ascending);
    static bool IsMegabyteSizeText(const wchar_t *text);

protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

private:
    struct ItemRecord {
        std::vector<std::wstring> texts;
        LPARAM reserved = 0;
    };
    ItemRecord *RecordOf(int index) const;
    static int CALLBACK CompareItems(LPARAM record1, LPARAM record2, LPARAM control);
    void ApplyExplorerTheme() const;
    void SetupToolTip();
    bool CellUnderCursor(int &item, int &subItem) const;
    bool OnColumnClick(int column);

    CSortHeaderCtrl m_header;
    int m_sortColumn = -1;
    bool m_ascending = true;
    std::wstring m_toolTipText;
    bool m_sortEnabled = false;
    bool m_toolTipsAndTheme = true;
    HWND m_toolTip = nullptr;
    int m_lastToolId = -1;
};

} // namespace ui
