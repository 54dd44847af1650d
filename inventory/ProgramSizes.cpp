/*
 * Finds out how much disk space a program takes, from the cheapest source to the most costly.
 * GetProgramSize tries the EstimatedSize value first and, unless FastLoadMode is 1, hands over to
 * MeasureProgramSize, which tries the cached size and then walks a folder. The first source that
 * answers ends the search. Folder walks made for a program size watch the shared inventory stop
 * request; GetFolderSize does not. The SlowInfoCache value also serves to find a program's
 * executable path.
 */
#include "inventory/ProgramSizes.h"

#include "core/CRegistry.h"
#include "core/FilesAndFolders.h"
#include "core/ProgramFolderTest.h"
#include "inventory/InventorySettings.h"
#include "inventory/ProgramFolderGuess.h"
#include "inventory/InventorySignals.h"

#include <shlwapi.h>

#include <cstring>
#include <vector>

namespace {

const wchar_t ArpCacheKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache\\";
const DWORD ArpCacheSizeBuffer = 1024;
const DWORD ArpCachePathBuffer = 2048;
// Byte positions inside the SlowInfoCache data: an 8-byte size at 8, and a UTF-16 name from 28 to
// its terminator or the end of the data.
const DWORD ArpCacheSizeOffset = 8;
const DWORD ArpCacheNameOffset = 28;
const size_t FolderPathChars = 4096;

// The SlowInfoCache value into a zeroed buffer of the given size; a longer
// value fails. read receives the size of the data.
bool ReadSlowInfoCache(const std::wstring& keyName, std::vector<BYTE>& buffer, DWORD bufferSize,
                       REGSAM viewFlag, DWORD& read)
{
    CRegistry reg(HKEY_LOCAL_MACHINE);
    // viewFlag is added to the access rights, so the caller chooses the registry view that is
    // read.
    if (!reg.Open((ArpCacheKey + keyName).c_str(), KEY_READ | viewFlag))
        return false;
    buffer.assign(bufferSize, 0);
    DWORD type = 0;
    // Goes in as the room in the buffer and comes back as the length of the data.
    read = bufferSize;
    return reg.QueryValue(L"SlowInfoCache", type, buffer.data(), read) != FALSE;
}

// Sum of the files below folder; stopWhenAsked makes it give 0 at once on a
// stop request. stopped reports such a stop to the outer levels.
ULONGLONG SumFolder(const std::wstring& folder, bool stopWhenAsked, bool& stopped)
{
    // The 4 characters are those of the "\*.*" added for the search. A folder too long for that
    // counts as 0.
    if (folder.empty() || folder.size() + 4 >= FolderPathChars)
        return 0;
    std::wstring base = folder;
    base += L'\\';
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileExW((base + L"*.*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    ULONGLONG total = 0;
    do {
        // Asked at each entry, so even a huge folder is left soon after the request.
        if (stopWhenAsked && IsInventoryStopRequested()) {
            stopped = true;
            break;
        }
        // Links and junctions are not followed: they can lead to files outside the folder or back
        // to a parent, which would count files twice or go round in circles.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Every subfolder lists itself and its parent; following these would never get deeper
            // into the tree.
            if (wcscmp(fd.cFileName, L".") == 0 || wcscmp(fd.cFileName, L"..") == 0)
                continue;
            std::wstring sub = base + fd.cFileName;
            if (sub.size() < FolderPathChars)
                total += SumFolder(sub, stopWhenAsked, stopped);
            if (stopped)
                break;
        } else {
            // The cast must come before the shift, as a 32-bit value cannot be shifted by 32. A
            // high part of 1 and a low part of 0 make 4294967296 bytes.
            total += (static_cast<ULONGLONG>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
        }
    } while (FindNextFileW(find, &fd));
    // Both ways out of the loop lead here, so the handle is closed on a stop as well. A partial
    // sum is then dropped for 0.
    FindClose(find);
    return stopped ? 0 : total;
}

bool PathExists(const std::wstring& path)
{
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

ULONGLONG GetFolderSize(const std::wstring& folder)
{
    bool stopped = false;
    return SumFolder(folder, false, stopped);
}

ULONGLONG GetFolderSizeStoppable(const std::wstring& folder)
{
    bool stopped = false;
    return SumFolder(folder, true, stopped);
}

// The buffer is zeroed and larger than the bytes read here, so data too short to hold a size gives
// 0 with TRUE. MeasureProgramSize therefore also asks for a value above 0.
BOOL ReadArpCacheSize(const std::wstring& keyName, LONGLONG& size, REGSAM viewFlag)
{
    std::vector<BYTE> buffer;
    DWORD read = 0;
    if (!ReadSlowInfoCache(keyName, buffer, ArpCacheSizeBuffer, viewFlag, read))
        return FALSE;
    memcpy(&size, buffer.data() + ArpCacheSizeOffset, sizeof(size));
    return TRUE;
}

std::wstring ArpCacheFileName(const BYTE* data, DWORD dataSize)
{
    std::wstring name;
    if (!data || dataSize <= ArpCacheNameOffset)
        return name;
    // Counts whole characters only: 35 bytes of data leave 7 after the offset, which is 3
    // characters, and the odd byte is ignored.
    const DWORD chars = (dataSize - ArpCacheNameOffset) / sizeof(wchar_t);
    const BYTE* text = data + ArpCacheNameOffset;
    for (DWORD i = 0; i < chars; ++i) {
        wchar_t c;
        // Copied bytewise because the data pointer need not be aligned for wchar_t.
        memcpy(&c, text + i * sizeof(wchar_t), sizeof(c));
        if (c == L'\0')
            break;
        name += c;
    }
    return name;
}

BOOL ReadArpCacheExePath(const std::wstring& keyName, std::wstring& path, REGSAM viewFlag)
{
    std::vector<BYTE> buffer;
    DWORD read = 0;
    if (!ReadSlowInfoCache(keyName, buffer, ArpCachePathBuffer, viewFlag, read))
        return FALSE;
    // The name need not be terminated inside the data: it ends with the data.
    const std::wstring name = ArpCacheFileName(buffer.data(), read);
    // Only a file that exists is taken; a failed search leaves path alone.
    std::wstring found;
    if (!FindExistingFilePathInText(name.c_str(), found))
        return FALSE;
    path = found;
    return TRUE;
}

namespace {

// EstimatedSize, in kilobytes, as a DWORD (or QWORD) read into the 8-byte
// size itself.
bool ReadEstimatedSize(CRegistry& programKey, ULONGLONG& size)
{
    // Must start as zero: a DWORD fills only the low four bytes, and the upper ones have to stay 0
    // for the value to be right.
    ULONGLONG estimated = 0;
    DWORD type = 0;
    DWORD bytes = sizeof(estimated);
    if (!programKey.QueryValue(L"EstimatedSize", type, reinterpret_cast<LPBYTE>(&estimated), bytes))
        return false;
    // Kilobytes to bytes: 2048 becomes 2097152.
    size = estimated << 10;
    return true;
}

// The sources after EstimatedSize that FastLoadMode 1 skips.
BOOL MeasureProgramSize(CRegistry& programKey, const std::wstring& keyName, std::wstring& programFile,
                        const std::wstring& guessedFolder, ULONGLONG& size, REGSAM viewFlag)
{
    LONGLONG cached = 0;
    if (ReadArpCacheSize(keyName, cached, viewFlag) && cached > 0) {
        size = static_cast<ULONGLONG>(cached);
        return TRUE;
    }

    std::wstring location;
    if (programKey.GetStringValue(L"InstallLocation", location) && PathExists(location)) {
        // Some entries name a file as their location; its folder is measured then. A folder that
        // IsProgramFolderScannable refuses is passed over for the next source.
        if (FileExistsLong(location.c_str()))
            location = FolderOf(location);
        if (IsProgramFolderScannable(location.c_str())) {
            size = GetFolderSizeStoppable(location);
            return TRUE;
        }
    }

    if (!guessedFolder.empty()) {
        size = GetFolderSizeStoppable(guessedFolder);
        return TRUE;
    }

    if (!programFile.empty()) {
        // programFile is the caller's own text and holds the folder from here on, even when the
        // folder is not measured.
        programFile = FolderOf(programFile);
        if (PathExists(programFile) && IsProgramFolderScannable(programFile.c_str())) {
            size = GetFolderSizeStoppable(programFile);
            return TRUE;
        }
    }
    return FALSE;
}

} // namespace

// Reads FastLoadMode itself, and only once EstimatedSize has given nothing. FALSE leaves size as
// the caller set it.
BOOL GetProgramSize(CRegistry& programKey, const std::wstring& keyName, std::wstring& programFile,
                    const std::wstring& guessedFolder, ULONGLONG& size, REGSAM viewFlag)
{
    if (ReadEstimatedSize(programKey, size))
        return TRUE;
    if (ReadUninstallerSetting(L"FastLoadMode") == 1)
        return FALSE;
    return MeasureProgramSize(programKey, keyName, programFile, guessedFolder, size, viewFlag);
}

// For a caller that already knows FastLoadMode, which saves reading the setting again for each
// program.
BOOL GetProgramSize(CRegistry& programKey, const std::wstring& keyName, std::wstring& programFile,
                    const std::wstring& guessedFolder, ULONGLONG& size, REGSAM viewFlag, DWORD fastLoadMode)
{
    if (ReadEstimatedSize(programKey, size))
        return TRUE;
    if (fastLoadMode == 1)
        return FALSE;
    return MeasureProgramSize(programKey, keyName, programFile, guessedFolder, size, viewFlag);
}
