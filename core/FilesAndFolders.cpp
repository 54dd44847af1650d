/*
 * Answers questions about paths, files, folders, drives and shortcuts, with care for paths beyond
 * MAX_PATH. FolderExistsLong, FileExistsLong and CreateDirectoryRecursive share
 * PrefixForExistenceTest, which chooses the "\\?\" prefix and in the helper build can turn down a
 * network path. The functions that list folders go through ForEachEntry and differ in the visitor
 * they pass, which decides what counts. ResolveShortcutTarget tries three kinds of shortcut in
 * turn. The functions keep no state between calls; results go into the caller's variables, and
 * several lists are added to without being cleared.
 */
#include "core/FilesAndFolders.h"

#include "core/ComScope.h"
#include "core/Ownership.h"
#if KAJU_HELPER_BUILD
#include "core/UncHost.h"
#endif

#include <intshcut.h>
#include <msi.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <sys/stat.h>
#include <io.h>

#include <cwchar>

const wchar_t* const LongPathPrefix = L"\\\\?\\";

namespace {

const size_t ExePathChars = 2048;
const size_t DriveListChars = 260;
// A GUID in text form has 38 characters with its braces; one more holds the terminator.
const size_t GuidChars = 39;

// {FBF23B40-E3F0-101B-8488-00AA003E56F8}
const CLSID ClsidInternetShortcut = {0xFBF23B40, 0xE3F0, 0x101B, {0x84, 0x88, 0x00, 0xAA, 0x00, 0x3E, 0x56, 0xF8}};
// {CABB0DA0-DA57-11CF-9974-0020AFD79762}
const IID IidUniformResourceLocatorW = {0xCABB0DA0, 0xDA57, 0x11CF, {0x99, 0x74, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x62}};

bool IsEmpty(LPCWSTR text)
{
    return !text || !*text;
}

bool HasLongPathPrefix(const std::wstring& path)
{
    // A path shorter than four characters simply compares unequal.
    return path.compare(0, 4, LongPathPrefix) == 0;
}

bool HasLongPathPrefix(LPCWSTR path)
{
    return wcsncmp(path, LongPathPrefix, 4) == 0;
}

bool IsDrivePath(LPCWSTR path)
{
    // The order of the tests keeps the reads inside the string: each next character is read only
    // when the one before it was not the terminator.
    return path && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\';
}

DWORD AttributesOf(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str());
}

