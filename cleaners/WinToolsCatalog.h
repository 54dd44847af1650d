// The Windows system tools that the Windows tools launcher offers: which
// program each one runs on which Windows version, with what arguments and
// icon, and the command line that starts it (.cpl files through control.exe,
// .msc files through mmc.exe).
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include <vector>

struct WinToolEntry {
    std::wstring title;
    std::wstring path;         // empty: the tool is not offered
    std::wstring arguments;
    std::wstring iconSource;   // empty: the program itself
    int descriptionText = 0;
    BYTE iconIndex = 0;
};

const int WinToolCount = 18;
const int WinToolFirstTitleText = 17400;

// What the catalogue depends on; CurrentWinToolsSystem gives the running one.
struct WinToolsSystem {
    std::wstring windowsFolder;       // GetWindowsDirectoryW
    std::wstring commonFilesFolder;   // CSIDL_PROGRAM_FILES_COMMON
    DWORD major = 0;
    DWORD minor = 0;
    std::function<bool(const std::wstring &)> exists;   // PathFileExistsW
};

// False when the Windows folder cannot be obtained.
bool CurrentWinToolsSystem(WinToolsSystem &out);

// The eighteen entries in their fixed order; a tool whose program does not
// exist on this system has an empty path. `text` gives language texts.
std::vector<WinToolEntry> BuildWinToolEntries(const WinToolsSystem &system,
                                              const std::function<std::wstring(int)> &text);

// The last entry whose title equals `title` ignoring case, or null.
const WinToolEntry *FindWinToolByTitle(const std::vector<WinToolEntry> &entries, const std::wstring &title);

struct WinToolCommand {
    std::wstring file;
    std::wstring parameters;
};

// The program and parameters that start the entry; false when it has no path.
bool BuildWinToolCommand(const WinToolEntry &entry, const std::wstring &windowsFolder, WinToolCommand &out);

// ShellExecuteExW "open" of the entry's command; false when nothing started.
bool LaunchWinTool(const WinToolEntry &entry, HWND owner);
