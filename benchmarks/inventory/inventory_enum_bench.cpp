// Fills the registry with 500 Uninstall entries (both views, plain and
// Windows Installer products with their UserData copies), then times the
// enumeration of installed programs, and the installed-programs view from the
// start of its load to its list filled (Details and Icons), against a raw
// RegEnumKeyExW / RegQueryValueExW walk that reads the same values of the
// same keys. Goal for the view: under 1 s and within 2x of the raw walk.
// Then 500 more entries show what each further program costs.
// The view is timed shown, as the user sees it (painting is part of the
// cost); with BENCH_HIDDEN=1 in the environment it is timed unshown.
#include "core/SettingsStore.h"
#include "core/RegistryPaths.h"
#include "inventory/CUninstallerDefDlg.h"
#include "inventory/InstalledPrograms.h"
#include "inventory/ProgramBatchRelay.h"
#include "shell/WorkerSignals.h"
#include "uninstall_entries.h"

#include <commctrl.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace bench;

const int EntryCount = 500;
const int Rounds = 9;
const int ViewRounds = 5;

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

// One run, in milliseconds.
template <typename Run> double Time(Run run)
{
    LARGE_INTEGER a, b;
    QueryPerformanceCounter(&a);
    run();
    QueryPerformanceCounter(&b);
    return Seconds(a, b) * 1000.0;
}

void Report(const char* what, double ms, double raw, size_t records)
{
    printf("%-40s %8.1f ms  %5.2fx raw  (%u records)\n", what, ms, ms / raw, static_cast<unsigned>(records));
}

// Dispatches messages until done; the thread sleeps between messages as a
// program's message loop does, and wakes when `wake` is set.
void PumpUntil(const std::function<bool()>& done, HANDLE wake = nullptr)
{
    MSG msg;
    while (!done()) {
        MsgWaitForMultipleObjects(wake ? 1 : 0, &wake, FALSE, 50, QS_ALLINPUT);
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
}

// The shown view from its creation (which starts the load) until the load
// has filled the control of the view type, dispatching messages meanwhile;
// then until the icons of the rows on screen have been extracted and drawn.
double TimeViewLoad(HWND parent, DWORD viewType, size_t& rows, double& iconsMs, int& images)
{
    WriteSettingDword(L"Uninstaller\\", L"ViewType", viewType);
    CUninstallerDefDlg view;
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    view.CreateTool(parent, 5021);
    ShowWindow(view.Handle(), SW_SHOW);
    // The load sets its control's idle event when it ends.
    const HANDLE loaded = WorkerIdleEvents[viewType == 2 ? IdleListFillers : IdleListLoader];
    PumpUntil([&] { return view.LoadCount() >= 1 && !view.IsLoading(); }, loaded);
    QueryPerformanceCounter(&end);
    const double ms = Seconds(start, end) * 1000.0;
    const HWND shown = viewType == 2 ? view.Grid().Handle() : view.List().Handle();
    PumpUntil([&] {
        UpdateWindow(shown);
        return view.PendingIcons() == 0;
    });
    UpdateWindow(shown);
    QueryPerformanceCounter(&end);
    iconsMs = Seconds(start, end) * 1000.0;
    rows = static_cast<size_t>(viewType == 2 ? view.Grid().GetItemCount() : view.List().GetItemCount());
    // The pictures the shown rows got (the shared default one included).
    const HIMAGELIST shownImages = reinterpret_cast<HIMAGELIST>(
        SendMessageW(shown, LVM_GETIMAGELIST, viewType == 2 ? LVSIL_SMALL : LVSIL_NORMAL, 0));
    images = shownImages ? ImageList_GetImageCount(shownImages) : 0;
    view.Destroy();
    return ms;
}

DWORD WINAPI SinkThread(LPVOID p)
{
    auto* args = static_cast<std::pair<HWND*, HANDLE>*>(p);
    *args->first = CreateWindowExW(0, L"STATIC", L"sink", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                   nullptr);
    SetEvent(args->second);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    DestroyWindow(*args->first);
    return 0;
}

// The enumeration sending its per-record messages to a window of another
// thread that does nothing with them (the cost of the messages alone), or
// through the view's relay, which hands them over in batches.
double TimeMessagesOnly(size_t& records, bool relayed)
{
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HWND sink = nullptr;
    DWORD threadId = 0;
    HANDLE thread = CreateThread(nullptr, 0, SinkThread, new std::pair<HWND*, HANDLE>(&sink, ready), 0, &threadId);
    WaitForSingleObject(ready, INFINITE);
    const double ms = Time([&] {
        InstalledProgramList list;
        if (relayed) {
            CProgramBatchRelay relay(sink);
            EnumInstalledPrograms(relay.Window(), list, FALSE);
            relay.Flush();
        } else {
            EnumInstalledPrograms(sink, list, FALSE);
        }
        records = list.size();
        DeleteProgramList(list);
    });
    PostThreadMessageW(threadId, WM_QUIT, 0, 0);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(ready);
    return ms;
}

} // namespace

