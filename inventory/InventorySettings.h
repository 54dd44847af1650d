// The "Uninstaller\" settings that the inventory reads.
#pragma once

#include <windows.h>

extern const wchar_t* const UninstallerSection;

// Reads a DWORD of section "Uninstaller\"; a missing value is written back
// as 0 and read as 0.
DWORD ReadUninstallerSetting(LPCWSTR valueName);

// What the programs view opens with: its "ViewType" (2 the details grid; a
// value out of range is 0, written back) and, for the Icons and List types,
// the stored sort ("Sort by column" below columns, "Sort type" 1 ascending);
// the grid takes its sort from its own layout, so sortColumn and ascending
// stay as given for it.
void ReadProgramsViewStart(int columns, int& viewType, int& sortColumn, bool& ascending);
