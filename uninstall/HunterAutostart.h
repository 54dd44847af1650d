// Hunter mode at logon: on Windows 5.x a value of the current user's Run
// key; later a Task Scheduler logon task registered through the scheduler's
// own interface (no task file passes through a folder others can write).
#pragma once

#include <windows.h>

#include <string>

extern const wchar_t *const HunterTaskName;      // "Kaju Uninstaller Hunter Mode"
extern const wchar_t *const HunterRunValueName;  // "Kaju Uninstaller"

enum class HunterAutostartResult {
    Registered,
    Removed,
    // The task would start the program with the highest rights from a place
    // that accounts other than the administrators' can change: not registered.
    RefusedWritableProgram,
    Failed,
};

// Registers or removes the start at logon for the running executable.
HunterAutostartResult SetHunterAutostart(bool start);
// The same for a given executable and Windows major version.
HunterAutostartResult SetHunterAutostartFor(bool start, const std::wstring &executable, DWORD windowsMajor);

// Registers the logon task without the folder test (SetHunterAutostartFor
// makes it first).
HunterAutostartResult RegisterHunterLogonTask(const std::wstring &executable);

// The task definition: logon trigger, the user's interactive token with the
// highest rights, the executable quoted with the argument "/hunter".
std::wstring BuildHunterTaskXml(const std::wstring &executable, const std::wstring &author,
                                const std::wstring &userId);

// Whether an account other than Administrators, SYSTEM and TrustedInstaller
// (the user's own account included) may change the file or folder, by its
// access list. A path whose access list cannot be read counts as writable.
bool IsWritableByOtherThanAdministrators(const std::wstring &path);
