// JunkScan: the junk files cleaner's scan without its window. It loads the
// rules from the settings (include masks, drives, exclusions; the built-in
// tables are written on first use), walks "X:\**" of every chosen drive with
// FileGlobBase, collects every file of the extra folders, and keeps one
// JunkFileEntry per found path (a path found twice is listed once).
#pragma once
#include "cleaners/FileGlob.h"
#include "core/PatternEntry.h"
#include <windows.h>
#include <string>
#include <unordered_set>
#include <vector>

// Process-wide, auto-reset: set by Cancel to stop the scan / by the worker at
// its end.
extern HANDLE JunkScanStopEvent;
extern HANDLE JunkScanDoneEvent;

struct JunkFileEntry {
    std::wstring path;   // '\' separators
    LONGLONG modified;   // seconds since 1970-01-01 UTC
    ULONGLONG size;
};

// A drive the cleaner offers: removable or fixed, with a display name.
struct JunkDrive {
    wchar_t letter = 0;
    std::wstring displayName;
    int systemIconIndex = -1;
};
// In letter order.
std::vector<JunkDrive> ListJunkDrives();

// "%windir%/security/" -> "?:/Windows/security/": environment variables
// expanded, the drive letter made a wildcard and backslashes turned into '/'.
// FALSE (out untouched) when the pattern does not begin with '%'.
BOOL ExpandExclusionPattern(const std::wstring &pattern, std::wstring &out);
// Appends "*.$$$" (flag 1) when .$$$ is a registered file type.
void AddDollarTypeExclusion(std::vector<PatternEntry> &rows);

class JunkScan : public FileGlobBase {
public:
    explicit JunkScan(HANDLE stopEvent = JunkScanStopEvent);

    // Junk Files\General\Extensions (seeded with the built-in masks); answers
    // the number of masks in use.
    int LoadIncludeMasks();
    // "X:\**" of every listed drive unless the section LastDrives (Junk
    // Files\General) holds its display name with 0.
    void LoadDrives();
    // Junk Files\Exclude\ (seeded with the built-in patterns), expanded.
    void LoadExclusions();
    void LoadRules();
    // Some mask and some drive to walk.
    bool CanWalk() const { return m_maskCount > 0 && !m_roots.empty(); }

    // The worker's body: every drive root, then the extra folders of
    // Junk Files\Include\ (flag 1). Ends early once the stop event is set.
    void Run();

    const std::vector<std::wstring> &Roots() const { return m_roots; }
    void SetRoots(const std::vector<std::wstring> &roots) { m_roots = roots; }
    const std::vector<JunkFileEntry> &Results() const { return m_results; }
    std::vector<JunkFileEntry> TakeResults() { return std::move(m_results); }
    // Files found so far (read by the progress dialog while the worker runs).
    LONG FoundCount() const { return m_found; }

protected:
    void FileFound(const std::wstring &path) override;
    // The walk's files take their size and time from the folder listing.
    void FileListed(const std::wstring &path, const WIN32_FIND_DATAW &data) override;

private:
    void IncludeFolders();
    void CollectFolder(const std::wstring &folder);
    // False when the path was listed already.
    bool FirstSighting(std::wstring &path);

    HANDLE m_stop;
    int m_maskCount = 0;
    std::vector<std::wstring> m_roots;
    std::vector<JunkFileEntry> m_results;
    std::unordered_set<std::wstring> m_seen; // upper-case paths already listed
    volatile LONG m_found = 0;
};
