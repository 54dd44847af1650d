/*
 * Runs the main window: it creates the bars and the tab container, opens tools as tabs, routes
 * commands and settings changes to them, and closes everything down in order. Each tool has one
 * slot in m_views, which owns the object; m_openViews lists those with a tab, and m_currentView
 * receives commands first. Two threads run beside the window, one for the update check and one
 * that watches the autostart keys and posts its notices to the window. Closing stores the
 * placement, signals the workers to stop, waits a limited time for them and then destroys the
 * window.
 */
#include "shell/CMainFrame.h"
#include "core/TextUtils.h"
#include "shell/AutorunWatch.h"
#include "shell/CZNResizableDialog.h"
#include "shell/UpdateCheck.h"
#include "shell/FrameDialogsLink.h"
#include "shell/MainFrameIds.h"
#include "shell/ShellCoreLink.h"
#include "shell/ToolWindowFactory.h"
#include "shell/WorkerSignals.h"
#include "ui/Dpi.h"
#include <objbase.h>
#include <shellapi.h>
#include <cwchar>
#include <memory>
#include "core/deletion/DeletionGuard.h"

namespace {

const wchar_t kFrameClass[] = L"KajuUninMainFrame";
const wchar_t kProductName[] = L"Kaju Uninstaller";
const UINT_PTR kCommandStateTimer = 1;
// The Run-keys watcher hands a notice (a new std::wstring, lParam) to the
// window's thread, which owns the notifier.
const UINT WM_AUTORUN_NOTICE = WM_APP + 41;
const int TextAutorunAdded = 127, TextAutorunRemoved = 126;
const wchar_t kViewKey[] = L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\View";
// Bits of View\"Bar Layout": the bars shown when the frame last closed.
const DWORD kStatusBarShown = 1, kDescriptionBarShown = 2;

// LogBusyWorkers uses one index for both arrays, so each name must stand at the index of its event
// in WorkerIdleEvents.
const wchar_t *const kWorkerNames[WorkerIdleCount] = {
    L"list loader", L"list fillers", L"list refresher", L"uninstall key watcher", L"run keys watcher", L"update check",
};

// The close-wait thread: ends when every worker is idle, or after the limit
// (passed as the parameter, in milliseconds).
DWORD WINAPI WaitForIdleWorkers(void *limit)
{
    DWORD r = WaitForMultipleObjects(WorkerIdleCount, WorkerIdleEvents, TRUE,
                                     static_cast<DWORD>(reinterpret_cast<UINT_PTR>(limit)));
    // The exit code is the answer for StopBackgroundWorkers: 1 when the time ran out, else 0.
    return r == WAIT_TIMEOUT ? 1 : 0;
}

// Waits for the handle while this thread's window messages keep flowing; a
// little beyond `limitMs` at most.
void WaitDispatching(HANDLE handle, DWORD limitMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
        // gives 0x20, which is 32 ms.
        DWORD spent = GetTickCount() - start;
        DWORD left = spent < limitMs ? limitMs - spent : 0;
        DWORD r = MsgWaitForMultipleObjects(1, &handle, FALSE, left, QS_ALLINPUT);
        // With one handle, WAIT_OBJECT_0 + 1 means that messages have arrived. A signalled handle,
        // a timeout and a failed wait all end the loop.
        if (r != WAIT_OBJECT_0 + 1)
            return;
        MSG msg;
        // The queue is emptied before the next wait, because MsgWaitForMultipleObjects doesn't
        // wake for messages that were already there when a message was last looked at.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

HACCEL CreateFrameAccelerators()
{
    // FVIRTKEY makes the key a virtual key code. For letters and digits that is the code of the
    // capital letter or the digit itself.
    const BYTE alt = FVIRTKEY | FALT, ctrl = FVIRTKEY | FCONTROL, shift = FVIRTKEY | FSHIFT;
    ACCEL keys[] = {
        {alt, 'O', 11035}, {alt, 'H', 11037}, {alt, 'B', 11043}, {alt, 'A', 11069}, {alt, 'T', 11062},
        {alt, 'U', 11070}, {alt, 'J', 11063}, {alt, 'R', 11064}, {alt, 'M', 11065}, {alt, 'W', 11066},
        {alt, 'E', 11067}, {alt, 'D', 11068}, {alt, 'L', 8938}, {alt, 'X', 57665},
        {(BYTE)(ctrl | FALT), 'T', 8602}, {(BYTE)(ctrl | FALT), 'A', 8612}, {ctrl, 'L', 8793}, {ctrl, 'F', 5147},
        {ctrl, VK_INSERT, 57634}, {shift, VK_DELETE, 57635}, {shift, VK_INSERT, 57637}, {alt, VK_BACK, 57643},
        {ctrl, 'Z', 57643}, {ctrl, 'P', 57607}, {(BYTE)(alt | FSHIFT), 'P', 57609},
        {(BYTE)(ctrl | FSHIFT), 'P', 57606}, {FVIRTKEY, VK_F6, 57680}, {shift, VK_F6, 57681},
        // Log levels: keys of this window only, so other programs keep Ctrl+1..4.
        {ctrl, '1', frameid::FirstLogLevelKey}, {ctrl, '2', frameid::FirstLogLevelKey + 1},
        {ctrl, '3', frameid::FirstLogLevelKey + 2}, {ctrl, '4', frameid::FirstLogLevelKey + 3},
    };
    return CreateAcceleratorTableW(keys, sizeof(keys) / sizeof(keys[0]));
}

} // namespace

CMainFrame::CMainFrame() : m_childView(*this)
{
    // SW_HIDE in m_placement means that no stored placement is waiting; LoadPlacement replaces it
    // and ActivateFrame tests for it.
    m_placement.length = sizeof(m_placement);
    m_placement.showCmd = SW_HIDE;
    // Icons from LoadIconW are shared, so the destructor leaves this one alone.
    m_icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(118));
    if (!m_icon)
        m_icon = LoadIconW(nullptr, IDI_APPLICATION);
    MainHost() = this;
}