bool IsDirectoryAttributes(DWORD attributes)
{
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it must be ruled out
    // first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Index just behind "\\host\" of a network path with a host name; npos
// for any other path.
size_t BehindUncHost(LPCWSTR path)
{
    if (!path || wcslen(path) <= 2 || path[0] != L'\\' || path[1] != L'\\' || path[2] == L'?')
        return std::wstring::npos;
    // For "\\host\share" the backslash behind the host is at index 6, so the result is 7. The
    // search starts one character into the name, so a host has at least one. A path that begins
    // with "\\?\" was turned away above, its UNC form included.
    const wchar_t* hostEnd = wcschr(path + 3, L'\\');
    return hostEnd ? static_cast<size_t>(hostEnd - path) + 1 : std::wstring::npos;
}

// What goes in front of a path for the existence tests and the creation:
// "\\?\" for a drive path, nothing for a network path or a path that carries
// the prefix already. False when KajuUninHelper finds that the network host
// does not answer (the path is then not touched).
bool PrefixForExistenceTest(LPCWSTR path, std::wstring& prefix)
{
    prefix.clear();
    if (BehindUncHost(path) != std::wstring::npos)
    {
#if KAJU_HELPER_BUILD
        // Starts as FALSE, so the host counts as silent unless the test says otherwise.
        BOOL answers = FALSE;
        TestUncHost(path, answers);
        return answers != FALSE;
#else
        return true;
#endif
    }
    // Behind this prefix Windows no longer resolves ".", ".." or forward slashes, so callers need
    // to pass a full path written with backslashes.
    if (!HasLongPathPrefix(path))
        prefix = LongPathPrefix;
    return true;
}

bool ExistenceTestPath(LPCWSTR path, std::wstring& testPath)
{
    std::wstring prefix;
    if (!PrefixForExistenceTest(path, prefix))
        return false;
    testPath = prefix + path;
    return true;
}

// The pattern for listing a folder's entries; folders too long for the plain
// form are listed through the long form.
std::wstring ListPattern(const std::wstring& folder)
{
    std::wstring pattern = folder + L"\\*.*";
    // The pattern adds four characters, so a folder of 256 characters reaches the 260 of MAX_PATH
    // and takes the long form.
    if (pattern.size() >= MAX_PATH)
        return ToLongPath(pattern.c_str());
    return pattern;
}

bool IsDotEntry(const WIN32_FIND_DATAW& entry)
{
    return wcscmp(entry.cFileName, L".") == 0 || wcscmp(entry.cFileName, L"..") == 0;
}

// Junctions and symbolic links to folders do not count as subfolders, so a walk built on the
// result stays in its own tree.
bool IsSubfolderEntry(const WIN32_FIND_DATAW& entry)
{
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           !IsDotEntry(entry);
}

// Calls visit(entry) for every entry of the folder; false when it cannot be
// listed.
template <typename Visit> bool ForEachEntry(const std::wstring& folder, Visit visit)
{
    WIN32_FIND_DATAW entry = {};
    HANDLE find = FindFirstFileW(ListPattern(folder).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    // FindFirstFileW has already delivered an entry, so the visit comes before the first
    // FindNextFileW. Visitors also get "." and ".." and must filter them. When visit returns false
    // the loop ends early, but the folder still counts as listed.
    do
    {
        if (!visit(entry))
            break;
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return true;
}

// Takes off one backslash at most. "C:\" becomes "C:", so that adding a backslash and a name gives
// "C:\name" without a doubled separator.
std::wstring WithoutTrailingBackslash(LPCWSTR folder)
{
    std::wstring text(folder);
    if (!text.empty() && text.back() == L'\\')
        text.pop_back();
    return text;
}

// The target must hold PathBufferChars characters; longer text is cut and still terminated.
void CopyBounded(wchar_t* target, LPCWSTR text)
{
    lstrcpynW(target, text, static_cast<int>(PathBufferChars));
}

// An advertised shortcut names a Windows Installer product and component instead of a path. The
// first call reads those codes, the second looks up where the component is installed. For any
// other shortcut the first call fails, and the caller goes on to the next kind.
bool AdvertisedShortcutTarget(LPCWSTR shortcut, wchar_t* result)
{
    wchar_t product[GuidChars] = {};
    wchar_t feature[MAX_FEATURE_CHARS + 1] = {};
    wchar_t component[GuidChars] = {};
    if (MsiGetShortcutTargetW(shortcut, product, feature, component) != ERROR_SUCCESS)
        return false;
    // Goes in as the size of the buffer in characters; the call puts the length of the path in its
    // place.
    DWORD length = static_cast<DWORD>(PathBufferChars);
    INSTALLSTATE state = MsiGetComponentPathW(product, component, result, &length);
    // Only these two states come with a path that can be used; in any other one the result is
    // emptied, which the return value then reports as not found.
    if (state != INSTALLSTATE_LOCAL && state != INSTALLSTATE_SOURCE)
        result[0] = L'\0';
    result[PathBufferChars - 1] = L'\0';
    return result[0] != L'\0';
}

bool InternetShortcutTarget(LPCWSTR shortcut, wchar_t* result)
{
    IUniformResourceLocatorW* locator = nullptr;
    if (FAILED(CoCreateInstance(ClsidInternetShortcut, nullptr, CLSCTX_INPROC_SERVER, IidUniformResourceLocatorW,
                                reinterpret_cast<void**>(&locator))))
        return false;
    bool found = false;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(locator->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))))
    {
        if (SUCCEEDED(file->Load(shortcut, STGM_READ)))
        {
            LPWSTR url = nullptr;
            // The URL is allocated by COM and belongs to the caller, so it is copied out and then
            // freed with CoTaskMemFree.
            if (SUCCEEDED(locator->GetURL(&url)) && url)
            {
                CopyBounded(result, url);
                found = result[0] != L'\0';
                CoTaskMemFree(url);
            }
        }
        file->Release();
    }
    locator->Release();
    return found;
}

