// CProgramBatchRelay: stands between the enumeration and the installed-
// programs view. The enumeration sends one message per record; across
// threads each of those costs a round trip through the window system, which
// under Wine costs more than reading the record. The relay is a window of
// the loader thread itself (its messages are plain calls), gathers the
// records and hands them to the view in batches, at most BatchAge
// milliseconds old so the list keeps growing while it loads.
#pragma once

#include "inventory/CInstalledAppData.h"

#include <windows.h>

#include <vector>

class CProgramBatchRelay
{
public:
    // Records gathered before a batch goes, and the age of its first record.
    static const size_t BatchSize = 64;
    static const DWORD BatchAge = 50;

    // Create on the thread that runs the enumeration; view gets the batches.
    // maxAge: INFINITE sends only full batches (and at the end).
    explicit CProgramBatchRelay(HWND view, DWORD maxAge = BatchAge);
    ~CProgramBatchRelay();
    CProgramBatchRelay(const CProgramBatchRelay&) = delete;
    CProgramBatchRelay& operator=(const CProgramBatchRelay&) = delete;

    // The window to hand to the enumeration (null when it could not be made).
    HWND Window() const { return m_window; }
    // Sends what is gathered (the enumeration has ended).
    void Flush();

private:
    static LRESULT CALLBACK RelayProc(HWND window, UINT msg, WPARAM w, LPARAM l);
    void Add(UINT kind, CInstalledAppData* record);
    void Remove(CInstalledAppData* record);

    HWND m_view;
    DWORD m_maxAge;
    HWND m_window = nullptr;
    UINT m_kind = 0;
    DWORD m_firstTick = 0;
    std::vector<CInstalledAppData*> m_pending;
};