// The window goes first, then the watcher, which uses this object and must have ended before its
// members are gone. The tool objects and image lists follow.
CMainFrame::~CMainFrame()
{
    if (IsWindow())
        Destroy();
    if (m_watcherThread) {
        // Signalled here as well, because the frame can be destroyed without going through
        // OnClose, and the endless wait below depends on it.
        SetEvent(StopWorkersEvent);
        WaitForSingleObject(m_watcherThread, INFINITE);
        CloseHandle(m_watcherThread);
        m_watcherThread = nullptr;
    }
    // The update check is not waited for: it may hold the update dialog open,
    // and it uses nothing of the frame (the close sequence gave it its stop
    // signal and its time).
    if (m_updateThread) {
        CloseHandle(m_updateThread);
        m_updateThread = nullptr;
    }
    // A closed tab leaves its tool object in the slot, so this also frees tools that no longer
    // have a window.
    for (CZNResizableDialog *&view : m_views) {
        delete view;
        view = nullptr;
    }
    if (m_mainImages)
        ImageList_Destroy(m_mainImages);
    if (m_toolsImages)
        ImageList_Destroy(m_toolsImages);
    if (m_tabImages)
        ImageList_Destroy(m_tabImages);
    if (m_accelerators)
        DestroyAcceleratorTable(m_accelerators);
    if (MainHost() == this)
        MainHost() = nullptr;
}

std::wstring CMainFrame::Text(int id) const
{
    return m_pLangTexts ? m_pLangTexts->GetLangText(id) : CIniData::LoadStringTableText(id);
}

bool CMainFrame::LoadFrame()
{
    m_accelerators = CreateFrameAccelerators();
    return Create(kFrameClass, kProductName, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, CW_USEDEFAULT, CW_USEDEFAULT,
                  1000, 700, nullptr, nullptr, nullptr);
}

// Runs inside WM_CREATE; returning -1 makes the creation of the window fail. The bars must exist
// before LoadPlacement shows or hides them, and before a tool is opened that uses them.
int CMainFrame::OnCreate()
{
    // A stop signal left from an earlier frame would end the new watcher at its first wait.
    ResetEvent(StopWorkersEvent);
    DWORD major = 0, minor = 0;
    GetWindowsVersion(major, minor);
    // True from version 6.2, which is Windows 8: 6.1 gives false, while 6.2 and 10.0 give true.
    m_windowsApps = major > 6 || (major == 6 && minor >= 2);
    if (!m_childView.Create(m_hwnd, frameid::ChildView))
        return -1;
    ReadPromoSettings();
    if (!CreateStatusBar() || !CreateToolBars() || !CreateDescriptionBar())
        return -1;
    LoadPlacement();
    m_descriptionBar.SetTitle(Text(frameid::TextDescriptionPanel));
    SetText(std::wstring(kProductName) + L" " + Text(frameid::TextVersion));
    DownloadAbortFlag = 0;
    // Hunter mode starts with its own command, and a forced folder leaves the frame without a
    // first tool. Otherwise the programs list opens.
    if (m_hunterMode)
        OnFrameCommand(frameid::HunterLarge);
    else if (!m_forcedFolderSet)
        OpenUninstallerView();
    if (ReadSettingWithDefault(L"General\\", L"AU on startup", 1) != 0)
        m_updateThread = CreateThread(nullptr, 0, UpdateCheckThread, m_pLangTexts, 0, nullptr);
    // The notifier is created before the watcher starts, so it is there when the first notice
    // arrives.
    CreateNotifier();
    m_watcherThread = CreateThread(nullptr, 0, WatchAutorunKeys, this, 0, nullptr);
    RecalcLayout();
    SendMsg(WM_SETICON, ICON_BIG, (LPARAM)m_icon);
    SendMsg(WM_SETICON, ICON_SMALL, (LPARAM)m_icon);
    // UpdateCommandStates runs four times a second from this timer.
    SetTimer(kCommandStateTimer, 250);
    return 0;
}

