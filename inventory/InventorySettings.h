// The "Uninstaller\" settings that the inventory reads.
#pragma once

#include <windows.h>

extern const wchar_t* const UninstallerSection;

// Reads a DWORD of section "Uninstaller\"; a missing value is written back
// as 0 and read as 0.
DWORD ReadUninstallerSetting(LPCWSTR valueName);
