/*
 * Deletes files and folders for a browser cleaning run and gathers lists of files. The folder
 * walks share one listing helper, and what they delete passes the deletion guard item by item,
 * together with the thread's current refusal list. Content goes before the folder that holds it,
 * so one refused file keeps its parent folders in place. The WinINet cache is emptied separately
 * through its own API. The walks drop the result of each single deletion, so a caller has to look
 * at the disk or at the refusal list.
 */
#include "cleaners/BrowserCleanPrimitives.h"
#include <shlwapi.h>
#include <wininet.h>

namespace {

bool IsDotEntry(const wchar_t* name) { return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0; }

bool IsDirectoryEntry(const WIN32_FIND_DATAW& data) { return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

bool IsReparseEntry(const WIN32_FIND_DATAW& data) { return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// Calls visit for every entry of `pattern` (dot entries included); stops at
// the first FindNextFileW failure. False when nothing could be listed.
template <typename Visit> bool ForEachEntry(const std::wstring& pattern, Visit visit)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    // FindFirstFileW has already filled data with the first match, so the visit comes before
    // FindNextFileW.
    do
        visit(data);
    while (FindNextFileW(find, &data));
    FindClose(find);
    return true;
}

bool EndsWithBackslash(const std::wstring& path) { return !path.empty() && path.back() == L'\\'; }

// Belongs to whoever opened the GuardedDeletionScope; null while none is open. A worker thread
// started inside a scope does not see it.
thread_local RefusedItems* t_refused = nullptr;

bool FolderIsEmpty(const std::wstring& folder)
{
    bool empty = true;
    ForEachEntry(folder + L"\\*", [&](const WIN32_FIND_DATAW& data) {
        if (!IsDotEntry(data.cFileName))
            empty = false;
    });
    return empty;
}

// An emptied folder is removed when the guard allows it; the guard is not
// asked about a folder that still holds something.
void RemoveEmptiedFolder(const std::wstring& folder)
{
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(attributes & FILE_ATTRIBUTE_DIRECTORY) || !FolderIsEmpty(folder))
        return;
    GuardedRemoveFolder(folder, DeletionPurpose::Found, t_refused, false);
}

// One file, asked and deleted in one call: to the Recycle Bin when the flag
// set says so. 0 when it is gone.
int ShellDeleteOne(const std::wstring& path, FILEOP_FLAGS flags, HWND owner)
{
    (void)owner;
    // kDeleteToRecycleBin (0x1454) contains FOF_ALLOWUNDO (0x40) and goes to the Recycle Bin;
    // 0x1494 and 0x0494 lack it and delete for good.
    const ActOutcome outcome = (flags & FOF_ALLOWUNDO) ? GuardedRecycle(path, DeletionPurpose::Found, t_refused)
                                                       : GuardedDeleteFile(path, DeletionPurpose::Found, t_refused);
    if (outcome.Gone())
        return 0;
    // Callers read 0 as success, so a failure without an error code becomes 1.
    return outcome.result == ActResult::Refused ? ERROR_ACCESS_DENIED : (outcome.error ? (int)outcome.error : 1);
}

} // namespace

// Remembers the list that was active before, so scopes can be nested; they must end in reverse
// order on the thread that opened them.
GuardedDeletionScope::GuardedDeletionScope(RefusedItems* refused) : m_previous(t_refused) { t_refused = refused; }

GuardedDeletionScope::~GuardedDeletionScope() { t_refused = m_previous; }

bool GuardAllowsDeletion(const std::wstring& path)
{
    std::wstring item = path;
    // Three characters stay so that a drive root keeps its backslash: "C:\Temp\" becomes
    // "C:\Temp", while "C:\" is left as it is.
    while (item.size() > 3 && item.back() == L'\\')
        item.pop_back();
    return GuardPath(item, t_refused);
}

BOOL GuardedDeleteFile(const std::wstring& path)
{
    std::wstring item = path;
    while (item.size() > 3 && item.back() == L'\\')
        item.pop_back();
    return GuardedDeleteFile(item, DeletionPurpose::Found, t_refused).result == ActResult::Done;
}

