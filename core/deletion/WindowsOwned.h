// What Windows itself says it keeps: files under Windows Resource
// Protection and files that TrustedInstaller owns. Wine answers neither, so
// the guard's own folders must hold without these answers.
#pragma once

#include <windows.h>

#include <accctrl.h>

#include <string>

#include "core/deletion/DeletionGuard.h"

namespace deletion {

// Refused when Windows Resource Protection keeps the file or TrustedInstaller
// owns it. handle (may be null) is the object itself, opened with
// READ_CONTROL; without it the owner is read by name.
GuardAnswer AskWindows(const std::wstring& path, HANDLE handle);

// TRUE where Windows' own files may lie besides the Windows folder (Program
// Files, Common Files, ProgramData, and a folder TrustedInstaller owns):
// there each file is asked; elsewhere a file the user or a program made is
// Windows' only by a protected folder, which the guard's trees keep.
bool MayHoldWindowsFiles(const std::wstring& folder);

// TRUE when TrustedInstaller owns the object: a file or folder, or a
// registry key (type SE_REGISTRY_KEY), held open with READ_CONTROL.
bool IsOwnedByTrustedInstaller(HANDLE handle, SE_OBJECT_TYPE type = SE_FILE_OBJECT);

} // namespace deletion
