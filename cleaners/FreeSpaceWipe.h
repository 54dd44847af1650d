// Free-space wipe: overwrites the free space of a drive with the overwrite
// patterns. Hidden delete-on-close fill files take every free cluster, a tail
// file the last partial cluster, then small files the file system's record
// area; closing them all deletes them. No window: the progress dialog runs
// WipeFreeSpace on its worker thread and reads the counters.
//
// Pause and stop are events that the worker checks between two writes, so a
// paused worker never sits on a lock that the user-interface thread needs.
#pragma once
#include "cleaners/OverwritePatterns.h"
#include <windows.h>
#include <functional>
#include <string>
#include <vector>

struct WipeProgress {
    ULONGLONG freeAtStart = 0;   // free bytes when the drive's wipe began
    ULONGLONG bytesWritten = 0;  // on this drive
    ULONGLONG writtenAtMark = 0; // bytes written at the start or last resume
    LONGLONG markTime = 0;       // seconds since 1970 at the start or last resume
    bool inProgress = false;
};

class FreeSpaceWiper {
public:
    static const DWORD FillChunkClusters = 128;
    static const int RecordAreaSlots = 4096;
    // Names passed over because a file of that name exists, at most.
    static const int MaxNameTries = 1000;

    // `stopEvent`: manual-reset, set to stop. `runEvent`: manual-reset, clear
    // while paused (null: never paused).
    FreeSpaceWiper(HANDLE stopEvent, HANDLE runEvent);
    ~FreeSpaceWiper();
    FreeSpaceWiper(const FreeSpaceWiper &) = delete;
    FreeSpaceWiper &operator=(const FreeSpaceWiper &) = delete;

    // Wipes one drive root ("X:\"); FALSE when the drive was skipped, failed
    // or was stopped. Every fill file is gone when it returns.
    BOOL WipeFreeSpace(const std::wstring &root);
    // Why the last WipeFreeSpace left its drive untouched (quota, unknown
    // free space, root not writable); empty when it started the wipe.
    // Why the last drive was skipped: a language text (CleanerTexts.h), 0 when none.
    int SkipReasonText() const { return m_skipReasonText; }

    // A copy of the counters, taken under the progress lock.
    WipeProgress Progress();
    // Restarts the estimate's measurement (after a resume).
    void MarkNow();
    // Bytes written x 100 / free bytes at the start, rounded down.
    int Percent();

    // The record-area step alone: small files until none takes data. False
    // when stopped; the files are closed (and so deleted) before it returns.
    bool FillRecordArea(const std::wstring &root);

    PatternBufferSet &Patterns() { return m_patterns; }
    // The drive's wipe began (the bar's range is set).
    std::function<void()> onStarted;
    // The percent changed.
    std::function<void(int percent)> onPercent;
    // Each file created in the drive root, for tests that look over the run.
    std::function<void(const std::wstring &)> onFileCreated;
    // The worker found the run event clear and is about to wait for it.
    std::function<void()> onPaused;

private:
    bool WaitWhilePaused();
    void AddWritten(ULONGLONG bytes);
    void UpdatePercent();
    HANDLE CreateWipeFile(const std::wstring &root, const wchar_t *stem, int &counter, bool fill);
    bool WriteFillFiles(const std::wstring &root, DWORD clusterSize, std::vector<HANDLE> &fillFiles,
                        ULONGLONG &lastChunk, bool &madeFill);
    bool WriteTailFile(const std::wstring &root, ULONGLONG length);
    bool FillRecordArea(const std::wstring &root, std::vector<HANDLE> &recordFiles);

    HANDLE m_stopEvent;
    HANDLE m_runEvent;
    PatternBufferSet m_patterns;
    CRITICAL_SECTION m_progressLock;
    WipeProgress m_progress;
    int m_lastPercent = 0;
    int m_skipReasonText = 0;
};

class CIniData;

struct WipeSkippedDrive {
    std::wstring root;
    int reasonText;   // a language text (CleanerTexts.h)
};
// "These drives were not wiped:" and a line per drive with its reason, in
// the language of `texts` (English without).
std::wstring NotWipedReport(const std::vector<WipeSkippedDrive> &drives, const CIniData *texts = nullptr);

// " 01 hours 00 minutes 05 seconds" with the language's unit words
// (days, hours, minutes, seconds).
std::wstring FormatRemainingTime(ULONGLONG seconds, const std::wstring units[4]);

// The estimate of the progress dialogs: rate from the bytes written since the
// mark, averaged with the previous rate when there was one; 0 when nothing
// can be said (clock went back, nothing written, nothing left).
struct RemainingEstimate {
    ULONGLONG previousRate = 0;
    // `markTime` is set to `now` when the clock went back.
    ULONGLONG Seconds(LONGLONG now, LONGLONG &markTime, ULONGLONG writtenSinceMark, ULONGLONG remaining);
};
