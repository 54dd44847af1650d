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

BOOL RunHunterUninstallOfListedProgram(HWND owner, CIniData *texts, const CInstalledAppData &program)
{
    WakeProgramsRefresher();
    BOOL finished = StartWizardForListedProgram(owner, texts, program, program.m_strUninstallString);
    WakeProgramsRefresher();
    return finished;
}

INT_PTR RunForcedUninstallWizard(HWND owner, CIniData *texts, const ForcedUninstallRequest &request)
{
    CUninstallingWiz wizard;
    wizard.m_pLangTexts = texts;
    wizard.m_nKind = WIZARD_FORCED_NO_BUILTIN;
    wizard.m_strForcedFolder = request.folder;
    wizard.m_strForcedName = request.name;
    wizard.m_nForcedScanMode = request.scanMode;
    wizard.m_nForced64 = 0;
    INT_PTR result = wizard.Run(owner);
    WakeProgramsRefresher();
    return result;
}
