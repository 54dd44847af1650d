// Whether a program is a 64-bit one, told by its files. The registry keeps a
// user's Uninstall key once for both views, so reading it in the 64-bit view
// says nothing of the program listed there.
#pragma once

#include <windows.h>

#include <string>

// TRUE with is64Bit set when the file is an executable image (its machine
// read from the headers); FALSE for any other file.
BOOL ReadImageIs64Bit(LPCWSTR path, BOOL& is64Bit);

// A program listed under a key that both views share: its first executable
// image tells, the display icon's file ("path,index", quotes and environment
// references allowed), else the first existing file that the uninstall
// command names. TRUE with is64Bit set when one of them is an image; FALSE
// when no file tells (an icon file, nothing on disk).
BOOL ReadSharedKeyProgramBitness(const std::wstring& displayIcon, const std::wstring& uninstallCommand,
                                 BOOL& is64Bit);

// The 64-bit mark of a program read from an Uninstall key: a machine-wide
// key's view tells it; a user's key (HKEY_CURRENT_USER, HKEY_USERS) is shared
// by both views, so its program's files tell it
// (ReadSharedKeyProgramBitness), and the view only when they cannot. On
// 32-bit Windows it is never set.
BOOL IsUninstallKeyProgram64Bit(const std::wstring& rootName, REGSAM view, const std::wstring& displayIcon,
                                const std::wstring& uninstallCommand);
