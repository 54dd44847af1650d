/*
 * Shows a checklist of browser traces, grouped by browser, and starts the cleaning of the checked
 * ones. Row numbers tie everything together: row i of the list, BrowserTraceItems[i], saved state
 * i and cleaning option i all mean the same trace. Checks are loaded after the rows are filled and
 * saved when the view closes, the program ends or the texts are reloaded. Cleaning asks first,
 * runs in a modal dialog and then reports either the problems or completion.
 */
#include "cleaners/CDlgTrackBrowsers.h"
#include "cleaners/CleanerTexts.h"
#include "cleaners/BrowserTraceItems.h"
#include "cleaners/BrowserExecutables.h"
#include "cleaners/CBrowserCleanerProcessing.h"
#include "core/CIniData.h"
#include "core/SettingsStore.h"
#include "core/SystemServices.h"
#include "shell/CToolHost.h"
#include "ui/Dpi.h"
#include "ui/PopupMenu.h"
#include "ui/SystemPictures.h"
#include "ui/ToolBar.h"
#include <commctrl.h>

namespace {

// A box that no skip setting suppresses.
const int kAlwaysShown = 2;

// The leading 5 is only the usual position; AddToolbarButtons works on a copy and sets the real
// one.
const ToolbarButtonEntry kCleanButton = {5, 601, 506, CDlgTrackBrowsers::CleanCommand,
                                         CDlgTrackBrowsers::CleanCommandSmall, 6304, 6311, 0};

// The browser's own icon when it is installed, else the program's drawn
// picture of it.
HICON LoadGroupIcon(ui::CPictureChooser& pictures, const BrowserTraceItem& item)
{
    return pictures.Choose({ui::FilePicture(FindBrowserExecutable(item.groupId)), ui::OwnPicture(item.iconId)});
}

// The rectangle holds position and size, not edges: in {7, 175, 287, 8} the 8 is the height.
// MapDialogRect scales each field on its own, so sizes convert correctly too.
HWND MakeChild(HWND parent, const wchar_t* cls, DWORD style, RECT dlu, int id)
{
    MapDialogRect(parent, &dlu);
    HWND control = CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | style, dlu.left, dlu.top, dlu.right, dlu.bottom,
                                   parent, (HMENU)(INT_PTR)id, GetModuleHandleW(nullptr), nullptr);
    // A control made with CreateWindowExW starts with the old system font, so it is given one
    // here.
    SendMessageW(control, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), FALSE);
    return control;
}

} // namespace

CDlgTrackBrowsers::CDlgTrackBrowsers()
{
    const ACCEL keys[] = {{(BYTE)(FVIRTKEY | FCONTROL), 'C', CleanCommand}};
    SetToolKeys(keys, 1);
}

CDlgTrackBrowsers::~CDlgTrackBrowsers()
{
    if (m_images)
        ImageList_Destroy(m_images);
}

std::wstring CDlgTrackBrowsers::Text(int number) const { return BrowserCleanerText(m_pLangTexts, number); }

bool CDlgTrackBrowsers::CreateTool(HWND parent, int)
{
    return CreateEmpty(parent, WS_CHILD | DS_CONTROL | DS_SETFONT | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, 304, 211);
}

