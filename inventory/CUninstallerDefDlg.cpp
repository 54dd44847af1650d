#include "inventory/CUninstallerDefDlg.h"

#include "core/CRegistry.h"
#include "core/RegistryPaths.h"
#include "core/SettingsStore.h"
#include "core/SystemServices.h"
#include "core/TextUtils.h"
#include "core/WindowsVersion.h"
#include "inventory/CDlgExportProps.h"
#include "inventory/InstalledPrograms.h"
#include "inventory/InventoryMessages.h"
#include "inventory/InventorySettings.h"
#include "inventory/InventorySignals.h"
#include "inventory/ProgramBatchRelay.h"
#include "inventory/ProgramListRules.h"
#include "inventory/ProgramsRefresh.h"
#include "inventory/ProgramsViewTexts.h"
#include "inventory/UninstallWizardLink.h"
#include "shell/CToolHost.h"
#include "shell/WorkerSignals.h"
#include "ui/Dpi.h"
#include "ui/StatusBar.h"
#include "ui/ToolBar.h"

#include <shellapi.h>
#include <shlwapi.h>
#include <windowsx.h>

#include <algorithm>

namespace {

const UINT UM_UPDATE_STATUS = WM_USER + 7;
const UINT UM_CLEAR_FOR_RELOAD = WM_USER + 28;
const UINT UM_FILL_FINISHED = WM_USER + 62;
const UINT UM_FILL_STARTING = WM_USER + 66;
const UINT UM_FILL_OTHER = WM_USER + 67;
const UINT UM_LOAD_STARTING = WM_USER + 63;
const UINT UM_LOAD_FINISHED = WM_USER + 64;
const UINT UM_ICONS_READY = WM_USER + 70;

const wchar_t Caption[] = L"Kaju Uninstaller";
const wchar_t LayoutKey[] = L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\AllProgramsReportGridSettings";
const int ColumnTextIds[] = {150, 151, 152, 15122, 153, 154, 155, 156};
const int CountTextId = 201;

CUninstallerDefDlg::ShellOpener g_shellOpener = nullptr;

// ListFillIdleEvent and friends are the view's share of the frame's
// WorkerIdleEvents.
HANDLE ListFillIdleEvent()
{
    return WorkerIdleEvents[IdleListLoader];
}
HANDLE GridFillIdleEvent()
{
    return WorkerIdleEvents[IdleListFillers];
}

DWORD SettingWithDefault(const wchar_t* section, const wchar_t* name, DWORD defaultValue)
{
    DWORD value = defaultValue;
    if (!ReadSettingDword(section, name, value)) {
        value = defaultValue;
        WriteSettingDword(section, name, defaultValue);
    }
    return value;
}

HANDLE StartThread(LPTHREAD_START_ROUTINE body, void* self)
{
    return CreateThread(nullptr, 0, body, self, 0, nullptr);
}

void WaitAndClose(HANDLE& thread)
{
    if (!thread)
        return;
    WaitThreadPumping(thread);
    CloseHandle(thread);
    thread = nullptr;
}

bool IsRunning(HANDLE thread)
{
    return thread && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT;
}

std::wstring WindowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(window, &text[0], length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

std::wstring LocalDateText(int day, int month, int year)
{
    SYSTEMTIME date = {};
    date.wDay = static_cast<WORD>(day);
    date.wMonth = static_cast<WORD>(month);
    date.wYear = static_cast<WORD>(year);
    wchar_t text[128] = L"";
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr, text, 128);
    return text;
}

std::wstring ShownDate(const std::wstring& dottedDate)
{
    int day = 1, month = 1, year = 2000;
    if (!dottedDate.empty())
        ParseDayMonthYear(dottedDate.c_str(), day, month, year);
    return LocalDateText(day, month, year);
}

ExportAlign AlignOfFormat(int format)
{
    switch (format & LVCFMT_JUSTIFYMASK) {
    case LVCFMT_RIGHT:
        return ExportAlign::Right;
    case LVCFMT_CENTER:
        return ExportAlign::Center;
    default:
        return ExportAlign::Left;
    }
}

} // namespace

// --- List control tooltip -------------------------------------------------------

void CAllProgsListCtrl::GetToolTipText(int item, int subItem, std::wstring& text)
{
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
        lines.push_back(m_owner.Text(153) + separator + ShownDate(t[CUninstallerDefDlg::ColDate]));
    }
    if (!t[CUninstallerDefDlg::ColComment].empty())
        lines.push_back(m_owner.Text(156) + separator + t[CUninstallerDefDlg::ColComment]);
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i ? L"\n" : L"") + lines[i];
}

// --- Grid -------------------------------------------------------------------------

bool CZNReportGridWnd::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT&)
{
    if (msg == WM_CONTEXTMENU && reinterpret_cast<HWND>(w) == View().GetHeader()) {
        TrackColumnMenu({GET_X_LPARAM(l), GET_Y_LPARAM(l)});
        return true;
    }
    return false;
}

