// "Stop Auto Starting" of hunter mode: disables the first autostart entry
// that starts the target, in the autostart manager's disabled stores, so
// that the manager lists it as disabled and can enable it again.
#pragma once

#include <windows.h>

#include <string>

class RefusedItems;

enum class StopAutostartResult {
    NotFound,    // no Run value or Startup item starts the target
    Disabled,    // the first one found was moved to its store
    MoveFailed,  // found, but it could not be moved; it still starts
    Refused,     // found, but the deletion guard kept it where it is
};

// Searches the Run-type keys of HKEY_CURRENT_USER, then of
// HKEY_LOCAL_MACHINE, then the current user's and the all-users Startup
// folder. A Run value is matched when its expanded data contains the target
// path, in long or short form. The deletion guard is asked last about the
// item that leaves its place; what it refused goes to `refused` when given.
StopAutostartResult StopAutoStarting(const std::wstring &targetPath, RefusedItems *refused = nullptr);

// Moves the value from the source key under `root` into its mirror key under
// HKEY_CURRENT_USER with its type and data as they are.
BOOL MoveRunValueToStore(HKEY root, LPCWSTR sourceKey, LPCWSTR mirrorKey, LPCWSTR valueName,
                         RefusedItems *refused = nullptr);

// Moves the first visible item of the Startup folder whose shortcut target is
// the target (short forms, any case) into the ADCU (current user) or ADAU
// folder. found tells whether such an item exists; the result whether it moved.
BOOL MoveStartupShortcutToStore(const std::wstring &startupFolder, const std::wstring &targetPath, bool currentUser,
                                bool &found, RefusedItems *refused = nullptr);
