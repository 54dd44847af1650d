/*
 * Runs a small layered picture window that the user drags as a crosshair onto another program's
 * window to uninstall, stop or delete that program. A left press in mode 1 hides the picture and
 * starts a hunt; the low-level hook then posts moves and the release back to the window, where
 * OnMouseMove refreshes the tooltip and Drop resolves the target and opens the action menu.
 * Commands from the menus and the tray meet in RunCommand, which passes on what it does not know
 * to RunActionCommand, and that works on m_targetPath. Settings are read once in OnInit and
 * written back by SaveSettings, which needs the window to exist still. OpenMainWindow and
 * ExitProgram therefore save first and destroy the window afterwards.
 */
#include "uninstall/CtopmostDlg.h"

#include "core/deletion/DeletionGuard.h"

#include "cleaners/GuardReport.h"
#include "cleaners/TracesToolSupport.h"
#include "core/CVersion.h"
#include "core/FilesAndFolders.h"
#include "core/ProcessUtils.h"
#include "core/SettingsStore.h"
#include "core/SystemServices.h"
#include "ui/Dpi.h"
#include "ui/PopupMenu.h"
#include "uninstall/CDlgManualUninstall.h"
#include "uninstall/HunterAutostart.h"
#include "uninstall/HunterIds.h"
#include "uninstall/HunterStopAutostart.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

namespace {

const UINT kTrayMessage = WM_APP + 1;
const UINT kTrayIconId = 10239;
// Window handle and this id together identify the tooltip's one tool, so each tooltip message has
// to carry the same pair.
const UINT kTooltipToolId = 747;
// Unscaled sides in pixels. The index is the size index, and it also selects the matching picture
// in m_bitmaps[0] to m_bitmaps[2].
const int kSides[3] = {30, 50, 70};
const wchar_t *const kCaption = L"Kaju Uninstaller";

// While the crosshair hunts the picture is hidden (SW_HIDE). A hidden window
// that holds the mouse does not hear of it on every system (under Wine the
// moves and the release go to the windows below once the pressed window has
// gone), so the hunt follows the mouse through a low-level mouse hook, which
// every system calls for every move: the hook only posts, and the picture
// does the work in its own time.
const UINT UM_HUNT_MOVE = WM_APP + 0x48;
const UINT UM_HUNT_DROP = WM_APP + 0x49;
// A hook procedure gets no context argument, so the window it posts to has to be a global. It is
// set just before the hook is installed and null when no hunt runs.
HWND HuntingPicture = nullptr;
// 1 while a UM_HUNT_MOVE waits in the queue. It merges a burst of mouse moves into one message,
// since resolving a target takes far longer than a move.
LONG HuntMovePending = 0;

LRESULT CALLBACK HuntMouseHook(int code, WPARAM w, LPARAM l)
{
    // A negative code must be passed on untouched, and every event goes on to the next hook, so
    // the rest of the system still gets the mouse.
    if (code == HC_ACTION && HuntingPicture) {
        // The exchange returns the old value: the first move finds 0, sets 1 and posts; the moves
        // after it find 1 and post nothing until the window has reset the flag.
        if (w == WM_MOUSEMOVE && InterlockedExchange(&HuntMovePending, 1) == 0)
            PostMessageW(HuntingPicture, UM_HUNT_MOVE, 0, 0);
        else if (w == WM_LBUTTONUP)
            PostMessageW(HuntingPicture, UM_HUNT_DROP, 0, 0);
    }
    return CallNextHookEx(nullptr, code, w, l);
}

// The program's own crosshair, else the system's.
HCURSOR HuntingCursor()
{
    // The lambda runs on the first call alone. Cursors from LoadCursorW are shared, so nobody
    // destroys this one.
    static HCURSOR cursor = [] {
        HCURSOR own = LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDC_HUNTER_CROSS));
        return own ? own : LoadCursorW(nullptr, IDC_CROSS);
    }();
    return cursor;
}

// Reads a value of the General section and writes the fallback back when it is missing, so the
// next read finds it. present tells whether the value was stored before this call.
DWORD GeneralSetting(const wchar_t *name, DWORD fallback, bool *present = nullptr)
{
    DWORD value = fallback;
    bool read = ReadSettingDword(L"General", name, value) != FALSE;
    if (!read) {
        // Set again so that the result does not depend on what a failed read left in the variable.
        value = fallback;
        WriteSettingDword(L"General", name, fallback);
    }
    if (present)
        *present = read;
    return value;
}

RECT WorkAreaNear(HWND window)
{
    // The nearest monitor is asked for, so a window lying outside every screen still gets a usable
    // area, without the taskbar.
    MONITORINFO info = {sizeof info};
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcWork;
}

// Gives the company name or the file description from the file's version resource. The text stays
// empty when the resource cannot be read, and callers then leave out the line or menu entry.
std::wstring VersionText(const std::wstring &path, bool company)
{
    CVersion version(path.c_str());
    std::wstring text;
    if (version.Read())
        company ? version.GetCompanyName(text) : version.GetFileDescription(text);
    return text;
}

} // namespace

