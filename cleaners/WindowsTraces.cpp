/*
 * Clears the traces Windows keeps of a user's work: history keys in the registry, the clipboard,
 * the Recycle Bin and several kinds of leftover files. ClearWindowsRows walks the checked rows in
 * a fixed order and PerformWindowsRow carries out each one, unless the caller supplies its own
 * function. Registry keys and single files are deleted through the deletion guard, and its
 * refusals go to the list in WindowsTracesRun. Temporary files must also be older than the run's
 * cutoff and lie in a folder that IsTemporaryFolder accepts.
 */
#include "cleaners/WindowsTraces.h"
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

// The order in this table is not the order of clearing, which WindowsRowsClearOrder sets.
const WindowsRowInfo WindowsRows[WinRowCount] = {
    {1, 707, 6904, L"Clear Recent Documents History"},
    {1, 708, 6905, L"Clear Start Menu Run History"},
    {1, 709, 6906, L"Clear Find File History"},
    {1, 710, 6907, L"Clear Printers, Computers and People Find History"},
    {1, 712, 6909, L"Clear Paint Recent File History"},
    {1, 713, 6910, L"Clear Wordpad Recent File History"},
    {1, 714, 6911, L"Clear Regedit Last Opened Key History"},
    {1, 715, 6912, L"Clear Common Dialog Open Save Recent History"},
    {1, 716, 6919, L"Clear Common Dialog Last Visited Folder History"},
    {1, 719, 6915, L"Delete Start Menu Click Logs"},
    {2, 711, 6908, L"Empty Clipboard"},
    {2, 717, 6913, L"Empty Recycle Bin"},
    {2, 718, 6914, L"Delete Windows Temporary Files"},
    {2, 724, 6916, L"Delete Memory Dump Files"},
    {2, 725, 6917, L"Delete Chkdsk recovered file fragments"},
    {2, 17500, 6918, L"Delete Thumbnail Cache"},
};

const wchar_t *const WindowsChecksSection = L"TrackCleaner\\Windows\\";

