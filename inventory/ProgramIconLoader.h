// CProgramIconLoader: extracts program icons on a thread of its own, so that
// opening icon files (often on slow disks, always slow under emulation) never
// holds up the list. The view asks for the icons of the rows it draws and is
// told by a posted message when some have arrived; it then takes them.
#pragma once

#include <windows.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

class CProgramIconLoader
{
public:
    struct Icon
    {
        std::wstring path;
        int index = 0;
        // Both null when the file has no such icon. The taker owns them.
        HICON large = nullptr;
        HICON small = nullptr;
    };

    // notifyWindow receives notifyMessage (posted, no parameters) when icons
    // wait to be taken; largeSide and smallSide are the pixel sizes wanted.
    CProgramIconLoader(HWND notifyWindow, UINT notifyMessage, int largeSide, int smallSide);
    ~CProgramIconLoader();
    CProgramIconLoader(const CProgramIconLoader&) = delete;
    CProgramIconLoader& operator=(const CProgramIconLoader&) = delete;

    // Queues one icon unless it is queued or waiting to be taken already.
    void Request(const std::wstring& path, int index);
    std::vector<Icon> Take();
    // Requests not yet taken.
    size_t Pending() const;

private:
    static DWORD WINAPI ThreadMain(LPVOID self);
    void Run();
    Icon Extract(const std::wstring& path, int index) const;

    HWND m_notifyWindow;
    UINT m_notifyMessage;
    int m_largeSide, m_smallSide;
    mutable CRITICAL_SECTION m_lock;
    HANDLE m_wake = nullptr;
    HANDLE m_thread = nullptr;
    bool m_stop = false;
    bool m_notified = false;
    std::deque<std::pair<std::wstring, int>> m_queue;
    std::set<std::pair<std::wstring, int>> m_outstanding;
    std::vector<Icon> m_ready;
};
