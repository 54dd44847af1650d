// The core services the shell uses (settings store, language texts, log,
// Windows version, web links) and the shell's few helpers over them.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

#include "core/CIniData.h"
#include "core/FilesAndFolders.h"
#include "core/LogFile.h"
#include "core/SettingsStore.h"
#include "core/WebLanguage.h"
#include "core/WindowsVersion.h"


// Whether a value exists in a section of the settings root.
bool SettingValueExists(LPCWSTR section, LPCWSTR valueName);
// An information box that General\"Skip Info" (written as 0 when missing)
// suppresses; -1 when suppressed, else the MessageBoxW result.
int ShowInfoBoxWithSkip(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags);