bool CMainFrame::CreateStatusBar()
{
    if (!m_statusBar.Create(m_hwnd, frameid::StatusBar))
        return false;
    m_statusBar.SetMinHeight(ui::ScaleByDpi(25));
    m_statusBar.AddPane(0, ui::ScaleByDpi(150));
    return true;
}

bool CMainFrame::CreateDescriptionBar()
{
    return m_descriptionBar.CreateBar(m_hwnd, frameid::DescriptionBar);
}

// A shown frame moves its bars and tab with its drawing held, then draws
// once: under Wine each control moved on screen repaints there and then.
void CMainFrame::RecalcLayout()
{
    if (!IsWindow())
        return;
    // Read before the drawing is held, because WM_SETREDRAW with FALSE takes the visible style off
    // the window and IsWindowVisible would then say no.
    const bool shown = IsWindowVisible(m_hwnd) != FALSE;
    if (shown)
        SendMsg(WM_SETREDRAW, FALSE, 0);
    PlaceBars();
    if (shown) {
        SendMsg(WM_SETREDRAW, TRUE, 0);
        // Nothing was drawn or marked for drawing while it was held, so the frame and all its
        // children are invalidated here.
        RedrawWindow(m_hwnd, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
}

// Takes the bars off the client area from the outside in and gives the rest to the tabs. With 700
// pixels of height, a toolbar of 50, and 25 and 75 for the two lower bars, the tabs run from 50 to
// 600.
void CMainFrame::PlaceBars()
{
    RECT client;
    GetClientRect(&client);
    int top = 0, bottom = client.bottom;
    // The style bit is tested instead of IsWindowVisible, which is false for every child while the
    // frame is hidden or its drawing is held.
    if (m_mainToolBar.GetStyle() & WS_VISIBLE) {
        m_mainToolBar.AutoSize();
        RECT r;
        m_mainToolBar.GetWindowRect(&r);
        top = r.bottom - r.top;
    }
    if (m_statusBar.GetStyle() & WS_VISIBLE) {
        m_statusBar.Reposition();
        bottom -= m_statusBar.GetHeight();
    }
    if (m_descriptionBar.IsWindow() && (m_descriptionBar.GetStyle() & WS_VISIBLE)) {
        int h = ui::ScaleByDpi(75);
        m_descriptionBar.Move(0, bottom - h, client.right, h);
        bottom -= h;
    }
    int left = 0;
    if (m_toolsToolBarShown) {
        SIZE size = {};
        // The tools toolbar is as wide as its buttons need, plus 4 pixels.
        m_toolsToolBar.SendMsg(TB_GETMAXSIZE, 0, (LPARAM)&size);
        left = size.cx + 4;
        m_toolsToolBar.Move(0, top, left, bottom - top);
    }
    m_childView.Move(left, top, client.right - left, bottom - top);
}

void CMainFrame::ActivateFrame(int showCommand)
{
    // A stored placement is used once and wins over showCommand; later calls follow their
    // parameter.
    if (m_placement.showCmd != SW_HIDE) {
        WINDOWPLACEMENT p = m_placement;
        int show = p.showCmd;
        // The placement is set with the window still hidden, so that the frame appears at its
        // final position and size.
        p.showCmd = SW_HIDE;
        SetWindowPlacement(m_hwnd, &p);
        m_placement.showCmd = SW_HIDE;
        Show(show);
    } else {
        Show(showCommand);
    }
    Update();
    // SavePlacement writes nothing until this is set, so a frame that was never shown can't
    // replace the stored position.
    m_shown = true;
}

void CMainFrame::LoadPlacement()
{
    WINDOWPLACEMENT p = {};
    DWORD size = sizeof(p);
    // The stored block is taken only when its size and its length field match the structure and it
    // describes a visible, not minimized window. Otherwise m_placement stays as it was.
    if (RegGetValueW(HKEY_CURRENT_USER, L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\View", L"Frame Placement",
                     RRF_RT_REG_BINARY, nullptr, &p, &size) == ERROR_SUCCESS &&
        size == sizeof(p) && p.length == sizeof(p) && p.showCmd != SW_HIDE && p.showCmd != SW_MINIMIZE &&
        p.showCmd != SW_SHOWMINIMIZED)
        m_placement = p;
    DWORD layout = 0;
    size = sizeof(layout);
    // 3 shows both bars, 1 the status bar alone, 2 the description bar alone and 0 neither.
    // Without the value the bars stay as they were created.
    if (RegGetValueW(HKEY_CURRENT_USER, kViewKey, L"Bar Layout", RRF_RT_REG_DWORD, nullptr, &layout, &size) ==
        ERROR_SUCCESS) {
        m_statusBar.Show(layout & kStatusBarShown ? SW_SHOW : SW_HIDE);
        m_descriptionBar.Show(layout & kDescriptionBarShown ? SW_SHOW : SW_HIDE);
    }
}

void CMainFrame::SavePlacement()
{
    WINDOWPLACEMENT p = {};
    p.length = sizeof(p);
    if (!GetWindowPlacement(m_hwnd, &p) || !m_shown)
        return;
    // A minimized frame is stored as a normal one, since LoadPlacement rejects a minimized state.
    if (p.showCmd == SW_HIDE || p.showCmd == SW_SHOWMINIMIZED || p.showCmd == SW_MINIMIZE)
        p.showCmd = SW_SHOWNORMAL;
    WriteOwnSettingsValue(kViewKey, L"Frame Placement", REG_BINARY, &p, sizeof(p));
    DWORD layout = (m_statusBar.GetStyle() & WS_VISIBLE ? kStatusBarShown : 0) |
                   (m_descriptionBar.GetStyle() & WS_VISIBLE ? kDescriptionBarShown : 0);
    WriteOwnSettingsValue(kViewKey, L"Bar Layout", REG_DWORD, &layout, sizeof(layout));
}

HIMAGELIST CMainFrame::GetSmallSystemImageList() const
{
    LoadSystemImageLists();
    return m_smallSystemImages;
}

HIMAGELIST CMainFrame::GetLargeSystemImageList() const
{
    LoadSystemImageLists();
    return m_largeSystemImages;
}

void CMainFrame::LoadSystemImageLists() const
{
    if (m_systemImagesRead)
        return;
    // Set before the lists are read, so a failed read is not repeated on each call.
    m_systemImagesRead = true;
    // CoUninitialize may be called only for a successful start. The call fails when this thread
    // already runs COM in another mode, and then it must not be balanced.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    SHFILEINFOW info = {};
    m_smallSystemImages = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(L"C:\\", 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_ICON | SHGFI_SMALLICON));
    // SHGFI_ICON also hands over an icon that the caller has to destroy. The image list belongs to
    // the system and is kept.
    if (info.hIcon)
        DestroyIcon(info.hIcon);
    info = {};
    m_largeSystemImages =
        reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(L"", 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_ICON));
    if (info.hIcon)
        DestroyIcon(info.hIcon);
    if (SUCCEEDED(com))
        CoUninitialize();
}

