#include <windows.h>

#include "core/LogFile.h"
#include "core/deletion/DeletionGuard.h"
#include "core/deletion/ProtectedFolders.h"

using namespace deletion;

bool DeleteOwnFile(const std::wstring& path, bool logRefusal)
{
    auto absent = [](DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; };
    std::wstring problem;
    const std::wstring spelled = SpellName(path, problem);
    GuardAnswer answer;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (spelled.empty())
        answer = Refuse(problem);
    else
    {
        file = OpenUnfollowed(spelled, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | READ_CONTROL);
        if (file == INVALID_HANDLE_VALUE)
        {
            const DWORD error = GetLastError();
            if (absent(error))
                return true;
            answer = MayDeleteOwnFile(path);
            if (answer)
                return false;
        }
        else
            answer = JudgeResolved(ResolveOpenedName(spelled, file), true, false, file);
    }
    if (!answer)
    {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        if (logRefusal)
            LogPrint(LOG_LEVEL_ERROR, __FILE__, __LINE__, L"%s: %s (%s)", kProtectedNotDeleted, path.c_str(),
                     answer.reason.c_str());
        return false;
    }
    const bool gone = DeleteOpened(file).Gone();
    CloseHandle(file);
    return gone;
}
