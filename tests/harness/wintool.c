/* Window helper for GUI test scripts, run under Wine beside the program
 * under test:
 *   wintool wait <title> [seconds]    waits until a visible top-level window
 *                                     with that exact title exists; prints
 *                                     its class, size and position
 *   wintool close <title>             sends it WM_CLOSE
 *   wintool click <title> <button>    clicks the button with that text in it
 *   wintool command <title> <id>      posts it WM_COMMAND with that id
 * A title ending in '*' matches every title that starts with the rest.
 *   wintool select <title> <id> <n>   selects item n of its list box <id>
 *                                     and tells the window (LBN_SELCHANGE)
 *   wintool text <title> <id>         prints the text of its control <id>
 *                                     (at any depth; a visible one first)
 *   wintool state <title> <id>        prints "enabled|disabled visible|hidden
 *                                     checked|unchecked" of that control
 *   wintool send <title> <msg> [w] [l] sends it the message, prints the result
 *   wintool rect <title> <id>         prints "left top right bottom" of its
 *                                     control <id> on the screen
 *                                     (id 0: the window itself)
 *   wintool sendto <title> <id> <msg> [w] [l]  the same as send, to its
 *                                     control <id>
 *   wintool list <title> <id>         prints "rows <n> checked <i,j,...>" of its
 *                                     list view <id>: the row count and the
 *                                     rows whose check box is ticked
 *   wintool columns <title> <id>      prints one line per column of its list
 *                                     view <id>: "<width> <needed> <caption>",
 *                                     needed being the caption's width in the
 *                                     list's own font
 *   wintool row <title> <id> <n>      prints the cell texts of row n of its
 *                                     list view <id>, one per line
 *   wintool itemrect <title> <id> <n> icon|label|bounds|cell<c>
 *                                     prints "left top right bottom" on the
 *                                     screen of that part of row n (cell<c>:
 *                                     its cell in column c)
 *   wintool labels <title> <id>       prints one line per row of its list
 *                                     view <id>: "<label width> <needed>
 *                                     <text>" of the row's first cell
 *   wintool tbutton <title> <id> <command>
 *                                     prints "left top right bottom" on the
 *                                     screen of the button of its toolbar <id>
 *                                     that sends that command
 *   wintool parts <title> <id>        prints one line per part of its status
 *                                     bar <id>: "left top right bottom" on the
 *                                     screen, then the part's text, or
 *                                     "(drawn by its owner)"
 *   wintool tab <title> <id> <n>      prints "left top right bottom image" of
 *                                     tab n of its tab control <id>: where it
 *                                     is on the screen and its image index
 *                                     (-1 none)
 *   wintool style <title> <id>        prints the window style of its control
 *                                     <id> in hexadecimal
 *   wintool focus <title>             prints the id of the control that has
 *                                     the keyboard focus in that window's
 *                                     thread (0 when none has it)
 *   wintool items <title> <id>        prints one line per item of its list view
 *                                     (the cells, tab-separated) or tree view
 *                                     (two spaces a level, then the label),
 *                                     each after its "left top right bottom"
 *                                     on the screen (all 0 inside a closed
 *                                     branch)
 *   wintool cmdline <title>           prints the command line of the process
 *                                     that owns the window
 *   wintool lbitem <title> <id> <n>   prints "left top right bottom" on the
 *                                     screen of item n of its list box <id>
 *   wintool icon <file> <index> <side> <out.bmp>
 *                                     draws the icon of a file (index 0 the
 *                                     first, a negative one a resource id) at
 *                                     side x side pixels on white into a
 *                                     24-bit bitmap file: the picture a
 *                                     screenshot is compared with
 *   wintool desktop                   prints one line per item of the shell's
 *                                     desktop folder (what Browse for Folder
 *                                     offers at its top): "<parsing name>\t
 *                                     <display name>"
 *   wintool font <face>               prints the face that a font of that
 *                                     name resolves to (another one when the
 *                                     prefix lacks it)
 *   wintool booted [seconds]          waits until the session has booted: the
 *                                     service manager answers and drive C: is
 *                                     published by the mount manager
 * Exit code 0 on success, 1 when the window is not found. */
#include <windows.h>
#include <commctrl.h>
#include <winternl.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

struct search {
    const wchar_t *title;
    size_t prefix;   /* characters compared; the whole title when no '*' */
    HWND found;
};

