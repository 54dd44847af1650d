// What the evidence remover's and unrecoverable delete's windows share: the
// controls of their windows and progress dialogs, the estimate's unit words and hiding
// the main window while a progress dialog is minimised.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <string>

class CIniData;
namespace ui {
class CReportCtrl;
}

namespace wipeui {

// A child control placed in dialog units, with the dialog's font.
HWND MakeControl(HWND parent, const wchar_t *cls, const wchar_t *text, DWORD style, RECT dialogUnits, int id);
// The report grid of a tool window, placed in dialog units.
bool MakeGrid(ui::CReportCtrl &grid, HWND parent, int id, RECT dialogUnits, DWORD style);
// The main frame's small system image list, or the shell's.
HIMAGELIST SmallSystemImages();
// Texts 17313-17316: days, hours, minutes, seconds.
void LoadUnitTexts(const CIniData *texts, std::wstring units[4]);
// The main frame's window (hidden while a progress dialog is minimised).
HWND MainWindow();
// Unix seconds.
LONGLONG Now();

} // namespace wipeui
