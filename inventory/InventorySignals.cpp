#include "inventory/InventorySignals.h"

#include "shell/WorkerSignals.h"

HANDLE ProgramsViewStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

namespace {
bool IsSet(HANDLE event)
{
    return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}
} // namespace

BOOL IsInventoryStopRequested()
{
    return IsSet(StopWorkersEvent) || IsSet(ProgramsViewStopEvent);
}
