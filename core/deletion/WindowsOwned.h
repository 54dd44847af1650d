// What Windows itself says it keeps: files under Windows Resource
// Protection and files that TrustedInstaller owns. Wine answers neither, so
// the guard's own folders must hold without these answers.
#pragma once

#include <windows.h>

#include <string>

#include "core/deletion/DeletionGuard.h"

namespace deletion {

// Refused when Windows Resource Protection keeps the file or TrustedInstaller
// owns it. handle (may be null) is the object itself, opened with
// READ_CONTROL; without it the owner is read by name.
GuardAnswer AskWindows(const std::wstring& path, HANDLE handle);

// TRUE when TrustedInstaller owns the object.
bool IsOwnedByTrustedInstaller(HANDLE handle);

} // namespace deletion
