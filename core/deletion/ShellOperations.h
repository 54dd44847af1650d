// The shell's file operations inside the guard's module. Shared by the
// guard's files only; everyone else calls the acts of FileActs.h (or the
// guarded FileOperationTakingOwnership of FilesAndFolders.h).
#pragma once

#include <windows.h>
#include <shellapi.h>

namespace deletion {

// SHFileOperationW; on access denied at the source, takes ownership of the
// first source and retries once with it alone. For sources the guard has
// allowed already.
int ShellOperationTakingOwnership(SHFILEOPSTRUCTW* operation);

} // namespace deletion
