// What the leftover files page and its deleting dialogs do that needs no
// window: check propagation between listed folders and their contents (by
// whole path components), the folder list kept deepest first, and the two
// deletion runs (to the Recycle Bin, or files for good with the folders
// given back).
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/deletion/DeletionGuard.h"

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

// What became of the rows a user chose to delete on one page: each row once,
// whatever it took (a folder deleted whole takes its listed files with it; a
// folder scheduled for the restart schedules files no row lists).
struct DeleteOutcomes
{
    int removed = 0;
    int protectedItems = 0;    // refused by the deletion guard, left alone
    int waitingForRestart = 0;
    int notDeleted = 0;        // still there for another reason
};

// What deleting runs did: paths removed, paths waiting for the next
// restart, and the items the deletion guard refused (left alone); and what
// the rows of each page came to.
struct DeleteReport
{
    std::atomic<int> removed{0};
    std::atomic<int> waitingForRestart{0};
    RefusedItems refused;
    DeleteOutcomes registryRows;
    DeleteOutcomes fileRows;

    // A path the runs scheduled for the next restart, a folder perhaps with
    // all it holds; the runs' workers add them.
    void AddScheduled(const std::wstring& path, bool withContent);
    // TRUE for such a path and for a path below a folder scheduled with its
    // content.
    bool IsScheduled(const std::wstring& path) const;

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<std::wstring, bool>> m_scheduled;
};

// Adds to the report's file rows what became of each of the paths (the rows
// chosen for deletion), after the runs: refused by the guard, gone, waiting
// for the restart, or still there.
void CountFileRowOutcomes(const std::vector<std::wstring>& rowPaths, DeleteReport& report);
// Each page's rows, registry then files:
// "Registry items removed: 1. Protected, not deleted: 1.\n"
// "Files and folders removed: 3. Protected, not deleted: 1. Waiting for restart: 2."
// A page none of whose rows was deleted has no line; "Not deleted: n" follows
// when rows stayed for another reason.
std::wstring DeleteSummaryLine(const DeleteReport& report);
// TRUE when the summary tells of what the guard kept or what waits for the
// restart (rows the system would not delete stay checked on their page).
bool DeleteLeftSomething(const DeleteReport& report);

// Every path the guard allows to the shell (folders whole, after every link
// inside them was removed as a link; a link itself is removed as a link);
// failed files retried and else scheduled for the next restart; failed
// folders retried once after the loop and else scheduled with every file
// they still hold, unless cancelled.
void DeletePathsToBin(const std::vector<std::wstring>& paths, HANDLE cancel, const DeleteProgress& progress,
                      int& restartNeeded, DeleteReport* report = nullptr);
// Files the guard allows deleted, folders handed back deepest first.
void DeleteFilesKeepFolders(const std::vector<std::wstring>& paths, HANDLE cancel, const DeleteProgress& progress,
                            std::vector<FolderRecord>& folders, int& restartNeeded, DeleteReport* report = nullptr);
// The handed-back folders, deepest first: removed when empty, else tried once
// more and scheduled for removal at the next restart. The list is emptied.
void RemoveHandedBackFolders(std::vector<FolderRecord>& folders, int& restartNeeded, DeleteReport* report = nullptr);
// Schedules the path for deletion at the next restart.
BOOL ScheduleDeleteAtRestart(const std::wstring& path);
// Schedules a folder that could not be deleted for the next restart with
// all it still holds: Windows removes only empty folders then, so each file
// is scheduled first, then the folders deepest first. The number of
// scheduled files and folders; 0 when the folder could not be scheduled.
int ScheduleFolderTreeAtRestart(const std::wstring& folder);
