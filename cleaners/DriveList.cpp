#include "cleaners/DriveList.h"
#include <shellapi.h>
#include <winioctl.h>

namespace {

// A drive whose volume opens but whose storage device does not answer is
// no real disk; one whose volume does not open at all is kept.
bool StorageQueryFails(wchar_t letter)
{
    wchar_t volume[] = L"\\\\.\\X:";
    volume[4] = letter;
    HANDLE handle = CreateFileW(volume, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    BYTE output[40] = {};
    DWORD returned = 0;
    BOOL answered = DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, 12, output, sizeof(output),
                                    &returned, nullptr);
    CloseHandle(handle);
    return !answered;
}

} // namespace

std::vector<WipeDrive> ListWipeableDrives()
{
    std::vector<WipeDrive> drives;
    DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(mask & (1u << i)))
            continue;
        wchar_t letter = (wchar_t)(L'A' + i);
        wchar_t root[] = L"X:\\";
        root[0] = letter;
        if (GetDriveTypeW(root) != DRIVE_FIXED || StorageQueryFails(letter))
            continue;
        ULARGE_INTEGER available, total, free;
        if (!GetDiskFreeSpaceExW(root, &available, &total, &free))
            continue;
        SHFILEINFOW info = {};
        if (!SHGetFileInfoW(root, 0, &info, sizeof(info),
                            SHGFI_SYSICONINDEX | SHGFI_DISPLAYNAME | SHGFI_ICON | SHGFI_SMALLICON))
            continue;
        if (info.hIcon)
            DestroyIcon(info.hIcon);
        WipeDrive drive;
        drive.letter = letter;
        drive.displayName = info.szDisplayName;
        drive.totalBytes = total.QuadPart;
        drive.freeBytes = free.QuadPart;
        drive.systemIconIndex = info.iIcon;
        drives.push_back(drive);
    }
    return drives;
}