namespace {

const wchar_t kExplorerKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
const wchar_t kAppletsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\";
const wchar_t kSearchAssistantKey[] = L"Software\\Microsoft\\Search Assistant\\ACMru\\";

const wchar_t kUserRoot[] = L"HKEY_CURRENT_USER\\";

// Keys and values go through the guard's acts, which judge the key a name
// really names; a refusal is recorded when somebody collects them.
void DeleteUserKey(const std::wstring &key, RefusedItems *refused)
{
    // Stands in when the caller collects no refusals, and is dropped on return.
    RefusedItems logged;
    GuardedDeleteKey(kUserRoot + key, 0, RegistryScope(), refused ? refused : &logged);
}

void DeleteUserValue(const std::wstring &key, const wchar_t *name, RefusedItems *refused)
{
    RefusedItems logged;
    GuardedDeleteValue(kUserRoot + key, name, 0, RegistryScope(), refused ? refused : &logged);
}

// One file, for good or to the Recycle Bin by `flags`, when the guard allows it.
void DeleteOneFile(HWND owner, const std::wstring &path, FILEOP_FLAGS flags, RefusedItems *refused)
{
    (void)owner;
    // FOF_ALLOWUNDO alone decides between the Recycle Bin and deletion for good.
    if (flags & FOF_ALLOWUNDO)
        GuardedRecycle(path, DeletionPurpose::Found, refused);
    else
        GuardedDeleteFile(path, DeletionPurpose::Found, refused);
}

std::wstring WindowsFolder()
{
    wchar_t folder[1024] = {};
    UINT chars = GetWindowsDirectoryW(folder, 1024);
    // Empty on failure. Callers have to test for that before they append a subfolder, since
    // "\Minidump\" alone would mean a folder in the root of the current drive.
    return chars && chars < 1024 ? std::wstring(folder) : std::wstring();
}

void EmptyClipboardOf(HWND owner)
{
    // A clipboard that another program holds open stays as it is.
    if (!OpenClipboard(owner))
        return;
    // The clipboard has to be closed again afterwards, or no other program could open it.
    EmptyClipboard();
    CloseClipboard();
}

// The files directly in the Windows folder's Minidump, one by one, so that
// the guard sees each; subfolders and links stay.
void DeleteMemoryDumps(HWND owner, RefusedItems *refused)
{
    std::wstring windows = WindowsFolder();
    if (windows.empty())
        return;
    const std::wstring folder = windows + L"\\Minidump\\";
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + L"*.*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE)
        return;
    // The names are collected first and the search is closed before anything is deleted, so the
    // listing does not run over a folder that is changing.
    std::vector<std::wstring> files;
    do {
        if (!(fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            files.push_back(folder + fd.cFileName);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    for (const std::wstring &file : files)
        DeleteOneFile(owner, file, FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NORECURSION, refused);
}

// The search for "file*.chk" also matches 8.3 short names (a root file
// "filecheck.chkpt" has one ending in .CHK), so each found long name is
// matched again on its own.
void DeleteChkdskFragments(HWND owner, RefusedItems *refused)
{
    std::wstring windows = WindowsFolder();
    if (windows.empty())
        return;
    std::wstring pattern = ChkdskFragmentsPattern(windows);
    // Cuts the pattern back to the root with its backslash: "C:\file*.chk" gives "C:\". The names
    // found are joined to this same root.
    std::wstring root = pattern.substr(0, pattern.rfind(L'\\') + 1);
    for (const std::wstring &name : ChkdskFragmentNames(root))
        DeleteOneFile(owner, root + name,
                      FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NORECURSION | FOF_ALLOWUNDO, refused);
}

bool IsDotEntry(const wchar_t *name)
{
    return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0;
}

// Only an emptied folder is removed: the guard is asked about those alone,
// so that a folder that keeps young files is not reported as refused.
bool FolderIsEmpty(const std::wstring &folder)
{
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE)
        return true;
    // One entry other than "." and ".." settles the answer, so the loop stops there.
    bool empty = true;
    do {
        if (!IsDotEntry(fd.cFileName))
            empty = false;
    } while (empty && FindNextFileW(find, &fd));
    FindClose(find);
    return empty;
}

} // namespace

// The Recycle Bin comes last because the chkdsk fragments and the thumbnail cache are sent to it.
// When its row is checked too, the same run empties them out; placed earlier, it would leave them
// in the bin.
const std::vector<int> &WindowsRowsClearOrder()
{
    static const std::vector<int> order = {
        WinRowRecentDocuments, WinRowRunHistory, WinRowFindFiles,  WinRowClipboard,     WinRowFindPrinters,
        WinRowPaint,           WinRowWordpad,    WinRowRegedit,    WinRowOpenSave,      WinRowLastVisited,
        WinRowStartMenuClicks, WinRowTempFiles,  WinRowMemoryDumps, WinRowChkdskFragments, WinRowThumbnailCache,
        WinRowRecycleBin};
    return order;
}

bool WindowsHasThumbnailRow(DWORD majorVersion)
{
    // Versions up to 5 do not have the central thumbnail files that DeleteThumbnailCache looks
    // for; they came with version 6.
    return majorVersion > 5;
}

FILETIME WindowsTracesCutoff()
{
    SYSTEMTIME now;
    // UTC, as are the file times a search returns, so the two compare without any time zone
    // correction.
    GetSystemTime(&now);
    FILETIME ft;
    SystemTimeToFileTime(&now, &ft);
    // The two halves are joined into one 64-bit number because the subtraction may have to borrow
    // from the high half.
    ULARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    t.QuadPart -= 864000000000ULL;   // 24 hours in 100-ns units
    ft.dwLowDateTime = t.LowPart;
    ft.dwHighDateTime = t.HighPart;
    return ft;
}

// Chkdsk puts recovered fragments in the root of the drive, so the folder is reduced to that:
// "C:\Windows" gives "C:\file*.chk". An empty folder would give "\file*.chk", the root of the
// current drive, which is why DeleteChkdskFragments returns before calling this.
std::wstring ChkdskFragmentsPattern(const std::wstring &windowsFolder)
{
    wchar_t root[1024] = {};
    lstrcpynW(root, windowsFolder.c_str(), 1024);
    PathStripToRootW(root);
    std::wstring pattern = root;
    // The root keeps its backslash ("C:\"); a second one would not match.
    if (pattern.empty() || pattern.back() != L'\\')
        pattern.push_back(L'\\');
    return pattern + L"file*.chk";
}

std::vector<std::wstring> ChkdskFragmentNames(const std::wstring &root)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    // `root` has to end in a backslash, as the pattern is appended directly.
    HANDLE find = FindFirstFileW((root + L"file*.chk").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
            IsChkdskFragmentName(fd.cFileName))
            names.push_back(fd.cFileName);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return names;
}

bool IsChkdskFragmentName(const std::wstring &longName)
{
    // "file" + anything + ".chk" on the long name alone.
    return longName.size() >= 8 && _wcsnicmp(longName.c_str(), L"file", 4) == 0 &&
           _wcsicmp(longName.c_str() + longName.size() - 4, L".chk") == 0;
}

// Works through the tree depth first, deleting files last accessed before the cutoff and then the
// old folders this leaves empty. In a run at noon, a file last accessed at 11:59 yesterday goes
// and one accessed at 12:01 stays; a time equal to the cutoff also stays.
void DeleteOldFiles(const std::wstring &folder, const FILETIME &cutoff, RefusedItems *refused)
{
    if (folder.empty())
        return;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + L"\\*.*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        // A junction or link could lead out of the temporary folder, so it is neither entered nor
        // deleted. In this loop `continue` still runs FindNextFileW, so the walk moves on.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            continue;
        std::wstring path = folder + L"\\" + fd.cFileName;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (IsDotEntry(fd.cFileName))
                continue;
            // The contents go first, since the test for an empty folder below depends on it. The
            // access time compared there was read before this call, so listing the folder here
            // does not make it look young.
            DeleteOldFiles(path, cutoff, refused);
            // Succeeds only when the folder was emptied.
            if (CompareFileTime(&cutoff, &fd.ftLastAccessTime) == 1 && FolderIsEmpty(path))
                GuardedRemoveFolder(path, DeletionPurpose::Found, refused, false);
        } else if (CompareFileTime(&fd.ftLastAccessTime, &cutoff) == -1) {
            DeleteOneFile(nullptr, path, FOF_SILENT | FOF_NOCONFIRMATION | FOF_FILESONLY | FOF_NOERRORUI, refused);
        }
    } while (FindNextFileW(find, &fd));
    FindClose(find);
}