int main()
{
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES | ICC_LISTVIEW_CLASSES | ICC_LINK_CLASS};
    InitCommonControlsEx(&icc);
    HWND parent = CreateWindowExW(0, L"STATIC", L"bench", WS_POPUP | (getenv("BENCH_HIDDEN") ? 0 : WS_VISIBLE), 0, 0,
                                  1000, 700, nullptr, nullptr, nullptr, nullptr);
    Fill(0, EntryCount);
    struct Mode
    {
        const char* name;
        DWORD fastLoad;
        BOOL quick;
        double best;
        size_t records;
    };
    Mode modes[] = {
        {"quick form (hunter lookup)", 0, TRUE, 1e9, 0},
        {"full reader, FastLoadMode 1", 1, FALSE, 1e9, 0},
        {"full reader, FastLoadMode 0", 0, FALSE, 1e9, 0},
    };
    // Rounds interleave the raw walk and every mode, so that a busy machine
    // slows all of them alike; the best round of each counts.
    int keys = 0;
    double raw = 1e9;
    for (int round = 0; round < Rounds; ++round) {
        raw = std::min(raw, Time([&] { keys = RawWalkAll(); }));
        for (Mode& mode : modes) {
            WriteSettingDword(L"Uninstaller\\", L"FastLoadMode", mode.fastLoad);
            mode.best = std::min(mode.best, Time([&] {
                InstalledProgramList list;
                EnumInstalledPrograms(nullptr, list, mode.quick);
                mode.records = list.size();
                DeleteProgramList(list);
            }));
        }
    }
    WriteSettingDword(L"Uninstaller\\", L"FastLoadMode", 0);
    struct ViewMode
    {
        const char* name;
        DWORD viewType;
        double best;
        size_t rows;
        double bestIcons;
        int images;
    } views[] = {{"view: load to grid filled (Details)", 2, 1e9, 0, 1e9, 0},
                 {"view: load to list filled (Icons)", 0, 1e9, 0, 1e9, 0}};
    double messagesOnly = 1e9, relayed = 1e9;
    size_t messageRecords = 0;
    for (int round = 0; round < 3; ++round) {
        messagesOnly = std::min(messagesOnly, TimeMessagesOnly(messageRecords, false));
        relayed = std::min(relayed, TimeMessagesOnly(messageRecords, true));
    }
    for (int round = 0; round < ViewRounds; ++round)
        for (ViewMode& view : views)
        {
            double icons = 0;
            view.best = std::min(view.best, TimeViewLoad(parent, view.viewType, view.rows, icons, view.images));
            view.bestIcons = std::min(view.bestIcons, icons);
        }
    printf("Uninstall entries filled: %d; keys walked: %d\n", EntryCount, keys);
    printf("each program's icon: a copy of %ls (%u icons in it)\n", IconSource().c_str(), IconsIn(IconSource()));
    printf("%-40s %8.1f ms\n", "raw RegEnumKeyExW/RegQueryValueExW walk", raw);
    for (const Mode& mode : modes)
        Report(mode.name, mode.best, raw, mode.records);
    Report("full reader, messages to another thread", messagesOnly, raw, messageRecords);
    Report("full reader, batches to another thread", relayed, raw, messageRecords);
    for (const ViewMode& view : views) {
        Report(view.name, view.best, raw, view.rows);
        Report("  ... and the shown rows' icons drawn", view.bestIcons, raw, view.rows);
        printf("%-40s %8d (the default one included)\n", "  pictures in the shown control's list", view.images);
    }
    // The cost of each further program: the view's time grows with the
    // rows as the raw walk grows with the keys, next to what both pay once.
    Fill(EntryCount, 2 * EntryCount);
    double raw2 = 1e9;
    for (int round = 0; round < Rounds; ++round)
        raw2 = std::min(raw2, Time([&] { RawWalkAll(); }));
    printf("\nTwice the entries: %d more\n", EntryCount);
    printf("%-40s %8.1f ms  (%.2f ms a further entry)\n", "raw walk", raw2, (raw2 - raw) / EntryCount);
    for (ViewMode& view : views) {
        double best = 1e9, icons = 0;
        size_t rows = 0;
        int images = 0;
        for (int round = 0; round < ViewRounds; ++round)
            best = std::min(best, TimeViewLoad(parent, view.viewType, rows, icons, images));
        printf("%-40s %8.1f ms  (%.2f ms a further row; %u rows)\n", view.name, best,
               (best - view.best) / EntryCount, static_cast<unsigned>(rows));
    }
    DestroyWindow(parent);
    return 0;
}
