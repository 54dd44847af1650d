/*
 * Carries selection, focus and scroll position of a virtual list across changes to its rows. For a
 * new snapshot, CaptureRowsState must run while control and rows still agree, and RestoreRowsState
 * once both hold the new rows; program keys link the two, since a reload brings other record
 * objects. Sorting keeps the same records, so there plain pointers are enough. Nothing is stored
 * here between calls.
 */
#include "inventory/ProgramRowsState.h"

#include "inventory/ProgramListModel.h"

#include <algorithm>
#include <set>

RowsState CaptureRowsState(ui::CListView view, const CProgramRows& rows)
{
    RowsState state;
    for (int i = view.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = view.GetNextItem(i, LVNI_SELECTED)) {
        if (const CInstalledAppData* record = rows.At(i))
            state.selected.push_back(ProgramKeyOf(*record));
        // Noted at the first selected row only, so a non-empty selection always comes with an
        // index of 0 or more, which RestoreRowsState relies on.
        if (state.selectedIndex < 0)
            state.selectedIndex = i;
    }
    if (const CInstalledAppData* focused = rows.At(view.GetNextItem(-1, LVNI_FOCUSED)))
        state.focused = ProgramKeyOf(*focused);
    if (const CInstalledAppData* top = rows.At(static_cast<int>(view.SendMsg(LVM_GETTOPINDEX))))
        state.top = ProgramKeyOf(*top);
    return state;
}

void RestoreRowsState(ui::CListView view, const CProgramRows& rows, const RowsState& state, bool moveVanished)
{
    const bool report = (view.GetStyle() & LVS_TYPEMASK) == LVS_REPORT;
    std::set<std::wstring> selected(state.selected.begin(), state.selected.end());
    int top = -1, focused = -1, firstSelected = -1;
    // Index -1 addresses all items, so old marks do not stay behind on rows that now show other
    // programs.
    view.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    for (int i = 0; i < rows.Count(); ++i) {
        const std::wstring key = ProgramKeyOf(*rows.At(i));
        if (selected.count(key)) {
            view.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
            firstSelected = firstSelected < 0 ? i : firstSelected;
        }
        if (key == state.focused)
            focused = i;
        if (key == state.top)
            top = i;
    }
    if (firstSelected < 0 && !state.selected.empty() && moveVanished && rows.Count() > 0) {
        // The index is held to the last row: with 9 remembered and 8 rows left, row 7 is selected.
        // Focus moves along.
        firstSelected = std::min(state.selectedIndex, rows.Count() - 1);
        view.SetItemState(firstSelected, LVIS_SELECTED, LVIS_SELECTED);
        focused = firstSelected;
    }
    if (focused >= 0)
        view.SetItemState(focused, LVIS_FOCUSED, LVIS_FOCUSED);
    // In report view LVM_SCROLL counts pixels, so the distance in rows is multiplied by the height
    // of one row: from top row 10 to 40 at 18 pixels it scrolls 540. Other views only bring the
    // first selected row into sight.
    if (top >= 0 && report) {
        RECT row = {};
        ListView_GetItemRect(view.Handle(), 0, &row, LVIR_BOUNDS);
        const int now = static_cast<int>(view.SendMsg(LVM_GETTOPINDEX));
        view.SendMsg(LVM_SCROLL, 0, (top - now) * (row.bottom - row.top));
    } else if (firstSelected >= 0) {
        view.EnsureVisible(firstSelected);
    }
}

// A virtual list selects by index: the selection is taken off before the
// rows move and put back on the same programs after.
void SortRowsKeepingSelection(ui::CListView control, CProgramRows& rows, int column, bool ascending,
                              const CProgramRows::CellText& key, CProgramRows::KeyOrder order)
{
    std::vector<const CInstalledAppData*> selected;
    for (int i = control.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = control.GetNextItem(i, LVNI_SELECTED))
        selected.push_back(rows.At(i));
    const CInstalledAppData* focused = rows.At(control.GetNextItem(-1, LVNI_FOCUSED));
    // The selection must be read before this call, as the indexes name other programs afterwards.
    rows.Sort(column, ascending, key, order);
    if (!selected.empty() || focused) {
        control.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        for (const CInstalledAppData* record : selected)
            control.SetItemState(rows.IndexOf(record), LVIS_SELECTED, LVIS_SELECTED);
        if (focused)
            control.SetItemState(rows.IndexOf(focused), LVIS_FOCUSED, LVIS_FOCUSED);
    }
    // The control holds no texts and cannot notice the new order, so it must be told to repaint.
    InvalidateRect(control.Handle(), nullptr, FALSE);
}

// Typing in a list jumps to the next program whose name starts so.
int FindTypedRow(const CProgramRows& rows, const NMLVFINDITEMW& find)
{
    if (!(find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) || !find.lvfi.psz || rows.Count() == 0)
        return -1;
    const size_t length = wcslen(find.lvfi.psz);
    const bool partial = (find.lvfi.flags & LVFI_PARTIAL) != 0;
    const int start = find.iStart < 0 || find.iStart >= rows.Count() ? 0 : find.iStart;
    for (int step = 0; step < rows.Count(); ++step) {
        const int index = (start + step) % rows.Count();
        // Reaching index 0 after the first step means the search passed the end. From row 3 of 5
        // it tries 3 and 4, then 0 to 2 only with LVFI_WRAP.
        if (step > 0 && index == 0 && !(find.lvfi.flags & LVFI_WRAP))
            break;
        const std::wstring& name = rows.At(index)->m_strDisplayName;
        // A partial search compares just the typed length, so "ca" finds "Calendar"; otherwise the
        // whole name must match. Both ignore case.
        const bool match = partial ? _wcsnicmp(name.c_str(), find.lvfi.psz, length) == 0
                                   : _wcsicmp(name.c_str(), find.lvfi.psz) == 0;
        if (match)
            return index;
    }
    return -1;
}
