// The deletion primitives of the browser cleaning run: silent shell deletes
// with the run's five flag sets, folder walks and the collectors of journal,
// cache and history-index files. Every failure is left to the caller to see
// (the run checks what it must report by looking at the disk afterwards).
#pragma once
#include <windows.h>
#include <shellapi.h>
#include <string>
#include <vector>
#include "core/deletion/DeletionGuard.h"

// While one lives, the primitives of this thread record what the deletion
// guard refused in `refused` (without one, refusals are only logged). Every
// primitive asks the guard last, item by item; a refused item stays.
class GuardedDeletionScope {
public:
    explicit GuardedDeletionScope(RefusedItems* refused);
    ~GuardedDeletionScope();
    GuardedDeletionScope(const GuardedDeletionScope&) = delete;
    GuardedDeletionScope& operator=(const GuardedDeletionScope&) = delete;

private:
    RefusedItems* m_previous;
};

// The guard's answer for one item, recorded in this thread's scope.
bool GuardAllowsDeletion(const std::wstring& path);
// A file deleted for good when the guard allows it; FALSE otherwise.
BOOL GuardedDeleteFile(const std::wstring& path);

// Flag sets of the run's shell deletes.
const FILEOP_FLAGS kDeleteNamed = 0x1494;        // A: one named file (or folder)
const FILEOP_FLAGS kDeleteContent = 0x0414;      // B: "folder\*.*", subfolders included
const FILEOP_FLAGS kDeleteWalkedFile = 0x0494;   // C: one file met by a walk
const FILEOP_FLAGS kDeleteFlatContent = 0x1414;  // D: Firefox's local cache content
const FILEOP_FLAGS kDeleteToRecycleBin = 0x1454; // E: Internet Explorer cookie files

// SHFileOperationW FO_DELETE of one source, item by item: a wildcard name is
// expanded (folders only without FOF_FILESONLY and FOF_NORECURSION), links
// are left alone, a folder goes through the walk that never follows a link;
// each item the guard refuses stays. The shell's last result.
int ShellDelete(const std::wstring& source, FILEOP_FLAGS flags, HWND owner);

bool PathPresent(const std::wstring& path);
bool IsFolder(const std::wstring& path);
bool EndsWithNoCase(const std::wstring& text, const wchar_t* suffix);

BOOL DeleteFolderTree(const std::wstring& folder, BOOL removeFolder);
// Every file and subfolder below `folder` (with or without its trailing
// backslash), the folder itself kept. Links (junctions, symbolic links) are
// neither followed nor deleted.
void DeleteFolderContent(const std::wstring& folder);
// A file, or a folder with its content; a link is left alone.
void DeleteEntryNotFollowingLinks(const std::wstring& path);
void DeleteFilesRecursive(const std::wstring& folder, BOOL keepContainerDat);
void DeleteFolderFiles(const std::wstring& folder);
void DeleteLocalStorageJournals(const std::wstring& folder);
void CollectJournalFiles(std::vector<std::wstring>& list, const std::wstring& folder);
void CollectFolderFiles(std::vector<std::wstring>& list, const std::wstring& folder);
void CollectHistoryIndexFiles(std::vector<std::wstring>& list, const std::wstring& folder);
void CollectCacheFilesRecursive(std::vector<std::wstring>& list, const std::wstring& folder);
BOOL DeleteUrlCacheEntries();
void DeleteCookieCacheEntries();
