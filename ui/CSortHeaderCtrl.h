// CSortHeaderCtrl: the header of a sortable list; shows the sort arrow on
// one column (HDF_SORTUP / HDF_SORTDOWN of common controls 6).
#pragma once
#include "ui/Window.h"

namespace ui {

class CSortHeaderCtrl : public CWindow {
public:
    using CWindow::CWindow;
    // Marks `column` ascending or descending and clears the other columns;
    // column -1 clears every mark.
    void SetSortMark(int column, bool ascending) const;
    // The marked column, -1 for none; its direction into `ascending`.
    int GetSortMark(bool *ascending) const;
    int GetItemCount() const;
};

} // namespace ui
