// Every call that deletes, overwrites or removes a file or folder. Each
// asks the guard and acts in one call, on the object the answer was given
// on: the item is opened without following a link, judged through that
// handle, and deleted through the same handle (no name is looked up again
// in between, so nothing can be swapped in). A refused item, and all a
// refused folder holds, is left alone and recorded.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct GuardAnswer;
class RefusedItems;
enum class DeletionPurpose;

enum class ActResult
{
    Done,     // deleted (or scheduled, for the restart acts)
    Absent,   // nothing was there
    Refused,  // the guard refused it: left alone
    Failed,   // allowed, but the system would not (error says why)
    Deferred, // recorded, to be done at KajuUnin's next start
};

struct ActOutcome
{
    ActResult result = ActResult::Failed;
    std::wstring reason; // refused: the guard's reason
    DWORD error = 0;     // failed: the system's error
    bool Gone() const { return result == ActResult::Done || result == ActResult::Absent; }
};

// Deletes one file, one link (as a link: its target is never touched) or
// one empty folder. takeOwnership: when access is denied, ownership is taken
// (only of an item the guard allowed) and the deletion tried once more.
ActOutcome GuardedDeleteFile(const std::wstring& path, DeletionPurpose purpose, RefusedItems* refused = nullptr,
                             bool takeOwnership = false);

// Removes a folder. whole: everything below it first, each item asked on
// its own (a refused item keeps the folders above it); else only when it is
// empty. A folder the guard refuses keeps all it holds. left gets what was
// allowed but could not be deleted (a locked file), for the restart.
ActOutcome GuardedRemoveFolder(const std::wstring& folder, DeletionPurpose purpose, RefusedItems* refused = nullptr,
                               bool whole = true, std::vector<std::wstring>* left = nullptr,
                               bool takeOwnership = false);

// Moves a file or folder to the Recycle Bin: judged (a folder with every
// item below it), then the resolved path handed to the shell. A folder
// holding a refused item is recycled item by item around it.
ActOutcome GuardedRecycle(const std::wstring& path, DeletionPurpose purpose, RefusedItems* refused = nullptr);

// Schedules the deletion of an item that could not go now for the next
// restart (Windows deletes it by name then, with the system's rights): only
// an item the guard allows, and never one that a user who is no
// administrator could replace before the restart (a folder on its way that
// such a user may write or swap for a junction). Such an item is recorded
// and deleted at KajuUnin's next start instead, asked again then
// (Deferred). A folder is scheduled as itself only: Windows removes it at
// restart when it is empty by then.
ActOutcome GuardedScheduleAtRestart(const std::wstring& path, DeletionPurpose purpose,
                                    RefusedItems* refused = nullptr);

// The deletions recorded by GuardedScheduleAtRestart, each asked again and
// done; what still cannot go stays recorded. The number deleted.
int RunDeferredDeletes();

// For the shredder: the file opened for overwriting (and deletion) once the
// guard allowed it, through a handle that is the judged object itself;
// INVALID_HANDLE_VALUE with outcome set otherwise. Links and folders are
// refused: overwriting a link would write to what it leads to.
HANDLE GuardedOpenForOverwrite(const std::wstring& path, DeletionPurpose purpose, RefusedItems* refused,
                               ActOutcome& outcome);
// Gives the object held open a new name in its folder (newPath is a full
// path in the same folder). FALSE when the system refused.
bool RenameOpened(HANDLE handle, const std::wstring& newPath);
// Deletes the object held open (from GuardedOpenForOverwrite); the handle
// stays the caller's to close.
ActOutcome DeleteOpened(HANDLE handle);

// Moves a file (or link, as a link) away from where the guard was asked
// about it: the item leaves its place as a deletion would. to is a full path
// on the same volume; an existing item there stays.
ActOutcome GuardedMove(const std::wstring& from, const std::wstring& to, DeletionPurpose purpose,
                       RefusedItems* refused = nullptr);

// TRUE when a user who is no administrator could replace a part of path
// (the item or a folder on its way) before a restart.
bool OthersCouldReplace(const std::wstring& path);
