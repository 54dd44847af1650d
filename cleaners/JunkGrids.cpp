/*
 * Keeps a running count of checked rows beside the list control, so that reading it needs no walk
 * over the rows. Single clicks and deletions adjust the count through OnListNotify; bulk changes
 * set m_quiet, which makes OnListNotify ignore their notifications, and then put the count right
 * themselves. The result grid also keeps file sizes in a vector that each row reaches through its
 * item data.
 */
#include "cleaners/JunkGrids.h"
#include "core/TextUtils.h"
#include <shlwapi.h>

namespace {
// The box is a state image index in bits 12 to 15: 1 is unchecked, 2 checked. A state of 0x2000
// gives 2, while 0, a row with no box set yet, counts as unchecked.
bool StateChecked(UINT state) { return ((state & LVIS_STATEIMAGEMASK) >> 12) == 2; }
} // namespace

bool CJunkCheckGrid::OnListNotify(const NMHDR *header)
{
    if (m_quiet)
        return false;
    switch (header->code) {
    case LVN_ITEMCHANGED: {
        auto *change = reinterpret_cast<const NMLISTVIEW *>(header);
        if (!(change->uChanged & LVIF_STATE) || change->iItem < 0 ||
            !((change->uOldState ^ change->uNewState) & LVIS_STATEIMAGEMASK))
            return false;
        bool was = StateChecked(change->uOldState), now = StateChecked(change->uNewState);
        // Only a real change moves the count: a new row going from no image to unchecked adds 0 -
        // 0.
        m_checked += (now ? 1 : 0) - (was ? 1 : 0);
        return was != now;
    }
    case LVN_DELETEITEM: {
        auto *change = reinterpret_cast<const NMLISTVIEW *>(header);
        // The row is still in the list during this notification, so its box can be read.
        if (GetCheckState(change->iItem)) {
            --m_checked;
            return true;
        }
        return false;
    }
    case LVN_DELETEALLITEMS:
        m_checked = 0;
        return true;
    }
    return false;
}

void CJunkCheckGrid::SetChecks(const std::vector<int> &rows, bool checked)
{
    m_quiet = true;
    for (int row : rows)
        SetCheckState(row, checked);
    m_quiet = false;
    Recount();
}

void CJunkCheckGrid::SetAllChecks(bool checked)
{
    m_quiet = true;
    SetCheckState(-1, checked); // -1: every row
    m_quiet = false;
    Recount();
}

int CJunkCheckGrid::AppendRow(const std::wstring &text, int image, bool checked, LPARAM data)
{
    m_quiet = true;
    int row = InsertItem(GetItemCount(), text.c_str(), data, image);
    if (row >= 0)
        SetCheckState(row, checked);
    m_quiet = false;
    // The notification from SetCheckState was ignored, so the new row is counted here.
    if (row >= 0 && checked)
        ++m_checked;
    return row;
}

void CJunkCheckGrid::Recount()
{
    m_checked = 0;
    for (int r = 0, n = GetItemCount(); r < n; ++r)
        m_checked += GetCheckState(r) ? 1 : 0;
}

void CJFCExtGridWnd::AddResult(const std::wstring &path, int image, ULONGLONG size, LONGLONG modifiedUnix)
{
    m_sizes.push_back(size);
    // The item data is the index in m_sizes, not the row number, so it stays right when earlier
    // rows are removed. Sizes of removed rows stay in the vector, but TotalSize walks the rows and
    // leaves them out.
    int row = AppendRow(path, image, true, (LPARAM)(m_sizes.size() - 1));
    if (row < 0)
        return;
    SetItemText(row, 1, ByteSizeText(size).c_str());
    SetItemText(row, 2, LocalTimeText(modifiedUnix).c_str());
}

void CJFCExtGridWnd::ClearResults()
{
    m_quiet = true;
    DeleteAllItems();
    m_quiet = false;
    m_sizes.clear();
    m_checked = 0;
}

std::wstring CJFCExtGridWnd::CheckedPathOf(int row) const
{
    return GetCheckState(row) ? PathOf(row) : std::wstring();
}

ULONGLONG CJFCExtGridWnd::TotalSize() const
{
    ULONGLONG total = 0;
    for (int r = 0, n = GetItemCount(); r < n; ++r) {
        size_t index = (size_t)GetItemData(r);
        if (index < m_sizes.size())
            total += m_sizes[index];
    }
    return total;
}

std::vector<int> CJFCExtGridWnd::SelectedRows() const
{
    std::vector<int> rows;
    for (int r = GetNextSelectedItem(-1); r >= 0; r = GetNextSelectedItem(r))
        rows.push_back(r);
    return rows;
}

std::wstring ByteSizeText(ULONGLONG bytes)
{
    wchar_t text[64] = {};
    StrFormatByteSizeW((LONGLONG)bytes, text, 64);
    return text;
}

std::wstring LocalTimeText(LONGLONG unixSeconds)
{
    ULARGE_INTEGER t;
    // File times count 100-nanosecond steps from 1601, so the seconds are scaled by ten million
    // and the span up to 1970 is added; 0 becomes 116444736000000000.
    t.QuadPart = (ULONGLONG)(unixSeconds * 10000000LL + 116444736000000000LL);
    FILETIME utc = {t.LowPart, t.HighPart}, local;
    SYSTEMTIME when;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &when))
        return L"";
    when.wMilliseconds = 0;
    wchar_t date[64] = {}, time[64] = {};
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &when, nullptr, date, 64);
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &when, nullptr, time, 64);
    return std::wstring(date) + L" " + time;
}

std::wstring TotalSizeText(ULONGLONG bytes)
{
    if (bytes > 999999) {
        wchar_t text[64];
        return FormatSizeMB(text, bytes);
    }
    wchar_t text[64] = {};
    StrFormatKBSizeW((LONGLONG)bytes, text, 64);
    return text;
}