void CMainFrame::OpenUninstallerView()
{
    OpenToolWindow(ToolPrograms);
}

// Each tool has at most one tab: if its window exists and has a page, that page is selected.
// Otherwise a new object is made, created as a child of the tab container and added as a tab.
void CMainFrame::OpenToolWindow(int toolIndex)
{
    const ToolWindowInfo &info = ToolWindowTable[toolIndex];
    bool small = IsToolsToolbarTool(toolIndex) && SmallIcons();
    CZNResizableDialog *existing = m_views[toolIndex];
    if (existing && existing->IsWindow()) {
        int page = m_childView.FindPage(existing->Handle());
        if (page >= 0) {
            m_childView.SelectPage(page);
            return;
        }
    }
    // The slot may still hold the object of a tab that was closed; deleting a null pointer does
    // nothing.
    delete existing;
    CZNResizableDialog *view = CreateToolView(toolIndex);
    // Stored before the null check, so the slot doesn't keep a pointer to the object just deleted.
    m_views[toolIndex] = view;
    if (!view)
        return;
    view->m_pLangTexts = m_pLangTexts;
    if (m_currentView)
        m_currentView->HideStatusPanes();
    m_currentView = view;
    // The toolbar has separate commands for its small and large icons, so the one that matches the
    // current size is marked.
    if (IsToolsToolbarTool(toolIndex))
        SetSelectedToolCommand(small ? info.smallCommand : info.largeCommand);
    if (!view->CreateTool(m_childView, info.templateId))
        return;
    m_openViews.push_back(view);
    m_childView.AddPage(view->Handle(), Text(info.captionTextId), TabImageOf(toolIndex));
    RecalcLayout();
}

// Takes away the tab and the window but leaves the object in m_views, where OpenToolWindow or the
// destructor deletes it.
void CMainFrame::CloseToolTab(int index)
{
    CZNResizableDialog *view = m_childView.GetView(index);
    if (!view)
        return;
    // The tab to close becomes the current one first, so the tool that
    // leaves is the one the close calls speak of.
    m_childView.SelectPage(index);
    // The page is looked up again by its handle instead of reusing index after the selection has
    // changed.
    m_childView.RemovePage(m_childView.FindPage(view->Handle()));
    for (size_t i = 0; i < m_openViews.size(); ++i)
        if (m_openViews[i] == view) {
            m_openViews.erase(m_openViews.begin() + i);
            break;
        }
    // Cleared only while it still points to this tool, so a current view set in the meantime
    // stays.
    if (m_currentView == view)
        m_currentView = nullptr;
    view->Destroy();
}