// A missing path or a link ends at once with an error code, a folder is walked, and a file or the
// matches of a wildcard are deleted one by one. Of the flags, only FOF_ALLOWUNDO, FOF_FILESONLY
// and FOF_NORECURSION change anything here.
int ShellDelete(const std::wstring& source, FILEOP_FLAGS flags, HWND owner)
{
    const size_t slash = source.find_last_of(L'\\');
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : source.substr(0, slash + 1);
    // Wildcards are looked for from the last backslash on, so the question mark of a "\\?\" prefix
    // does not turn a plain path into a pattern.
    if (source.find_first_of(L"*?", slash == std::wstring::npos ? 0 : slash) == std::wstring::npos) {
        DWORD attributes = GetFileAttributesW(source.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return attributes == INVALID_FILE_ATTRIBUTES ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            DeleteEntryNotFollowingLinks(source);
            return PathPresent(source) ? ERROR_ACCESS_DENIED : 0;
        }
        return ShellDeleteOne(source, flags, owner);
    }
    // kDeleteContent (0x0414) has neither bit and takes subfolders too; kDeleteFlatContent
    // (0x1414) has FOF_NORECURSION (0x1000) and leaves them.
    const bool filesOnly = (flags & (FOF_FILESONLY | FOF_NORECURSION)) != 0;
    // Names are collected first, so the deletions do not change the folder while it is being read.
    std::vector<std::wstring> files, folders;
    ForEachEntry(source, [&](const WIN32_FIND_DATAW& data) {
        if (IsDotEntry(data.cFileName) || IsReparseEntry(data))
            return;
        (IsDirectoryEntry(data) ? folders : files).push_back(folder + data.cFileName);
    });
    // The last failing file sets the result and later successes do not clear it. Subfolders that
    // stay do not show in it, and a pattern without matches gives 0.
    int result = 0;
    for (const std::wstring& file : files)
        if (int r = ShellDeleteOne(file, flags, owner))
            result = r;
    if (!filesOnly)
        for (const std::wstring& sub : folders)
            DeleteEntryNotFollowingLinks(sub);
    return result;
}

bool PathPresent(const std::wstring& path) { return PathFileExistsW(path.c_str()) != FALSE; }

bool IsFolder(const std::wstring& path) { return PathIsDirectoryW(path.c_str()) != FALSE; }

bool EndsWithNoCase(const std::wstring& text, const wchar_t* suffix)
{
    // A text shorter than the suffix must fail here, or the comparison would start before the
    // text.
    size_t n = wcslen(suffix);
    return text.size() >= n && _wcsicmp(text.c_str() + text.size() - n, suffix) == 0;
}

// removeFolder decides about the folder itself once its content is gone; subfolders that end up
// empty are removed either way. The result tells whether the folder could be listed, not whether
// anything was deleted.
BOOL DeleteFolderTree(const std::wstring& folder, BOOL removeFolder)
{
    RemoveEmptiedFolder(folder);
    bool listed = ForEachEntry(folder + L"\\*.*", [&](const WIN32_FIND_DATAW& data) {
        std::wstring full = folder + L"\\" + data.cFileName;
        if (IsDirectoryEntry(data)) {
            if (IsDotEntry(data.cFileName) || IsReparseEntry(data))
                return;
            DeleteFolderTree(full, removeFolder);
            RemoveEmptiedFolder(full);
            return;
        }
        if (IsReparseEntry(data))
            return;
        GuardedDeleteFile(full, DeletionPurpose::Found, t_refused);
    });
    if (removeFolder)
        RemoveEmptiedFolder(folder);
    return listed ? TRUE : FALSE;
}

void DeleteFolderContent(const std::wstring& folder)
{
    std::wstring base = EndsWithBackslash(folder) ? folder.substr(0, folder.size() - 1) : folder;
    // A start folder that is itself a link has to be caught here, as the walk below tests just the
    // entries inside it.
    DWORD attributes = GetFileAttributesW(base.c_str());
    if (base.empty() || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return;
    ForEachEntry(base + L"\\*.*", [&](const WIN32_FIND_DATAW& data) {
        if (IsDotEntry(data.cFileName) || IsReparseEntry(data))
            return;
        std::wstring full = base + L"\\" + data.cFileName;
        if (IsDirectoryEntry(data)) {
            // Content first, because RemoveEmptiedFolder passes over a folder that still holds
            // something, such as a link or a refused file.
            DeleteFolderContent(full);
            RemoveEmptiedFolder(full);
            return;
        }
        GuardedDeleteFile(full, DeletionPurpose::Found, t_refused);
    });
}

void DeleteEntryNotFollowingLinks(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        DeleteFolderContent(path);
        RemoveEmptiedFolder(path);
        return;
    }
    GuardedDeleteFile(path, DeletionPurpose::Found, t_refused);
}

void DeleteFilesRecursive(const std::wstring& folder, BOOL keepContainerDat)
{
    // An empty folder would make the pattern "\*.*", the root of the current drive.
    if (folder.empty())
        return;
    ForEachEntry(folder + L"\\*.*", [&](const WIN32_FIND_DATAW& data) {
        if (IsReparseEntry(data) || IsDotEntry(data.cFileName))
            return;
        std::wstring full = folder + L"\\" + data.cFileName;
        if (IsDirectoryEntry(data))
            DeleteFilesRecursive(full, keepContainerDat);
        else if (!(keepContainerDat && _wcsicmp(data.cFileName, L"container.dat") == 0))
            ShellDelete(full, kDeleteWalkedFile, nullptr);
    });
}

namespace {
// A null suffix takes every file directly in the folder. The dot entries need no test of their own
// because they are directories.
void DeleteFlatFiles(const std::wstring& folder, const wchar_t* requiredSuffix)
{
    ForEachEntry(folder + L"\\*.*", [&](const WIN32_FIND_DATAW& data) {
        if (IsDirectoryEntry(data) || IsReparseEntry(data))
            return;
        if (requiredSuffix && !EndsWithNoCase(data.cFileName, requiredSuffix))
            return;
        ShellDelete(folder + L"\\" + data.cFileName, kDeleteWalkedFile, nullptr);
    });
}
} // namespace

