// Command lines as found in the registry (autostart entries, uninstall
// commands, service image paths) resolved to the executable they start, and
// running processes found, opened and ended by the path of their image.
#pragma once

#include <windows.h>

// Every result buffer a caller passes holds this many characters.
constexpr size_t CommandBufferChars = 4096;

// Extensions tried after a path without one, in this order.
extern const wchar_t* const ExecutableExtensions[7];

// The file name of the text up to and including the first ".exe" (exact
// case), newly allocated (the caller delete[]s it); null without ".exe".
wchar_t* GetExeFileNameFromCommandLine(LPCWSTR commandLine);

// The full path of the existing file a command line starts: the whole text,
// the unquoted text, the text without arguments, each also with an executable
// extension, a search along "Path", then every prefix ending before a blank.
BOOL GetExePathFromCommandLine(LPCWSTR commandLine, wchar_t* result);

// The first existing path + extension (file or folder).
BOOL TryExecutableExtensions(LPCWSTR path, wchar_t* result);

// The first existing "<directory>\<name>" (or with an executable extension)
// over the directories of the environment variable "Path".
BOOL SearchPathForFile(LPCWSTR name, wchar_t* result);

// A handle to the process with that access, also when its access list
// refuses the caller: the caller's own user is then granted the access
// (taking ownership of the process object first when needed). Null when it
// cannot be had. The caller closes the handle.
HANDLE OpenProcessForced(DWORD processId, DWORD access);

// Adds an entry for the user of the calling process's token, with exactly
// that access, to the process object's access list; the entries already there
// stay.
BOOL GrantCallerProcessAccess(HANDLE process, DWORD access);

// Enables "SeTakeOwnershipPrivilege" in the token; previous gets the state to
// put back. TRUE only when the privilege was really assigned.
BOOL EnableTakeOwnershipPrivilege(HANDLE token, TOKEN_PRIVILEGES& previous, DWORD& previousSize);

// Enables "SeDebugPrivilege" for the process (left enabled). TRUE when the
// system accepted the adjustment.
BOOL EnableDebugPrivilege();

// Opens the process for termination (OpenProcessForced) and ends it with
// exit code 1. TRUE when it was terminated.
BOOL TerminateProcessById(DWORD processId);

// Without terminate: TRUE when a running process has that image. With it:
// the first such process is terminated, and the result is FALSE either way.
BOOL FindProcessByPath(LPCWSTR imagePath, BOOL terminate);

// How OpenProcessForced opens a process; tests replace it to meet a process
// whose access list refuses the caller (which Wine does not enforce).
using ProcessOpenFunction = HANDLE(WINAPI*)(DWORD access, BOOL inherit, DWORD processId);
void SetProcessOpenFunction(ProcessOpenFunction function);
