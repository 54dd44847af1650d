// The entry point of an uninstall from the installed-programs view: the
// confirmation (unless General\"Skip Warn" is set), then the wizard.
#pragma once

#include <windows.h>

#include <string>

#include "scanner/UninstallJob.h"

class CIniData;
class CInstalledAppData;

// The job of a listed program; the command is the program's UninstallString
// unless the caller prepared another.
UninstallJob MakeUninstallJob(const CInstalledAppData& program, const std::wstring& alternativeCommand = L"");

// Confirms and uninstalls one listed program. IDCANCEL when the user
// abandoned it (at the confirmation or in the wizard), kWizardFinished when
// the wizard's last page was left. leftoversDeleted, when given, tells
// whether a result page deleted something.
INT_PTR UninstallInstalledProgram(HWND owner, const CInstalledAppData& program, CIniData* texts,
                                  const std::wstring& alternativeCommand = L"", int* leftoversDeleted = nullptr);

// The installed-programs view's way into the wizard (see
// SetUninstallWizardStarter): a command other than the program's own is its
// alternative command. TRUE unless the user cancelled.
BOOL StartWizardForListedProgram(HWND owner, CIniData* texts, const CInstalledAppData& program,
                                 const std::wstring& uninstallCommand);
