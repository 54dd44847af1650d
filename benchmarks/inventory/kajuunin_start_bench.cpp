// Fills the registry with 500 Uninstall entries, times a raw walk of the same
// keys, then starts the real KajuUnin.exe and times, from CreateProcess, each
// step the user sees: the main window shown, the installed-programs list
// shown, its first row, and all 500 rows. Prints the figures and the ratio of
// the full start-up to the raw walk (goal: within 2x, and under 1 s native),
// then closes KajuUnin. Polling the list's row count is the measurement here.
// KajuUnin runs with "Log Level" 3, and the start-up steps it logs (with the
// milliseconds since its process was created) are printed too.
//   kajuunin_start_bench.exe [path\to\KajuUnin.exe] (default: beside this one)
#include "core/LogFile.h"
#include "core/SettingsStore.h"
#include "uninstall_entries.h"

#include <commctrl.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const int EntryCount = 500;
const int RawRounds = 5;
const DWORD GiveUpMs = 300000;
// The view's two list controls: Icons and Details; the one shown counts.
const int ListIds[] = {5023, 5028};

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
    double mainShown = -1, listShown = -1, firstRow = -1, allRows = -1;
    int rows = 0;
};

Steps TimeStart(const std::wstring& program, PROCESS_INFORMATION& process)
{
    Steps steps;
    std::wstring command = L"\"" + program + L"\"";
    STARTUPINFOW startup = {sizeof(startup)};
    const double start = NowMs();
    if (!CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        fprintf(stderr, "cannot start %ls (error %lu)\n", program.c_str(), GetLastError());
        return steps;
    }
    HWND main = nullptr, list = nullptr;
    while (NowMs() - start < GiveUpMs && WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
        if (!main && (main = MainWindowOf(process.dwProcessId)) != nullptr)
            steps.mainShown = NowMs() - start;
        if (main && !list && (list = ShownListOf(main)) != nullptr)
            steps.listShown = NowMs() - start;
        if (!list)
            continue;
        steps.rows = std::max(steps.rows, RowCount(list));
        if (steps.rows > 0 && steps.firstRow < 0)
            steps.firstRow = NowMs() - start;
        if (steps.rows >= EntryCount) {
            steps.allRows = NowMs() - start;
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
void PrintLoggedSteps()
{
    std::wstring folder;
    ResolveDataFolder(folder);
    FILE* log = _wfopen((folder + L"\\logFile.znlog").c_str(), L"r");
    printf("KajuUnin's log, start-up steps (ms since its process was created):\n");
    if (!log)
        return;
    char line[2048];
    while (fgets(line, sizeof(line), log))
        if (const char* step = strstr(line, "start-up: "))
            printf("  %s", step + 10);
    fclose(log);
}

void PrintStep(const char* what, double ms, double raw)
{
    if (ms < 0)
        printf("%-40s  not reached\n", what);
    else
        printf("%-40s %8.1f ms  %6.2fx raw\n", what, ms, ms / raw);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring program = argc > 1 ? argv[1] : DefaultProgram();
    bench::Fill(0, EntryCount);
    // The first walk reads the keys cold, as KajuUnin's first start does;
    // the best of the following ones is the baseline.
    int keys = 0;
    double coldRaw = 0, raw = 1e9;
    for (int round = 0; round <= RawRounds; ++round) {
        const double start = NowMs();
        keys = bench::RawWalkAll();
        const double ms = NowMs() - start;
        if (round == 0)
            coldRaw = ms;
        else
            raw = std::min(raw, ms);
    }
    WriteSettingDword(L"General\\", L"Log Level", LOG_LEVEL_INFO);
    PROCESS_INFORMATION process = {};
    const Steps steps = TimeStart(program, process);
    if (process.hProcess)
        EndProgram(process);
    printf("Uninstall entries filled: %d; keys walked: %d\n", EntryCount, keys);
    printf("%-40s %8.1f ms\n", "raw walk, first (cold)", coldRaw);
    printf("%-40s %8.1f ms\n", "raw walk, best of the next", raw);
    printf("KajuUnin.exe start-up, from CreateProcess:\n");
    PrintStep("  main window shown", steps.mainShown, raw);
    PrintStep("  programs list shown", steps.listShown, raw);
    PrintStep("  first row in the list", steps.firstRow, raw);
    PrintStep("  list holds all entries", steps.allRows, raw);
    printf("%-40s %8d\n", "  rows seen", steps.rows);
    if (steps.allRows >= 0 && steps.listShown >= 0)
        printf("%-40s %8.1f ms  %6.2fx raw\n", "  list shown to filled (the load)", steps.allRows - steps.listShown,
               (steps.allRows - steps.listShown) / raw);
    PrintLoggedSteps();
    return steps.allRows >= 0 ? 0 : 1;
}
