/*
 * Turns the hunter's plan into a wizard setup and runs the uninstall wizard with it, signalling
 * the programs refresher before and after the run. The setup is plain data: it is built first,
 * then copied into the wizard before Run.
 */
#include "uninstall/HunterForcedUninstall.h"

#include "inventory/ProgramsRefresh.h"
#include "uninstall/CUninstallingWiz.h"
#include "uninstall/UninstallProgram.h"

namespace {

void WakeProgramsRefresher()
{
    if (ProgramsRefreshTrigger)
        SetEvent(ProgramsRefreshTrigger);
}

} // namespace

ForcedWizardSetup ForcedWizardSetupFor(const HunterNextPlan &plan)
{
    ForcedWizardSetup setup;
    setup.folder = plan.request.folder;
    setup.name = plan.request.name;
    setup.scanMode = plan.request.scanMode;
    // Without a program there is nothing to make a job from, so such a plan takes the else branch.
    if (plan.action == HunterNextAction::ForcedWithBuiltin && plan.program) {
        setup.kind = WIZARD_FORCED_WITH_BUILTIN;
        setup.withJob = true;
        setup.job = MakeUninstallJob(*plan.program, L"");
    } else {
        setup.kind = WIZARD_FORCED_NO_BUILTIN;
    }
    return setup;
}

INT_PTR RunForcedWizard(HWND owner, CIniData *texts, const ForcedWizardSetup &setup)
{
    // The wizard gets a pointer to this copy, which is declared outside the inner block and so
    // outlives it.
    UninstallJob job = setup.job;
    WakeProgramsRefresher();
    INT_PTR result;
    {
        CUninstallingWiz wizard;
        wizard.m_pLangTexts = texts;
        wizard.m_nKind = setup.kind;
        wizard.m_strForcedFolder = setup.folder;
        wizard.m_strForcedName = setup.name;
        wizard.m_nForcedScanMode = setup.scanMode;
        wizard.m_nForced64 = setup.forced64;
        wizard.m_pJob = setup.withJob ? &job : nullptr;
        result = wizard.Run(owner);
    }
    WakeProgramsRefresher();
    return result;
}