// Changes only the frame's records: the tool gets no more broadcasts or routed commands, while its
// tab, window and object stay.
void CMainFrame::RemoveCurrentView()
{
    for (size_t i = 0; i < m_openViews.size(); ++i)
        if (m_openViews[i] == m_currentView) {
            m_openViews.erase(m_openViews.begin() + i);
            break;
        }
    m_currentView = nullptr;
}

// A true result means the message has been used up and must not be dispatched. A key defined by
// both the tool and the frame goes to the tool.
bool CMainFrame::PreTranslateMessage(MSG &msg)
{
    // The current tool's keys first: they come to this window as commands,
    // which OnCommand hands to the tool.
    if (m_currentView && m_currentView->TranslateToolKeys(m_hwnd, msg))
        return true;
    if (m_accelerators && TranslateAcceleratorW(m_hwnd, m_accelerators, &msg))
        return true;
    HWND view = CurrentViewWindow();
    // Dialog keys such as Tab are handled for the controls inside the tool alone. Messages for the
    // frame's bars go on to normal dispatching.
    return view && IsChild(view, msg.hwnd) && IsDialogMessageW(view, &msg);
}

HWND CMainFrame::CurrentViewWindow() const
{
    return m_currentView && m_currentView->IsWindow() ? m_currentView->Handle() : nullptr;
}

void CMainFrame::SetToolTitle(CZNResizableDialog *view, const std::wstring &title)
{
    int page = view ? m_childView.FindPage(view->Handle()) : -1;
    if (page >= 0)
        m_childView.SetPageTitle(page, title);
}

// The states are updated at once, without waiting for the next timer tick.
void CMainFrame::SetSelectedToolCommand(int commandId)
{
    m_selectedToolCommand = commandId;
    UpdateCommandStates();
}

void CMainFrame::SetDescription(const std::wstring &text)
{
    // Selecting a page can move the keyboard focus. It is put back if that happened, so a new
    // description doesn't take the user out of a list.
    HWND focus = GetFocus();
    m_descriptionBar.GetPages().SelectPage(0);
    if (focus && ::IsWindow(focus) && GetFocus() != focus)
        ::SetFocus(focus);
    m_descriptionBar.SetTitle(Text(frameid::TextDescriptionPanel));
    m_descriptionBar.GetDescriptionPage().SetText(text);
}

void CMainFrame::SetDescriptionBarTitle(const std::wstring &text)
{
    m_descriptionBar.SetTitle(text);
}

HWND CMainFrame::GetDescriptionPageContainer() const
{
    return m_descriptionBar.IsWindow() ? m_descriptionBar.GetPages().Handle() : nullptr;
}

// This and the other page methods work before the bar's window exists and after it is gone; the
// index is then -1.
int CMainFrame::InsertDescriptionPage(HWND page)
{
    return m_descriptionBar.IsWindow() ? m_descriptionBar.GetPages().InsertPage(page) : -1;
}

void CMainFrame::RemoveDescriptionPage(HWND page)
{
    if (m_descriptionBar.IsWindow())
        m_descriptionBar.GetPages().RemovePage(page);
}

int CMainFrame::FindDescriptionPage(HWND page) const
{
    return m_descriptionBar.IsWindow() ? m_descriptionBar.GetPages().FindPage(page) : -1;
}

int CMainFrame::GetSelectedDescriptionPage() const
{
    return m_descriptionBar.IsWindow() ? m_descriptionBar.GetPages().GetSelectedPage() : -1;
}

void CMainFrame::SelectDescriptionPage(int index)
{
    if (m_descriptionBar.IsWindow())
        m_descriptionBar.GetPages().SelectPage(index);
}

void CMainFrame::ShowToolsToolBar(bool show)
{
    m_toolsToolBarShown = show;
    m_toolsToolBar.Show(show ? SW_SHOW : SW_HIDE);
    RecalcLayout();
}

void CMainFrame::BroadcastSettingsChanged(int code)
{
    for (CZNResizableDialog *view : m_openViews)
        view->OnSettingsChanged(code);
}

// The slots of tools that were not opened are null here, and those of closed tabs still hold their
// object.
void CMainFrame::RefreshViews()
{
    RefreshToolLists(m_views[ToolPrograms], m_views[ToolAutoRun], m_views[ToolWindowsApps]);
}

