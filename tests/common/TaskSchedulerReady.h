// For tests of programs that reach the prefix's Task Scheduler.
#pragma once

#include "core/LogonTask.h"

#include <windows.h>

namespace testsupport {

// Wine starts its Task Scheduler service on the first connection, and under
// load that connection can fail while the service comes up; the programs
// meet a scheduler that is already running, as on Windows. Waits until a
// session reaches the root folder: false when none did within a minute.
inline bool WaitForTaskScheduler()
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(100)) {
        TaskSchedulerSession session(L"test");
        if (session.Root())
            return true;
    }
    return false;
}

} // namespace testsupport
