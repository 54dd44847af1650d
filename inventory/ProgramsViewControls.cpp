/*
 * Creates, paints and measures the controls of the installed-programs window and runs its pop-up
 * menus. CreateProgramSearchControls returns a struct of handles that the painting and text
 * functions take back, so the free functions keep no state of their own. The tooltip and the
 * column menu instead reach the window through m_owner for its records and texts. Both menus wait
 * for the choice and get it as a return value, not as WM_COMMAND.
 */
#include "inventory/ProgramsViewControls.h"

#include "inventory/CUninstallerDefDlg.h"
#include "inventory/ProgramListRules.h"
#include "ui/Dpi.h"

#include <windowsx.h>

#include <algorithm>
#include <utility>
#include <vector>

// --- List control tooltip -------------------------------------------------------

void CAllProgsListCtrl::GetToolTipText(int item, int subItem, std::wstring& text)
{
    // Cleared first, so an item without a record leaves an empty text instead of the caller's old
    // one.
    text.clear();
    const CInstalledAppData* record = m_owner.RecordOfItem(false, item);
    if (item < 0 || subItem < 0 || !record)
        return;
    const std::vector<std::wstring> t = m_owner.ItemTexts(*record);
    const std::wstring separator = L" :  ";
    std::vector<std::wstring> lines;
    lines.push_back(m_owner.Text(15120) + separator + t[CUninstallerDefDlg::ColName]);
    if (!t[CUninstallerDefDlg::ColSize].empty())
        lines.push_back(m_owner.Text(151) + separator + t[CUninstallerDefDlg::ColSize]);
    if (!t[CUninstallerDefDlg::ColVersion].empty())
        lines.push_back(m_owner.Text(152) + separator + t[CUninstallerDefDlg::ColVersion]);
    if (!t[CUninstallerDefDlg::ColDate].empty()) {
        lines.push_back(m_owner.Text(154) + separator + t[CUninstallerDefDlg::ColCompany]);
        lines.push_back(m_owner.Text(153) + separator + t[CUninstallerDefDlg::ColDate]);
    }
    if (!t[CUninstallerDefDlg::ColComment].empty())
        lines.push_back(m_owner.Text(156) + separator + t[CUninstallerDefDlg::ColComment]);
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i ? L"\n" : L"") + lines[i];
}

// --- Grid -------------------------------------------------------------------------

bool CZNReportGridWnd::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT&)
{
    // A right-click on the header, a child of the grid, arrives here with the header's handle in
    // w. One on the rows carries another handle and gets false.
    if (msg == WM_CONTEXTMENU && reinterpret_cast<HWND>(w) == View().GetHeader()) {
        TrackColumnMenu({GET_X_LPARAM(l), GET_Y_LPARAM(l)});
        return true;
    }
    return false;
}

// Shows the menu and carries out the choice. The command numbers carry their argument: 1000 +
// column toggles that column, 2000 fits the clicked one, 2001 hides it, 3000 + an LVCFMT value
// aligns it. So 3002 centres, since LVCFMT_CENTER is 2.
void CZNReportGridWnd::TrackColumnMenu(POINT screen)
{
    ui::CReportGrid view = View();
    HWND header = view.GetHeader();
    HDHITTESTINFO hit = {};
    hit.pt = screen;
    ScreenToClient(header, &hit.pt);
    // The answer is -1 when no column is hit, and the commands for the clicked column then do
    // nothing. It is the column's index, not its place on screen, so dragged columns are still
    // matched.
    const int clicked = static_cast<int>(SendMessageW(header, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    // The caption comes first in the pair so that the sort orders by it, while the column number
    // travels along for the command id. Column 0 is left out, so it cannot be hidden here.
    std::vector<std::pair<std::wstring, int>> columns;
    for (int c = 1; c < CUninstallerDefDlg::ColumnCount; ++c)
        columns.push_back({m_owner.ColumnText(c), c});
    std::sort(columns.begin(), columns.end());
    HMENU menu = CreatePopupMenu();
    HMENU list = CreatePopupMenu();
    for (const auto& column : columns)
        AppendMenuW(list, MF_STRING | (view.GetColumnWidth(column.second) > 0 ? MF_CHECKED : 0),
                    1000 + column.second, column.first.c_str());
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(list), m_owner.Text(15054).c_str());
    if (clicked > 0)
        AppendMenuW(menu, MF_STRING, 2001, m_owner.Text(15055).c_str());
    HMENU align = CreatePopupMenu();
    AppendMenuW(align, MF_STRING, 3000 + LVCFMT_LEFT, m_owner.Text(15057).c_str());
    AppendMenuW(align, MF_STRING, 3000 + LVCFMT_CENTER, m_owner.Text(15058).c_str());
    AppendMenuW(align, MF_STRING, 3000 + LVCFMT_RIGHT, m_owner.Text(15059).c_str());
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(align), m_owner.Text(15056).c_str());
    AppendMenuW(menu, MF_STRING, 2000, m_owner.Text(15060).c_str());
    // Returns 0 when the menu is dismissed, which matches no branch below.
    const int command = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, screen.x, screen.y, 0,
                                       m_hwnd, nullptr);
    // This also destroys the two submenus attached to the menu, so they need no call of their own.
    DestroyMenu(menu);
    if (command >= 1000 && command < 1000 + CUninstallerDefDlg::ColumnCount) {
        const int column = command - 1000;
        // Width 0 is what marks a column as hidden. Its former width is not kept: shown again, it
        // gets 150 scaled by DPI.
        view.SetColumnWidth(column, view.GetColumnWidth(column) > 0 ? 0 : ui::ScaleByDpi(150));
    } else if (command == 2000 && clicked >= 0) {
        view.SetColumnWidth(clicked, LVSCW_AUTOSIZE_USEHEADER);
    } else if (command == 2001 && clicked > 0) {
        view.SetColumnWidth(clicked, 0);
    } else if (command >= 3000 && clicked >= 0) {
        LVCOLUMNW c = {};
        c.mask = LVCF_FMT;
        c.fmt = command - 3000;
        view.SendMsg(LVM_SETCOLUMNW, clicked, reinterpret_cast<LPARAM>(&c));
    }
}


