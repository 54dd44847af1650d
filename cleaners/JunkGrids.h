// The junk files cleaner's two check-box grids: the result grid
// (CJFCExtGridWnd: file, size, last modification) and the drive list
// (CJFCDriveListGridWnd). Each keeps the number of its checked rows, kept up
// to date from the list's own notifications, which the owner passes on.
#pragma once
#include "ui/ReportGrid.h"
#include <string>
#include <vector>

class CJunkCheckGrid : public ui::CReportGrid {
public:
    int CheckedCount() const { return m_checked; }
    // LVN_ITEMCHANGED, LVN_DELETEITEM and LVN_DELETEALLITEMS of this grid;
    // true when the checked count changed.
    bool OnListNotify(const NMHDR *header);
    // Checks or unchecks rows without a notification per row, then recounts.
    void SetChecks(const std::vector<int> &rows, bool checked);
    void SetAllChecks(bool checked);
    // Appends a row and sets its box; the count follows.
    int AppendRow(const std::wstring &text, int image, bool checked, LPARAM data = 0);
    void Recount();

protected:
    int m_checked = 0;
    bool m_quiet = false;
};

class CJFCDriveListGridWnd : public CJunkCheckGrid {};

class CJFCExtGridWnd : public CJunkCheckGrid {
public:
    // Adds one scan result (checked); `size` is kept for the totals.
    void AddResult(const std::wstring &path, int image, ULONGLONG size, LONGLONG modifiedUnix);
    void ClearResults();
    std::wstring PathOf(int row) const { return GetItemText(row, 0); }
    // The row's path when its box is checked, else empty.
    std::wstring CheckedPathOf(int row) const;
    void RemoveRow(int row) const { DeleteItem(row); }
    ULONGLONG TotalSize() const;
    std::vector<int> SelectedRows() const;

private:
    std::vector<ULONGLONG> m_sizes; // by the row's item data
};

// "12.5 KB" as the shell writes a byte count.
std::wstring ByteSizeText(ULONGLONG bytes);
// The local date and time of a Unix time, in the user's format.
std::wstring LocalTimeText(LONGLONG unixSeconds);
// The status text of a total: FormatSizeMB above 999,999 bytes, else the
// shell's kilobytes.
std::wstring TotalSizeText(ULONGLONG bytes);
