#include "cleaners/JunkDelete.h"
#include "core/DeletionGuard.h"
#include "core/SettingsStore.h"
#include <shellapi.h>
#include <shlwapi.h>

HANDLE JunkDeleteStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
HANDLE JunkDeleteDoneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

bool ReadDeleteToBin()
{
    DWORD value = 0;
    if (!ReadSettingDword(L"Junk Files\\General\\", L"Delete to bin", value)) {
        value = 0;
        WriteSettingDword(L"Junk Files\\General\\", L"Delete to bin", 0);
    }
    return value == 1;
}

JunkFileDeletion DeleteJunkFile(const std::wstring &path, bool toBin)
{
    if (!PathFileExistsW(path.c_str()))
        return JunkFileDeletion::AlreadyGone;
    std::wstring from = path;
    from.push_back(L'\0'); // the list ends with a second null
    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_FILESONLY | FOF_NOERRORUI;
    if (toBin)
        operation.fFlags |= FOF_ALLOWUNDO;
    if (SHFileOperationW(&operation) != 0 || operation.fAnyOperationsAborted)
        return JunkFileDeletion::Failed;
    // The shell may answer success for a file it could not take.
    return PathFileExistsW(path.c_str()) ? JunkFileDeletion::Failed : JunkFileDeletion::Deleted;
}

JunkDeleteOutcome DeleteCheckedRows(JunkDeleteRows &rows, bool toBin, HANDLE stopEvent)
{
    JunkDeleteOutcome outcome;
    RefusedItems refused;
    int count = rows.RowCount();
    for (int row = 0; row < count; ++row) {
        if (stopEvent && WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0) {
            outcome.stopped = true;
            break;
        }
        std::wstring path = rows.CheckedPath(row);
        if (path.empty())
            continue;
        // The guard has the last word, file by file; a refused row stays.
        if (PathFileExistsW(path.c_str()) && !GuardPath(path, &refused))
            continue;
        if (DeleteJunkFile(path, toBin) == JunkFileDeletion::Failed) {
            outcome.someFailed = true;
            continue;
        }
        rows.RemoveRow(row);
        ++outcome.removed;
        --row; // the next row slid into this place
        --count;
    }
    outcome.refused = refused.Items();
    return outcome;
}