namespace {

// Turns a position and size in dialog units into pixels, scaled by the dialog's font.
// MapDialogRect maps corners, hence the sums: 20, 2, 109, 12 becomes 20, 2, 129, 14 before
// mapping.
RECT DialogRect(HWND dialog, int x, int y, int cx, int cy)
{
    RECT r = {x, y, x + cx, y + cy};
    MapDialogRect(dialog, &r);
    return r;
}

// Creates a child control in the dialog's font; without WM_SETFONT it would use the system font.
// WS_VISIBLE is not added, so a caller that leaves it out gets a hidden control.
HWND MakeControl(HWND dialog, const wchar_t* cls, DWORD style, DWORD exStyle, int id, RECT r, const std::wstring& text)
{
    HWND control = CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | style, r.left, r.top, r.right - r.left,
                                   r.bottom - r.top, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr,
                                   nullptr);
    SendMessageW(control, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
    return control;
}

} // namespace

ProgramSearchControls CreateProgramSearchControls(HWND dialog, const std::function<std::wstring(int)>& text)
{
    using View = CUninstallerDefDlg;
    ProgramSearchControls c;
    const int side = ui::ScaleByDpi(16);
    // LR_SHARED icons belong to the system, so whoever holds clearIcon must not destroy it.
    auto icon = [side](int id) {
        return static_cast<HICON>(
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, side, side, LR_SHARED));
    };
    c.icon = MakeControl(dialog, L"STATIC", WS_VISIBLE | SS_ICON | SS_CENTERIMAGE | SS_REALSIZEIMAGE, 0,
                         View::IDC_SEARCH_ICON, DialogRect(dialog, 8, 2, 12, 12), L"");
    SendMessageW(c.icon, STM_SETICON, reinterpret_cast<WPARAM>(icon(View::ICON_SEARCH)), 0);
    c.edit = MakeControl(dialog, L"EDIT", WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, View::IDC_SEARCH,
                         DialogRect(dialog, 20, 2, 109, 12), L"");
    c.clear = MakeControl(dialog, L"BUTTON", BS_OWNERDRAW, 0, View::IDC_CLEAR_SEARCH,
                          DialogRect(dialog, 129, 2, 12, 12), L"");
    c.clearIcon = icon(View::ICON_CLEAR_SEARCH);
    c.labelBy = MakeControl(dialog, L"STATIC", WS_VISIBLE, 0, View::IDC_SEARCH_BY_LABEL,
                            DialogRect(dialog, 145, 4, 40, 10), L"");
    // The height of 80 units includes the opened list, not just the closed box.
    c.comboBy = MakeControl(dialog, L"COMBOBOX", WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0, View::IDC_SEARCH_BY,
                            DialogRect(dialog, 186, 2, 90, 80), L"");
    c.found = MakeControl(dialog, L"STATIC", 0, 0, View::IDC_FOUND, DialogRect(dialog, 8, 15, 133, 10), L"");
    SetProgramSearchTexts(c, text);
    return c;
}