static BOOL CALLBACK match_title(HWND w, LPARAM param)
{
    struct search *s = (struct search *)param;
    wchar_t text[512];
    if (!IsWindowVisible(w) || !GetWindowTextW(w, text, 512))
        return TRUE;
    if (s->prefix ? wcsncmp(text, s->title, s->prefix) == 0 : wcscmp(text, s->title) == 0) {
        s->found = w;
        return FALSE;
    }
    return TRUE;
}

static HWND find_visible(const wchar_t *title)
{
    size_t n = wcslen(title);
    struct search s = {title, n && title[n - 1] == L'*' ? n - 1 : 0, NULL};
    EnumWindows(match_title, (LPARAM)&s);
    return s.found;
}

struct text_search { const wchar_t *text; HWND found; };

static BOOL CALLBACK find_button(HWND w, LPARAM l)
{
    struct text_search *s = (struct text_search *)l;
    wchar_t cls[32], text[512];
    GetClassNameW(w, cls, 32);
    GetWindowTextW(w, text, 512);
    if (_wcsicmp(cls, L"Button") == 0 && wcscmp(text, s->text) == 0 && IsWindowVisible(w)) {
        s->found = w;
        return FALSE;
    }
    return TRUE;
}

static HWND wait_for(const wchar_t *title, int seconds)
{
    for (int i = 0; i == 0 || i < seconds * 10; ++i) {   /* 0 seconds: look once */
        HWND w = find_visible(title);
        if (w)
            return w;
        Sleep(100);
    }
    return NULL;
}

struct id_search { int id; HWND found; HWND hidden; };

static BOOL CALLBACK find_id(HWND w, LPARAM l)
{
    struct id_search *s = (struct id_search *)l;
    if (GetDlgCtrlID(w) != s->id)
        return TRUE;
    if (IsWindowVisible(w)) {
        s->found = w;
        return FALSE;
    }
    if (!s->hidden)
        s->hidden = w;
    return TRUE;
}

static HWND find_control(HWND w, int id)
{
    struct id_search s = {id, NULL, NULL};
    EnumChildWindows(w, find_id, (LPARAM)&s);
    return s.found ? s.found : s.hidden;
}

/* Memory in the process of a window, for the list view messages that take a
   pointer: what they read and write must lie in the control's own process. */
struct remote {
    HANDLE process;
    char *base;
};

static int remote_open(HWND w, SIZE_T size, struct remote *r)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    r->process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    r->base = r->process ? VirtualAllocEx(r->process, NULL, size, MEM_COMMIT, PAGE_READWRITE) : NULL;
    if (r->base)
        return 1;
    fwprintf(stderr, L"wintool: no memory in the window's process (error %lu)\n", GetLastError());
    if (r->process)
        CloseHandle(r->process);
    return 0;
}

static void remote_close(struct remote *r)
{
    VirtualFreeEx(r->process, r->base, 0, MEM_RELEASE);
    CloseHandle(r->process);
}

static int remote_write(struct remote *r, SIZE_T offset, const void *data, SIZE_T size)
{
    return WriteProcessMemory(r->process, r->base + offset, data, size, NULL) != 0;
}

static int remote_read(struct remote *r, SIZE_T offset, void *data, SIZE_T size)
{
    return ReadProcessMemory(r->process, r->base + offset, data, size, NULL) != 0;
}

enum { REMOTE_TEXT = 256, REMOTE_TEXT_CHARS = 1024, REMOTE_SIZE = 4096 };

/* Column `column` of a list view: its caption into text; 0 when it has none. */
static int column_caption(struct remote *r, HWND list, int column, wchar_t *text)
{
    LVCOLUMNW c = {0};
    c.mask = LVCF_TEXT;
    c.pszText = (wchar_t *)(r->base + REMOTE_TEXT);
    c.cchTextMax = REMOTE_TEXT_CHARS;
    text[0] = 0;
    if (!remote_write(r, 0, &c, sizeof(c)) || !remote_write(r, REMOTE_TEXT, text, sizeof(wchar_t)) ||
        !SendMessageW(list, LVM_GETCOLUMNW, column, (LPARAM)r->base))
        return 0;
    remote_read(r, REMOTE_TEXT, text, REMOTE_TEXT_CHARS * sizeof(wchar_t));
    text[REMOTE_TEXT_CHARS - 1] = 0;
    return 1;
}