bool CDlgTrackBrowsers::OnInit()
{
    // Again position and size, while the list's Create gets edges, hence the additions: top 1 plus
    // height 167 puts the bottom at 168 dialog units.
    RECT listRect = {0, 1, 304, 167};
    MapDialogRect(m_hwnd, &listRect);
    m_list.Create(m_hwnd, ListId, {listRect.left, listRect.top, listRect.left + listRect.right, listRect.top + listRect.bottom},
                  LVS_REPORT | LVS_SINGLESEL | LVS_ALIGNLEFT | LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS | WS_TABSTOP);
    MakeChild(m_hwnd, L"STATIC", SS_LEFT, {7, 175, 287, 8}, CloseBrowserLabelId);
    MakeChild(m_hwnd, L"STATIC", SS_LEFT, {7, 192, 288, 8}, IndexDatLabelId);
    AddAnchor(ListId, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    AddAnchor(CloseBrowserLabelId, ui::ANCHOR_BOTTOM_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    AddAnchor(IndexDatLabelId, ui::ANCHOR_BOTTOM_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    SetLabelTexts();
    // The order matters: InitList makes the images and the column, FillList adds the rows, and
    // only then are there boxes for LoadCheckStates to set. The columns are fitted last, once
    // their texts are known.
    InitList();
    FillList();
    LoadCheckStates();
    m_list.SendMsg(LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
    m_list.SendMsg(LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE);
    m_list.SendMsg(LVM_ENSUREVISIBLE, 0, FALSE);
    return true;
}

void CDlgTrackBrowsers::SetLabelTexts()
{
    SetDlgItemTextW(m_hwnd, CloseBrowserLabelId, Text(526).c_str());
    SetDlgItemTextW(m_hwnd, IndexDatLabelId, Text(527).c_str());
}

void CDlgTrackBrowsers::InitList()
{
    int size = ui::ScaleByDpi(32);
    // Starts empty and grows by one, as FillList adds one picture per row.
    m_images = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 0, 1);
    m_list.SetImageList(m_images);
    m_list.SetCheckboxes();
    // Each box in the middle of its row, clear of the browser's icon.
    m_list.PlaceCheckBoxes(size, ui::ScaleByDpi(6));
    m_list.InsertColumn(ui::ScaleByDpi(200));
    // Turned on before FillList, which asks the list whether group view really took effect.
    m_list.SendMsg(LVM_ENABLEGROUPVIEW, TRUE);
}

// Inserts the groups first and then one row per entry of BrowserTraceItems, in table order. The
// list must be empty on entry, because the row number also serves as picture index.
void CDlgTrackBrowsers::FillList()
{
    int size = ui::ScaleByDpi(32);
    bool grouped = m_list.SendMsg(LVM_ISGROUPVIEWENABLED) != 0;
    for (int group = 1; group <= BrowserGroupCount; ++group) {
        LVGROUP header = {};
        header.cbSize = sizeof(header);
        header.mask = LVGF_HEADER | LVGF_GROUPID | LVGF_ALIGN;
        header.pszHeader = const_cast<wchar_t*>(BrowserGroupHeader(group));
        header.iGroupId = group;
        header.uAlign = LVGA_HEADER_LEFT;
        // The message returns -1 when a group cannot be inserted. One failure is enough to fall
        // back to the column of browser names.
        if (m_list.SendMsg(LVM_INSERTGROUP, group - 1, (LPARAM)&header) < 0)
            grouped = false;
    }
    // A list view without groups (Wine's) names each row's browser in a
    // second column instead of the group headers.
    if (!grouped)
        AddBrowserNameColumn();
    // Each group's picture once; every row gets its own copy in the list.
    ui::CPictureChooser pictures(size, false);
    // Group ids start at 1, so one extra slot lets an id be used as the index directly.
    std::vector<HICON> groupIcons(BrowserGroupCount + 1, nullptr);
    for (int row = 0; row < BrowserOptionCount; ++row) {
        const BrowserTraceItem& item = BrowserTraceItems[row];
        // A reference into the cache: the first row of a browser loads its icon and later rows
        // find it there.
        HICON& icon = groupIcons[item.groupId];
        if (!icon)
            icon = LoadGroupIcon(pictures, item);
        // Adds a picture for each row, even within one browser, so that picture and row numbers
        // stay equal. The image list keeps a copy, which is why the icons can be destroyed at the
        // end.
        ImageList_AddIcon(m_images, icon);
        m_list.InsertItem(row, Text(item.textId).c_str(), row);
        LVITEMW group = {};
        group.mask = LVIF_GROUPID;
        group.iItem = row;
        group.iGroupId = item.groupId;
        m_list.SetItem(&group);
        if (!grouped)
            m_list.SetItemText(row, 1, BrowserGroupHeader(item.groupId));
    }
    for (HICON icon : groupIcons)
        if (icon)
            DestroyIcon(icon);
}

void CDlgTrackBrowsers::AddBrowserNameColumn()
{
    LVCOLUMNW column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = ui::ScaleByDpi(120);
    // The heading can stay empty, since the list is created without visible column headers.
    column.pszText = const_cast<wchar_t*>(L"");
    column.iSubItem = 1;
    m_list.SendMsg(LVM_INSERTCOLUMNW, 1, (LPARAM)&column);
}

void CDlgTrackBrowsers::LoadCheckStates()
{
    std::vector<bool> checked = LoadBrowserCheckStates();
    for (int row = 0; row < BrowserOptionCount && row < m_list.GetItemCount(); ++row)
        m_list.SetItemCheck(row, checked[row]);
}

// The result has BrowserOptionCount entries however many rows exist; a missing row counts as
// unchecked. OnClean relies on that length.
std::vector<bool> CDlgTrackBrowsers::CheckStates() const
{
    std::vector<bool> checked;
    for (int row = 0; row < BrowserOptionCount; ++row)
        checked.push_back(row < m_list.GetItemCount() && m_list.GetItemCheck(row));
    return checked;
}

// Saves only from a completely filled list. With rows missing, CheckStates would report them as
// unchecked and overwrite the user's stored choice.
void CDlgTrackBrowsers::SaveCheckStates()
{
    if (m_list.GetItemCount() == BrowserOptionCount)
        SaveBrowserCheckStates(CheckStates());
}

void CDlgTrackBrowsers::RemoveToolbarButtons()
{
    if (CToolHost* host = CToolHost::MainHost())
        host->RemoveToolbarButton(CleanCommand, CleanCommandSmall);
}

void CDlgTrackBrowsers::AddToolbarButtons()
{
    CToolHost* host = CToolHost::MainHost();
    if (!host)
        return;
    ToolbarButtonEntry spec = kCleanButton;
    // The Windows apps button, when present, takes one more place on the toolbar, so this button
    // moves from 5 to 6.
    spec.insertPosition = host->HasWindowsAppsButton() ? 6 : 5;
    host->AddToolbarButton(spec);
}

void CDlgTrackBrowsers::RebuildToolbarButtons()
{
    RemoveToolbarButtons();
    AddToolbarButtons();
}

void CDlgTrackBrowsers::OnViewActivated()
{
    CToolHost* host = CToolHost::MainHost();
    if (!host)
        return;
    DWORD small = 0;
    ReadSettingDword(L"View\\", L"Small Icons", small);
    host->SetDescription(Text(525));
    host->SetCurrentView(this);
    host->SetSelectedToolCommand(small ? 11007 : 11064);
}

void CDlgTrackBrowsers::OnViewClosed()
{
    SaveCheckStates();
    // The current view is removed only if it is still this one, so a view that has already
    // replaced it stays.
    if (CToolHost* host = CToolHost::MainHost())
        if (host->GetCurrentView() == this)
            host->RemoveCurrentView();
}

// Only the checks are saved here; the host's current view is left alone.
void CDlgTrackBrowsers::OnAppClosing() { SaveCheckStates(); }

// Renews the shared toolbar label and description only for the current view, then rebuilds the
// list, because group headers and rows are given their texts when they are inserted.
void CDlgTrackBrowsers::ReloadTexts()
{
    if (CToolHost* host = CToolHost::MainHost()) {
        if (host->GetCurrentView() == this) {
            // Text is shown unless the setting says otherwise, and that default is stored when no
            // value exists yet.
            DWORD showText = 1;
            if (!ReadSettingDword(L"View\\", L"Show Text", showText))
                WriteSettingDword(L"View\\", L"Show Text", showText);
            if (showText)
                host->GetMainToolBar().SetButtonText(CleanCommand, Text(601).c_str());
            host->SetDescription(Text(525));
        }
        host->SetToolTitle(this, Text(501));
    }
    SaveCheckStates(); // the refill keeps the user's choice
    // The old pictures have to go along with the rows. FillList appends from row 0, so leftovers
    // would shift each row to a wrong picture.
    ImageList_RemoveAll(m_images);
    m_list.DeleteAllItems();
    m_list.SendMsg(LVM_REMOVEALLGROUPS);
    m_list.SendMsg(LVM_ENABLEGROUPVIEW, TRUE);
    FillList();
    // Brings back the checks saved above, since the new rows start without them.
    LoadCheckStates();
    m_list.SendMsg(LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
    m_list.SendMsg(LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE);
    SetLabelTexts();
}

// Takes only the two clean commands. The check commands of the context menu are handled in
// OnCommand.
bool CDlgTrackBrowsers::RouteCommand(int commandId, int)
{
    if (commandId != CleanCommand && commandId != CleanCommandSmall)
        return false;
    OnClean();
    return true;
}

bool CDlgTrackBrowsers::OnCommand(int code, int id, HWND control)
{
    if (id == CleanCommand || id == CleanCommandSmall) {
        OnClean();
        return true;
    }
    // Relies on the ids of the check commands lying together, with CheckGroupCommand lowest and
    // UncheckAllCommand highest.
    if (id >= CheckGroupCommand && id <= UncheckAllCommand) {
        OnCheckCommand(id);
        return true;
    }
    return CZNResizableDialog::OnCommand(code, id, control);
}

bool CDlgTrackBrowsers::OnNotify(int id, NMHDR* header, LRESULT& result)
{
    if (id == ListId && header->code == NM_RCLICK) {
        OnListRightClick();
        result = 0;
        return true;
    }
    return false;
}

// Runs the checks, the confirmation, the cleaning and the report in that order. The saved check
// states are not touched; the options come straight from the list.
void CDlgTrackBrowsers::OnClean()
{
    if (!m_list.HasCheckedItems()) {
        MessageBoxWithSkip(m_hwnd, Text(16107).c_str(), Text(501).c_str(), MB_ICONWARNING, kAlwaysShown);
        return;
    }
    // Only an answer of No stops here; any other return value goes on to the cleaning.
    if (MessageBoxWithSkip(m_hwnd, Text(518).c_str(), Text(501).c_str(), MB_ICONWARNING | MB_YESNO, 1) == IDNO)
        return;
    BrowserCleanOptions options = {};
    std::vector<bool> checked = CheckStates();
    for (int i = 0; i < BrowserOptionCount; ++i)
        options[i] = checked[i] ? 1 : 0;
    CBrowserCleanerProcessing processing;
    processing.m_pLangTexts = m_pLangTexts;
    processing.m_options = options;
    INT_PTR result = processing.DoModal(m_hwnd);
    // Problems are shown after a stopped run as well, since part of the work may have been done by
    // then.
    if (!processing.Problems().empty())
        ShowProblems(processing.Problems());
    // "Completed" only when nothing stayed behind.
    if (result != CBrowserCleanerProcessing::Stopped && processing.Problems().empty())
        MessageBoxWithSkip(m_hwnd, Text(599).c_str(), L"Kaju Uninstaller", MB_ICONINFORMATION, 0);
}

// Builds one message with a line for each problem: the kind's text, the path, then the reason and
// the trace in brackets where known. A path "C:\x\Cookies" with reason "locked" reads
// "C:\x\Cookies (locked)", followed by the browser's header and the item's name.
void CDlgTrackBrowsers::ShowProblems(const std::vector<BrowserCleanProblem>& problems)
{
    std::wstring text;
    for (const BrowserCleanProblem& problem : problems) {
        switch (problem.kind) {
        case BrowserCleanProblem::DatabaseInUse: text += CleanerText(m_pLangTexts, kBrowserDatabaseInUseText); break;
        case BrowserCleanProblem::FileInUse: text += CleanerText(m_pLangTexts, kBrowserFileInUseText); break;
        case BrowserCleanProblem::ProfileRefused: text += CleanerText(m_pLangTexts, kBrowserProfileRefusedText); break;
        case BrowserCleanProblem::DatabaseDamaged: text += CleanerText(m_pLangTexts, kBrowserDatabaseDamagedText); break;
        case BrowserCleanProblem::Protected: text += CleanerText(m_pLangTexts, kBrowserProtectedText); break;
        case BrowserCleanProblem::RowsKept: text += CleanerText(m_pLangTexts, kBrowserRowsKeptText); break;
        }
        text += problem.path;
        if (!problem.reason.empty())
            text += L" (" + problem.reason + L")";
        // A problem that belongs to no single trace has an option outside the table, and the range
        // test leaves the last bracket off.
        if (problem.option >= 0 && problem.option < BrowserOptionCount)
            text += L" (" + std::wstring(BrowserGroupHeader(BrowserTraceItems[problem.option].groupId)) + L": " +
                    BrowserCleanerText(m_pLangTexts, BrowserTraceItems[problem.option].textId) + L")";
        text += L"\n";
    }
    MessageBoxWithSkip(m_hwnd, text.c_str(), Text(501).c_str(), MB_ICONWARNING, kAlwaysShown);
}

// Returns -1 when no row is selected. Group ids start at 1, so a group command then matches no row
// and changes nothing.
int CDlgTrackBrowsers::SelectedGroup() const
{
    int selected = (int)m_list.SendMsg(LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
    return selected >= 0 && selected < BrowserOptionCount ? BrowserTraceItems[selected].groupId : -1;
}

void CDlgTrackBrowsers::OnListRightClick()
{
    POINT point;
    GetCursorPos(&point);
    LVHITTESTINFO hit = {};
    hit.pt = point;
    // The hit test needs the list's client coordinates and the menu needs screen coordinates, so
    // only the copy in hit is converted.
    ScreenToClient(m_list.Handle(), &hit.pt);
    int item = (int)m_list.SendMsg(LVM_HITTEST, 0, (LPARAM)&hit);
    ui::CPopupMenu menu;
    // The two group entries appear only over a row and name that row's browser. OnCheckCommand, in
    // contrast, takes the group from the selected row.
    if (item >= 0 && item < BrowserOptionCount) {
        std::wstring suffix = std::wstring(L" (") + BrowserShortName(BrowserTraceItems[item].groupId) + L")";
        menu.AppendItem(CheckGroupCommand, (Text(2317) + suffix).c_str());
        menu.AppendItem(UncheckGroupCommand, (Text(2318) + suffix).c_str());
        menu.AppendSeparator();
    }
    menu.AppendItem(CheckAllCommand, Text(2317).c_str());
    menu.AppendItem(UncheckAllCommand, Text(2318).c_str());
    UINT command = menu.Track(m_hwnd, point);
    // Zero means the menu was closed without a choice.
    if (command)
        OnCheckCommand((int)command);
}

// Serves all four check commands with one loop: the command decides which rows take part and which
// value they get. Unchecking group 2, for example, skips the rows of other groups and clears the
// rest. Nothing is saved here; that waits until the view closes, the program ends or the texts are
// reloaded.
void CDlgTrackBrowsers::OnCheckCommand(int command)
{
    int group = SelectedGroup();
    for (int row = 0; row < m_list.GetItemCount() && row < BrowserOptionCount; ++row) {
        bool all = command == CheckAllCommand || command == UncheckAllCommand;
        if (!all && BrowserTraceItems[row].groupId != group)
            continue;
        m_list.SetItemCheck(row, command == CheckGroupCommand || command == CheckAllCommand);
    }
}
