#include "inventory/ProgramListModel.h"

#include "core/LogFile.h"
#include "inventory/InstalledPrograms.h"
#include "inventory/InventoryMessages.h"
#include "inventory/InventorySignals.h"
#include "inventory/ProgramListRules.h"
#include "inventory/ProgramsRefresh.h"
#include "shell/WorkerSignals.h"

namespace {

const wchar_t ProgressClass[] = L"KajuProgramListProgress";

HWND CreateProgressWindow(void* model, WNDPROC proc)
{
    WNDCLASSW cls = {};
    cls.lpfnWndProc = proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = ProgressClass;
    RegisterClassW(&cls);
    HWND window = CreateWindowExW(0, ProgressClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
    if (window)
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(model));
    return window;
}

// Copies of the records read so far: the running enumeration may still
// delete one of its own records (duplicate folding).
ProgramSnapshotPtr CopyOf(const InstalledProgramList& list, int load)
{
    auto snapshot = std::make_shared<ProgramListSnapshot>();
    snapshot->load = load;
    snapshot->complete = false;
    snapshot->records.reserve(list.size());
    for (const CInstalledAppData* record : list)
        if (record)
            snapshot->records.push_back(std::make_shared<const CInstalledAppData>(*record));
    return snapshot;
}

// The snapshot takes the records over: a finished list, or a whole quick one.
ProgramSnapshotPtr Adopt(InstalledProgramList& list, int load, bool complete = true)
{
    auto snapshot = std::make_shared<ProgramListSnapshot>();
    snapshot->load = load;
    snapshot->complete = complete;
    snapshot->records.reserve(list.size());
    for (CInstalledAppData* record : list)
        if (record)
            snapshot->records.push_back(std::shared_ptr<const CInstalledAppData>(record));
    list.clear();
    return snapshot;
}

// The quick list read before the model: started once, taken once.
struct Prefetch
{
    HANDLE thread = nullptr;
    InstalledProgramList list;
};
Prefetch* PendingPrefetch = nullptr;

DWORD WINAPI PrefetchMain(LPVOID prefetch)
{
    ListInstalledProgramsQuickly(static_cast<Prefetch*>(prefetch)->list);
    LogStartupStep(L"programs quick list read ahead");
    return 0;
}

// The prefetched list, once read; false when none was started.
bool TakePrefetchedList(InstalledProgramList& list)
{
    Prefetch* prefetch = static_cast<Prefetch*>(InterlockedExchangePointer(
        reinterpret_cast<PVOID*>(&PendingPrefetch), nullptr));
    if (!prefetch)
        return false;
    WaitForSingleObject(prefetch->thread, INFINITE);
    CloseHandle(prefetch->thread);
    list.swap(prefetch->list);
    delete prefetch;
    return true;
}

} // namespace

void StartProgramListPrefetch()
{
    if (PendingPrefetch)
        return;
    // As for the model: a view about to open is not stopped by the last one.
    ResetEvent(ProgramsViewStopEvent);
    auto* prefetch = new Prefetch;
    prefetch->thread = CreateThread(nullptr, 0, PrefetchMain, prefetch, 0, nullptr);
    if (!prefetch->thread) {
        delete prefetch;
        return;
    }
    PendingPrefetch = prefetch;
}

void WaitForProgramListPrefetch()
{
    if (Prefetch* prefetch = PendingPrefetch)
        WaitForSingleObject(prefetch->thread, INFINITE);
}

std::wstring ProgramKeyOf(const CInstalledAppData& record)
{
    return record.m_strRootName + L"\\" + record.m_strKeyPath + (record.m_b64Bit ? L"|64" : L"|32");
}

void SelectShownRecords(const ProgramListSnapshot& snapshot, DWORD showSystemUpdates, DWORD showSystemComponents,
                        const std::wstring& search, int searchBy, CProgramRows& rows, int& visible)
{
    visible = 0;
    for (const auto& record : snapshot.records) {
        if (!IsProgramVisible(*record, showSystemUpdates, showSystemComponents))
            continue;
        ++visible;
        if (MatchesProgramSearch(*record, search, searchBy))
            rows.Append(record.get());
    }
}

std::vector<const CInstalledAppData*> FindRelatedPrograms(const CInstalledAppData& program,
                                                          const ProgramListSnapshot& snapshot)
{
    InstalledProgramList listed;
    for (const auto& record : snapshot.records)
        listed.push_back(const_cast<CInstalledAppData*>(record.get()));
    return FindRelatedPrograms(program, listed);
}

CProgramListModel::CProgramListModel(HWND window, UINT readyMessage) : m_window(window), m_readyMessage(readyMessage)
{
    InitializeCriticalSection(&m_lock);
    ResetEvent(ProgramsViewStopEvent);
    // Requests made before this view existed were for a list it reads anyway.
    ResetEvent(ProgramsRefreshWanted);
    ResetEvent(ProgramsRefreshTrigger);
}

CProgramListModel::~CProgramListModel()
{
    SetEvent(ProgramsViewStopEvent);
    for (HANDLE thread : {m_loader, m_watcher})
        if (thread) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
    // Started by the loader, which has ended.
    if (m_quickReader) {
        WaitForSingleObject(m_quickReader, INFINITE);
        CloseHandle(m_quickReader);
    }
    DeleteCriticalSection(&m_lock);
}

