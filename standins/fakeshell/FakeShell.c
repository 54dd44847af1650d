/* fakeshell.exe: the windows of Explorer that hunter mode reads, which
 * Wine's shell does not have: a desktop list view (Progman >
 * SHELLDLL_DefView > SysListView32) with one icon per entry of the user's
 * and the common desktop folder, and a taskbar (Shell_TrayWnd) with a Quick
 * Launch toolbar (ReBarWindow32 > ToolbarWindow32) listing the Quick Launch
 * folder and a notification area (TrayNotifyWnd > SysPager >
 * ToolbarWindow32).
 *
 * Notification icons arrive as Explorer receives them: WM_COPYDATA with
 * dwData 1 and { 0x34753423, NIM_ADD or NIM_DELETE, NOTIFYICONDATAW }.
 * Each button's data points to a 32-byte record in this process whose first
 * field is the owner window.
 *
 * Questions for tests, sent to the Shell_TrayWnd window titled
 * "Kaju Fake Shell":
 *   WM_APP + 50, wParam 0 desktop / 1 Quick Launch / 2 notification area,
 *   lParam index: the item's centre in screen coordinates (MAKELONG), or -1.
 *   WM_APP + 51: the number of notification icons.
 * The notification area's window text counts the requests to show hidden
 * icons (WM_COMMAND 1502): "expanded N". */
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <stdio.h>

#define TRAY_SIGNATURE 0x34753423
#define WM_ITEM_CENTRE (WM_APP + 50)
#define WM_TRAY_COUNT (WM_APP + 51)

/* The fields are DWORDs, handles included, so the record is 32 bytes (4 + 4 + 4 + 8 + 4 + 8) in
   32-bit and 64-bit builds alike. */
typedef struct {
    DWORD owner;
    DWORD id;
    DWORD callbackMessage;
    DWORD reserved[2];
    DWORD icon;
    DWORD unused[2];
} TrayRecord;

typedef struct {
    DWORD signature;
    DWORD message;
    NOTIFYICONDATAW data;
} TrayMessage;

/* Set by wWinMain as it creates the windows, then used by the window procedures and the functions
   that add items. */
static HWND g_desktopList, g_quickLaunch, g_trayArea, g_trayToolbar;
static int g_expanded;

/* Serves five window classes, so the command counts just when it reaches the notification area
   itself. The new count goes into the window text, where another process can read it. */
static LRESULT CALLBACK ContainerProc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_COMMAND && LOWORD(wp) == 1502 && w == g_trayArea) {
        wchar_t text[64];
        swprintf(text, 64, L"expanded %d", ++g_expanded);
        SetWindowTextW(w, text);
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

/* Takes a rectangle in the owner's client coordinates. For {10, 20, 50, 40} the centre is (30,
   30); with the client area at (100, 200) on the screen the result packs x 130 in the low word and
   y 230 in the high word. */
static LPARAM CentreOf(RECT r, HWND owner)
{
    POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(owner, &p);
    return MAKELONG(p.x, p.y);
}

static LRESULT ItemCentre(WPARAM kind, LPARAM index)
{
    RECT r;
    if (kind == 0) {
        /* LVM_GETITEMRECT reads the wanted part of the item from r.left before it fills the
           rectangle. Asking for the icon puts the centre on the picture and not between picture
           and label. */
        r.left = LVIR_ICON;
        if (!SendMessageW(g_desktopList, LVM_GETITEMRECT, index, (LPARAM)&r))
            return -1;
        return CentreOf(r, g_desktopList);
    }
    /* Any kind other than 0 and 1 means the notification area. TB_GETITEMRECT takes the button's
       index, not its command id, and fails for an index out of range, which gives -1. */
    HWND toolbar = kind == 1 ? g_quickLaunch : g_trayToolbar;
    if (!SendMessageW(toolbar, TB_GETITEMRECT, index, (LPARAM)&r))
        return -1;
    return CentreOf(r, toolbar);
}

/* An icon is identified by owner window and id together, as one window may own several. The result
   is an index, as TB_DELETEBUTTON wants; indexes shift when a button is deleted, so look it up
   anew for each message. */
static int FindTrayButton(DWORD owner, DWORD id)
{
    int count = (int)SendMessageW(g_trayToolbar, TB_BUTTONCOUNT, 0, 0);
    for (int i = 0; i < count; i++) {
        TBBUTTON b;
        if (SendMessageW(g_trayToolbar, TB_GETBUTTON, i, (LPARAM)&b)) {
            TrayRecord *r = (TrayRecord *)b.dwData;
            if (r && r->owner == owner && r->id == id)
                return i;
        }
    }
    return -1;
}

/* The caller has already checked that the icon is not there yet. Command ids start at 200 and go
   up by one for each icon, so a deleted icon's id is not reused. */
static void AddTrayIcon(const NOTIFYICONDATAW *data)
{
    static int nextCommand = 200;
    TrayRecord *record = (TrayRecord *)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *record);
    TBBUTTON button;
    /* Window handles have 32 significant bits even in a 64-bit process, so the cast loses nothing. */
    record->owner = (DWORD)(UINT_PTR)data->hWnd;
    record->id = data->uID;
    record->callbackMessage = data->uCallbackMessage;
    record->icon = (DWORD)(UINT_PTR)data->hIcon;
    ZeroMemory(&button, sizeof button);
    button.iBitmap = I_IMAGENONE;
    button.idCommand = nextCommand++;
    button.fsState = TBSTATE_ENABLED;
    button.fsStyle = BTNS_BUTTON | BTNS_SHOWTEXT | BTNS_AUTOSIZE;
    /* The button carries the record's address in this process; a reader in another process has to
       fetch the record from here with it. */
    button.dwData = (DWORD_PTR)record;
    /* An icon without a tip still gets a text, so its button has something to show. */
    button.iString = (INT_PTR)(data->szTip[0] ? data->szTip : L"icon");
    SendMessageW(g_trayToolbar, TB_ADDBUTTONSW, 1, (LPARAM)&button);
}

