/*
 * Drives one uninstall from first page to last inside a modal dialog. OnInit loads the scan engine
 * with the job or the forced names, creates the page for the kind plus the two leftover pages, and
 * starts a timer. OnNext is the one way forward: the Next button and the pages call it, and it
 * lets the page being left refuse before the next one is shown. Closing depends on two shared
 * events: while the idle event is unset a worker is running, so a cancel is just requested, and
 * the timer ends the dialog once both events are set.
 */
#include "uninstall/CUninstallingWiz.h"

#include <shlwapi.h>

#include "core/CIniData.h"
#include "core/LogFile.h"
#include "core/SystemServices.h"
#include "core/SettingsStore.h"
#include "core/WindowsVersion.h"
#include "ui/Dpi.h"
#include "uninstall/CPageBase.h"
#include "uninstall/CPageMU_NoBuiltin.h"
#include "uninstall/CPageMU_WithBuiltin.h"
#include "uninstall/CPageNTUnHDD.h"
#include "uninstall/CPageNTUnReg.h"
#include "uninstall/CPageNTUninstall.h"
#include "uninstall/CPageWinAppUninstall.h"
#include "uninstall/UninstallIds.h"
#include "uninstall/WindowsAppStage.h"
#include "uninstall/WizardEvents.h"

namespace {

const UINT kWizardTimerMs = 200;

// Reduces an icon entry to the bare program name: "C:\App\app.exe",0 becomes app. The index has to
// go first, because quotes are stripped only when they enclose the whole text. A comma counts as
// the index separator only after the last backslash, so C:\A,B\app.exe keeps its folder name
// intact.
std::wstring IconBaseName(const std::wstring& displayIcon)
{
    if (displayIcon.empty())
        return std::wstring();
    std::wstring path = displayIcon;
    size_t comma = path.find_last_of(L',');
    if (comma != std::wstring::npos && comma > path.find_last_of(L'\\'))
        path.resize(comma);
    std::vector<wchar_t> buffer(path.begin(), path.end());
    buffer.resize(buffer.size() + MAX_PATH, L'\0');
    PathUnquoteSpacesW(buffer.data());
    PathRemoveExtensionW(buffer.data());
    return PathFindFileNameW(buffer.data());
}

} // namespace

CUninstallingWiz::CUninstallingWiz() : m_scanner(nullptr) {}

CUninstallingWiz::~CUninstallingWiz()
{
    ForgetWindowsAppPackage(Engine());
    if (m_titleFont)
        DeleteObject(m_titleFont);
    if (m_user32)
        FreeLibrary(m_user32);
}

INT_PTR CUninstallingWiz::Run(HWND owner)
{
    return DoModal(GetModuleHandleW(nullptr), IDD_UNINSTALL_WIZARD, owner);
}

CUninstallingWiz* CUninstallingWiz::FromPage(HWND page)
{
    return dynamic_cast<CUninstallingWiz*>(ui::CDialog::FromHandle(::GetParent(page)));
}

std::wstring CUninstallingWiz::Text(int number) const
{
    return LangText(m_pLangTexts, number);
}

void CUninstallingWiz::SetTitleText(const std::wstring& text)
{
    SetItemText(IDC_WIZ_TITLE, text);
    CWindow(GetItem(IDC_WIZ_TITLE)).Invalidate(true);
}

void CUninstallingWiz::LogDeleteSummary() const
{
    const std::wstring line = DeleteSummaryLine(m_deleteReport);
    // The line goes in as an argument, not as the format, so a percent sign in it is printed as it
    // stands.
    LogPrint(LOG_LEVEL_INFO, __FILE__, __LINE__, L"%s", line.c_str());
}

void CUninstallingWiz::ReportDeleteSummaryAtEnd()
{
    if (!m_bLeftoversDeleted)
        return;
    const std::wstring line = DeleteSummaryLine(m_deleteReport);
    // What stays is said plainly; a run that removed everything ends quietly
    // (its line is in the log).
    if (DeleteLeftSomething(m_deleteReport))
        MessageBoxWithSkip(m_hwnd, line.c_str(), L"Kaju Uninstaller", MB_ICONINFORMATION, MessageKindInfo);
}

