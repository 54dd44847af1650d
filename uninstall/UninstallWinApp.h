// The Windows apps view's way into the wizard: the confirmation (unless
// General\"Skip Warn" is set), then the wizard with the app's first page.
#pragma once

#include <windows.h>

#include "inventory/CDlgWinApps.h"
#include "scanner/UninstallJob.h"

class CIniData;

// The job of an app; its command is PowerShell's quoted removal of the
// package (empty when the full name is not a package name).
UninstallJob MakeWinAppJob(const WinAppRow& row);

// TRUE when the wizard removed the package (the view then reloads).
BOOL StartWizardForWinApp(HWND owner, CIniData* texts, const WinAppRow& row);
