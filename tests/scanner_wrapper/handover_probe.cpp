// Stands in for KajuUnin at a "/leftovers" start: takes its command line
// apart as KajuUnin does, reads the three hand-over files with the readers
// KajuUnin uses and writes back what it read, into the folder named by
// KAJU_PROBE_OUT: args.txt (the mode and the three paths, UTF-16LE lines)
// and a.out, b.out, c.out (record, tree and path list stored again). Then it
// sets the event that the test waits for.
#include <windows.h>

#include <string>
#include <vector>

#include "scanner/HandOverFiles.h"
#include "scanner/LeftoverSummaryFile.h"
#include "scanner/ZNRegTree.h"
#include "shell/LaunchOptions.h"

namespace {

void WriteText(const std::wstring& path, const std::wstring& text)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
}

} // namespace

int wmain()
{
    wchar_t out[MAX_PATH] = {};
    GetEnvironmentVariableW(L"KAJU_PROBE_OUT", out, MAX_PATH);
    const std::wstring folder = out;
    const LaunchOptions options = ParseCommandLine(GetCommandLineW());

    std::wstring report = options.mode == LaunchMode::Leftovers ? L"leftovers\n" : L"other\n";
    for (const std::wstring& file : options.handOverFiles)
        report += file + L"\n";

    CInstalledAppData record;
    if (ReadLeftoverSummaryFile(options.handOverFiles[0].c_str(), record) == LeftoverSummaryResult::Ok)
        WriteLeftoverSummaryFile((folder + L"\\a.out").c_str(), record);
    ZNRegTree tree;
    if (tree.LoadFromFile(options.handOverFiles[1].c_str()))
        tree.SaveToFile((folder + L"\\b.out").c_str());
    std::vector<std::wstring> paths;
    if (LoadFoundPathsFile(options.handOverFiles[2].c_str(), paths))
        SaveFoundPathsFile((folder + L"\\c.out").c_str(), paths);
    WriteText(folder + L"\\args.txt", report);

    HANDLE done = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"KajuHandOverProbeDone");
    if (done)
    {
        SetEvent(done);
        CloseHandle(done);
    }
    return 0;
}