static int list_columns(HWND list)
{
    struct remote r;
    HWND header = (HWND)SendMessageW(list, LVM_GETHEADER, 0, 0);
    int columns = header ? (int)SendMessageW(header, HDM_GETITEMCOUNT, 0, 0) : 0;
    if (!remote_open(list, REMOTE_SIZE, &r))
        return 1;
    for (int i = 0; i < columns; ++i) {
        wchar_t text[REMOTE_TEXT_CHARS];
        int width = (int)SendMessageW(list, LVM_GETCOLUMNWIDTH, i, 0), needed = 0;
        if (column_caption(&r, list, i, text) && text[0])
            /* The caption back where the list reads its strings from. */
            needed = (int)SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, (LPARAM)(r.base + REMOTE_TEXT));
        wprintf(L"%d %d %ls\n", width, needed, text);
    }
    remote_close(&r);
    return 0;
}

/* The text of a cell of a list view into text (REMOTE_TEXT_CHARS long); the
   text stays in the remote block at REMOTE_TEXT. 0 when it has none. */
static int cell_text(struct remote *r, HWND list, int row, int column, wchar_t *text)
{
    LVITEMW item = {0};
    item.iSubItem = column;
    item.pszText = (wchar_t *)(r->base + REMOTE_TEXT);
    item.cchTextMax = REMOTE_TEXT_CHARS;
    text[0] = 0;
    if (!remote_write(r, 0, &item, sizeof(item)) || !remote_write(r, REMOTE_TEXT, text, sizeof(wchar_t)) ||
        SendMessageW(list, LVM_GETITEMTEXTW, row, (LPARAM)r->base) <= 0)
        return 0;
    remote_read(r, REMOTE_TEXT, text, REMOTE_TEXT_CHARS * sizeof(wchar_t));
    text[REMOTE_TEXT_CHARS - 1] = 0;
    return 1;
}

/* A rectangle in a control's client coordinates, printed on the screen and
   followed by `after`. */
static int print_screen_rect_then(HWND control, RECT rect, const wchar_t *after)
{
    MapWindowPoints(control, NULL, (POINT *)&rect, 2);
    wprintf(L"%ld %ld %ld %ld%ls", rect.left, rect.top, rect.right, rect.bottom, after);
    return 0;
}

static int print_screen_rect(HWND control, RECT rect)
{
    return print_screen_rect_then(control, rect, L"\n");
}

static int list_row(HWND list, int row)
{
    struct remote r;
    HWND header = (HWND)SendMessageW(list, LVM_GETHEADER, 0, 0);
    int columns = header ? (int)SendMessageW(header, HDM_GETITEMCOUNT, 0, 0) : 1;
    if (row < 0 || row >= (int)SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) {
        fwprintf(stderr, L"wintool: no row %d\n", row);
        return 1;
    }
    if (!remote_open(list, REMOTE_SIZE, &r))
        return 1;
    for (int i = 0; i < (columns ? columns : 1); ++i) {
        wchar_t text[REMOTE_TEXT_CHARS];
        cell_text(&r, list, row, i, text);
        wprintf(L"%ls\n", text);
    }
    remote_close(&r);
    return 0;
}

static int list_item_rect(HWND list, int row, const wchar_t *part)
{
    struct remote r;
    RECT rect = {0};
    int cell = wcsncmp(part, L"cell", 4) == 0;
    rect.left = wcscmp(part, L"icon") == 0 ? LVIR_ICON : wcscmp(part, L"label") == 0 ? LVIR_LABEL : LVIR_BOUNDS;
    if (cell)
        rect.top = _wtoi(part + 4);   /* the column */
    if (!remote_open(list, REMOTE_SIZE, &r))
        return 1;
    int ok = remote_write(&r, 0, &rect, sizeof(rect)) &&
             SendMessageW(list, cell ? LVM_GETSUBITEMRECT : LVM_GETITEMRECT, row, (LPARAM)r.base) &&
             remote_read(&r, 0, &rect, sizeof(rect));
    remote_close(&r);
    return ok ? print_screen_rect(list, rect) : 1;
}

