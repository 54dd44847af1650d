#include "inventory/CUninstallerDefDlg.h"

#include "core/LogFile.h"
#include "core/SettingsStore.h"
#include "core/SystemServices.h"
#include "inventory/CDlgExportProps.h"
#include "inventory/CDlgUninSameLocWarn.h"
#include "inventory/InstalledPrograms.h"
#include "inventory/InventorySettings.h"
#include "inventory/InventorySignals.h"
#include "inventory/ProgramCommands.h"
#include "inventory/ProgramGridLayout.h"
#include "inventory/ProgramListRules.h"
#include "inventory/ProgramRowsState.h"
#include "inventory/ProgramsRefresh.h"
#include "inventory/ProgramsViewFrameLink.h"
#include "inventory/ProgramsViewTexts.h"
#include "inventory/UninstallWizardLink.h"
#include "shell/CToolHost.h"
#include "ui/Dpi.h"

#include <algorithm>

namespace {

const UINT UM_SNAPSHOT_READY = WM_USER + 64;
const UINT UM_ICONS_READY = WM_USER + 70;

const wchar_t Caption[] = L"Kaju Uninstaller";

// The side of the grid's pictures that View\"Small Icons in Details" asks for.
int WantedGridIconSide()
{
    return ui::ScaleByDpi(ReadSettingWithDefault(L"View\\", L"Small Icons in Details", 0) != 0 ? 16 : 32);
}

const int ColumnTextIds[] = {150, 151, 152, 15122, 153, 154, 155, 156};
const int CountTextId = 201;

} // namespace

CUninstallerDefDlg::CUninstallerDefDlg() : m_List(*this), m_Grid(*this), m_DetailsBar(*this)
{
    const BYTE ctrl = FVIRTKEY | FCONTROL;
    const ACCEL keys[] = {{ctrl, 'U', ID_UNINSTALL}, {ctrl, 'R', ID_REFRESH_KEY}};
    SetToolKeys(keys, 2);
}

CUninstallerDefDlg::~CUninstallerDefDlg()
{
    // The model's threads only post to this window: they end without it.
    m_model.reset();
    if (IsWindow())
        Destroy();
}

void CUninstallerDefDlg::SetShellOpener(ShellOpener opener)
{
    SetProgramShellOpener(opener);
}

void CUninstallerDefDlg::OpenInShell(const std::wstring& target) const
{
    OpenProgramTarget(m_hwnd, target);
}

std::wstring CUninstallerDefDlg::Text(int number) const
{
    return ProgramsViewText(m_pLangTexts, number);
}

std::wstring CUninstallerDefDlg::ColumnText(int column) const
{
    return Text(ColumnTextIds[column]);
}

bool CUninstallerDefDlg::CreateTool(HWND parent, int)
{
    return CreateEmpty(parent, WS_CHILD | DS_CONTROL | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, 549, 296);
}

bool CUninstallerDefDlg::IsLoading() const
{
    return !m_model || m_model->IsLoading() || m_shownLoad < m_model->LoadCount();
}

bool CUninstallerDefDlg::OnInit()
{
    // The grid sorts by its stored layout, or by name; the list alone by
    // the stored sort.
    ReadProgramsViewStart(ColumnCount, m_nViewType, m_gridSortColumn, m_gridSortAscending);
    // The registry walk starts first and runs while the controls are made.
    m_model = std::make_unique<CProgramListModel>(m_hwnd, UM_SNAPSHOT_READY);
    LogStartupStep(L"programs view created");
    m_model->Start();
    CreateControls();
    ReadVisibilitySettings();
    CreateColumns();
    ShowWindow(m_List.Handle(), SW_HIDE);
    ShowWindow(m_Grid.Handle(), SW_HIDE);
    ShowViewType(m_nViewType);
    ShowSearchControls(false);
    UpdateStatus();
    if (CToolHost* host = CToolHost::MainHost())
        if (host->GetCurrentView() == this)
            ShowStatusPanes();
    return true;
}

