/*
 * Shows the installed Windows apps in a report grid and lets the user remove, run or look them up.
 * StartLoad starts one worker thread, which reads the app list, filters it with IsWinAppListed and
 * sends each row to the window; the worker does not touch the controls itself. The window thread
 * adds the rows, sorts them and restores the saved layout, and a timer shows the grid once
 * WinAppsListReady is set. Each grid item carries a pointer to a row owned by m_rows, so the grid
 * must be emptied before the rows are freed.
 */
#include "inventory/CDlgWinApps.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <windowsx.h>

#include <algorithm>

#include "core/BuiltInTexts.h"
#include "core/CRegistry.h"
#include "core/FilesAndFolders.h"
#include "core/SettingsStore.h"
#include "core/SystemServices.h"
#include "core/RegistryPaths.h"
#include "core/TextUtils.h"
#include "core/WindowsVersion.h"
#include "inventory/ProgramGridLayout.h"
#include "inventory/ProgramListRules.h"
#include "inventory/WinAppTiles.h"
#include "shell/CToolHost.h"
#include "shell/WorkerSignals.h"
#include "ui/ColumnFit.h"
#include "ui/Dpi.h"
#include "ui/StatusBar.h"
#include "ui/ToolBar.h"

// Set to 1 by StartLoad and back to 0 when the loader ends; changed only by interlocked calls,
// since two threads use it.
volatile LONG WinAppsLoading = 0;
// Both events are manual-reset, so they stay set for each waiter until the next load resets them.
// This one starts set because no load is running; the next starts unset because there is no list
// yet.
HANDLE WinAppsLoadDone = CreateEventW(nullptr, TRUE, TRUE, nullptr);
HANDLE WinAppsListReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
const wchar_t WinAppsGridLayoutKey[] = L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\WindowsAppsReportGridSettings";

