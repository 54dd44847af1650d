/*
 * Finds the program file behind a screen point, and can end that program and recycle its file.
 * ResolveHunterTarget sorts the window under the point into desktop icon, toolbar button or
 * anything else. For the first two, the list view or toolbar is queried by messages whose records
 * lie in its own process, through RemoteProcessBuffer and in the layout of that process's width.
 * The label or button text found there is then matched against files in the desktop or Quick
 * Launch folders, while notification icons and other windows lead to the image of the owning
 * process. HunterResolveState carries the icon label and the tray's one-time expansion from one
 * call to the next.
 */
#include "uninstall/HunterTarget.h"

#include "core/deletion/DeletionGuard.h"
#include "core/FilesAndFolders.h"
#include "core/ProcessUtils.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <vector>

namespace {

// The records exchanged with the shell, in their 32-bit layouts.
struct ListHitTest32 {
    POINT pt;
    UINT flags;
    int item;
    int subItem;
};
static_assert(sizeof(ListHitTest32) == 20, "list-view hit-test record");

struct ListItem32 {
    UINT mask;
    int item;
    int subItem;
    UINT state;
    UINT stateMask;
    // Pointers are kept as plain numbers: they are addresses in the shell's process and must not
    // be followed here.
    DWORD text;
    int textMax;
    int image;
    DWORD lParam;
    int indent;
    int groupId;
    UINT columns;
    DWORD columnList;
};
static_assert(sizeof(ListItem32) == 52, "list-view item record");

struct ToolbarButton32 {
    int bitmap;
    int command;
    BYTE state;
    BYTE style;
    BYTE reserved[2];
    DWORD data;
    DWORD string;
};
static_assert(sizeof(ToolbarButton32) == 20, "toolbar button record");

// The same records as a 64-bit shell reads and writes them: pointers and
// pointer-sized fields take eight bytes, aligned to eight.
struct ListItem64 {
    UINT mask;
    int item;
    int subItem;
    UINT state;
    UINT stateMask;
    // Five 4-byte fields end at offset 20, so this filler moves the text pointer to offset 24, a
    // multiple of eight.
    UINT padding1;
    UINT64 text;
    int textMax;
    int image;
    UINT64 lParam;
    int indent;
    int groupId;
    UINT columns;
    UINT padding2;
    UINT64 columnList;
};
static_assert(sizeof(ListItem64) == 72, "64-bit list-view item record");

struct ToolbarButton64 {
    int bitmap;
    int command;
    BYTE state;
    BYTE style;
    // The two state bytes end at offset 10; six more bring the data field to offset 16.
    BYTE reserved[6];
    UINT64 data;
    UINT64 string;
};
static_assert(sizeof(ToolbarButton64) == 32, "64-bit toolbar button record");

// A 64-bit shell's notification record: the owner window in eight bytes.
struct TrayRecord64 {
    UINT64 owner;
    // With the 8-byte owner this makes 32 bytes, the same size as the 32-bit record, but with the
    // later fields at other offsets.
    DWORD fields[6];
};

// TRUE when the process runs with a width other than this program's: a
// 64-bit process seen from this 32-bit program on a 64-bit system.
bool IsOtherWidth(DWORD processId)
{
    // When this program is not running under WOW64, the answer is false for every process and the
    // 32-bit layouts are used.
    BOOL selfWow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &selfWow64) || !selfWow64)
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return false;
    // A process that cannot be opened or queried counts as having the same width, so the 32-bit
    // layouts are the fallback.
    BOOL wow64 = TRUE;
    const bool known = IsWow64Process(process, &wow64) != FALSE;
    CloseHandle(process);
    return known && !wow64;
}

// A toolbar button as this program uses it, from either layout.
struct ToolbarButton {
    int command = 0;
    UINT64 data = 0;
};

// What a notification-area button's data points to: owner window first,
// the sixth field read as the address of a path text.
struct TrayRecord32 {
    DWORD owner;
    DWORD fields[7];
};
static_assert(sizeof(TrayRecord32) == 32, "notification record");

constexpr SIZE_T kTextChars = 4096;
constexpr SIZE_T kButtonTextBytes = 1024;
constexpr SIZE_T kTrayPathBytes = 4096;

// A null window gives an empty name, which lets callers pass the result of GetParent unchecked.
std::wstring ClassOf(HWND window)
{
    wchar_t name[256] = L"";
    if (window)
        GetClassNameW(window, name, 255);
    return name;
}

bool ClassIs(HWND window, const wchar_t *name)
{
    return window && lstrcmpW(ClassOf(window).c_str(), name) == 0;
}