void CProgramListModel::Start()
{
    // Counted from now, so the frame never sees a gap before the first load.
    m_loading = true;
    InterlockedIncrement(&ListLoadingInProgress);
    ResetEvent(WorkerIdleEvents[IdleListLoader]);
    ResetEvent(WorkerIdleEvents[IdleListRefresher]);
    m_loader = CreateThread(nullptr, 0, LoaderMain, this, 0, nullptr);
    m_watcher = CreateThread(nullptr, 0, WatcherMain, this, 0, nullptr);
}

ProgramSnapshotPtr CProgramListModel::Take()
{
    EnterCriticalSection(&m_lock);
    ProgramSnapshotPtr snapshot = std::move(m_ready);
    m_ready.reset();
    LeaveCriticalSection(&m_lock);
    return snapshot;
}

void CProgramListModel::Publish(ProgramSnapshotPtr snapshot)
{
    EnterCriticalSection(&m_lock);
    // A finished load is never replaced by progress of a later one.
    const bool keep = m_ready && m_ready->complete && !snapshot->complete;
    if (!keep)
        m_ready = std::move(snapshot);
    LeaveCriticalSection(&m_lock);
    if (!keep)
        PostMessageW(m_window, m_readyMessage, 0, 0);
}

DWORD WINAPI CProgramListModel::LoaderMain(LPVOID self)
{
    auto* model = static_cast<CProgramListModel*>(self);
    model->LoadOnce();
    // Loads follow one another on this thread, so two never overlap.
    RunRefreshLoop(ProgramsViewStopEvent, [model] {
        if (IsInventoryStopRequested())
            return true;
        model->m_loading = true;
        InterlockedIncrement(&ListLoadingInProgress);
        ResetEvent(WorkerIdleEvents[IdleListLoader]);
        model->LoadOnce();
        return true;
    });
    SetEvent(WorkerIdleEvents[IdleListRefresher]);
    return 0;
}

DWORD WINAPI CProgramListModel::WatcherMain(LPVOID)
{
    ResetEvent(WorkerIdleEvents[IdleUninstallKeyWatcher]);
    RunUninstallKeyWatcher(ProgramsViewStopEvent);
    SetEvent(WorkerIdleEvents[IdleUninstallKeyWatcher]);
    return 0;
}

DWORD WINAPI CProgramListModel::QuickReaderMain(LPVOID self)
{
    static_cast<CProgramListModel*>(self)->PublishQuickList();
    return 0;
}

// The first load shows every program at once, from a quick read of the keys
// (names, versions, commands); the full read then adds icons, sizes, dates and
// guessed folders, and its snapshot replaces this one.
void CProgramListModel::PublishQuickList()
{
    InstalledProgramList quick;
    if (!TakePrefetchedList(quick))
        ListInstalledProgramsQuickly(quick);
    if (IsInventoryStopRequested()) {
        DeleteProgramList(quick);
        return;
    }
    Publish(Adopt(quick, 1, false));
    LogStartupStep(L"programs quick list published");
}

// Runs with m_loading set and the load counted in ListLoadingInProgress.
void CProgramListModel::LoadOnce()
{
    // The quick list of the first load is read beside the full read (Wine's
    // server answers both threads at once), so neither waits for the other.
    if (m_loadCount.load() == 0 && !m_quickReader) {
        m_quickReader = CreateThread(nullptr, 0, QuickReaderMain, this, 0, nullptr);
        if (!m_quickReader)
            PublishQuickList();
    }
    InstalledProgramList list;
    m_reading = &list;
    m_progressShownAt = GetTickCount();
    // The enumeration tells a window of this thread about each record (plain
    // calls): a slow load shows what it has read every ProgressInterval.
    HWND progress = CreateProgressWindow(this, ProgressProc);
    LogStartupStep(L"programs load begins");
    EnumInstalledPrograms(progress, list, FALSE);
    LogStartupStep(L"programs enumerated");
    if (progress)
        DestroyWindow(progress);
    m_reading = nullptr;
    // The quick list goes first: the full one never waits long for it.
    if (m_quickReader && m_loadCount.load() == 0)
        WaitForSingleObject(m_quickReader, INFINITE);
    if (IsInventoryStopRequested()) {
        DeleteProgramList(list);
    } else {
        const int load = m_loadCount.load() + 1;
        ProgramSnapshotPtr snapshot = Adopt(list, load);
        m_loadCount = load;
        m_loading = false;
        Publish(std::move(snapshot));
        LogStartupStep(L"programs load published");
    }
    m_loading = false;
    InterlockedDecrement(&ListLoadingInProgress);
    SetEvent(WorkerIdleEvents[IdleListLoader]);
}

// Only the first load shows its progress, and only when no quick list stands
// for it: a reload keeps the whole list on screen until the new one is
// complete.
void CProgramListModel::OnRecordRead()
{
    if (!m_reading || m_loadCount.load() > 0 || m_quickReader || GetTickCount() - m_progressShownAt < ProgressInterval)
        return;
    m_progressShownAt = GetTickCount();
    Publish(CopyOf(*m_reading, m_loadCount.load() + 1));
}

LRESULT CALLBACK CProgramListModel::ProgressProc(HWND window, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == UM_ADD_LIST_ITEM || msg == UM_ADD_GRID_ROW) {
        if (auto* model = reinterpret_cast<CProgramListModel*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            model->OnRecordRead();
        return 0;
    }
    return DefWindowProcW(window, msg, w, l);
}