void CZNReportGridWnd::TrackColumnMenu(POINT screen)
{
    ui::CReportGrid view = View();
    HWND header = view.GetHeader();
    HDHITTESTINFO hit = {};
    hit.pt = screen;
    ScreenToClient(header, &hit.pt);
    const int clicked = static_cast<int>(SendMessageW(header, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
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
    const int command = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, screen.x, screen.y, 0,
                                       m_hwnd, nullptr);
    DestroyMenu(menu);
    if (command >= 1000 && command < 1000 + CUninstallerDefDlg::ColumnCount) {
        const int column = command - 1000;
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

// --- Details page -------------------------------------------------------------------

CDlgProgramDetails::~CDlgProgramDetails()
{
    if (m_icon)
        DestroyIcon(m_icon);
}

bool CDlgProgramDetails::CreatePage(HWND parent)
{
    return CreateEmpty(parent, WS_CHILD | WS_VISIBLE | DS_CONTROL, WS_EX_CONTROLPARENT, 512, 29);
}

bool CDlgProgramDetails::OnInit()
{
    struct Place
    {
        int id, x, y, cx, cy;
        bool label;
    };
    const Place places[] = {
        {DET_COMPANY_LABEL, 157, 17, 68, 8, true}, {DET_COMPANY, 230, 17, 66, 8, false},
        {DET_DATE_LABEL, 32, 5, 71, 8, true},      {DET_DATE, 107, 5, 57, 8, false},
        {DET_SIZE_LABEL, 52, 17, 52, 8, true},     {DET_SIZE, 107, 17, 41, 8, false},
        {DET_VERSION_LABEL, 169, 5, 56, 8, true},  {DET_VERSION, 230, 5, 50, 8, false},
        {DET_HELP_LABEL, 299, 17, 71, 8, true},    {DET_HELP, 375, 17, 134, 8, false},
        {DET_UPDATE_LABEL, 287, 5, 83, 8, true},   {DET_UPDATE, 375, 5, 132, 8, false},
    };
    HFONT font = reinterpret_cast<HFONT>(SendMsg(WM_GETFONT));
    for (const Place& place : places) {
        RECT r = {place.x, place.y, place.x + place.cx, place.y + place.cy};
        MapDialogRect(m_hwnd, &r);
        const bool link = place.id == DET_HELP || place.id == DET_UPDATE;
        HWND control = CreateWindowExW(0, link ? WC_LINK : L"STATIC", L"",
                                       WS_CHILD | (place.label ? SS_RIGHT : (link ? 0 : SS_LEFT | SS_ENDELLIPSIS)),
                                       r.left, r.top, r.right - r.left, r.bottom - r.top, m_hwnd,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(place.id)), nullptr, nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    RECT icon = {3, 1, 29, 27};
    MapDialogRect(m_hwnd, &icon);
    CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_ICON | SS_CENTERIMAGE, icon.left, icon.top,
                    icon.right - icon.left, icon.bottom - icon.top, m_hwnd,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(DET_ICON)), nullptr, nullptr);
    ApplyLanguageTexts();
    return true;
}

void CDlgProgramDetails::ApplyLanguageTexts()
{
    const std::pair<int, int> labels[] = {{DET_COMPANY_LABEL, 154}, {DET_DATE_LABEL, 153}, {DET_SIZE_LABEL, 151},
                                          {DET_VERSION_LABEL, 152}, {DET_HELP_LABEL, 155},  {DET_UPDATE_LABEL, 15181}};
    for (const auto& label : labels)
        SetDlgItemTextW(m_hwnd, label.first, (m_owner.Text(label.second) + L":").c_str());
    Invalidate();
}

void CDlgProgramDetails::ShowPair(int label, int value, const std::wstring& text, bool link)
{
    const int show = text.empty() ? SW_HIDE : SW_SHOW;
    std::wstring shown = text;
    if (link)
        shown = L"<a>" + EscapeHtml(text) + L"</a>";
    SetDlgItemTextW(m_hwnd, value, shown.c_str());
    ShowWindow(GetDlgItem(m_hwnd, label), show);
    ShowWindow(GetDlgItem(m_hwnd, value), show);
}

void CDlgProgramDetails::ShowProgram(const CInstalledAppData* record)
{
    const int ids[] = {DET_COMPANY_LABEL, DET_COMPANY, DET_DATE_LABEL, DET_DATE, DET_SIZE_LABEL, DET_SIZE,
                       DET_VERSION_LABEL, DET_VERSION, DET_HELP_LABEL, DET_HELP, DET_UPDATE_LABEL, DET_UPDATE};
    if (!record) {
        for (int id : ids)
            ShowWindow(GetDlgItem(m_hwnd, id), SW_HIDE);
        SendDlgItemMessageW(m_hwnd, DET_ICON, STM_SETICON, 0, 0);
        m_helpLink.clear();
        m_updateLink.clear();
        return;
    }
    ShowPair(DET_COMPANY_LABEL, DET_COMPANY, record->m_strPublisher, false);
    ShowPair(DET_DATE_LABEL, DET_DATE, ShownDate(record->m_strInstallDate), false);
    ShowPair(DET_SIZE_LABEL, DET_SIZE, record->m_strSize, false);
    ShowWindow(GetDlgItem(m_hwnd, DET_SIZE_LABEL), SW_SHOW);
    ShowPair(DET_VERSION_LABEL, DET_VERSION, record->m_strVersion, false);
    // Only web addresses become links.
    if (!ToOpenableWebLink(record->m_strHelpLink, m_helpLink))
        m_helpLink.clear();
    ShowPair(DET_HELP_LABEL, DET_HELP, m_helpLink, true);
    m_updateLink.clear();
    std::wstring update;
    if (m_owner.ReadKeyString(*record, L"URLUpdateInfo", update) && !ToOpenableWebLink(update, m_updateLink))
        m_updateLink.clear();
    ShowPair(DET_UPDATE_LABEL, DET_UPDATE, m_updateLink, true);
    HICON icon = nullptr;
    if (!record->m_strIconPath.empty())
        ExtractIconExW(record->m_strIconPath.c_str(), record->m_nIconIndex, &icon, nullptr, 1);
    if (!icon)
        icon = CopyIcon(LoadIconW(nullptr, IDI_APPLICATION));
    SendDlgItemMessageW(m_hwnd, DET_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    if (m_icon)
        DestroyIcon(m_icon);
    m_icon = icon;
}

std::wstring CDlgProgramDetails::ShownValue(int id) const
{
    HWND control = GetDlgItem(m_hwnd, id);
    if (!control || !(GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE))
        return L"";
    if (id == DET_HELP)
        return m_helpLink;
    if (id == DET_UPDATE)
        return m_updateLink;
    return WindowText(control);
}

bool CDlgProgramDetails::OnNotify(int id, NMHDR* header, LRESULT&)
{
    if ((header->code != NM_CLICK && header->code != NM_RETURN) || (id != DET_HELP && id != DET_UPDATE))
        return false;
    std::wstring address;
    if (ToOpenableWebLink(id == DET_HELP ? m_helpLink : m_updateLink, address))
        m_owner.OpenInShell(address);
    return true;
}

// --- View: lifetime ---------------------------------------------------------------

CUninstallerDefDlg::CUninstallerDefDlg() : m_List(*this), m_Grid(*this), m_DetailsBar(*this)
{
    InitializeCriticalSection(&m_viewTypeGuard);
    ResetEvent(ProgramsViewStopEvent);
}

CUninstallerDefDlg::~CUninstallerDefDlg()
{
    SetEvent(ProgramsViewStopEvent);
    // Workers send their messages to this window: wait while dispatching.
    WaitAndClose(m_hFillThread);
    WaitAndClose(m_hLoaderThread);
    WaitAndClose(m_hRefreshThread);
    WaitAndClose(m_hWatchThread);
    m_iconLoader.reset();
    if (IsWindow())
        Destroy();
    {
        ProgramsListHold hold;
        DeleteProgramList(m_Programs);
    }
    for (HIMAGELIST list : {m_ImagesLarge, m_ImagesSmall, m_GridImages})
        if (list)
            ImageList_Destroy(list);
    if (m_measureDc)
        DeleteDC(m_measureDc);
    DeleteCriticalSection(&m_viewTypeGuard);
}

void CUninstallerDefDlg::SetShellOpener(ShellOpener opener)
{
    g_shellOpener = opener;
}

void CUninstallerDefDlg::OpenInShell(const std::wstring& target) const
{
    if (g_shellOpener) {
        g_shellOpener(target);
        return;
    }
    ShellExecuteW(m_hwnd, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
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

bool CUninstallerDefDlg::OnInit()
{
    ResetEvent(ProgramsRefreshWanted);
    ResetEvent(ProgramsRefreshTrigger);
    m_nViewType = static_cast<int>(SettingWithDefault(UninstallerSection, L"ViewType", 2));
    if (m_nViewType < 0 || m_nViewType > 2) {
        m_nViewType = 0;
        WriteSettingDword(UninstallerSection, L"ViewType", 0);
    }
    if (m_nViewType == 2)
        m_bGridFilled = true;
    else
        m_bListFilled = true;
    // The registry walk starts first and runs while the controls are made;
    // what it sends this window waits for the end of this function.
    const bool loading = BeginLoad();
    if (loading) {
        m_startingShownHere = true;
        StartLoaderThread();
    }
    CreateControls();
    ReadVisibilitySettings();
    CreateColumns();
    ShowWindow(m_List.Handle(), SW_HIDE);
    ShowWindow(m_Grid.Handle(), SW_HIDE);
    ShowViewType(m_nViewType);
    if (loading) {
        OnLoadStarting(m_loadDetails);
    } else {
        // Another list is loading: the refresher loads once it has ended.
        m_hRefreshThread = StartThread(RefresherMain, this);
        m_hWatchThread = StartThread(WatcherMain, this);
        RequestProgramsRefresh();
    }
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
    HFONT font = reinterpret_cast<HFONT>(SendMsg(WM_GETFONT));
    auto make = [&](const wchar_t* cls, DWORD style, DWORD exStyle, int id, RECT r, const std::wstring& text) {
        HWND control = CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | style, r.left, r.top, r.right - r.left,
                                       r.bottom - r.top, m_hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                       nullptr, nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return control;
    };
    make(L"STATIC", WS_VISIBLE | SS_ICON | SS_CENTERIMAGE, 0, IDC_SEARCH_ICON, dlu(8, 3, 12, 10), L"");
    m_editSearch = make(L"EDIT", WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, IDC_SEARCH,
                        dlu(20, 2, 109, 12), L"");
    SendMessageW(m_editSearch, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(Text(123).c_str()));
    m_btnClearSearch = make(L"BUTTON", BS_PUSHBUTTON | BS_FLAT, 0, IDC_CLEAR_SEARCH, dlu(129, 2, 12, 12), L"x");
    m_labelSearchBy = make(L"STATIC", WS_VISIBLE, 0, IDC_SEARCH_BY_LABEL, dlu(145, 4, 40, 10), Text(15194));
    m_comboSearchBy = make(L"COMBOBOX", WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0, IDC_SEARCH_BY,
                           dlu(186, 2, 90, 80), L"");
    SendMessageW(m_comboSearchBy, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text(15199).c_str()));
    SendMessageW(m_comboSearchBy, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text(154).c_str()));
    SendMessageW(m_comboSearchBy, CB_SETCURSEL, 0, 0);
    m_labelFound = make(L"STATIC", 0, 0, IDC_FOUND, dlu(8, 15, 133, 10), L"");

    RECT area = dlu(0, 26, 549, 296 - 26 - 30);
    // Virtual lists: the rows are the view's (m_listRows, m_gridRows), so
    // they sort here; the controls ask for what they draw.
    HWND list = make(WC_LISTVIEWW, WS_TABSTOP | LVS_ICON | LVS_SHOWSELALWAYS | LVS_OWNERDATA, 0, IDC_LIST, area, L"");
    m_List.Attach(list);
    ui::CReportGrid grid;
    grid.Create(m_hwnd, IDC_GRID, area, false, LVS_SHOWSELALWAYS | LVS_OWNERDATA);
    SendMessageW(grid.Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    grid.SetExtendedListViewStyle(LVS_EX_HEADERDRAGDROP | LVS_EX_GRIDLINES, LVS_EX_HEADERDRAGDROP | LVS_EX_GRIDLINES);
    m_Grid.Subclass(grid.Handle());
    m_DetailsBar.CreatePage(m_hwnd);
    RECT details = dlu(0, 296 - 29, 549, 29);
    m_DetailsBar.Move(details);
    m_DetailsBar.ShowProgram(nullptr);

    AddAnchor(IDC_LIST, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    AddAnchor(IDC_GRID, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    AddAnchor(m_DetailsBar.Handle(), ui::ANCHOR_BOTTOM_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
}

void CUninstallerDefDlg::CreateColumns()
{
    ui::CListView list = List();
    ui::CReportGrid grid = Grid();
    const bool smallIcons = SettingWithDefault(L"View\\", L"Small Icons in Details", 0) != 0;
    const int gridSide = ui::ScaleByDpi(smallIcons ? 16 : 32);
    for (int c = 0; c < ColumnCount; ++c) {
        list.InsertColumn(c, ColumnText(c).c_str(), 300);
        grid.AddColumn(ColumnText(c).c_str(), ui::ScaleByDpi(c == 0 ? 400 : (c == ColVersion || c == ColType ? 100 : 150)),
                       c == 0 ? LVCFMT_LEFT : LVCFMT_CENTER);
    }
    m_ImagesLarge = ImageList_Create(ui::ScaleByDpi(32), ui::ScaleByDpi(32), ILC_COLOR32 | ILC_MASK, 64, 64);
    m_ImagesSmall = ImageList_Create(ui::ScaleByDpi(16), ui::ScaleByDpi(16), ILC_COLOR32 | ILC_MASK, 64, 64);
    m_GridImages = ImageList_Create(gridSide, gridSide, ILC_COLOR32 | ILC_MASK, 64, 64);
    list.SetImageList(m_ImagesLarge, LVSIL_NORMAL);
    list.SetImageList(m_ImagesSmall, LVSIL_SMALL);
    grid.SetImageList(m_GridImages, LVSIL_SMALL);
    AddDefaultImages();
    m_iconLoader = std::make_unique<CProgramIconLoader>(m_hwnd, UM_ICONS_READY, ui::ScaleByDpi(32),
                                                        ui::ScaleByDpi(16));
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

void CUninstallerDefDlg::OnRefresh()
{
    RequestProgramsRefresh();
}

// --- Loading ------------------------------------------------------------------------

// A load may start only while no other runs; the view type it fills is fixed
// here, and a view switch from now until its end waits for it.
bool CUninstallerDefDlg::BeginLoad()
{
    EnterCriticalSection(&m_viewTypeGuard);
    // The count is shared with the Windows apps loader: this view's own flag
    // keeps its loads one at a time.
    const bool free = !m_loading;
    if (free) {
        InterlockedIncrement(&ListLoadingInProgress);
        m_loading = true;
        // The enumeration reads the stored ViewType to choose its messages;
        // it equals m_nViewType here, and no switch writes it until the end.
        m_loadDetails = m_nViewType == 2;
    }
    LeaveCriticalSection(&m_viewTypeGuard);
    return free;
}

void CUninstallerDefDlg::StartLoaderThread()
{
    if (m_hLoaderThread) {
        WaitForSingleObject(m_hLoaderThread, INFINITE);
        CloseHandle(m_hLoaderThread);
    }
    ResetEvent(m_loadDetails ? GridFillIdleEvent() : ListFillIdleEvent());
    m_hLoaderThread = StartThread(LoaderMain, this);
}

DWORD WINAPI CUninstallerDefDlg::LoaderMain(LPVOID self)
{
    static_cast<CUninstallerDefDlg*>(self)->LoadPrograms();
    return 0;
}

void CUninstallerDefDlg::LoadPrograms()
{
    const bool details = m_loadDetails;
    if (!m_startingShownHere.exchange(false))
        SendMessageW(m_hwnd, UM_LOAD_STARTING, details ? 1 : 0, 0);
    {
        ProgramsListHold hold;
        // Rows are shown when the load ends, or every ProgressInterval: the
        // loader waits for the view less often with larger batches.
        CProgramBatchRelay relay(m_hwnd, ProgressInterval / 4);
        EnumInstalledPrograms(relay.Window() ? relay.Window() : m_hwnd, m_Programs, FALSE);
        relay.Flush();
        m_nVisibleCount = CountVisiblePrograms(m_Programs);
    }
    ++m_loadCount;
    SendMessageW(m_hwnd, UM_LOAD_FINISHED, details ? 1 : 0, 0);
    EnterCriticalSection(&m_viewTypeGuard);
    m_loading = false;
    WriteSettingDword(UninstallerSection, L"ViewType", static_cast<DWORD>(m_nViewType));
    // A switch asked for during the load runs now that the list stands.
    if (m_nPendingViewType != -1)
        PostMessageW(m_hwnd, WM_COMMAND, MAKEWPARAM(m_nPendingViewType, 0), 0);
    m_nPendingViewType = -1;
    LeaveCriticalSection(&m_viewTypeGuard);
    InterlockedDecrement(&ListLoadingInProgress);
    SetEvent(details ? GridFillIdleEvent() : ListFillIdleEvent());
    if (!m_hRefreshThread)
        m_hRefreshThread = StartThread(RefresherMain, this);
    if (!m_hWatchThread)
        m_hWatchThread = StartThread(WatcherMain, this);
}

DWORD WINAPI CUninstallerDefDlg::RefresherMain(LPVOID self)
{
    auto* view = static_cast<CUninstallerDefDlg*>(self);
    ResetEvent(WorkerIdleEvents[IdleListRefresher]);
    RunRefreshLoop(ProgramsViewStopEvent, [view] { return view->RefreshPrograms(); });
    SetEvent(WorkerIdleEvents[IdleListRefresher]);
    return 0;
}

DWORD WINAPI CUninstallerDefDlg::WatcherMain(LPVOID)
{
    ResetEvent(WorkerIdleEvents[IdleUninstallKeyWatcher]);
    RunUninstallKeyWatcher(ProgramsViewStopEvent);
    SetEvent(WorkerIdleEvents[IdleUninstallKeyWatcher]);
    return 0;
}

// The reload, on the refresher thread. false: another load runs.
bool CUninstallerDefDlg::RefreshPrograms()
{
    if (IsInventoryStopRequested())
        return true;
    if (!BeginLoad())
        return false;
    // A fill started by the user-interface thread ends before the reload.
    const HANDLE fills[] = {ListFillIdleEvent(), GridFillIdleEvent()};
    WaitForMultipleObjects(2, fills, TRUE, INFINITE);
    // The controls let go of the records before the records go.
    SendMessageW(m_hwnd, UM_CLEAR_FOR_RELOAD, 0, 0);
    {
        ProgramsListHold hold;
        DeleteProgramList(m_Programs);
    }
    const bool details = m_loadDetails;
    StartLoaderThread();
    WaitForSingleObject(m_hLoaderThread, INFINITE);
    // Fills start on the user-interface thread only.
    PostMessageW(m_hwnd, UM_FILL_OTHER, details ? 1 : 0, 0);
    return true;
}

// The control that the reload did not fill, when it is in use and does not
// hold this load's records yet (a view switch may have filled it), is filled
// from the list in the background.
void CUninstallerDefDlg::FillOtherControl(bool loadedDetails)
{
    if (IsInventoryStopRequested() || m_loading)
        return;
    if (IsRunning(m_hFillThread)) {
        // A view switch is filling: decide when that fill has ended.
        m_fillOtherAfter = loadedDetails ? 1 : 0;
        return;
    }
    const bool grid = !loadedDetails;
    const bool inUse = grid ? m_bGridFilled : m_bListFilled;
    const int filledLoad = grid ? m_gridFilledLoad : m_listFilledLoad;
    if (inUse && filledLoad != m_loadCount.load())
        StartFillThread(grid);
}

void CUninstallerDefDlg::StartFillThread(bool grid)
{
    if (m_hFillThread) {
        WaitThreadPumping(m_hFillThread);
        CloseHandle(m_hFillThread);
    }
    m_fillGrid = grid;
    ResetEvent(grid ? GridFillIdleEvent() : ListFillIdleEvent());
    m_hFillThread = StartThread(FillerMain, this);
}

DWORD WINAPI CUninstallerDefDlg::FillerMain(LPVOID self)
{
    auto* view = static_cast<CUninstallerDefDlg*>(self);
    const bool grid = view->m_fillGrid;
    // A fill replaces what the control shows, so two fills never add twice.
    SendMessageW(view->m_hwnd, UM_FILL_STARTING, grid ? 1 : 0, 0);
    {
        ProgramsListHold hold;
        std::vector<CInstalledAppData*> batch;
        auto next = view->m_Programs.begin();
        while (next != view->m_Programs.end() && !IsInventoryStopRequested()) {
            batch.clear();
            for (; next != view->m_Programs.end() && batch.size() < CProgramBatchRelay::BatchSize; ++next)
                batch.push_back(*next);
            SendMessageW(view->m_hwnd, UM_ADD_PROGRAM_BATCH, grid ? 1 : 0, reinterpret_cast<LPARAM>(&batch));
        }
    }
    SendMessageW(view->m_hwnd, UM_FILL_FINISHED, grid ? 1 : 0, 0);
    SetEvent(grid ? GridFillIdleEvent() : ListFillIdleEvent());
    return 0;
}

void CUninstallerDefDlg::OnLoadStarting(bool details)
{
    ShowSearchControls(false);
    ShowWindow(m_labelFound, SW_HIDE);
    ShowWindow(m_btnClearSearch, SW_HIDE);
    ReadVisibilitySettings();
    m_countShownAt = GetTickCount();
    if (details) {
        m_bGridLoaded = false;
    } else {
        m_nListCount = 0;
        m_nWidestName = 0;
        m_bListReady = false;
        m_List.SetStyle(m_List.GetStyle() & ~LVS_AUTOARRANGE);
    }
    UpdateStatus(0);
}

void CUninstallerDefDlg::OnLoadFinished(bool details)
{
    ShowRowCount(details);
    // The load is counted when it has ended; this control holds its records.
    (details ? m_gridFilledLoad : m_listFilledLoad) = m_loadCount.load();
    if (details) {
        m_bGridLoaded = true;
        m_nGridCount = m_gridRows.Count();
        LoadGridLayout();
        SortGrid();
        if (m_nSavedIndex > 0 && m_nSavedCount > 0) {
            int row = m_bAfterGridUninstall ? m_nSavedIndex + 1 + (m_gridRows.Count() - m_nSavedCount) : m_nSavedIndex;
            const int count = Grid().GetItemCount();
            if (row >= count)
                row = count - 1;
            if (row >= 0) {
                Grid().SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
                Grid().EnsureVisible(row);
            }
        }
        m_bAfterGridUninstall = false;
    } else {
        m_bListReady = true;
        List().SetColumnWidth(0, m_nWidestName + ui::ScaleByDpi(30));
        SortList();
        if (m_nSavedIndex != -1 && m_nSavedCount != -1) {
            int item = m_nSavedIndex < m_nListCount ? m_nSavedIndex : 0;
            if (m_nNeighbourIndex != -1)
                item = m_nNeighbourIndex + (m_bNeighbourAfter ? m_nListCount - m_nSavedCount : 0);
            if (item >= 0 && item < m_nListCount) {
                List().SetItemState(item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
                List().EnsureVisible(item);
            }
        }
        m_nNeighbourIndex = -1;
        m_bNeighbourAfter = false;
    }
    m_nSavedIndex = m_nSavedCount = -1;
    m_bRefreshing = false;
    UpdateStatus(1);
    ShowSearchControls(true);
}

void CUninstallerDefDlg::OnFillFinished(bool grid)
{
    ShowRowCount(grid);
    (grid ? m_gridFilledLoad : m_listFilledLoad) = m_loadCount.load();
    if (m_fillOtherAfter != -1) {
        PostMessageW(m_hwnd, UM_FILL_OTHER, static_cast<WPARAM>(m_fillOtherAfter), 0);
        m_fillOtherAfter = -1;
    }
    if (grid) {
        m_bGridLoaded = true;
        m_nGridCount = m_gridRows.Count();
        LoadGridLayout();
        SortGrid();
    } else {
        m_bListReady = true;
        List().SetColumnWidth(0, m_nWidestName + ui::ScaleByDpi(30));
        SortList();
    }
}

// The controls let go of every record; the selection is kept for after.
void CUninstallerDefDlg::PrepareReload()
{
    m_bRefreshing = true;
    if (m_nViewType == 2) {
        m_nSavedCount = m_nGridCount;
        const int focused = Grid().GetNextItem(-1, LVNI_SELECTED);
        if (Grid().GetSelectedCount() == 1)
            m_nSavedIndex = focused;
    } else {
        m_nSavedCount = m_nListCount;
        const int selected = List().GetNextSelectedItem(-1);
        if (selected >= 0)
            m_nSavedIndex = selected;
    }
    ClearGrid();
    ClearList();
    m_iconImages.clear();
    for (HIMAGELIST list : {m_ImagesLarge, m_ImagesSmall, m_GridImages})
        ImageList_RemoveAll(list);
    AddDefaultImages();
    if (GetWindowTextLengthW(m_editSearch) > 0)
        SetWindowTextW(m_editSearch, L"");
    m_DetailsBar.ShowProgram(nullptr);
    UpdateModifyButtons(nullptr);
    m_nListCount = 0;
    m_nGridCount = 0;
    m_bListReady = false;
    m_bGridLoaded = false;
}

void CUninstallerDefDlg::ClearGrid()
{
    Grid().DeleteAllItems();
    m_gridRows.Clear();
}

void CUninstallerDefDlg::ClearList()
{
    m_List.DeleteAllItems();
    m_listRows.Clear();
}

// --- Items and rows -----------------------------------------------------------------

void CUninstallerDefDlg::ReadVisibilitySettings()
{
    m_type32Text = Text(15123);
    m_type64Text = Text(15124);
    m_showSystemUpdates = SettingWithDefault(UninstallerSection, L"Show System Updates", 0);
    m_showSystemComponents = SettingWithDefault(UninstallerSection, L"Show System Components", 0);
}

bool CUninstallerDefDlg::IsVisible(const CInstalledAppData& record) const
{
    return IsProgramVisible(record, m_showSystemUpdates, m_showSystemComponents);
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
    switch (column) {
    case ColName:
        return record.m_strDisplayName;
    case ColSize:
        return record.m_strSize;
    case ColVersion:
        return record.m_strVersion;
    case ColType:
        return record.m_b64Bit ? m_type64Text : m_type32Text;
    case ColDate:
        return record.m_strInstallDate;
    case ColCompany:
        return record.m_strPublisher;
    case ColWebSite:
        return record.m_strHelpLink;
    case ColComment:
        return record.m_strComments;
    default:
        return std::wstring();
    }
}

// A virtual list asks for the text or image of a cell when it needs one.
void CUninstallerDefDlg::FillDisplayInfo(bool grid, NMLVDISPINFOW& info)
{
    const CInstalledAppData* record = RecordOfItem(grid, info.item.iItem);
    if (info.item.mask & LVIF_IMAGE)
        info.item.iImage = record ? ImageOf(*record, grid) : (grid ? m_defaultImages.grid : m_defaultImages.list);
    if ((info.item.mask & LVIF_TEXT) && info.item.pszText && info.item.cchTextMax > 0) {
        const std::wstring text = record ? CellText(*record, info.item.iSubItem) : std::wstring();
        lstrcpynW(info.item.pszText, text.c_str(), info.item.cchTextMax);
    }
}

// Typing in a list jumps to the next program whose name starts so.
int CUninstallerDefDlg::FindTypedProgram(bool grid, const NMLVFINDITEMW& find) const
{
    const CProgramRows& rows = grid ? m_gridRows : m_listRows;
    if (!(find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) || !find.lvfi.psz || rows.Count() == 0)
        return -1;
    const size_t length = wcslen(find.lvfi.psz);
    const bool partial = (find.lvfi.flags & LVFI_PARTIAL) != 0;
    const int start = find.iStart < 0 || find.iStart >= rows.Count() ? 0 : find.iStart;
    for (int step = 0; step < rows.Count(); ++step) {
        const int index = (start + step) % rows.Count();
        if (step > 0 && index == 0 && !(find.lvfi.flags & LVFI_WRAP))
            break;
        const std::wstring& name = rows.At(index)->m_strDisplayName;
        const bool match = partial ? _wcsnicmp(name.c_str(), find.lvfi.psz, length) == 0
                                   : _wcsicmp(name.c_str(), find.lvfi.psz) == 0;
        if (match)
            return index;
    }
    return -1;
}

// The image of records without an icon, first in every image list.
void CUninstallerDefDlg::AddDefaultImages()
{
    HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(m_GridImages, &cx, &cy);
    HICON sized = static_cast<HICON>(CopyImage(icon, IMAGE_ICON, cx, cy, 0));
    m_defaultImages.list = ImageList_AddIcon(m_ImagesLarge, icon);
    ImageList_AddIcon(m_ImagesSmall, icon);
    m_defaultImages.grid = ImageList_AddIcon(m_GridImages, sized ? sized : icon);
    if (sized)
        DestroyIcon(sized);
}

// Records that share an icon file and index share their images.
int CUninstallerDefDlg::ImageOf(const CInstalledAppData& record, bool grid)
{
    if (record.m_strIconPath.empty())
        return grid ? m_defaultImages.grid : m_defaultImages.list;
    auto known = m_iconImages.find({record.m_strIconPath, record.m_nIconIndex});
    if (known != m_iconImages.end())
        return grid ? known->second.grid : known->second.list;
    m_iconLoader->Request(record.m_strIconPath, record.m_nIconIndex);
    return grid ? m_defaultImages.grid : m_defaultImages.list;
}

// Extracted icons join the image lists; the shown control repaints with them.
void CUninstallerDefDlg::TakeIcons()
{
    int gridSide = 0, cy = 0;
    ImageList_GetIconSize(m_GridImages, &gridSide, &cy);
    // Only a new picture is worth a repaint: rows whose icon could not be
    // read keep the default image they show.
    bool changed = false;
    for (CProgramIconLoader::Icon& icon : m_iconLoader->Take()) {
        const auto key = std::make_pair(icon.path, icon.index);
        if (icon.large && m_iconImages.find(key) == m_iconImages.end()) {
            ProgramImages images = m_defaultImages;
            const int large = ImageList_AddIcon(m_ImagesLarge, icon.large);
            const int small = ImageList_AddIcon(m_ImagesSmall, icon.small);
            if (large >= 0 && large == small)
                images.list = large;
            // The loader's sizes are the list's; the grid uses one of them.
            const int gridImage = ImageList_AddIcon(m_GridImages, gridSide == ui::ScaleByDpi(16) ? icon.small : icon.large);
            if (gridImage >= 0)
                images.grid = gridImage;
            m_iconImages[key] = images;
            changed = true;
        } else if (!icon.large) {
            m_iconImages[key] = m_defaultImages;
        }
        for (HICON handle : {icon.large, icon.small})
            if (handle)
                DestroyIcon(handle);
    }
    if (changed)
        InvalidateRect(m_nViewType == 2 ? Grid().Handle() : m_List.Handle(), nullptr, FALSE);
}

CInstalledAppData* CUninstallerDefDlg::RecordOfItem(bool grid, int item) const
{
    return (grid ? m_gridRows : m_listRows).At(item);
}

bool CUninstallerDefDlg::AddListItem(CInstalledAppData* record)
{
    // The workers test the stop before each record; no test here.
    if (!record || !IsVisible(*record))
        return false;
    m_listRows.Append(record);
    if (!m_measureDc) {
        m_measureDc = CreateCompatibleDC(nullptr);
        SelectObject(m_measureDc, reinterpret_cast<HFONT>(List().SendMsg(WM_GETFONT)));
    }
    SIZE extent = {};
    GetTextExtentPoint32W(m_measureDc, record->m_strDisplayName.c_str(),
                          static_cast<int>(record->m_strDisplayName.size()), &extent);
    m_nWidestName = std::max(m_nWidestName, static_cast<int>(extent.cx));
    if (!m_bRefreshing || m_loading)
        ++m_nListCount;
    return true;
}

bool CUninstallerDefDlg::AddGridRow(CInstalledAppData* record)
{
    if (!record || !IsVisible(*record))
        return false;
    m_gridRows.Append(record);
    return true;
}

void CUninstallerDefDlg::ShowRowCount(bool grid)
{
    m_countShownAt = GetTickCount();
    const HWND control = grid ? Grid().Handle() : m_List.Handle();
    SendMessageW(control, LVM_SETITEMCOUNT, static_cast<WPARAM>((grid ? m_gridRows : m_listRows).Count()),
                 LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
    if (!grid)
        ArrangeIcons();
}

// Wine places the items of a virtual icon view only when asked to.
void CUninstallerDefDlg::ArrangeIcons()
{
    if ((m_List.GetStyle() & LVS_TYPEMASK) == LVS_ICON)
        m_List.SendMsg(LVM_ARRANGE, LVA_DEFAULT);
}

// The rows arrive in the order of the enumeration and are sorted when the
// load or fill ends. A shown control that takes a new count lays out and
// repaints, which under Wine costs far more than the rows: the control takes
// the count once, when the rows are sorted at the end. A load slow enough to
// make the user wait shows its rows as they come, every ProgressInterval
// milliseconds.
void CUninstallerDefDlg::AddProgramBatch(bool grid, const std::vector<CInstalledAppData*>& records)
{
    bool added = false;
    for (CInstalledAppData* record : records) {
        if (IsInventoryStopRequested())
            break;
        added = (grid ? AddGridRow(record) : AddListItem(record)) || added;
    }
    if (added && GetTickCount() - m_countShownAt >= ProgressInterval) {
        ShowRowCount(grid);
        UpdateWindow(grid ? Grid().Handle() : m_List.Handle());
    }
}

void CUninstallerDefDlg::RemoveProgram(CInstalledAppData* record)
{
    if (!record || (m_showSystemComponents == 0 && record->m_bSystemComponent == 1))
        return;
    const int row = m_gridRows.Remove(record);
    if (row >= 0)
        Grid().DeleteItem(row);
    const int item = m_listRows.Remove(record);
    if (item >= 0) {
        List().DeleteItem(item);
        ArrangeIcons();
        --m_nListCount;
    }
}

// --- Sorting ------------------------------------------------------------------------

void CUninstallerDefDlg::SortList()
{
    if (!m_bListReady)
        return;
    int column = m_gridSortColumn;
    bool ascending = m_gridSortAscending;
    if (!m_bGridFilled) {
        column = static_cast<int>(SettingWithDefault(UninstallerSection, L"Sort by column", 0));
        ascending = SettingWithDefault(UninstallerSection, L"Sort type", 1) == 1;
    }
    if (column < 0 || column >= ColumnCount)
        column = 0;
    SortRows(false, column, ascending);
}

void CUninstallerDefDlg::SortGrid()
{
    SortRows(true, m_gridSortColumn, m_gridSortAscending);
    Grid().SetSortMark(m_gridSortColumn, m_gridSortAscending);
}

// A virtual list selects by index: the selection is taken off before the
// rows move and put back on the same programs after.
void CUninstallerDefDlg::SortRows(bool grid, int column, bool ascending)
{
    CProgramRows& rows = grid ? m_gridRows : m_listRows;
    const ui::CListView control = grid ? ui::CListView(Grid().Handle()) : List();
    std::vector<const CInstalledAppData*> selected;
    for (int i = control.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = control.GetNextItem(i, LVNI_SELECTED))
        selected.push_back(rows.At(i));
    const CInstalledAppData* focused = rows.At(control.GetNextItem(-1, LVNI_FOCUSED));
    rows.Sort(column, ascending, [this](const CInstalledAppData& record, int c) { return CellText(record, c); });
    if (!selected.empty() || focused) {
        m_bKeepingSelection = true;
        control.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        for (const CInstalledAppData* record : selected)
            control.SetItemState(rows.IndexOf(record), LVIS_SELECTED, LVIS_SELECTED);
        if (focused)
            control.SetItemState(rows.IndexOf(focused), LVIS_FOCUSED, LVIS_FOCUSED);
        m_bKeepingSelection = false;
    }
    if (!grid)
        ArrangeIcons();
    InvalidateRect(control.Handle(), nullptr, FALSE);
}

// --- View types ---------------------------------------------------------------------

void CUninstallerDefDlg::OnViewType(int id)
{
    const int type = id == ID_VIEW_DETAILS ? 2 : (id == ID_VIEW_LIST ? 1 : 0);
    const bool needsFill = type == 2 ? !m_bGridFilled : !m_bListFilled;
    EnterCriticalSection(&m_viewTypeGuard);
    const bool loading = m_loading.load();
    // A control never used is filled from the list, which a load is changing:
    // that switch follows the load.
    if (loading && needsFill)
        m_nPendingViewType = id;
    LeaveCriticalSection(&m_viewTypeGuard);
    if (loading && needsFill)
        return;
    // The fill below dispatches messages: a later switch may run meanwhile,
    // and then it is the one that stands.
    const int switchNumber = ++m_viewSwitches;
    if (needsFill) {
        if (IsRunning(m_hFillThread))
            WaitThreadPumping(m_hFillThread);
        if (GetWindowTextLengthW(m_editSearch) > 0)
            SetWindowTextW(m_editSearch, L"");
        const bool otherInUse = type == 2 ? m_bListFilled : m_bGridFilled;
        (type == 2 ? m_bGridFilled : m_bListFilled) = true;
        if (otherInUse) {
            StartFillThread(type == 2);
            WaitThreadPumping(m_hFillThread);
        }
    }
    if (switchNumber != m_viewSwitches)
        return;
    ShowViewType(type);
    EnterCriticalSection(&m_viewTypeGuard);
    // During a load the stored type stays the one the load reads; the load
    // stores the new one when it ends.
    if (!m_loading)
        WriteSettingDword(UninstallerSection, L"ViewType", static_cast<DWORD>(m_nViewType));
    LeaveCriticalSection(&m_viewTypeGuard);
    UpdateStatus(IsLoading() ? 0 : 1);
}

void CUninstallerDefDlg::ShowViewType(int type)
{
    if (type == 2) {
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
    m_nViewType = type;
}

// --- Status bar and search ----------------------------------------------------------

void CUninstallerDefDlg::UpdateStatus(int mode)
{
    if (mode == 1)
        m_statusText = Text(CountTextId) + L" " + std::to_wstring(m_nViewType == 2 ? m_nGridCount : m_nListCount);
    else if (mode == 0)
        m_statusText = Text(202);
    CToolHost* host = CToolHost::MainHost();
    if (!host || m_bPanesRemoved || host->GetCurrentView() != this)
        return;
    ui::CStatusBar& bar = host->GetStatusBar();
    HDC dc = GetDC(bar.Handle());
    SIZE size = {};
    GetTextExtentPoint32W(dc, m_statusText.c_str(), static_cast<int>(m_statusText.size()), &size);
    ReleaseDC(bar.Handle(), dc);
    bar.SetPaneWidth(PANE_COUNT, size.cx + ui::ScaleByDpi(16));
    bar.SetPaneText(PANE_COUNT, m_statusText);
}

void CUninstallerDefDlg::ShowStatusPanes()
{
    CToolHost* host = CToolHost::MainHost();
    if (!host)
        return;
    if (m_bPanesRemoved) {
        ui::CStatusBar& bar = host->GetStatusBar();
        bar.AddPane(PANE_COUNT, 120, 0);
        bar.AddPane(PANE_APP_LINK, 300, 1);
        bar.AddPane(PANE_LIKE, 100, 2);
        std::wstring ad;
        if (!ReadGeneralString(L"AdStatus", ad) || ad.empty()) {
            ad = Text(16158);
            WriteGeneralString(L"AdStatus", ad.c_str());
        }
        bar.SetPaneText(PANE_APP_LINK, ad);
        bar.SetPaneText(PANE_LIKE, Text(16109));
        m_bPanesRemoved = false;
    }
    UpdateStatus(m_bGridLoaded || m_bListReady ? 1 : 0);
}

void CUninstallerDefDlg::HideStatusPanes()
{
    CToolHost* host = CToolHost::MainHost();
    if (!host || m_bPanesRemoved)
        return;
    for (int pane : {PANE_COUNT, PANE_APP_LINK, PANE_LIKE})
        host->GetStatusBar().RemovePane(pane);
    m_bPanesRemoved = true;
}

void CUninstallerDefDlg::OnFrameSized()
{
    UpdateStatus(m_nListCount > 0 || m_nGridCount > 0 ? 1 : 0);
}

void CUninstallerDefDlg::ShowSearchControls(bool show)
{
    for (HWND control : {m_editSearch, m_labelSearchBy, m_comboSearchBy, GetItem(IDC_SEARCH_ICON)}) {
        EnableWindow(control, show);
        ShowWindow(control, show ? SW_SHOW : SW_HIDE);
    }
}

std::wstring CUninstallerDefDlg::FoundText() const
{
    return WindowText(m_labelFound);
}

bool CUninstallerDefDlg::IsFoundVisible() const
{
    return (GetWindowLongW(m_labelFound, GWL_STYLE) & WS_VISIBLE) != 0;
}

void CUninstallerDefDlg::SetSearch(const std::wstring& text, int searchBy)
{
    SendMessageW(m_comboSearchBy, CB_SETCURSEL, static_cast<WPARAM>(searchBy), 0);
    SetWindowTextW(m_editSearch, text.c_str());
    OnSearchChanged();
}

void CUninstallerDefDlg::OnSearchChanged()
{
    if (m_loading || m_bRefreshing || ListLoadingInProgress)
        return;
    const std::wstring text = WindowText(m_editSearch);
    const int show = text.empty() ? SW_HIDE : SW_SHOW;
    ShowWindow(m_labelFound, show);
    ShowWindow(m_btnClearSearch, show);
    int searchBy = static_cast<int>(SendMessageW(m_comboSearchBy, CB_GETCURSEL, 0, 0));
    ApplySearchFilter(text, searchBy < 0 ? 0 : searchBy);
}

void CUninstallerDefDlg::ApplySearchFilter(const std::wstring& text, int searchBy)
{
    ProgramsListHold hold{ProgramsListHold::TryTag()};
    if (!hold.Held())
        return;
    const bool grid = m_bGridFilled && m_bGridLoaded;
    const bool list = m_bListFilled && m_bListReady;
    if (grid)
        ClearGrid();
    if (list) {
        ClearList();
        UpdateModifyButtons(nullptr);
        m_DetailsBar.ShowProgram(nullptr);
    }
    const int listCount = m_nListCount;
    const bool refreshing = m_bRefreshing;
    m_bRefreshing = true; // the filter adds items without counting them
    int found = 0;
    for (CInstalledAppData* record : m_Programs) {
        if (!record || !IsVisible(*record) || !MatchesProgramSearch(*record, text, searchBy))
            continue;
        ++found;
        if (grid)
            AddGridRow(record);
        if (list)
            AddListItem(record);
    }
    if (grid)
        ShowRowCount(true);
    if (list)
        ShowRowCount(false);
    m_bRefreshing = refreshing;
    m_nListCount = listCount;
    if (list)
        SortList();
    if (grid)
        SortGrid();
    SetWindowTextW(m_labelFound, FoundLabelText(found, Text(15189), Text(15197), Text(15198)).c_str());
}

// --- Selection ----------------------------------------------------------------------

// Caller holds ProgramsListLock.
const CInstalledAppData* CUninstallerDefDlg::SelectedProgram()
{
    if (m_nViewType == 2) {
        if (Grid().GetSelectedCount() != 1)
            return nullptr;
        return ListedRecord(m_gridRows.At(Grid().GetNextItem(-1, LVNI_SELECTED)));
    }
    if (List().GetSelectedCount() != 1)
        return nullptr;
    return ListedRecord(m_listRows.At(List().GetNextSelectedItem(-1)));
}

// The record when the program list still holds it (caller holds the lock).
const CInstalledAppData* CUninstallerDefDlg::ListedRecord(const CInstalledAppData* record) const
{
    for (const CInstalledAppData* listed : m_Programs)
        if (record && listed == record)
            return record;
    return nullptr;
}

bool CUninstallerDefDlg::SelectProgram(const std::wstring& name)
{
    const bool grid = m_nViewType == 2;
    ui::CListView view = grid ? ui::CListView(Grid().Handle()) : List();
    const CProgramRows& rows = grid ? m_gridRows : m_listRows;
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
    if (m_loading || m_bRefreshing || m_bKeepingSelection)
        return;
    ProgramsListHold hold{ProgramsListHold::TryTag()};
    if (!hold.Held())
        return;
    const CInstalledAppData* record = SelectedProgram();
    m_DetailsBar.ShowProgram(record);
    UpdateModifyButtons(record);
}

bool CUninstallerDefDlg::ReadKeyString(const CInstalledAppData& record, const wchar_t* value, std::wstring& out) const
{
    HKEY root = nullptr;
    RootKeyFromName(root, record.m_strRootName.c_str());
    if (!root)
        return false;
    CRegistry key(root);
    if (!key.Open(record.m_strKeyPath.c_str(), KEY_READ | (record.m_b64Bit ? KEY_WOW64_64KEY : KEY_WOW64_32KEY)))
        return false;
    return key.GetStringValue(value, out) && !out.empty();
}

void CUninstallerDefDlg::UpdateModifyButtons(const CInstalledAppData* record)
{
    std::wstring modifyPath;
    const bool wanted = record && ReadKeyString(*record, L"ModifyPath", modifyPath) &&
                        WantsModifyButtons(record->m_bWindowsInstaller, modifyPath);
    if (wanted == m_bModifyButtons)
        return;
    m_bModifyButtons = wanted;
    CToolHost* host = CToolHost::MainHost();
    if (!host || host->GetCurrentView() != this)
        return;
    if (wanted)
        host->AddToolbarButton({(host->HasWindowsAppsButton() ? 6 : 5) + 1, 15179, 18218, ID_MODIFY, ID_MODIFY_SMALL,
                                5104, 5103, 0});
    else
        host->RemoveToolbarButton(ID_MODIFY, ID_MODIFY_SMALL);
}

// --- Commands -----------------------------------------------------------------------

void CUninstallerDefDlg::OnUninstall()
{
    if (m_loading || ListLoadingInProgress)
        return;
    CInstalledAppData program;
    {
        ProgramsListHold hold{ProgramsListHold::TryTag()};
        if (!hold.Held())
            return;
        m_nNeighbourIndex = -1;
        const CInstalledAppData* selected = SelectedProgram();
        if (!selected)
            return;
        if (m_nViewType == 2) {
            m_bAfterGridUninstall = true;
        } else {
            const int item = List().GetNextSelectedItem(-1);
            for (UINT direction : {LVNI_TOLEFT, LVNI_TORIGHT, LVNI_ABOVE, LVNI_BELOW}) {
                const int neighbour = List().GetNextItem(item, direction);
                if (neighbour >= 0 && neighbour != item) {
                    m_nNeighbourIndex = neighbour;
                    m_bNeighbourAfter = direction == LVNI_TORIGHT;
                    break;
                }
            }
        }
        const auto related = FindRelatedPrograms(*selected, m_Programs);
        if (!related.empty()) {
            std::vector<wchar_t> question(4096, L'\0');
            _snwprintf(question.data(), question.size() - 1, Text(15337).c_str(), selected->m_strDisplayName.c_str());
            std::wstring text = question.data();
            text += L"\n";
            for (const CInstalledAppData* other : related)
                text += L"\n" + other->m_strDisplayName;
            if (MessageBoxWithSkip(m_hwnd, text.c_str(), Text(15338).c_str(), MB_YESNO | MB_ICONWARNING, -1) != IDYES)
                return;
        }
        program = *selected;
    }
    const std::wstring command = m_bForcedUninstall ? m_strForcedCommand : program.m_strUninstallString;
    if (ReadUninstallerSetting(L"Disable scan after uninstall") != 0) {
        if (!RunUninstallCommand(command))
            MessageBoxWithSkip(m_hwnd, Text(4229).c_str(), Caption, MB_ICONINFORMATION, -1);
        m_bForcedUninstall = false;
        return;
    }
    StartUninstallWizard(m_hwnd, m_pLangTexts, program, command);
    SetEvent(ProgramsRefreshTrigger);
    m_bForcedUninstall = false;
}

void CUninstallerDefDlg::OnModify()
{
    if (m_loading || ListLoadingInProgress)
        return;
    std::wstring modifyPath;
    {
        ProgramsListHold hold{ProgramsListHold::TryTag()};
        if (!hold.Held())
            return;
        const CInstalledAppData* program = SelectedProgram();
        if (!program || !ReadKeyString(*program, L"ModifyPath", modifyPath))
            return;
    }
    RunUninstallCommand(modifyPath);
}

void CUninstallerDefDlg::OnProgramCommand(int id)
{
    if (id == ID_MENU_UNINSTALL) {
        OnUninstall();
        return;
    }
    if (m_loading || ListLoadingInProgress)
        return;
    CInstalledAppData program;
    {
        ProgramsListHold hold{ProgramsListHold::TryTag()};
        if (!hold.Held())
            return;
        const CInstalledAppData* selected = SelectedProgram();
        if (!selected)
            return;
        program = *selected;
    }
    std::wstring value, address;
    switch (id) {
    case ID_ABOUT_LINK:
    case ID_UPDATE_LINK:
        if (ReadKeyString(program, id == ID_ABOUT_LINK ? L"URLInfoAbout" : L"URLUpdateInfo", value) &&
            ToOpenableWebLink(value, address))
            OpenInShell(address);
        break;
    case ID_HELP_LINK:
        if (ToOpenableWebLink(program.m_strHelpLink, address))
            OpenInShell(address);
        break;
    case ID_INSTALL_LOCATION: {
        std::vector<wchar_t> folder(program.m_strInstallLocation.begin(), program.m_strInstallLocation.end());
        folder.resize(program.m_strInstallLocation.size() + 1, L'\0');
        PathUnquoteSpacesW(folder.data());
        if (IsOpenableFolder(folder.data()))
            OpenInShell(folder.data());
        break;
    }
    case ID_REGISTRY_KEY: {
        const std::wstring path = program.m_strRootName + L"\\" + program.m_strKeyPath;
        if (IsWow64())
            OpenKeyInRegEditWow64(path.c_str(), program.m_b64Bit);
        else
            OpenKeyInRegEdit(path.c_str());
        break;
    }
    case ID_FORCED_MSI:
        m_strForcedCommand = ForcedMsiCommand(program.m_strUninstallString);
        m_bForcedUninstall = true;
        OnUninstall();
        break;
    case ID_SEARCH_NAME:
        SearchWithGoogle(program.m_strDisplayName.c_str());
        break;
    case ID_SEARCH_PUBLISHER:
        SearchWithGoogle(program.m_strPublisher.c_str());
        break;
    default:
        break;
    }
}

HMENU CUninstallerDefDlg::BuildProgramMenu(const CInstalledAppData* program) const
{
    HMENU menu = CreatePopupMenu();
    HMENU exportMenu = CreatePopupMenu();
    AppendMenuW(exportMenu, MF_STRING, ID_EXPORT_TEXT, Text(15062).c_str());
    AppendMenuW(exportMenu, MF_STRING, ID_EXPORT_HTML, Text(15063).c_str());
    if (!program) {
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(exportMenu), Text(9500).c_str());
        return menu;
    }
    auto enabled = [](bool on) { return MF_STRING | (on ? MF_ENABLED : MF_GRAYED); };
    if (program->m_bWindowsInstaller && HasMsiInstallSwitch(program->m_strUninstallString.c_str()))
        AppendMenuW(menu, MF_STRING, ID_FORCED_MSI, Text(129).c_str());
    AppendMenuW(menu, enabled(!m_loading), ID_MENU_UNINSTALL, Text(110).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    HMENU search = CreatePopupMenu();
    std::wstring name = program->m_strDisplayName;
    const size_t ampersand = name.find(L'&');
    if (ampersand != std::wstring::npos)
        name.insert(ampersand, L"&");
    AppendMenuW(search, MF_STRING, ID_SEARCH_NAME, name.c_str());
    if (!program->m_strPublisher.empty())
        AppendMenuW(search, MF_STRING, ID_SEARCH_PUBLISHER, program->m_strPublisher.c_str());
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(search), Text(5002).c_str());
    std::wstring about, update, address;
    ReadKeyString(*program, L"URLInfoAbout", about);
    ReadKeyString(*program, L"URLUpdateInfo", update);
    AppendMenuW(menu, enabled(ToOpenableWebLink(about, address)), ID_ABOUT_LINK, Text(5005).c_str());
    AppendMenuW(menu, enabled(ToOpenableWebLink(program->m_strHelpLink, address)), ID_HELP_LINK, Text(5006).c_str());
    AppendMenuW(menu, enabled(ToOpenableWebLink(update, address)), ID_UPDATE_LINK, Text(5007).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    std::vector<wchar_t> folder(program->m_strInstallLocation.begin(), program->m_strInstallLocation.end());
    folder.resize(program->m_strInstallLocation.size() + 1, L'\0');
    PathUnquoteSpacesW(folder.data());
    AppendMenuW(menu, enabled(IsOpenableFolder(folder.data())), ID_INSTALL_LOCATION, Text(5004).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, ID_REGISTRY_KEY, Text(5008).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(exportMenu), Text(9500).c_str());
    return menu;
}

void CUninstallerDefDlg::ShowProgramMenu(POINT screen)
{
    if (m_loading)
        return;
    HMENU menu = nullptr;
    {
        ProgramsListHold hold{ProgramsListHold::TryTag()};
        if (!hold.Held())
            return;
        menu = BuildProgramMenu(SelectedProgram());
    }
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
        OnRefresh();
        return true;
    case ID_MODIFY:
    case ID_MODIFY_SMALL:
        OnModify();
        return true;
    case ID_VIEW:
    case ID_VIEW_SMALL: {
        if (m_loading)
            return true;
        HMENU menu = CreatePopupMenu();
        const std::pair<int, int> items[] = {{ID_VIEW_ICONS, 108}, {ID_VIEW_LIST, 107}, {ID_VIEW_DETAILS, 109}};
        for (const auto& item : items)
            AppendMenuW(menu, MF_STRING | (item.first - ID_VIEW_ICONS == m_nViewType ? MF_CHECKED : 0), item.first,
                        Text(item.second).c_str());
        POINT at;
        GetCursorPos(&at);
        const int command = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, 0, m_hwnd, nullptr);
        DestroyMenu(menu);
        if (command)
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
        SetWindowTextW(m_editSearch, L"");
        ::SetFocus(m_editSearch);
        return true;
    default:
        if (commandId >= ID_MENU_UNINSTALL && commandId <= ID_SEARCH_PUBLISHER) {
            OnProgramCommand(commandId);
            return true;
        }
        return false;
    }
}

// --- Toolbar and frame --------------------------------------------------------------

void CUninstallerDefDlg::AddToolbarButtons()
{
    CToolHost* host = CToolHost::MainHost();
    if (!host)
        return;
    int position = host->HasWindowsAppsButton() ? 6 : 5;
    host->AddToolbarButton({position++, 110, 2005, ID_UNINSTALL, ID_UNINSTALL_SMALL, 5024, 5095, 0});
    if (m_bModifyButtons)
        host->AddToolbarButton({position++, 15179, 18218, ID_MODIFY, ID_MODIFY_SMALL, 5104, 5103, 0});
    host->AddToolbarButton({position++, 112, 2007, ID_REFRESH, ID_REFRESH_SMALL, 5105, 5097, 0});
    host->AddToolbarButton({position, 102, 2004, ID_VIEW, ID_VIEW_SMALL, 5027, 5098, 0});
}

void CUninstallerDefDlg::RemoveToolbarButtons()
{
    if (CToolHost* host = CToolHost::MainHost()) {
        host->RemoveToolbarButton(ID_UNINSTALL, ID_UNINSTALL_SMALL);
        host->RemoveToolbarButton(ID_REFRESH, ID_REFRESH_SMALL);
        host->RemoveToolbarButton(ID_VIEW, ID_VIEW_SMALL);
        if (m_bModifyButtons)
            host->RemoveToolbarButton(ID_MODIFY, ID_MODIFY_SMALL);
    }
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
    for (int c = 0; c < ColumnCount; ++c) {
        std::wstring caption = ColumnText(c);
        LVCOLUMNW column = {};
        column.mask = LVCF_TEXT;
        column.pszText = &caption[0];
        List().SendMsg(LVM_SETCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
        Grid().SendMsg(LVM_SETCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
    }
    SendMessageW(m_editSearch, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(Text(123).c_str()));
    SetWindowTextW(m_labelSearchBy, Text(15194).c_str());
    const LRESULT selected = SendMessageW(m_comboSearchBy, CB_GETCURSEL, 0, 0);
    SendMessageW(m_comboSearchBy, CB_RESETCONTENT, 0, 0);
    SendMessageW(m_comboSearchBy, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text(15199).c_str()));
    SendMessageW(m_comboSearchBy, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text(154).c_str()));
    SendMessageW(m_comboSearchBy, CB_SETCURSEL, selected < 0 ? 0 : selected, 0);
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

// --- Grid layout and settings ------------------------------------------------------

void CUninstallerDefDlg::SaveGridLayout() const
{
    DWORD reset = 0;
    if (!m_bGridFilled || ReadSettingDword(L"View\\", L"ResDetailsView", reset))
        return;
    ui::CReportGrid grid = Grid();
    std::vector<DWORD> layout;
    int order[ColumnCount];
    grid.SendMsg(LVM_GETCOLUMNORDERARRAY, ColumnCount, reinterpret_cast<LPARAM>(order));
    for (int c = 0; c < ColumnCount; ++c)
        layout.push_back(static_cast<DWORD>(grid.GetColumnWidth(c)));
    for (int c = 0; c < ColumnCount; ++c)
        layout.push_back(static_cast<DWORD>(order[c]));
    for (int c = 0; c < ColumnCount; ++c) {
        LVCOLUMNW column = {};
        column.mask = LVCF_FMT;
        grid.SendMsg(LVM_GETCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
        layout.push_back(static_cast<DWORD>(column.fmt & LVCFMT_JUSTIFYMASK));
    }
    layout.push_back(static_cast<DWORD>(m_gridSortColumn));
    layout.push_back(m_gridSortAscending ? 1 : 0);
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, LayoutKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr))
        return;
    RegSetValueExW(key, L"Columns", 0, REG_BINARY, reinterpret_cast<const BYTE*>(layout.data()),
                   static_cast<DWORD>(layout.size() * sizeof(DWORD)));
    RegCloseKey(key);
}

void CUninstallerDefDlg::LoadGridLayout()
{
    static const size_t Count = ColumnCount * 3 + 2;
    if (m_gridSortedByUser)
        return;
    m_gridSortedByUser = true; // once per view: later fills keep what the user did
    DWORD layout[Count];
    DWORD size = sizeof(layout);
    if (RegGetValueW(HKEY_CURRENT_USER, LayoutKey, L"Columns", RRF_RT_REG_BINARY, nullptr, layout, &size) ||
        size != sizeof(layout))
        return;
    int order[ColumnCount];
    for (int c = 0; c < ColumnCount; ++c) {
        order[c] = static_cast<int>(layout[ColumnCount + c]);
        if (order[c] < 0 || order[c] >= ColumnCount)
            return;
    }
    ui::CReportGrid grid = Grid();
    for (int c = 0; c < ColumnCount; ++c) {
        grid.SetColumnWidth(c, static_cast<int>(layout[c]));
        LVCOLUMNW column = {};
        column.mask = LVCF_FMT;
        column.fmt = static_cast<int>(layout[2 * ColumnCount + c]);
        grid.SendMsg(LVM_SETCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
    }
    grid.SendMsg(LVM_SETCOLUMNORDERARRAY, ColumnCount, reinterpret_cast<LPARAM>(order));
    if (layout[3 * ColumnCount] < static_cast<DWORD>(ColumnCount)) {
        m_gridSortColumn = static_cast<int>(layout[3 * ColumnCount]);
        m_gridSortAscending = layout[3 * ColumnCount + 1] != 0;
    }
}

void CUninstallerDefDlg::WriteViewSettings() const
{
    WriteSettingDword(UninstallerSection, L"ViewType", static_cast<DWORD>(m_nViewType));
    if (m_bGridFilled) {
        WriteSettingDword(UninstallerSection, L"Sort by column", static_cast<DWORD>(m_gridSortColumn));
        WriteSettingDword(UninstallerSection, L"Sort type", m_gridSortAscending ? 1 : 0);
        SaveGridLayout();
    }
}

// --- Export -------------------------------------------------------------------------

std::wstring CUninstallerDefDlg::ExportTitle() const
{
    return Text(15075) + L" " + Text(107) + L" - " + std::to_wstring(m_nViewType == 2 ? m_nGridCount : m_nListCount) +
           L" " + Text(15198);
}

ProgramExportTable CUninstallerDefDlg::BuildExportTable(const std::vector<std::wstring>& chosen) const
{
    ProgramExportTable table;
    table.details = m_nViewType == 2;
    auto isChosen = [&chosen](const std::wstring& name) {
        return std::find(chosen.begin(), chosen.end(), name) != chosen.end();
    };
    std::vector<int> columns;
    if (table.details) {
        ui::CReportGrid grid = Grid();
        int order[ColumnCount];
        grid.SendMsg(LVM_GETCOLUMNORDERARRAY, ColumnCount, reinterpret_cast<LPARAM>(order));
        for (int position = 0; position < ColumnCount; ++position) {
            const int c = order[position];
            wchar_t name[256] = L"";
            LVCOLUMNW column = {};
            column.mask = LVCF_FMT | LVCF_TEXT;
            column.pszText = name;
            column.cchTextMax = 256;
            grid.SendMsg(LVM_GETCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
            if (grid.GetColumnWidth(c) <= 0 || !isChosen(name))
                continue;
            columns.push_back(c);
            table.columns.push_back({name, AlignOfFormat(column.fmt)});
        }
        for (int row = 0; row < m_gridRows.Count(); ++row) {
            std::vector<ExportCell> cells;
            for (size_t i = 0; i < columns.size(); ++i)
                cells.push_back({CellText(*m_gridRows.At(row), columns[i]), table.columns[i].align});
            table.rows.push_back(cells);
        }
        return table;
    }
    for (int c = 0; c < ColumnCount; ++c)
        if (isChosen(ColumnText(c))) {
            columns.push_back(c);
            table.columns.push_back({ColumnText(c), ExportAlign::Left});
        }
    for (int item = 0; item < m_listRows.Count(); ++item) {
        std::vector<ExportCell> cells;
        for (int c : columns)
            cells.push_back({CellText(*m_listRows.At(item), c), ExportAlign::Left});
        table.rows.push_back(cells);
    }
    return table;
}

bool CUninstallerDefDlg::ExportToFile(int kind, const std::wstring& path, const std::vector<std::wstring>& chosen) const
{
    const ProgramExportTable table = BuildExportTable(chosen);
    if (kind == 1)
        return WriteProgramExportFile(path, BuildTextExport(table)) != FALSE;
    wchar_t date[128] = L"", time[128] = L"";
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, date, 128);
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, time, 128);
    const std::wstring when = std::wstring(date) + L" " + time;
    return WriteProgramExportFile(path, BuildHtmlExport(table, ExportTitle(), Text(15290), when)) != FALSE;
}

void CUninstallerDefDlg::OnExport(int kind)
{
    CDlgExportProps chooser(m_pLangTexts, kind);
    if (!chooser.Run(m_hwnd))
        return;
    ExportToFile(kind, chooser.Path(), chooser.ChosenColumns());
}

// --- Messages -----------------------------------------------------------------------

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
        result = FindTypedProgram(id == IDC_GRID, *reinterpret_cast<NMLVFINDITEMW*>(header));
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
        if (!m_bRefreshing)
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
            SortGrid();
            SortList();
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
    case UM_ADD_LIST_ITEM:
        AddListItem(reinterpret_cast<CInstalledAppData*>(l));
        break;
    case UM_ADD_GRID_ROW:
        AddGridRow(reinterpret_cast<CInstalledAppData*>(l));
        break;
    case UM_ADD_PROGRAM_BATCH:
        AddProgramBatch(w != 0, *reinterpret_cast<const std::vector<CInstalledAppData*>*>(l));
        break;
    case UM_REMOVE_PROGRAM:
        RemoveProgram(reinterpret_cast<CInstalledAppData*>(l));
        break;
    case UM_ICONS_READY:
        TakeIcons();
        break;
    case UM_UPDATE_STATUS:
        UpdateStatus(static_cast<int>(l));
        break;
    case UM_LOAD_STARTING:
        OnLoadStarting(w != 0);
        break;
    case UM_LOAD_FINISHED:
        OnLoadFinished(w != 0);
        break;
    case UM_FILL_OTHER:
        FillOtherControl(w != 0);
        break;
    case UM_FILL_STARTING:
        m_countShownAt = GetTickCount();
        if (w) {
            ClearGrid();
            m_bGridLoaded = false;
        } else {
            ClearList();
            m_nListCount = 0;
            m_nWidestName = 0;
            m_bListReady = false;
        }
        break;
    case UM_FILL_FINISHED:
        OnFillFinished(w != 0);
        break;
    case UM_CLEAR_FOR_RELOAD:
        PrepareReload();
        break;
    case WM_DESTROY:
        WriteViewSettings();
        return false;
    default:
        return false;
    }
    result = 0;
    return true;
}
