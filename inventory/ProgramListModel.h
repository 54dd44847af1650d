// CProgramListModel: the installed-programs list without a window. It loads
// the list on a thread of its own, reloads it whenever the Uninstall keys
// change or a reload is asked for (RequestProgramsRefresh), and hands every
// result to the view as a new immutable snapshot: it posts readyMessage to
// the view's window, which then takes the newest snapshot on its own thread.
// The model never touches a control; records live as long as any snapshot
// that holds them, so a view may keep showing an old snapshot while the next
// one is read.
#pragma once

#include "inventory/CInstalledAppData.h"
#include "inventory/ProgramRows.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

struct ProgramListSnapshot
{
    std::vector<std::shared_ptr<const CInstalledAppData>> records;
    // The number of the load it comes from (the first load is 1).
    int load = 0;
    // False while the load still runs: the records read so far.
    bool complete = true;
};
using ProgramSnapshotPtr = std::shared_ptr<const ProgramListSnapshot>;

// What names one program across reloads: its root, key path and registry view.
std::wstring ProgramKeyOf(const CInstalledAppData& record);

// The snapshot's records a view shows, in the snapshot's order: those visible
// under the two settings that match the search (ProgramListRules) go to
// rows; visible receives how many are visible, whatever the search.
void SelectShownRecords(const ProgramListSnapshot& snapshot, DWORD showSystemUpdates, DWORD showSystemComponents,
                        const std::wstring& search, int searchBy, CProgramRows& rows, int& visible);
// FindRelatedPrograms (ProgramListRules) over the snapshot's records.
std::vector<const CInstalledAppData*> FindRelatedPrograms(const CInstalledAppData& program,
                                                          const ProgramListSnapshot& snapshot);

// Starts the quick read of the installed programs on a thread of its own
// before any view exists (KajuUnin does so as it starts, when its first
// window is the programs view, so that the read runs while the window is
// made); the first model to load shows that list instead of reading again,
// and its full read follows as always.
void StartProgramListPrefetch();
// Waits until a started prefetch has read its list.
void WaitForProgramListPrefetch();

class CProgramListModel
{
public:
    // A first load running longer than this shows its records read so far
    // when no quick list stands for them (its reader could not start).
    static const DWORD ProgressInterval = 250;

    CProgramListModel(HWND window, UINT readyMessage);
    // Stops and waits for the model's threads; they never wait for the view.
    ~CProgramListModel();
    CProgramListModel(const CProgramListModel&) = delete;
    CProgramListModel& operator=(const CProgramListModel&) = delete;

    // Starts the first load, then the refresher and the Uninstall-key watcher.
    void Start();
    // The newest snapshot not taken yet; null when there is none.
    ProgramSnapshotPtr Take();
    bool IsLoading() const { return m_loading.load(); }
    // Loads completed so far.
    int LoadCount() const { return m_loadCount.load(); }

private:
    static DWORD WINAPI LoaderMain(LPVOID self);
    static DWORD WINAPI WatcherMain(LPVOID self);
    static DWORD WINAPI QuickReaderMain(LPVOID self);
    static LRESULT CALLBACK ProgressProc(HWND window, UINT msg, WPARAM w, LPARAM l);
    void LoadOnce();
    void PublishQuickList();
    void OnRecordRead();
    void Publish(ProgramSnapshotPtr snapshot);

    HWND m_window;
    UINT m_readyMessage;
    HANDLE m_loader = nullptr;
    HANDLE m_watcher = nullptr;
    // Reads and publishes the first load's quick list.
    HANDLE m_quickReader = nullptr;
    CRITICAL_SECTION m_lock;
    ProgramSnapshotPtr m_ready;
    std::atomic<bool> m_loading{false};
    std::atomic<int> m_loadCount{0};
    // The list the running load fills, and when it last showed progress.
    InstalledProgramList* m_reading = nullptr;
    DWORD m_progressShownAt = 0;
};