static int list_labels(HWND list)
{
    struct remote r;
    int rows = (int)SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    if (!remote_open(list, REMOTE_SIZE, &r))
        return 1;
    for (int i = 0; i < rows; ++i) {
        wchar_t text[REMOTE_TEXT_CHARS];
        RECT label = {LVIR_LABEL, 0, 0, 0};
        int needed = 0;
        if (cell_text(&r, list, i, 0, text))
            needed = (int)SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, (LPARAM)(r.base + REMOTE_TEXT));
        if (!remote_write(&r, 0, &label, sizeof(label)) || !SendMessageW(list, LVM_GETITEMRECT, i, (LPARAM)r.base) ||
            !remote_read(&r, 0, &label, sizeof(label)))
            label.left = label.right = 0;
        wprintf(L"%ld %d %ls\n", label.right - label.left, needed, text);
    }
    remote_close(&r);
    return 0;
}

static int toolbar_button_rect(HWND toolbar, int command)
{
    struct remote r;
    RECT rect = {0};
    int index = (int)SendMessageW(toolbar, TB_COMMANDTOINDEX, command, 0);
    if (index < 0) {
        fwprintf(stderr, L"wintool: no button for command %d\n", command);
        return 1;
    }
    if (!remote_open(toolbar, REMOTE_SIZE, &r))
        return 1;
    int ok = SendMessageW(toolbar, TB_GETITEMRECT, index, (LPARAM)r.base) && remote_read(&r, 0, &rect, sizeof(rect));
    remote_close(&r);
    return ok ? print_screen_rect(toolbar, rect) : 1;
}

/* Each part of a status bar: its rectangle and its text. An owner-drawn
   part keeps its owner's value where the text would be: it is not read. */
static int status_parts(HWND bar)
{
    struct remote r;
    int parts = (int)SendMessageW(bar, SB_GETPARTS, 0, 0);
    if (!remote_open(bar, REMOTE_SIZE, &r))
        return 1;
    for (int i = 0; i < parts; ++i) {
        RECT rect = {0};
        wchar_t text[REMOTE_TEXT_CHARS] = L"";
        LRESULT length = SendMessageW(bar, SB_GETTEXTLENGTHW, i, 0);
        int owner = (HIWORD(length) & SBT_OWNERDRAW) != 0;
        if (SendMessageW(bar, SB_GETRECT, i, (LPARAM)r.base))
            remote_read(&r, 0, &rect, sizeof(rect));
        if (!owner && LOWORD(length) < REMOTE_TEXT_CHARS &&
            remote_write(&r, REMOTE_TEXT, text, sizeof(wchar_t)) &&
            SendMessageW(bar, SB_GETTEXTW, i, (LPARAM)(r.base + REMOTE_TEXT)))
            remote_read(&r, REMOTE_TEXT, text, (LOWORD(length) + 1) * sizeof(wchar_t));
        text[REMOTE_TEXT_CHARS - 1] = 0;
        print_screen_rect_then(bar, rect, L" ");
        wprintf(L"%ls\n", owner ? L"(drawn by its owner)" : text);
    }
    remote_close(&r);
    return 0;
}

static int tab_rect(HWND tabs, int index)
{
    struct remote r;
    RECT rect = {0};
    TCITEMW item = {0};
    item.mask = TCIF_IMAGE;
    item.iImage = -1;
    if (!remote_open(tabs, REMOTE_SIZE, &r))
        return 1;
    int ok = SendMessageW(tabs, TCM_GETITEMRECT, index, (LPARAM)r.base) && remote_read(&r, 0, &rect, sizeof(rect)) &&
             remote_write(&r, REMOTE_TEXT, &item, sizeof(item)) &&
             SendMessageW(tabs, TCM_GETITEMW, index, (LPARAM)(r.base + REMOTE_TEXT)) &&
             remote_read(&r, REMOTE_TEXT, &item, sizeof(item));
    remote_close(&r);
    if (!ok) {
        fwprintf(stderr, L"wintool: no tab %d\n", index);
        return 1;
    }
    print_screen_rect_then(tabs, rect, L" ");
    wprintf(L"%d\n", item.iImage);
    return 0;
}

