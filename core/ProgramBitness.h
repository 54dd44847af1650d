// Whether a program is a 64-bit one, told by its files. The registry keeps a
// user's Uninstall key once for both views, so reading it in the 64-bit view
// says nothing of the program listed there.
#pragma once

#include <windows.h>

#include <string>

// TRUE with is64Bit set when the file is an executable image (its machine
// read from the headers); FALSE for any other file.
BOOL ReadImageIs64Bit(LPCWSTR path, BOOL& is64Bit);

// A program listed under a key that both views share: TRUE when its first
// executable image is a 64-bit one: the display icon's file ("path,index",
// quotes and environment references allowed), else the first existing file
// that the uninstall command names. FALSE for a 32-bit image and when no file
// tells (an icon file, nothing on disk).
BOOL IsSharedKeyProgram64Bit(const std::wstring& displayIcon, const std::wstring& uninstallCommand);

// The 64-bit mark of a program read from an Uninstall key: a machine-wide
// key's view tells it; a user's key (HKEY_CURRENT_USER, HKEY_USERS) is shared
// by both views, so on 64-bit Windows the program's files tell it
// (IsSharedKeyProgram64Bit), and on 32-bit Windows it is never set.
BOOL IsUninstallKeyProgram64Bit(const std::wstring& rootName, REGSAM view, const std::wstring& displayIcon,
                                const std::wstring& uninstallCommand);
