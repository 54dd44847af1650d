// How the installed-programs view starts the uninstall of one program. The
// uninstall wizard takes over here; until it does, the program's own
// uninstall command runs.
#pragma once

#include "inventory/CInstalledAppData.h"

#include <string>

// Starts the uninstall of program with uninstallCommand (its own command, or
// the "/X" form of a Forced MSI Uninstall). TRUE when it was started.
BOOL StartUninstallWizard(const CInstalledAppData& program, const std::wstring& uninstallCommand);

// Runs an uninstall command without the wizard: as a command line, else as
// its unquoted program path with the rest as arguments. Process handles are
// closed without waiting. FALSE when neither start succeeded.
BOOL RunUninstallCommand(const std::wstring& command);
