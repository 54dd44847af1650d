// The hunter dialog's hand-off to the uninstall wizard. A program chosen from
// the installed-programs list goes through the listed program's way into the
// wizard; a target without one goes to the forced wizard (kind 2), which
// scans from the request's folder and name.
#pragma once

#include "uninstall/ManualUninstallPlan.h"

#include <windows.h>

class CIniData;

// Runs the chosen program's uninstall in the wizard. TRUE unless cancelled.
BOOL RunHunterUninstallOfListedProgram(HWND owner, CIniData *texts, const CInstalledAppData &program);

// The forced path: the wizard of kind 2 with the request. Its result.
INT_PTR RunForcedUninstallWizard(HWND owner, CIniData *texts, const ForcedUninstallRequest &request);