CtopmostDlg::CtopmostDlg()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    m_icon = LoadIconW(instance, MAKEINTRESOURCEW(118));
    if (!m_icon)
        m_icon = LoadIconW(nullptr, IDI_APPLICATION);
    // Slots 0 to 2 follow the size index and slot 3 is the picture set during a hunt. A picture
    // that fails to load stays null, which EraseBackground and the destructor both check for.
    const int ids[4] = {IDB_HUNTER_SMALL, IDB_HUNTER_MIDDLE, IDB_HUNTER_LARGE, IDB_HUNTER_HUNTING};
    for (int i = 0; i < 4; i++)
        m_bitmaps[i] = LoadBitmapW(instance, MAKEINTRESOURCEW(ids[i]));
    m_currentPicture = m_bitmaps[1];
}

CtopmostDlg::~CtopmostDlg()
{
    // Does nothing when OpenMainWindow or ExitProgram has already removed the icon. m_icon is not
    // destroyed, because LoadIconW gives a shared icon.
    DeleteTrayIcon();
    for (HBITMAP bitmap : m_bitmaps)
        if (bitmap)
            DeleteObject(bitmap);
}

bool CtopmostDlg::CreateHunter(HWND frame)
{
    return Create(GetModuleHandleW(nullptr), IDD_HUNTER_TARGET, frame);
}

std::wstring CtopmostDlg::Text(int number) const
{
    return tracestool::Text(m_pLangTexts, number);
}

bool CtopmostDlg::OnInit()
{
    SendMessageW(m_hwnd, WM_SETICON, ICON_BIG, (LPARAM)m_icon);
    SendMessageW(m_hwnd, WM_SETICON, ICON_SMALL, (LPARAM)m_icon);
    SetWindowTextW(m_hwnd, kCaption);
    // SetLayeredWindowAttributes works only on a window with this style, so it must be set before
    // SetTransparency is called.
    SetWindowLongW(m_hwnd, GWL_EXSTYLE, GetWindowLongW(m_hwnd, GWL_EXSTYLE) | WS_EX_LAYERED);
    // Has to come before SetTransparency and SetHunterAutostart, which are given the members it
    // fills.
    ReadSettings();
    CreateTooltip();
    AddTrayIcon();
    SetTransparency(m_transparency);
    SetHunterAutostart(m_startAtLogon != 0);
    Repaint();
    return true;
}

