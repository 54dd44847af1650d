#include "inventory/InventorySignals.h"

#include "shell/WorkerSignals.h"

HANDLE ProgramsViewStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

BOOL IsInventoryStopRequested()
{
    // One zero-time wait on both events: it runs before every subkey and
    // every folder entry.
    const HANDLE events[] = {StopWorkersEvent, ProgramsViewStopEvent};
    if (!events[0] || !events[1])
        return (events[0] && WaitForSingleObject(events[0], 0) == WAIT_OBJECT_0) ||
               (events[1] && WaitForSingleObject(events[1], 0) == WAIT_OBJECT_0);
    const DWORD result = WaitForMultipleObjects(2, events, FALSE, 0);
    return result == WAIT_OBJECT_0 || result == WAIT_OBJECT_0 + 1;
}
