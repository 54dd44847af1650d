// The leftover scan's protected-folder rules: which folders a scan may
// offer at all.
#pragma once

#include <string>
#include <vector>

// Rows of the scan's known-folder table, in the order the table is filled.
enum KnownFolder : int
{
    KF_COMMON_PROGRAM_FILES,
    KF_WINDOWS,
    KF_PROGRAM_FILES,
    KF_DOCUMENTS,
    KF_STARTMENU_PROGRAMS,
    KF_STARTMENU,
    KF_DESKTOP,
    KF_COMMON_STARTMENU,
    KF_COMMON_STARTMENU_PROGRAMS,
    KF_COMMON_DESKTOP,
    KF_LOCAL_APPDATA,
    KF_COMMON_APPDATA,
    KF_APPDATA,
    KF_COMMON_DOCUMENTS,
    KF_CONTROLS,
    KF_PROFILE,
    KF_COMMON_STARTUP,
    KF_STARTUP,
    KF_MUSIC,
    KF_VIDEOS,
    KF_PICTURES,
    KF_COMMON_TEMPLATES,
    KF_COMMON_MUSIC,
    KF_COMMON_PICTURES,
    KF_COMMON_VIDEOS,
    KF_RESOURCES,
    KF_COMMON_FAVORITES,
    KF_FAVORITES,
    KF_PROGRAM_FILES_X86,
    KF_COMMON_PROGRAM_FILES_X86,
    KF_SYSTEM_X86,
    KF_COUNT
};

// The shell-folder constant of each known-folder row.
extern const int KnownFolderCsidl[KF_COUNT];

// What a scan's folder rules read: its known folders and drives, fixed
// before its stages start, and the flags of the scanned program.
struct ScanFolderRules
{
    const std::wstring* knownFolders = nullptr; // KF_COUNT rows
    const std::vector<std::wstring>* driveLetters = nullptr;
    std::wstring nativeProgramFiles;
    std::wstring nativeCommonFiles;
    bool advancedMode = false;
    bool windowsFolderAllowed = false;
    bool windowsApp = false;
    // What the rules read from the system, when the caller has read it once
    // for a whole scan (see below); read afresh for each path when absent.
    const std::vector<std::wstring>* folderExclusions = nullptr;
    const std::wstring* downloadsFolder = nullptr;
};

// KajuUnin's active folder-exclusion rows (empty in KajuUninHelper), and
// KajuUninHelper's Downloads folder (empty in KajuUnin).
std::vector<std::wstring> ScanFolderExclusions();
std::wstring ScanDownloadsFolder();

// The folder on its own drive first, then on every other listed drive.
void ExpandFolderToDrives(const std::wstring& folder, const std::vector<std::wstring>& driveLetters,
                          std::vector<std::wstring>& out);
// TRUE when the normalised path meets one of the scan's protected-folder
// rules: the scan must not offer it.
bool MeetsScanFolderRule(const std::wstring& path, const ScanFolderRules& rules);

// TRUE when the deletion guard keeps the folder from a scan whole, in any
// spelling: a protected folder itself (a known folder, a profile, ProgramData,
// the Windows folder, ...), one that holds a protected folder, or another
// user's profile. Such a folder is no program folder to list. A folder below
// the Windows folder counts only when the scanned program may not have one
// there (windowsFolderAllowed).
bool IsGuardKeptFolder(const std::wstring& path, bool windowsFolderAllowed);