bool ShellLinkTarget(LPCWSTR shortcut, wchar_t* result, WORD timeoutMs)
{
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return false;
    bool found = false;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))))
    {
        if (SUCCEEDED(file->Load(shortcut, STGM_READ)))
        {
            // With SLR_NO_UI the upper 16 bits of the flags carry the timeout in milliseconds, so
            // 500 goes in as 500 << 16. The other flags keep Resolve from searching for a moved
            // target and from writing to the shortcut.
            DWORD flags = SLR_NO_UI | SLR_NOUPDATE | SLR_NOSEARCH | SLR_NOTRACK | SLR_NOLINKINFO |
                          (static_cast<DWORD>(timeoutMs) << 16);
            // The outcome is not needed: GetPath also gives the stored path when the target no
            // longer exists.
            link->Resolve(nullptr, flags);
            if (SUCCEEDED(link->GetPath(result, static_cast<int>(PathBufferChars), nullptr, 0)))
            {
                result[PathBufferChars - 1] = L'\0';
                found = result[0] != L'\0';
            }
            else
            {
                result[0] = L'\0';
            }
        }
        file->Release();
    }
    link->Release();
    return found;
}

} // namespace

// "C:\a" becomes "\\?\C:\a" and "\\host\s" becomes "\\?\UNC\host\s". Relative paths come back
// unchanged, null and empty ones as an empty string.
std::wstring ToLongPath(LPCWSTR path)
{
    if (IsEmpty(path))
        return std::wstring();
    std::wstring text(path);
    // Has to come before the network test, because a prefixed path begins with two backslashes as
    // well and would get a second prefix.
    if (HasLongPathPrefix(text))
        return text;
    if (IsDrivePath(path))
        return LongPathPrefix + text;
    if (text.compare(0, 2, L"\\\\") == 0)
        return std::wstring(L"\\\\?\\UNC\\") + text.substr(2);
    return text;
}

BOOL FolderExistsLong(LPCWSTR path)
{
    if (IsEmpty(path))
        return FALSE;
    std::wstring testPath;
    if (!ExistenceTestPath(path, testPath))
        return FALSE;
    return IsDirectoryAttributes(AttributesOf(testPath));
}

BOOL FileExistsLong(LPCWSTR path)
{
    if (IsEmpty(path))
        return FALSE;
    std::wstring testPath;
    if (!ExistenceTestPath(path, testPath))
        return FALSE;
    DWORD attributes = AttributesOf(testPath);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Files and folders both count. Unlike the two tests above it does not go through
// PrefixForExistenceTest, so no network host is asked first.
BOOL PathExistsLong(LPCWSTR path)
{
    if (IsEmpty(path))
        return FALSE;
    if (wcslen(path) < LongPathThreshold)
        return PathFileExistsW(path);
    return AttributesOf(ToLongPath(path)) != INVALID_FILE_ATTRIBUTES;
}

BOOL PathAccessible(LPCWSTR path)
{
    // Mode 0 asks only whether the path exists, not whether it may be read or written.
    return !IsEmpty(path) && _waccess(path, 0) == 0;
}

// CreateDirectoryW makes only the last level of a path, so the missing levels are created from
// left to right. The first level that cannot be created ends the walk with FALSE; levels made
// before it stay.
BOOL CreateDirectoryRecursive(LPCWSTR folder)
{
    if (IsEmpty(folder))
        return FALSE;
    std::wstring head; // what goes in front of each level
    if (!PrefixForExistenceTest(folder, head))
        return FALSE;
    std::wstring text(folder);
    // The walk never creates the drive root "C:\" (behind "\\?\" when the
    // path carries it) nor the host of a network path.
    size_t walkStart = HasLongPathPrefix(text) ? 7 : 3;
    size_t behindHost = BehindUncHost(folder);
    if (behindHost != std::wstring::npos)
        walkStart = behindHost;
    if (IsDirectoryAttributes(AttributesOf(head + text)))
        return TRUE;
    // In "C:\a\b" the walk starts at 3, and the backslash at 4 gives the level "C:\a"; the full
    // path is created behind the loop. The bound leaves out a backslash at the very end, so the
    // last level is not handled twice.
    for (size_t i = walkStart; i + 1 < text.size(); ++i)
    {
        if (text[i] != L'\\')
            continue;
        std::wstring level = head + text.substr(0, i);
        if (IsDirectoryAttributes(AttributesOf(level)))
            continue;
        if (!CreateDirectoryW(level.c_str(), nullptr))
            return FALSE;
    }
    std::wstring last = head + WithoutTrailingBackslash(folder);
    // A failed creation is still a success when the folder is there afterwards, for example
    // because another process made it in the meantime.
    return CreateDirectoryW(last.c_str(), nullptr) || IsDirectoryAttributes(AttributesOf(last));
}

void GetExeFolder(std::wstring& out)
{
    wchar_t path[ExePathChars] = {};
    DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(ExePathChars));
    // A path that does not fit is cut, and the call then returns the full buffer size of 2048; the
    // text is limited to the 2047 characters in front of the terminator.
    std::wstring text(path, length < ExePathChars ? length : ExePathChars - 1);
    size_t slash = text.rfind(L'\\');
    // The result has no backslash at the end: "C:\App\x.exe" gives "C:\App".
    out = slash == std::wstring::npos ? text : text.substr(0, slash);
}

