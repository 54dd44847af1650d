// The registry side of the guard: the questions with what the caller knows
// of the program whose leftovers go, and the one way to delete a key or a
// value, to write over a value of others and to unregister a service. Each
// act asks and acts in one call, on the key it judged: the key is opened
// without following a link in its last component, judged by the name the
// kernel gives its handle (a link by what it leads to as well), and deleted
// through that handle; a link itself goes as a link, never what it leads to.
// Ownership of a key is taken only once the key may go whole, never of one
// that Windows Resource Protection keeps or TrustedInstaller owns.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct GuardAnswer;
class RefusedItems;

// Whose leftovers a question is about: the scanned program's folders. Keys
// of classes, services and of the shared areas below SOFTWARE\Microsoft go
// only when what they register lies in these folders; with none known they
// stay.
struct RegistryScope
{
    std::vector<std::wstring> programFolders;
};

// MayDeleteRegistryKey and MayDeleteRegistryValue with the program known.
GuardAnswer MayDeleteRegistryKeyFor(const std::wstring& keyPath, LONG view, const RegistryScope& scope);
GuardAnswer MayDeleteRegistryValueFor(const std::wstring& keyPath, const std::wstring& valueName, LONG view,
                                      const RegistryScope& scope);

// A value inside a key the guard keeps, listed only because the key was
// found whole: it is the program's own, and may go, only when its name or
// its data names one of the program's folders (an OpenWithProgids entry:
// when the file type it names is the program's), and MayDeleteRegistryValueFor
// allows it.
GuardAnswer MayDeleteValueOfKeptKey(const std::wstring& keyPath, const std::wstring& valueName, LONG view,
                                    const RegistryScope& scope);

enum class RegistryActResult
{
    // Deleted (or written) now.
    Done,
    // There was nothing to delete.
    NotFound,
    // The guard refused: the key, or the value, and all it holds stay.
    Refused,
    Failed,
};

// How far an act may go when access is refused: never further than the
// key's access allows, or, for a key that may go whole, taking it over for
// the Administrators first (the forced deletion of the leftover pages).
enum class RegistryAccess
{
    AsGranted,
    TakeOverWhenAllowed,
};

// Deletes a key with all its subkeys (a subkey that is a link goes as a
// link). keyPath in any spelling; view 0 (the process's own), 1 or 2.
RegistryActResult GuardedDeleteKey(const std::wstring& keyPath, LONG view, const RegistryScope& scope,
                                   RefusedItems* refused, RegistryAccess access = RegistryAccess::AsGranted);
// The same for the subkey name of an open key (or a predefined root).
RegistryActResult GuardedDeleteSubKey(HKEY parent, const std::wstring& name, LONG view, const RegistryScope& scope,
                                      RefusedItems* refused, RegistryAccess access = RegistryAccess::AsGranted);

// Deletes one value (the empty name for the default value).
RegistryActResult GuardedDeleteValue(const std::wstring& keyPath, const std::wstring& valueName, LONG view,
                                     const RegistryScope& scope, RefusedItems* refused,
                                     RegistryAccess access = RegistryAccess::AsGranted);
// The same for a value of an open key.
RegistryActResult GuardedDeleteValueOf(HKEY key, const std::wstring& valueName, const RegistryScope& scope,
                                       RefusedItems* refused, RegistryAccess access = RegistryAccess::AsGranted);

// Writes over (or creates) a value in a key that may belong to others. The
// key must exist (nothing is created); ownership is never taken.
RegistryActResult GuardedSetValue(const std::wstring& keyPath, const std::wstring& valueName, DWORD type,
                                  const void* data, DWORD size, LONG view, RefusedItems* refused);
RegistryActResult GuardedSetValueOf(HKEY key, const std::wstring& valueName, DWORD type, const void* data,
                                    DWORD size, RefusedItems* refused);

// Asks MayUnregisterService and, when allowed, DeleteService.
RegistryActResult GuardedUnregisterService(const std::wstring& service, const std::wstring& controlSet,
                                           const std::wstring& image,
                                           const std::vector<std::wstring>& programFolders, RefusedItems* refused);

// The product's own settings, below HKEY_CURRENT_USER\SOFTWARE\ZN Kaju
// Group: their keys and values go through the same acts (anything outside
// that root is refused). subKey is below HKEY_CURRENT_USER.
RegistryActResult DeleteOwnSettingsKey(const std::wstring& subKey);
RegistryActResult DeleteOwnSettingsValue(const std::wstring& subKey, const std::wstring& valueName);
// Writes one of the product's own settings values (the key made when
// missing), through the same guarded write.
RegistryActResult WriteOwnSettingsValue(const std::wstring& subKey, const std::wstring& valueName, DWORD type,
                                        const void* data, DWORD size);

// Takes root\subKey over for the Administrators (in view 1 or 2), as the
// registry wrapper's OpenTakingOwnership does on refused access, only when
// the guard would let that key go whole: judged through a handle opened
// without following a link, and changed through that handle. TRUE when
// taken over.
bool TakeOverKeyWhenAllowed(HKEY root, const std::wstring& subKey, LONG view);

// What Windows itself says of a key: TRUE when Windows Resource Protection
// keeps it (SfcIsKeyProtected) or TrustedInstaller owns it.
bool IsKeyKeptByWindows(HKEY key, HKEY root, const std::wstring& subKey, LONG view);
