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

void DeleteFileOrSchedule(const std::wstring& path, bool toBin, int& restartNeeded)
{
    if (ShellDeletePath(path, toBin) || RetryDeleteAfterStoppingExe(path, toBin))
        return;
    if (ScheduleDeleteAtRestart(path))
        restartNeeded = 1;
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

void DeletePathsToBin(const std::vector<std::wstring>& paths, HANDLE cancel, const DeleteProgress& progress,
                      int& restartNeeded)
{
    const bool toBin = ReadLeftoverDeleteToBin();
    std::vector<std::wstring> failedFolders;
    for (const std::wstring& path : paths)
    {
        if (IsSet(cancel))
            return;
        progress(path);
        if (!PathExists(path))
            continue;
        const bool folder = IsFolder(path);
        if (ShellDeletePath(path, toBin))
            continue;
        if (folder)
            failedFolders.push_back(path);
        else
            DeleteFileOrSchedule(path, toBin, restartNeeded);
    }
    for (const std::wstring& folder : failedFolders)
        if (!ShellDeletePath(folder, toBin) && ScheduleDeleteAtRestart(folder))
            restartNeeded = 1;
}

void DeleteFilesKeepFolders(const std::vector<std::wstring>& paths, HANDLE cancel, const DeleteProgress& progress,
                            std::vector<FolderRecord>& folders, int& restartNeeded)
{
    const bool toBin = ReadLeftoverDeleteToBin();
    for (const std::wstring& path : paths)
    {
        if (IsSet(cancel))
            return;
        progress(path);
        if (!PathExists(path))
            continue;
        if (IsFolder(path))
            InsertPathByDepth(folders, {path, CountBackslashes(path.c_str())});
        else
            DeleteFileOrSchedule(path, toBin, restartNeeded);
    }
}

void RemoveHandedBackFolders(std::vector<FolderRecord>& folders, int& restartNeeded)
{
    std::vector<FolderRecord> left;
    for (const FolderRecord& folder : folders)
        if (!RemoveDirectoryW(folder.path.c_str()))
            left.push_back(folder);
    for (const FolderRecord& folder : left)
        if (!RemoveDirectoryW(folder.path.c_str()) && ScheduleDeleteAtRestart(folder.path))
            restartNeeded = 1;
    folders.clear();
}
