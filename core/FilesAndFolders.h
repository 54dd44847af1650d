// Files, folders and long paths. Existence tests and folder creation work on
// the "\\?\" form of a drive path, so deep trees beyond 260 characters are
// handled like short ones; file opening does the same for long paths.
//
// KajuUninHelper's FolderExistsLong, FileExistsLong and
// CreateDirectoryRecursive answer FALSE at once for a network path whose host
// does not answer, and use network paths without the prefix.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

// The long-path prefix.
extern const wchar_t* const LongPathPrefix;
// Paths this long or longer get the prefix for CreateFileLong.
constexpr size_t LongPathThreshold = 260;
// Buffer of shortcut targets, command texts and candidate paths.
constexpr size_t PathBufferChars = 4096;

// "\\?\" + path when path is an absolute drive path without the prefix;
// otherwise the path as it is.
std::wstring ToLongPath(LPCWSTR path);

BOOL FolderExistsLong(LPCWSTR path);
BOOL FileExistsLong(LPCWSTR path);
// Short paths: the shell's test; 260 characters and more: the attributes of
// the "\\?\" form.
BOOL PathExistsLong(LPCWSTR path);
// The C run-time's existence test on the plain path.
BOOL PathAccessible(LPCWSTR path);
// Creates every missing level (never the drive root); TRUE when the folder
// exists at the end.
BOOL CreateDirectoryRecursive(LPCWSTR folder);
// The running executable's folder, without a trailing backslash.
void GetExeFolder(std::wstring& out);
std::wstring GetExeFolder();
// CSIDL_LOCAL_APPDATA of the current user.
BOOL GetLocalAppDataFolder(std::wstring& out);

// --- Sizes -------------------------------------------------------------------
BOOL GetFileSizeAndTime(LPCWSTR path, ULONGLONG& size, LONGLONG& modifiedUnixTime);
BOOL GetFileSize64(LPCWSTR path, ULONGLONG& size);
ULONGLONG GetFileSizeByStat(LPCWSTR path);

// --- Folder contents ---------------------------------------------------------
// Junctions and symbolic links are never listed as subfolders nor entered.
void ListSubfolders(LPCWSTR folder, std::vector<std::wstring>& out);
void ListSubfoldersCounted(LPCWSTR folder, int& counter, std::vector<std::wstring>& out);
void CountSubfolders(LPCWSTR folder, int& counter, std::wstring& lastSubfolder);
// Entries that are neither folders nor reparse points.
void ListFiles(LPCWSTR folder, std::vector<std::wstring>& out);
// Entries other than "." and ".."; FALSE when the folder cannot be listed.
BOOL CountFolderEntries(LPCWSTR folder, int& counter);
// Walks below root for folders (foldersMode) or files (by name without
// extension) whose name equals (exact) or contains one of the names, without
// regard to case. depth: 0 or 1 = the root's own entries, n > 1 = n levels,
// negative = no limit. stopAtFirst ends the walk of the folder holding a match.
BOOL FindFoldersByName(LPCWSTR root, const std::vector<std::wstring>& names, BOOL foldersMode,
                       std::vector<std::wstring>* result, BOOL exact, int depth, BOOL stopAtFirst);
BOOL NameMatchesList(LPCWSTR name, const std::vector<std::wstring>& names, BOOL exact);

// --- Files and the shell -----------------------------------------------------
HANDLE CreateFileLong(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                      DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
// One file deleted for good, when the deletion guard allows it (see
// core/deletion/FileActs.h); 0 when it is gone, else the error.
int DeleteFileSilently(LPCWSTR path);
// SHFileOperationW; on access denied, takes ownership of the first source
// and retries once with it alone. The deletion guard is asked first about
// every source a delete or move would remove (a refused one stops it:
// ERROR_ACCESS_DENIED) and about the first source before its ownership is
// taken (never of what Windows or a user keeps). A null record gives 1.
// Defined in core/deletion/ShellOperations.cpp.
int FileOperationTakingOwnership(SHFILEOPSTRUCTW* operation);
// Everyone: read; Administrators: full control (see TakeOwnershipAndGrant).
BOOL TakeFileOwnershipAndGrant(LPCWSTR path);
// Target of an advertised (Windows Installer) shortcut, else the URL of an
// Internet shortcut, else the path of a shell link resolved without user
// interface within timeoutMs. The buffer holds PathBufferChars characters and
// is emptied first.
BOOL ResolveShortcutTarget(LPCWSTR shortcut, wchar_t* result, WORD timeoutMs);
BOOL ResolveShortcutTarget(LPCWSTR shortcut, std::wstring& result, WORD timeoutMs);
// "\Device\HarddiskVolume1\x" -> "C:\x"; out is emptied first.
BOOL DevicePathToDrivePath(LPCWSTR devicePath, std::wstring& out);
// Letters of existing removable, fixed and remote drives.
void ListDriveLetters(std::vector<std::wstring>& out);
// Cuts "X:...dot+3" candidates out of the text until one names an existing
// file; out keeps the last candidate.
BOOL FindExistingFilePathInText(LPCWSTR text, std::wstring& out);
