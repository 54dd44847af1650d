// LeftoverScannerWrapper: the scan of one uninstalled program. It holds the
// program's record and one scan engine, and is how a scan is started,
// watched, stopped and read: KajuUninHelper runs it from its notification
// task (is the uninstall key gone, scan, totals, hand over to KajuUnin);
// KajuUnin's wizard may hold one without a record and fill the engine's job
// itself before starting.
#pragma once

#include <windows.h>

#include <memory>

#include "inventory/CInstalledAppData.h"
#include "scanner/ZNTrackFinder.h"

class LeftoverScannerWrapper
{
public:
    enum class ScanState
    {
        Idle,     // no scan started yet
        Scanning, // the scan thread runs
        Finished, // the scan ran to its end
        Stopped,  // a stop request ended it early: the results are partial
    };

    // What a scan has found so far.
    struct Progress
    {
        size_t foundPaths = 0;
        size_t foundKeys = 0;   // keys found whole
        size_t foundValues = 0; // values listed in the tree
    };

    explicit LeftoverScannerWrapper(std::shared_ptr<CInstalledAppData> record);
    // Stops a running scan and frees the engine.
    ~LeftoverScannerWrapper();
    LeftoverScannerWrapper(const LeftoverScannerWrapper&) = delete;
    LeftoverScannerWrapper& operator=(const LeftoverScannerWrapper&) = delete;

    // One whole scan in the mode of Uninstaller\"NTUninstall Mode" (default
    // 1, written back when missing); returns once the scan thread has ended.
    // TRUE when the scan ran to its end; FALSE without an engine or when a
    // stop request cut it short.
    BOOL RunScan();
    // Starts the scan of RunScan and returns at once.
    BOOL StartConfiguredScan();
    // Starts a scan in the mode and returns at once. With a record, the
    // engine's job is filled from it first; without one the caller has
    // filled it. A scan still running is stopped first.
    BOOL StartScan(int mode);
    // Waits up to the time for the scan to end; TRUE once the scan thread
    // has ended (or no scan runs).
    BOOL WaitForScan(DWORD milliseconds);
    // The stop request; returns once the scan thread has ended.
    void StopScan();
    ScanState GetState() const;
    // Counted under the engine's result lock, so also while the scan runs.
    Progress GetProgress() const;
    BOOL IsScanned() const { return m_scanned; }

    // TRUE when the program's uninstall key is not found any more. FALSE
    // while it opens, when opening fails otherwise (access denied, ...) and
    // without a record.
    BOOL IsUninstallKeyGone() const;
    // Totals of the finished scan: found files and folders that exist (paths
    // differing only in case counted once, kept as found), the bytes of the files, and the
    // registry keys and values. TRUE when the size or the registry item count
    // is not 0.
    BOOL ComputeTotals(LONGLONG& count, ULONGLONG& size, LONGLONG& registryItems);
    // Writes the three hand-over files and starts KajuUnin with "/leftovers".
    // FALSE, with nothing started and no hand-over file left, when a file
    // cannot be made or written, or when KajuUnin does not start (logged).
    BOOL HandOverLeftovers();
    // The paths of the files of the last hand-over (A, B, C).
    const std::wstring& HandOverFile(int index) const { return m_handOverFiles[index]; }

    const std::shared_ptr<CInstalledAppData>& Record() const { return m_record; }
    ZNTrackFinder* Engine() const { return m_engine.get(); }

private:
    void FillJobFromRecord();
    void JoinScanThread() const;
    LONGLONG CountFoundPaths(ULONGLONG& size) const;
    BOOL WriteAndStartHandOver();
    LONGLONG CountRegistryItems() const;

    std::shared_ptr<CInstalledAppData> m_record;
    std::unique_ptr<ZNTrackFinder> m_engine;
    mutable BOOL m_scanned = FALSE;
    // Guards the scan thread's start and end against a stop from another
    // thread.
    mutable CRITICAL_SECTION m_lock;
    mutable ScanState m_state = ScanState::Idle;
    std::wstring m_handOverFiles[3];
};
