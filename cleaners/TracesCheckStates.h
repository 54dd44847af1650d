// The check states of the traces cleaners' rows: one DWORD per row in the
// cleaner's settings section (1 checked, 0 not), written as 0 when missing.
#pragma once
#include <windows.h>
#include <vector>

std::vector<bool> LoadTracesCheckStates(const wchar_t *section, const std::vector<const wchar_t *> &valueNames);
void SaveTracesCheckStates(const wchar_t *section, const std::vector<const wchar_t *> &valueNames,
                           const std::vector<bool> &checked);
