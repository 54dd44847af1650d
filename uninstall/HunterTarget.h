// Hunter target resolution: the executable behind a point of the screen.
// A desktop icon and a toolbar button of the taskbar (Quick Launch or the
// notification area) live in the shell's process, so their hit tests and
// texts go through small blocks allocated in that process; any other window
// resolves to the image of the process that owns it.
#pragma once

#include <windows.h>

#include <string>

class RefusedItems;

// What resolution reads and writes of the hunter window.
struct HunterResolveState {
    // The label of the desktop icon hit by the last resolution; emptied by a
    // resolution that hits anything else.
    std::wstring desktopLabel;
    // The next entry of the cursor into the notification area's icon toolbar
    // shows the hidden notification icons once.
    bool trayExpansionArmed = true;
};

// TRUE when a target was found at the screen point; path may still be empty
// (a window whose process cannot be opened).
BOOL ResolveHunterTarget(HunterResolveState &state, POINT screen, std::wstring &path);

// The label's file on the user's or the common desktop: a ".lnk" resolves to
// its target, an ".exe" is taken as it is, other matches are passed over.
BOOL ResolveDesktopIconTarget(const std::wstring &label, std::wstring &path);
// The first Quick Launch entry whose name contains the button text.
BOOL ResolveQuickLaunchTarget(const std::wstring &buttonText, std::wstring &path);
// Asks the notification area to show its hidden icons.
void ShowHiddenTrayIcons();

// The image path of a process, read with query-only access (no access list of
// the process is changed). Empty when the process cannot be opened.
std::wstring ProcessImagePath(DWORD processId);
// The path is the Windows folder's explorer.exe, or the image of the running
// shell: the process that owns the desktop or the taskbar window.
bool IsExplorerPath(const std::wstring &path);

// A committed block of `size` bytes in another process (0: the own process),
// opened with the least access that allocating, writing and reading needs.
class RemoteProcessBuffer {
public:
    RemoteProcessBuffer(DWORD processId, SIZE_T size);
    ~RemoteProcessBuffer();
    RemoteProcessBuffer(const RemoteProcessBuffer &) = delete;
    RemoteProcessBuffer &operator=(const RemoteProcessBuffer &) = delete;

    bool Valid() const { return m_block != nullptr; }
    LPARAM Address() const { return reinterpret_cast<LPARAM>(m_block); }
    HANDLE Process() const { return m_process; }
    bool Write(const void *data, SIZE_T size) const;
    // Reads up to the block's size; a short read leaves the rest of `out` as it was.
    void Read(void *out, SIZE_T size) const;
    // Reads `chars` UTF-16 characters from `address` in the process into a
    // text that always ends, also when the remote text has no terminator.
    std::wstring ReadText(LPCVOID address, SIZE_T chars) const;

private:
    HANDLE m_process = nullptr;
    void *m_block = nullptr;
    SIZE_T m_size = 0;
};

// "Kill and delete": when the deletion guard allows the file, ends its
// processes and sends the file to the Recycle Bin. FALSE, with nothing
// ended or deleted and the refusal recorded, when the guard refuses it.
BOOL DeleteHunterTargetFile(HWND owner, const std::wstring &path, RefusedItems *refused);
