// The shell's file operations, kept inside the guard's module: a delete or
// move through the shell is asked first, and ownership is taken only of an
// item the guard allows.
#include <windows.h>
#include <shellapi.h>

#include "core/FilesAndFolders.h"
#include "core/deletion/DeletionGuard.h"
#include "core/deletion/ShellOperations.h"

namespace {

// A shell path list: the path and two terminators.
std::wstring ShellPathList(LPCWSTR path)
{
    std::wstring list(path);
    list.push_back(L'\0');
    list.push_back(L'\0');
    return list;
}

bool RemovesSources(UINT function)
{
    return function == FO_DELETE || function == FO_MOVE || function == FO_RENAME;
}

} // namespace

namespace deletion {

int ShellOperationTakingOwnership(SHFILEOPSTRUCTW* operation)
{
    int result = SHFileOperationW(operation);
    if (result == 0)
        return 0;
    // 120 is the shell's code for access denied at the source.
    if ((result != ERROR_ACCESS_DENIED && result != 120) || !operation->pFrom || !*operation->pFrom)
        return result;
    LPCWSTR firstSource = operation->pFrom;
    TakeFileOwnershipAndGrant(firstSource);
    std::wstring onlyFirst = ShellPathList(firstSource);
    SHFILEOPSTRUCTW retry = *operation;
    retry.pFrom = onlyFirst.c_str();
    return SHFileOperationW(&retry);
}

} // namespace deletion

int DeleteFileSilently(LPCWSTR path)
{
    if (!path || !*path)
        return ERROR_INVALID_PARAMETER;
    const ActOutcome outcome = GuardedDeleteFile(path, DeletionPurpose::Found);
    if (outcome.Gone())
        return 0;
    return outcome.result == ActResult::Refused ? ERROR_ACCESS_DENIED : static_cast<int>(outcome.error);
}

int FileOperationTakingOwnership(SHFILEOPSTRUCTW* operation)
{
    if (!operation)
        return 1;
    // Every source the operation would remove, and the first one whose
    // ownership it may take, is asked first; a refused one stops it whole.
    for (LPCWSTR source = operation->pFrom; source && *source; source += wcslen(source) + 1)
    {
        const bool first = source == operation->pFrom;
        if ((RemovesSources(operation->wFunc) || first) && !MayDeletePath(source))
        {
            if (RemovesSources(operation->wFunc))
                return ERROR_ACCESS_DENIED;
            return SHFileOperationW(operation); // nothing taken over
        }
    }
    return deletion::ShellOperationTakingOwnership(operation);
}