namespace {

const int IDC_WINAPPS_LABEL = 5503;
const int IDC_WINAPPS_PROGRESS = 5504;
const int IDC_WINAPPS_GRID = 5505;
const int IDT_WINAPPS = 5507;
const int PANE_WINAPPS = 5508;
// Each toolbar action has two command numbers, one per button size; RouteCommand treats both
// alike.
const int ID_WINAPP_UNINSTALL = 5522, ID_WINAPP_UNINSTALL_SMALL = 5523;
const int ID_WINAPP_REFRESH = 5524, ID_WINAPP_REFRESH_SMALL = 5525;
const int ID_WINAPP_RUN = 5526, ID_WINAPP_RUN_SMALL = 5527;
const int ID_CTX_UNINSTALL = 5510, ID_CTX_GOOGLE_NAME = 5511, ID_CTX_GOOGLE_PUBLISHER = 5512;
const int ID_CTX_LOCATION = 5513, ID_CTX_REGISTRY = 5514, ID_CTX_RUN = 5515, ID_CTX_STORE = 5516;
// The position here is the grid's column number. CompareWinAppRows, the cell order in OnAddRow and
// the layout code rely on it: column 2 has text 153 and is sorted as a date in case 2. A change of
// order has to be made in those places too.
const int kColumnTexts[] = {17821, 151, 153, 152, 453, 452};
const int kColumnCount = 6;

// Null until SetWinAppWizardStarter is called; until then OnUninstall starts no wizard.
WinAppWizardStarter wizardStarter = nullptr;

// The view's texts where the language file has none (not every program's
// string table holds them).
const BuiltInText kBuiltInTexts[] = {
    {110, L"Uninstall"},
    {112, L"Refresh"},
    {151, L"Size"},
    {152, L"Version"},
    {153, L"Installation Date"},
    {407, L"Run"},
    {452, L"Description"},
    {453, L"Publisher"},
    {5002, L"Search at Google for "},
    {5004, L"Install Location"},
    {5008, L"Open Registry Key..."},
    {15054, L"Columns"},
    {15055, L"Remove This Column"},
    {15056, L"Alignment"},
    {15057, L"Left"},
    {15058, L"Center"},
    {15059, L"Right"},
    {15060, L"Best Fit"},
    {15088, L"Loading list..."},
    {17103, L"Total Apps"},
    {17110, L"Unable to run selected Windows App!"},
    {17111, L"Open in Microsoft Store"},
    {17112, L"This app's package name holds characters no package name can have; it was not removed."},
    {17821, L"Name"},
};

// The English text of a column: the column's identity in the saved layout.
std::wstring EnglishText(int number)
{
    // Looks only in the built-in table, never in the language file, so the result is the same
    // whatever language is chosen. An unknown number gives an empty text.
    for (const BuiltInText& text : kBuiltInTexts)
        if (text.number == number)
            return text.text;
    return std::wstring();
}

void SetColumnCaption(ui::CReportGrid grid, int column, std::wstring caption)
{
    // The caption is taken by value because pszText needs a writable buffer.
    LVCOLUMNW item = {};
    item.mask = LVCF_TEXT;
    item.pszText = &caption[0];
    grid.SendMsg(LVM_SETCOLUMNW, column, reinterpret_cast<LPARAM>(&item));
}

struct RowSort
{
    // Lives on the stack of SortRows and reaches the comparison through its LPARAM, which works
    // because the sort ends before SortRows returns.
    int column;
    bool ascending;
};

// The grid's rows hold their apps; count rows (no app) come first, and the
// grouping puts them in their places again.
int CALLBACK CompareGridRows(LPARAM a, LPARAM b, LPARAM sort)
{
    const auto* order = reinterpret_cast<const RowSort*>(sort);
    const auto* left = reinterpret_cast<const WinAppRow*>(a);
    const auto* right = reinterpret_cast<const WinAppRow*>(b);
    // A null pointer marks a count row. Against an app it gives 0 - 1 = -1, and two count rows
    // give 0; this is decided before the direction is applied, so count rows lead in a descending
    // sort as well.
    if (!left || !right)
        return (left ? 1 : 0) - (right ? 1 : 0);
    const int result = CompareWinAppRows(*left, *right, order->column);
    return order->ascending ? result : -result;
}

// Raised and lowered with the loader, whatever way it ends.
class LoadingMarks
{
public:
    LoadingMarks()
    {
        // A counter, not a flag, so it is raised and lowered by one. WinAppsLoading is not set
        // here, because StartLoad has already claimed it before the thread exists.
        InterlockedIncrement(&ListLoadingInProgress);
        ResetEvent(WinAppsLoadDone);
    }
    ~LoadingMarks()
    {
        // The event comes last, so a thread it wakes already finds the counter lowered and
        // WinAppsLoading at 0.
        InterlockedDecrement(&ListLoadingInProgress);
        InterlockedExchange(&WinAppsLoading, 0);
        SetEvent(WinAppsLoadDone);
    }
};

std::wstring Upper(std::wstring text)
{
    CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

bool EqualsNoCase(const std::wstring& a, const wchar_t* b)
{
    return lstrcmpiW(a.c_str(), b) == 0;
}

std::wstring PackageRootUpper()
{
    // Tries the 64-bit registry view first and takes the first PackageRoot it can read. The result
    // is in upper case to match the folders it is compared with; if it is empty, IsWinAppListed
    // skips its package root test.
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        CRegistry key;
        std::wstring root;
        if (key.Connect(HKEY_LOCAL_MACHINE) &&
            key.Open(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Appx", KEY_READ | view) &&
            key.GetStringValue(L"PackageRoot", root))
            return Upper(root);
    }
    return std::wstring();
}

std::wstring WindowsFolderUpper()
{
    wchar_t folder[MAX_PATH] = {};
    // An empty result turns off the Windows folder test in IsWinAppListed.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_WINDOWS, nullptr, 0, folder)))
        return std::wstring();
    return Upper(folder);
}

std::unique_ptr<WinAppRow> MakeRow(const CWinAppData& app, size_t index)
{
    // The row holds its own copies of the texts, so the grid can be sorted and drawn without
    // reading m_apps, which the loader may be refilling.
    auto row = std::make_unique<WinAppRow>();
    row->displayName = app.m_strDisplayName;
    row->size = app.m_nSize;
    row->description = app.m_strDescription;
    row->publisher = app.m_strPublisher;
    row->installDate = app.m_strInstallDate;
    row->version = app.m_strVersion;
    row->edgeExtension = app.m_bEdgeExtension;
    row->logoPath = app.m_strLogoPath;
    row->colour = app.m_strBackgroundColor;
    row->rootFolder = Upper(app.m_strRootFolder);
    // The path has no hive; ShowContextMenu puts HKEY_CURRENT_USER in front of it.
    row->registryKey = std::wstring(L"SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\"
                                    L"CurrentVersion\\AppModel\\Repository\\Packages\\") +
                       app.m_strFullName;
    row->fullName = app.m_strFullName;
    row->identityName = app.m_strIdentityName;
    row->kind = app.m_strKind;
    // The position in m_apps, not in the grid. If the first two apps are filtered out, the first
    // row added has index 2, and launching or opening the Store must use that number.
    row->index = static_cast<long long>(index);
    row->launchable = app.m_bLaunchable;
    return row;
}

// "dd.mm.yyyy" from the model's "%2d.%2d.%d".
std::wstring DateCell(const std::wstring& date)
{
    if (date.size() < 10)
        return date;
    // Both parts are cut at fixed places and a leading blank becomes a zero: " 5. 3.2021" gives
    // "05.03.2021". The year is the last four characters. Anything shorter than ten characters was
    // returned unchanged above.
    std::wstring day = date.substr(0, 2), month = date.substr(3, 2);
    for (std::wstring* part : {&day, &month})
        if ((*part)[0] == L' ')
            (*part)[0] = L'0';
    return day + L"." + month + L"." + date.substr(date.size() - 4);
}

// The install date as the user's short date; empty without one.
std::wstring ShownDate(const std::wstring& date)
{
    return date.size() < 10 ? std::wstring() : ShownInstallDate(DateCell(date));
}

// The install date ("dd.mm.yyyy", day and month perhaps padded with a blank)
// as a number that orders by day; 0 without a date.
long DayNumber(const std::wstring& date)
{
    if (date.size() < 10)
        return 0;
    int day = 0, month = 0, year = 0;
    ParseDayMonthYear(DateCell(date).c_str(), day, month, year);
    // The year weighs most and the day least, so 05.03.2021 becomes 20210305 and sorts after
    // 28.02.2021, which is 20210228.
    return (year * 100L + month) * 100L + day;
}

std::wstring SizeCell(ULONGLONG bytes)
{
    wchar_t text[64];
    StrFormatByteSize64(static_cast<LONGLONG>(bytes), text, 64);
    return text;
}

DWORD ReadDwordOrDefault(const wchar_t* section, const wchar_t* name, DWORD fallback)
{
    // A missing setting is written back with its default, so the value exists in the settings
    // after the first read. The fallback is assigned again because a failed read might have
    // altered the variable.
    DWORD value = fallback;
    if (!ReadSettingDword(section, name, value)) {
        WriteSettingDword(section, name, fallback);
        value = fallback;
    }
    return value;
}

} // namespace

bool IsWinAppListed(const CWinAppData& app, const std::wstring& windowsFolderUpper,
                    const std::wstring& packageRootUpper)
{
    // An app must pass each test below to be listed; frameworks are dropped first, before any path
    // work.
    if (app.m_bFramework)
        return false;
    // Upper case on both sides makes the path tests ignore case.
    const std::wstring root = Upper(app.m_strRootFolder);
    if (!packageRootUpper.empty() && root.compare(0, packageRootUpper.size(), packageRootUpper) != 0 &&
        (root.size() < 5 || root.find(packageRootUpper, 4) == std::wstring::npos))
        return false;
    // Drops apps whose folder is empty or gone from the disk. The path is checked in its original
    // spelling.
    if (root.empty() || !PathExistsLong(app.m_strRootFolder.c_str()))
        return false;
    // Drops apps that live under the Windows folder, such as those in C:\Windows\SystemApps.
    if (!windowsFolderUpper.empty() && root.find(windowsFolderUpper) != std::wstring::npos)
        return false;
    const std::wstring& name = app.m_strDisplayName;
    return !name.empty() && !EqualsNoCase(name, L"Microsoft Store") && !EqualsNoCase(name, L"Store");
}

bool CanRunWinApp(const WinAppRow& row)
{
    const std::wstring& id = row.identityName;
    // All conditions must hold. The installer is matched by its first 29 characters, the exact
    // length of that text, so longer names that begin with it are refused too; language packs are
    // matched anywhere in the name. The result greys the menu item and is checked again in OnRun.
    return !EqualsNoCase(row.kind, L"Microsoft Edge Extension") && !row.edgeExtension &&
           id.compare(0, 29, L"Microsoft.DesktopAppInstaller") != 0 && !EqualsNoCase(row.displayName, L"App Connector") &&
           !EqualsNoCase(id, L"Microsoft.XboxGameOverlay") && !EqualsNoCase(id, L"Microsoft.StorePurchaseApp") &&
           id.find(L"Microsoft.LanguageExperiencePack") == std::wstring::npos && row.launchable;
}

void SetWinAppWizardStarter(WinAppWizardStarter starter)
{
    wizardStarter = starter;
}

BOOL RemoveWinAppPackage(HWND owner, const std::wstring& fullName)
{
    // Empty parameters mean the name was refused, and no process is started.
    const std::wstring parameters = WinAppRemovalParameters(fullName);
    if (parameters.empty())
        return FALSE;
    const std::wstring program = PowerShellPath();
    if (program.empty()) {
        MessageBoxW(owner, L"Error getting Windows system folder", L"Kaju Uninstaller", MB_ICONERROR);
        return FALSE;
    }
    SHELLEXECUTEINFOW run = {};
    run.cbSize = sizeof(run);
    // Without this flag hProcess would stay empty and there would be nothing to wait for.
    run.fMask = SEE_MASK_NOCLOSEPROCESS;
    run.hwnd = owner;
    run.lpVerb = L"open";
    run.lpFile = program.c_str();
    run.lpParameters = parameters.c_str();
    run.nShow = SW_SHOWNORMAL;
    // The call can succeed without giving a process handle, so both are checked.
    if (!ShellExecuteExW(&run) || !run.hProcess)
        return FALSE;
    // Blocks the calling thread until the process ends. TRUE means that it ran to its end; the
    // exit code is not read, so the caller reloads the list to see what is left.
    WaitForSingleObject(run.hProcess, INFINITE);
    CloseHandle(run.hProcess);
    return TRUE;
}

// The grid helper gets callbacks instead of fixed texts, so it asks for a text in the current
// language when it needs one. The callbacks hold this object's address, and the column number
// passed in must be a valid index into kColumnTexts.
CDlgWinApps::CDlgWinApps()
    : m_gridWindow([this](int number) { return Text(number); },
                   [this](int column) { return Text(kColumnTexts[column]); },
                   [this](int column) { GroupByColumn(column); })
{
}

CDlgWinApps::~CDlgWinApps()
{
    // The window goes first: a loader waiting in SendMessage is released.
    if (IsWindow())
        Destroy();
    // The loader works on this object's members, so it must have ended before they are destroyed.
    // WM_DESTROY has set m_closing by now, which makes its loop stop early.
    if (m_loader) {
        WaitForSingleObject(m_loader, INFINITE);
        CloseHandle(m_loader);
    }
    if (m_tiles)
        ImageList_Destroy(m_tiles);
}

std::wstring CDlgWinApps::Text(int number) const
{
    return LangTextOrBuiltIn(m_pLangTexts, number, kBuiltInTexts);
}

bool CDlgWinApps::CreateTool(HWND parent, int)
{
    return CreateEmpty(parent, WS_CHILD | DS_CONTROL | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, 518, 237);
}

void CDlgWinApps::CreateControls()
{
    RECT client;
    ::GetClientRect(m_hwnd, &client);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const int w = client.right, h = client.bottom, line = ui::ScaleByDpi(16);
    // Created without WS_VISIBLE: the label and progress bar fill the view until OnTimer shows the
    // grid.
    HWND grid = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL,
                                0, 0, w, h, m_hwnd, reinterpret_cast<HMENU>(IDC_WINAPPS_GRID), instance, nullptr);
    CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_CENTER, w / 4, h / 2 - 2 * line, w / 2, line, m_hwnd,
                    reinterpret_cast<HMENU>(IDC_WINAPPS_LABEL), instance, nullptr);
    CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, ui::ScaleByDpi(8), h / 2, w - ui::ScaleByDpi(16),
                    line, m_hwnd, reinterpret_cast<HMENU>(IDC_WINAPPS_PROGRESS), instance, nullptr);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(m_hwnd, WM_GETFONT, 0, 0));
    for (int id : {IDC_WINAPPS_GRID, IDC_WINAPPS_LABEL})
        SendMessageW(GetItem(id), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    (void)grid;
}

