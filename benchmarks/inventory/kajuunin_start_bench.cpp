// Fills the registry with 500 Uninstall entries (each program's icon a real
// file), then, five times, times a raw walk of the same keys, the start of a
// plain window program (Wine's own share of any start), and the real
// KajuUnin.exe from CreateProcess to each step the user sees: the main
// window shown, the installed-programs list shown, its first row, all 500
// rows, and the full records (icons, sizes, dates) shown, which the search box
// appearing marks. Prints the best and the median of each step with its ratio
// to the best raw walk (goal: all rows within 2x, and under 1 s native; from
// the list shown to the full records within 1.5x), then closes KajuUnin.
// Looking at KajuUnin's windows every few milliseconds is the measurement.
// KajuUnin runs with "Log Level" 3, and the start-up steps it logged at its
// last start are printed on the bench's clock.
//   kajuunin_start_bench.exe [path\to\KajuUnin.exe ...] (default: beside this one)
#include "core/LogFile.h"
#include "core/SettingsStore.h"
#include "uninstall_entries.h"

#include <commctrl.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int EntryCount = 500;
// KajuUnin is started this many times.
const int Starts = 5;
const DWORD GiveUpMs = 300000;
// How often the bench looks at KajuUnin's windows: the resolution of the
// figures.
const DWORD PollMs = 5;
// The view's two list controls: Icons and Details; the one shown counts.
const int ListIds[] = {5023, 5028};
// The view's search box: shown once the full records of the load are.
const int SearchId = 5022;

double NowMs()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return double(counter.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

struct Search
{
    DWORD pid;
    HWND found;
};

BOOL CALLBACK FindMainWindow(HWND hwnd, LPARAM p)
{
    auto* search = reinterpret_cast<Search*>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != search->pid || !IsWindowVisible(hwnd) || GetWindow(hwnd, GW_OWNER))
        return TRUE;
    search->found = hwnd;
    return FALSE;
}

BOOL CALLBACK FindShownList(HWND hwnd, LPARAM p)
{
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    const int id = GetDlgCtrlID(hwnd);
    if (lstrcmpiW(cls, WC_LISTVIEWW) != 0 || !IsWindowVisible(hwnd) ||
        std::find(std::begin(ListIds), std::end(ListIds), id) == std::end(ListIds))
        return TRUE;
    *reinterpret_cast<HWND*>(p) = hwnd;
    return FALSE;
}

HWND MainWindowOf(DWORD pid)
{
    Search search = {pid, nullptr};
    EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND ShownListOf(HWND main)
{
    HWND list = nullptr;
    EnumChildWindows(main, FindShownList, reinterpret_cast<LPARAM>(&list));
    return list;
}

// -1 while the list does not answer (busy, or gone).
int RowCount(HWND list)
{
    DWORD_PTR rows = 0;
    if (!SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 1000, &rows))
        return -1;
    return static_cast<int>(rows);
}

std::wstring DefaultProgram()
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"KajuUnin.exe";
}

// Milliseconds from the start to each step; negative when not reached.
struct Steps
{
    double mainShown = -1, listShown = -1, firstRow = -1, allRows = -1, complete = -1;
    int rows = 0;
    // Where KajuUnin's own clock starts (its process's creation time), in
    // milliseconds after the start of CreateProcess.
    double createdAt = 0;
};

