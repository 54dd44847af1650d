// The program-wide DPI factor: the desktop's LOGPIXELSY divided by 96.
// Every pixel size of the program's own windows is a design size times this
// factor, truncated.
#pragma once

namespace ui {

extern double DpiFactor;

// LOGPIXELSY of a client DC of the desktop window / 96.0.
double ComputeDpiFactor();

// Design size times the factor, truncated toward zero.
inline int ScaleByDpi(int designSize, double factor) { return static_cast<int>(designSize * factor); }
inline int ScaleByDpi(int designSize) { return ScaleByDpi(designSize, DpiFactor); }

} // namespace ui