void CUninstallingWiz::SetFixedSize(bool fixed)
{
    LONG_PTR style = GetStyle();
    style = fixed ? (style & ~(WS_THICKFRAME | WS_MAXIMIZEBOX)) : (style | WS_THICKFRAME | WS_MAXIMIZEBOX);
    SetStyle(style);
    // Windows caches the frame, so a changed style takes full effect only with SWP_FRAMECHANGED;
    // the other flags leave place, size and order alone.
    SetWindowPos(m_hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

// The order matters: a step page starts its worker from its own OnInit, so the events must be
// reset and the engine filled before CreatePages runs.
bool CUninstallingWiz::OnInit()
{
    AddAnchor(IDCANCEL, ui::ANCHOR_BOTTOM_RIGHT, ui::ANCHOR_BOTTOM_RIGHT);
    AddAnchor(IDC_WIZ_NEXT, ui::ANCHOR_BOTTOM_RIGHT, ui::ANCHOR_BOTTOM_RIGHT);
    AddAnchor(IDC_WIZ_PAGE_AREA, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    AddAnchor(IDC_WIZ_TITLE, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_TOP_RIGHT);
    AddAnchor(IDC_WIZ_LINE, ui::ANCHOR_BOTTOM_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    GetWindowsVersion(m_winMajor, m_winMinor);

    m_titleFont = CreateFontW(ui::ScaleByDpi(25), 0, 0, 0, FW_HEAVY, FALSE, FALSE, FALSE, ANSI_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"Arial");
    m_title.Attach(GetItem(IDC_WIZ_TITLE));
    m_title.SetFont(m_titleFont);
    SetFixedSize(true);
    // The events are not members of the wizard; if both were still set from an earlier run, the
    // first timer tick would close this one.
    ResetEvent(WizardCancelEvent);
    ResetEvent(WizardIdleEvent);
    SetItemText(IDCANCEL, Text(10001));
    // This is the default label; FillEngineFromJob may replace it with the scan label, so it has
    // to run after this line.
    SetItemText(IDC_WIZ_NEXT, Text(17814));
    FillEngineFromJob();
    CWindow(NextButton()).Enable(false);
    SetTitleAndCaption();
    if (!CreatePages())
    {
        EndDialog(IDCANCEL);
        return true;
    }
    PlacePages();
    m_pages[0]->Show(SW_SHOW);
    SetTimer(IDT_WIZARD, kWizardTimerMs);
    return true;
}

// Three sources are tried in turn: the job for kinds 0 and 1 outside the replay, the job for kind
// 3, and otherwise the forced name, folder or lists. Only the first two set m_bScanButton, which
// makes the first press of Next start the scan instead of changing the page.
void CUninstallingWiz::FillEngineFromJob()
{
    ZNTrackFinder& engine = Engine();
    const bool normalJob = (m_nKind == WIZARD_NORMAL || m_nKind == WIZARD_FORCED_WITH_BUILTIN) && m_pJob;
    if (normalJob && !m_bLeftoversOnly)
    {
        SetItemText(IDC_WIZ_NEXT, Text(15154));
        m_bScanButton = 1;
        engine.DisplayName = m_pJob->DisplayName.empty() ? m_strForcedName : m_pJob->DisplayName;
        engine.InstallFolder = m_pJob->InstallLocation.empty() ? m_strForcedFolder : m_pJob->InstallLocation;
        engine.UninstallCommand = m_pJob->UninstallCommand;
        engine.UninstallKeyName = m_pJob->KeyName;
        engine.InstallerKeyName = m_pJob->ProductKeyName;
        engine.IsWindowsInstaller = m_pJob->WindowsInstaller;
        engine.Is64Bit = m_pJob->View64;
        engine.IconBaseName = IconBaseName(m_pJob->DisplayIcon);
        return;
    }
    if (m_nKind == WIZARD_WINDOWS_APP && m_pJob)
    {
        SetItemText(IDC_WIZ_NEXT, Text(15154));
        m_bScanButton = 1;
        engine.DisplayName = m_pJob->DisplayName;
        engine.InstallFolder = m_pJob->InstallLocation;
        engine.UninstallCommand = m_pJob->UninstallCommand;
        engine.UninstallKeyName = m_pJob->KeyName;
        engine.IsWindowsApp = TRUE;
        engine.WindowsAppStage = RunWindowsAppStage;
        SetWindowsAppPackage(engine, m_pJob->PackageName);
        return;
    }
    engine.DisplayName = m_strForcedName;
    engine.InstallFolder = m_strForcedFolder;
    // The lists' first entries also name the program before the scan starts
    // (the restore point's description).
    if (m_pNamesList && !m_pNamesList->empty())
    {
        engine.NamesList = m_pNamesList;
        engine.DisplayName = m_pNamesList->front();
    }
    if (m_pFoldersList && !m_pFoldersList->empty())
    {
        engine.FoldersList = m_pFoldersList;
        engine.InstallFolder = m_pFoldersList->front();
    }
    if (m_nForced64 == 0 || m_nForced64 == 1)
        engine.Is64Bit = m_nForced64;
}

std::wstring CUninstallingWiz::CaptionName() const
{
    if (m_nKind != WIZARD_FORCED_NO_BUILTIN)
        return m_pJob ? m_pJob->DisplayName : std::wstring();
    if (!m_strForcedName.empty())
        return m_strForcedName;
    return m_pNamesList && !m_pNamesList->empty() ? m_pNamesList->front() : std::wstring();
}

void CUninstallingWiz::SetTitleAndCaption()
{
    SetTitleText(Text(m_nKind == WIZARD_FORCED_NO_BUILTIN ? 4242 : 4241));
    const std::wstring name = CaptionName();
    if (!name.empty())
        SetText(Text(15082) + L" " + name);
}

// Stops at the first page that fails; OnInit then ends the wizard with IDCANCEL. An unknown kind
// fails here too, since CreateFirstPage returns null for it.
bool CUninstallingWiz::CreatePages()
{
    CPageBase* uninstall = CreateFirstPage();
    if (!uninstall)
        return false;
    m_pages.push_back(uninstall);
    AddLeftoverPages();
    for (CPageBase* page : m_pages)
    {
        page->m_pLangTexts = m_pLangTexts;
        if (!page->CreatePage())
            return false;
    }
    return true;
}

// The page the kind starts with; the leftover pages follow it whatever the kind.
CPageBase* CUninstallingWiz::CreateFirstPage()
{
    switch (m_nKind)
    {
    case WIZARD_NORMAL:
    {
        auto* page = new CPageNTUninstall(m_hwnd);
        page->m_nRestorePointChoice = m_nRestorePointChoice;
        page->m_pJob = m_pJob;
        page->m_bLeftoversOnly = m_bLeftoversOnly;
        return page;
    }
    case WIZARD_FORCED_WITH_BUILTIN:
    {
        auto* page = new CPageMU_WithBuiltin(m_hwnd);
        page->m_pJob = m_pJob;
        page->m_nForcedScanMode = m_nForcedScanMode;
        return page;
    }
    case WIZARD_FORCED_NO_BUILTIN:
    {
        auto* page = new CPageMU_NoBuiltin(m_hwnd);
        page->m_nForcedScanMode = m_nForcedScanMode;
        page->m_nForced64 = m_nForced64;
        return page;
    }
    case WIZARD_WINDOWS_APP:
    {
        auto* page = new CPageWinAppUninstall(m_hwnd);
        page->m_pJob = m_pJob;
        page->m_nRestorePointChoice = m_nRestorePointChoice;
        return page;
    }
    }
    return nullptr;
}

void CUninstallingWiz::AddLeftoverPages()
{
    // The scan has ended before these pages are entered; in the replay the
    // engine holds the handed-over paths and the tree is the loaded one.
    auto* registry = new CPageNTUnReg(m_hwnd);
    registry->m_pTree = m_pPreloadedTree ? m_pPreloadedTree : Engine().ResultTree;
    registry->m_pFoundPaths = &Engine().FoundPaths;
    m_pages.push_back(registry);
    auto* files = new CPageNTUnHDD(m_hwnd);
    files->m_pFoundPaths = &Engine().FoundPaths;
    m_pages.push_back(files);
}

void CUninstallingWiz::PlacePages()
{
    RECT area;
    ::GetWindowRect(GetItem(IDC_WIZ_PAGE_AREA), &area);
    // GetWindowRect gives screen coordinates, while child windows are placed in client
    // coordinates; a RECT converts as two points.
    MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT*>(&area), 2);
    for (CPageBase* page : m_pages)
    {
        page->Move(area);
        AddAnchor(page->Handle(), ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
    }
}

// With three pages, last is 2. The first press on a Scan button only calls the page's OnPageLeave
// and stays at index 0; the later call moves to 1 and calls OnPageLeave of the same page again, so
// a page with a scan must cope with being left twice. Leaving index 2 moves m_currentPage to 3,
// which ends the wizard instead of showing a page.
void CUninstallingWiz::OnNext()
{
    if (m_bScanButton && !m_bLeftoversOnly)
    {
        m_bScanButton = 0;
        ::SetWindowTextW(NextButton(), Text(17814).c_str());
        CWindow(NextButton()).Enable(false);
        m_pages[m_currentPage]->OnPageLeave();
        return;
    }
    const int last = static_cast<int>(m_pages.size()) - 1;
    if (m_bLeavingLastPage || m_currentPage >= last + 1)
        return;
    SetFixedSize(false);
    DWORD maximize = 0;
    if (!ReadSettingDword(L"Uninstaller", L"Maximize uninstall wizard", maximize))
        WriteSettingDword(L"Uninstaller", L"Maximize uninstall wizard", 0);
    if (maximize)
        Show(SW_MAXIMIZE);

    // The indices move before OnPageLeave runs, so CurrentPageIndex already gives the new position
    // during that call; these copies put them back when the page refuses to be left.
    const int current = m_currentPage, previous = m_previousPage;
    m_previousPage = m_currentPage;
    ++m_currentPage;
    if (m_previousPage == last)
    {
        m_bLeavingLastPage = true;
        if (!m_pages[m_previousPage]->OnPageLeave())
        {
            m_currentPage = current;
            m_previousPage = previous;
            m_bLeavingLastPage = false;
            return;
        }
        if (m_nSkippedPages == 2)
            MessageBoxW(m_hwnd, Text(15153).c_str(), L"Kaju Uninstaller", MB_OK);
        ReportDeleteSummaryAtEnd();
        if (m_bLeftoversOnly)
            ExitProcess(0);
        EndWizard(kWizardFinished);
        return;
    }
    if (!m_pages[m_previousPage]->OnPageLeave())
    {
        m_currentPage = current;
        m_previousPage = previous;
        return;
    }
    ShowNextPage();
    // The nested calls made by ShowNextPage may have ended the wizard, so the window is checked
    // before the button is touched.
    if (IsWindow() && m_currentPage == last)
        ::SetWindowTextW(NextButton(), Text(4254).c_str());
}

// A page that refuses entry is passed over by calling OnNext from here, which still runs its
// OnPageLeave. If pages 1 and 2 both refuse and can be left, the calls nest 0 to 1, 1 to 2, 2 to
// 3, and the wizard ends inside the outermost OnNext.
void CUninstallingWiz::ShowNextPage()
{
    m_pages.at(m_previousPage)->Show(SW_HIDE);
    CPageBase* page = m_pages.at(m_currentPage);
    if (!page->OnPageEnter())
    {
        OnNext();
        return;
    }
    page->Show(SW_SHOW);
}

bool CUninstallingWiz::OnCommand(int code, int id, HWND control)
{
    if (id == IDC_WIZ_NEXT && code == BN_CLICKED)
    {
        OnNext();
        return true;
    }
    return ui::CResizableDialog::OnCommand(code, id, control);
}

void CUninstallingWiz::OnCancel()
{
    CancelOrClose(true);
}

void CUninstallingWiz::CancelOrClose(bool fromCancelButton)
{
    if (fromCancelButton)
        CWindow(GetItem(IDCANCEL)).Enable(false);
    if (!IsEventSet(WizardIdleEvent))
    {
        // A worker still runs: it notices the request, the timer then closes.
        SetEvent(WizardCancelEvent);
        return;
    }
    KillTimer(IDT_WIZARD);
    if (m_bLeftoversOnly)
        ExitProcess(0);
    EndWizard(IDCANCEL);
}

void CUninstallingWiz::EndWizard(INT_PTR result)
{
    KillTimer(IDT_WIZARD);
    EndDialog(result);
}

bool CUninstallingWiz::OnTimer(UINT_PTR id)
{
    if (id != IDT_WIZARD)
        return false;
    // A cancelled worker leaves the idle event set when it is done, and this check closes the
    // dialog about one timer period later at most. Idle alone just means that no worker is busy,
    // and the wizard stays open.
    if (IsEventSet(WizardIdleEvent) && IsEventSet(WizardCancelEvent))
        EndWizard(IDCANCEL);
    return true;
}

// The function exists from Windows Vista (6.0) on, so it is looked up at run time. The module
// handle is kept until UnblockShutdown, where it also shows that a reason may be registered.
void CUninstallingWiz::BlockShutdown()
{
    if (m_winMajor < 6)
        return;
    if (!m_user32)
        m_user32 = LoadLibraryW(L"user32.dll");
    using CreateReason = BOOL(WINAPI*)(HWND, LPCWSTR);
    auto create = m_user32 ? reinterpret_cast<CreateReason>(
                                        reinterpret_cast<void*>(GetProcAddress(m_user32, "ShutdownBlockReasonCreate")))
                           : nullptr;
    if (create)
        create(m_hwnd, L"Uninstalling");
}

void CUninstallingWiz::UnblockShutdown()
{
    if (m_winMajor < 6 || !m_user32)
        return;
    using DestroyReason = BOOL(WINAPI*)(HWND);
    auto destroy = reinterpret_cast<DestroyReason>(
        reinterpret_cast<void*>(GetProcAddress(m_user32, "ShutdownBlockReasonDestroy")));
    if (destroy)
        destroy(m_hwnd);
    // Clearing the handle keeps the destructor from freeing it again and lets a later block load
    // the module anew.
    FreeLibrary(m_user32);
    m_user32 = nullptr;
}

bool CUninstallingWiz::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result)
{
    switch (msg)
    {
    case WM_CLOSE:
        CancelOrClose(false);
        result = 0;
        return true;
    case WM_QUERYENDSESSION:
        // No session end while an uninstall is open.
        BlockShutdown();
        result = FALSE;
        return true;
    // Windows sends this after the query whatever the answer was, so the block reason is removed
    // even when the session goes on.
    case WM_ENDSESSION:
        UnblockShutdown();
        result = 0;
        return true;
    }
    return false;
}
