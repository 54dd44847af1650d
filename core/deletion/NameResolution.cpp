/*
 * Turns a path text or an open handle into one settled name, so that different spellings of the
 * same object compare as equal. SpellName cleans the text and replaces drive letters by what they
 * name, using a short-lived table shared under a lock. ResolveName opens that spelling without
 * following a link, climbing to the nearest existing folder when the item is absent. The handle's
 * final path is then compared with the spelling to tell whether a link lay on the way. Both sides
 * go through the same letter mapping, without which a subst drive would look like a link.
 */
#include "core/deletion/NameResolution.h"

#include <windows.h>

#include <cwctype>
#include <memory>
#include <mutex>
#include <vector>

#include "core/deletion/GuardText.h"

namespace deletion {

namespace {

// The first call returns the size needed and the second the length written. A path that Windows
// cannot expand, such as one that does not exist, comes back as it was given.
std::wstring LongForm(const std::wstring& path)
{
    DWORD chars = GetLongPathNameW(path.c_str(), nullptr, 0);
    if (chars == 0)
        return path;
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[chars + 1]);
    DWORD n = GetLongPathNameW(path.c_str(), buffer.get(), chars + 1);
    return n == 0 || n > chars ? path : std::wstring(buffer.get(), n);
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix)
{
    const size_t n = wcslen(prefix);
    return text.size() >= n && CompareStringOrdinal(text.c_str(), static_cast<int>(n), prefix, static_cast<int>(n),
                                                    TRUE) == CSTR_EQUAL;
}

// "C:" and "C:x" do not pass, as both depend on the drive's current folder.
bool IsDrivePath(const std::wstring& path)
{
    return path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\';
}

// "\\server\share" with both parts present; the length of that head, or 0.
size_t ShareHeadLength(const std::wstring& path)
{
    if (path.size() < 5 || path[0] != L'\\' || path[1] != L'\\')
        return 0;
    const size_t serverEnd = path.find(L'\\', 2);
    if (serverEnd == std::wstring::npos || serverEnd == 2)
        return 0;
    const std::wstring server = path.substr(2, serverEnd - 2);
    // "\\.\" and "\\?\" open the device and literal namespaces; they are not servers.
    if (server == L"." || server == L"?")
        return 0;
    size_t shareEnd = path.find(L'\\', serverEnd + 1);
    if (shareEnd == std::wstring::npos)
        shareEnd = path.size();
    // For "\\s\x\y" serverEnd is 3 and shareEnd is 5, so the head is "\\s\x". For "\\s\\x"
    // shareEnd is 4, the share is empty and the result is 0.
    return shareEnd > serverEnd + 1 ? shareEnd : 0;
}

// Every part without its trailing dots and spaces (Windows opens "Documents."
// and "Documents " as "Documents"), empty parts dropped, no closing
// backslash. head: the part that stays as it is ("X:\" or "\\server\share").
std::wstring TrimParts(const std::wstring& path, size_t head)
{
    // Callers run FullPath first: a part of dots alone is dropped here, so a ".." still present
    // would vanish instead of leading up. "C:\a. \\b" becomes "C:\a\b".
    std::wstring out = path.substr(0, head);
    size_t at = head;
    while (at < path.size())
    {
        size_t end = path.find(L'\\', at);
        if (end == std::wstring::npos)
            end = path.size();
        std::wstring part = path.substr(at, end - at);
        while (!part.empty() && (part.back() == L'.' || part.back() == L' '))
            part.pop_back();
        if (!part.empty())
        {
            // The head "X:\" already ends in a backslash, a share head does not.
            if (out.back() != L'\\')
                out.push_back(L'\\');
            out += part;
        }
        at = end + 1;
    }
    return out;
}

// Resolves "." and ".." by text alone, whether or not the item exists. Empty when the system
// fails.
std::wstring FullPath(const std::wstring& path)
{
    DWORD chars = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (chars == 0)
        return std::wstring();
    std::unique_ptr<wchar_t[]> full(new wchar_t[chars + 1]);
    DWORD n = GetFullPathNameW(path.c_str(), chars + 1, full.get(), nullptr);
    return n == 0 || n > chars ? std::wstring() : std::wstring(full.get(), n);
}

// The text of a name without its namespace prefix: "\\?\C:\x" and
// "\??\C:\x" are "C:\x", "\\?\UNC\s\x" is "\\s\x". Empty for device
// ("\\.\") and volume names, which the guard does not judge.
std::wstring WithoutPrefix(const std::wstring& text, std::wstring& problem)
{
    // Must be tested before the plain "\\?\" prefix, which this one also starts with; otherwise
    // each share name would be taken for a device.
    if (StartsWith(text, L"\\\\?\\UNC\\"))
        return L"\\\\" + text.substr(8);
    if (StartsWith(text, L"\\\\?\\") || StartsWith(text, L"\\??\\"))
    {
        const std::wstring rest = text.substr(4);
        if (rest.size() >= 2 && iswalpha(rest[0]) && rest[1] == L':')
            return rest;
        problem = L"a device or volume name";
        return std::wstring();
    }
    if (StartsWith(text, L"\\\\.\\"))
    {
        problem = L"a device or volume name";
        return std::wstring();
    }
    return text;
}

// --- Drive letters ----------------------------------------------------------------------

// What a drive letter names, for a few seconds: a subst target, a share, or
// itself (a volume of its own: empty target).
struct DriveTarget
{
    std::wstring target;
    // When set, the letter cannot be judged, and MapDriveLetters gives up before it looks at
    // target.
    std::wstring problem;
    ULONGLONG readAt = 0;
    bool known = false;
};

// Guards g_drives and stays held while a letter is read. ReadDriveTarget must therefore never come
// back to MapDriveLetters, as the mutex is not recursive.
std::mutex g_driveLock;
DriveTarget g_drives[26];
// A letter that is mapped anew can be answered with its old target for up to ten seconds, unless
// ForgetDriveTargets is called.
const ULONGLONG kDriveTargetLifetimeMs = 10000;

// Wine's ntdll exports this function and that of Windows does not. The answer cannot change while
// the process runs, so it is asked once.
bool RunsOnWine()
{
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

// The folder below root (up to a few levels deep, links not entered) whose
// file identity is id; empty when there is none. Each folder's entries come
// with their identities in one listing.
std::wstring FindFolderById(const std::wstring& root, LONGLONG id, int depth)
{
    HANDLE folder = OpenUnfollowed(root, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE);
    if (folder == INVALID_HANDLE_VALUE)
        return std::wstring();
    std::vector<std::wstring> below;
    std::wstring found;
    std::vector<BYTE> buffer(64 * 1024);
    // The restart class begins the listing and the plain class continues it. Keeping the first one
    // would return the same first entries for ever.
    FILE_INFO_BY_HANDLE_CLASS request = FileIdBothDirectoryRestartInfo;
    // The call also fails when no entries are left, which is the normal end of this loop.
    while (found.empty() &&
           GetFileInformationByHandleEx(folder, request, buffer.data(), static_cast<DWORD>(buffer.size())))
    {
        request = FileIdBothDirectoryInfo;
        for (BYTE* at = buffer.data();;)
        {
            const FILE_ID_BOTH_DIR_INFO* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            // FileNameLength counts bytes and the name has no closing zero, so the length has to
            // be given.
            const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L".." && (entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            {
                const std::wstring child = root + (root.back() == L'\\' ? L"" : L"\\") + name;
                if (entry->FileId.QuadPart == id)
                {
                    found = child;
                    break;
                }
                below.push_back(child);
            }
            if (!entry->NextEntryOffset)
                break;
            at += entry->NextEntryOffset;
        }
    }
    CloseHandle(folder);
    // The whole level is searched before any folder below it, and the handle is already closed, so
    // the recursion does not pile up open handles. A depth of 1 looks at the direct children only.
    for (size_t i = 0; found.empty() && depth > 1 && i < below.size(); ++i)
        found = FindFolderById(below[i], id, depth - 1);
    return found;
}

// Wine maps a drive letter to a host folder (the prefix's dosdevices link),
// which may be any folder of another drive; the letter then reports a
// volume of its own, and Wine names everything below that folder by the
// letter. The letter's root is found among the system drive's folders by
// its file identity. Empty on Windows (where QueryDosDevice tells a subst
// drive's target), for the system drive and for a drive of its own.
std::wstring WineDriveAlias(wchar_t letter)
{
    wchar_t windows[MAX_PATH] = L"";
    // The system drive is left out because it is the one searched: its own root would be looked
    // for below itself.
    if (!RunsOnWine() || !GetWindowsDirectoryW(windows, MAX_PATH) || towupper(windows[0]) == towupper(letter))
        return std::wstring();
    const wchar_t root[] = {letter, L':', L'\\', 0};
    HANDLE rootHandle = OpenUnfollowed(root, FILE_READ_ATTRIBUTES);
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool known = rootHandle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(rootHandle, &info);
    if (rootHandle != INVALID_HANDLE_VALUE)
        CloseHandle(rootHandle);
    if (!known)
        return std::wstring();
    // Joins the two 32-bit halves in the form the directory listing uses: high 1 and low 2 give
    // 0x100000002.
    const LONGLONG id = (static_cast<LONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    const wchar_t systemRoot[] = {windows[0], L':', L'\\', 0};
    return FindFolderById(systemRoot, id, 5);
}

// The share a network device name leads to: "\Device\LanmanRedirector\;Z:0\s\x"
// or "\Device\Mup\s\x" is "\\s\x".
std::wstring ShareOfDevice(const std::wstring& device)
{
    for (const wchar_t* redirector :
         {L"\\Device\\LanmanRedirector\\", L"\\Device\\Mup\\", L"\\Device\\WebDavRedirector\\", L"\\Device\\WinDfs\\"})
    {
        if (!StartsWith(device, redirector))
            continue;
        std::wstring rest = device.substr(wcslen(redirector));
        if (!rest.empty() && rest[0] == L';')
        {
            const size_t slash = rest.find(L'\\');
            rest = slash == std::wstring::npos ? std::wstring() : rest.substr(slash + 1);
        }
        return rest.empty() ? std::wstring() : L"\\\\" + WithoutTrailingBackslash(rest);
    }
    // A local volume such as "\Device\HarddiskVolume3" matches no redirector. The empty result
    // tells ReadDriveTarget that the letter is no share.
    return std::wstring();
}

DriveTarget ReadDriveTarget(wchar_t letter)
{
    DriveTarget drive;
    drive.known = true;
    const wchar_t name[] = {letter, L':', 0};
    wchar_t device[1024] = L"";
    if (QueryDosDeviceW(name, device, ARRAYSIZE(device)))
    {
        const std::wstring target = device;
        if (StartsWith(target, L"\\??\\"))
        {
            std::wstring problem;
            drive.target = WithoutTrailingBackslash(WithoutPrefix(target, problem));
            // WithoutPrefix gives nothing for a device or volume name. Without a problem set here,
            // the empty target would pass for a volume of its own.
            if (drive.target.empty())
                drive.problem = L"a drive letter that names a device";
            return drive;
        }
        if (StartsWith(target, L"\\Device\\"))
        {
            drive.target = ShareOfDevice(target);
            if (drive.target.empty())
                drive.target = WineDriveAlias(letter);
        }
        else
            drive.problem = L"a drive letter whose target cannot be told";
    }
    else
    {
        drive.target = WineDriveAlias(letter);
        wchar_t volume[64];
        const wchar_t root[] = {letter, L':', L'\\', 0};
        // With no device name and no alias, the letter counts as its own volume only if the system
        // can name a volume for its root.
        if (drive.target.empty() && !GetVolumeNameForVolumeMountPointW(root, volume, ARRAYSIZE(volume)))
            drive.problem = L"a drive letter whose target cannot be told";
    }
    return drive;
}

// The path with its drive letter replaced by what the letter names, as many
// times as letters lead to letters.
std::wstring MapDriveLetters(std::wstring path, std::wstring& problem)
{
    // With S: on T:\a and T: on C:\b, "S:\x" becomes "T:\a\x" and then "C:\b\a\x". The limit of
    // eight ends the loop when letters lead to each other. A share ends it too, as it is no drive
    // path.
    for (int depth = 0; depth < 8 && IsDrivePath(path); ++depth)
    {
        const wchar_t letter = static_cast<wchar_t>(towupper(path[0]));
        // iswalpha also accepts letters outside A to Z, which would index past the 26 entries of
        // g_drives.
        if (letter < L'A' || letter > L'Z')
        {
            problem = L"not a drive letter";
            return std::wstring();
        }
        DriveTarget drive;
        {
            std::lock_guard<std::mutex> lock(g_driveLock);
            DriveTarget& cached = g_drives[letter - L'A'];
            if (!cached.known || GetTickCount64() - cached.readAt > kDriveTargetLifetimeMs)
            {
                cached = ReadDriveTarget(letter);
                cached.readAt = GetTickCount64();
            }
            // Copied under the lock, since another thread may refresh the entry as soon as the
            // lock is released.
            drive = cached;
        }
        if (!drive.problem.empty())
        {
            problem = drive.problem;
            return std::wstring();
        }
        if (drive.target.empty())
        {
            // The upper-case letter gives one spelling, whichever case the caller used.
            path[0] = letter;
            return path;
        }
        const std::wstring rest = path.substr(3);
        path = drive.target;
        if (!rest.empty())
            path += (path.back() == L'\\' ? L"" : L"\\") + rest;
    }
    if (IsDrivePath(path) || ShareHeadLength(path))
        return path;
    problem = L"a drive letter that leads nowhere";
    return std::wstring();
}

// Only these two errors say that nothing is there. Others, such as access denied, must not make
// ResolveName climb, or an existing item would be taken for an absent one.
bool IsAbsent(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::wstring Join(const std::wstring& folder, const std::wstring& rest)
{
    if (rest.empty())
        return folder;
    return folder + (folder.back() == L'\\' ? L"" : L"\\") + rest;
}

std::wstring NameOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The name of the directory entry itself (its long name; for a link, the
// link's own name).
std::wstring EntryName(const std::wstring& spelled)
{
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(spelled.size() >= MAX_PATH ? (L"\\\\?\\" + spelled).c_str() : spelled.c_str(),
                                 &entry);
    // If the entry cannot be listed, the last part of the spelling stands in for its name.
    if (find == INVALID_HANDLE_VALUE)
        return NameOf(spelled);
    FindClose(find);
    return entry.cFileName;
}

// The letter is mapped as SpellName does it, so that the result can be compared with a spelled
// path. Callers test only for empty, so the problem text is dropped.
std::wstring OpenedFinalPath(const std::wstring& spelled)
{
    HANDLE h = OpenUnfollowed(spelled, FILE_READ_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE)
        return std::wstring();
    std::wstring problem;
    const std::wstring path = MapDriveLetters(FinalPathOf(h), problem);
    CloseHandle(h);
    return path;
}

} // namespace

// Unlike SpellName, this takes drive paths only, leaves the letter unmapped, expands short names
// and gives no reason when it returns an empty text.
std::wstring NormalizeGuardPath(const std::wstring& text)
{
    std::wstring problem;
    std::wstring path = WithoutPrefix(text, problem);
    if (path.find(L'\0') != std::wstring::npos || path.find_first_of(L"*?\"<>|") != std::wstring::npos)
        return std::wstring();
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    if (!IsDrivePath(path))
        return std::wstring();
    path = FullPath(path);
    if (!IsDrivePath(path))
        return std::wstring();
    path = WithoutTrailingBackslash(TrimParts(path, 3));
    // Short names such as "PROGRA~1" carry a tilde, so other paths are spared the disk access.
    if (path.find(L'~') != std::wstring::npos)
        path = WithoutTrailingBackslash(LongForm(path));
    return path;
}

// Each empty result comes with a problem text, which ResolveName passes on as the reason.
std::wstring SpellName(const std::wstring& text, std::wstring& problem)
{
    if (text.empty() || text.find(L'\0') != std::wstring::npos)
    {
        problem = L"not a full path";
        return std::wstring();
    }
    std::wstring path = text;
    // Slashes are turned before the prefix is taken off, so that "//?/C:/x" is recognised as well.
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    path = WithoutPrefix(path, problem);
    if (path.empty())
        return std::wstring();
    if (path.find_first_of(L"*?\"<>|") != std::wstring::npos)
    {
        problem = L"a name with wildcards";
        return std::wstring();
    }
    const bool drive = IsDrivePath(path);
    if (!drive && !ShareHeadLength(path))
    {
        problem = L"not a full path";
        return std::wstring();
    }
    // The search starts behind the drive's own colon at index 1, so "C:\a.txt:s" is refused while
    // "C:\a.txt" passes.
    if (path.find(L':', drive ? 2 : 0) != std::wstring::npos)
    {
        problem = L"a stream of a file";
        return std::wstring();
    }
    path = FullPath(path);
    // Measured again because FullPath may have failed or changed the form of the path.
    const size_t head = IsDrivePath(path) ? 3 : ShareHeadLength(path);
    if (head == 0)
    {
        problem = L"not a full path";
        return std::wstring();
    }
    path = WithoutTrailingBackslash(TrimParts(path, head));
    return MapDriveLetters(path, problem);
}

// The reparse flag opens a link instead of its target, and backup semantics are needed to open a
// folder at all. All sharing is granted, so the handle does not keep other programs from the item.
// The caller closes it.
HANDLE OpenUnfollowed(const std::wstring& spelled, DWORD access)
{
    std::wstring name = spelled;
    // From 248 characters on, the long-path prefix is added: "\\s\x" takes the form "\\?\UNC\s\x".
    // Windows no longer tidies a prefixed name, so spelled must already be clean.
    if (name.size() >= MAX_PATH - 12)
        name = IsDrivePath(name) ? L"\\\\?\\" + name : L"\\\\?\\UNC\\" + name.substr(2);
    return CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::wstring FinalPathOf(HANDLE handle)
{
    wchar_t small[MAX_PATH + 8];
    DWORD n = GetFinalPathNameByHandleW(handle, small, ARRAYSIZE(small), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    std::wstring path;
    // On success n is the length without the closing zero; when the buffer is too small it is the
    // size needed. A value at or above the buffer size therefore asks for the larger one.
    if (n > 0 && n < ARRAYSIZE(small))
        path.assign(small, n);
    else if (n >= ARRAYSIZE(small))
    {
        std::unique_ptr<wchar_t[]> big(new wchar_t[n + 1]);
        const DWORD m = GetFinalPathNameByHandleW(handle, big.get(), n + 1, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (m == 0 || m > n)
            return std::wstring();
        path.assign(big.get(), m);
    }
    else
        return std::wstring();
    std::wstring problem;
    path = WithoutPrefix(path, problem);
    if (IsDrivePath(path))
    {
        path[0] = static_cast<wchar_t>(towupper(path[0]));
        return WithoutTrailingBackslash(path);
    }
    // A name that is neither on a drive nor on a share gives an empty text, which callers treat as
    // unreadable.
    return ShareHeadLength(path) ? WithoutTrailingBackslash(path) : std::wstring();
}

void ReadObjectKind(HANDLE handle, ResolvedName& name)
{
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    // A link the system followed leaves the handle on the target, whose attributes would describe
    // the wrong object. The link mark set by ResolveOpenedPlace then stays.
    if (!name.linkFollowed && GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof(tag)))
    {
        name.folder = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Only tags that stand for another name, as those of junctions and symbolic links do,
        // count as a link. Other reparse points are treated as the file or folder they are.
        name.link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag.ReparseTag);
    }
    name.kindKnown = true;
}

ResolvedName ResolveOpenedName(const std::wstring& spelled, HANDLE handle)
{
    // The place comes first, because it sets linkFollowed, on which ReadObjectKind depends.
    ResolvedName name = ResolveOpenedPlace(spelled, handle);
    if (name.resolved)
        ReadObjectKind(handle, name);
    return name;
}

// Compares where the handle really is with what was spelled, first for the item, then for its
// folder. The handle must have been opened from this same spelling, and it stays open for the
// caller.
ResolvedName ResolveOpenedPlace(const std::wstring& spelled, HANDLE handle)
{
    ResolvedName name;
    const std::wstring final = MapDriveLetters(FinalPathOf(handle), name.problem);
    if (final.empty())
    {
        if (name.problem.empty())
            name.problem = L"its place cannot be read";
        return name;
    }
    name.resolved = true;
    name.exists = true;
    name.path = final;
    // An equal path means that no link was passed. A spelling with a tilde gets a second try in
    // its long form, since the final path holds long names.
    if (Equals(final, spelled) ||
        (spelled.find(L'~') != std::wstring::npos && Equals(final, WithoutTrailingBackslash(LongForm(spelled)))))
        return name;
    const std::wstring spelledParent = ParentOf(spelled);
    if (spelledParent.empty())
        return name; // a drive or share root: what it names is judged
    const std::wstring parentFinal = OpenedFinalPath(spelledParent);
    const std::wstring parentSpelled = spelledParent.find(L'~') != std::wstring::npos
                                           ? WithoutTrailingBackslash(LongForm(spelledParent))
                                           : spelledParent;
    // For "C:\j\d\f" with C:\j a junction to D:\t, the folder "C:\j\d" opens as "D:\t\d". The
    // difference marks the item as reached through a link, and path keeps the real place.
    if (parentFinal.empty() || !Equals(parentFinal, parentSpelled))
    {
        name.throughLink = true;
        return name;
    }
    // The folder is what it says: the difference is the object's own name
    // (a short name, other case) or the object is a link this system
    // followed although asked not to.
    const std::wstring own = Join(parentFinal, EntryName(spelled));
    if (Equals(own, final))
        return name;
    name.link = true;
    name.linkFollowed = true;
    name.linkTarget = final;
    // The path is the entry's own name, not the place it leads to, which linkTarget holds.
    // RemoveLinkItself leaves an item marked this way alone.
    name.path = own;
    return name;
}

// If only C:\a exists, "C:\a\b\c" climbs twice, gathers "b\c" in rest and joins it to the resolved
// C:\a. The result is resolved, but exists is set only when the item itself could be opened.
ResolvedName ResolveName(const std::wstring& text)
{
    ResolvedName name;
    const std::wstring spelled = SpellName(text, name.problem);
    if (spelled.empty())
        return name;
    std::wstring existing = spelled, rest;
    for (;;)
    {
        HANDLE h = OpenUnfollowed(existing, FILE_READ_ATTRIBUTES);
        if (h != INVALID_HANDLE_VALUE)
        {
            ResolvedName found = ResolveOpenedName(existing, h);
            CloseHandle(h);
            // An ancestor that cannot be resolved ends the search with its own problem, as a name
            // joined to it would mean nothing.
            if (rest.empty() || !found.resolved)
                return found;
            name.resolved = true;
            name.path = Join(found.path, rest);
            // Below a link, or below a link this system follows.
            name.throughLink = found.throughLink || found.link;
            return name;
        }
        // Read directly after the failed open, before another call can overwrite it.
        const DWORD error = GetLastError();
        const std::wstring parent = ParentOf(existing);
        // ParentOf gives a drive root back unchanged, so without the last test a missing drive
        // would loop for ever.
        if (!IsAbsent(error) || parent.empty() || Equals(parent, existing))
        {
            name.problem = L"cannot be opened to be judged (error " + std::to_wstring(error) + L")";
            return name;
        }
        rest = rest.empty() ? NameOf(existing) : NameOf(existing) + L"\\" + rest;
        existing = parent;
    }
}

// Only clears the marks; each letter is read again at its next use. Call it after a drive letter
// was mapped or removed.
void ForgetDriveTargets()
{
    std::lock_guard<std::mutex> lock(g_driveLock);
    for (DriveTarget& drive : g_drives)
        drive.known = false;
}

} // namespace deletion
