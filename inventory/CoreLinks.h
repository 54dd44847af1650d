// The core services that the inventory needs from headers that may not be in
// the build yet. Where a header is missing, the inventory declares the same
// functions and CoreLinks.cpp supplies a plain stand-in, so the inventory
// builds against either state of core/.
#pragma once

#include <windows.h>

#include <string>

#if __has_include("core/SystemServices.h")
#include "core/SystemServices.h"
#else
#define KAJU_INVENTORY_OWN_SYSTEM_SERVICES 1
// The string SID of the account the process runs under; empty on failure.
void GetCurrentUserSid(std::wstring& out);
// TRUE when the folder may stand as an installed program's folder: a drive
// path that is not a root, Program Files, Program Files (x86) or Windows.
BOOL IsPlausibleInstallFolder(LPCWSTR folder);
#endif

#if __has_include("core/RegistryPaths.h")
#include "core/RegistryPaths.h"
#else
#define KAJU_INVENTORY_OWN_PACKED_GUIDS 1
// "{12345678-ABCD-EF01-2345-6789ABCDEF01}" -> "87654321DCBA10FE32547698BADCFE10"
// into a buffer of at least 33 characters. FALSE and an empty buffer when the
// text is no GUID.
BOOL GuidToPackedGuid(LPCWSTR guid, wchar_t* packed);
// The reverse, into a buffer of at least 39 characters.
BOOL PackedGuidToGuid(LPCWSTR packed, wchar_t* guid);
#endif

#if __has_include("core/WindowsVersion.h")
#include "core/WindowsVersion.h"
#else
#define KAJU_INVENTORY_OWN_WOW64_TEST 1
// The process runs under WOW64 (on 64-bit Windows).
BOOL IsWow64();
#endif

#if __has_include("core/ProgramFolderTest.h")
#include "core/ProgramFolderTest.h"
#else
#define KAJU_INVENTORY_OWN_FOLDER_TEST 1
// Whether a folder may be taken as a program's install folder at all.
BOOL IsProgramFolderScannable(LPCWSTR path);
#endif
