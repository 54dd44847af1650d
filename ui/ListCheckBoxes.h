// Check boxes of a list view placed in the middle of their rows: the list
// draws a row's state image at the row's top, so each box is drawn into a
// picture as high as the row.
#pragma once
#include <windows.h>
#include <commctrl.h>

namespace ui {

// After LVS_EX_CHECKBOXES: the boxes keep their look, centred in rows
// `rowHeight` pixels high, with `gap` blank pixels between them and the
// row's icon.
void PlaceListCheckBoxes(HWND list, int rowHeight, int gap);
// The same from the boxes given (the list's first state images, kept by a
// caller that places them again when its rows change height); they stay the
// caller's.
void PlaceListCheckBoxes(HWND list, HIMAGELIST boxes, int rowHeight, int gap);

} // namespace ui
