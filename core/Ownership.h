// Handing registry keys and files to the Administrators group: the access
// list becomes Everyone = generic read (not inherited) and Administrators =
// generic all (inherited by sub containers and objects); the object's other
// explicit allow entries stay, so a key or file that survives keeps the
// access its users had, and its explicit deny entries go. When setting it is
// refused, SeTakeOwnershipPrivilege is enabled for one call, Administrators
// become the owner and the list is set again. Diagnostic lines go to the
// standard output.
#pragma once

#include <windows.h>
#include <aclapi.h>

// The 64-bit registry view as a security object type (the platform's
// SE_REGISTRY_WOW64_64KEY, which the headers at hand lack).
constexpr SE_OBJECT_TYPE SeRegistryWow64_64Key = static_cast<SE_OBJECT_TYPE>(SE_REGISTRY_WOW64_32KEY + 1);

// A registry key: root + subKey, opened in the view the object type names
// (SE_REGISTRY_KEY: the program's own view; SE_REGISTRY_WOW64_32KEY: the
// 32-bit view; SeRegistryWow64_64Key: the 64-bit view).
BOOL TakeOwnershipAndGrant(HKEY root, LPCWSTR subKey, SE_OBJECT_TYPE objectType);

// The same for a key already open (any access): the key the handle names,
// never a link's target. Only the registry guard calls it, once the key may
// go whole.
BOOL TakeOpenKeyOwnershipAndGrant(HKEY key);

// The same for a file-system object.
BOOL TakeObjectOwnershipAndGrant(LPCWSTR objectName, SE_OBJECT_TYPE objectType);