/* Every row of a list view: its bounds on the screen, then its cells. */
static int list_items(HWND list, struct remote *r)
{
    HWND header = (HWND)SendMessageW(list, LVM_GETHEADER, 0, 0);
    int columns = header ? (int)SendMessageW(header, HDM_GETITEMCOUNT, 0, 0) : 1;
    int rows = (int)SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < rows; ++i) {
        RECT bounds = {LVIR_BOUNDS, 0, 0, 0};
        if (!remote_write(r, 0, &bounds, sizeof(bounds)) || !SendMessageW(list, LVM_GETITEMRECT, i, (LPARAM)r->base) ||
            !remote_read(r, 0, &bounds, sizeof(bounds)))
            return 1;
        print_screen_rect_then(list, bounds, L" ");
        for (int column = 0; column < (columns ? columns : 1); ++column) {
            wchar_t text[REMOTE_TEXT_CHARS];
            cell_text(r, list, i, column, text);
            wprintf(L"%ls%ls", column ? L"\t" : L"", text);
        }
        wprintf(L"\n");
    }
    return 0;
}

/* The items of a tree view from `item` on, depth first: each label's place
   on the screen, then the label indented by its depth. */
static int tree_items(HWND tree, struct remote *r, HTREEITEM item, int depth)
{
    for (; item; item = (HTREEITEM)SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)item)) {
        TVITEMW data = {0};
        wchar_t text[REMOTE_TEXT_CHARS] = L"";
        RECT label = {0};
        *(HTREEITEM *)&label = item;   /* TVM_GETITEMRECT finds the item in the rectangle */
        if (remote_write(r, 0, &label, sizeof(label)) && SendMessageW(tree, TVM_GETITEMRECT, TRUE, (LPARAM)r->base) &&
            remote_read(r, 0, &label, sizeof(label)))
            print_screen_rect_then(tree, label, L" ");
        else
            wprintf(L"0 0 0 0 ");   /* inside a closed branch */
        data.mask = TVIF_TEXT | TVIF_HANDLE;
        data.hItem = item;
        data.pszText = (wchar_t *)(r->base + REMOTE_TEXT);
        data.cchTextMax = REMOTE_TEXT_CHARS;
        if (!remote_write(r, 0, &data, sizeof(data)) || !remote_write(r, REMOTE_TEXT, text, sizeof(wchar_t)))
            return 1;
        SendMessageW(tree, TVM_GETITEMW, 0, (LPARAM)r->base);
        remote_read(r, REMOTE_TEXT, text, REMOTE_TEXT_CHARS * sizeof(wchar_t));
        text[REMOTE_TEXT_CHARS - 1] = 0;
        wprintf(L"%*ls%ls\n", 2 * depth, L"", text);
        if (tree_items(tree, r, (HTREEITEM)SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)item), depth + 1))
            return 1;
    }
    return 0;
}

static int print_items(HWND control)
{
    wchar_t cls[64] = L"";
    struct remote r;
    GetClassNameW(control, cls, 64);
    if (!remote_open(control, REMOTE_SIZE, &r))
        return 1;
    int failed = _wcsicmp(cls, WC_TREEVIEWW) == 0
                     ? tree_items(control, &r, (HTREEITEM)SendMessageW(control, TVM_GETNEXTITEM, TVGN_ROOT, 0), 0)
                     : list_items(control, &r);
    remote_close(&r);
    return failed;
}

/* The command line of the window's process, from its process parameters. */
static int print_command_line(HWND w)
{
    typedef NTSTATUS(NTAPI * QUERY)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    QUERY query = (QUERY)(void (*)(void))GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess");
    PROCESS_BASIC_INFORMATION basic = {0};
    PEB peb;
    RTL_USER_PROCESS_PARAMETERS parameters;
    wchar_t *line;
    DWORD pid = 0;
    int failed = 1;
    GetWindowThreadProcessId(w, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process || !query)
        return 1;
    if (query(process, ProcessBasicInformation, &basic, sizeof(basic), NULL) == 0 &&
        ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof(peb), NULL) &&
        ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof(parameters), NULL) &&
        (line = calloc(parameters.CommandLine.Length / sizeof(wchar_t) + 1, sizeof(wchar_t))) != NULL) {
        if (ReadProcessMemory(process, parameters.CommandLine.Buffer, line, parameters.CommandLine.Length, NULL)) {
            wprintf(L"%ls\n", line);
            failed = 0;
        }
        free(line);
    }
    CloseHandle(process);
    return failed;
}

