// The link to the helper program KajuUninHelper: its logon task, its start
// at a normal start of the main program, and its quit message.
#pragma once
#include <windows.h>
#include <string>

extern const wchar_t HelperTaskPath[];

BOOL IsHelperTaskPresent(LPCWSTR taskPath, BOOL &present);
// Deletes the task and, unless deleteOnly, registers it again. The task runs
// the helper elevated at logon, so it is refused (FALSE, logged) while
// standard users can change the program folder.
BOOL CreateHelperTask(BOOL deleteOnly);
BOOL StartHelperAtLaunch();
BOOL IsPaidEditionInstalled();
void RunExecutable(const std::wstring &path);
void StartHelper();
// A handle (PROCESS_TERMINATE) of the first process of that exact image
// name, INVALID_HANDLE_VALUE when none.
HANDLE OpenProcessByExeName(LPCWSTR exeName);
// Asks a running helper (own or the paid edition's) to quit; with wait,
// repeats the message every 200 ms until it is gone, 20 times at most.
BOOL StopHelperProcess(BOOL paidEditionHelper, BOOL wait);
void BuildHelperMailslotName();
BOOL SendHelperQuit();
const std::wstring &HelperMailslotName();
