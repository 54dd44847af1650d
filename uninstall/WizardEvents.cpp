/*
 * Builds four global event handles through one helper during static initialization.
 */
#include "uninstall/WizardEvents.h"

namespace {

HANDLE CreateManualResetEvent()
{
    // Once set, stays signalled until ResetEvent; null on failure.
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

} // namespace

HANDLE WizardCancelEvent = CreateManualResetEvent();
HANDLE WizardIdleEvent = CreateManualResetEvent();
HANDLE UninstallStepsDoneEvent = CreateManualResetEvent();
HANDLE UninstallScanDoneEvent = CreateManualResetEvent();
