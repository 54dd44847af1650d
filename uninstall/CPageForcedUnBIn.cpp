/*
 * Offers the built-in uninstallers of matching programs and keeps the dialog's mode radios in step
 * with the choice. FindMatchingPrograms fills m_found and the grid in the same order, so a grid
 * row is also an index into m_found. After a fill, a tab activation or a selection change,
 * ReadState takes a snapshot of the controls, ForcedGridRules alters it and ApplyState writes it
 * back. The window must exist and the dialog's pointers must be set before the fill.
 * SelectedProgram then gives the result.
 */
#include "uninstall/CPageForcedUnBIn.h"

#include <commctrl.h>

#include "core/BuiltInTexts.h"
#include "ui/Dpi.h"

namespace {

const int IDC_FORCED_GRID = 5160;
const int IDC_FORCED_RUN_BUILTIN = 5162;
const int IDC_FORCED_LABEL = 5300;

const BuiltInText kBuiltInTexts[] = {
    {15119, L"Run the selected built-in uninstaller"},
    {15120, L"Program Name"},
    {15121, L"Uninstall Command"},
    {15303, L"Select a built-in uninstaller from the list if you want to use it during the uninstall process."},
};

// A null handle counts as unchecked, so a radio the dialog didn't supply needs no special case in
// ReadState.
bool IsChecked(HWND button)
{
    return button && SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool IsEnabled(HWND window)
{
    return window && ::IsWindowEnabled(window);
}

void SetButton(HWND button, bool enabled, bool checked)
{
    if (!button)
        return;
    ::EnableWindow(button, enabled);
    SendMessageW(button, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

} // namespace

std::wstring CPageForcedUnBIn::Text(int number) const
{
    return LangTextOrBuiltIn(m_pLangTexts, number, kBuiltInTexts);
}

bool CPageForcedUnBIn::CreatePage(HWND parent)
{
    return CreateEmpty(parent, WS_CHILD | DS_CONTROL | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, 400, 160);
}

bool CPageForcedUnBIn::OnInit()
{
    RECT client;
    ::GetClientRect(m_hwnd, &client);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const int line = ui::ScaleByDpi(18), margin = ui::ScaleByDpi(6);
    const int w = client.right - 2 * margin;
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(m_hwnd, WM_GETFONT, 0, 0));
    // The label and the check box start without WS_VISIBLE; ApplyState shows them when the rules
    // ask for it.
    HWND label = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_LEFT, margin, margin, w, line, m_hwnd,
                                 reinterpret_cast<HMENU>(IDC_FORCED_LABEL), instance, nullptr);
    // The grid ends two lines above the bottom, leaving room for the check box. At 96 DPI with a
    // client height of 300, line is 18 and margin 6: the grid runs from 24 to 264 and the check
    // box from 276 to 294.
    HWND grid = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT |
                                LVS_SINGLESEL | LVS_SHOWSELALWAYS, margin, margin + line,
                                w, client.bottom - 3 * line - margin, m_hwnd,
                                reinterpret_cast<HMENU>(IDC_FORCED_GRID), instance, nullptr);
    HWND check = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX, margin,
                                 client.bottom - line - margin, w, line, m_hwnd,
                                 reinterpret_cast<HMENU>(IDC_FORCED_RUN_BUILTIN), instance, nullptr);
    for (HWND control : {label, grid, check})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    AddAnchor(IDC_FORCED_GRID, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    AddAnchor(IDC_FORCED_RUN_BUILTIN, ui::ANCHOR_BOTTOM_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    AddAnchor(IDC_FORCED_LABEL, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_TOP_RIGHT);
    // The grid wrapper needs the window first; the columns follow in the order in which
    // FindMatchingPrograms passes the cells, name and then command.
    m_grid.Attach(grid);
    m_grid.SetupReport(false);
    m_grid.AddColumn(Text(15120).c_str(), ui::ScaleByDpi(250));
    m_grid.AddColumn(Text(15121).c_str(), ui::ScaleByDpi(700));
    SetItemText(IDC_FORCED_RUN_BUILTIN, Text(15119));
    SetItemText(IDC_FORCED_LABEL, Text(15303));
    return true;
}

ForcedChoiceState CPageForcedUnBIn::ReadState() const
{
    ForcedChoiceState state;
    HWND check = CheckBox();
    state.selectedRow = SelectedRow();
    // Reads the control's own style bit. IsWindowVisible would also report false whenever a parent
    // is hidden, as on a tab that isn't showing, and ApplyState would then hide the control for
    // good.
    state.checkVisible = (GetWindowLongW(check, GWL_STYLE) & WS_VISIBLE) != 0;
    state.checkEnabled = IsEnabled(check);
    state.checkChecked = IsChecked(check);
    state.labelVisible = (GetWindowLongW(GetItem(IDC_FORCED_LABEL), GWL_STYLE) & WS_VISIBLE) != 0;
    state.groupEnabled = IsEnabled(m_groupModes);
    state.builtinEnabled = IsEnabled(m_radioBuiltin);
    state.builtinChecked = IsChecked(m_radioBuiltin);
    state.safeEnabled = IsEnabled(m_radioSafe);
    state.safeChecked = IsChecked(m_radioSafe);
    state.moderateEnabled = IsEnabled(m_radioModerate);
    state.moderateChecked = IsChecked(m_radioModerate);
    state.advancedEnabled = IsEnabled(m_radioAdvanced);
    state.advancedChecked = IsChecked(m_radioAdvanced);
    return state;
}

// Writes back every field that ReadState takes except the selected row, which stays as it is in
// the grid. BM_SETCHECK sends no BN_CLICKED, so this doesn't run OnCommand, and it doesn't clear
// the other radios of a group, so each one is set here.
void CPageForcedUnBIn::ApplyState(const ForcedChoiceState& state)
{
    HWND check = CheckBox();
    ::ShowWindow(check, state.checkVisible ? SW_SHOW : SW_HIDE);
    SetButton(check, state.checkEnabled, state.checkChecked);
    ::ShowWindow(GetItem(IDC_FORCED_LABEL), state.labelVisible ? SW_SHOW : SW_HIDE);
    if (m_groupModes)
        ::EnableWindow(m_groupModes, state.groupEnabled);
    SetButton(m_radioBuiltin, state.builtinEnabled, state.builtinChecked);
    SetButton(m_radioSafe, state.safeEnabled, state.safeChecked);
    SetButton(m_radioModerate, state.moderateEnabled, state.moderateChecked);
    SetButton(m_radioAdvanced, state.advancedEnabled, state.advancedChecked);
}

int CPageForcedUnBIn::SelectedRow() const
{
    // The search starts before the first row, and the result is -1 when nothing is selected.
    return static_cast<int>(m_grid.SendMsg(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void CPageForcedUnBIn::SelectRow(int row)
{
    // Index -1 addresses all rows, so the old selection goes first; a negative row therefore just
    // clears the grid.
    m_grid.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (row >= 0)
        m_grid.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void CPageForcedUnBIn::FindMatchingPrograms()
{
    // Read before the grid is emptied and refilled, since AfterFill needs the user's earlier
    // choice.
    const bool builtinWasChecked = IsChecked(m_radioBuiltin);
    // Keeps OnNotify from posting a selection change for the changes made while filling; AfterFill
    // applies the rules once at the end instead.
    m_filling = true;
    m_found.clear();
    m_grid.SendMsg(LVM_DELETEALLITEMS);
    // Static, so the references below stay valid; a list that wasn't supplied is treated as empty.
    static const std::vector<std::wstring> none;
    const std::vector<std::wstring>& names = m_pNames ? *m_pNames : none;
    const std::vector<std::wstring>& folders = m_pFolders ? *m_pFolders : none;
    const std::vector<std::wstring>& products = m_pInstallerProducts ? *m_pInstallerProducts : none;
    // The :: picks the free function, which the member of the same name would otherwise hide.
    // m_found holds plain pointers, so the program records must outlive their use here.
    if (m_pPrograms)
        m_found = ::FindMatchingPrograms(*m_pPrograms, names, folders, products);
    for (const CInstalledAppData* program : m_found)
        m_grid.AddRow({program->m_strDisplayName, program->m_strUninstallString});
    for (int c = 0; c < 2; ++c)
        m_grid.SendMsg(LVM_SETCOLUMNWIDTH, c, LVSCW_AUTOSIZE_USEHEADER);
    const int selected = PreselectedRow(m_found, folders);
    SelectRow(selected);
    m_filling = false;
    ForcedChoiceState state = ReadState();
    ForcedGridRules::AfterFill(state, m_found.size(), selected, builtinWasChecked);
    ApplyState(state);
}

void CPageForcedUnBIn::OnTabActivated()
{
    ForcedChoiceState state = ReadState();
    ForcedGridRules::OnTabActivated(state);
    ApplyState(state);
}

const CInstalledAppData* CPageForcedUnBIn::SelectedProgram() const
{
    // No selection gives -1 and so null. A selected row also gives null while the check box is
    // unchecked, so the box alone can turn the built-in uninstaller off.
    const int row = SelectedRow();
    if (row < 0 || row >= static_cast<int>(m_found.size()) || !IsChecked(CheckBox()))
        return nullptr;
    return m_found[static_cast<size_t>(row)];
}

// The grid and "Built-in" are offered only while the check box is checked.
bool CPageForcedUnBIn::OnCommand(int code, int id, HWND control)
{
    if (id != IDC_FORCED_RUN_BUILTIN || code != BN_CLICKED)
        return CForcedUnFoundDlg::OnCommand(code, id, control);
    // An automatic check box has already toggled when BN_CLICKED arrives, so this is the new
    // state.
    const bool checked = IsChecked(CheckBox());
    ::EnableWindow(m_grid.Handle(), checked);
    if (m_radioBuiltin)
        ::EnableWindow(m_radioBuiltin, checked);
    return true;
}

bool CPageForcedUnBIn::OnNotify(int id, NMHDR* header, LRESULT& result)
{
    if (id != IDC_FORCED_GRID)
        return false;
    if (header->code == NM_CLICK && reinterpret_cast<NMITEMACTIVATE*>(header)->iItem < 0) {
        // A click on no data cell clears the selection.
        SelectRow(-1);
        return true;
    }
    if (header->code == LVN_ITEMCHANGED && !m_filling) {
        // Only a change of the selected bit counts: going from selected and focused to focused
        // passes the test, while merely gaining the focus doesn't.
        auto* change = reinterpret_cast<NMLISTVIEW*>(header);
        // One rule run for the whole change (a move from one row to another
        // deselects before it selects).
        if ((change->uChanged & LVIF_STATE) && ((change->uOldState ^ change->uNewState) & LVIS_SELECTED) &&
            !m_selectionPending) {
            m_selectionPending = true;
            PostMessageW(m_hwnd, kSelectionChanged, 0, 0);
        }
    }
    return false;
}

bool CPageForcedUnBIn::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result)
{
    if (msg != kSelectionChanged)
        return false;
    // Cleared before the rules run, so a later change can post again. The row is read now rather
    // than carried in the message, which gives the final selection after a move.
    m_selectionPending = false;
    ForcedChoiceState state = ReadState();
    ForcedGridRules::OnSelectionChanged(state, SelectedRow());
    ApplyState(state);
    result = 0;
    return true;
}
