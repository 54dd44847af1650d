// The running Windows version. Newer systems report themselves faithfully only
// to the kernel's own version query, so Windows 10 and 11 are recognised
// through it; Windows 8.1 through the system's version check.
#pragma once

#include <windows.h>

// 10.0 on Windows 10 and 11, 6.3 on Windows 8.1, else what the system's
// version query reports.
void GetWindowsVersion(DWORD& major, DWORD& minor);

// The kernel reports 10.0 with build 22000 or later.
BOOL IsWindows11();
// The kernel reports 10.0 (Windows 11 included).
BOOL IsWindows10();
// The system confirms exactly version 6.3, service pack 0.0.
BOOL IsWindows81();
// Version 6.3 or later (Windows 8.1, 10, 11).
BOOL IsWindows81OrGreater();
// Version 6.1 service pack 0 or later.
BOOL IsWindows7OrGreater();
// The process runs under WOW64 (on 64-bit Windows).
BOOL IsWow64();