void CUninstallerDefDlg::CreateControls()
{
    auto dlu = [this](int x, int y, int cx, int cy) {
        RECT r = {x, y, x + cx, y + cy};
        MapDialogRect(m_hwnd, &r);
        return r;
    };
    m_search = CreateProgramSearchControls(m_hwnd, [this](int number) { return Text(number); });
    // The details page goes into the frame's description bar; a view
    // without a frame keeps it below its list.
    CToolHost* host = CToolHost::MainHost();
    const HWND pages = host ? host->GetDescriptionPageContainer() : nullptr;
    m_detailsInFrame = pages && m_DetailsBar.CreatePage(pages) && host->InsertDescriptionPage(m_DetailsBar.Handle()) >= 0;
    if (!m_detailsInFrame) {
        if (m_DetailsBar.IsWindow())
            m_DetailsBar.Destroy();
        m_DetailsBar.CreatePage(m_hwnd);
        m_DetailsBar.Move(dlu(0, 296 - 29, 549, 29));
        AddAnchor(m_DetailsBar.Handle(), ui::ANCHOR_BOTTOM_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    }
    m_DetailsBar.ShowProgram(nullptr);
    RECT area = dlu(0, 26, 549, 296 - 26 - (m_detailsInFrame ? 0 : 30));
    // Virtual lists: the controls ask for what they draw.
    m_List.Attach(CreateProgramList(m_hwnd, IDC_LIST, area));
    m_Grid.Subclass(CreateProgramGrid(m_hwnd, IDC_GRID, area));

    AddAnchor(IDC_LIST, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    AddAnchor(IDC_GRID, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
}

void CUninstallerDefDlg::CreateColumns()
{
    ui::CListView list = List();
    ui::CReportGrid grid = Grid();
    for (int c = 0; c < ColumnCount; ++c) {
        list.InsertColumn(c, ColumnText(c).c_str(), 300);
        grid.AddColumn(ColumnText(c).c_str(), ui::ScaleByDpi(c == 0 ? 400 : (c == ColVersion || c == ColType ? 100 : 150)),
                       c == 0 ? LVCFMT_LEFT : LVCFMT_CENTER);
    }
    CreateImageLists();
}

int CUninstallerDefDlg::GridIconSide() const
{
    return m_images.GridSide();
}

// Made again when "Small Icons in Details" changes: the grid's rows take the
// height of its new images.
void CUninstallerDefDlg::CreateImageLists()
{
    m_images.Create(m_List.Handle(), Grid().Handle(), WantedGridIconSide(), m_hwnd, UM_ICONS_READY);
    for (HWND control : {m_List.Handle(), Grid().Handle()})
        InvalidateRect(control, nullptr, TRUE);
}

void CUninstallerDefDlg::OnViewClosed()
{
    SetEvent(ProgramsViewStopEvent);
    if (CToolHost* host = CToolHost::MainHost())
        host->RemoveCurrentView();
}

void CUninstallerDefDlg::OnSettingsChanged(int code)
{
    if (code == 0 || code == 2)
        RequestProgramsRefresh();
}

// Refresh, and the options' request to refresh the views: a changed "Small
// Icons in Details" applies to the open grid at once.
void CUninstallerDefDlg::OnRefresh()
{
    if (GridIconSide() != WantedGridIconSide())
        CreateImageLists();
    RequestProgramsRefresh();
}

// The model's newest snapshot replaces the shown one. What the user had
// (selection, search, scroll position) is put back on the new rows, and the
// details and buttons follow the selection as if the user had made it.
void CUninstallerDefDlg::ShowSnapshot()
{
    ProgramSnapshotPtr snapshot = m_model ? m_model->Take() : nullptr;
    if (!snapshot)
        return;
    const RowsState state = CaptureRowsState(Shown(), RowsOf(m_nViewType == 2));
    m_snapshot = std::move(snapshot);
    ReadVisibilitySettings();
    if (m_snapshot->complete)
        m_shownLoad = m_snapshot->load;
    RebuildRows();
    RestoreShownState(state);
    if (m_snapshot->complete) {
        ShowSearchControls(true);
        LogStartupStep(L"programs view filled");
    }
    ShowFoundLabel();
    UpdateStatus();
    OnSelectionChanged();
}

ui::CListView CUninstallerDefDlg::Shown() const
{
    return m_nViewType == 2 ? ui::CListView(Grid().Handle()) : List();
}

// A selected program that went (uninstalled) hands the selection to the row
// now in its place, once the load is complete. While the uninstall wizard
// still works on it, no other program is selected behind the wizard's back:
// the hand-over waits for the wizard's end.
void CUninstallerDefDlg::RestoreShownState(const RowsState& state)
{
    const bool complete = m_snapshot && m_snapshot->complete;
    m_bKeepingSelection = true;
    RestoreRowsState(Shown(), RowsOf(m_nViewType == 2), state, complete && !m_wizardRunning);
    m_bKeepingSelection = false;
    if (m_wizardRunning && complete && !state.selected.empty() && Shown().GetSelectedCount() == 0)
        m_vanishedDuringWizard = state.selectedIndex;
}

// The wizard has ended: a program that left the list while it ran hands its
// selection to the row now in its place.
void CUninstallerDefDlg::SelectAfterWizard()
{
    const int vanished = m_vanishedDuringWizard;
    m_vanishedDuringWizard = -1;
    ui::CListView view = Shown();
    const int count = view.GetItemCount();
    if (vanished < 0 || count == 0 || view.GetSelectedCount() != 0)
        return;
    const int row = std::min(vanished, count - 1);
    view.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    view.EnsureVisible(row);
    OnSelectionChanged();
}

// The rows are the visible records that match the search, sorted by the
// grid's sort; both controls are virtual lists, so this costs no window work
// per row.
void CUninstallerDefDlg::RebuildRows()
{
    const std::wstring text = ControlText(m_search.edit);
    const int searchBy = std::max(0, static_cast<int>(SendMessageW(m_search.comboBy, CB_GETCURSEL, 0, 0)));
    m_listRows.Clear();
    if (m_snapshot)
        SelectShownRecords(*m_snapshot, m_showSystemUpdates, m_showSystemComponents, text, searchBy, m_listRows,
                           m_visibleCount);
    m_foundCount = m_listRows.Count();
    if (m_nViewType == 2 || m_gridUsed)
        LoadGridLayout();
    const CProgramRows::KeyOrder order = m_gridSortColumn == ColVersion ? CompareVersionTexts : nullptr;
    m_listRows.Sort(m_gridSortColumn, m_gridSortAscending, ProgramSortKey, order);
    m_gridRows = m_listRows;
    Grid().SetSortMark(m_gridSortColumn, m_gridSortAscending);
    m_bKeepingSelection = true;
    ShowRows(false);
    ShowRows(true);
    m_bKeepingSelection = false;
    List().SetColumnWidth(0, WidestName(m_List.Handle(), m_listRows) + ui::ScaleByDpi(30));
}

// The grid keeps its count when it does not change: Wine draws a shown
// list's scroll bars again at every new count.
void CUninstallerDefDlg::ShowRows(bool grid)
{
    const HWND control = grid ? Grid().Handle() : m_List.Handle();
    const int count = RowsOf(grid).Count();
    if (!grid || SendMessageW(control, LVM_GETITEMCOUNT, 0, 0) != count)
        SendMessageW(control, LVM_SETITEMCOUNT, static_cast<WPARAM>(count), LVSICF_NOSCROLL);
    if (!grid)
        ArrangeIcons();
    InvalidateRect(control, nullptr, FALSE);
}

void CUninstallerDefDlg::ReadVisibilitySettings()
{
    m_type32Text = Text(15123);
    m_type64Text = Text(15124);
    m_showSystemUpdates = ReadSettingWithDefault(UninstallerSection, L"Show System Updates", 0);
    m_showSystemComponents = ReadSettingWithDefault(UninstallerSection, L"Show System Components", 0);
}

std::vector<std::wstring> CUninstallerDefDlg::ItemTexts(const CInstalledAppData& record) const
{
    std::vector<std::wstring> texts;
    for (int column = 0; column < ColumnCount; ++column)
        texts.push_back(CellText(record, column));
    return texts;
}

std::wstring CUninstallerDefDlg::CellText(const CInstalledAppData& record, int column) const
{
    return ProgramCellText(record, column, m_type32Text, m_type64Text);
}

// A virtual list asks for the text or image of a cell when it needs one.
void CUninstallerDefDlg::FillDisplayInfo(bool grid, NMLVDISPINFOW& info)
{
    const CInstalledAppData* record = RecordOfItem(grid, info.item.iItem);
    if (info.item.mask & LVIF_IMAGE)
        info.item.iImage = record ? m_images.ImageOf(*record, grid) : 0;
    if ((info.item.mask & LVIF_TEXT) && info.item.pszText && info.item.cchTextMax > 0) {
        const std::wstring text = record ? CellText(*record, info.item.iSubItem) : std::wstring();
        lstrcpynW(info.item.pszText, text.c_str(), info.item.cchTextMax);
    }
}

const CInstalledAppData* CUninstallerDefDlg::RecordOfItem(bool grid, int item) const
{
    return RowsOf(grid).At(item);
}

void CUninstallerDefDlg::SortRows(bool grid)
{
    const ui::CListView control = grid ? ui::CListView(Grid().Handle()) : List();
    m_bKeepingSelection = true;
    SortRowsKeepingSelection(control, RowsOf(grid), m_gridSortColumn, m_gridSortAscending,
                             ProgramSortKey,
                             m_gridSortColumn == ColVersion ? CompareVersionTexts : nullptr);
    m_bKeepingSelection = false;
    if (grid)
        Grid().SetSortMark(m_gridSortColumn, m_gridSortAscending);
    else
        ArrangeIcons();
}

// Both controls always hold the current rows: a switch only shows the other.
void CUninstallerDefDlg::OnViewType(int id)
{
    const int type = id == ID_VIEW_DETAILS ? 2 : (id == ID_VIEW_LIST ? 1 : 0);
    if (type == 2 && !m_gridUsed) {
        LoadGridLayout();
        SortRows(false);
        SortRows(true);
    }
    ShowViewType(type);
    WriteSettingDword(UninstallerSection, L"ViewType", static_cast<DWORD>(m_nViewType));
    UpdateStatus();
    OnSelectionChanged();
}

void CUninstallerDefDlg::ShowViewType(int type)
{
    m_nViewType = type;
    if (type == 2) {
        m_gridUsed = true;
        List().SetItemState(-1, 0, LVIS_SELECTED);
        ShowWindow(m_List.Handle(), SW_HIDE);
        ShowWindow(m_Grid.Handle(), SW_SHOW);
    } else {
        // Wine's list control, shown, keeps the old layout on screen when
        // its type changes: the change is made while it is hidden.
        ShowWindow(m_List.Handle(), SW_HIDE);
        m_List.SetStyle((m_List.GetStyle() & ~LVS_TYPEMASK) | (type == 1 ? LVS_LIST : LVS_ICON));
        m_List.SendMsg(LVM_SETVIEW, type == 1 ? LV_VIEW_LIST : LV_VIEW_ICON);
        ArrangeIcons();
        ShowWindow(m_Grid.Handle(), SW_HIDE);
        ShowWindow(m_List.Handle(), SW_SHOW);
        InvalidateRect(m_List.Handle(), nullptr, TRUE);
    }
}

// "Installations: n" counts every shown program, whatever the search finds.
void CUninstallerDefDlg::UpdateStatus()
{
    if (IsLoading() && m_shownLoad == 0)
        m_statusText = Text(202);
    else
        m_statusText = Text(CountTextId) + L" " + std::to_wstring(m_visibleCount);
    CToolHost* host = CToolHost::MainHost();
    if (host && !m_bPanesRemoved && host->GetCurrentView() == this)
        ShowProgramsCount(*host, m_statusText);
}

void CUninstallerDefDlg::TakeIcons()
{
    if (m_images.TakeIcons())
        InvalidateRect(Shown().Handle(), nullptr, FALSE);
}

// Wine places the items of a virtual icon view only when asked to, and
// repaints each item it moves: a list hidden behind the grid is placed when
// it is shown, a shown one with its drawing held and drawn once.
void CUninstallerDefDlg::ArrangeIcons()
{
    if (m_nViewType == 2 || (m_List.GetStyle() & LVS_TYPEMASK) != LVS_ICON)
        return;
    m_List.SendMsg(WM_SETREDRAW, FALSE);
    m_List.SendMsg(LVM_ARRANGE, LVA_DEFAULT);
    m_List.SendMsg(WM_SETREDRAW, TRUE);
}

void CUninstallerDefDlg::ShowStatusPanes()
{
    CToolHost* host = CToolHost::MainHost();
    if (!host)
        return;
    if (m_bPanesRemoved)
        AddProgramsViewPanes(*host, [this](int number) { return Text(number); });
    m_bPanesRemoved = false;
    UpdateStatus();
}

void CUninstallerDefDlg::OnStatusPaneClick(int paneId)
{
    const std::wstring link = StatusPaneLink(paneId);
    if (!link.empty())
        OpenInShell(link);
}

void CUninstallerDefDlg::HideStatusPanes()
{
    CToolHost* host = CToolHost::MainHost();
    if (host && !m_bPanesRemoved)
        RemoveProgramsViewPanes(*host);
    m_bPanesRemoved = true;
}

void CUninstallerDefDlg::OnFrameSized()
{
    UpdateStatus();
}

void CUninstallerDefDlg::ShowSearchControls(bool show)
{
    for (HWND control : {m_search.edit, m_search.labelBy, m_search.comboBy, m_search.icon}) {
        EnableWindow(control, show);
        ShowWindow(control, show ? SW_SHOW : SW_HIDE);
    }
}

std::wstring CUninstallerDefDlg::FoundText() const
{
    return ControlText(m_search.found);
}

bool CUninstallerDefDlg::IsFoundVisible() const
{
    return (GetWindowLongW(m_search.found, GWL_STYLE) & WS_VISIBLE) != 0;
}

std::wstring CUninstallerDefDlg::SearchText() const
{
    return ControlText(m_search.edit);
}

void CUninstallerDefDlg::SetSearch(const std::wstring& text, int searchBy)
{
    SendMessageW(m_search.comboBy, CB_SETCURSEL, static_cast<WPARAM>(searchBy), 0);
    SetWindowTextW(m_search.edit, text.c_str());
    OnSearchChanged();
}

// The search filters the shown snapshot at once, also while the next one
// is read: that one is filtered by the same text when it arrives.
void CUninstallerDefDlg::OnSearchChanged()
{
    const RowsState state = CaptureRowsState(Shown(), RowsOf(m_nViewType == 2));
    RebuildRows();
    if (m_snapshot)
        RestoreShownState(state);
    ShowFoundLabel();
    OnSelectionChanged();
}

void CUninstallerDefDlg::ShowFoundLabel()
{
    const int show = ControlText(m_search.edit).empty() ? SW_HIDE : SW_SHOW;
    ShowWindow(m_search.found, show);
    ShowWindow(m_search.clear, show);
    SetWindowTextW(m_search.found, FoundLabelText(m_foundCount, Text(15189), Text(15197), Text(15198)).c_str());
}

const CInstalledAppData* CUninstallerDefDlg::SelectedProgram() const
{
    const ui::CListView view = Shown();
    if (view.GetSelectedCount() != 1)
        return nullptr;
    return RowsOf(m_nViewType == 2).At(view.GetNextItem(-1, LVNI_SELECTED));
}

bool CUninstallerDefDlg::SelectProgram(const std::wstring& name)
{
    const ui::CListView view = Shown();
    const CProgramRows& rows = RowsOf(m_nViewType == 2);
    view.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    for (int i = 0; i < rows.Count(); ++i)
        if (rows.At(i)->m_strDisplayName == name) {
            view.SetItemState(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            view.EnsureVisible(i);
            return true;
        }
    return false;
}

void CUninstallerDefDlg::OnSelectionChanged()
{
    if (m_bKeepingSelection)
        return;
    const CInstalledAppData* record = SelectedProgram();
    m_DetailsBar.ShowProgram(record);
    CToolHost* host = CToolHost::MainHost();
    if (host && m_detailsInFrame && host->GetCurrentView() == this)
        ShowDetailsPageInFrame(*host, m_DetailsBar.Handle(), record, Text(109), Text(16007));
    UpdateModifyButtons(record);
}

void CUninstallerDefDlg::UpdateModifyButtons(const CInstalledAppData* record)
{
    std::wstring modifyPath;
    const bool wanted = record && ReadProgramKeyString(*record, L"ModifyPath", modifyPath) &&
                        WantsModifyButtons(record->m_bWindowsInstaller, modifyPath);
    if (wanted == m_bModifyButtons)
        return;
    m_bModifyButtons = wanted;
    CToolHost* host = CToolHost::MainHost();
    if (host && host->GetCurrentView() == this)
        ShowModifyButton(*host, wanted);
}

// Works on the shown snapshot, also while the next one is read: the program
// is copied before the wizard runs, and the snapshot keeps its records alive.
void CUninstallerDefDlg::OnUninstall()
{
    UninstallSelected(false);
}

// forcedMsi: the Forced MSI Uninstall, the "/X" form of its command.
void CUninstallerDefDlg::UninstallSelected(bool forcedMsi)
{
    const CInstalledAppData* selected = SelectedProgram();
    if (!selected || !m_snapshot)
        return;
    // The snapshot keeps the related records alive while the warning shows.
    const ProgramSnapshotPtr shown = m_snapshot;
    auto related = FindRelatedPrograms(*selected, *shown);
    if (!related.empty() &&
        !CDlgUninSameLocWarn(m_pLangTexts, selected->m_strDisplayName, std::move(related)).Run(m_hwnd))
        return;
    const CInstalledAppData program = *selected;
    const std::wstring command =
        forcedMsi ? ForcedMsiCommand(program.m_strUninstallString) : program.m_strUninstallString;
    if (ReadUninstallerSetting(L"Disable scan after uninstall") != 0) {
        if (!RunUninstallCommand(command))
            MessageBoxWithSkip(m_hwnd, Text(4229).c_str(), Caption, MB_ICONINFORMATION, -1);
        return;
    }
    m_wizardRunning = true;
    m_vanishedDuringWizard = -1;
    StartUninstallWizard(m_hwnd, m_pLangTexts, program, command);
    m_wizardRunning = false;
    SelectAfterWizard();
    SetEvent(ProgramsRefreshTrigger);
}

void CUninstallerDefDlg::OnModify()
{
    std::wstring modifyPath;
    const CInstalledAppData* program = SelectedProgram();
    if (program && ReadProgramKeyString(*program, L"ModifyPath", modifyPath))
        RunUninstallCommand(modifyPath);
}

void CUninstallerDefDlg::OnProgramCommand(int id)
{
    const CInstalledAppData* selected = SelectedProgram();
    if (id == ID_MENU_UNINSTALL || id == ID_FORCED_MSI)
        UninstallSelected(id == ID_FORCED_MSI);
    else if (selected)
        RunProgramCommand(id, *selected, m_hwnd, m_pLangTexts,
                          [this](const std::wstring& target) { OpenInShell(target); });
}

HMENU CUninstallerDefDlg::BuildProgramMenu(const CInstalledAppData* program) const
{
    return BuildProgramMenuFor(program, [this](int number) { return Text(number); });
}

void CUninstallerDefDlg::ShowProgramMenu(POINT screen)
{
    HMENU menu = BuildProgramMenu(SelectedProgram());
    const int command = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, screen.x, screen.y, 0,
                                       m_hwnd, nullptr);
    DestroyMenu(menu);
    if (command)
        RouteCommand(command, 0);
}

bool CUninstallerDefDlg::RouteCommand(int commandId, int)
{
    switch (commandId) {
    case ID_UNINSTALL:
    case ID_UNINSTALL_SMALL:
        OnUninstall();
        return true;
    case ID_REFRESH:
    case ID_REFRESH_SMALL:
    case ID_REFRESH_KEY:
        OnRefresh();
        return true;
    case ID_MODIFY:
    case ID_MODIFY_SMALL:
        OnModify();
        return true;
    case ID_VIEW:
    case ID_VIEW_SMALL: {
        if (const int command = TrackViewTypeMenu(m_hwnd, m_nViewType, [this](int number) { return Text(number); }))
            OnViewType(command);
        return true;
    }
    case ID_VIEW_ICONS:
    case ID_VIEW_LIST:
    case ID_VIEW_DETAILS:
        OnViewType(commandId);
        return true;
    case ID_EXPORT_TEXT:
    case ID_EXPORT_HTML:
        OnExport(commandId == ID_EXPORT_TEXT ? 1 : 2);
        return true;
    case IDC_CLEAR_SEARCH:
        SetWindowTextW(m_search.edit, L"");
        ::SetFocus(m_search.edit);
        return true;
    default:
        if (commandId >= ID_MENU_UNINSTALL && commandId <= ID_SEARCH_PUBLISHER) {
            OnProgramCommand(commandId);
            return true;
        }
        return false;
    }
}

void CUninstallerDefDlg::AddToolbarButtons()
{
    if (CToolHost* host = CToolHost::MainHost())
        AddProgramsViewButtons(*host, m_bModifyButtons);
}

void CUninstallerDefDlg::RemoveToolbarButtons()
{
    if (CToolHost* host = CToolHost::MainHost())
        RemoveProgramsViewButtons(*host, m_bModifyButtons);
    HideStatusPanes();
}

void CUninstallerDefDlg::RebuildToolbarButtons()
{
    RemoveToolbarButtons();
    AddToolbarButtons();
    ShowStatusPanes();
}

void CUninstallerDefDlg::OnViewActivated()
{
    CToolHost* host = CToolHost::MainHost();
    if (!host)
        return;
    host->SetDescription(Text(122));
    host->SetCurrentView(this);
    host->SetSelectedToolCommand(-1);
    if (m_nViewType != 2)
        List().SetItemState(-1, 0, LVIS_SELECTED);
}

void CUninstallerDefDlg::ReloadTexts()
{
    const auto caption = [this](int column) { return ColumnText(column); };
    SetColumnCaptions(m_List.Handle(), ColumnCount, caption);
    SetColumnCaptions(Grid().Handle(), ColumnCount, caption);
    SetProgramSearchTexts(m_search, [this](int number) { return Text(number); });
    m_DetailsBar.ApplyLanguageTexts();
    if (CToolHost* host = CToolHost::MainHost()) {
        host->SetToolTitle(this, Text(15075));
        if (host->GetCurrentView() == this) {
            host->SetDescription(Text(122));
            RebuildToolbarButtons();
        }
    }
    OnSettingsChanged(0);
}

// Once per view: later snapshots keep what the user did to the columns.
void CUninstallerDefDlg::LoadGridLayout()
{
    if (m_gridLayoutLoaded)
        return;
    m_gridLayoutLoaded = true;
    LoadProgramGridLayout(Grid(), ColumnCount, m_gridSortColumn, m_gridSortAscending);
}

void CUninstallerDefDlg::WriteViewSettings() const
{
    SaveProgramsViewSettings(Grid(), ColumnCount, m_nViewType, m_gridUsed, m_gridSortColumn, m_gridSortAscending);
}

// The title counts every program of the last load, also while a search
// narrows the rows that are exported.
std::wstring CUninstallerDefDlg::ExportTitle() const
{
    return Text(15075) + L" " + Text(107) + L" - " + std::to_wstring(m_visibleCount) + L" " + Text(15198);
}

ProgramExportTable CUninstallerDefDlg::BuildExportTable(const std::vector<std::wstring>& chosen) const
{
    const ui::CReportGrid grid = Grid();
    return BuildProgramExportTable(
        m_nViewType == 2 ? &grid : nullptr, RowsOf(m_nViewType == 2), ColumnCount,
        [this](const CInstalledAppData& record, int column) { return CellText(record, column); },
        [this](int column) { return ColumnText(column); }, chosen);
}

bool CUninstallerDefDlg::ExportToFile(int kind, const std::wstring& path, const std::vector<std::wstring>& chosen) const
{
    return WriteProgramsExport(kind, path, BuildExportTable(chosen), ExportTitle(), Text(15290));
}

void CUninstallerDefDlg::OnExport(int kind)
{
    CDlgExportProps chooser(m_pLangTexts, kind);
    if (!chooser.Run(m_hwnd))
        return;
    ExportToFile(kind, chooser.Path(), chooser.ChosenColumns());
}

bool CUninstallerDefDlg::OnCommand(int code, int id, HWND control)
{
    if (id == IDC_SEARCH && code == EN_CHANGE) {
        OnSearchChanged();
        return true;
    }
    if (id == IDC_SEARCH_BY && code == CBN_SELCHANGE) {
        OnSearchChanged();
        return true;
    }
    if (RouteCommand(id, code))
        return true;
    return CZNResizableDialog::OnCommand(code, id, control);
}

bool CUninstallerDefDlg::OnNotify(int id, NMHDR* header, LRESULT& result)
{
    if (id != IDC_LIST && id != IDC_GRID)
        return false;
    switch (header->code) {
    case LVN_GETDISPINFOW:
        FillDisplayInfo(id == IDC_GRID, *reinterpret_cast<NMLVDISPINFOW*>(header));
        result = 0;
        return true;
    case LVN_ODFINDITEMW:
        result = FindTypedRow(RowsOf(id == IDC_GRID), *reinterpret_cast<NMLVFINDITEMW*>(header));
        return true;
    case LVN_ITEMCHANGED: {
        // A change of every item at once (index -1) names no states.
        auto* change = reinterpret_cast<NMLISTVIEW*>(header);
        if ((change->uChanged & LVIF_STATE) &&
            (change->iItem < 0 || ((change->uNewState ^ change->uOldState) & LVIS_SELECTED)))
            OnSelectionChanged();
        result = 0;
        return true;
    }
    case LVN_ODSTATECHANGED:
        OnSelectionChanged();
        result = 0;
        return true;
    case NM_DBLCLK:
        OnUninstall();
        return true;
    case NM_RCLICK: {
        POINT at;
        GetCursorPos(&at);
        ShowProgramMenu(at);
        return true;
    }
    case LVN_COLUMNCLICK:
        if (id == IDC_GRID) {
            const int column = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
            m_gridSortAscending = column == m_gridSortColumn ? !m_gridSortAscending : true;
            m_gridSortColumn = column;
            SortRows(true);
            SortRows(false);
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool CUninstallerDefDlg::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result)
{
    switch (msg) {
    case WM_DRAWITEM:
        if (!DrawClearSearchButton(m_search, *reinterpret_cast<const DRAWITEMSTRUCT*>(l)))
            return false;
        result = TRUE;
        return true;
    case WM_CTLCOLORSTATIC:
        if (HBRUSH brush = SearchIconBrush(m_search, reinterpret_cast<HWND>(l), reinterpret_cast<HDC>(w))) {
            result = reinterpret_cast<LRESULT>(brush);
            return true;
        }
        return false;
    case UM_SNAPSHOT_READY:
        ShowSnapshot();
        break;
    case UM_ICONS_READY:
        TakeIcons();
        break;
    case WM_DESTROY:
        WriteViewSettings();
        // The details page lives and goes with the view.
        if (m_detailsInFrame && m_DetailsBar.IsWindow()) {
            RemoveDetailsPageFromFrame(m_DetailsBar.Handle());
            m_DetailsBar.Destroy();
        }
        return false;
    default:
        return false;
    }
    result = 0;
    return true;
}