std::wstring GetExeFolder()
{
    std::wstring folder;
    GetExeFolder(folder);
    return folder;
}

BOOL GetLocalAppDataFolder(std::wstring& out)
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)) || !path[0])
        return FALSE;
    out = path;
    return TRUE;
}

// The time is in seconds since 1970. On failure both outputs keep the values they had.
BOOL GetFileSizeAndTime(LPCWSTR path, ULONGLONG& size, LONGLONG& modifiedUnixTime)
{
    struct _stat64 info = {};
    if (IsEmpty(path) || _wstat64(path, &info) != 0)
        return FALSE;
    size = static_cast<ULONGLONG>(info.st_size);
    modifiedUnixTime = static_cast<LONGLONG>(info.st_mtime);
    return TRUE;
}

BOOL GetFileSize64(LPCWSTR path, ULONGLONG& size)
{
    LONGLONG time = 0;
    return GetFileSizeAndTime(path, size, time);
}

// Returns 0 for a file that cannot be examined as well as for an empty one; a caller that must
// tell them apart needs GetFileSize64.
ULONGLONG GetFileSizeByStat(LPCWSTR path)
{
    ULONGLONG size = 0;
    return GetFileSize64(path, size) ? size : 0;
}

void ListSubfolders(LPCWSTR folder, std::vector<std::wstring>& out)
{
    int counter = 0;
    ListSubfoldersCounted(folder, counter, out);
}

// Adds to counter and out without resetting them, so several folders can be collected in a row.
// The caller must set counter before the first call.
void ListSubfoldersCounted(LPCWSTR folder, int& counter, std::vector<std::wstring>& out)
{
    if (IsEmpty(folder))
        return;
    std::wstring base(folder);
    ForEachEntry(base, [&](const WIN32_FIND_DATAW& entry) {
        if (IsSubfolderEntry(entry))
        {
            out.push_back(base + L"\\" + entry.cFileName);
            ++counter;
        }
        return true;
    });
}

// lastSubfolder is the last one in the order of the listing, and keeps its old value when there is
// none.
void CountSubfolders(LPCWSTR folder, int& counter, std::wstring& lastSubfolder)
{
    if (IsEmpty(folder))
        return;
    std::wstring base(folder);
    ForEachEntry(base, [&](const WIN32_FIND_DATAW& entry) {
        if (IsSubfolderEntry(entry))
        {
            lastSubfolder = base + L"\\" + entry.cFileName;
            ++counter;
        }
        return true;
    });
}