void DeleteFolderFiles(const std::wstring& folder) { DeleteFlatFiles(folder, nullptr); }

void DeleteLocalStorageJournals(const std::wstring& folder) { DeleteFlatFiles(folder, L".localstorage-journal"); }

void CollectJournalFiles(std::vector<std::wstring>& list, const std::wstring& folder)
{
    // Names are appended directly, so the folder must end with a backslash; without it nothing is
    // collected.
    if (!EndsWithBackslash(folder) || !IsFolder(folder))
        return;
    ForEachEntry(folder + L"*.*", [&](const WIN32_FIND_DATAW& data) {
        if (!IsDirectoryEntry(data) && EndsWithNoCase(data.cFileName, L"-journal"))
            list.push_back(folder + data.cFileName);
    });
}

void CollectFolderFiles(std::vector<std::wstring>& list, const std::wstring& folder)
{
    if (folder.empty() || !IsFolder(folder))
        return;
    ForEachEntry(folder + L"\\*.*", [&](const WIN32_FIND_DATAW& data) {
        if (!IsDirectoryEntry(data))
            list.push_back(folder + L"\\" + data.cFileName);
    });
}

void CollectHistoryIndexFiles(std::vector<std::wstring>& list, const std::wstring& folder)
{
    if (!EndsWithBackslash(folder))
        return;
    ForEachEntry(folder + L"*.*", [&](const WIN32_FIND_DATAW& data) {
        if (!IsDirectoryEntry(data) && StrStrIW(data.cFileName, L"History Index"))
            list.push_back(data.cFileName);
    });
}

void CollectCacheFilesRecursive(std::vector<std::wstring>& list, const std::wstring& folder)
{
    if (!EndsWithBackslash(folder) || !IsFolder(folder))
        return;
    // The whole path is searched, case-sensitively, so files at any depth below a folder such as
    // "Code Cache" count as cache files.
    bool cacheFolder = folder.find(L"Cache") != std::wstring::npos; // "GPUCache" contains it too
    ForEachEntry(folder + L"*.*", [&](const WIN32_FIND_DATAW& data) {
        if (IsReparseEntry(data) || IsDotEntry(data.cFileName))
            return;
        if (IsDirectoryEntry(data)) {
            CollectCacheFilesRecursive(list, folder + data.cFileName + L"\\");
            return;
        }
        if (cacheFolder)
            list.push_back(folder + data.cFileName);
        if (_wcsicmp(data.cFileName, L"Cookies-journal") == 0 || _wcsicmp(data.cFileName, L"Origin Bound Certs-journal") == 0)
            list.push_back(folder + data.cFileName);
    });
}

namespace {

// Walks the WinINet URL cache (entries matching `pattern`, all when null) and
// deletes each entry that `wanted` accepts. True when the walk ran out of items.
template <typename Wanted> bool DeleteCacheEntries(const wchar_t* pattern, Wanted wanted)
{
    std::vector<BYTE> buffer(8192);
    // Looked up anew at each use, because growing the buffer may move it.
    auto info = [&]() { return reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buffer.data()); };
    DWORD size = (DWORD)buffer.size();
    info()->dwStructSize = size;
    HANDLE find = FindFirstUrlCacheEntryW(pattern, info(), &size);
    // An entry's strings lie in the same buffer behind the structure, so 8192 bytes may not do.
    // One retry with 16384 follows; an entry larger than that ends the walk.
    if (!find && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        buffer.assign(16384, 0);
        size = (DWORD)buffer.size();
        info()->dwStructSize = size;
        find = FindFirstUrlCacheEntryW(pattern, info(), &size);
    }
    if (!find)
        return false;
    bool ranOut = false;
    for (;;) {
        if (wanted(*info()))
            DeleteUrlCacheEntryW(info()->lpszSourceUrlName);
        // The call overwrites size, so it is set again each time; the buffer is never smaller than
        // this.
        size = 8192;
        BOOL next = FindNextUrlCacheEntryW(find, info(), &size);
        if (!next && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
            buffer.assign(16384, 0);
            size = (DWORD)buffer.size();
            next = FindNextUrlCacheEntryW(find, info(), &size);
        }
        if (!next) {
            // A walk broken off by another error gives false, although earlier entries may already
            // be deleted.
            ranOut = GetLastError() == ERROR_NO_MORE_ITEMS;
            break;
        }
    }
    FindCloseUrlCache(find);
    return ranOut;
}

} // namespace

BOOL DeleteUrlCacheEntries()
{
    // Entries flagged as cookies are passed over; DeleteCookieCacheEntries takes those.
    return DeleteCacheEntries(nullptr, [](const INTERNET_CACHE_ENTRY_INFOW& entry) {
        return (entry.CacheEntryType & COOKIE_CACHE_ENTRY) == 0;
    }) ? TRUE : FALSE;
}

void DeleteCookieCacheEntries()
{
    DeleteCacheEntries(L"cookie:", [](const INTERNET_CACHE_ENTRY_INFOW&) { return true; });
}
