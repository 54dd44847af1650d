// LaunchOptions: what KajuUnin's command line asks for. The raw line is
// pre-scanned (case-sensitive substrings) to tell an interactive start from a
// one-job start; the arguments then choose the mode (case-insensitive).
#pragma once
#include <string>
#include <vector>

enum class LaunchMode { Normal, Settings, Leftovers, Update, Continue };

struct LaunchOptions {
    // Pre-scan of the raw command line.
    bool interactive = true;      // none of /update, /leftovers, /settings, /continue
    bool importLogAsked = false;  // "/implog" after the first character
    // Argument parse.
    LaunchMode mode = LaunchMode::Normal;
    bool hunter = false;
    bool forcedFolderSet = false;
    std::wstring forcedFolder;    // with a trailing backslash
    std::wstring handOverFiles[3];  // "/leftovers": record, registry tree, found paths
};

// Fills the pre-scan fields from the raw command line (program path included).
void PreScanCommandLine(const std::wstring &raw, LaunchOptions &options);
// Fills the mode and flags from the split arguments (argument 0 = program).
void ParseLaunchArguments(const std::vector<std::wstring> &args, LaunchOptions &options);
// CommandLineToArgvW: quoted arguments may hold blanks.
std::vector<std::wstring> SplitCommandLine(const std::wstring &raw);
// Both steps on one raw command line.
LaunchOptions ParseCommandLine(const std::wstring &raw);
