// What the uninstall wizard and the scan need of one program; KajuUninHelper
// fills it from a Windows Installer product's own Uninstall entry.
#pragma once

#include <windows.h>

#include <string>

struct UninstallJob
{
    std::wstring DisplayName;
    std::wstring UninstallCommand;
    std::wstring UninstallKeyName;
    std::wstring KeyPath;
    std::wstring InstallFolder;
    std::wstring InstallerKeyName;
    std::wstring IconPath;
    int IsWindowsInstaller = 0;
    int Is64Bit = 0;
    std::wstring PackageName;
};
