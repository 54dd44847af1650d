// The dialogs the main frame opens that belong to other parts of the
// program: the options, hunter mode, the About box, the update dialog and
// the "/leftovers" pages. Each answers false while its part is not in this
// build; the frame then carries on without it.
#pragma once
#include <windows.h>
#include <string>

class CIniData;
class CZNResizableDialog;
class CInstalledAppData;

// The options dialog; IDOK or IDCANCEL. standAlone: the "/settings" start,
// where no main window is shown or relabelled.
int RunOptionsDialog(HWND owner, CIniData *texts, bool standAlone);
// Creates the hunter-mode target window; the frame hides itself when it opens.
bool ShowHunterWindow(HWND frame, CIniData *texts);
bool RunAboutBox(HWND owner, CIniData *texts);
bool RunUpdateDialog(HWND owner, CIniData *texts, bool force);
// The uninstall confirmation and the leftover pages fed from the hand-over
// files (record, registry tree, found paths), which it deletes; false when
// the user cancelled.
bool RunLeftoversJob(const std::wstring files[3], CIniData *texts);
// UM_REFRESH_VIEWS: the installed-programs view asks its refresher to
// reload, the autostart manager and the Windows apps view reload (each only
// when it exists).
void RefreshToolLists(CZNResizableDialog *programs, CZNResizableDialog *autoRun, CZNResizableDialog *windowsApps);
