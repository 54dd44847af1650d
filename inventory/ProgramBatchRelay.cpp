/*
 * Collects record pointers from single messages and passes them to the view as one vector. A
 * message to the relay window reaches RelayProc, which finds the object through the window's user
 * data and calls Add or Remove. Flush sends the pending records synchronously, and runs before a
 * removal is passed on, so the view sees additions and removals in order.
 */
#include "inventory/ProgramBatchRelay.h"

#include "inventory/InventoryMessages.h"

#include <algorithm>

namespace {

const wchar_t RelayClass[] = L"KajuProgramBatchRelay";

void RegisterRelayClass(WNDPROC proc)
{
    WNDCLASSW cls = {};
    cls.lpfnWndProc = proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = RelayClass;
    RegisterClassW(&cls); // fails harmlessly when registered before
}

} // namespace

CProgramBatchRelay::CProgramBatchRelay(HWND view, DWORD maxAge) : m_view(view), m_maxAge(maxAge)
{
    RegisterRelayClass(RelayProc);
    m_window = CreateWindowExW(0, RelayClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                               nullptr);
    // Messages sent during CreateWindowExW come before this pointer is stored; RelayProc then
    // finds null and leaves them to DefWindowProcW.
    if (m_window)
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

CProgramBatchRelay::~CProgramBatchRelay()
{
    Flush();
    if (m_window)
        DestroyWindow(m_window);
}

LRESULT CALLBACK CProgramBatchRelay::RelayProc(HWND window, UINT msg, WPARAM w, LPARAM l)
{
    auto* relay = reinterpret_cast<CProgramBatchRelay*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (relay && (msg == UM_ADD_LIST_ITEM || msg == UM_ADD_GRID_ROW)) {
        relay->Add(msg, reinterpret_cast<CInstalledAppData*>(l));
        return 0;
    }
    if (relay && msg == UM_REMOVE_PROGRAM) {
        relay->Remove(reinterpret_cast<CInstalledAppData*>(l));
        return 0;
    }
    return DefWindowProcW(window, msg, w, l);
}

void CProgramBatchRelay::Add(UINT kind, CInstalledAppData* record)
{
    // A batch has one kind for all its records, so a change of kind sends the old ones first.
    if (!m_pending.empty() && kind != m_kind)
        Flush();
    if (m_pending.empty())
        m_firstTick = GetTickCount();
    m_kind = kind;
    m_pending.push_back(record);
    // Age is tested only when a record arrives: at 49 ms the batch waits, at 50 it goes. The
    // unsigned difference stays right when GetTickCount wraps.
    if (m_pending.size() >= BatchSize || (m_maxAge != INFINITE && GetTickCount() - m_firstTick >= m_maxAge))
        Flush();
}

// The record is deleted when this returns: a view that shows it lets go of
// it first, one it has not seen yet never sees it.
void CProgramBatchRelay::Remove(CInstalledAppData* record)
{
    auto waiting = std::find(m_pending.begin(), m_pending.end(), record);
    if (waiting != m_pending.end()) {
        m_pending.erase(waiting);
        return;
    }
    Flush();
    SendMessageW(m_view, UM_REMOVE_PROGRAM, 0, reinterpret_cast<LPARAM>(record));
}

void CProgramBatchRelay::Flush()
{
    if (m_pending.empty())
        return;
    // SendMessageW returns after the view has handled the batch, so the vector can be lent by
    // address and cleared afterwards.
    SendMessageW(m_view, UM_ADD_PROGRAM_BATCH, m_kind == UM_ADD_GRID_ROW ? 1 : 0,
                 reinterpret_cast<LPARAM>(&m_pending));
    m_pending.clear();
}
