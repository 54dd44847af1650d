#include "uninstall/RestorePoint.h"

#include <objbase.h>

#include "core/ComScope.h"
#include "core/CRegistry.h"
#include "core/WindowsVersion.h"

namespace {

// SrRestorePtAPI.h's records, which mingw-w64 does not ship.
const DWORD kBeginSystemChange = 100;
const DWORD kEndSystemChange = 101;
const DWORD kApplicationUninstall = 1;
const size_t kDescriptionChars = 256;

#pragma pack(push, 1)
struct RestorePointInfoW
{
    DWORD dwEventType;
    DWORD dwRestorePtType;
    INT64 llSequenceNumber;
    WCHAR szDescription[kDescriptionChars];
};
struct StateMgrStatus
{
    DWORD nStatus;
    INT64 llSequenceNumber;
};
#pragma pack(pop)

using SetRestorePointW = BOOL(WINAPI*)(RestorePointInfoW*, StateMgrStatus*);

bool IsWindows8OrLater()
{
    DWORD major = 0, minor = 0;
    GetWindowsVersion(major, minor);
    return (major == 6 && minor == 2) || IsWindows81OrGreater() || IsWindows10();
}

// Windows 8 and later make at most one restore point a day unless told
// otherwise; the uninstall needs its own.
void AllowFrequentRestorePoints()
{
    CRegistry key(HKEY_LOCAL_MACHINE);
    if (!key.OpenTakingOwnership(L"Software\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore", KEY_ALL_ACCESS))
        return;
    key.SetDoubleWordValue(L"SystemRestorePointCreationFrequency", 0);
    key.SetDoubleWordValue(L"RPSessionInterval", 0);
}

} // namespace

int CreateRestorePoint(const std::wstring& programName)
{
    ComScope com;
    if (IsWindows8OrLater())
        AllowFrequentRestorePoints();
    HMODULE library = LoadLibraryW(L"SrClient.dll");
    if (!library)
        return kRestorePointNoLibrary;
    auto setRestorePoint = reinterpret_cast<SetRestorePointW>(GetProcAddress(library, "SRSetRestorePointW"));
    if (!setRestorePoint)
    {
        FreeLibrary(library);
        return 0;
    }
    RestorePointInfoW info = {};
    info.dwEventType = kBeginSystemChange;
    info.dwRestorePtType = kApplicationUninstall;
    std::wstring description = L"Kaju Uninstaller's restore point - " + programName;
    lstrcpynW(info.szDescription, description.c_str(), static_cast<int>(kDescriptionChars));
    StateMgrStatus status = {};
    if (!setRestorePoint(&info, &status))
    {
        FreeLibrary(library);
        return static_cast<int>(status.nStatus);
    }
    info.dwEventType = kEndSystemChange;
    info.llSequenceNumber = status.llSequenceNumber;
    setRestorePoint(&info, &status);
    FreeLibrary(library);
    return 0;
}
