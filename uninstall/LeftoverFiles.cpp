/*
 * Deletes leftover files and folders and tallies what became of them. DeletePathsToBin takes
 * folders whole; DeleteFilesKeepFolders deletes files and hands the folders on to
 * RemoveHandedBackFolders, which has to run after it. Each deletion goes through a Guarded call
 * whose outcome picks the next step: gone is counted, a failure is retried and then scheduled for
 * the restart, a refusal leaves the item alone. Counts, refusals and scheduled paths meet in an
 * optional DeleteReport. CountFileRowOutcomes reads it once the runs are over, and
 * DeleteSummaryLine turns the row counts into text.
 */
#include "uninstall/LeftoverFiles.h"

#include <shellapi.h>
#include <shlwapi.h>

#include "core/FilesAndFolders.h"
#include "core/ProcessUtils.h"
#include "core/SettingsStore.h"
#include "core/TextUtils.h"

namespace {

// A null event reads as not set, so a caller without cancelling passes nullptr. The zero timeout
// makes this a poll that does not block.
bool IsSet(HANDLE event)
{
    return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// Brings paths to one form for comparing: "C:\App\" becomes "C:\App" and "C:\" becomes "C:". A
// lone backslash stays, so a path that is not empty does not become empty.
std::wstring WithoutTrailingBackslash(std::wstring path)
{
    while (path.size() > 1 && path.back() == L'\\')
        path.pop_back();
    return path;
}

bool PathExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A link to a folder carries the directory attribute too, so callers that must not enter links
// test IsLinkPath as well.
bool IsFolder(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReadStopRunningExe()
{
    DWORD value = 1;
    if (!ReadSettingDword(L"Uninstaller", L"StopRunExe", value))
    {
        // Set again so that the result does not depend on what the failed read left in value.
        // Writing the default back makes the setting present for the next read.
        value = 1;
        WriteSettingDword(L"Uninstaller", L"StopRunExe", 1);
    }
    return value != 0;
}

// A null report means the caller wants no tally. The counter is atomic, so runs on several threads
// can share one report.
void CountRemoved(DeleteReport* report)
{
    if (report)
        ++report->removed;
}

void CountWaiting(DeleteReport* report, int count)
{
    if (report)
        report->waitingForRestart += count;
}

void NoteScheduled(DeleteReport* report, const std::wstring& path, bool withContent = false)
{
    if (report)
        report->AddScheduled(path, withContent);
}

// Rebuilds a guard answer from a stored reason, so that DeletePathsToBin can copy refusals from
// its per-folder list into the report.
GuardAnswer RefusalOf(const std::wstring& reason)
{
    GuardAnswer answer;
    answer.allowed = false;
    answer.reason = reason;
    return answer;
}

// The pointer leads into the report itself, so refusals land there directly and the report must
// outlive the call it is passed to.
RefusedItems* RefusedOf(DeleteReport* report)
{
    return report ? &report->refused : nullptr;
}

// An item that could not go now waits for the restart, or for KajuUnin's
// next start when it lies where others could swap it before then.
int ScheduleLeftover(const std::wstring& path, int& restartNeeded, DeleteReport* report)
{
    const ActOutcome outcome = GuardedScheduleAtRestart(path, DeletionPurpose::Found, RefusedOf(report));
    // Either way the user hears that what is left goes later: at the
    // restart, or at KajuUnin's first start after it.
    if (outcome.result != ActResult::Done && outcome.result != ActResult::Deferred)
        return 0;
    // Set here and not cleared anywhere in these runs, so one flag can collect the answer over
    // several calls.
    restartNeeded = 1;
    NoteScheduled(report, path);
    return 1;
}

// Tries up to three steps for a file or link: delete, delete again after ending the program,
// schedule. Exactly one counter is raised for a path that was removed or scheduled.
void DeleteFileOrSchedule(const std::wstring& path, bool toBin, int& restartNeeded, DeleteReport* report)
{
    const ActOutcome outcome = toBin ? GuardedRecycle(path, DeletionPurpose::Found, RefusedOf(report))
                                     : GuardedDeleteFile(path, DeletionPurpose::Found, RefusedOf(report), true);
    if (outcome.Gone())
    {
        CountRemoved(report);
        return;
    }
    // Past this point lies only a plain failure. A refused path must not reach the retry or the
    // restart list, because the guard chose to keep it.
    if (outcome.result != ActResult::Failed)
        return;
    if (RetryDeleteAfterStoppingExe(path, toBin))
    {
        CountRemoved(report);
        return;
    }
    CountWaiting(report, ScheduleLeftover(path, restartNeeded, report));
}

// Ordinal comparison ignoring case, independent of the user's locale, so two spellings of a
// Windows path match on every system language.
bool SamePath(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool IsRefused(const DeleteReport& report, const std::wstring& path)
{
    for (const auto& item : report.refused.Items())
        if (SamePath(WithoutTrailingBackslash(item.first), WithoutTrailingBackslash(path)))
            return true;
    return false;
}

// "removed: 1. Protected, not deleted: 0." and the rest of one page's line.
std::wstring OutcomeParts(const DeleteOutcomes& rows, bool withRestart)
{
    std::wstring line = L"removed: " + std::to_wstring(rows.removed) + L". Protected, not deleted: " +
                        std::to_wstring(rows.protectedItems) + L".";
    // Registry rows pass false here, since that page has no waiting state to show.
    if (withRestart)
        line += L" Waiting for restart: " + std::to_wstring(rows.waitingForRestart) + L".";
    if (rows.notDeleted > 0)
        line += L" Not deleted: " + std::to_wstring(rows.notDeleted) + L".";
    return line;
}

bool AnyRow(const DeleteOutcomes& rows)
{
    return rows.removed + rows.protectedItems + rows.waitingForRestart + rows.notDeleted > 0;
}

// Fills files in the order found and adds each folder after everything below it. For A holding B,
// folders becomes A\B, then A, so removing in list order meets each folder after its subfolders.
void ListTreeDeepestFirst(const std::wstring& folder, std::vector<std::wstring>& files,
                          std::vector<std::wstring>& folders)
{
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE)
    {
        do
        {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring full = folder + L"\\" + name;
            // A link to a folder goes into the file list and is not entered. Entering it would
            // list the contents of its target, which lie outside this tree.
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                ListTreeDeepestFirst(full, files, folders);
            else
                files.push_back(full);
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    // Added even when the folder could not be enumerated, so an unreadable or empty folder is
    // still in the list.
    folders.push_back(folder);
}

} // namespace

bool IsPathBelow(const std::wstring& folder, const std::wstring& path)
{
    const std::wstring base = WithoutTrailingBackslash(folder);
    // The path needs at least one character after the separator: for base "C:\App" (6 characters),
    // "C:\App\" has 7 and is rejected, "C:\App\a" has 8 and goes on to the comparison.
    if (base.empty() || path.size() <= base.size() + 1)
        return false;
    // The prefix must end at a separator, or "C:\Apple\x" would count as below "C:\App". The last
    // test covers a base that is a lone backslash, the one case where trimming leaves one at the
    // end.
    return CompareStringOrdinal(path.c_str(), static_cast<int>(base.size()), base.c_str(),
                                static_cast<int>(base.size()), TRUE) == CSTR_EQUAL &&
           (path[base.size()] == L'\\' || base.back() == L'\\');
}

void PropagateFileCheck(std::vector<FileCheckRow>& rows, size_t row)
{
    if (row >= rows.size())
        return;
    // A copy, because the loops below write to the same rows.
    const FileCheckRow changed = rows[row];
    if (changed.folder)
        for (FileCheckRow& other : rows)
            if (IsPathBelow(changed.path, other.path))
                other.checked = changed.checked;
    // Checking a row leaves the folders above it as they are. Unchecking must clear them, since a
    // checked parent deleted whole would take this row along.
    if (changed.checked)
        return;
    for (FileCheckRow& other : rows)
        if (other.folder && IsPathBelow(other.path, changed.path))
            other.checked = false;
}

void InsertPathByDepth(std::vector<FolderRecord>& folders, const FolderRecord& record)
{
    auto at = folders.begin();
    // Keeps depths falling from front to back: with 5, 3, 1 in the list, a record of depth 3 goes
    // in front of the existing 3. RemoveHandedBackFolders relies on this order.
    while (at != folders.end() && at->depth > record.depth)
        ++at;
    folders.insert(at, record);
}

bool ReadLeftoverDeleteToBin()
{
    DWORD value = 1;
    if (!ReadSettingDword(L"Uninstaller", L"DelToBin", value))
    {
        value = 1;
        WriteSettingDword(L"Uninstaller", L"DelToBin", 1);
    }
    // Exactly 1 selects the Recycle Bin; any other stored number means deleting for good.
    return value == 1;
}

BOOL ShellDeletePath(const std::wstring& path, bool toBin)
{
    if (toBin)
        return GuardedRecycle(path, DeletionPurpose::Found).Gone();
    // A link to a folder takes the file branch, so the link goes and not what it points to. No
    // refusal list is passed, so a refusal shows up here just as FALSE.
    return (IsFolder(path) && !IsLinkPath(path) ? GuardedRemoveFolder(path, DeletionPurpose::Found, nullptr, true,
                                                                      nullptr, true)
                                                : GuardedDeleteFile(path, DeletionPurpose::Found, nullptr, true))
        .Gone();
}

BOOL RetryDeleteAfterStoppingExe(const std::wstring& path, bool toBin)
{
    // The length test comes before the subtraction, which would wrap around for a path shorter
    // than 4 characters.
    if (!ReadStopRunningExe() || path.size() < 4 || path.compare(path.size() - 4, 4, L".exe") != 0)
        return FALSE;
    FindProcessByPath(path.c_str(), TRUE);
    // Gives the ended process time to let go of its file. The wait blocks the calling thread, once
    // for each program file that failed.
    Sleep(1000);
    return ShellDeletePath(path, toBin);
}

BOOL ScheduleDeleteAtRestart(const std::wstring& path)
{
    const ActResult result = GuardedScheduleAtRestart(path, DeletionPurpose::Found).result;
    return result == ActResult::Done || result == ActResult::Deferred;
}

int ScheduleFolderTreeAtRestart(const std::wstring& folder)
{
    std::vector<std::wstring> files, folders;
    ListTreeDeepestFirst(WithoutTrailingBackslash(folder), files, folders);
    int scheduled = 0;
    // Files come before folders because Windows carries out the pending removals in the order they
    // were registered, and a folder must be empty by its turn. A folder with two files and one
    // empty subfolder gives 4 when all are accepted.
    for (const std::wstring& file : files)
        scheduled += ScheduleDeleteAtRestart(file) ? 1 : 0;
    for (const std::wstring& each : folders)
        scheduled += ScheduleDeleteAtRestart(each) ? 1 : 0;
    return scheduled;
}

void DeleteReport::AddScheduled(const std::wstring& path, bool withContent)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Stored without the trailing backslash, the form IsScheduled looks for.
    m_scheduled.emplace_back(WithoutTrailingBackslash(path), withContent);
}

bool DeleteReport::IsScheduled(const std::wstring& path) const
{
    const std::wstring wanted = WithoutTrailingBackslash(path);
    std::lock_guard<std::mutex> hold(m_lock);
    // An entry ("C:\App", true) also answers for "C:\App\a.txt"; with false it answers for
    // "C:\App" alone.
    for (const auto& scheduled : m_scheduled)
        if (SamePath(scheduled.first, wanted) || (scheduled.second && IsPathBelow(scheduled.first, wanted)))
            return true;
    return false;
}

void CountFileRowOutcomes(const std::vector<std::wstring>& rowPaths, DeleteReport& report)
{
    for (const std::wstring& path : rowPaths)
    {
        // The order of the tests decides, and each row lands in one counter. Refused comes first,
        // and gone comes before scheduled, so a path that was scheduled but has vanished since
        // counts as removed.
        if (IsRefused(report, path))
            ++report.fileRows.protectedItems;
        else if (!PathExists(path))
            ++report.fileRows.removed;
        else if (report.IsScheduled(path))
            ++report.fileRows.waitingForRestart;
        else
            ++report.fileRows.notDeleted;
    }
}

std::wstring DeleteSummaryLine(const DeleteReport& report)
{
    std::wstring line;
    if (AnyRow(report.registryRows))
        line += L"Registry items " + OutcomeParts(report.registryRows, false);
    // The line break appears only when a registry line precedes it. A page whose counters are all
    // zero is left out.
    if (AnyRow(report.fileRows))
        line += std::wstring(line.empty() ? L"" : L"\n") + L"Files and folders " + OutcomeParts(report.fileRows, true);
    return line.empty() ? L"Nothing was deleted." : line;
}

bool DeleteLeftSomething(const DeleteReport& report)
{
    // A row the system would not delete stays checked on its page; what the
    // guard kept and what waits for the restart is nowhere else to be seen.
    for (const DeleteOutcomes* rows : {&report.registryRows, &report.fileRows})
        if (rows->protectedItems + rows->waitingForRestart > 0)
            return true;
    return false;
}

void DeletePathsToBin(const std::vector<std::wstring>& paths, HANDLE cancel, const DeleteProgress& progress,
                      int& restartNeeded, DeleteReport* report)
{
    const bool toBin = ReadLeftoverDeleteToBin();
    std::vector<std::wstring> failedFolders;
    for (const std::wstring& path : paths)
    {
        // Cancelling also skips the second pass below, so folders that failed so far are neither
        // retried nor scheduled. What was already deleted stays deleted.
        if (IsSet(cancel))
            return;
        // Called before the existence test, so paths already gone are reported too. progress must
        // hold a callable, as calling an empty std::function throws.
        progress(path);
        // Usual when a folder earlier in the list took this path with it. It is not counted as
        // removed a second time.
        if (!PathExists(path))
            continue;
        if (!IsFolder(path) || IsLinkPath(path))
        {
            DeleteFileOrSchedule(path, toBin, restartNeeded, report);
            continue;
        }
        // A folder goes with every item below it asked on its own: what the
        // guard keeps stays, and the folders above it with it.
        std::vector<std::wstring> left;
        // A list for this folder alone, so the test below can tell whether the guard kept
        // something inside it. The report's list mixes the refusals of all paths.
        RefusedItems refusedHere;
        const ActOutcome outcome =
            toBin ? GuardedRecycle(path, DeletionPurpose::Found, &refusedHere)
                  : GuardedRemoveFolder(path, DeletionPurpose::Found, &refusedHere, true, &left, true);
        for (const auto& item : refusedHere.Items())
            if (report)
                report->refused.Add(item.first, RefusalOf(item.second));
        if (outcome.Gone())
            CountRemoved(report);
        else if (outcome.result == ActResult::Failed && refusedHere.Count() == 0)
            failedFolders.push_back(path); // what keeps it may be gone by the restart
    }
    // Runs after the whole list, when other deletions may have freed what held a folder.
    for (const std::wstring& folder : failedFolders)
    {
        if (!PathExists(folder))
        {
            CountRemoved(report);
            continue;
        }
        if ((toBin ? GuardedRecycle(folder, DeletionPurpose::Found)
                   : GuardedRemoveFolder(folder, DeletionPurpose::Found, nullptr, true, nullptr, true))
                .Gone())
        {
            CountRemoved(report);
            continue;
        }
        // A locked file keeps the folder: Windows removes only empty
        // folders at restart, so what it still holds is scheduled first.
        std::vector<std::wstring> files, folders;
        ListTreeDeepestFirst(WithoutTrailingBackslash(folder), files, folders);
        int waiting = 0;
        // The report is withheld from the single items: their number is added in one sum, and the
        // folder is noted once with its content. IsScheduled then finds rows below it through that
        // one entry.
        for (const std::vector<std::wstring>* list : {&files, &folders})
            for (const std::wstring& item : *list)
                waiting += ScheduleLeftover(item, restartNeeded, nullptr);
        CountWaiting(report, waiting);
        if (waiting > 0)
            NoteScheduled(report, folder, true);
    }
}

void DeleteFilesKeepFolders(const std::vector<std::wstring>& paths, HANDLE cancel, const DeleteProgress& progress,
                            std::vector<FolderRecord>& folders, int& restartNeeded, DeleteReport* report)
{
    const bool toBin = ReadLeftoverDeleteToBin();
    for (const std::wstring& path : paths)
    {
        if (IsSet(cancel))
            return;
        progress(path);
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            continue;
        // Real folders are collected, not touched and not counted yet. A folder link is deleted
        // here like a file. The backslash count serves as depth: "C:\A" has 1, "C:\A\B" has 2.
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            InsertPathByDepth(folders, {path, CountBackslashes(path.c_str())});
        else
            DeleteFileOrSchedule(path, toBin, restartNeeded, report);
    }
}

// Expects the list deepest first, so that a subfolder is gone before its parent is tried.
void RemoveHandedBackFolders(std::vector<FolderRecord>& folders, int& restartNeeded, DeleteReport* report)
{
    std::vector<FolderRecord> left;
    for (const FolderRecord& folder : folders)
    {
        const ActOutcome outcome =
            GuardedRemoveFolder(folder.path, DeletionPurpose::Found, RefusedOf(report), false);
        if (outcome.result == ActResult::Done)
            CountRemoved(report);
        else if (outcome.result == ActResult::Failed)
            left.push_back(folder);
    }
    for (const FolderRecord& folder : left)
    {
        const ActOutcome outcome = GuardedRemoveFolder(folder.path, DeletionPurpose::Found, nullptr, false);
        if (outcome.result == ActResult::Done)
            CountRemoved(report);
        else if (outcome.result == ActResult::Failed)
            CountWaiting(report, ScheduleLeftover(folder.path, restartNeeded, report));
    }
    folders.clear();
}
