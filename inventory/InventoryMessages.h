// Messages by which the enumeration of installed programs tells the
// installed-programs view about each record. Sent with SendMessageW,
// wParam 0, lParam the CInstalledAppData*.
#pragma once

#include <windows.h>

// A record was appended: show it in the icon and list views.
constexpr UINT UM_ADD_LIST_ITEM = WM_USER + 5;
// A record was appended: show it in the details grid.
constexpr UINT UM_ADD_GRID_ROW = WM_USER + 9;
// A listed record is about to be deleted because a new one replaces it.
constexpr UINT UM_REMOVE_PROGRAM = WM_USER + 65;
// Records appended, handed over together (wParam 1 grid, 0 list; lParam a
// const std::vector<CInstalledAppData*>*): the loader's relay and the
// fillers send these instead of one message per record.
constexpr UINT UM_ADD_PROGRAM_BATCH = WM_USER + 69;
