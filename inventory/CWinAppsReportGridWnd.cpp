/*
 * Shows a popup menu for the report grid's header and carries out the chosen command. OnMessage
 * catches the context menu request, TrackColumnMenu turns the point into a column index, and that
 * same index goes to BuildColumnMenu and then RunColumnMenuCommand. No list of hidden columns is
 * kept: a column of width zero counts as hidden. Grouping is handed to the m_group callback, while
 * m_groupColumn is just read here to tick or grey menu items.
 */
#include "inventory/CWinAppsReportGridWnd.h"

#include <windowsx.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "ui/Dpi.h"

HMENU CWinAppsReportGridWnd::BuildColumnMenu(int clicked) const
{
    ui::CReportGrid view = View();
    // The column chooser lists the columns by caption; Name always stays.
    std::vector<std::pair<std::wstring, int>> columns;
    for (int c = 1; c < m_columns; ++c)
        columns.push_back({m_caption(c), c});
    // Pairs sort by caption, and the index travels along, so the command id still names the real
    // column after sorting.
    std::sort(columns.begin(), columns.end());
    HMENU menu = CreatePopupMenu();
    HMENU list = CreatePopupMenu();
    for (const auto& column : columns)
        AppendMenuW(list, MF_STRING | (view.GetColumnWidth(column.second) > 0 ? MF_CHECKED : 0),
                    ID_COLUMN_SHOWN + column.second, column.first.c_str());
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(list), m_text(15054).c_str());
    if (clicked > 0)
        AppendMenuW(menu, MF_STRING, ID_REMOVE_COLUMN, m_text(15055).c_str());
    if (clicked >= 0) {
        HMENU align = CreatePopupMenu();
        AppendMenuW(align, MF_STRING, ID_ALIGN + LVCFMT_LEFT, m_text(15057).c_str());
        AppendMenuW(align, MF_STRING, ID_ALIGN + LVCFMT_CENTER, m_text(15058).c_str());
        AppendMenuW(align, MF_STRING, ID_ALIGN + LVCFMT_RIGHT, m_text(15059).c_str());
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(align), m_text(15056).c_str());
        AppendMenuW(menu, MF_STRING, ID_BEST_FIT, m_text(15060).c_str());
    }
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    if (clicked >= 0)
        AppendMenuW(menu, MF_STRING | (clicked == m_groupColumn ? MF_CHECKED : 0), ID_GROUP_BY,
                    L"Group by This Column");
    AppendMenuW(menu, MF_STRING | (m_groupColumn < 0 ? MF_GRAYED : 0), ID_UNGROUP, L"Ungroup");
    return menu;
}

void CWinAppsReportGridWnd::RunColumnMenuCommand(int command, int clicked)
{
    ui::CReportGrid view = View();
    // Command 1003 means column 3. The range stays clear of ID_BEST_FIT (2000) as long as there
    // are at most 1000 columns.
    if (command >= ID_COLUMN_SHOWN && command < ID_COLUMN_SHOWN + m_columns) {
        const int column = command - ID_COLUMN_SHOWN;
        // A column shown again gets the default width, not the one it had before.
        view.SetColumnWidth(column, view.GetColumnWidth(column) > 0 ? 0 : ui::ScaleByDpi(150));
    } else if (command == ID_BEST_FIT && clicked >= 0) {
        view.SetColumnWidth(clicked, LVSCW_AUTOSIZE_USEHEADER);
    } else if (command == ID_REMOVE_COLUMN && clicked > 0) {
        // The column stays in the control at width zero, so the numbers of the others do not
        // shift.
        view.SetColumnWidth(clicked, 0);
    } else if (command >= ID_ALIGN && command <= ID_ALIGN + LVCFMT_CENTER && clicked >= 0) {
        LVCOLUMNW column = {};
        column.mask = LVCF_FMT;
        // LVCFMT_LEFT, RIGHT and CENTER are 0, 1 and 2, so 3001 yields right alignment.
        column.fmt = command - ID_ALIGN;
        view.SendMsg(LVM_SETCOLUMNW, clicked, reinterpret_cast<LPARAM>(&column));
    } else if (command == ID_GROUP_BY && clicked >= 0) {
        m_group(clicked == m_groupColumn ? -1 : clicked);
    } else if (command == ID_UNGROUP) {
        m_group(-1);
    }
}

void CWinAppsReportGridWnd::TrackColumnMenu(POINT screen)
{
    HWND header = View().GetHeader();
    HDHITTESTINFO hit = {};
    hit.pt = screen;
    ScreenToClient(header, &hit.pt);
    const int clicked = static_cast<int>(SendMessageW(header, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    HMENU menu = BuildColumnMenu(clicked);
    // TPM_RETURNCMD returns the chosen id instead of posting it; a dismissed menu gives 0, which
    // matches no branch.
    const int command = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, screen.x, screen.y, 0,
                                       m_hwnd, nullptr);
    DestroyMenu(menu);
    RunColumnMenuCommand(command, clicked);
}

bool CWinAppsReportGridWnd::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT&)
{
    if (msg == WM_CONTEXTMENU && reinterpret_cast<HWND>(w) == View().GetHeader()) {
        TrackColumnMenu({GET_X_LPARAM(l), GET_Y_LPARAM(l)});
        return true;
    }
    return false;
}