// The mode is read first because SetWindowSizeIndex returns at once in mode 0. The size follows,
// as its presence decides how the window is placed.
void CtopmostDlg::ReadSettings()
{
    m_hunterMode = (int)GeneralSetting(L"Hunter Mode", 1);
    DWORD size = 1;
    // Not read through GeneralSetting: a missing size selects the default place in
    // PlaceFromSettings, which then writes the default itself.
    bool haveSize = ReadSettingDword(L"General", L"Hunter Window Size", size) != FALSE;
    if (haveSize)
        m_sizeIndex = (int)size;
    PlaceFromSettings(haveSize);
    m_currentPicture = m_bitmaps[m_sizeIndex == 0 ? 0 : m_sizeIndex == 2 ? 2 : 1];
    m_alwaysOnTop = (int)GeneralSetting(L"Hunter Window AOT", 1);
    if (!m_alwaysOnTop)
        SetWindowPos(m_hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Gives the final side. A stored size outside 0 to 2, say 5, moves the window to the default
    // place and resets m_sizeIndex to 1.
    SetWindowSizeIndex(m_sizeIndex);
    m_transparency = (int)GeneralSetting(L"Hunter Transparency", 50);
    m_startAtLogon = (int)GeneralSetting(L"Start Hunter", 0);
}

void CtopmostDlg::PlaceFromSettings(bool haveSize)
{
    if (!haveSize) {
        // -1 is no valid size, so it selects the branch that places the window near the upper
        // right corner in the middle size.
        SetWindowSizeIndex(-1);
        WriteSettingDword(L"General", L"Hunter Window Size", 1);
        return;
    }
    // A missing value has its default (written back), not 0: the picture
    // never lands in the screen's corner for want of a value.
    const DWORD left = GeneralSetting(L"Hunter Left", (DWORD)ui::ScaleByDpi(100));
    const DWORD right = GeneralSetting(L"Hunter Right", (DWORD)ui::ScaleByDpi(50));
    const DWORD top = GeneralSetting(L"Hunter Top", (DWORD)ui::ScaleByDpi(100));
    const DWORD bottom = GeneralSetting(L"Hunter Bottom", (DWORD)ui::ScaleByDpi(50));
    // Coordinates left of or above the primary screen are negative and survive the trip through
    // DWORD: -200 is stored as 4294967096 and cast back to -200. The unsigned difference wraps
    // correctly too, so left -200 and right -150 give a width of 50.
    SetWindowPos(m_hwnd, HWND_TOP, (int)left, (int)top, (int)(right - left), (int)(bottom - top), 0);
    RECT work = WorkAreaNear(m_hwnd);
    POINT corner = {(int)left, (int)top};
    // Brings back a picture whose saved corner is no longer in a work area, for example after a
    // monitor was unplugged.
    if (!PtInRect(&work, corner))
        SetWindowPos(m_hwnd, HWND_TOP, work.right - ui::ScaleByDpi(200), work.top + ui::ScaleByDpi(80), 50, 50, 0);
}

// Size, transparency and autostart choices made in the menu reach the settings here and not when
// they are picked. The window must still exist, since its rectangle is stored as well.
void CtopmostDlg::SaveSettings()
{
    WriteSettingDword(L"General", L"Hunter Transparency", m_transparency);
    WriteSettingDword(L"General", L"Start Hunter", m_startAtLogon);
    WriteSettingDword(L"General", L"Hunter Window AOT", m_alwaysOnTop);
    WriteSettingDword(L"General", L"Hunter Window Size", m_sizeIndex);
    WriteSettingDword(L"General", L"Hunter Mode", m_hunterMode);
    RECT r;
    ::GetWindowRect(m_hwnd, &r);
    WriteSettingDword(L"General", L"Hunter Left", r.left);
    WriteSettingDword(L"General", L"Hunter Right", r.right);
    WriteSettingDword(L"General", L"Hunter Top", r.top);
    WriteSettingDword(L"General", L"Hunter Bottom", r.bottom);
}

// Sizes 0 to 2 keep the upper left corner and change the side and the picture; m_sizeIndex is left
// to the caller. Other values place the window by default and set the index to 1 themselves. In
// mode 0 nothing happens.
void CtopmostDlg::SetWindowSizeIndex(int index)
{
    if (m_hunterMode == 0)
        return;
    if (index >= 0 && index <= 2) {
        m_currentPicture = m_bitmaps[index];
        RECT r;
        ::GetWindowRect(m_hwnd, &r);
        int side = ui::ScaleByDpi(kSides[index]);
        SetWindowPos(m_hwnd, nullptr, r.left, r.top, side, side, SWP_NOZORDER | SWP_SHOWWINDOW);
        Repaint();
        return;
    }
    RECT work = WorkAreaNear(m_hwnd);
    int side = ui::ScaleByDpi(50);
    SetWindowPos(m_hwnd, nullptr, work.right - ui::ScaleByDpi(200), work.top + ui::ScaleByDpi(80), side, side,
                 SWP_NOZORDER | SWP_SHOWWINDOW);
    m_sizeIndex = 1;
    m_currentPicture = m_bitmaps[1];
}

// The value is in fact the opacity: 75 gives alpha 75 * 255 / 100 = 191 and 25 gives 63. It has to
// lie between 0 and 100, since the result is cut to a byte.
void CtopmostDlg::SetTransparency(int percent)
{
    SetLayeredWindowAttributes(m_hwnd, 0, (BYTE)(percent * 255 / 100), LWA_ALPHA);
}

void CtopmostDlg::CreateTooltip()
{
    // Created without an owner, so it does not go away with the picture; OnFinalMessage destroys
    // it.
    m_tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, TTS_ALWAYSTIP | TTS_NOPREFIX | TTS_BALLOON,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    std::wstring title = Text(4022);
    SendMessageW(m_tooltip, TTM_SETTITLEW, TTI_INFO, (LPARAM)title.c_str());
    // A maximum width also makes the tooltip honour line breaks, which UpdateTooltip uses to
    // separate path, description and company.
    SendMessageW(m_tooltip, TTM_SETMAXTIPWIDTH, 0, 600);
    TTTOOLINFOW tool = {};
    // The shorter V2 size is accepted by the older common controls too; those reject the full size
    // of the newer structure, and the tool would then not be added.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    // A tracking tool appears and moves only on request, through TTM_TRACKACTIVATE and
    // TTM_TRACKPOSITION. TTF_TRANSPARENT passes mouse messages on the tip to the tool's window.
    tool.uFlags = TTF_TRACK | TTF_TRANSPARENT;
    tool.hwnd = m_hwnd;
    tool.uId = kTooltipToolId;
    tool.lpszText = const_cast<wchar_t *>(L"SD");
    SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, (LPARAM)&tool);
}

void CtopmostDlg::AddTrayIcon()
{
    NOTIFYICONDATAW data = {};
    data.cbSize = sizeof data;
    data.hWnd = m_hwnd;
    data.uID = kTrayIconId;
    data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    data.uCallbackMessage = kTrayMessage;
    // A copy in the small icon size. Unlike m_icon it belongs to this object, and DeleteTrayIcon
    // destroys it.
    m_trayIcon = (HICON)CopyImage(m_icon, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0);
    data.hIcon = m_trayIcon;
    lstrcpynW(data.szTip, kCaption, ARRAYSIZE(data.szTip));
    m_trayIconAdded = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
}

