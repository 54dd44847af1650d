/*
 * Deletes the checked rows of a grid one at a time: DeleteCheckedRows asks the rows object for a
 * path, DeleteJunkFile turns the guard's answer into a result, and that result decides whether the
 * row goes. A stop is noticed between two files, so a deletion already begun runs to its end.
 * Nothing here resets the stop event.
 */
#include "cleaners/JunkDelete.h"
#include "core/deletion/DeletionGuard.h"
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
    // Any stored number but 1, such as 2, means deletion for good.
    return value == 1;
}

JunkFileDeletion DeleteJunkFile(const std::wstring &path, bool toBin, RefusedItems *refused)
{
    const ActOutcome outcome = toBin ? GuardedRecycle(path, DeletionPurpose::Found, refused)
                                     : GuardedDeleteFile(path, DeletionPurpose::Found, refused);
    switch (outcome.result) {
    case ActResult::Done:
        return JunkFileDeletion::Deleted;
    case ActResult::Absent:
        return JunkFileDeletion::AlreadyGone;
    case ActResult::Refused:
        return JunkFileDeletion::Refused;
    default:
        return JunkFileDeletion::Failed;
    }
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
        const JunkFileDeletion deletion = DeleteJunkFile(path, toBin, &refused);
        // A refusal does not set someFailed; it reaches the caller through outcome.refused.
        if (deletion == JunkFileDeletion::Refused)
            continue;
        if (deletion == JunkFileDeletion::Failed) {
            outcome.someFailed = true;
            continue;
        }
        // Deleted and AlreadyGone both arrive here. With rows A, B, C and A removed, row drops to
        // -1, the loop brings it back to 0, where B now sits, and count is 2.
        rows.RemoveRow(row);
        ++outcome.removed;
        --row; // the next row slid into this place
        --count;
    }
    outcome.refused = refused.Items();
    return outcome;
}
