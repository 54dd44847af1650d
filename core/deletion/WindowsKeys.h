// The registry keys that Windows itself registers, by name: what a fresh
// Wine prefix holds in the areas the guard keeps (generated into
// WineDefaultKeys.inc) and what a clean Windows installation holds there
// besides. Names are lower case, relative to the hive, without Wow6432Node.
#pragma once

#include <string>

#include "core/deletion/RegistryNames.h"

namespace deletion {

// TRUE when the first count parts of key name a key of a clean Windows or
// Wine installation ("software\\classes\\txtfile", "software\\microsoft\\ole").
bool IsWindowsRegisteredKey(const KeyName& key, size_t count);

// The containers below SOFTWARE\Microsoft whose direct subkeys are the
// entries of single programs (an Uninstall entry, an App Paths entry, a
// printer, a scheduled task): such an entry may go, the container never.
// Gives the number of parts of the container the key lies in (0: none).
size_t ProgramEntryContainerDepth(const KeyName& key);

// TRUE for a key directly below SOFTWARE of a hive that Windows keeps whole
// ("microsoft", "classes", "policies", "wine", ...), with all below it.
bool IsWindowsTopSoftwareKey(const std::wstring& name);

// The top keys of a user's hive other than SOFTWARE that Windows keeps
// ("environment", "control panel", ...).
bool IsWindowsUserTopKey(const std::wstring& name);

} // namespace deletion