// Called on the window's thread. It returns when the workers are idle or the limit has passed, and
// a worker that is still busy is logged and left running.
void CMainFrame::StopBackgroundWorkers()
{
    SetEvent(StopWorkersEvent);
    InterlockedExchange(&DownloadAbortFlag, 1);
    // The extra thread turns many idle events into one handle. MsgWaitForMultipleObjects can't
    // wait for all events or a message, and this thread must go on answering messages, or a worker
    // that sends one to the frame would hang.
    HANDLE waiter = CreateThread(nullptr, 0, WaitForIdleWorkers, reinterpret_cast<void *>(UINT_PTR(m_workerStopLimitMs)),
                                 0, nullptr);
    if (!waiter)
        return;
    Sleep(10);
    // The thread's own limit ends it; the margin covers a slow start.
    WaitDispatching(waiter, m_workerStopLimitMs + 2000);
    // If the waiter itself is still running, its exit code is STILL_ACTIVE, which is 259. That
    // isn't zero either, so this case counts as timed out too.
    DWORD timedOut = 1;
    GetExitCodeThread(waiter, &timedOut);
    CloseHandle(waiter);
    if (timedOut)
        LogBusyWorkers();
}

void CMainFrame::LogBusyWorkers() const
{
    // A wait of zero milliseconds only tests the event: not signalled means the worker is still
    // busy.
    for (int i = 0; i < WorkerIdleCount; ++i)
        if (WaitForSingleObject(WorkerIdleEvents[i], 0) != WAIT_OBJECT_0)
            LogPrint(LOG_LEVEL_ERROR, __FILE__, __LINE__, L"closing: the %s is still busy after %u ms; not waiting longer",
                     kWorkerNames[i], static_cast<unsigned>(m_workerStopLimitMs));
}

void CMainFrame::OnClose()
{
    if (m_closing)
        return;   // a second close while the first waits for the workers
    // Needed because StopBackgroundWorkers dispatches messages while it waits, so another WM_CLOSE
    // can arrive in the middle of this one.
    m_closing = true;
    for (CZNResizableDialog *view : m_openViews)
        view->OnAppClosing();
    m_toolsToolBar.Show(SW_HIDE);
    // Stored before the frame is hidden; afterwards the show state would read as hidden and a
    // maximized frame would be stored as a normal one.
    SavePlacement();
    Show(SW_HIDE);
    StopBackgroundWorkers();
    Destroy();
}

void CMainFrame::OnDestroy()
{
    KillTimer(kCommandStateTimer);
    // This runs after OnClose has stored the layout, so deleting the values here has the last
    // word.
    if (SettingValueExists(L"View\\", L"ResBars")) {
        // The options asked for the default layout: forget the stored one.
        DeleteSettingValues(L"View\\", L"ResBars");
        DeleteOwnSettingsValue(kViewKey, L"Frame Placement");
        DeleteOwnSettingsValue(kViewKey, L"Bar Layout");
    }
    // The pointers are dropped before the child windows are destroyed. The objects stay in m_views
    // for the destructor.
    m_openViews.clear();
    m_currentView = nullptr;
    PostQuitMessage(0);
}

void CMainFrame::OnSize(UINT type, int cx, int cy)
{
    // SetWindowPos below sends WM_SIZE again while the frame is still maximized; the flag stops
    // that inner call from moving it once more.
    if (type == SIZE_MAXIMIZED && !m_inMaximizeMove) {
        MONITORINFO mi = {sizeof(mi)};
        RECT now = {};
        GetWindowRect(&now);
        if (GetMonitorInfoW(MonitorFromWindow(m_hwnd, MONITOR_DEFAULTTONEAREST), &mi)) {
            const RECT &work = mi.rcWork;
            // The frame gets the size of the work area, one pixel to the right. A work area from 0
            // to 1920 gives 1 to 1921.
            const RECT wanted = {work.left + 1, work.top, work.right + 1, work.bottom};
            m_inMaximizeMove = true;
            if (!EqualRect(&now, &wanted))
                SetWindowPos(m_hwnd, nullptr, wanted.left, wanted.top, wanted.right - wanted.left,
                             wanted.bottom - wanted.top, SWP_NOZORDER | SWP_NOACTIVATE);
            m_inMaximizeMove = false;
        }
    }
    RecalcLayout();
    // A minimized frame has no useful size to report, so the tool is not told.
    if (type != SIZE_MINIMIZED && m_currentView)
        m_currentView->OnFrameSized();
}

void CMainFrame::ReloadTexts()
{
    // The toolbars are rebuilt only when their buttons show text, because otherwise no caption on
    // them changes with the language.
    bool showText = ReadSettingWithDefault(L"View\\", L"Show Text", 1) != 0;
    if (showText)
        RebuildToolBars();
    m_descriptionBar.SetTitle(Text(frameid::TextDescriptionPanel));
    for (CZNResizableDialog *view : m_openViews)
        view->ReloadTexts();
    RecalcLayout();
}

