// The hunter dialog's hand-off to the uninstall wizard: a program chosen from
// the matching programs runs its own uninstaller on the forced wizard's first
// page before the scan (kind 1); a target without one goes to the forced
// wizard that scans from the folder and name alone (kind 2).
#pragma once

#include "scanner/UninstallJob.h"
#include "uninstall/ManualUninstallPlan.h"

#include <windows.h>

#include <string>

class CIniData;

// What the wizard is handed before it runs.
struct ForcedWizardSetup {
    int kind = 0;  // a WizardKind
    int scanMode = 2;
    std::wstring folder;
    std::wstring name;
    int forced64 = 0;
    bool withJob = false;
    UninstallJob job;
};

// The wizard of a ForcedWithBuiltin or ForcedNoBuiltin plan.
ForcedWizardSetup ForcedWizardSetupFor(const HunterNextPlan &plan);

// Runs the wizard modally; the installed-programs view is refreshed before
// and after. The wizard's result.
INT_PTR RunForcedWizard(HWND owner, CIniData *texts, const ForcedWizardSetup &setup);