// Can be called repeatedly: the flag and the handle are cleared once used. The shell finds the
// icon by window and id, so the closing paths call this before they destroy the window.
void CtopmostDlg::DeleteTrayIcon()
{
    if (m_trayIconAdded) {
        NOTIFYICONDATAW data = {};
        data.cbSize = sizeof data;
        data.hWnd = m_hwnd;
        data.uID = kTrayIconId;
        Shell_NotifyIconW(NIM_DELETE, &data);
        m_trayIconAdded = false;
    }
    if (m_trayIcon) {
        DestroyIcon(m_trayIcon);
        m_trayIcon = nullptr;
    }
}

void CtopmostDlg::Repaint()
{
    InvalidateRect(m_hwnd, nullptr, TRUE);
    UpdateWindow(m_hwnd);
}

// Stretches the current picture over the whole client area. It reports the background as erased in
// every case, so no default fill is painted, even when there is nothing to draw.
bool CtopmostDlg::EraseBackground(HDC dc)
{
    if (m_hunterMode == 0 || !m_currentPicture)
        return true;
    BITMAP info;
    GetObjectW(m_currentPicture, sizeof info, &info);
    RECT client;
    ::GetClientRect(m_hwnd, &client);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, m_currentPicture);
    SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    // The picture must be out of the memory context before that is deleted, as a bitmap selected
    // into a context can be neither deleted nor selected into another.
    SelectObject(memory, old);
    DeleteDC(memory);
    return true;
}

bool CtopmostDlg::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    // The casts to short keep the sign. A captured mouse can be left of or above the window, where
    // the low word 0xFFF6 means -10 and not 65526.
    POINT client = {(short)LOWORD(l), (short)HIWORD(l)};
    switch (msg) {
    case WM_ERASEBKGND:
        result = EraseBackground((HDC)w);
        return true;
    case WM_LBUTTONDOWN:
        OnLButtonDown(w, client);
        return false;
    case WM_MOUSEMOVE:
        // While the hook follows the hunt, it alone reports the mouse.
        if (!(m_hunting && m_huntHook))
            OnMouseMove(w, client);
        return false;
    case WM_LBUTTONUP:
        if (!(m_hunting && m_huntHook))
            OnLButtonUp(w, client);
        return false;
    case UM_HUNT_MOVE:
        // Reset before the cursor is read, so a move arriving during the work posts a new message
        // and the last position is not lost.
        InterlockedExchange(&HuntMovePending, 0);
        if (m_hunting)
            OnMouseMove(MK_LBUTTON, CursorInClient());
        return true;
    case UM_HUNT_DROP:
        // A drop still queued after the hunt has ended is ignored.
        if (m_hunting)
            OnLButtonUp(0, CursorInClient());
        return true;
    case WM_MBUTTONDOWN:
        // Dragging with the middle button moves the picture in either mode. OnMouseMove does the
        // moving, measured from this origin.
        if (!m_hunting) {
            m_moveOrigin = client;
            SetCapture(m_hwnd);
        }
        return false;
    case WM_MBUTTONUP:
        if (!m_hunting)
            ReleaseCapture();
        return false;
    case WM_CONTEXTMENU:
        if (!m_hunting)
            ShowSettingsMenu({(short)LOWORD(l), (short)HIWORD(l)});
        return true;
    case WM_TIMER: {
        MSG queued;
        // Takes the timer messages already waiting out of the queue, so a backlog counts as one
        // tick.
        while (PeekMessageW(&queued, m_hwnd, WM_TIMER, WM_TIMER, PM_REMOVE)) {
        }
        return false;
    }
    // Swallowed, so that Alt+F4 does not remove the picture. The menus end it through
    // OpenMainWindow or ExitProgram, which save the settings first.
    case WM_CLOSE:
        return true;
    default:
        if (msg == kTrayMessage) {
            OnTrayNotify(l);
            result = 0;
            return true;
        }
        return false;
    }
}

