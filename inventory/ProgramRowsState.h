// What the user has in one programs control (selection, focus, the first row
// on screen), kept by program key so that it survives a new snapshot of the
// list; and the row work of a virtual list that needs no view: sorting with
// the selection kept, and the typed-name search.
#pragma once

#include "inventory/ProgramRows.h"
#include "ui/ListView.h"

#include <commctrl.h>

#include <string>
#include <vector>

struct RowsState
{
    std::vector<std::wstring> selected;
    std::wstring focused;
    std::wstring top;
    // The first selected row's index, where a vanished selection goes.
    int selectedIndex = -1;
};

RowsState CaptureRowsState(ui::CListView view, const CProgramRows& rows);
// Puts the state back on the control's (new) rows. When every selected
// program has gone and moveVanished is set, the row now at the first
// selected index is selected instead.
void RestoreRowsState(ui::CListView view, const CProgramRows& rows, const RowsState& state, bool moveVanished);

// Sorts the rows; the selected and focused programs stay so.
void SortRowsKeepingSelection(ui::CListView view, CProgramRows& rows, int column, bool ascending,
                              const CProgramRows::CellText& key, CProgramRows::KeyOrder order);

// Typing in a list jumps to the next program whose name starts so; -1 none.
int FindTypedRow(const CProgramRows& rows, const NMLVFINDITEMW& find);
