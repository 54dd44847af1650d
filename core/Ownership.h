// Handing registry keys and files to the Administrators group: the access
// list becomes Everyone = generic read (not inherited) and Administrators =
// generic all (inherited by sub containers and objects). When setting it is
// refused, SeTakeOwnershipPrivilege is enabled for one call, Administrators
// become the owner and the list is set again. Diagnostic lines go to the
// standard output.
#pragma once

#include <windows.h>
#include <aclapi.h>

// root + subKey named as a security object ("MACHINE\...", "CURRENT_USER\...",
// "CLASSES_ROOT\...", "USERS\..."; the sub key alone for other roots).
// objectType: SE_REGISTRY_KEY or SE_REGISTRY_WOW64_32KEY.
BOOL TakeOwnershipAndGrant(HKEY root, LPCWSTR subKey, SE_OBJECT_TYPE objectType);

// The same for a file-system object.
BOOL TakeObjectOwnershipAndGrant(LPCWSTR objectName, SE_OBJECT_TYPE objectType);
