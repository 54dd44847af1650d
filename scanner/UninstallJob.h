// UninstallJob: the program one wizard run uninstalls, filled and owned by
// the caller; the wizard keeps a pointer to it. KajuUninHelper fills the same
// record from a Windows Installer product's own Uninstall entry.
#pragma once

#include <string>

struct UninstallJob
{
    std::wstring DisplayName;
    // The command the uninstall page runs (UninstallString or an alternative).
    std::wstring UninstallCommand;
    // Name of the Uninstall subkey.
    std::wstring KeyName;
    // Registry path of the Uninstall key.
    std::wstring KeyPath;
    std::wstring InstallLocation;
    // The Uninstall subkey name again, for Windows Installer products only.
    std::wstring ProductKeyName;
    // DisplayIcon, possibly ending in ",index".
    std::wstring DisplayIcon;
    int WindowsInstaller = 0;
    int View64 = 0;
    // Windows apps: the package name for the engine's Windows-app stage.
    std::wstring PackageName;
};