/* A popup menu (class #32768) shown within the given seconds. */
static int wait_for_menu(int seconds)
{
    for (int i = 0; i < seconds * 10; ++i) {
        HWND menu = FindWindowW(L"#32768", NULL);
        if (menu && IsWindowVisible(menu))
            return 0;
        Sleep(100);
    }
    fwprintf(stderr, L"wintool: no menu shown\n");
    return 1;
}

/* Wine's boot starts the service manager, which starts the mount manager
   that publishes the drive letters; a program of a session where either is
   missing finds no service and no process image path. */
static int wait_for_boot(int seconds)
{
    DWORD start = GetTickCount();
    for (;;) {
        SC_HANDLE manager = OpenSCManagerW(NULL, NULL, SC_MANAGER_CONNECT);
        DWORD managerError = manager ? 0 : GetLastError();
        BOOL driveC = (GetLogicalDrives() & (1u << 2)) != 0;
        if (manager)
            CloseServiceHandle(manager);
        if (manager && driveC)
            return 0;
        if (GetTickCount() - start >= (DWORD)seconds * 1000) {
            if (!manager)
                fwprintf(stderr, L"wintool: the service manager does not answer (error %lu)\n", managerError);
            if (!driveC)
                fwprintf(stderr, L"wintool: drive C: is not published\n");
            return 1;
        }
        Sleep(100);
    }
}