void ListFiles(LPCWSTR folder, std::vector<std::wstring>& out)
{
    if (IsEmpty(folder))
        return;
    std::wstring base(folder);
    ForEachEntry(base, [&](const WIN32_FIND_DATAW& entry) {
        if (!(entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            out.push_back(base + L"\\" + entry.cFileName);
        return true;
    });
}

BOOL CountFolderEntries(LPCWSTR folder, int& counter)
{
    if (IsEmpty(folder) || !FolderExistsLong(folder))
        return FALSE;
    // Counting in a local leaves counter untouched when the listing fails. An empty folder gives 0
    // and TRUE.
    int entries = 0;
    bool listed = ForEachEntry(std::wstring(folder), [&](const WIN32_FIND_DATAW& entry) {
        if (!IsDotEntry(entry))
            ++entries;
        return true;
    });
    if (!listed)
        return FALSE;
    counter = entries;
    return TRUE;
}

BOOL NameMatchesList(LPCWSTR name, const std::vector<std::wstring>& names, BOOL exact)
{
    for (const std::wstring& candidate : names)
    {
        if (candidate.empty())
            continue;
        // Both forms ignore case. With exact the whole name must be equal; without it the
        // candidate may stand anywhere in the name, so "foo" matches "MyFooBar".
        if (exact ? lstrcmpiW(name, candidate.c_str()) == 0 : StrStrIW(name, candidate.c_str()) != nullptr)
            return TRUE;
    }
    return FALSE;
}

static std::wstring NameWithoutExtension(LPCWSTR name)
{
    std::wstring text(name);
    size_t dot = text.rfind(L'.');
    // Only the last extension goes: "a.b.txt" gives "a.b".
    return dot == std::wstring::npos ? text : text.substr(0, dot);
}

BOOL FindFoldersByName(LPCWSTR root, const std::vector<std::wstring>& names, BOOL foldersMode,
                       std::vector<std::wstring>* result, BOOL exact, int depth, BOOL stopAtFirst)
{
    if (IsEmpty(root) || !result || names.empty())
        return FALSE;
    std::wstring base = WithoutTrailingBackslash(root);
    // A depth of 1 looks at the entries of root alone, 2 at those of its subfolders too. A
    // negative depth is passed on unchanged and so never runs out.
    int nextDepth = depth < 0 ? depth : depth - 1;
    bool descend = depth > 1 || depth < 0;
    bool listed = ForEachEntry(base, [&](const WIN32_FIND_DATAW& entry) {
        // Skipping links before anything else keeps the walk from following a junction back to a
        // folder above it and going round in circles.
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return true;
        std::wstring full = base + L"\\" + entry.cFileName;
        // A path that would not fit a buffer of PathBufferChars with its terminator is left out,
        // along with all that lies below it.
        if (full.size() >= PathBufferChars)
            return true;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        {
            if (IsDotEntry(entry))
                return true;
            if (foldersMode && NameMatchesList(entry.cFileName, names, exact))
            {
                result->push_back(full);
                // Ends the walk of this folder only; the callers' walks go on.
                if (stopAtFirst)
                    return false;
            }
            // The result is ignored on purpose: a subfolder that cannot be listed does not fail
            // the search. The return value speaks only of root itself, not of whether a match was
            // found.
            if (descend)
                FindFoldersByName(full.c_str(), names, foldersMode, result, exact, nextDepth, stopAtFirst);
        }
        else if (!foldersMode && NameMatchesList(NameWithoutExtension(entry.cFileName).c_str(), names, exact))
        {
            result->push_back(full);
        }
        return true;
    });
    return listed ? TRUE : FALSE;
}

HANDLE CreateFileLong(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                      DWORD flagsAndAttributes, HANDLE templateFile)
{
    if (IsEmpty(path))
    {
        // Sets the error as a failed CreateFileW would, so callers can ask GetLastError in either
        // case.
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::wstring name(path);
    if (name.size() >= LongPathThreshold)
        name = ToLongPath(path);
    return CreateFileW(name.c_str(), access, share, security, disposition, flagsAndAttributes, templateFile);
}

BOOL TakeFileOwnershipAndGrant(LPCWSTR path)
{
    if (IsEmpty(path))
        return FALSE;
    return TakeObjectOwnershipAndGrant(path, SE_FILE_OBJECT);
}

BOOL ResolveShortcutTarget(LPCWSTR shortcut, wchar_t* result, WORD timeoutMs)
{
    if (!result)
        return FALSE;
    // The buffer must hold PathBufferChars characters. It is emptied here and again after each
    // failed attempt, so FALSE never comes with leftover text.
    result[0] = L'\0';
    if (IsEmpty(shortcut))
        return FALSE;
    ComScope com;
    // An advertised shortcut is a .lnk file too, so it must be tried before the plain shell link.
    if (AdvertisedShortcutTarget(shortcut, result))
        return TRUE;
    result[0] = L'\0';
    if (InternetShortcutTarget(shortcut, result))
        return TRUE;
    result[0] = L'\0';
    if (ShellLinkTarget(shortcut, result, timeoutMs))
        return TRUE;
    result[0] = L'\0';
    return FALSE;
}

BOOL ResolveShortcutTarget(LPCWSTR shortcut, std::wstring& result, WORD timeoutMs)
{
    std::vector<wchar_t> buffer(PathBufferChars, L'\0');
    BOOL found = ResolveShortcutTarget(shortcut, buffer.data(), timeoutMs);
    // Also overwrites result on failure, with an empty string.
    result = buffer.data();
    return found;
}

BOOL DevicePathToDrivePath(LPCWSTR devicePath, std::wstring& out)
{
    out.clear();
    if (IsEmpty(devicePath))
        return FALSE;
    wchar_t drives[DriveListChars] = {};
    DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(DriveListChars - 1), drives);
    if (length == 0 || length >= DriveListChars)
        return FALSE;
    size_t pathLength = wcslen(devicePath);
    // The list holds "C:\", a null, "D:\", a null and so on, closed by an empty string; each step
    // goes past one root and its null.
    for (const wchar_t* drive = drives; *drive; drive += wcslen(drive) + 1)
    {
        // QueryDosDeviceW expects the drive without the backslash.
        wchar_t driveName[3] = {drive[0], L':', L'\0'};
        std::vector<wchar_t> device(PathBufferChars, L'\0');
        if (!QueryDosDeviceW(driveName, device.data(), static_cast<DWORD>(PathBufferChars)))
            continue;
        size_t deviceLength = wcslen(device.data());
        if (deviceLength == 0 || deviceLength > pathLength)
            continue;
        // The device name must end at a path boundary: "\Device\HarddiskVolume1"
        // is no prefix of "\Device\HarddiskVolume10\x".
        if (devicePath[deviceLength] != L'\0' && devicePath[deviceLength] != L'\\')
            continue;
        if (_wcsnicmp(devicePath, device.data(), deviceLength) == 0)
        {
            // When C: stands for "\Device\HarddiskVolume3", the path
            // "\Device\HarddiskVolume3\x.txt" becomes "C:\x.txt".
            out = std::wstring(driveName) + (devicePath + deviceLength);
            return TRUE;
        }
    }
    return FALSE;
}

void ListDriveLetters(std::vector<std::wstring>& out)
{
    DWORD present = GetLogicalDrives();
    for (int i = 0; i < 26; ++i)
    {
        // Bit 0 stands for A:, bit 2 for C:, up to bit 25 for Z:.
        if (!(present & (1u << i)))
            continue;
        wchar_t root[4] = {static_cast<wchar_t>(L'A' + i), L':', L'\\', L'\0'};
        // Optical drives, RAM disks and roots of unknown type are left out.
        UINT type = GetDriveTypeW(root);
        if (type == DRIVE_REMOVABLE || type == DRIVE_FIXED || type == DRIVE_REMOTE)
            out.push_back(std::wstring(1, root[0]));
    }
}

// Tries a candidate for each dot behind the first colon. In "C:\a.b\c.exe /s" the dot at 4 gives
// "C:\a.b\c", which is tested first; if that is no file, the dot at 8 gives "C:\a.b\c.exe". out
// serves for these attempts too, so it has a meaning only when TRUE is returned.
BOOL FindExistingFilePathInText(LPCWSTR text, std::wstring& out)
{
    if (IsEmpty(text))
        return FALSE;
    std::wstring whole(text);
    size_t colon = whole.find(L':');
    if (colon == std::wstring::npos)
        return FALSE;
    size_t start = colon > 0 ? colon - 1 : 0;
    for (size_t dot = whole.find(L'.', colon + 1); dot != std::wstring::npos; dot = whole.find(L'.', dot + 1))
    {
        size_t end = dot + 4 < whole.size() ? dot + 4 : whole.size();
        // Candidates share their start and only get longer, so once one is too long the later ones
        // are as well.
        if (end - start >= PathBufferChars)
            break;
        out = whole.substr(start, end - start);
        DWORD attributes = GetFileAttributesW(out.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return TRUE;
    }
    return FALSE;
}
