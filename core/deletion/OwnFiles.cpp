#include <windows.h>

#include "core/LogFile.h"
#include "core/deletion/DeletionGuard.h"

bool DeleteOwnFile(const std::wstring& path)
{
    auto absent = [] { return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND; };
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES && absent())
        return true;
    const GuardAnswer answer = MayDeleteOwnFile(path);
    if (!answer)
    {
        LogPrint(LOG_LEVEL_ERROR, __FILE__, __LINE__, L"%s: %s (%s)", kProtectedNotDeleted, path.c_str(),
                 answer.reason.c_str());
        return false;
    }
    return DeleteFileW(path.c_str()) || absent();
}
