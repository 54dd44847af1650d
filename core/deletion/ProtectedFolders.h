// The folders of Windows and of every user that the guard keeps, and the
// files that belong to Windows. Shared by the guard's files only.
#pragma once

#include <string>

#include "core/deletion/GuardText.h"

namespace deletion {

// The folders the guard compares against, read once per process: they are
// the system's and do not change while the program runs.
struct SystemFolders
{
    Paths windows;        // the folder and all below
    Paths programFiles;   // both Program Files folders
    Paths commonFiles;    // both Common Files folders
    Paths ownedBelow;     // Windows-owned subfolders: the folder and all below
    Paths itself;         // protected as themselves only
    std::wstring users;   // the folder that holds the profiles
    Paths profileRelative; // known folders relative to a profile root ("\Documents")
};

const SystemFolders& Folders();

// The first file of a command line or server value, with environment
// references expanded.
std::wstring FileOfCommand(const std::wstring& command);

// A file of Windows: a bare name (loaded from the system folder), in the
// Windows folder or in a Windows-owned Common Files folder.
bool IsWindowsFile(const std::wstring& command);

// ownFile: one of the product's own working files, which may lie in the
// product's folders (the folders themselves stay refused).
GuardAnswer CheckLocalPath(const std::wstring& path, bool ownFile);

} // namespace deletion