static LRESULT CALLBACK TrayProc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_COPYDATA) {
        const COPYDATASTRUCT *copy = (const COPYDATASTRUCT *)lp;
        const TrayMessage *tray = (const TrayMessage *)copy->lpData;
        /* The size is tested first, so the signature is not read from a message too short to hold
           it. The minimum is the two leading DWORDs plus the oldest layout of the icon data, 8 +
           152 = 160 bytes in a 32-bit build, so senders with the shorter structure are accepted. */
        if (copy->dwData != 1 || copy->cbData < sizeof(DWORD) * 2 + NOTIFYICONDATAW_V1_SIZE ||
            tray->signature != TRAY_SIGNATURE)
            return FALSE;
        int existing = FindTrayButton((DWORD)(UINT_PTR)tray->data.hWnd, tray->data.uID);
        /* Adding an icon that is there, deleting one that is not, and other requests such as
           NIM_MODIFY change nothing and return FALSE. */
        if (tray->message == NIM_ADD && existing < 0)
            AddTrayIcon(&tray->data);
        else if (tray->message == NIM_DELETE && existing >= 0)
            SendMessageW(g_trayToolbar, TB_DELETEBUTTON, existing, 0);
        else
            return FALSE;
        return TRUE;
    }
    if (msg == WM_ITEM_CENTRE)
        return ItemCentre(wp, lp);
    if (msg == WM_TRAY_COUNT)
        return SendMessageW(g_trayToolbar, TB_BUTTONCOUNT, 0, 0);
    /* Ends the message loop in wWinMain; the windows go away with the process. */
    if (msg == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

static void RegisterContainer(const wchar_t *name, WNDPROC proc)
{
    WNDCLASSW c;
    ZeroMemory(&c, sizeof c);
    c.lpfnWndProc = proc;
    c.hInstance = GetModuleHandleW(NULL);
    c.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    /* A system colour serves as a class brush when passed as its index plus one. */
    c.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    c.lpszClassName = name;
    RegisterClassW(&c);
}

static HWND Child(const wchar_t *cls, HWND parent, DWORD style, int x, int y, int cx, int cy)
{
    return CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | style, x, y, cx, cy, parent, NULL,
                           GetModuleHandleW(NULL), NULL);
}

/* Removes the last extension alone: "Notes.txt.lnk" becomes "Notes.txt". The out buffer must hold
   MAX_PATH characters. */
static void Stem(const wchar_t *name, wchar_t *out)
{
    lstrcpynW(out, name, MAX_PATH);
    PathRemoveExtensionW(out);
}