bool CDlgWinApps::OnInit()
{
    CreateControls();
    AddAnchor(IDC_WINAPPS_GRID, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    AddAnchor(IDC_WINAPPS_LABEL, {50, 50}, {50, 50});
    AddAnchor(IDC_WINAPPS_PROGRESS, {0, 50}, {100, 50});
    m_grid.Attach(GetItem(IDC_WINAPPS_GRID));
    m_grid.SetupReport(false);
    m_grid.SetExtendedListViewStyle(LVS_EX_HEADERDRAGDROP, LVS_EX_HEADERDRAGDROP);
    m_gridWindow.Subclass(m_grid.Handle());
    m_gridWindow.SetColumnCount(kColumnCount);
    SetItemText(IDC_WINAPPS_LABEL, Text(15088));
    SetupColumns();
    SendMessageW(GetItem(IDC_WINAPPS_PROGRESS), PBM_SETSTEP, 1, 0);
    SendMessageW(GetItem(IDC_WINAPPS_PROGRESS), PBM_SETPOS, 0, 0);
    ShowStatusPanes();
    // Comes last because the loader's messages expect the columns, the progress bar and the
    // attached grid to be there.
    StartLoad();
    return true;
}

void CDlgWinApps::SetupColumns()
{
    // Columns are added in the order of kColumnTexts, so a column's number is also its index
    // there.
    for (int c = 0; c < kColumnCount; ++c)
        m_grid.AddColumn(EnglishText(kColumnTexts[c]).c_str(), ui::ScaleByDpi(150));
    SetColumnCaptionsToLocal();
}

void CDlgWinApps::SetColumnCaptionsToEnglish()
{
    // Needed around loading and saving a layout, which knows the columns by these captions;
    // OnLoadDone switches back afterwards unless the language is English.
    for (int c = 0; c < kColumnCount; ++c)
        SetColumnCaption(m_grid, c, EnglishText(kColumnTexts[c]));
}

void CDlgWinApps::SetColumnCaptionsToLocal()
{
    for (int c = 0; c < kColumnCount; ++c)
        SetColumnCaption(m_grid, c, Text(kColumnTexts[c]));
}

int CompareWinAppRows(const WinAppRow& a, const WinAppRow& b, int column)
{
    // Sizes and dates are compared by value, not by the text shown: as text "900 KB" would come
    // after "2.00 MB", but 921600 bytes is less than 2097152. Apps without a date count as 0 and
    // come first in ascending order. Any other column number falls back to the name.
    switch (column) {
    case 1:
        return a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
    case 2: {
        const long left = DayNumber(a.installDate), right = DayNumber(b.installDate);
        return left < right ? -1 : (left > right ? 1 : 0);
    }
    case 3:
        return ui::CReportGrid::CompareTextsLocale(a.version, b.version);
    case 4:
        return ui::CReportGrid::CompareTextsLocale(a.publisher, b.publisher);
    case 5:
        return ui::CReportGrid::CompareTextsLocale(a.description, b.description);
    default:
        return ui::CReportGrid::CompareTextsLocale(a.displayName, b.displayName);
    }
}

void CDlgWinApps::SortRows(int column, bool ascending)
{
    if (column < 0 || column >= kColumnCount)
        return;
    RowSort order = {column, ascending};
    // While this is set, OnNotify ignores item changes, so moving rows about does not run the
    // focus handling.
    m_fillingGrid = true;
    m_grid.SortItems(CompareGridRows, reinterpret_cast<LPARAM>(&order));
    m_grid.SetSortMark(column, ascending);
    m_fillingGrid = false;
    // The sort has moved the group rows to the top, so the groups must be built again.
    if (m_groupColumn >= 0)
        RebuildGroups();
}

bool CDlgWinApps::IsGroupRow(int item) const
{
    if (item < 0 || item >= m_grid.GetItemCount())
        return false;
    LVITEMW row = {};
    row.mask = LVIF_PARAM;
    row.iItem = item;
    m_grid.SendMsg(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&row));
    // Group rows are added with 0 as their data and app rows with their WinAppRow pointer, so the
    // data alone tells them apart.
    return row.lParam == 0;
}

