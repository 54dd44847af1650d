/*
 * Turns the raw command line into a LaunchOptions record in two passes that share nothing but that
 * record. The first searches the unsplit text for switch names and sets the interactive and
 * import-log flags. The second walks the split arguments and sets the mode, the hunter flag, the
 * forced folder and the hand-over files.
 */
#include "shell/LaunchOptions.h"
#include <windows.h>
#include <shellapi.h>

void PreScanCommandLine(const std::wstring &raw, LaunchOptions &options)
{
    options.interactive = true;
    for (const wchar_t *job : {L"/update", L"/leftovers", L"/settings", L"/continue"})
        if (raw.find(job) != std::wstring::npos)
            options.interactive = false;
    size_t implog = raw.find(L"/implog");
    options.importLogAsked = implog != std::wstring::npos && implog > 0;
}

void ParseLaunchArguments(const std::vector<std::wstring> &args, LaunchOptions &options)
{
    auto is = [](const std::wstring &arg, const wchar_t *name) { return _wcsicmp(arg.c_str(), name) == 0; };
    const size_t count = args.size();
    for (size_t i = 1; i < count; ++i) {
        const std::wstring &arg = args[i];
        if (is(arg, L"/update")) {
            options.mode = LaunchMode::Update;
        } else if (is(arg, L"/leftovers")) {
            // Three file paths must follow the switch itself.
            if (count >= 5 && i + 3 < count) {
                // With five arguments and the switch at i = 1, i + 3 = 4 is still in range; with
                // four, the mode stays unchanged.
                options.mode = LaunchMode::Leftovers;
                for (int f = 0; f < 3; ++f)
                    options.handOverFiles[f] = args[++i];
                // The three paths are already consumed, so none is tested as a switch.
                continue;
            }
        } else if (is(arg, L"/continue")) {
            options.mode = LaunchMode::Continue;
        } else if (is(arg, L"/settings")) {
            options.mode = LaunchMode::Settings;
        }
        if (is(arg, L"/hunter")) {
            options.hunter = true;
            // Ends the parse: later arguments are ignored, a mode set earlier stays.
            break;
        }
        if (is(arg, L"/forcedfolder")) {
            if (i + 1 < count) {
                options.forcedFolder = args[i + 1] + L"\\";
                options.forcedFolderSet = true;
            }
            break;
        }
    }
}

std::vector<std::wstring> SplitCommandLine(const std::wstring &raw)
{
    std::vector<std::wstring> args;
    int count = 0;
    LPWSTR *argv = CommandLineToArgvW(raw.c_str(), &count);
    // An empty list leaves the parse loop nothing to do, so the defaults remain.
    if (!argv)
        return args;
    for (int i = 0; i < count; ++i)
        args.emplace_back(argv[i]);
    // The strings are copied by now; one call frees the whole block.
    LocalFree(argv);
    return args;
}

LaunchOptions ParseCommandLine(const std::wstring &raw)
{
    LaunchOptions options;
    PreScanCommandLine(raw, options);
    ParseLaunchArguments(SplitCommandLine(raw), options);
    return options;
}
