// Stop signals that the inventory's workers poll (never wait on).
#pragma once

#include <windows.h>

// Manual-reset event, reset at start: set when the installed-programs view
// closes, so that its workers and a running enumeration stop.
extern HANDLE ProgramsViewStopEvent;

// TRUE when the main window's StopWorkersEvent or ProgramsViewStopEvent is
// set; tested without waiting.
BOOL IsInventoryStopRequested();
