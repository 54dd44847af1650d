#include "uninstall/LeftoverFiles.h"

#include <shellapi.h>
#include <shlwapi.h>

#include "core/FilesAndFolders.h"
#include "core/ProcessUtils.h"
#include "core/SettingsStore.h"
#include "core/TextUtils.h"

namespace {

bool IsSet(HANDLE event)
{
    return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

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
        value = 1;
        WriteSettingDword(L"Uninstaller", L"StopRunExe", 1);
    }
    return value != 0;
}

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

void DeleteFileOrSchedule(const std::wstring& path, bool toBin, int& restartNeeded, DeleteReport* report)
{
    if (ShellDeletePath(path, toBin) || RetryDeleteAfterStoppingExe(path, toBin))
    {
        CountRemoved(report);
        return;
    }
    if (ScheduleDeleteAtRestart(path))
    {
        restartNeeded = 1;
        CountWaiting(report, 1);
        NoteScheduled(report, path);
    }
}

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

// The guard's word on one path, just before it is deleted; a refused path
// is recorded and left alone.
bool MayDelete(const std::wstring& path, DeleteReport* report)
{
    return GuardPath(path, report ? &report->refused : nullptr);
}

// A junction or symbolic link goes as a link; a folder loses every link
// inside it first, so that no deletion of it can follow one. FALSE when the
// path is done with (a link removed, or a folder whose links stay, which is
// then refused).
bool PrepareForDeletion(const std::wstring& path, DeleteReport* report)
{
    if (IsLinkPath(path))
    {
        if (RemoveLinkItself(path))
            CountRemoved(report);
        return false;
    }
    if (IsFolder(path) && !DetachLinksBelow(path))
    {
        GuardAnswer answer;
        answer.allowed = false;
        answer.reason = L"holds a link that could not be removed";
        if (report)
            report->refused.Add(path, answer);
        return false;
    }
    return true;
}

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
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                ListTreeDeepestFirst(full, files, folders);
            else
                files.push_back(full);
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    folders.push_back(folder);
}

} // namespace

bool IsPathBelow(const std::wstring& folder, const std::wstring& path)
{
    const std::wstring base = WithoutTrailingBackslash(folder);
    if (base.empty() || path.size() <= base.size() + 1)
        return false;
    return CompareStringOrdinal(path.c_str(), static_cast<int>(base.size()), base.c_str(),
                                static_cast<int>(base.size()), TRUE) == CSTR_EQUAL &&
           (path[base.size()] == L'\\' || base.back() == L'\\');
}

void PropagateFileCheck(std::vector<FileCheckRow>& rows, size_t row)
{
    if (row >= rows.size())
        return;
    const FileCheckRow changed = rows[row];
    if (changed.folder)
        for (FileCheckRow& other : rows)
            if (IsPathBelow(changed.path, other.path))
                other.checked = changed.checked;
    if (changed.checked)
        return;
    for (FileCheckRow& other : rows)
        if (other.folder && IsPathBelow(other.path, changed.path))
            other.checked = false;
}

void InsertPathByDepth(std::vector<FolderRecord>& folders, const FolderRecord& record)
{
    auto at = folders.begin();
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
    return value == 1;
}

BOOL ShellDeletePath(const std::wstring& path, bool toBin)
{
    std::wstring from = path;
    from.append(2, L'\0');
    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | (toBin ? FOF_ALLOWUNDO : 0);
    // The shell answers success for some failures: the path tells.
    return FileOperationTakingOwnership(&operation) == 0 && !operation.fAnyOperationsAborted && !PathExists(path);
}

BOOL RetryDeleteAfterStoppingExe(const std::wstring& path, bool toBin)
{
    if (!ReadStopRunningExe() || path.size() < 4 || path.compare(path.size() - 4, 4, L".exe") != 0)
        return FALSE;
    FindProcessByPath(path.c_str(), TRUE);
    Sleep(1000);
    return ShellDeletePath(path, toBin);
}

BOOL ScheduleDeleteAtRestart(const std::wstring& path)
{
    return MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

int ScheduleFolderTreeAtRestart(const std::wstring& folder)
{
    std::vector<std::wstring> files, folders;
    ListTreeDeepestFirst(WithoutTrailingBackslash(folder), files, folders);
    int scheduled = 0;
    for (const std::wstring& file : files)
        scheduled += ScheduleDeleteAtRestart(file) ? 1 : 0;
    for (const std::wstring& each : folders)
        scheduled += ScheduleDeleteAtRestart(each) ? 1 : 0;
    return scheduled;
}

void DeleteReport::AddScheduled(const std::wstring& path, bool withContent)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_scheduled.emplace_back(WithoutTrailingBackslash(path), withContent);
}

bool DeleteReport::IsScheduled(const std::wstring& path) const
{
    const std::wstring wanted = WithoutTrailingBackslash(path);
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& scheduled : m_scheduled)
        if (SamePath(scheduled.first, wanted) || (scheduled.second && IsPathBelow(scheduled.first, wanted)))
            return true;
    return false;
}

void CountFileRowOutcomes(const std::vector<std::wstring>& rowPaths, DeleteReport& report)
{
    for (const std::wstring& path : rowPaths)
    {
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
        if (IsSet(cancel))
            return;
        progress(path);
        if (!PathExists(path) || !MayDelete(path, report) || !PrepareForDeletion(path, report))
            continue;
        const bool folder = IsFolder(path);
        if (ShellDeletePath(path, toBin))
        {
            CountRemoved(report);
            continue;
        }
        if (folder)
            failedFolders.push_back(path);
        else
            DeleteFileOrSchedule(path, toBin, restartNeeded, report);
    }
    for (const std::wstring& folder : failedFolders)
    {
        if (ShellDeletePath(folder, toBin))
        {
            CountRemoved(report);
            continue;
        }
        // What could go went to the Recycle Bin; a locked file keeps the
        // folder, and the folder is removed at restart only when it is empty
        // by then: its files are scheduled too.
        const int scheduled = ScheduleFolderTreeAtRestart(folder);
        if (scheduled > 0)
        {
            restartNeeded = 1;
            CountWaiting(report, scheduled);
            NoteScheduled(report, folder, true);
        }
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
        if (!PathExists(path) || !MayDelete(path, report))
            continue;
        if (IsLinkPath(path))
        {
            if (RemoveLinkItself(path))
                CountRemoved(report);
        }
        else if (IsFolder(path))
            InsertPathByDepth(folders, {path, CountBackslashes(path.c_str())});
        else
            DeleteFileOrSchedule(path, toBin, restartNeeded, report);
    }
}

void RemoveHandedBackFolders(std::vector<FolderRecord>& folders, int& restartNeeded, DeleteReport* report)
{
    std::vector<FolderRecord> left;
    for (const FolderRecord& folder : folders)
    {
        if (RemoveDirectoryW(folder.path.c_str()))
            CountRemoved(report);
        else
            left.push_back(folder);
    }
    for (const FolderRecord& folder : left)
    {
        if (RemoveDirectoryW(folder.path.c_str()))
            CountRemoved(report);
        else if (ScheduleDeleteAtRestart(folder.path))
        {
            restartNeeded = 1;
            CountWaiting(report, 1);
            NoteScheduled(report, folder.path);
        }
    }
    folders.clear();
}