// Returns 0 for a null or destroyed window; callers take 0 as no process.
DWORD ProcessOfWindow(HWND window)
{
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    return processId;
}

POINT ToClient(HWND window, POINT screen)
{
    ScreenToClient(window, &screen);
    return screen;
}

// Ignores case, unlike the entry filter in TargetOfEntry, since a shortcut's target may be spelled
// APP.EXE.
bool HasExeExtension(const std::wstring &path)
{
    return !path.empty() && StrCmpIW(PathFindExtensionW(path.c_str()), L".exe") == 0;
}

std::wstring ShellFolder(int csidl)
{
    wchar_t folder[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return L"";
    return folder;
}

// The listed flag tells a folder that could not be searched from one that has no entries; the
// returned list is empty in both cases.
std::vector<std::wstring> EntriesOf(const std::wstring &folder, bool &listed)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    listed = search != INVALID_HANDLE_VALUE;
    if (!listed)
        return names;
    do {
        if (lstrcmpW(found.cFileName, L".") != 0 && lstrcmpW(found.cFileName, L"..") != 0)
            names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// A ".lnk" entry resolves to its target, an ".exe" entry is its own path
// (both extensions in exact lower case); other entries give nothing.
bool TargetOfEntry(const std::wstring &folder, const std::wstring &name, std::wstring &path)
{
    const wchar_t *extension = PathFindExtensionW(name.c_str());
    std::wstring full = folder + L"\\" + name;
    if (lstrcmpW(extension, L".lnk") == 0) {
        // A shortcut counts as handled even when no target comes out of it, so the callers' search
        // stops at this entry and the empty path is rejected later by the extension check.
        ResolveShortcutTarget(full.c_str(), path, 3000);
        return true;
    }
    if (lstrcmpW(extension, L".exe") == 0) {
        path = full;
        return true;
    }
    return false;
}

// The label may be shown with or without its extension, so both forms are tried, case-sensitively.
// "App" matches App.lnk by its stem, "app.exe" matches app.exe by its full name, and "setup.exe"
// matches setup.exe.lnk because only the last extension is removed.
bool LabelMatchesEntry(const std::wstring &label, const std::wstring &name)
{
    wchar_t stem[MAX_PATH * 2] = L"";
    lstrcpynW(stem, name.c_str(), MAX_PATH * 2);
    PathRemoveExtensionW(stem);
    return StrCmpW(stem, label.c_str()) == 0 || StrCmpW(name.c_str(), label.c_str()) == 0;
}

bool ResolveInDesktopFolder(const std::wstring &folder, const std::wstring &label, std::wstring &path, bool &listed)
{
    // The folder is listed once, before the first comparison, so the flag is set even when nothing
    // matches.
    for (const std::wstring &name : EntriesOf(folder, listed))
        if (LabelMatchesEntry(label, name) && TargetOfEntry(folder, name, path))
            return true;
    return false;
}

BOOL ResolveDesktopIcon(HunterResolveState &state, HWND listView, DWORD processId, POINT screen, std::wstring &path)
{
    // The list view fills in the record through the pointer it receives, so that pointer must be
    // valid in its process, not in this one.
    RemoteProcessBuffer hit(processId, sizeof(ListHitTest32));
    if (!hit.Valid())
        return FALSE;
    ListHitTest32 test = {};
    test.pt = ToClient(listView, screen);
    test.flags = LVHT_ONITEM;
    hit.Write(&test, sizeof test);
    SendMessageW(listView, LVM_HITTEST, 0, hit.Address());
    hit.Read(&test, sizeof test);
    // The list view reports -1 when the point is on no item.
    if (test.item < 0)
        return FALSE;

    // The list view reads the item record in its own process's layout.
    const bool wide = IsOtherWidth(processId);
    RemoteProcessBuffer item(processId, wide ? sizeof(ListItem64) : sizeof(ListItem32));
    // A second block holds the text, because the item record only points to it; both addresses
    // belong to the shell's process.
    RemoteProcessBuffer text(processId, kTextChars * sizeof(wchar_t));
    if (!item.Valid() || !text.Valid())
        return FALSE;
    if (wide) {
        ListItem64 record = {};
        record.text = static_cast<UINT64>(static_cast<UINT_PTR>(text.Address()));
        record.textMax = kTextChars;
        item.Write(&record, sizeof record);
    } else {
        ListItem32 record = {};
        record.text = static_cast<DWORD>(text.Address());
        record.textMax = kTextChars;
        item.Write(&record, sizeof record);
    }
    SendMessageW(listView, LVM_GETITEMTEXTW, test.item, item.Address());
    // The label is stored before its file is looked up, so it stays available when no executable
    // is found.
    state.desktopLabel = text.ReadText(reinterpret_cast<LPCVOID>(text.Address()), kTextChars);

    std::wstring local;
    BOOL resolved = ResolveDesktopIconTarget(state.desktopLabel, local);
    // A shortcut to a document or folder also resolves, but only a program file is accepted as a
    // target.
    if (!HasExeExtension(local)) {
        path.clear();
        return FALSE;
    }
    path = local;
    return resolved;
}

BOOL ResolveWindowProcess(HunterResolveState &state, HWND window, std::wstring &path)
{
    path = ProcessImagePath(ProcessOfWindow(window));
    // Leaving the tray for an ordinary window lets the next visit expand the hidden icons again.
    state.trayExpansionArmed = true;
    return TRUE;
}

// TB_GETBUTTONTEXTW names the button by its command id, which the hit index
// is not: the button record at the index gives it.
bool ReadButton(HWND toolbar, const RemoteProcessBuffer &block, int index, bool wide, ToolbarButton &button)
{
    button = {};
    ToolbarButton64 record64 = {};
    ToolbarButton32 record32 = {};
    const SIZE_T size = wide ? sizeof record64 : sizeof record32;
    // The zeroed record is written first, so that the block holds no leftovers when the toolbar
    // fills it in.
    block.Write(wide ? static_cast<void *>(&record64) : static_cast<void *>(&record32), size);
    if (!SendMessageW(toolbar, TB_GETBUTTON, index, block.Address()))
        return false;
    block.Read(wide ? static_cast<void *>(&record64) : static_cast<void *>(&record32), size);
    button.command = wide ? record64.command : record32.command;
    button.data = wide ? record64.data : record32.data;
    return true;
}

BOOL ResolveQuickLaunchButton(HWND toolbar, DWORD processId, const RemoteProcessBuffer &block, int index,
                              bool wide, std::wstring &path)
{
    ToolbarButton button;
    RemoteProcessBuffer text(processId, kButtonTextBytes);
    if (!ReadButton(toolbar, block, index, wide, button) || !text.Valid())
        return FALSE;
    SendMessageW(toolbar, TB_GETBUTTONTEXTW, button.command, text.Address());
    // The block's size is in bytes and ReadText counts characters: 1024 bytes are 512 characters.
    std::wstring buttonText =
        text.ReadText(reinterpret_cast<LPCVOID>(text.Address()), kButtonTextBytes / sizeof(wchar_t));
    std::wstring local;
    // The result is not checked, because a failed lookup leaves the local path empty and the
    // extension test rejects it.
    ResolveQuickLaunchTarget(buttonText, local);
    if (!HasExeExtension(local)) {
        path.clear();
        return FALSE;
    }
    path = local;
    return TRUE;
}

BOOL ResolveTrayButton(HWND toolbar, const RemoteProcessBuffer &block, int index, bool wide, std::wstring &path)
{
    ToolbarButton button;
    // A record this program cannot address is left unread.
    if (!ReadButton(toolbar, block, index, wide, button) || button.data == 0 ||
        button.data != static_cast<UINT_PTR>(button.data))
        return FALSE;
    const LPCVOID address = reinterpret_cast<LPCVOID>(static_cast<UINT_PTR>(button.data));
    // Both records start zeroed, so a read that copies nothing gives owner 0, which has no
    // process.
    TrayRecord32 record = {};
    UINT64 ownerHandle = 0;
    if (wide) {
        TrayRecord64 record64 = {};
        ReadProcessMemory(block.Process(), address, &record64, sizeof record64, nullptr);
        ownerHandle = record64.owner;
        // The path pointer of the 32-bit record has no place in this one.
    } else {
        ReadProcessMemory(block.Process(), address, &record, sizeof record, nullptr);
        ownerHandle = record.owner;
    }
    // Window handles keep their meaning in their low 32 bits.
    DWORD owner = ProcessOfWindow(reinterpret_cast<HWND>(static_cast<UINT_PTR>(ownerHandle)));
    // The owner's image is preferred; the path stored in the record is used only when that process
    // is gone or cannot be opened.
    std::wstring image = owner ? ProcessImagePath(owner) : L"";
    if (!image.empty()) {
        path = image;
        return TRUE;
    }
    // This is still zero after the 64-bit branch, so there an owner without an image means no
    // target.
    if (record.fields[4] == 0)
        return FALSE;
    path = block.ReadText(reinterpret_cast<LPCVOID>(static_cast<UINT_PTR>(record.fields[4])),
                          kTrayPathBytes / sizeof(wchar_t));
    return TRUE;
}

BOOL ResolveToolbarButton(HunterResolveState &state, HWND toolbar, POINT screen, std::wstring &path)
{
    HWND parent = GetParent(toolbar);
    if (!ClassIs(parent, L"SysPager")) {
        // Expansion works as a one-shot switch: a toolbar outside a pager arms it, and the first
        // point over the tray's pager uses it up. Further moves within the tray do not send the
        // command again.
        state.trayExpansionArmed = true;
    } else if (ClassIs(GetParent(parent), L"TrayNotifyWnd") && state.trayExpansionArmed) {
        state.trayExpansionArmed = false;
        ShowHiddenTrayIcons();
    }
    DWORD processId = ProcessOfWindow(toolbar);
    if (processId == 0)
        return FALSE;
    const bool wide = IsOtherWidth(processId);
    // The toolbar record has the larger layout on a 64-bit shell, and the block must be allocated
    // for the size ReadButton will transfer.
    RemoteProcessBuffer block(processId, wide ? sizeof(ToolbarButton64) : sizeof(ToolbarButton32));
    RemoteProcessBuffer point(processId, sizeof(POINT));
    if (!block.Valid() || !point.Valid())
        return FALSE;
    POINT client = ToClient(toolbar, screen);
    point.Write(&client, sizeof client);
    int index = static_cast<int>(SendMessageW(toolbar, TB_HITTEST, 0, point.Address()));
    // Negative results mean a separator or no button at the point.
    if (index < 0)
        return FALSE;
    // A toolbar directly in the taskbar's rebar is resolved by button text; any other toolbar goes
    // by the button's data.
    if (ClassIs(parent, L"ReBarWindow32") && ClassIs(GetParent(parent), L"Shell_TrayWnd"))
        return ResolveQuickLaunchButton(toolbar, processId, block, index, wide, path);
    return ResolveTrayButton(toolbar, block, index, wide, path);
}

// Returning TRUE continues the enumeration; FALSE ends it once the command has been sent to the
// first matching child.
BOOL CALLBACK ExpandTrayChild(HWND child, LPARAM)
{
    if (!ClassIs(child, L"TrayNotifyWnd"))
        return TRUE;
    SendMessageW(child, WM_COMMAND, 1502, 0);
    return FALSE;
}

} // namespace

RemoteProcessBuffer::RemoteProcessBuffer(DWORD processId, SIZE_T size) : m_size(size)
{
    const DWORD access = PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_QUERY_LIMITED_INFORMATION;
    // A failed open or allocation throws nothing and leaves the block null, so users must check
    // Valid before sending its address.
    m_process = OpenProcess(access, FALSE, processId ? processId : GetCurrentProcessId());
    if (m_process)
        m_block = VirtualAllocEx(m_process, nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

RemoteProcessBuffer::~RemoteProcessBuffer()
{
    // The block is freed before the handle is closed, since freeing needs the handle. MEM_RELEASE
    // requires a size of 0 and releases the whole allocation.
    if (m_block)
        VirtualFreeEx(m_process, m_block, 0, MEM_RELEASE);
    if (m_process)
        CloseHandle(m_process);
}

bool RemoteProcessBuffer::Write(const void *data, SIZE_T size) const
{
    // Data larger than the block is refused as a whole, whereas Read shortens the request to the
    // block's size.
    return m_block && size <= m_size && WriteProcessMemory(m_process, m_block, data, size, nullptr);
}

void RemoteProcessBuffer::Read(void *out, SIZE_T size) const
{
    if (m_block)
        ReadProcessMemory(m_process, m_block, out, size < m_size ? size : m_size, nullptr);
}

std::wstring RemoteProcessBuffer::ReadText(LPCVOID address, SIZE_T chars) const
{
    // The buffer has one character more than is read and starts zeroed, so a read that copies
    // nothing gives an empty text. The result ends at the first null.
    std::vector<wchar_t> text(chars + 1, L'\0');
    if (m_process && address)
        ReadProcessMemory(m_process, address, text.data(), chars * sizeof(wchar_t), nullptr);
    text[chars] = L'\0';
    return text.data();
}

namespace {
// Turns short name parts into long ones, so that two spellings of one file compare equal. A path
// that cannot be converted is returned as it is.
std::wstring LongPathOf(const std::wstring &path)
{
    std::vector<wchar_t> full(kTextChars + 1, L'\0');
    DWORD n = GetLongPathNameW(path.c_str(), full.data(), static_cast<DWORD>(kTextChars));
    return n > 0 && n < kTextChars ? std::wstring(full.data(), n) : path;
}
} // namespace

std::wstring ProcessImagePath(DWORD processId)
{
    HANDLE process = processId ? OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId) : nullptr;
    if (!process)
        return L"";
    std::vector<wchar_t> image(kTextChars + 1, L'\0');
    // On input this is the buffer's capacity, on success the length of the path without its
    // terminator.
    DWORD size = kTextChars;
    std::wstring path;
    if (QueryFullProcessImageNameW(process, 0, image.data(), &size))
        path.assign(image.data(), size);
    CloseHandle(process);
    return path;
}

bool IsExplorerPath(const std::wstring &path)
{
    std::wstring windows = ShellFolder(CSIDL_WINDOWS);
    if (!windows.empty() && StrCmpIW(path.c_str(), (windows + L"\\explorer.exe").c_str()) == 0)
        return true;
    // The running shell is the process that owns the desktop and the
    // taskbar, wherever its file lies (Wine's is in system32).
    std::vector<HWND> shellWindows = {GetShellWindow()};
    // Several top-level windows may share a class, so each search resumes after the previous hit
    // until none is left.
    for (const wchar_t *cls : {L"Progman", L"Shell_TrayWnd"})
        for (HWND w = FindWindowExW(nullptr, nullptr, cls, nullptr); w; w = FindWindowExW(nullptr, w, cls, nullptr))
            shellWindows.push_back(w);
    for (HWND window : shellWindows) {
        const std::wstring image = window ? ProcessImagePath(ProcessOfWindow(window)) : L"";
        if (!image.empty() && StrCmpIW(LongPathOf(image).c_str(), LongPathOf(path).c_str()) == 0)
            return true;
    }
    return false;
}

BOOL ResolveDesktopIconTarget(const std::wstring &label, std::wstring &path)
{
    bool listed = false;
    std::wstring user = ShellFolder(CSIDL_DESKTOP);
    if (!user.empty()) {
        if (ResolveInDesktopFolder(user, label, path, listed))
            return TRUE;
        // A user desktop that cannot be listed ends the search; the common desktop is tried only
        // after a listing without a match, or when the user's folder is unknown.
        if (!listed)
            return FALSE;
    }
    std::wstring common = ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
    return !common.empty() && ResolveInDesktopFolder(common, label, path, listed);
}

BOOL ResolveQuickLaunchTarget(const std::wstring &buttonText, std::wstring &path)
{
    std::wstring appData = ShellFolder(CSIDL_APPDATA);
    if (appData.empty())
        return FALSE;
    std::wstring folder = appData + L"\\Microsoft\\Internet Explorer\\Quick Launch";
    bool listed = false;
    // Matching is case-sensitive and by containment: the text "Paint" finds Paint.lnk. Matching
    // names with another extension are passed over, and the first usable one wins.
    for (const std::wstring &name : EntriesOf(folder, listed))
        if (name.find(buttonText) != std::wstring::npos && TargetOfEntry(folder, name, path))
            return TRUE;
    return FALSE;
}

void ShowHiddenTrayIcons()
{
    HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr);
    if (IsWindow(tray))
        EnumChildWindows(tray, ExpandTrayChild, 0);
}

BOOL ResolveHunterTarget(HunterResolveState &state, POINT screen, std::wstring &path)
{
    // Cleared at the start, so a failed resolution does not leave the previous target in the
    // caller's path.
    path.clear();
    HWND window = WindowFromPoint(screen);
    if (!window)
        return FALSE;
    // The list view's parent is checked too, because other programs use the same list-view class
    // for their own lists.
    if (ClassIs(window, L"SysListView32") && ClassIs(GetParent(window), L"SHELLDLL_DefView")) {
        DWORD processId = ProcessOfWindow(window);
        if (processId != 0)
            return ResolveDesktopIcon(state, window, processId, screen, path);
    }
    // The label names only what a desktop icon resolved to: a later target of
    // another kind must not inherit it as its name.
    state.desktopLabel.clear();
    if (ClassIs(window, L"ToolbarWindow32")) {
        return ResolveToolbarButton(state, window, screen, path);
    }
    return ResolveWindowProcess(state, window, path);
}

BOOL DeleteHunterTargetFile(HWND owner, const std::wstring &path, RefusedItems *refused)
{
    (void)owner;
    // Asked before any process is ended, so a refused file also keeps its program running.
    if (!GuardPath(path, refused, DeletionPurpose::Chosen))
        return FALSE;
    // A running program's file is locked against deletion, so its processes have to end first.
    FindProcessByPath(path.c_str(), TRUE);
    // FALSE stands for a refusal alone; every other outcome of the recycling returns TRUE.
    return GuardedRecycle(path, DeletionPurpose::Chosen, refused).result != ActResult::Refused;
}
