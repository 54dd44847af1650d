/*
 * Deletes and replaces the product's own files under the deletion guard's rules. DeleteOwnFile
 * opens the object, has that handle judged and deletes through the same handle, so the object
 * judged is the object deleted. WriteOwnFileFrom asks the guard by name, removes the old file
 * through DeleteOwnFile and then copies the source into a newly created file.
 */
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
            // An absent file counts as deleted. After another failure there is no handle to judge,
            // so the name is judged instead: a refusal is logged below, while an allowed name that
            // merely cannot be opened returns false without a log line.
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

bool WriteOwnFileFrom(const std::wstring& path, const std::wstring& source)
{
    // Asked here although DeleteOwnFile judges too: that one returns true for an absent file
    // without judging its name, so a new file in a protected place would get past it.
    const GuardAnswer answer = MayDeleteOwnFile(path);
    if (!answer)
    {
        LogPrint(LOG_LEVEL_ERROR, __FILE__, __LINE__, L"%s: %s (%s)", kProtectedNotDeleted, path.c_str(),
                 answer.reason.c_str());
        return false;
    }
    if (!DeleteOwnFile(path))
        return false;
    // A new file only: whatever appeared at the name since (a link put there
    // between the question and now) makes the creation fail, never a write
    // through it.
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return false;
    HANDLE in = CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    bool copied = in != INVALID_HANDLE_VALUE;
    BYTE buffer[64 * 1024];
    DWORD read = 0;
    while (copied && ReadFile(in, buffer, sizeof(buffer), &read, nullptr) && read > 0)
    {
        DWORD written = 0;
        copied = WriteFile(out, buffer, read, &written, nullptr) && written == read;
    }
    if (in != INVALID_HANDLE_VALUE)
        CloseHandle(in);
    // Closed before the cleanup: out was opened with share mode 0, which would keep DeleteOwnFile
    // from opening the partial file.
    CloseHandle(out);
    if (!copied)
        DeleteOwnFile(path);
    return copied;
}