/* The icon drawn on white, as a list draws it on its white rows. */
static int save_icon(const wchar_t *file, int index, int side, const wchar_t *out)
{
    HICON icon = NULL;
    UINT id = 0;
    UINT got = PrivateExtractIconsW(file, index, side, side, &icon, &id, 1, 0);
    if (got == 0 || got == 0xFFFFFFFF || !icon) {
        fwprintf(stderr, L"wintool: no icon %d in %ls\n", index, file);
        return 1;
    }
    BITMAPINFOHEADER info = {sizeof(info), side, side, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    int row = (side * 3 + 3) & ~3;
    void *bits = NULL;
    HDC dc = CreateCompatibleDC(NULL);
    HBITMAP canvas = CreateDIBSection(dc, (BITMAPINFO *)&info, DIB_RGB_COLORS, &bits, NULL, 0);
    HGDIOBJ old = SelectObject(dc, canvas);
    RECT all = {0, 0, side, side};
    FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    DrawIconEx(dc, 0, 0, icon, side, side, 0, NULL, DI_NORMAL);
    GdiFlush();
    BITMAPFILEHEADER head = {0x4d42, (DWORD)(sizeof(head) + sizeof(info) + row * side), 0, 0,
                             (DWORD)(sizeof(head) + sizeof(info))};
    FILE *f = _wfopen(out, L"wb");
    int ok = f && fwrite(&head, sizeof(head), 1, f) == 1 && fwrite(&info, sizeof(info), 1, f) == 1 &&
             fwrite(bits, row * side, 1, f) == 1;
    if (f)
        fclose(f);
    SelectObject(dc, old);
    DeleteObject(canvas);
    DeleteDC(dc);
    DestroyIcon(icon);
    return ok ? 0 : 1;
}

static void print_desktop_name(IShellFolder *desktop, LPITEMIDLIST item, SHGDNF flags)
{
    STRRET name;
    wchar_t text[MAX_PATH] = L"";
    if (SUCCEEDED(desktop->lpVtbl->GetDisplayNameOf(desktop, item, flags, &name)))
        StrRetToBufW(&name, item, text, MAX_PATH);
    wprintf(L"%ls", text);
}

static int print_desktop_items(void)
{
    IShellFolder *desktop;
    IEnumIDList *items;
    LPITEMIDLIST item;
    CoInitialize(NULL);
    if (FAILED(SHGetDesktopFolder(&desktop)))
        return 1;
    if (desktop->lpVtbl->EnumObjects(desktop, NULL, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &items) != S_OK)
        return 1;
    while (items->lpVtbl->Next(items, 1, &item, NULL) == S_OK) {
        print_desktop_name(desktop, item, SHGDN_FORPARSING);
        wprintf(L"\t");
        print_desktop_name(desktop, item, SHGDN_NORMAL);
        wprintf(L"\n");
        CoTaskMemFree(item);
    }
    items->lpVtbl->Release(items);
    desktop->lpVtbl->Release(desktop);
    return 0;
}

static int print_resolved_font(const wchar_t *face)
{
    LOGFONTW wanted = {0};
    wchar_t got[LF_FACESIZE] = L"";
    HDC dc = GetDC(NULL);
    HFONT font;
    wanted.lfHeight = -12;
    wanted.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
    font = CreateFontIndirectW(&wanted);
    SelectObject(dc, font);
    GetTextFaceW(dc, LF_FACESIZE, got);
    wprintf(L"%ls\n", got);
    DeleteObject(font);
    ReleaseDC(NULL, dc);
    return 0;
}

int wmain(int argc, wchar_t **argv)
{
    if (argc == 6 && wcscmp(argv[1], L"icon") == 0)
        return save_icon(argv[2], _wtoi(argv[3]), _wtoi(argv[4]), argv[5]);
    if (argc == 2 && wcscmp(argv[1], L"desktop") == 0)
        return print_desktop_items();
    if (argc == 3 && wcscmp(argv[1], L"font") == 0)
        return print_resolved_font(argv[2]);
    if (argc >= 2 && wcscmp(argv[1], L"booted") == 0)
        return wait_for_boot(argc > 2 ? _wtoi(argv[2]) : 60);
    if (argc == 3 && wcscmp(argv[1], L"menu") == 0)
        return wait_for_menu(_wtoi(argv[2]));
    if (argc < 3) {
        fwprintf(stderr, L"usage: wintool wait|close|click <title> [...] | menu <seconds>\n");
        return 2;
    }
    int seconds = (argc > 3 && wcscmp(argv[1], L"wait") == 0) ? _wtoi(argv[3]) : 20;
    HWND w = wait_for(argv[2], seconds);
    if (!w) {
        fwprintf(stderr, L"wintool: no window titled \"%ls\"\n", argv[2]);
        return 1;
    }
    if (wcscmp(argv[1], L"wait") == 0) {
        wchar_t cls[256];
        RECT r;
        GetClassNameW(w, cls, 256);
        GetWindowRect(w, &r);
        wprintf(L"%ls %ldx%ld at %ld,%ld\n", cls, r.right - r.left, r.bottom - r.top, r.left, r.top);
        return 0;
    }
    if (wcscmp(argv[1], L"close") == 0) {
        PostMessageW(w, WM_CLOSE, 0, 0);
        return 0;
    }
    if (wcscmp(argv[1], L"click") == 0 && argc > 3) {
        HWND b = FindWindowExW(w, NULL, L"Button", argv[3]);
        if (!b) {   /* a button of a child page */
            struct text_search s = {argv[3], NULL};
            EnumChildWindows(w, find_button, (LPARAM)&s);
            b = s.found;
        }
        if (!b)
            return 1;
        PostMessageW(b, BM_CLICK, 0, 0);
        return 0;
    }
    if (wcscmp(argv[1], L"command") == 0 && argc > 3) {
        PostMessageW(w, WM_COMMAND, (WPARAM)_wtoi(argv[3]), 0);
        return 0;
    }
    if (wcscmp(argv[1], L"select") == 0 && argc > 4) {
        int id = _wtoi(argv[3]);
        HWND list = GetDlgItem(w, id);
        if (!list)
            return 1;
        SendMessageW(list, LB_SETCURSEL, (WPARAM)_wtoi(argv[4]), 0);
        PostMessageW(w, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), (LPARAM)list);
        return 0;
    }
    if (wcscmp(argv[1], L"lbitem") == 0 && argc > 4) {
        HWND list = find_control(w, _wtoi(argv[3]));
        RECT r;
        if (!list || SendMessageW(list, LB_GETITEMRECT, (WPARAM)_wtoi(argv[4]), (LPARAM)&r) == LB_ERR)
            return 1;
        return print_screen_rect(list, r);
    }
    if (wcscmp(argv[1], L"rect") == 0 && argc > 3) {
        /* id 0: the window itself */
        HWND c = _wtoi(argv[3]) ? find_control(w, _wtoi(argv[3])) : w;
        RECT r;
        if (!c || !GetWindowRect(c, &r))
            return 1;
        wprintf(L"%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
        return 0;
    }
    if (wcscmp(argv[1], L"sendto") == 0 && argc > 4) {
        HWND c = find_control(w, _wtoi(argv[3]));
        if (!c)
            return 1;
        WPARAM wp = argc > 5 ? (WPARAM)_wtoi(argv[5]) : 0;
        LPARAM lp = argc > 6 ? (LPARAM)_wtoi(argv[6]) : 0;
        wprintf(L"%ld\n", (long)SendMessageW(c, (UINT)_wtoi(argv[4]), wp, lp));
        return 0;
    }
    if ((wcscmp(argv[1], L"text") == 0 || wcscmp(argv[1], L"state") == 0) && argc > 3) {
        HWND c = find_control(w, _wtoi(argv[3]));
        if (!c)
            return 1;
        if (argv[1][0] == L't') {
            wchar_t text[2048] = L"";
            /* WM_GETTEXT: the live text also of another process's edit control */
            SendMessageW(c, WM_GETTEXT, 2048, (LPARAM)text);
            wprintf(L"%ls\n", text);
        } else {
            wprintf(L"%ls %ls %ls\n", IsWindowEnabled(c) ? L"enabled" : L"disabled",
                    IsWindowVisible(c) ? L"visible" : L"hidden",
                    SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED ? L"checked" : L"unchecked");
        }
        return 0;
    }
    if (wcscmp(argv[1], L"list") == 0 && argc > 3) {
        HWND c = find_control(w, _wtoi(argv[3]));
        if (!c)
            return 1;
        /* Counts and states only: no pointer crosses to the other process. */
        int rows = (int)SendMessageW(c, LVM_GETITEMCOUNT, 0, 0);
        wprintf(L"rows %d checked ", rows);
        const wchar_t *comma = L"";
        for (int i = 0; i < rows; ++i) {
            UINT state = (UINT)SendMessageW(c, LVM_GETITEMSTATE, (WPARAM)i, LVIS_STATEIMAGEMASK);
            if ((state >> 12) == 2) {
                wprintf(L"%ls%d", comma, i);
                comma = L",";
            }
        }
        wprintf(L"\n");
        return 0;
    }
    /* The commands on a control of the window, found by its id. */
    HWND control = argc > 3 ? find_control(w, _wtoi(argv[3])) : NULL;
    if (wcscmp(argv[1], L"columns") == 0 && argc > 3)
        return control ? list_columns(control) : 1;
    if (wcscmp(argv[1], L"row") == 0 && argc > 4)
        return control ? list_row(control, _wtoi(argv[4])) : 1;
    if (wcscmp(argv[1], L"itemrect") == 0 && argc > 5)
        return control ? list_item_rect(control, _wtoi(argv[4]), argv[5]) : 1;
    if (wcscmp(argv[1], L"labels") == 0 && argc > 3)
        return control ? list_labels(control) : 1;
    if (wcscmp(argv[1], L"tbutton") == 0 && argc > 4)
        return control ? toolbar_button_rect(control, _wtoi(argv[4])) : 1;
    if (wcscmp(argv[1], L"parts") == 0 && argc > 3)
        return control ? status_parts(control) : 1;
    if (wcscmp(argv[1], L"tab") == 0 && argc > 4)
        return control ? tab_rect(control, _wtoi(argv[4])) : 1;
    if (wcscmp(argv[1], L"items") == 0 && argc > 3)
        return control ? print_items(control) : 1;
    if (wcscmp(argv[1], L"cmdline") == 0)
        return print_command_line(w);
    if (wcscmp(argv[1], L"style") == 0 && argc > 3) {
        if (!control)
            return 1;
        wprintf(L"%08lx\n", (unsigned long)GetWindowLongW(control, GWL_STYLE));
        return 0;
    }
    if (wcscmp(argv[1], L"focus") == 0) {
        GUITHREADINFO info;
        ZeroMemory(&info, sizeof(info));
        info.cbSize = sizeof(info);
        if (!GetGUIThreadInfo(GetWindowThreadProcessId(w, NULL), &info))
            return 1;
        wprintf(L"%d\n", info.hwndFocus ? GetDlgCtrlID(info.hwndFocus) : 0);
        return 0;
    }
    if (wcscmp(argv[1], L"send") == 0 && argc > 3) {
        WPARAM wp = argc > 4 ? (WPARAM)_wtoi(argv[4]) : 0;
        LPARAM lp = argc > 5 ? (LPARAM)_wtoi(argv[5]) : 0;
        wprintf(L"%ld\n", (long)SendMessageW(w, (UINT)_wtoi(argv[3]), wp, lp));
        return 0;
    }
    return 2;
}