namespace {

// The full long form of a folder, without a trailing backslash, for comparing.
std::wstring ComparableFolder(const std::wstring &folder)
{
    wchar_t full[4096] = {};
    // Makes relative paths absolute. If the result does not fit, the folder is used as given.
    DWORD chars = GetFullPathNameW(folder.c_str(), 4096, full, nullptr);
    std::wstring result = chars && chars < 4096 ? std::wstring(full) : folder;
    wchar_t longer[4096] = {};
    // Turns short names into long ones, such as C:\PROGRA~1 into C:\Program Files, so that both
    // spellings compare equal. The call fails for a path that does not exist, and then the full
    // form stands.
    chars = GetLongPathNameW(result.c_str(), longer, 4096);
    if (chars && chars < 4096)
        result = longer;
    // Three characters are a drive root such as "C:\", which has to keep its backslash: "C:" means
    // the current folder of that drive.
    while (result.size() > 3 && result.back() == L'\\')
        result.pop_back();
    return result;
}

bool SameFolder(const std::wstring &a, const std::wstring &b)
{
    // An empty name equals nothing, not even another empty one, so a system folder that could not
    // be found never counts as a match.
    return !a.empty() && !b.empty() && lstrcmpiW(ComparableFolder(a).c_str(), ComparableFolder(b).c_str()) == 0;
}

std::wstring ShellFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return std::wstring();
    return path;
}

