// The system restore point made before an uninstall, through SrClient.dll
// loaded by name (it is missing where System Restore is not installed).
#pragma once

#include <windows.h>

#include <string>

// Status of a failed load of SrClient.dll.
constexpr int kRestorePointNoLibrary = 1359;
// Status System Restore reports when it is switched off.
constexpr int kRestorePointServiceDisabled = 1058;

// The restore point "Kaju Uninstaller's restore point - <program>": 0 on
// success (also when the library lacks SRSetRestorePointW), else a Win32 or
// System Restore status code.
int CreateRestorePoint(const std::wstring& programName);