// Decides between three gestures: with Ctrl the picture is moved by hand, outside mode 1 the
// system drags it, and otherwise a hunt starts.
void CtopmostDlg::OnLButtonDown(WPARAM keys, POINT client)
{
    if ((keys & MK_LBUTTON) && (keys & MK_CONTROL) && !m_hunting) {
        m_moveOrigin = client;
        SetCapture(m_hwnd);
        m_moving = true;
        return;
    }
    if (m_hunterMode != 1) {
        // The press is handed over as one on a caption, which starts the system's own move loop.
        // That loop needs the mouse to be free.
        ReleaseCapture();
        PostMessageW(m_hwnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
        return;
    }
    m_currentPicture = m_bitmaps[3];
    // Out of sight while the crosshair hunts, so that it never hides what
    // lies below it.
    Show(SW_HIDE);
    Repaint();
    m_hunting = true;
    SetCapture(m_hwnd);
    SetCursor(HuntingCursor());
    // Window and flag are ready before the hook exists, so its first call finds a target, and a 1
    // left from an earlier hunt cannot hold back the moves of this one.
    HuntingPicture = m_hwnd;
    InterlockedExchange(&HuntMovePending, 0);
    // A low-level hook is called on this thread, which must keep handling messages. If the
    // installation fails the handle is null, and OnMessage falls back on the captured mouse
    // messages.
    m_huntHook = SetWindowsHookExW(WH_MOUSE_LL, HuntMouseHook, GetModuleHandleW(nullptr), 0);
    TTTOOLINFOW tool = {};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = m_hwnd;
    tool.uId = kTooltipToolId;
    SendMessageW(m_tooltip, TTM_TRACKACTIVATE, TRUE, (LPARAM)&tool);
}

void CtopmostDlg::OnMouseMove(WPARAM keys, POINT client)
{
    if (((keys & MK_MBUTTON) || ((keys & MK_LBUTTON) && (keys & MK_CONTROL))) && !m_hunting) {
        RECT r;
        ::GetWindowRect(m_hwnd, &r);
        // Moves the window by the distance from the pressed point. With its left edge at 500, a
        // press at 10 and the mouse now at 14, it goes to 504, which puts the cursor back over
        // point 10.
        SetWindowPos(m_hwnd, nullptr, client.x + r.left - m_moveOrigin.x, client.y + r.top - m_moveOrigin.y, 0, 0,
                     SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
        return;
    }
    if (m_hunterMode == 1 && m_hunting) {
        SetCursor(HuntingCursor());
        POINT screen;
        GetCursorPos(&screen);
        UpdateTooltip(screen);
    }
}

// Shows what a drop at this point would hit: the path with description and company when known,
// else a fixed text.
void CtopmostDlg::UpdateTooltip(POINT screen)
{
    std::wstring path;
    if (!ResolveHunterTarget(m_resolve, screen, path))
        path.clear();
    std::wstring text;
    if (!path.empty()) {
        text = path;
        std::wstring description = VersionText(path, false), company = VersionText(path, true);
        if (!description.empty())
            text += L"\n" + description;
        if (!company.empty())
            text += L"\n" + company;
    } else {
        text = Text(4023);
    }
    // A tracking tooltip can itself cause further mouse moves at the same spot, so the tip is left
    // alone unless the cursor has really moved.
    if (screen.x == m_tooltipPosition.x && screen.y == m_tooltipPosition.y)
        return;
    TTTOOLINFOW tool = {};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = m_hwnd;
    tool.uId = kTooltipToolId;
    tool.lpszText = &text[0];
    SendMessageW(m_tooltip, TTM_UPDATETIPTEXTW, 0, (LPARAM)&tool);
    // The 7 pixels to the right keep the tip off the point that is being examined.
    SendMessageW(m_tooltip, TTM_TRACKPOSITION, 0, MAKELPARAM(screen.x + 7, screen.y));
    m_tooltipPosition = screen;
}

void CtopmostDlg::OnLButtonUp(WPARAM keys, POINT client)
{
    // m_moving remembers that the drag began with Ctrl, so letting go of Ctrl before the button
    // still ends the move, frees the mouse and saves the new place.
    if (((keys & MK_CONTROL) || m_moving) && !m_hunting) {
        ReleaseCapture();
        SaveSettings();
        m_moving = false;
        return;
    }
    if (m_hunterMode == 1 && m_hunting)
        Drop(client);
}

POINT CtopmostDlg::CursorInClient() const
{
    POINT point = {};
    GetCursorPos(&point);
    ScreenToClient(m_hwnd, &point);
    return point;
}

// Undoes what OnLButtonDown set up, starting with the hook, so no further events are posted while
// the picture comes back. The caller has to choose the normal picture beforehand, because this
// repaints.
void CtopmostDlg::EndHunting()
{
    StopFollowingTheMouse();
    Show(SW_SHOW);
    Repaint();
    ReleaseCapture();
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    m_hunting = false;
    TTTOOLINFOW tool = {};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = m_hwnd;
    tool.uId = kTooltipToolId;
    SendMessageW(m_tooltip, TTM_TRACKACTIVATE, FALSE, (LPARAM)&tool);
    // Drops the target of an earlier hunt. Drop therefore keeps its new path in a local variable
    // and assigns it after this call.
    m_targetPath.clear();
}

void CtopmostDlg::Drop(POINT client)
{
    m_currentPicture = m_bitmaps[m_sizeIndex == 0 ? 0 : m_sizeIndex == 2 ? 2 : 1];
    POINT screen;
    GetCursorPos(&screen);
    std::wstring path;
    // Resolved while the picture is still hidden; once shown again, it could itself lie under the
    // cursor.
    BOOL resolved = ResolveHunterTarget(m_resolve, screen, path);
    EndHunting();
    // A drop on Explorer counts as no target, so the action menu is not offered for the shell.
    if (!resolved || path.empty() || IsExplorerPath(path)) {
        std::wstring text = Text(4023) + L"\n" + Text(15169);
        MessageBoxW(m_hwnd, text.c_str(), kCaption, MB_ICONWARNING);
        return;
    }
    m_targetPath = path;
    ShowActionMenu(screen);
}

void CtopmostDlg::ShowActionMenu(POINT screen)
{
    ui::CPopupMenu menu;
    menu.AppendItem(IDM_HUNTER_UNINSTALL, Text(4012).c_str());
    menu.AppendItem(IDM_HUNTER_STOP_AUTOSTART, Text(4013).c_str());
    menu.AppendItem(IDM_HUNTER_KILL, Text(4014).c_str());
    menu.AppendItem(IDM_HUNTER_KILL_DELETE, Text(4015).c_str());
    menu.AppendSeparator();
    menu.AppendItem(IDM_HUNTER_OPEN_FOLDER, Text(4016).c_str());
    HMENU search = CreatePopupMenu();
    std::wstring description = VersionText(m_targetPath, false), company = VersionText(m_targetPath, true);
    if (!description.empty())
        AppendMenuW(search, MF_STRING, IDM_HUNTER_SEARCH_DESCRIPTION, description.c_str());
    AppendMenuW(search, MF_STRING, IDM_HUNTER_SEARCH_FILE, PathFindFileNameW(m_targetPath.c_str()));
    if (!company.empty())
        AppendMenuW(search, MF_STRING, IDM_HUNTER_SEARCH_COMPANY, company.c_str());
    // With MF_POPUP the id argument carries the submenu's handle. Windows destroys a submenu
    // together with the menu it hangs on, so it is not destroyed here.
    menu.AppendItem((UINT)(UINT_PTR)search, Text(5002).c_str(), MF_POPUP);
    menu.AppendSeparator();
    menu.AppendItem(IDM_HUNTER_PROPERTIES, Text(4018).c_str());
    menu.AppendSeparator();
    menu.AppendItem(IDM_HUNTER_CANCEL, Text(4019).c_str());
    SetForegroundWindow(m_hwnd);
    UINT command = menu.Track(m_hwnd, screen);
    if (command)
        RunActionCommand((int)command);
}

void CtopmostDlg::RunActionCommand(int id)
{
    const std::wstring &path = m_targetPath;
    switch (id) {
    case IDM_HUNTER_UNINSTALL: {
        // While the dialog runs, the flag greys the entries for the main window and the exit and
        // blocks the tray's double click. Both commands would destroy the window that owns the
        // dialog.
        m_dialogOpen = true;
        CDlgManualUninstall dialog;
        dialog.m_pLangTexts = m_pLangTexts;
        dialog.m_targetPath = path;
        dialog.m_desktopLabel = m_resolve.desktopLabel;
        dialog.Run(m_hwnd);
        m_dialogOpen = false;
        break;
    }
    case IDM_HUNTER_STOP_AUTOSTART: {
        RefusedItems refused;
        StopAutostartResult result = StopAutoStarting(path, &refused);
        int text = result == StopAutostartResult::Disabled ? 4026
                   : result == StopAutostartResult::NotFound ? 4027 : 4040;
        std::wstring message = Text(text) + L"\n" + path;
        // The entry the guard kept is named with the reason.
        if (refused.Count())
            message += L"\n" + RefusedReport(refused.Items());
        // A refusal is shown whatever the skip settings say.
        MessageBoxWithSkip(m_hwnd, message.c_str(), kCaption, MB_ICONWARNING,
                           refused.Count() ? MessageKindAlwaysShown : MessageKindInfo);
        break;
    }
    case IDM_HUNTER_KILL:
    case IDM_HUNTER_KILL_DELETE: {
        std::wstring question = Text(4028) + L"\n" + path;
        // No is the default button, and only IDNO stops here; any other result goes on.
        if (MessageBoxWithSkip(m_hwnd, question.c_str(), Text(4029).c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2,
                               1) == IDNO)
            break;
        if (id == IDM_HUNTER_KILL) {
            FindProcessByPath(path.c_str(), TRUE);
            break;
        }
        // For Explorer the file is never deleted: after a second question its process is the only
        // thing acted on.
        if (IsExplorerPath(path)) {
            if (MessageBoxWithSkip(m_hwnd, Text(4031).c_str(), Text(4029).c_str(),
                                   MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, 1) != IDNO)
                FindProcessByPath(path.c_str(), TRUE);
            break;
        }
        // When the guard gave a reason, it is added in brackets and the message is shown whatever
        // the skip settings say. Without one it is an ordinary warning.
        RefusedItems refused;
        if (!DeleteHunterTargetFile(::GetParent(m_hwnd), path, &refused)) {
            const auto items = refused.Items();
            std::wstring message = path + L"\n" + kProtectedNotDeleted;
            if (!items.empty())
                message += L" (" + items[0].second + L")";
            MessageBoxWithSkip(m_hwnd, message.c_str(), kCaption, MB_ICONWARNING,
                               items.empty() ? MessageKindWarning : MessageKindAlwaysShown);
        }
        break;
    }
    case IDM_HUNTER_OPEN_FOLDER: {
        // PathRemoveFileSpecW cuts the text in place, so it works on a copy, limited to 4095
        // characters. An empty result opens nothing.
        wchar_t folder[4096];
        lstrcpynW(folder, path.c_str(), 4096);
        PathRemoveFileSpecW(folder);
        PathUnquoteSpacesW(folder);
        if (folder[0])
            ShellExecuteW(nullptr, L"open", folder, nullptr, nullptr, SW_SHOWNORMAL);
        break;
    }
    case IDM_HUNTER_PROPERTIES:
        if (path.empty()) {
            MessageBoxW(m_hwnd, Text(475).c_str(), kCaption, MB_ICONWARNING);
        } else {
            SHELLEXECUTEINFOW info = {sizeof info};
            // The properties verb comes from the shell's context menu and not from the file type's
            // registered verbs, and this mask makes ShellExecuteExW look there.
            info.fMask = SEE_MASK_INVOKEIDLIST;
            info.hwnd = m_hwnd;
            info.lpVerb = L"properties";
            info.lpFile = path.c_str();
            info.nShow = SW_SHOW;
            ShellExecuteExW(&info);
        }
        break;
    case IDM_HUNTER_SEARCH_DESCRIPTION:
        SearchWithGoogle(VersionText(path, false).c_str());
        break;
    case IDM_HUNTER_SEARCH_FILE:
        SearchWithGoogle(PathFindFileNameW(path.c_str()));
        break;
    case IDM_HUNTER_SEARCH_COMPANY:
        SearchWithGoogle(VersionText(path, true).c_str());
        break;
    default:
        break;
    }
}

void CtopmostDlg::ShowSettingsMenu(POINT screen)
{
    // WM_CONTEXTMENU carries -1, -1 when it came from the keyboard, so the menu opens at the
    // cursor instead.
    if (screen.x == -1 && screen.y == -1)
        GetCursorPos(&screen);
    ui::CPopupMenu menu;
    UINT mainFlags = MF_STRING | (m_dialogOpen ? MF_GRAYED : 0);
    menu.AppendItem(IDM_HUNTER_OPEN_MAIN, Text(4003).c_str(), mainFlags);
    menu.AppendSeparator();
    menu.AppendItem(IDM_HUNTER_AUTOSTART, Text(4032).c_str(), MF_STRING | (m_startAtLogon ? MF_CHECKED : 0));
    menu.AppendSeparator();
    menu.AppendItem(IDM_HUNTER_ALWAYS_ON_TOP, Text(4035).c_str(), MF_STRING | (m_alwaysOnTop ? MF_CHECKED : 0));
    HMENU size = CreatePopupMenu();
    const int sizeTexts[3] = {4007, 4008, 4009};
    // The ids of the three sizes must stay consecutive and in this order, because RunCommand gets
    // the index back by subtracting IDM_HUNTER_SMALL.
    for (int i = 0; i < 3; i++)
        AppendMenuW(size, MF_STRING | (m_sizeIndex == i ? MF_CHECKED : 0), IDM_HUNTER_SMALL + i,
                    Text(sizeTexts[i]).c_str());
    menu.AppendItem((UINT)(UINT_PTR)size, Text(4010).c_str(), MF_POPUP);
    HMENU transparency = CreatePopupMenu();
    if (m_transparency == 75 || m_transparency == 50 || m_transparency == 25) {
        // The labels name the transparency while m_transparency holds the opacity, so 25% is
        // ticked at 75 and 75% at 25.
        AppendMenuW(transparency, MF_STRING | (m_transparency == 75 ? MF_CHECKED : 0), IDM_HUNTER_25, L"25%");
        AppendMenuW(transparency, MF_STRING | (m_transparency == 50 ? MF_CHECKED : 0), IDM_HUNTER_50, L"50%");
        AppendMenuW(transparency, MF_STRING | (m_transparency == 25 ? MF_CHECKED : 0), IDM_HUNTER_75, L"75%");
    }
    menu.AppendItem((UINT)(UINT_PTR)transparency, Text(4033).c_str(), MF_POPUP);
    menu.AppendSeparator();
    menu.AppendItem(IDM_HUNTER_HELP, Text(10002).c_str());
    menu.AppendSeparator();
    menu.AppendItem(IDM_HUNTER_EXIT, Text(4011).c_str(), mainFlags);
    SetForegroundWindow(m_hwnd);
    UINT command = menu.Track(m_hwnd, screen);
    if (command)
        RunCommand((int)command);
}

// Receives the tray menu's choices, which arrive as WM_COMMAND. A new command needs an id between
// these two bounds to get through.
bool CtopmostDlg::OnCommand(int code, int id, HWND control)
{
    if (id >= IDM_HUNTER_OPEN_MAIN && id <= IDM_HUNTER_SEARCH_COMPANY) {
        RunCommand(id);
        return true;
    }
    return false;
}

void CtopmostDlg::RunCommand(int id)
{
    switch (id) {
    case IDM_HUNTER_OPEN_MAIN:
        OpenMainWindow();
        return;
    case IDM_HUNTER_EXIT:
        ExitProgram();
        return;
    case IDM_HUNTER_ALWAYS_ON_TOP:
        m_alwaysOnTop = !m_alwaysOnTop;
        SetWindowPos(m_hwnd, m_alwaysOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        // Stored at once, unlike the size and the transparency.
        WriteSettingDword(L"General", L"Hunter Window AOT", m_alwaysOnTop);
        return;
    case IDM_HUNTER_AUTOSTART: {
        m_startAtLogon = !m_startAtLogon;
        // The choice is toggled first and taken back when the autostart is refused, so the tick in
        // the menu and the value saved later show what is in force.
        if (SetHunterAutostart(m_startAtLogon != 0) == HunterAutostartResult::RefusedWritableProgram) {
            m_startAtLogon = 0;
            MessageBoxW(m_hwnd, Text(4041).c_str(), kCaption, MB_ICONWARNING);
        }
        return;
    }
    case IDM_HUNTER_HELP: {
        std::wstring help = GetExeFolder() + L"\\Kaju Uninstaller Help.pdf";
        // This result means that no program is registered for PDF files.
        if ((INT_PTR)ShellExecuteW(nullptr, L"open", help.c_str(), nullptr, nullptr, SW_SHOWNORMAL) ==
            SE_ERR_NOASSOC)
            MessageBoxW(m_hwnd, Text(15172).c_str(), kCaption, MB_OK);
        return;
    }
    case IDM_HUNTER_SMALL:
    case IDM_HUNTER_MIDDLE:
    case IDM_HUNTER_LARGE:
        m_sizeIndex = id - IDM_HUNTER_SMALL;
        SetWindowSizeIndex(m_sizeIndex);
        return;
    case IDM_HUNTER_25:
    case IDM_HUNTER_50:
    case IDM_HUNTER_75:
        m_transparency = id == IDM_HUNTER_25 ? 75 : id == IDM_HUNTER_50 ? 50 : 25;
        SetTransparency(m_transparency);
        return;
    default:
        RunActionCommand(id);
    }
}

// The shell puts the mouse message itself in lParam, since the icon was added without asking for a
// newer notification version.
void CtopmostDlg::OnTrayNotify(LPARAM mouse)
{
    switch (mouse) {
    case WM_CONTEXTMENU:
    case WM_RBUTTONDOWN:
        ShowTrayMenu();
        break;
    case WM_LBUTTONDOWN:
        if (!m_alwaysOnTop)
            SetForegroundWindow(m_hwnd);
        break;
    case WM_LBUTTONDBLCLK:
        if (!m_dialogOpen)
            OpenMainWindow();
        break;
    default:
        break;
    }
}

void CtopmostDlg::ShowTrayMenu()
{
    HMENU menu = CreatePopupMenu();
    UINT flags = MF_STRING | (m_dialogOpen ? MF_GRAYED : 0);
    AppendMenuW(menu, flags, IDM_HUNTER_OPEN_MAIN, Text(4003).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, flags, IDM_HUNTER_EXIT, Text(4011).c_str());
    // Without this a menu opened from the tray would stay open when the user clicks elsewhere.
    SetForegroundWindow(m_hwnd);
    POINT at;
    GetCursorPos(&at);
    // Without TPM_RETURNCMD the choice is posted as a command message and reaches OnCommand after
    // the menu has been destroyed.
    TrackPopupMenu(menu, TPM_BOTTOMALIGN, at.x, at.y, 0, m_hwnd, nullptr);
    DestroyMenu(menu);
}

// Icon and settings need the window, so they come first. The callback runs while this object still
// exists, and the window is destroyed last.
void CtopmostDlg::OpenMainWindow()
{
    DeleteTrayIcon();
    SaveSettings();
    if (m_showMainWindow)
        m_showMainWindow();
    DestroyWindow(m_hwnd);
}

void CtopmostDlg::ExitProgram()
{
    DeleteTrayIcon();
    SaveSettings();
    // Copied to a local variable, so that no member is read after DestroyWindow, even if that ends
    // the life of this object.
    std::function<void()> exitProgram = m_exitProgram;
    DestroyWindow(m_hwnd);
    if (exitProgram)
        exitProgram();
}

// Serves both the end of a hunt and the end of the window, so it tolerates being called with no
// hook installed. The global is cleared only when it names this window.
void CtopmostDlg::StopFollowingTheMouse()
{
    if (m_huntHook) {
        UnhookWindowsHookEx(m_huntHook);
        m_huntHook = nullptr;
    }
    if (HuntingPicture == m_hwnd)
        HuntingPicture = nullptr;
}

void CtopmostDlg::OnFinalMessage()
{
    // Covers a window destroyed in the middle of a hunt: the hook must not outlive it and post to
    // a dead handle.
    StopFollowingTheMouse();
    if (m_tooltip) {
        DestroyWindow(m_tooltip);
        m_tooltip = nullptr;
    }
}