/* Each folder entry once, as Explorer shows it: its name without extension. */
static void ListFolder(const wchar_t *folder, void (*add)(const wchar_t *label))
{
    wchar_t pattern[MAX_PATH + 4], label[MAX_PATH];
    WIN32_FIND_DATAW found;
    HANDLE search;
    swprintf(pattern, MAX_PATH + 4, L"%ls\\*", folder);
    search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        /* Hidden files such as a hidden desktop.ini are skipped, and so are subfolders. The label
           buffer is used again for the next entry, so add must not keep the pointer. */
        if (lstrcmpW(found.cFileName, L".") && lstrcmpW(found.cFileName, L"..") &&
            !(found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY))) {
            Stem(found.cFileName, label);
            add(label);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

static void AddDesktopIcon(const wchar_t *label)
{
    LVITEMW item;
    ZeroMemory(&item, sizeof item);
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    /* The current count as index puts the new icon last. iImage stays zero, the first picture in
       the image list. */
    item.iItem = (int)SendMessageW(g_desktopList, LVM_GETITEMCOUNT, 0, 0);
    item.pszText = (LPWSTR)label;
    SendMessageW(g_desktopList, LVM_INSERTITEMW, 0, (LPARAM)&item);
}

static void AddQuickLaunchButton(const wchar_t *label)
{
    static int nextCommand = 100;
    TBBUTTON button;
    ZeroMemory(&button, sizeof button);
    button.iBitmap = I_IMAGENONE;
    button.idCommand = nextCommand++;  /* never the button's index */
    button.fsState = TBSTATE_ENABLED;
    button.fsStyle = BTNS_BUTTON | BTNS_SHOWTEXT | BTNS_AUTOSIZE;
    button.iString = (INT_PTR)label;
    SendMessageW(g_quickLaunch, TB_ADDBUTTONSW, 1, (LPARAM)&button);
}

/* Lists the folder itself when below is NULL, else the path below it. A folder the shell cannot
   name is skipped silently, and one that does not exist adds no items. The buffer is twice
   MAX_PATH because the shell may fill MAX_PATH before below is appended. */
static void ListShellFolder(int csidl, const wchar_t *below, void (*add)(const wchar_t *))
{
    wchar_t folder[MAX_PATH * 2];
    if (FAILED(SHGetFolderPathW(NULL, csidl, NULL, SHGFP_TYPE_CURRENT, folder)))
        return;
    if (below)
        lstrcatW(folder, below);
    ListFolder(folder, add);
}

/* The CCS styles keep the toolbar at the given place and size; without them it would align itself
   to its parent. */
static HWND Toolbar(HWND parent, int x, int cx, int height)
{
    HWND t = CreateWindowExW(0, TOOLBARCLASSNAMEW, L"",
                             WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_LIST | CCS_NORESIZE | CCS_NOPARENTALIGN |
                                 CCS_NODIVIDER,
                             x, 0, cx, height, parent, NULL, GetModuleHandleW(NULL), NULL);
    /* Has to come before the first button is added, since it tells the toolbar which TBBUTTON
       layout the caller uses. */
    SendMessageW(t, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    /* With this style a list-style toolbar shows text beside just those buttons that have
       BTNS_SHOWTEXT, which is why both functions that add buttons set it. */
    SendMessageW(t, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_MIXEDBUTTONS);
    return t;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR args, int show)
{
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    /* On a 1024 by 768 screen the desktop window is 512 by 384 at the top left and the taskbar
       starts at y 728, so the two do not overlap. */
    const int barHeight = 40, desktopHeight = height / 2;
    HWND progman, view, tray, rebar, pager;
    MSG msg;

    /* The list view and toolbar classes must be registered before the windows below are created
       from them. */
    InitCommonControlsEx(&controls);
    RegisterContainer(L"Progman", ContainerProc);
    RegisterContainer(L"SHELLDLL_DefView", ContainerProc);
    RegisterContainer(L"Shell_TrayWnd", TrayProc);
    RegisterContainer(L"ReBarWindow32", ContainerProc);
    RegisterContainer(L"TrayNotifyWnd", ContainerProc);
    RegisterContainer(L"SysPager", ContainerProc);

    progman = CreateWindowExW(0, L"Progman", L"Program Manager", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                              width / 2, desktopHeight, NULL, NULL, instance, NULL);
    view = Child(L"SHELLDLL_DefView", progman, 0, 0, 0, width / 2, desktopHeight);
    g_desktopList = Child(WC_LISTVIEWW, view, LVS_ICON | LVS_AUTOARRANGE | LVS_SINGLESEL, 0, 0, width / 2,
                          desktopHeight);
    /* Explorer's icons have pictures; the hit test needs one to hit. */
    {
        /* The list view takes over the image list and destroys it with itself, as
           LVS_SHAREIMAGELISTS is not set. */
        HIMAGELIST icons = ImageList_Create(32, 32, ILC_COLOR32 | ILC_MASK, 1, 1);
        ImageList_AddIcon(icons, LoadIconW(NULL, (LPCWSTR)IDI_APPLICATION));
        SendMessageW(g_desktopList, LVM_SETIMAGELIST, LVSIL_NORMAL, (LPARAM)icons);
    }
    /* The user's entries come first, then the common ones, so indexes run on across both folders.
       A name found in both gives two icons. */
    ListShellFolder(CSIDL_DESKTOP, NULL, AddDesktopIcon);
    ListShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY, NULL, AddDesktopIcon);

    tray = CreateWindowExW(WS_EX_TOPMOST, L"Shell_TrayWnd", L"Kaju Fake Shell", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                           0, height - barHeight, width, barHeight, NULL, NULL, instance, NULL);
    rebar = Child(L"ReBarWindow32", tray, 0, 0, 0, width / 2, barHeight);
    g_quickLaunch = Toolbar(rebar, 0, width / 2, barHeight);
    ListShellFolder(CSIDL_APPDATA, L"\\Microsoft\\Internet Explorer\\Quick Launch", AddQuickLaunchButton);
    g_trayArea = Child(L"TrayNotifyWnd", tray, 0, width / 2, 0, width / 2, barHeight);
    /* Gives a reader a valid count before the first request arrives. */
    SetWindowTextW(g_trayArea, L"expanded 0");
    pager = Child(L"SysPager", g_trayArea, 0, 0, 0, width / 2, barHeight);
    g_trayToolbar = Toolbar(pager, 0, width / 2, barHeight);

    /* Stops both on WM_QUIT, where GetMessageW returns 0, and on an error, where it returns -1. */
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
