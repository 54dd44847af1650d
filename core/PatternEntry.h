// PatternEntry: one row of a built-in default table and of a list setting: a
// pattern text (path, file mask or registry key path) and its 32-bit flags.
// A list is stored as a settings section whose value names are the patterns
// and whose REG_DWORD data are the flags (see SettingsStore.h).
#pragma once

#include <windows.h>

#include <string>

struct PatternEntry
{
    std::wstring pattern;
    DWORD flags = 0;
};