// Places whose own files are never temporary, whatever TEMP says.
bool IsProtectedPlace(const std::wstring &folder)
{
    std::wstring comparable = ComparableFolder(folder);
    if (comparable.size() <= 3)
        return true;   // a drive root
    // The test is for these folders themselves, not for what lies inside them; a Temp folder
    // within the profile is not caught by it.
    const int places[] = {CSIDL_WINDOWS,        CSIDL_SYSTEM,          CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86,
                          CSIDL_PROFILE,        CSIDL_PERSONAL,        CSIDL_DESKTOPDIRECTORY, CSIDL_APPDATA,
                          CSIDL_LOCAL_APPDATA,  CSIDL_COMMON_APPDATA,  CSIDL_COMMON_DOCUMENTS, CSIDL_PROGRAM_FILES_COMMON,
                          CSIDL_MYPICTURES,     CSIDL_MYMUSIC,         CSIDL_MYVIDEO,       CSIDL_FAVORITES};
    for (int csidl : places)
        if (SameFolder(comparable, ShellFolder(csidl)))
            return true;
    std::wstring profile = ShellFolder(CSIDL_PROFILE);
    if (!profile.empty()) {
        wchar_t users[MAX_PATH] = {};
        lstrcpynW(users, profile.c_str(), MAX_PATH);
        // The folder that holds all profiles has no entry in the list above, so it is taken as the
        // parent of the current one: C:\Users for a profile directly below it.
        PathRemoveFileSpecW(users);
        if (SameFolder(comparable, users))
            return true;
    }
    return false;
}

} // namespace

std::wstring ProfileTempFolder()
{
    std::wstring local = ShellFolder(CSIDL_LOCAL_APPDATA);
    // An unknown folder stays empty; with the suffix added it would become "\Temp" on the current
    // drive.
    return local.empty() ? local : local + L"\\Temp";
}

bool IsTemporaryFolder(const std::wstring &folder)
{
    if (folder.empty())
        return false;
    std::wstring windows = WindowsFolder();
    // The two well-known places are accepted at once. Another folder has to be called Temp and
    // must not be a protected place: D:\Temp passes, D:\Work does not, and neither does D:\Temp if
    // the user's documents have been moved there.
    if (SameFolder(folder, ProfileTempFolder()) || (!windows.empty() && SameFolder(folder, windows + L"\\Temp")))
        return true;
    std::wstring comparable = ComparableFolder(folder);
    const wchar_t *name = PathFindFileNameW(comparable.c_str());
    return lstrcmpiW(name, L"Temp") == 0 && !IsProtectedPlace(comparable);
}

void DeleteTempFolders(const FILETIME &cutoff, const std::function<void(const std::wstring &)> &onSkipped,
                       RefusedItems *refused)
{
    std::vector<std::wstring> folders;
    wchar_t temp[4096] = {};
    // The answer comes from environment variables that may name any folder, hence the
    // IsTemporaryFolder test before anything is deleted.
    DWORD chars = GetTempPathW(4096, temp);
    if (chars && chars < 4096) {
        std::wstring folder = temp;
        // GetTempPathW ends its result with a backslash and DeleteOldFiles adds its own. A drive
        // root keeps its backslash.
        if (folder.size() > 3 && folder.back() == L'\\')
            folder.pop_back();
        folders.push_back(folder);
    }
    std::wstring windows = WindowsFolder();
    if (!windows.empty())
        folders.push_back(windows + L"\\Temp");
    for (size_t i = 0; i < folders.size(); ++i) {
        if (i > 0 && SameFolder(folders[i], folders[0]))
            continue;   // TEMP is the Windows folder's Temp: once is enough
        if (!IsTemporaryFolder(folders[i])) {
            if (onSkipped)
                onSkipped(folders[i]);
            continue;
        }
        DeleteOldFiles(folders[i], cutoff, refused);
    }
}

void DeleteThumbnailCache(RefusedItems *refused)
{
    wchar_t local[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local)))
        return;
    std::wstring folder = std::wstring(local) + L"\\Microsoft\\Windows\\Explorer\\";
    for (const wchar_t *name : {L"thumbcache_32.db", L"thumbcache_96.db", L"thumbcache_256.db", L"thumbcache_1024.db",
                                L"thumbcache_idx.db", L"thumbcache_sr.db"})
        if (GetFileAttributesW((folder + name).c_str()) != INVALID_FILE_ATTRIBUTES)
            DeleteOneFile(nullptr, folder + name,
                          FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_FILESONLY | FOF_NOERRORUI, refused);
}

