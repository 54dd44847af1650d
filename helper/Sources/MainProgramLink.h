// The link to KajuUnin (finding, activating, starting it and keeping the
// handle of one the helper started) and the registry watcher that marks a
// source of the installed-applications cache stale when its key changes.
#pragma once

#include <windows.h>

#include "scanner/HandOverFiles.h"

// The KajuUnin the helper started with arguments; INVALID_HANDLE_VALUE when none.
HANDLE MainProgramProcess();
// Closes it and sets it back to INVALID_HANDLE_VALUE.
void ResetMainProgramProcess();
// Makes StartMainProgram hand its started process to MainProgramProcess.
void KeepStartedMainPrograms();

DWORD WINAPI RegistryWatcherThread(LPVOID);