// Runs only the commands listed here and the large tool buttons, without offering them to the
// current tool as OnCommand does. False means the command is not one of these.
bool CMainFrame::RunFrameCommand(int commandId)
{
    switch (commandId) {
    case frameid::WindowsAppsLarge:
    case frameid::OptionsLarge:
    case frameid::HunterLarge:
    case frameid::UninstallerLarge:
        return OnFrameCommand(commandId);
    case frameid::NoOpA:
    case frameid::NoOpB:
        return true;
    }
    if (commandId >= frameid::FirstToolLarge && commandId <= frameid::LastToolLarge)
        return OnFrameCommand(commandId);
    return false;
}

bool CMainFrame::OnCommand(int id, int code)
{
    // Ctrl+1..4 of the frame's accelerators (code 1) are the frame's alone.
    if (code == 1 && id >= frameid::FirstLogLevelKey && id <= frameid::LastLogLevelKey) {
        OnLogLevelKey(id);
        return true;
    }
    // Any other command goes to the current tool first, then to the frame.
    if (m_currentView && m_currentView->IsWindow() && m_currentView->RouteCommand(id, code))
        return true;
    return OnFrameCommand(id);
}

void CMainFrame::OnLogLevelKey(int id)
{
    // Ctrl+1 to Ctrl+4 give the levels 0 to 3, and the message below shows them as 1 to 4.
    DWORD level = static_cast<DWORD>(id - frameid::FirstLogLevelKey);
    DWORD stored = 0;
    // Pressing the key of the stored level again writes nothing and shows no message. When no
    // level is stored yet, it is written.
    if (ReadSettingDword(L"General\\", L"Log Level", stored) && stored == level)
        return;
    WriteSettingDword(L"General\\", L"Log Level", level);
    SetLogLevelInEffect(static_cast<int>(level));
    const std::wstring text = FillTextPlaces(Text(frameid::TextLogLevelChanged), {std::to_wstring(level + 1)});
    ShowInfoBoxWithSkip(m_hwnd, text.c_str(), L"Kaju Uninstaller Pro", MB_ICONINFORMATION);
}

bool CMainFrame::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    // The caption object sees each message before the frame does, so it is attached here, in time
    // for the first one.
    m_caption.Attach(m_hwnd);
    if (m_caption.OnMessage(msg, w, l, result))
        return true;
    switch (msg) {
    case WM_CREATE:
        // The result goes back to CreateWindowExW: 0 goes on, -1 gives up.
        result = OnCreate();
        return true;
    case WM_CLOSE:
        OnClose();
        return true;
    case WM_DESTROY:
        OnDestroy();
        return true;
    case WM_NCDESTROY:
        // The tool windows, destroyed after the frame's WM_DESTROY, have
        // skipped storing their grid layouts by now: the reset is done.
        if (SettingValueExists(L"View\\", L"ResDetailsView"))
            DeleteSettingValues(L"View\\", L"ResDetailsView");
        return false;
    case WM_SIZE:
        OnSize(static_cast<UINT>(w), LOWORD(l), HIWORD(l));
        return true;
    case WM_SETFOCUS:
        m_childView.SetFocus();
        return true;
    case WM_TIMER:
        if (w == kCommandStateTimer)
            UpdateCommandStates();
        return true;
    case WM_COMMAND:
        OnCommand(LOWORD(w), HIWORD(w));
        return true;
    case WM_NOTIFY:
        return OnToolBarNotify(reinterpret_cast<NMHDR *>(l), result);
    case WM_DRAWITEM:
        // The status bar's link panes.
        if (!m_statusBar.DrawPane(*reinterpret_cast<const DRAWITEMSTRUCT *>(l)))
            return false;
        result = TRUE;
        return true;
    case WM_SETCURSOR:
        // For this message wParam is the window under the cursor and the low word of lParam is the
        // hit test. TRUE keeps the default handling from setting the arrow again.
        if (reinterpret_cast<HWND>(w) == m_statusBar.Handle() && LOWORD(l) == HTCLIENT) {
            POINT at = {};
            GetCursorPos(&at);
            ScreenToClient(m_statusBar.Handle(), &at);
            if (m_statusBar.LinkPaneAt(at)) {
                SetCursor(LoadCursorW(nullptr, IDC_HAND));
                result = TRUE;
                return true;
            }
        }
        return false;
    case UM_REBUILD_TOOLBARS:
        // The frame's own buttons are rebuilt first, then the current tool puts its buttons back,
        // and the layout follows because the bars may have another size.
        RebuildToolBars();
        if (m_currentView)
            m_currentView->RebuildToolbarButtons();
        RecalcLayout();
        return true;
    case WM_AUTORUN_NOTICE: {
        // The pointer takes the string over before the notifier is checked, so it is freed also
        // when there is no window to show it.
        std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring *>(l));
        if (m_notifier.IsWindow())
            m_notifier.Show(*text);
        return true;
    }
    case UM_SETTINGS_CHANGED:
        BroadcastSettingsChanged(static_cast<int>(l));
        return true;
    case UM_REFRESH_VIEWS:
        RefreshViews();
        return true;
    }
    if (msg == ui::PreparePopupMenuMessage()) {
        // Zero tells CChildView that no menu was prepared.
        result = CurrentViewWindow() ? ::SendMessageW(CurrentViewWindow(), msg, w, l) : 0;
        return true;
    }
    return false;
}

