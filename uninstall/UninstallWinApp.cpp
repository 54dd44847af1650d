#include "uninstall/UninstallWinApp.h"

#include "core/SettingsStore.h"
#include "core/WindowsVersion.h"
#include "inventory/CInstalledAppData.h"
#include "inventory/CWinAppsList.h"
#include "uninstall/CDlgQUninstallConf.h"
#include "uninstall/CUninstallingWiz.h"

namespace {

bool SkipsConfirmation()
{
    DWORD skip = 0;
    if (!ReadSettingDword(L"General\\", L"Skip Warn", skip))
        WriteSettingDword(L"General\\", L"Skip Warn", 0);
    return skip != 0;
}

// What the confirmation shows of an app.
void FillConfirmationRecord(const WinAppRow& row, CInstalledAppData& program)
{
    program.m_strDisplayName = row.displayName;
    program.m_strPublisher = row.publisher;
    program.m_strVersion = row.version;
    program.m_strInstallDate = row.installDate;
    program.m_strInstallLocation = row.rootFolder;
    program.m_strComments = row.description;
}

} // namespace

UninstallJob MakeWinAppJob(const WinAppRow& row)
{
    UninstallJob job;
    job.DisplayName = row.displayName;
    job.UninstallCommand = WinAppRemovalParameters(row.fullName);
    job.KeyName = row.fullName;
    job.InstallLocation = row.rootFolder;
    job.View64 = IsWow64() ? 1 : 0;
    job.PackageName = row.identityName;
    return job;
}

BOOL StartWizardForWinApp(HWND owner, CIniData* texts, const WinAppRow& row)
{
    UninstallJob job = MakeWinAppJob(row);
    if (job.UninstallCommand.empty())
        return FALSE;
    int restoreChoice = -1;
    if (!SkipsConfirmation()) {
        CInstalledAppData program;
        FillConfirmationRecord(row, program);
        CDlgQUninstallConf confirmation;
        confirmation.m_pLangTexts = texts;
        confirmation.m_pProgram = &program;
        if (confirmation.Run(owner) != IDOK)
            return FALSE;
        restoreChoice = confirmation.m_nRestorePointChoice;
    }
    CUninstallingWiz wizard;
    wizard.m_pLangTexts = texts;
    wizard.m_nKind = WIZARD_WINDOWS_APP;
    wizard.m_pJob = &job;
    wizard.m_nRestorePointChoice = restoreChoice;
    wizard.Run(owner);
    return wizard.m_bLeftoversDeleted != 0;
}
