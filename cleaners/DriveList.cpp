/*
 * Builds the list of fixed drives a wipe can be offered for. ListWipeableDrives goes through the
 * drive letters and drops a drive at the first check it fails: type, storage query, sizes, then
 * name and icon. DriveDisplayNameAndIcon asks the shell first and puts a name together from the
 * volume label when the shell gives none.
 */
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
    // Success is all that counts here; the answer's content is not read, so it does not matter
    // that 40 bytes may cut the descriptor short.
    BOOL answered = DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, 12, output, sizeof(output),
                                    &returned, nullptr);
    CloseHandle(handle);
    return !answered;
}

} // namespace

bool DriveDisplayNameAndIcon(const wchar_t *root, std::wstring &displayName, int &systemIconIndex)
{
    SHFILEINFOW info = {};
    if (SHGetFileInfoW(root, 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_DISPLAYNAME | SHGFI_ICON |
                                                         SHGFI_SMALLICON) && info.szDisplayName[0]) {
        // SHGFI_ICON hands over an icon the caller owns. Just its index is kept, so the icon is
        // destroyed here and on the fallback path.
        if (info.hIcon)
            DestroyIcon(info.hIcon);
        displayName = info.szDisplayName;
        systemIconIndex = info.iIcon;
        return true;
    }
    if (info.hIcon)
        DestroyIcon(info.hIcon);
    wchar_t label[MAX_PATH + 1] = {};
    if (!GetVolumeInformationW(root, label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0))
        return false;
    // The first two characters of the root give the "X:", so the root must have at least two.
    displayName = std::wstring(label[0] ? label : L"Local Disk") + L" (" + std::wstring(root, 2) + L")";
    SHFILEINFOW folder = {};
    // SHGFI_USEFILEATTRIBUTES makes the shell go by the directory attribute without looking at the
    // drive.
    SHGetFileInfoW(root, FILE_ATTRIBUTE_DIRECTORY, &folder, sizeof(folder),
                   SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES);
    systemIconIndex = folder.iIcon;
    return true;
}

std::vector<WipeDrive> ListWipeableDrives()
{
    std::vector<WipeDrive> drives;
    DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        // Bit 0 stands for A:, bit 2 for C:.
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
        WipeDrive drive;
        drive.letter = letter;
        if (!DriveDisplayNameAndIcon(root, drive.displayName, drive.systemIconIndex))
            continue;
        drive.totalBytes = total.QuadPart;
        // This is the whole volume's free space, not the share a quota leaves this user.
        drive.freeBytes = free.QuadPart;
        drives.push_back(drive);
    }
    return drives;
}
