// The last word on what the product may delete, overwrite or unregister.
// Every path that removes something asks here, item by item, just before it
// acts: a refused item is left alone, counted, shown to the user as
// "protected: not deleted" and logged, and the rest goes on.
//
// The answers do not depend on who found the item: a scan stage, a cleaner
// or a hand-over file may be wrong, the guard still keeps Windows, the
// shell's folders, the standard registry containers, system components and
// services that are not the program's own.
//
// The leftover scan's own protected-folder rules (which folders a scan may
// offer at all) live here as well, so that one module answers every
// question of what belongs to Windows.
//
// The module answers one question a file: NameResolution (what a file name
// really names), ProtectedFolders (the folders of Windows and of every
// user), WindowsOwned (what Windows says it keeps), Links, FileActs and
// ShellOperations (every call that deletes, overwrites or moves a file or
// folder, asking and acting in one), RegistryNames (what a key name really
// names), RegistryRules, ClassRules, ServiceRules and WindowsKeys (which keys
// are Windows' or another program's), RegistryActs (every call that deletes
// a key or value, writes over one of others or unregisters a service),
// OwnFiles (the product's own working files), RefusedItems (what a run left
// alone) and ScanFolderRules (which folders a scan may offer at all).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// --- The guard's questions ------------------------------------------------------

// An answer: allowed, or refused with a short reason for the log and the user.
struct GuardAnswer
{
    bool allowed = true;
    std::wstring reason;
    explicit operator bool() const { return allowed; }
};

// Who wants an item gone: the product found it (a scan, a cleaner, a
// hand-over file), or the user picked it (the shredder's list, an autorun
// entry the user deletes). A found item is kept more strictly: never a file
// directly inside a known folder, never anything in another user's profile.
enum class DeletionPurpose
{
    Found,
    Chosen,
};

// May this file or folder be deleted or overwritten? The name is resolved
// first (NameResolution.h): the answer is for the object it names, in any
// spelling. Refused: what cannot be resolved, drive roots, the Windows
// folder and all below it (save what lies inside its Temp and Minidump
// folders: Windows' own temporary files and crash dumps, never those folders
// themselves nor a link), both Program Files and both Common Files folders
// and their Windows-owned subfolders, ProgramData's and every profile's
// folders of Windows (registry hives, keys, credentials, certificates), the
// profiles folder, every profile root and every known folder of every
// profile wherever it lies, each folder that holds one of them, the
// product's own folders, what Windows Resource Protection keeps or
// TrustedInstaller owns, and anything reached through a junction or
// symbolic link (a link itself may go, as a link, where the system can
// remove it without its target).
GuardAnswer MayDeletePath(const std::wstring& path, DeletionPurpose purpose = DeletionPurpose::Found);

// TRUE for the name of a Common Files subfolder that Windows or one of its
// components owns ("System", "microsoft shared", ...): refused above, and
// never a vendor's folder to a scan.
bool IsWindowsCommonFilesSubfolder(const std::wstring& name);

// May the product delete or overwrite one of its own working files (its
// feed, a downloaded picture, a temporary file it made)? Every rule of
// MayDeletePath but the one that keeps the product's folders: the files in
// them may go, the folders themselves never; and only a file, never a folder.
GuardAnswer MayDeleteOwnFile(const std::wstring& path);
// Deletes one of the product's own working files once MayDeleteOwnFile
// allows it; a refused file is left where it is and logged. TRUE when the
// file is gone (or was never there).
// logRefusal: FALSE for the log's own rotation, which runs inside the
// writer's pass.
bool DeleteOwnFile(const std::wstring& path, bool logRefusal = true);
// Puts a new copy of source at one of the product's own file names (a
// downloaded picture): the file there goes first as DeleteOwnFile would, and
// the copy is made as a new file, so nothing the user put at the name (a
// link) is ever written through. FALSE when the guard refused or the copy
// failed.
bool WriteOwnFileFrom(const std::wstring& path, const std::wstring& source);

// May this registry key be deleted with all its subkeys, not knowing whose
// leftovers it is? The path is a root name ("HKEY_LOCAL_MACHINE", "HKLM",
// "\REGISTRY\MACHINE", "HKU\<sid>_Classes", ...), a backslash and the sub
// key; view is 1 (32-bit), 2 (64-bit) or 0 (the process's own). The key is
// judged by its real name (RegistryNames.h: both views, Wow6432Node and the
// control sets taken out, registry links followed); the rules are
// RegistryRules.h's, with no program known, so a class, service or shared
// key of SOFTWARE\Microsoft always stays (RegistryGuard.h asks with the
// program's folders: MayDeleteRegistryKeyFor).
GuardAnswer MayDeleteRegistryKey(const std::wstring& keyPath, LONG view);

// May this one value be deleted? Values inside protected keys may go one by
// one where they are the program's own or a user's recent-items list; the
// values Windows itself needs never do (MayDeleteRegistryValueFor with the
// program known).
GuardAnswer MayDeleteRegistryValue(const std::wstring& keyPath, const std::wstring& valueName, LONG view);

// May this service be unregistered (DeleteService)? Only the live control
// set's entry of a service whose image lies in one of the scanned program's
// folders (or is one of its found files); a copy under a stale ControlSet00N
// deletes that key only. image is the service's ImagePath as read before
// its key went.
GuardAnswer MayUnregisterService(const std::wstring& service, const std::wstring& controlSet,
                                 const std::wstring& image, const std::vector<std::wstring>& programFolders);

// The service's ImagePath in the live control set, empty when it cannot be
// read.
std::wstring ReadServiceImagePath(const std::wstring& service);

// What the pages show beside an item the guard refused.
extern const wchar_t kProtectedNotDeleted[];

#include "core/deletion/Links.h"
#include "core/deletion/RefusedItems.h"
#include "core/deletion/RegistryGuard.h"
#include "core/deletion/ScanFolderRules.h"
#include "core/deletion/NameResolution.h"
#include "core/deletion/FileActs.h"