ULONGLONG Ticks(const FILETIME& t)
{
    return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

Steps TimeStart(const std::wstring& program, PROCESS_INFORMATION& process)
{
    Steps steps;
    std::wstring command = L"\"" + program + L"\"";
    STARTUPINFOW startup = {sizeof(startup)};
    FILETIME startTime;
    GetSystemTimeAsFileTime(&startTime);
    const double start = NowMs();
    if (!CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        fprintf(stderr, "cannot start %ls (error %lu)\n", program.c_str(), GetLastError());
        return steps;
    }
    FILETIME created, exited, kernel, user;
    if (GetProcessTimes(process.hProcess, &created, &exited, &kernel, &user))
        steps.createdAt = (double(LONGLONG(Ticks(created) - Ticks(startTime)))) / 10000.0;
    HWND main = nullptr, list = nullptr, search = nullptr;
    // Each look costs KajuUnin's threads and the Wine server some work, so
    // it is made every PollMs only, and windows once found are kept.
    while (NowMs() - start < GiveUpMs && WaitForSingleObject(process.hProcess, PollMs) == WAIT_TIMEOUT) {
        if (!main && (main = MainWindowOf(process.dwProcessId)) != nullptr)
            steps.mainShown = NowMs() - start;
        if (main && !list && (list = ShownListOf(main)) != nullptr) {
            steps.listShown = NowMs() - start;
            // The search box sits beside the lists in the view, hidden
            // from the view's creation on.
            search = GetDlgItem(GetParent(list), SearchId);
        }
        if (!list)
            continue;
        steps.rows = std::max(steps.rows, RowCount(list));
        if (steps.rows > 0 && steps.firstRow < 0)
            steps.firstRow = NowMs() - start;
        if (steps.rows >= EntryCount && steps.allRows < 0)
            steps.allRows = NowMs() - start;
        if (steps.allRows >= 0 && search && IsWindowVisible(search) && IsWindowEnabled(search)) {
            steps.complete = NowMs() - start;
            break;
        }
    }
    return steps;
}

// Asks KajuUnin to close as the user would; ends it only if it does not.
void EndProgram(PROCESS_INFORMATION& process)
{
    if (HWND main = MainWindowOf(process.dwProcessId))
        PostMessageW(main, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
        fprintf(stderr, "KajuUnin did not close; ending it\n");
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// The start-up lines of KajuUnin's log, once it has ended (its writer has
// flushed them).
void PrintLoggedSteps(double createdAt)
{
    std::wstring folder;
    ResolveDataFolder(folder);
    FILE* log = _wfopen((folder + L"\\logFile.znlog").c_str(), L"r");
    printf("KajuUnin's log, start-up steps (ms since its process was created; from CreateProcess):\n");
    if (!log)
        return;
    // The log holds every start; the last one's steps are printed.
    std::vector<std::string> steps;
    char line[2048];
    while (fgets(line, sizeof(line), log))
        if (const char* step = strstr(line, "start-up: ")) {
            if (strstr(step, "logger started"))
                steps.clear();
            steps.push_back(step + 10);
        }
    fclose(log);
    for (std::string text : steps) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const size_t at = text.rfind(" at ");
        const double ms = at == std::string::npos ? -1 : atof(text.c_str() + at + 4);
        printf("  %-50s %8.1f ms\n", text.c_str(), ms < 0 ? -1 : ms + createdAt);
    }
}

// The bench started again with --plain-window: a program that shows one
// top-level window as soon as it runs, until it is closed. Its start is what
// Wine's process start and a first window cost, whatever the program does.
int PlainWindow()
{
    HWND window = CreateWindowExW(0, L"STATIC", L"plain window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                                  nullptr, nullptr, nullptr, nullptr);
    MSG msg;
    while (IsWindow(window) && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_CLOSE)
            break;
        DispatchMessageW(&msg);
    }
    return 0;
}

// From CreateProcess to the plain window shown, in ms.
double TimePlainWindow()
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --plain-window";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    const double start = NowMs();
    if (!CreateProcessW(self, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    double shown = -1;
    while (NowMs() - start < GiveUpMs && WaitForSingleObject(process.hProcess, PollMs) == WAIT_TIMEOUT)
        if (MainWindowOf(process.dwProcessId)) {
            shown = NowMs() - start;
            break;
        }
    EndProgram(process);
    return shown;
}

double Best(const std::vector<double>& values)
{
    double best = -1;
    for (double value : values)
        if (value >= 0 && (best < 0 || value < best))
            best = value;
    return best;
}

double Median(std::vector<double> values)
{
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void PrintSteps(const char* what, const std::vector<double>& values, double raw)
{
    const double best = Best(values), median = Median(values);
    if (best < 0) {
        printf("%-44s  not reached\n", what);
        return;
    }
    printf("%-44s %8.1f ms %6.2fx raw | median %8.1f ms %6.2fx raw |", what, best, best / raw, median,
           median / raw);
    for (double value : values)
        printf(" %.0f", value);
    printf("\n");
}

// What the starts of one KajuUnin.exe gave, a list per step.
struct StartFigures
{
    std::wstring program;
    std::vector<double> mains, lists, firsts, alls, completes, loads, fills;
    int rows = EntryCount;
    double createdAt = 0;

    void Add(const Steps& steps)
    {
        mains.push_back(steps.mainShown);
        lists.push_back(steps.listShown);
        firsts.push_back(steps.firstRow);
        alls.push_back(steps.allRows);
        completes.push_back(steps.complete);
        loads.push_back(steps.allRows >= 0 && steps.listShown >= 0 ? steps.allRows - steps.listShown : -1);
        fills.push_back(steps.complete >= 0 && steps.listShown >= 0 ? steps.complete - steps.listShown : -1);
        rows = std::min(rows, steps.rows);
        createdAt = steps.createdAt;
    }

    void Print(double raw) const
    {
        printf("%ls start-up, from CreateProcess:\n", program.c_str());
        PrintSteps("  main window shown", mains, raw);
        PrintSteps("  programs list shown", lists, raw);
        PrintSteps("  first row in the list", firsts, raw);
        PrintSteps("  list holds all entries (goal < 1 s, 2x)", alls, raw);
        PrintSteps("  full records shown (search box shown)", completes, raw);
        PrintSteps("  list shown to all entries", loads, raw);
        PrintSteps("  list shown to full records (goal 1.5x)", fills, raw);
        printf("%-44s %8d\n", "  rows seen (fewest of the starts)", rows);
    }
};

} // namespace

// kajuunin_start_bench.exe [KajuUnin.exe ...]: with several programs (an
// earlier build beside this one, say), each sample starts each of them in
// turn after the same raw walk.
int wmain(int argc, wchar_t** argv)
{
    if (argc > 1 && wcscmp(argv[1], L"--plain-window") == 0)
        return PlainWindow();
    std::vector<StartFigures> programs;
    for (int i = 1; i < argc; ++i)
        programs.push_back({argv[i]});
    if (programs.empty())
        programs.push_back({DefaultProgram()});
    bench::Fill(0, EntryCount);
    // The first walk reads the keys cold, as KajuUnin's first start does;
    // then each sample follows a raw walk, so that a busy machine slows both
    // alike, and the best of each counts (the median is shown beside it).
    int keys = 0;
    double coldRaw = NowMs();
    bench::RawWalkAll();
    coldRaw = NowMs() - coldRaw;
    WriteSettingDword(L"General\\", L"Log Level", LOG_LEVEL_INFO);
    std::vector<double> raws, plains;
    for (int sample = 0; sample < Starts; ++sample) {
        const double before = NowMs();
        keys = bench::RawWalkAll();
        raws.push_back(NowMs() - before);
        plains.push_back(TimePlainWindow());
        for (StartFigures& figures : programs) {
            PROCESS_INFORMATION process = {};
            const Steps steps = TimeStart(figures.program, process);
            if (process.hProcess)
                EndProgram(process);
            figures.Add(steps);
        }
    }
    const double raw = Best(raws);
    printf("Uninstall entries filled: %d; keys walked: %d; each program started %d times\n", EntryCount, keys,
           Starts);
    printf("%-44s %8.1f ms\n", "raw walk, first (cold)", coldRaw);
    printf("%-44s %8.1f ms | median %8.1f ms\n", "raw walk, best before a sample", raw, Median(raws));
    printf("best of the samples (each figure on its own), ratio to the best raw walk:\n");
    PrintSteps("  plain window program shown (Wine's start)", plains, raw);
    bool reached = true;
    for (const StartFigures& figures : programs) {
        figures.Print(raw);
        reached = reached && Best(figures.completes) >= 0 && figures.rows >= EntryCount;
    }
    printf("last start: KajuUnin's process created %.1f ms after CreateProcess began\n", programs.back().createdAt);
    PrintLoggedSteps(programs.back().createdAt);
    return reached ? 0 : 1;
}