// Carries out one row; a number without a case does nothing. The temporary files row uses
// `run.cutoff` as it is, so the caller has to set it beforehand, for example from
// WindowsTracesCutoff.
void PerformWindowsRow(int row, const WindowsTracesRun &run)
{
    std::wstring explorer = kExplorerKey;
    switch (row) {
    case WinRowRecentDocuments:
        // A null item tells the shell to clear its whole list of recent documents.
        SHAddToRecentDocs(SHARD_PATHW, nullptr);
        break;
    case WinRowRunHistory:
        // The caller's hook has to run while the key still exists.
        if (run.beforeRunHistory)
            run.beforeRunHistory();
        DeleteUserKey(explorer + L"RunMRU", run.refused);
        break;
    case WinRowFindFiles:
        DeleteUserKey(std::wstring(kSearchAssistantKey) + L"5603", run.refused);
        DeleteUserKey(std::wstring(kSearchAssistantKey) + L"5604", run.refused);
        DeleteUserKey(explorer + L"WordWheelQuery", run.refused);
        break;
    case WinRowFindPrinters:
        DeleteUserKey(std::wstring(kSearchAssistantKey) + L"5647", run.refused);
        break;
    case WinRowPaint:
        DeleteUserKey(std::wstring(kAppletsKey) + L"Paint\\Recent File List", run.refused);
        break;
    case WinRowWordpad:
        DeleteUserKey(std::wstring(kAppletsKey) + L"Wordpad\\Recent File List", run.refused);
        break;
    case WinRowRegedit:
        DeleteUserValue(std::wstring(kAppletsKey) + L"Regedit", L"LastKey", run.refused);
        break;
    case WinRowOpenSave:
        // The first name is the one older Windows versions use, the second the one used since
        // Vista; both are tried whatever the version.
        DeleteUserKey(explorer + L"ComDlg32\\OpenSaveMRU", run.refused);
        DeleteUserKey(explorer + L"ComDlg32\\OpenSavePidlMRU", run.refused);
        break;
    case WinRowLastVisited:
        DeleteUserKey(explorer + L"ComDlg32\\LastVisitedMRU", run.refused);
        DeleteUserKey(explorer + L"ComDlg32\\LastVisitedPidlMRU", run.refused);
        DeleteUserKey(explorer + L"ComDlg32\\LastVisitedPidlMRULegacy", run.refused);
        DeleteUserKey(explorer + L"TypedPaths", run.refused);
        break;
    case WinRowStartMenuClicks:
        DeleteUserKey(explorer + L"UserAssist", run.refused);
        break;
    case WinRowClipboard:
        EmptyClipboardOf(run.owner);
        break;
    case WinRowRecycleBin:
        // A null path stands for the Recycle Bins of all drives.
        SHEmptyRecycleBinW(nullptr, nullptr, SHERB_NOCONFIRMATION | SHERB_NOPROGRESSUI | SHERB_NOSOUND);
        break;
    case WinRowTempFiles:
        DeleteTempFolders(run.cutoff, run.onTempSkipped, run.refused);
        break;
    case WinRowMemoryDumps:
        DeleteMemoryDumps(run.owner, run.refused);
        break;
    case WinRowChkdskFragments:
        DeleteChkdskFragments(run.owner, run.refused);
        break;
    case WinRowThumbnailCache:
        DeleteThumbnailCache(run.refused);
        break;
    }
}

void ClearWindowsRows(const std::vector<bool> &checked, const WindowsTracesRun &run,
                      const std::function<void(int)> &perform)
{
    for (int row : WindowsRowsClearOrder()) {
        // Rows beyond the end of `checked` count as unchecked: with ten entries, rows 10 and up
        // are skipped.
        if (row >= (int)checked.size() || !checked[row])
            continue;
        // A supplied `perform` replaces the built-in action entirely, and `run` is then not used
        // here.
        if (perform)
            perform(row);
        else
            PerformWindowsRow(row, run);
    }
}