bool DrawClearSearchButton(const ProgramSearchControls& search, const DRAWITEMSTRUCT& item)
{
    if (item.hwndItem != search.clear)
        return false;
    // The whole rectangle is filled first because the icon moves when pressed and DrawFocusRect
    // works by XOR: leftovers of the last drawing would show.
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_WINDOW));
    const int side = ui::ScaleByDpi(16);
    const int width = item.rcItem.right - item.rcItem.left, height = item.rcItem.bottom - item.rcItem.top;
    // Pressed, the icon moves down and right by a pixel, as a button's face does.
    const int push = (item.itemState & ODS_SELECTED) ? 1 : 0;
    if (search.clearIcon)
        DrawIconEx(item.hDC, item.rcItem.left + (width - side) / 2 + push, item.rcItem.top + (height - side) / 2 + push,
                   search.clearIcon, side, side, 0, nullptr, DI_NORMAL);
    if (item.itemState & ODS_FOCUS)
        DrawFocusRect(item.hDC, &item.rcItem);
    return true;
}

HBRUSH SearchIconBrush(const ProgramSearchControls& search, HWND control, HDC dc)
{
    if (control != search.icon)
        return nullptr;
    // The system owns the brush returned below, so the caller must not delete it.
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return GetSysColorBrush(COLOR_WINDOW);
}

void SetProgramSearchTexts(const ProgramSearchControls& search, const std::function<std::wstring(int)>& text)
{
    SendMessageW(search.edit, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(text(123).c_str()));
    SetWindowTextW(search.labelBy, text(15194).c_str());
    // Read before CB_RESETCONTENT, which drops the selection. On the first fill it is CB_ERR (-1)
    // and becomes entry 0. The choice is restored by index, so the entries must keep their order.
    const LRESULT selected = SendMessageW(search.comboBy, CB_GETCURSEL, 0, 0);
    SendMessageW(search.comboBy, CB_RESETCONTENT, 0, 0);
    SendMessageW(search.comboBy, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text(15199).c_str()));
    SendMessageW(search.comboBy, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text(154).c_str()));
    SendMessageW(search.comboBy, CB_SETCURSEL, selected < 0 ? 0 : selected, 0);
}

void SetColumnCaptions(HWND control, int count, const std::function<std::wstring(int)>& caption)
{
    for (int c = 0; c < count; ++c) {
        // pszText is not const, so it points into a local copy that lives through the send. An
        // empty caption works too: &text[0] is then the terminator.
        std::wstring text = caption(c);
        LVCOLUMNW column = {};
        column.mask = LVCF_TEXT;
        column.pszText = &text[0];
        SendMessageW(control, LVM_SETCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
    }
}

int TrackViewTypeMenu(HWND owner, int viewType, const std::function<std::wstring(int)>& text)
{
    using View = CUninstallerDefDlg;
    HMENU menu = CreatePopupMenu();
    const std::pair<int, int> items[] = {{View::ID_VIEW_ICONS, 108}, {View::ID_VIEW_LIST, 107}, {View::ID_VIEW_DETAILS, 109}};
    // The check mark relies on viewType being the id's offset from ID_VIEW_ICONS, so 0 checks the
    // first entry.
    for (const auto& item : items)
        AppendMenuW(menu, MF_STRING | (item.first - View::ID_VIEW_ICONS == viewType ? MF_CHECKED : 0), item.first,
                    text(item.second).c_str());
    POINT at;
    GetCursorPos(&at);
    const int command = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, 0, owner, nullptr);
    DestroyMenu(menu);
    return command;
}

std::wstring ControlText(HWND control)
{
    const int length = GetWindowTextLengthW(control);
    // One character more than the length, because GetWindowTextW also writes a terminator; the
    // resize cuts it off. Five letters take a buffer of six.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(control, &text[0], length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

// With LVS_OWNERDATA the control stores no item texts and asks its parent for them while drawing.
// The list is created hidden.
HWND CreateProgramList(HWND dialog, int id, RECT area)
{
    return MakeControl(dialog, WC_LISTVIEWW, WS_TABSTOP | LVS_ICON | LVS_SHOWSELALWAYS | LVS_OWNERDATA, 0, id, area, L"");
}

HWND CreateProgramGrid(HWND dialog, int id, RECT area)
{
    ui::CReportGrid grid;
    grid.Create(dialog, id, area, false, LVS_SHOWSELALWAYS | LVS_OWNERDATA);
    SendMessageW(grid.Handle(), WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
    grid.SetExtendedListViewStyle(LVS_EX_HEADERDRAGDROP | LVS_EX_GRIDLINES, LVS_EX_HEADERDRAGDROP | LVS_EX_GRIDLINES);
    return grid.Handle();
}

// Measures every row, so the cost grows with the list; no rows gives 0. The control's font goes
// into the DC first, because the extents depend on it, and is taken out before the DC is deleted.
int WidestName(HWND control, const CProgramRows& rows)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    int widest = 0;
    for (int i = 0; i < rows.Count(); ++i) {
        const std::wstring& name = rows.At(i)->m_strDisplayName;
        SIZE extent = {};
        GetTextExtentPoint32W(dc, name.c_str(), static_cast<int>(name.size()), &extent);
        widest = std::max(widest, static_cast<int>(extent.cx));
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    return widest;
}
