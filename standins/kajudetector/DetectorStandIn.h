// Stands in for the process-detector driver, which cannot run under Wine:
// it answers the helper's read request with the driver's record layout
// (process id, parent id, UTF-16 command line and its NUL), fed by a watcher
// of the real process list (new processes, parents before children, with
// their real command lines, or their image paths where a process ended before
// its line could be read) and by explicit reports.
#pragma once

#include <windows.h>

#include <string>

// Routes the helper's detector operations to the stand-in. watchProcesses:
// new processes of the system are reported as they appear.
void InstallDetectorStandIn(bool watchProcesses);
// Queues one record, as the driver would for a process start.
void ReportProcessStart(DWORD processId, DWORD parentId, const std::wstring& commandLine);
// Waits until the watcher has taken its first look at the process list, so
// that every process started after it is reported.
bool WaitForProcessWatcher(DWORD milliseconds);
// How the watcher came to report the process (what it saw first, how long it
// waited, where the command line came from), for failure messages.
std::wstring HowProcessWasReported(DWORD processId);
// The same for every process the watcher saw, in the order it saw them.
std::wstring WatcherHistory();
// Number of records handed to the reader so far.
size_t DetectorRecordsServed();