int CMainFrame::CheckForUpdate(bool force)
{
    return RunUpdateCheck(force, m_pLangTexts);
}

// The parameter is the language text store, which outlives the frame.
DWORD WINAPI CMainFrame::UpdateCheckThread(void *texts)
{
    // COM is started for each thread, so this one needs its own call apart from the window's
    // thread.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    RunUpdateCheck(false, static_cast<CIniData *>(texts));
    if (SUCCEEDED(com))
        CoUninitialize();
    return 0;
}

void CMainFrame::CreateNotifier()
{
    if (!m_notifier.Create(m_hwnd))
        return;
    m_notifier.SetSkin();
    m_notifier.SetTextFont();
    m_notifier.SetTextColor();
    // The text keeps 10 pixels free at the left, top and right and 25 at the bottom. On a skin of
    // 200 by 100 it runs from (10, 10) to (190, 75).
    RECT text = {10, 10, m_notifier.GetSkinWidth() - 10, m_notifier.GetSkinHeight() - 25};
    m_notifier.SetTextRect(text);
}

// Thread function that keeps one snapshot and one event for each key. Each round arms the
// notifications, waits for the first signal and compares the key that gave it, until the stop
// event ends the loop.
DWORD WINAPI CMainFrame::WatchAutorunKeys(void *param)
{
    auto *frame = static_cast<CMainFrame *>(param);
    const int count = sizeof(AutorunKeys) / sizeof(AutorunKeys[0]);
    HANDLE idle = WorkerIdleEvents[IdleRunKeysWatcher];
    ResetEvent(idle);
    // The stop event has index 0 and key i has index i + 1. When several are signalled, the lowest
    // index is returned, so a stop goes before any key.
    HANDLE waits[count + 1] = {StopWorkersEvent};
    std::vector<std::wstring> snapshots[count];
    for (int i = 0; i < count; ++i) {
        waits[i + 1] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // The first read is the starting point, so entries that exist when the program starts are
        // not announced.
        ReadAutorunValues(AutorunKeys[i].root, AutorunKeys[i].path, snapshots[i]);
    }
    for (bool running = true; running;) {
        HKEY keys[count] = {};
        for (int i = 0; i < count; ++i) {
            // Closing a key signals the event of its pending notification, so the events must be
            // reset after the RegCloseKey calls of the last round, or every key would seem
            // changed.
            ResetEvent(waits[i + 1]);
            // A notification fires once and has to be armed again each round. A key that doesn't
            // exist is skipped, and its event stays unsignalled until a later round can open it.
            if (RegOpenKeyExW(AutorunKeys[i].root, AutorunKeys[i].path, 0, KEY_READ, &keys[i]) == ERROR_SUCCESS)
                RegNotifyChangeKeyValue(keys[i], TRUE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                        waits[i + 1], TRUE);
            else
                keys[i] = nullptr;
        }
        DWORD r = WaitForMultipleObjects(count + 1, waits, FALSE, INFINITE);
        if (r == WAIT_OBJECT_0 || r == WAIT_FAILED)
            running = false;
        else if (r > WAIT_OBJECT_0 && r <= WAIT_OBJECT_0 + count)
            frame->AnnounceAutorunChange(AutorunKeys[r - WAIT_OBJECT_0 - 1], snapshots[r - WAIT_OBJECT_0 - 1]);
        for (HKEY key : keys)
            if (key)
                RegCloseKey(key);
    }
    for (int i = 0; i < count; ++i)
        CloseHandle(waits[i + 1]);
    // Set last, after the handles are closed, because the close sequence takes it as the sign that
    // this worker is done.
    SetEvent(idle);
    return 0;
}

// Runs on the watcher's thread, so it only prepares the text and leaves showing it to the window's
// thread.
void CMainFrame::AnnounceAutorunChange(const AutorunKey &key, std::vector<std::wstring> &snapshot)
{
    std::vector<std::wstring> fresh;
    ReadAutorunValues(key.root, key.path, fresh);
    AutorunChange change = DiffAutorunSnapshot(snapshot, fresh);
    // A change that leaves the names as they were ends here without a notice.
    if (change.kind == AutorunChange::None)
        return;
    auto *text = new std::wstring(AutorunNoticeText(
        change, Text(change.kind == AutorunChange::Added ? TextAutorunAdded : TextAutorunRemoved)));
    // Once posted, the string belongs to the handler of WM_AUTORUN_NOTICE. If posting fails, for
    // instance because the window is gone, it is freed here.
    if (!PostMessageW(m_hwnd, WM_AUTORUN_NOTICE, 0, reinterpret_cast<LPARAM>(text)))
        delete text;
}
