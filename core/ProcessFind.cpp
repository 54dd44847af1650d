/*
 * Looks for a running process by the path of its image and either reports it or has the first
 * match terminated. The device path of each process is turned into a drive path, then both sides
 * are brought to their short form, so a long and an 8.3 spelling of one file compare equal.
 * Processes whose image path cannot be read are passed over.
 */
#include "core/ProcessUtils.h"

#include "core/FilesAndFolders.h"
#include "core/WindowsVersion.h"

#include <psapi.h>
#include <shlwapi.h>

#include <string>

namespace {

constexpr DWORD MaxProcessIds = 1024;

// The short (8.3) form of an existing path; the path itself otherwise.
std::wstring ShortForm(const std::wstring& path)
{
    wchar_t buffer[CommandBufferChars] = {};
    DWORD n = GetShortPathNameW(path.c_str(), buffer, CommandBufferChars);
    if (n == 0 || n >= CommandBufferChars)
        return path;
    return buffer;
}

// The drive path of a process's image; empty when it cannot be read.
std::wstring ImagePathOf(DWORD processId, DWORD windowsMajor)
{
    // Major version 5 does not know the limited right, which from 6 on opens more processes than
    // the full one.
    DWORD access = windowsMajor == 5 ? (PROCESS_QUERY_INFORMATION | PROCESS_VM_READ)
                                     : PROCESS_QUERY_LIMITED_INFORMATION;
    HANDLE process = OpenProcess(access, FALSE, processId);
    if (!process)
        return std::wstring();
    wchar_t device[CommandBufferChars] = {};
    DWORD n = GetProcessImageFileNameW(process, device, CommandBufferChars);
    CloseHandle(process);
    std::wstring drivePath;
    if (n == 0 || !DevicePathToDrivePath(device, drivePath))
        return std::wstring();
    return drivePath;
}

} // namespace

BOOL FindProcessByPath(LPCWSTR imagePath, BOOL terminate)
{
    if (!imagePath)
        return FALSE;
    DWORD ids[MaxProcessIds] = {};
    DWORD bytes = 0;
    if (!EnumProcesses(ids, sizeof ids, &bytes))
        return FALSE;

    wchar_t expanded[CommandBufferChars] = {};
    DWORD n = ExpandEnvironmentStringsW(imagePath, expanded, CommandBufferChars);
    // A count equal to the buffer size still fits, because it includes the terminator; on failure
    // the path is used unexpanded.
    const std::wstring wanted = ShortForm((n == 0 || n > CommandBufferChars) ? imagePath : expanded);

    DWORD major = 0, minor = 0;
    GetWindowsVersion(major, minor);
    for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i)
    {
        std::wstring image = ImagePathOf(ids[i], major);
        if (image.empty())
            continue;
        if (StrCmpIW(ShortForm(image).c_str(), wanted.c_str()) != 0)
            continue;
        // TRUE is answered only here; with terminate set, a match also ends in FALSE.
        if (!terminate)
            return TRUE;
        TerminateProcessById(ids[i]);
        return FALSE;
    }
    return FALSE;
}
