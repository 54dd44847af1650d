// What the traces cleaners' and tools launcher's windows share: language
// texts, the toolbar button they put on the main toolbar, the View settings,
// icons and the check-all context menu.
#pragma once
#include "shell/CToolHost.h"
#include <windows.h>
#include <string>

class CIniData;
namespace ui {
class CReportCtrl;
}

namespace tracestool {

std::wstring Text(const CIniData *texts, int number);
// View\"Small Icons" (0 when missing, then written).
bool SmallIcons();
// The main toolbar's first tool position: 6 behind the Windows Apps button, else 5.
int ToolButtonPosition(CToolHost *host);
// When View\"Show Text" (1 when missing, then written) is set, the label of
// the tool's toolbar button (large or small command) becomes `label`.
void SetToolButtonLabel(CToolHost *host, int largeCommand, int smallCommand, const std::wstring &label);
// A 32 x 32 (times the DPI factor) icon: the resource, else a shell icon.
HICON LoadRowIcon(int resourceId, int shellIconIndex);
// The "Check all items" / "Uncheck all items" popup at the cursor; returns
// the chosen command or 0.
int TrackCheckAllMenu(HWND owner, const CIniData *texts, int checkCommand, int uncheckCommand);

} // namespace tracestool
