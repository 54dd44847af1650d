/*
 * Answers version questions from three sources: the kernel's own query for 10.0 and its build
 * number, the system's version check for the 6.x tests, and GetVersionExW for what is left.
 * GetWindowsVersion asks them in that order and stops at the first that fits.
 */
#include "core/WindowsVersion.h"

namespace {

// RtlGetVersion of ntdll, which is not subject to the compatibility shims
// that make GetVersionEx report older versions to unmanifested programs.
BOOL KernelVersion(RTL_OSVERSIONINFOW& info)
{
    using RtlGetVersionFn = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
    // Every Windows process has ntdll loaded, so the handle needs neither LoadLibrary nor
    // FreeLibrary.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll)
        return FALSE;
    auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (!rtlGetVersion)
        return FALSE;
    ZeroMemory(&info, sizeof info);
    // The function identifies the structure by its size, so this must be set before the call.
    info.dwOSVersionInfoSize = sizeof info;
    return rtlGetVersion(&info) == 0;
}

// With VER_GREATER_EQUAL the system compares the parts in order of weight, and a lower part counts
// only when the higher ones are equal: 10.0 passes a test for 6.3 although 0 is less than 3. With
// VER_EQUAL all four parts must match.
BOOL VersionCheck(DWORD major, DWORD minor, BYTE comparison)
{
    OSVERSIONINFOEXW wanted = {};
    wanted.dwOSVersionInfoSize = sizeof wanted;
    wanted.dwMajorVersion = major;
    wanted.dwMinorVersion = minor;
    wanted.wServicePackMajor = 0;
    wanted.wServicePackMinor = 0;
    DWORDLONG mask = 0;
    mask = VerSetConditionMask(mask, VER_MAJORVERSION, comparison);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, comparison);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, comparison);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMINOR, comparison);
    return VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR | VER_SERVICEPACKMINOR,
                              mask);
}

} // namespace

BOOL IsWindows11()
{
    // Left unset here; the && reads its fields only after KernelVersion has filled it.
    RTL_OSVERSIONINFOW info;
    return KernelVersion(info) && info.dwMajorVersion == 10 && info.dwMinorVersion == 0 && info.dwBuildNumber >= 22000;
}

BOOL IsWindows10()
{
    RTL_OSVERSIONINFOW info;
    return KernelVersion(info) && info.dwMajorVersion == 10 && info.dwMinorVersion == 0;
}

BOOL IsWindows81()
{
    return VersionCheck(6, 3, VER_EQUAL);
}

BOOL IsWindows81OrGreater()
{
    return VersionCheck(6, 3, VER_GREATER_EQUAL);
}

BOOL IsWindows7OrGreater()
{
    return VersionCheck(6, 1, VER_GREATER_EQUAL);
}

void GetWindowsVersion(DWORD& major, DWORD& minor)
{
    // Windows 11 also reports 10.0, so a caller who must tell the two apart needs IsWindows11.
    if (IsWindows11() || IsWindows10())
    {
        major = 10;
        minor = 0;
        return;
    }
    if (IsWindows81())
    {
        major = 6;
        minor = 3;
        return;
    }
    OSVERSIONINFOEXW extended = {};
    extended.dwOSVersionInfoSize = sizeof extended; // 284 bytes
    if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&extended)))
    {
        major = extended.dwMajorVersion;
        minor = extended.dwMinorVersion;
        return;
    }
    // The shorter structure is tried when the extended one is refused. If this fails too, the
    // caller's values stay unchanged.
    OSVERSIONINFOW basic = {};
    basic.dwOSVersionInfoSize = sizeof basic; // 276 bytes
    if (GetVersionExW(&basic))
    {
        major = basic.dwMajorVersion;
        minor = basic.dwMinorVersion;
    }
}

BOOL IsWow64()
{
    BOOL wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &wow64))
        return FALSE;
    return wow64;
}
