// Process-wide manual-reset events through which the wizard, its pages and
// their workers coordinate. Created non-signalled before main runs.
#pragma once

#include <windows.h>

// Set by Cancel or Close while a worker runs; every worker wait includes it.
extern HANDLE WizardCancelEvent;
// Set by a page when its worker has ended.
extern HANDLE WizardIdleEvent;
// The uninstall page's step worker and scan worker.
extern HANDLE UninstallStepsDoneEvent;
extern HANDLE UninstallScanDoneEvent;

inline bool IsEventSet(HANDLE event)
{
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}
