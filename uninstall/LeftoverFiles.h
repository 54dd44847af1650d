// What the leftover files page and its deleting dialogs do that needs no
// window: check propagation between listed folders and their contents (by
// whole path components), the folder list kept deepest first, and the two
// deletion runs (to the Recycle Bin, or files for good with the folders
// given back).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// TRUE when path lies below folder: folder is a leading run of whole
// components of path (case-insensitive), not the path itself.
bool IsPathBelow(const std::wstring& folder, const std::wstring& path);

// One row of the files grid as the propagation sees it.
struct FileCheckRow
{
    std::wstring path;
    bool folder = false;
    bool checked = false;
};
// After the user set row's check to its present state: a checked folder
// checks everything below it; an unchecked row unchecks everything below
// it (folders) and every listed folder above it.
void PropagateFileCheck(std::vector<FileCheckRow>& rows, size_t row);

struct FolderRecord
{
    std::wstring path;
    int depth = 0;
};
// Before the first record whose depth is smaller than or equal to its own.
void InsertPathByDepth(std::vector<FolderRecord>& folders, const FolderRecord& record);

// How a deletion run reports each path before it works on it.
using DeleteProgress = std::function<void(const std::wstring& path)>;
// The shell's delete of one path; to the Recycle Bin when toBin.
BOOL ShellDeletePath(const std::wstring& path, bool toBin);
// A program file (".exe", exact case) whose process runs: with
// Uninstaller\"StopRunExe" set the process is ended and the deletion tried
// once more after a second. TRUE when that deletion succeeded.
BOOL RetryDeleteAfterStoppingExe(const std::wstring& path, bool toBin);
// Uninstaller\"DelToBin" (default 1, written when missing).
bool ReadLeftoverDeleteToBin();

// Every path to the shell (folders whole); failed files retried and else
// scheduled for the next restart; failed folders retried once after the
// loop and else scheduled, unless cancelled.
void DeletePathsToBin(const std::vector<std::wstring>& paths, HANDLE cancel, const DeleteProgress& progress,
                      int& restartNeeded);
// Files deleted, folders handed back deepest first.
void DeleteFilesKeepFolders(const std::vector<std::wstring>& paths, HANDLE cancel, const DeleteProgress& progress,
                            std::vector<FolderRecord>& folders, int& restartNeeded);
// The handed-back folders, deepest first: removed when empty, else tried once
// more and scheduled for removal at the next restart. The list is emptied.
void RemoveHandedBackFolders(std::vector<FolderRecord>& folders, int& restartNeeded);
// Schedules the path for deletion at the next restart.
BOOL ScheduleDeleteAtRestart(const std::wstring& path);
