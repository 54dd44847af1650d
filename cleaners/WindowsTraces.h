// What the Windows traces cleaner does for each of its rows: registry
// histories of the current user, the recent-documents list, the clipboard,
// the Recycle Bin, old temporary files, crash dumps, Chkdsk fragments and the
// thumbnail cache. No window is needed; the tool window only picks the rows.
#pragma once
#include <windows.h>
#include <functional>
#include "core/deletion/DeletionGuard.h"
#include <string>
#include <vector>

enum WindowsTraceRow {
    WinRowRecentDocuments,
    WinRowRunHistory,
    WinRowFindFiles,
    WinRowFindPrinters,
    WinRowPaint,
    WinRowWordpad,
    WinRowRegedit,
    WinRowOpenSave,
    WinRowLastVisited,
    WinRowStartMenuClicks,
    WinRowClipboard,
    WinRowRecycleBin,
    WinRowTempFiles,
    WinRowMemoryDumps,
    WinRowChkdskFragments,
    WinRowThumbnailCache,
    WinRowCount
};

struct WindowsRowInfo {
    int group;              // 1 registry traces, 2 disk traces
    int text;
    int iconId;
    const wchar_t *checkValue;   // DWORD in TrackCleaner\Windows\ (fixed English names)
};

extern const WindowsRowInfo WindowsRows[WinRowCount];
extern const wchar_t *const WindowsChecksSection;

// The order in which checked rows run: the clipboard early, the Recycle Bin
// last, so that what other rows sent to the bin is gone for good with it.
const std::vector<int> &WindowsRowsClearOrder();

// The thumbnail row exists on Windows Vista and later.
bool WindowsHasThumbnailRow(DWORD majorVersion);

struct WindowsTracesRun {
    HWND owner = nullptr;
    FILETIME cutoff = {};   // temporary files last accessed before this go
    // Before the Run history is deleted (the window tells the user it takes
    // effect when explorer.exe restarts).
    std::function<void()> beforeRunHistory;
    // A temporary folder that was left alone because it is not really one
    // (TEMP pointing at a drive root, the profile or a data folder).
    std::function<void(const std::wstring &folder)> onTempSkipped;
    // What the deletion guard refused, item by item; those items stay.
    RefusedItems *refused = nullptr;
};

// Now minus exactly 24 hours, UTC.
FILETIME WindowsTracesCutoff();

void PerformWindowsRow(int row, const WindowsTracesRun &run);
// Performs the checked rows (index = row) in WindowsRowsClearOrder; `perform`
// replaces PerformWindowsRow when given.
void ClearWindowsRows(const std::vector<bool> &checked, const WindowsTracesRun &run,
                      const std::function<void(int)> &perform = nullptr);

// Files below `folder` last accessed before the cut-off, for good; emptied
// subfolders last accessed before it are removed; reparse points are neither
// followed nor deleted. The guard is asked for each item; a refused one stays
// and is added to `refused`.
void DeleteOldFiles(const std::wstring &folder, const FILETIME &cutoff, RefusedItems *refused = nullptr);
// The profile's own temporary folder (Local AppData\Temp).
std::wstring ProfileTempFolder();
// The profile's Local\Temp, the Windows folder's Temp, or a folder named Temp
// that is none of the places holding the system's or the user's own files.
bool IsTemporaryFolder(const std::wstring &folder);
// DeleteOldFiles on the user's temporary folder, then on the Windows folder's
// Temp; a folder that is not really temporary is skipped and named to `onSkipped`.
void DeleteTempFolders(const FILETIME &cutoff,
                       const std::function<void(const std::wstring &)> &onSkipped = nullptr,
                       RefusedItems *refused = nullptr);
// The thumbnail cache files of Explorer, to the Recycle Bin.
void DeleteThumbnailCache(RefusedItems *refused = nullptr);
// "C:\file*.chk" for a Windows folder on C:, to the Recycle Bin.
std::wstring ChkdskFragmentsPattern(const std::wstring &windowsFolder);
// Whether a long file name is a Chkdsk fragment ("file*.chk").
bool IsChkdskFragmentName(const std::wstring &longName);
// The long names of the Chkdsk fragments in `root` ("C:\\"), never a file
// that only its 8.3 short name made match.
std::vector<std::wstring> ChkdskFragmentNames(const std::wstring &root);
