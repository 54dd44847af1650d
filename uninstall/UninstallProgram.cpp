/*
 * Turns a listed program into an UninstallJob and takes it through the confirmation and then the
 * wizard. The restore-point choice made at the confirmation is handed to the wizard, whose result
 * goes back to the caller. The wizard gets the job by pointer, so the job has to outlive it.
 */
#include "uninstall/UninstallProgram.h"

#include "core/SettingsStore.h"
#include "inventory/CInstalledAppData.h"
#include "uninstall/CDlgQUninstallConf.h"
#include "uninstall/CUninstallingWiz.h"

namespace {

bool SkipsConfirmation()
{
    DWORD skip = 0;
    // A missing setting counts as not set, so the confirmation is shown; nothing is written back
    // here.
    return ReadSettingDword(L"General\\", L"Skip Warn", skip) && skip != 0;
}

std::wstring DisplayIconOf(const CInstalledAppData& program)
{
    // "C:\A\foo.exe" with index 2 becomes "C:\A\foo.exe,2"; without a path the text stays empty
    // instead of a bare ",2".
    if (program.m_strIconPath.empty())
        return std::wstring();
    return program.m_strIconPath + L"," + std::to_wstring(program.m_nIconIndex);
}

} // namespace

UninstallJob MakeUninstallJob(const CInstalledAppData& program, const std::wstring& alternativeCommand)
{
    UninstallJob job;
    job.DisplayName = program.m_strDisplayName;
    job.UninstallCommand = alternativeCommand.empty() ? program.m_strUninstallString : alternativeCommand;
    job.KeyName = program.m_strKeyName;
    job.KeyPath = program.m_strKeyPath;
    job.InstallLocation = program.m_strInstallLocation;
    if (program.m_bWindowsInstaller)
        job.ProductKeyName = program.m_strKeyName;
    job.DisplayIcon = DisplayIconOf(program);
    job.WindowsInstaller = program.m_bWindowsInstaller ? 1 : 0;
    job.View64 = program.m_b64Bit ? 1 : 0;
    return job;
}

INT_PTR UninstallInstalledProgram(HWND owner, const CInstalledAppData& program, CIniData* texts,
                                  const std::wstring& alternativeCommand, int* leftoversDeleted)
{
    // The wizard receives -1 when the confirmation was skipped and no choice was made.
    int restoreChoice = -1;
    if (!SkipsConfirmation())
    {
        CDlgQUninstallConf confirmation;
        confirmation.m_pLangTexts = texts;
        confirmation.m_pProgram = &program;
        // This way out leaves *leftoversDeleted unwritten, so a caller that reads it must set it
        // beforehand.
        if (confirmation.Run(owner) != IDOK)
            return IDCANCEL;
        restoreChoice = confirmation.m_nRestorePointChoice;
    }
    UninstallJob job = MakeUninstallJob(program, alternativeCommand);
    INT_PTR result;
    int deleted;
    {
        CUninstallingWiz wizard;
        wizard.m_pLangTexts = texts;
        wizard.m_nKind = WIZARD_NORMAL;
        wizard.m_pJob = &job;
        wizard.m_nRestorePointChoice = restoreChoice;
        result = wizard.Run(owner);
        deleted = wizard.m_bLeftoversDeleted;
    }
    if (leftoversDeleted)
        *leftoversDeleted = deleted;
    return result;
}

BOOL StartWizardForListedProgram(HWND owner, CIniData* texts, const CInstalledAppData& program,
                                 const std::wstring& uninstallCommand)
{
    // An empty command ends up as the program's own too, because MakeUninstallJob falls back on it
    // when the alternative is empty.
    const std::wstring alternative = uninstallCommand == program.m_strUninstallString ? L"" : uninstallCommand;
    return UninstallInstalledProgram(owner, program, texts, alternative) != IDCANCEL;
}
