// Windows Installer names products and components in its registry keys by a
// packed form of their GUID: 32 hexadecimal digits, each group reordered.
#pragma once

#include <windows.h>

#include <string>

// out: 33 characters. FALSE, with out empty, when the text is no braced GUID.
BOOL PackInstallerGuid(LPCWSTR guid, wchar_t* out);
// out: 39 characters. FALSE, with out empty, for anything but 32 characters.
BOOL UnpackInstallerGuid(LPCWSTR packed, wchar_t* out);
// The SID text of the account the process runs under; empty on failure.
void GetProcessUserSidString(std::wstring& out);
