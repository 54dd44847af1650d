// The folders of Windows and of every user that the guard keeps, and the
// files that belong to Windows. Shared by the guard's files only.
#pragma once

#include <memory>
#include <string>

#include "core/deletion/GuardText.h"
#include "core/deletion/NameResolution.h"

namespace deletion {

// The folders the guard compares against, read once per process: they are
// the system's and do not change while the program runs. Every folder is
// held as read and, when that differs, as what it resolves to.
struct SystemFolders
{
    Paths windows;         // the folder and all below
    Paths programFiles;    // both Program Files folders
    Paths commonFiles;     // both Common Files folders
    Paths trees;           // folders of Windows kept whole: the folder and all below
    Paths itself;          // protected as themselves (and as what holds them)
    Paths knownFolders;    // every known folder of every profile, wherever it lies
    Paths dataFolders;     // known folders of a user's own files (Documents, Pictures, ...)
    Paths shortcutFolders; // known folders whose shortcuts are a program's own leftovers
    Paths programData;     // ProgramData (its Microsoft folders are in trees and itself)
    Paths profiles;        // every profile root of the machine
    Paths ownProfiles;     // the profile of the user the program runs for
    Paths sharedProfiles;  // the profile every user shares (Public)
    std::wstring users;    // the folder that holds the profiles
    Paths profileRelative; // known folders relative to a profile root ("\Documents")
};

// Read again when the profile list or the user's shell folders changed.
std::shared_ptr<const SystemFolders> Folders();

// The first file of a command line or server value, with environment
// references expanded.
std::wstring FileOfCommand(const std::wstring& command);

// A file of Windows: a bare name (loaded from the system folder), in the
// Windows folder or in a Windows-owned Common Files folder.
bool IsWindowsFile(const std::wstring& command);

// ownFile: one of the product's own working files, which may lie in the
// product's folders (the folders themselves stay refused). forScan: the
// item was found by a scan or cleaner, not picked by the user: a file
// directly inside a known folder and anything in another user's profile
// are refused as well.
GuardAnswer CheckLocalPath(const std::wstring& path, bool ownFile, bool forScan = true);

// TRUE when nothing the guard keeps lies at or below folder and folder lies
// in none of the guard's folders: every file directly inside it is judged by
// its own name and owner only. The deleting acts ask this once per folder.
bool IsPlainFolder(const std::wstring& folder, bool forScan);

// TRUE when the resolved folder is one the guard keeps as a folder, in the
// classes a spelling could hide: a folder of Windows or of a user itself, a
// folder holding one, another user's profile (forScan). Not what lies
// inside a kept tree: the scan's own rules decide whether to list those,
// and the guard refuses each item when it is to go.
bool IsKeptAsFolder(const std::wstring& path, bool forScan);

// The scan's rule for a file: never one directly inside a known folder
// (save a shortcut in one of the shell's shortcut folders).
GuardAnswer CheckFileInFolder(const std::wstring& path, bool isFolder, bool forScan);

// The whole answer for a resolved name; handle (may be null) is the object
// itself, for the questions only Windows can answer.
GuardAnswer JudgeResolved(const ResolvedName& name, bool ownFile, bool forScan, HANDLE handle);

} // namespace deletion
