#pragma once
// The about and provisioning dialog (dialog template 102).
#include <windows.h>

namespace qrd {

// Runs the dialog modally; returns when it closes.
INT_PTR RunAboutDialog(HINSTANCE instance);

} // namespace qrd
