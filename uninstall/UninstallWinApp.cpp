/*
 * Takes a Windows app through the confirmation and the wizard, with a job built from the app's row
 * in the list. The removal command is made first, and without one neither dialog opens. Once the
 * confirmation is accepted, its restore-point choice goes on to the wizard.
 */
#include "uninstall/UninstallWinApp.h"

#include "core/SettingsStore.h"
#include "core/WindowsVersion.h"
#include "inventory/CWinAppsList.h"
#include "uninstall/CDlgQUninstallConf.h"
#include "uninstall/CUninstallingWiz.h"

namespace {

bool SkipsConfirmation()
{
    DWORD skip = 0;
    // A missing setting is written back as 0, the value that has the confirmation shown.
    if (!ReadSettingDword(L"General\\", L"Skip Warn", skip))
        WriteSettingDword(L"General\\", L"Skip Warn", 0);
    return skip != 0;
}

// The app record the confirmation shows: details, logo and tile colour.
CWinAppData ConfirmationRecord(const WinAppRow& row)
{
    CWinAppData app;
    app.m_strDisplayName = row.displayName;
    app.m_nSize = row.size;
    app.m_strVersion = row.version;
    app.m_strInstallDate = row.installDate;
    app.m_strPublisher = row.publisher;
    app.m_strDescription = row.description;
    app.m_strLogoPath = row.logoPath;
    app.m_strBackgroundColor = row.colour;
    app.m_strRootFolder = row.rootFolder;
    app.m_strFullName = row.fullName;
    app.m_strIdentityName = row.identityName;
    return app;
}

} // namespace

UninstallJob MakeWinAppJob(const WinAppRow& row)
{
    UninstallJob job;
    job.DisplayName = row.displayName;
    job.UninstallCommand = WinAppRemovalParameters(row.fullName);
    // A package's full name includes its version, while the identity name stays the same across
    // versions; the job carries both.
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
        // The dialog holds a pointer to this record, so it is declared first and outlives the
        // dialog.
        const CWinAppData app = ConfirmationRecord(row);
        CDlgQUninstallConf confirmation;
        confirmation.m_pLangTexts = texts;
        confirmation.m_pWinApp = &app;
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
