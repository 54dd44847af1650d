/*
 * Extracts icons on one worker thread and hands the handles to the thread that asked. Request puts
 * a file and index in m_queue and sets m_wake; Run pops the pair, extracts it, adds the result to
 * m_ready and posts a notice; Take empties m_ready. One critical section guards the containers and
 * both flags, and it is released during extraction, so a slow file does not block Request, Take or
 * Pending.
 */
#include "inventory/ProgramIconLoader.h"

#include <shellapi.h>

namespace {

class Lock
{
public:
    explicit Lock(CRITICAL_SECTION& section) : m_section(section) { EnterCriticalSection(&m_section); }
    ~Lock() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION& m_section;
};

// The icon at the wanted size; the original is destroyed when copied.
HICON Sized(HICON icon, int side)
{
    if (!icon)
        return nullptr;
    ICONINFO info = {};
    BITMAP bits = {};
    if (GetIconInfo(icon, &info)) {
        // A monochrome icon has no colour bitmap, so its width is read from the mask.
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bits), &bits);
        // GetIconInfo creates both bitmaps for the caller; without these calls each icon would
        // leak GDI objects.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    if (bits.bmWidth == side)
        return icon;
    HICON sized = static_cast<HICON>(CopyImage(icon, IMAGE_ICON, side, side, 0));
    if (!sized)
        return icon;
    DestroyIcon(icon);
    return sized;
}

} // namespace

CProgramIconLoader::CProgramIconLoader(HWND notifyWindow, UINT notifyMessage, int largeSide, int smallSide)
    : m_notifyWindow(notifyWindow), m_notifyMessage(notifyMessage), m_largeSide(largeSide), m_smallSide(smallSide)
{
    InitializeCriticalSection(&m_lock);
    // Auto-reset: a SetEvent that comes between the worker's look at the queue and its wait is
    // remembered, so that request is not missed.
    m_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_thread = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
}

CProgramIconLoader::~CProgramIconLoader()
{
    {
        Lock hold(m_lock);
        m_stop = true;
    }
    // Set after m_stop, so the woken thread sees the flag. An extraction under way is finished
    // first; pairs still queued are dropped.
    SetEvent(m_wake);
    if (m_thread) {
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
    }
    for (Icon& icon : m_ready)
        for (HICON handle : {icon.large, icon.small})
            if (handle)
                DestroyIcon(handle);
    CloseHandle(m_wake);
    DeleteCriticalSection(&m_lock);
}

void CProgramIconLoader::Request(const std::wstring& path, int index)
{
    {
        Lock hold(m_lock);
        // A pair stays in the set from here until Take, through queueing, extraction and waiting
        // in m_ready. Once taken it can be requested again.
        if (!m_outstanding.insert({path, index}).second)
            return;
        m_queue.push_back({path, index});
    }
    SetEvent(m_wake);
}

std::vector<CProgramIconLoader::Icon> CProgramIconLoader::Take()
{
    Lock hold(m_lock);
    std::vector<Icon> taken;
    taken.swap(m_ready);
    for (const Icon& icon : taken)
        m_outstanding.erase({icon.path, icon.index});
    // Cleared under the same lock as the swap, so an icon that arrives later posts a new notice.
    m_notified = false;
    return taken;
}

size_t CProgramIconLoader::Pending() const
{
    Lock hold(m_lock);
    return m_outstanding.size();
}

DWORD WINAPI CProgramIconLoader::ThreadMain(LPVOID self)
{
    static_cast<CProgramIconLoader*>(self)->Run();
    return 0;
}

void CProgramIconLoader::Run()
{
    for (;;) {
        std::pair<std::wstring, int> next;
        {
            Lock hold(m_lock);
            if (m_stop)
                return;
            if (!m_queue.empty()) {
                next = m_queue.front();
                m_queue.pop_front();
            }
        }
        if (next.first.empty()) {
            WaitForSingleObject(m_wake, INFINITE);
            continue;
        }
        Icon icon = Extract(next.first, next.second);
        bool notify = false;
        {
            Lock hold(m_lock);
            m_ready.push_back(icon);
            // One notice until the view takes what is ready.
            notify = !m_notified;
            m_notified = true;
        }
        if (notify)
            PostMessageW(m_notifyWindow, m_notifyMessage, 0, 0);
    }
}

CProgramIconLoader::Icon CProgramIconLoader::Extract(const std::wstring& path, int index) const
{
    Icon icon;
    icon.path = path;
    icon.index = index;
    // The empty result still reaches m_ready, so Take can remove the pair from m_outstanding.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return icon;
    HICON large = nullptr, small = nullptr;
    ExtractIconExW(path.c_str(), index, &large, &small, 1);
    if (!large && !small)
        return icon;
    // A copy, not the same handle twice, because large and small are resized and destroyed
    // separately.
    if (!large)
        large = CopyIcon(small);
    if (!small)
        small = CopyIcon(large);
    icon.large = Sized(large, m_largeSide);
    icon.small = Sized(small, m_smallSide);
    return icon;
}
