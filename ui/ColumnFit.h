// Widths that let a list view's headers and a label's text be read whole:
// measured with the control's own font, so they hold at any DPI.
#pragma once
#include <windows.h>
#include <string>

namespace ui {

// The width a list view column needs to show its header text unclipped
// (the text in the header's font and the header's margins).
int HeaderTextWidth(HWND list, int column);

// Widens every column narrower than its header text; never narrows one.
void WidenColumnsToHeaders(HWND list);

// Widens a list view column to show a cell text whole (with the list's
// cell margins); never narrows it.
void WidenColumnToText(HWND list, int column, const std::wstring &text);

// The width a static or button needs for its text on one line, in its own
// font (a check box or radio button adds its box).
int ControlTextWidth(HWND control);

// Widens a control to its text when narrower (its left edge stays; a
// right-aligned control keeps its right edge).
void WidenControlToText(HWND control);

} // namespace ui