void CDlgWinApps::GroupByColumn(int column)
{
    // Any number outside the columns, such as -1, turns grouping off.
    m_groupColumn = column >= 0 && column < kColumnCount ? column : -1;
    m_gridWindow.SetGroupColumn(m_groupColumn);
    RebuildGroups();
}

// The rows again in their order, grouped by the group column's text when
// there is one, each group under its group row.
void CDlgWinApps::RebuildGroups()
{
    struct Line
    {
        // Holds copies of what the grid shows, because the grid is emptied before the rows are put
        // back.
        std::vector<std::wstring> cells;
        LPARAM data;
        int image;
    };
    std::vector<Line> lines;
    for (int i = 0; i < m_grid.GetItemCount(); ++i) {
        LVITEMW item = {};
        item.mask = LVIF_PARAM | LVIF_IMAGE;
        item.iItem = i;
        m_grid.SendMsg(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        // Only app rows are kept. Old group rows are dropped here, so repeated calls do not pile
        // them up.
        if (item.lParam)
            lines.push_back({m_grid.GetRow(i), item.lParam, item.iImage});
    }
    const int g = m_groupColumn;
    // A stable sort keeps the order made by SortRows inside each group.
    if (g >= 0)
        std::stable_sort(lines.begin(), lines.end(), [g](const Line& a, const Line& b) {
            return lstrcmpiW(a.cells[g].c_str(), b.cells[g].c_str()) < 0;
        });
    m_fillingGrid = true;
    m_grid.SendMsg(LVM_DELETEALLITEMS);
    for (size_t i = 0; i < lines.size();) {
        size_t end = lines.size();
        if (g >= 0) {
            end = i;
            while (end < lines.size() && lstrcmpiW(lines[end].cells[g].c_str(), lines[i].cells[g].c_str()) == 0)
                ++end;
            wchar_t caption[600];
            // The text is cut to 512 characters, which leaves room in the 600 for the count.
            _snwprintf(caption, 600, L"%ls: %d", lines[i].cells[g].substr(0, 512).c_str(), static_cast<int>(end - i));
            caption[599] = 0;
            std::vector<std::wstring> cells(kColumnCount);
            cells[0] = caption;
            const int row = m_grid.AddRow(cells, 0);
            LVITEMW item = {};
            item.mask = LVIF_IMAGE;
            item.iItem = row;
            // Tells the grid that this row has no picture.
            item.iImage = I_IMAGENONE;
            m_grid.SendMsg(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        for (; i < end; ++i) {
            const int row = m_grid.AddRow(lines[i].cells, lines[i].data);
            LVITEMW item = {};
            item.mask = LVIF_IMAGE;
            item.iItem = row;
            item.iImage = lines[i].image;
            m_grid.SendMsg(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
    }
    m_fillingGrid = false;
    // Item numbers have changed, so the old focus position no longer means anything.
    m_previousFocus = -1;
}

// Focus that lands on a group row moves on the way the selection went; with
// no selection before, or nowhere to go, the selection is cleared.
void CDlgWinApps::OnFocusChanged(int item)
{
    const int previous = m_previousFocus;
    m_previousFocus = item;
    if (!IsGroupRow(item))
        return;
    // Going down from 4 to a group row at 5 moves on to 6; going up from 6 to 5 moves on to 4.
    // Each group has at least one app, so the neighbour on that side is never another group row.
    // Going up from 1 to a group row at 0 gives -1, and the selection is cleared.
    const int next = previous < 0 ? -1 : (item > previous ? item + 1 : item - 1);
    if (next < 0 || next >= m_grid.GetItemCount()) {
        // Item -1 applies the change to every row.
        m_grid.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        m_previousFocus = -1;
        return;
    }
    // This raises another item change, which comes back here for the new row and records it as the
    // previous focus.
    m_grid.SetItemState(next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_grid.EnsureVisible(next);
}

bool CDlgWinApps::IsBusy() const
{
    return WinAppsLoading != 0;
}

void CDlgWinApps::StartLoad()
{
    // Claims the loading flag in one step, so a second call during a load does nothing.
    if (InterlockedCompareExchange(&WinAppsLoading, 1, 0) != 0)
        return;
    // Reset before the timer starts, or the timer could take the previous list's signal for the
    // new one.
    ResetEvent(WinAppsListReady);
    SetTimer(IDT_WINAPPS, 500);
    m_grid.Show(SW_HIDE);
    if (m_loader) {
        // The flag was free, so the last loader has already sent its final message and is only
        // ending. That is why waiting here cannot block against a SendMessage to this same thread.
        WaitForSingleObject(m_loader, INFINITE);
        CloseHandle(m_loader);
    }
    // Starts suspended so that m_loader is set before the thread runs.
    m_loader = CreateThread(nullptr, 0, LoaderEntry, this, CREATE_SUSPENDED, nullptr);
    if (m_loader)
        ResumeThread(m_loader);
    else
        InterlockedExchange(&WinAppsLoading, 0);
}

DWORD WINAPI CDlgWinApps::LoaderEntry(LPVOID view)
{
    static_cast<CDlgWinApps*>(view)->LoadAppsThread();
    return 0;
}

void CDlgWinApps::LoadAppsThread()
{
    LoadingMarks marks;
    if (m_refresh)
        m_apps.Reload();
    else
        m_apps.Load();
    // A timeout of 0 only looks at the event. Leaving here or in the loop sends no loaded message
    // and leaves WinAppsListReady unset, so the grid is not shown as finished.
    if (WaitForSingleObject(StopWorkersEvent, 0) == WAIT_OBJECT_0)
        return;
    // The range counts all apps, listed or not. An app left out steps the bar by a message of its
    // own and a listed one steps it in OnAddRow, so 80 apps of which 30 are listed give 50 + 30 =
    // 80 steps.
    SendMessageW(m_hwnd, UM_WINAPPS_PROGRESS, 0, static_cast<LPARAM>(m_apps.Count()));
    const std::wstring windows = WindowsFolderUpper();
    const std::wstring packageRoot = PackageRootUpper();
    for (size_t i = 0; i < m_apps.Count(); ++i) {
        // The stop signals are checked at every tenth app only, to keep the loop cheap.
        if (i % 10 == 0 && (WaitForSingleObject(StopWorkersEvent, 0) == WAIT_OBJECT_0 || m_closing))
            return;
        const CWinAppData& app = m_apps.At(i);
        if (!IsWinAppListed(app, windows, packageRoot)) {
            SendMessageW(m_hwnd, UM_WINAPPS_PROGRESS, 0, 0);
            continue;
        }
        // The view takes the row over on receipt; until then it is ours.
        std::unique_ptr<WinAppRow> row = MakeRow(app, i);
        // SendMessageW waits for the window thread, which returns 1 once it owns the row. If the
        // window is gone the answer is 0, and the unique_ptr frees the row.
        if (SendMessageW(m_hwnd, UM_WINAPPS_ADD_ROW, 0, reinterpret_cast<LPARAM>(row.get())))
            row.release();
    }
    // Must come before the event is set: OnLoadDone still needs m_refresh, and OnTimer clears it
    // as soon as it sees the event. It also means the grid is sorted before it is shown.
    SendMessageW(m_hwnd, UM_WINAPPS_LOADED, 0, 0);
    m_loaded = true;
    SetEvent(WinAppsListReady);
}

void CDlgWinApps::OnAddRow(WinAppRow* row)
{
    // Takes ownership first. The pointer given to the grid below stays valid as m_rows grows,
    // because the row itself does not move.
    m_rows.emplace_back(row);
    const int side = WinAppTileSide();
    if (!m_tiles) {
        m_tiles = ImageList_Create(side, side, ILC_COLOR32, 8, 8);
        m_grid.SendMsg(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_tiles));
    }
    WinAppTileSource tile = {row->logoPath, row->colour, row->rootFolder};
    HBITMAP bitmap = BuildWinAppTileBitmap(tile, side);
    row->logoPath = tile.logoPath;
    int image = bitmap ? ImageList_Add(m_tiles, bitmap, nullptr) : -1;
    // ImageList_Add copies the bitmap, so it is no longer needed.
    if (bitmap)
        DeleteObject(bitmap);
    // The cells must follow the order of kColumnTexts. The row pointer becomes the item's data,
    // which SelectedApp and the sort read back.
    const int index = m_grid.AddRow({row->displayName, SizeCell(row->size), ShownDate(row->installDate), row->version,
                                     row->publisher, row->description},
                                    reinterpret_cast<LPARAM>(row));
    LVITEMW item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = index;
    item.iImage = image;
    m_grid.SendMsg(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    SendMessageW(GetItem(IDC_WINAPPS_PROGRESS), PBM_STEPIT, 0, 0);
}

void CDlgWinApps::OnLoadDone()
{
    m_loaded = true;
    // A refresh brings back the order saved by ReloadApps before it cleared the grid; a first load
    // starts by name, ascending.
    if (m_refresh)
        SortRows(m_sortColumn, m_sortAscending);
    else
        SortRows(0, true);
    // The saved layout names its columns in English.
    SetColumnCaptionsToEnglish();
    int column = 0;
    bool ascending = true;
    // Read on the first load only, since a refresh keeps the grid's columns as the user has them.
    // A restored layout brings its own sort, which replaces the one above.
    if (!m_refresh && LoadGridLayout(WinAppsGridLayoutKey, m_grid, kColumnCount, column, ascending)) {
        m_layoutRestored = true;
        SortRows(column, ascending);
    }
    std::wstring language;
    ReadGeneralString(L"Language file", language);
    // With the English file the captions are already right and stay as they are.
    if (lstrcmpiW(language.c_str(), L"english.ini") != 0)
        SetColumnCaptionsToLocal();
}

void CDlgWinApps::UpdateStatusText()
{
    // Counts the listed apps; rows made by grouping are not in m_rows.
    m_statusText = Text(17103) + L": " + std::to_wstring(m_rows.size());
    CToolHost* host = CToolHost::MainHost();
    // The text is kept even when it is not shown; the status bar is left alone while the pane is
    // hidden or another view is current.
    if (!host || m_paneHidden || host->GetCurrentView() != this)
        return;
    ui::CStatusBar& bar = host->GetStatusBar();
    HDC dc = GetDC(bar.Handle());
    SIZE size = {};
    GetTextExtentPoint32W(dc, m_statusText.c_str(), static_cast<int>(m_statusText.size()), &size);
    ReleaseDC(bar.Handle(), dc);
    bar.SetPaneWidth(PANE_WINAPPS, static_cast<int>(size.cx * ui::DpiFactor) + ui::ScaleByDpi(8));
    bar.SetPaneText(PANE_WINAPPS, m_statusText);
}

void CDlgWinApps::ClearRows()
{
    // The grid lets go of the rows before they are freed.
    SendMessageW(m_hwnd, UM_WINAPPS_CLEAR_ROWS, 0, 0);
    m_rows.clear();
}

void CDlgWinApps::ReloadApps()
{
    if (IsBusy())
        return;
    // The sort must be read from the grid before it is cleared, and only a finished list has one
    // worth keeping.
    if (m_loaded)
        SendMessageW(m_hwnd, UM_WINAPPS_SAVE_SORT, 0, 0);
    // From here on, any row pointer taken from SelectedApp is invalid.
    ClearRows();
    // Set before StartLoad, because the loader reads it to choose Reload over Load.
    m_refresh = true;
    ::ShowWindow(GetItem(IDC_WINAPPS_PROGRESS), SW_SHOW);
    ::ShowWindow(GetItem(IDC_WINAPPS_LABEL), SW_SHOW);
    SendMessageW(GetItem(IDC_WINAPPS_PROGRESS), PBM_SETPOS, 0, 0);
    m_grid.Show(SW_HIDE);
    StartLoad();
}

void CDlgWinApps::OnRefresh()
{
    ReloadApps();
}

int CDlgWinApps::SelectedRow() const
{
    if (m_grid.SendMsg(LVM_GETSELECTEDCOUNT) != 1)
        return -1;
    return static_cast<int>(m_grid.SendMsg(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

const WinAppRow* CDlgWinApps::SelectedApp() const
{
    const int selected = SelectedRow();
    if (selected < 0)
        return nullptr;
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = selected;
    m_grid.SendMsg(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // Null for a group row as well, so callers treat it like no selection.
    return reinterpret_cast<const WinAppRow*>(item.lParam);
}

void CDlgWinApps::OnUninstall()
{
    const WinAppRow* selected = SelectedApp();
    // While a load runs, m_apps and the rows are changing, so nothing is removed.
    if (!selected || IsBusy())
        return;
    // Refers to a row that ReloadApps frees, so it must not be used after a reload.
    const WinAppRow& row = *selected;
    if (WinAppRemovalParameters(row.fullName).empty()) {
        // A name no package can have: nothing of it reaches a command line.
        MessageBoxW(m_hwnd, Text(17112).c_str(), L"Kaju Uninstaller", MB_ICONWARNING);
        return;
    }
    // The default 0 leads to the wizard. Any other value removes the package directly, waits for
    // that to end and reloads.
    if (ReadDwordOrDefault(L"Uninstaller", L"Disable scan after uninstall", 0)) {
        RemoveWinAppPackage(m_hwnd, row.fullName);
        ReloadApps();
        return;
    }
    // The list is reloaded only if the wizard starter returns true.
    if (wizardStarter && wizardStarter(m_hwnd, m_pLangTexts, row))
        ReloadApps();
}

void CDlgWinApps::OnRun()
{
    const WinAppRow* selected = SelectedApp();
    if (!selected || IsBusy())
        return;
    const WinAppRow& row = *selected;
    // The launch goes by the app's position in m_apps. An app that may not run and a launch that
    // fails give the same message.
    if (!CanRunWinApp(row) || !m_apps.LaunchWinApp(static_cast<size_t>(row.index)))
        MessageBoxW(m_hwnd, Text(17110).c_str(), L"Kaju Uninstaller Pro", MB_ICONWARNING);
}

void CDlgWinApps::ShowContextMenu(POINT at)
{
    const WinAppRow* selected = SelectedApp();
    if (!selected)
        return;
    const WinAppRow& row = *selected;
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, ID_CTX_UNINSTALL, Text(110).c_str());
    DWORD major = 0, minor = 0;
    GetWindowsVersion(major, minor);
    // Windows 8 is version 6.2, so 6.1 gets neither the run nor the Store item, and 6.3 gets only
    // the run item.
    const bool windows8 = major > 6 || (major == 6 && minor >= 2), windows10 = major >= 10;
    if (windows8)
        AppendMenuW(menu, MF_STRING | (CanRunWinApp(row) ? 0 : MF_GRAYED), ID_CTX_RUN, Text(407).c_str());
    HMENU google = CreatePopupMenu();
    AppendMenuW(google, MF_STRING, ID_CTX_GOOGLE_NAME, row.displayName.c_str());
    if (!row.publisher.empty())
        AppendMenuW(google, MF_STRING, ID_CTX_GOOGLE_PUBLISHER, row.publisher.c_str());
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(google), Text(5002).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (row.rootFolder.empty() ? MF_GRAYED : 0), ID_CTX_LOCATION, Text(5004).c_str());
    if (windows10)
        AppendMenuW(menu,
                    MF_STRING | (EqualsNoCase(row.identityName, L"Microsoft.StorePurchaseApp") ? MF_GRAYED : 0),
                    ID_CTX_STORE, Text(17111).c_str());
    AppendMenuW(menu, MF_STRING, ID_CTX_REGISTRY, Text(5008).c_str());
    // TPM_RETURNCMD returns the chosen number instead of sending a command, so the menu's numbers
    // are handled here and not in RouteCommand. Dismissing the menu returns 0, which matches no
    // case.
    const int command = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hwnd, nullptr);
    // This also destroys the search submenu, because it is attached to the menu.
    DestroyMenu(menu);
    switch (command) {
    case ID_CTX_UNINSTALL:
        OnUninstall();
        break;
    case ID_CTX_RUN:
        OnRun();
        break;
    case ID_CTX_GOOGLE_NAME:
        SearchWithGoogle(row.displayName.c_str());
        break;
    case ID_CTX_GOOGLE_PUBLISHER:
        SearchWithGoogle(row.publisher.c_str());
        break;
    case ID_CTX_LOCATION:
        ShellExecuteW(m_hwnd, L"open", row.rootFolder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        break;
    case ID_CTX_STORE:
        // Reads m_apps directly, so it does nothing while the loader may be refilling it.
        if (!IsBusy() && !OpenWinAppInStore(m_apps.At(static_cast<size_t>(row.index)), GetActiveWindow()))
            MessageBoxW(m_hwnd, L"Unable to open Microsoft store.", nullptr, MB_OK);
        break;
    case ID_CTX_REGISTRY:
        OpenKeyInRegEditOrTell(m_hwnd, m_pLangTexts, (L"HKEY_CURRENT_USER\\" + row.registryKey).c_str(), 1);
        break;
    }
}

bool CDlgWinApps::OnCommand(int code, int id, HWND control)
{
    // The view's own commands go first; what RouteCommand does not know is passed to the base
    // class.
    if (RouteCommand(id, code))
        return true;
    return CZNResizableDialog::OnCommand(code, id, control);
}

bool CDlgWinApps::RouteCommand(int commandId, int notifyCode)
{
    switch (commandId) {
    case ID_WINAPP_UNINSTALL:
    case ID_WINAPP_UNINSTALL_SMALL:
        OnUninstall();
        return true;
    case ID_WINAPP_RUN:
    case ID_WINAPP_RUN_SMALL:
        OnRun();
        return true;
    case ID_WINAPP_REFRESH:
    case ID_WINAPP_REFRESH_SMALL:
        OnRefresh();
        return true;
    }
    return false;
}

bool CDlgWinApps::OnNotify(int id, NMHDR* header, LRESULT& result)
{
    if (id != IDC_WINAPPS_GRID)
        return false;
    if (header->code == NM_DBLCLK && SelectedRow() >= 0) {
        OnUninstall();
        return true;
    }
    if (header->code == NM_RCLICK) {
        POINT at;
        // Screen coordinates, as TrackPopupMenu expects them.
        GetCursorPos(&at);
        ShowContextMenu(at);
        return true;
    }
    if (header->code == LVN_COLUMNCLICK) {
        const int column = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
        bool ascending = true;
        // A click on the sorted column turns its direction round; a click on another column starts
        // ascending.
        if (m_grid.GetSortMark(&ascending) == column)
            ascending = !ascending;
        else
            ascending = true;
        SortRows(column, ascending);
        return true;
    }
    if (header->code == LVN_ITEMCHANGED && !m_fillingGrid) {
        const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
        // Reacts only when a row gains the focus, not when it loses it or merely changes its
        // selection.
        if ((change->uChanged & LVIF_STATE) && change->iItem >= 0 && (change->uNewState & LVIS_FOCUSED) &&
            !(change->uOldState & LVIS_FOCUSED))
            OnFocusChanged(change->iItem);
        return false;
    }
    return false;
}

bool CDlgWinApps::OnTimer(UINT_PTR id)
{
    // Until the list is ready, this view's timer counts as handled and keeps running; other timers
    // are left to the caller.
    if (id != IDT_WINAPPS || WaitForSingleObject(WinAppsListReady, 0) != WAIT_OBJECT_0)
        return id == IDT_WINAPPS;
    ::ShowWindow(GetItem(IDC_WINAPPS_PROGRESS), SW_HIDE);
    ::ShowWindow(GetItem(IDC_WINAPPS_LABEL), SW_HIDE);
    m_grid.Show(SW_SHOW);
    // One finished list is enough; StartLoad sets the timer again for the next.
    KillTimer(IDT_WINAPPS);
    PostMessageW(m_hwnd, UM_WINAPPS_STATUS, 0, 0);
    // A first load fits Name, Size and Version, unless the user's saved
    // widths (and hidden columns) were restored.
    if (m_refresh)
        m_refresh = false;
    else if (!m_layoutRestored)
        for (int c : {0, 1, 3})
            m_grid.SendMsg(LVM_SETCOLUMNWIDTH, c, LVSCW_AUTOSIZE_USEHEADER);
    // No header is cut short, whatever the font and DPI; restored widths
    // (hidden columns among them) are the user's.
    if (!m_layoutRestored)
        ui::WidenColumnsToHeaders(m_grid.Handle());
    return true;
}

bool CDlgWinApps::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result)
{
    switch (msg) {
    case UM_WINAPPS_PROGRESS:
        // The message has two uses: a count above zero sets the bar's range, and zero moves it one
        // step.
        if (l)
            SendMessageW(GetItem(IDC_WINAPPS_PROGRESS), PBM_SETRANGE32, 0, l);
        else
            SendMessageW(GetItem(IDC_WINAPPS_PROGRESS), PBM_STEPIT, 0, 0);
        result = 0;
        return true;
    case UM_WINAPPS_ADD_ROW:
        OnAddRow(reinterpret_cast<WinAppRow*>(l));
        // The row is the view's now.
        SetWindowLongPtrW(m_hwnd, DWLP_MSGRESULT, 1);
        // This answer tells the loader to let go of its pointer; with 0 the row would be freed on
        // both sides.
        result = 1;
        return true;
    case UM_WINAPPS_LOADED:
        OnLoadDone();
        result = 0;
        return true;
    case UM_WINAPPS_STATUS:
        UpdateStatusText();
        result = 0;
        return true;
    case UM_WINAPPS_CLEAR_ROWS:
        // Sent by ClearRows before m_rows is emptied, so that no item is left with a pointer to a
        // freed row. The pictures go too, because the next load adds them afresh.
        m_grid.SendMsg(LVM_DELETEALLITEMS);
        if (m_tiles)
            ImageList_RemoveAll(m_tiles);
        result = 0;
        return true;
    case UM_WINAPPS_SAVE_SORT: {
        bool ascending = true;
        const int column = m_grid.GetSortMark(&ascending);
        // Without a sorted column the earlier saved order stays.
        if (column >= 0) {
            m_sortColumn = column;
            m_sortAscending = ascending;
        }
        result = 0;
        return true;
    }
    case WM_DESTROY: {
        // Read by the loader's loop, which then stops within ten apps.
        m_closing = true;
        // Saved with English captions; a view closed before its first list
        // was shown has nothing of the user's to keep.
        SetColumnCaptionsToEnglish();
        bool ascending = true;
        const int column = m_grid.GetSortMark(&ascending);
        if (m_loaded)
            SaveGridLayout(WinAppsGridLayoutKey, m_grid, kColumnCount, column, ascending);
        m_gridWindow.Unsubclass();
        // Rows go after the grid has let go of them.
        m_grid.SendMsg(LVM_DELETEALLITEMS);
        // Not reported as handled, so the usual processing of WM_DESTROY still takes place. The
        // rows themselves are freed later, with the object.
        return false;
    }
    }
    return false;
}

void CDlgWinApps::AddToolbarButtons()
{
    CToolHost* host = CToolHost::MainHost();
    if (!host)
        return;
    // The second value of each button is the number of its text; SetToolbarLabels uses the same
    // numbers and must be kept in step.
    host->AddToolbarButton({6, 110, 2005, ID_WINAPP_UNINSTALL, ID_WINAPP_UNINSTALL_SMALL, 5024, 5095, 0});
    host->AddToolbarButton({7, 407, 404, ID_WINAPP_RUN, ID_WINAPP_RUN_SMALL, 5470, 5439, 0});
    host->AddToolbarButton({8, 112, 2007, ID_WINAPP_REFRESH, ID_WINAPP_REFRESH_SMALL, 5105, 5097, 0});
}

void CDlgWinApps::RemoveToolbarButtons()
{
    if (CToolHost* host = CToolHost::MainHost()) {
        host->RemoveToolbarButton(ID_WINAPP_UNINSTALL, ID_WINAPP_UNINSTALL_SMALL);
        host->RemoveToolbarButton(ID_WINAPP_RUN, ID_WINAPP_RUN_SMALL);
        host->RemoveToolbarButton(ID_WINAPP_REFRESH, ID_WINAPP_REFRESH_SMALL);
    }
    // The status pane goes together with the buttons.
    HideStatusPanes();
}

void CDlgWinApps::RebuildToolbarButtons()
{
    RemoveToolbarButtons();
    AddToolbarButtons();
}

void CDlgWinApps::ShowStatusPanes()
{
    CToolHost* host = CToolHost::MainHost();
    // The flag keeps the pane from being added twice. The width of 120 is only a start;
    // UpdateStatusText fits it to the text when the posted message arrives.
    if (host && m_paneHidden) {
        host->GetStatusBar().AddPane(PANE_WINAPPS, 120, 0);
        m_paneHidden = false;
    }
    PostMessageW(m_hwnd, UM_WINAPPS_STATUS, 0, 0);
}

void CDlgWinApps::HideStatusPanes()
{
    CToolHost* host = CToolHost::MainHost();
    // Without a pane there is nothing to remove, so repeated calls do no harm.
    if (!host || m_paneHidden)
        return;
    host->GetStatusBar().RemovePane(PANE_WINAPPS);
    m_paneHidden = true;
}

void CDlgWinApps::SetToolbarLabels()
{
    CToolHost* host = CToolHost::MainHost();
    // If the user has switched button texts off, the labels are left alone.
    if (!host || !ReadDwordOrDefault(L"View\\", L"Show Text", 1))
        return;
    const int buttons[][3] = {{ID_WINAPP_UNINSTALL, ID_WINAPP_UNINSTALL_SMALL, 110},
                              {ID_WINAPP_RUN, ID_WINAPP_RUN_SMALL, 407},
                              {ID_WINAPP_REFRESH, ID_WINAPP_REFRESH_SMALL, 112}};
    // The bar holds the large or the small command, whichever size it shows.
    for (const auto& button : buttons)
        for (int command : {button[0], button[1]})
            host->GetMainToolBar().SetButtonText(command, Text(button[2]).c_str());
}

void CDlgWinApps::ReloadTexts()
{
    CToolHost* host = CToolHost::MainHost();
    // The toolbar and the description are shared by the views, so they change only while this one
    // is current; the grid's captions and the label are its own and always follow the language.
    if (host && host->GetCurrentView() == this) {
        SetToolbarLabels();
        host->SetDescription(Text(17106));
    }
    SetColumnCaptionsToLocal();
    SetItemText(IDC_WINAPPS_LABEL, Text(15088));
    PostMessageW(m_hwnd, UM_WINAPPS_STATUS, 0, 0);
}

void CDlgWinApps::OnViewActivated()
{
    if (CToolHost* host = CToolHost::MainHost()) {
        host->SetDescription(Text(17106));
        // UpdateStatusText and ReloadTexts compare the host's current view with this one before
        // they touch shared parts.
        host->SetCurrentView(this);
    }
}

void CDlgWinApps::OnViewClosed()
{
    if (CToolHost* host = CToolHost::MainHost())
        host->RemoveCurrentView();
}
