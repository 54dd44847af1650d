// How the installed-programs view starts the uninstall of one program: through
// the uninstall wizard when KajuUnin has set it, else the program's own
// uninstall command runs.
#pragma once

#include "inventory/CInstalledAppData.h"

#include <string>

class CIniData;

// Starts the uninstall of program with uninstallCommand (its own command, or
// the "/X" form of a Forced MSI Uninstall) through the wizard that KajuUnin
// set at its start; without one the command runs alone. TRUE when it ran.
BOOL StartUninstallWizard(HWND owner, CIniData* texts, const CInstalledAppData& program,
                          const std::wstring& uninstallCommand);

// The uninstall wizard lives above this library; KajuUnin hands it in here.
using UninstallWizardStarter = BOOL (*)(HWND owner, CIniData* texts, const CInstalledAppData& program,
                                        const std::wstring& uninstallCommand);
void SetUninstallWizardStarter(UninstallWizardStarter starter);

// Runs an uninstall command without the wizard: as a command line, else as
// its unquoted program path with the rest as arguments. Process handles are
// closed without waiting. FALSE when neither start succeeded.
BOOL RunUninstallCommand(const std::wstring& command);
