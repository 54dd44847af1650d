// The junk files cleaner's deletion without its window: the checked rows of
// the result grid are deleted one by one through the shell (to the Recycle
// Bin or for good, as Junk Files\General\"Delete to bin" says); a row whose
// file went, or was gone already, is removed, a row whose file stays (in use,
// access denied) is kept and counted as a failure.
#pragma once
#include <windows.h>
#include <string>
#include <utility>
#include <vector>

class RefusedItems;

// Process-wide, manual-reset: set to stop the deletion / by the worker at its end.
extern HANDLE JunkDeleteStopEvent;
extern HANDLE JunkDeleteDoneEvent;

// The rows the deletion walks. The window answers these on its own thread.
class JunkDeleteRows {
public:
    virtual ~JunkDeleteRows() = default;
    virtual int RowCount() = 0;
    // The row's path when its box is checked, else empty; called once per row
    // visited (the progress steps here).
    virtual std::wstring CheckedPath(int row) = 0;
    virtual void RemoveRow(int row) = 0;
};

// "Delete to bin": 0 when missing, then written.
bool ReadDeleteToBin();

enum class JunkFileDeletion { Deleted, AlreadyGone, Failed, Refused };
// One found file, asked and deleted in one call (FileActs.h): for good, or
// to the Recycle Bin when `toBin`. A refusal is recorded in `refused`.
JunkFileDeletion DeleteJunkFile(const std::wstring &path, bool toBin, RefusedItems *refused = nullptr);

struct JunkDeleteOutcome {
    int removed = 0;
    bool someFailed = false; // a file stayed
    bool stopped = false;    // the stop event ended the walk
    // Rows the deletion guard refused (path, reason): left alone and kept.
    std::vector<std::pair<std::wstring, std::wstring>> refused;
};
// Walks the rows in order until the end or the stop event; a removed row's
// successor is taken next.
JunkDeleteOutcome DeleteCheckedRows(JunkDeleteRows &rows, bool toBin, HANDLE stopEvent);
