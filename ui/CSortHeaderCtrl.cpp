/*
 * Keeps the sort arrow in the format flags of the header items instead of a member, so the mark is
 * read back from the control itself, and a missing header counts as one without columns.
 */
#include "ui/CSortHeaderCtrl.h"
#include <commctrl.h>

namespace ui {

int CSortHeaderCtrl::GetItemCount() const
{
    return m_hwnd ? (int)SendMsg(HDM_GETITEMCOUNT) : 0;
}

void CSortHeaderCtrl::SetSortMark(int column, bool ascending) const
{
    int count = GetItemCount();
    for (int c = 0; c < count; ++c) {
        HDITEMW hd = {};
        hd.mask = HDI_FORMAT;
        SendMsg(HDM_GETITEMW, c, (LPARAM)&hd);
        // Both bits are dropped first, so a change of direction cannot leave the two set together.
        int fmt = hd.fmt & ~(HDF_SORTUP | HDF_SORTDOWN);
        if (c == column)
            fmt |= ascending ? HDF_SORTUP : HDF_SORTDOWN;
        if (fmt != hd.fmt) {
            hd.fmt = fmt;
            SendMsg(HDM_SETITEMW, c, (LPARAM)&hd);
        }
    }
}

int CSortHeaderCtrl::GetSortMark(bool *ascending) const
{
    int count = GetItemCount();
    for (int c = 0; c < count; ++c) {
        HDITEMW hd = {};
        hd.mask = HDI_FORMAT;
        SendMsg(HDM_GETITEMW, c, (LPARAM)&hd);
        if (hd.fmt & (HDF_SORTUP | HDF_SORTDOWN)) {
            if (ascending)
                *ascending = (hd.fmt & HDF_SORTUP) != 0;
            return c;
        }
    }
    return -1;
}

} // namespace ui
