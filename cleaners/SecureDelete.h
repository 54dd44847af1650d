// Secure delete: destroys each file's content before deleting it. Ordinary
// files are overwritten in place with the overwrite patterns; compressed,
// encrypted or sparse files, whose clusters the file itself does not reach,
// are overwritten cluster by cluster through their volume. Every file and
// folder goes through 26 new names before it is deleted, and folders are
// walked and removed bottom-up. No window: the progress dialog runs Run() on
// its worker thread and reads the counters.
#pragma once
#include "cleaners/CleanerTexts.h"
#include "cleaners/OverwritePatterns.h"
#include "core/deletion/DeletionGuard.h"
#include <windows.h>
#include <functional>
#include <string>
#include <vector>

// The raw volume access that compressed, encrypted and sparse files need.
// The default opens "\\.\X:" and asks the file system for a file's extents;
// tests put a volume image of their own in its place.
class ShredVolumeAccess {
public:
    virtual ~ShredVolumeAccess() = default;
    // A handle for raw writes to the drive's volume, or INVALID_HANDLE_VALUE.
    virtual HANDLE OpenVolume(wchar_t driveLetter);
    // Sectors per cluster x bytes per sector (0 when unknown).
    virtual DWORD ClusterSize(wchar_t driveLetter);
    // FSCTL_GET_RETRIEVAL_POINTERS from `startVcn` into `out` (a
    // RETRIEVAL_POINTERS_BUFFER); the NT status (0, STATUS_BUFFER_OVERFLOW, ...).
    virtual LONG QueryRetrievalPointers(HANDLE file, LONGLONG startVcn, void *out, DWORD outSize);
};

// Gives `path` the names A..., B..., ... Z... in turn (every character of its
// name part other than '.'); `lastName` is where it ended (the given path when
// the first move failed). `onRenamed` sees each new name.
void RenameBeforeDelete(const std::wstring &path, std::wstring &lastName,
                        const std::function<void(const std::wstring &)> &onRenamed = nullptr);

// A file or folder the shredder left in place, and why.
class CIniData;

struct ShredLeftAlone {
    std::wstring path;
    int reasonText = 0;   // a language text (CleanerTexts.h); 0: `detail` says it all
    std::wstring detail;
};

// "These items were not deleted:" and one line per item with its reason, in
// the language of `texts` (English without).
std::wstring LeftAloneReport(const std::vector<ShredLeftAlone> &items, const CIniData *texts = nullptr);

class SecureShredder {
public:
    // Extents are fetched with up to this much result at a time.
    static const DWORD RetrievalBufferSize = 131088;
    static const DWORD InPlaceChunk = 65536;

    SecureShredder(HANDLE stopEvent, ShredVolumeAccess *volumeAccess = nullptr);
    ~SecureShredder();
    SecureShredder(const SecureShredder &) = delete;
    SecureShredder &operator=(const SecureShredder &) = delete;

    // The whole job: totals, then each item (file or folder) in order.
    void Run(const std::vector<std::wstring> &items);

    ULONGLONG ComputeTotal(const std::vector<std::wstring> &items);
    ULONGLONG FolderSize(const std::wstring &folder);
    void ShredOneFile(const std::wstring &path);
    void ShredFolder(const std::wstring &folder);
    void ProcessFile(const WIN32_FIND_DATAW &data, const std::wstring &path);
    void OverwriteFile(const std::wstring &path, ULONGLONG size);
    // Through the handle the guard's answer was given on.
    void OverwriteFile(const std::wstring &path, ULONGLONG size, HANDLE file);
    bool OverwriteThrough(HANDLE file, ULONGLONG size, bool counted);
    // The patterns over `size` bytes of `path` (a file or a "file:stream")
    // through write-through handles; false when any write failed or Stop
    // came. `counted`: the bytes go to the progress counter (the file's own
    // content, which the total holds; its streams are not in the total).
    bool OverwriteInPlace(const std::wstring &path, ULONGLONG size, bool counted);
    BOOL OverwriteByVolume(const std::wstring &path);
    BOOL OverwriteByVolume(const std::wstring &path, HANDLE judged);
    BOOL OverwriteExtents(HANDLE volume, DWORD clusterSize, HANDLE file, BOOL &foundData, BOOL &complete);

    // Overwrites each named stream of `path` in place (the unnamed one is
    // the file itself); false when one could not be overwritten.
    bool OverwriteNamedStreams(const std::wstring &path);
    // Items left in place with their reasons (read after Run).
    const std::vector<ShredLeftAlone> &LeftAlone() const { return m_leftAlone; }

    // Counters the progress dialog reads (under the lock).
    ULONGLONG TotalBytes();
    ULONGLONG BytesWritten();

    PatternBufferSet &Patterns() { return m_patterns; }
    // The item being processed (the worker calls it; the dialog shows it).
    std::function<void(const std::wstring &)> onItem;
    // Every new name a file or folder receives.
    std::function<void(const std::wstring &)> onRenamed;

private:
    void ProcessDirectory(const std::wstring &folder, std::wstring searchPattern);
    bool Stopped() const;
    void AddWritten(ULONGLONG bytes);
    // The 26 names and the deletion, through the judged handle.
    void DeleteRenamed(const std::wstring &path, HANDLE file);
    // The file opened for overwriting once the guard allowed it; a refusal
    // or a file that cannot be opened is left alone and said.
    HANDLE OpenJudgedFile(const std::wstring &path);
    void UseVolumeOf(const std::wstring &path);
    void KeptByGuard(const std::wstring &path, const std::wstring &reason);
    void RemoveLink(const std::wstring &path, DWORD attributes);
    void LeaveAlone(const std::wstring &path, int reasonText);
    // The deletion guard's answer for a file or folder about to be
    // overwritten or removed; a refusal is logged and left alone.
    bool GuardAllows(const std::wstring &path);

    RefusedItems m_refused;

    std::vector<ShredLeftAlone> m_leftAlone;

    HANDLE m_stopEvent;
    ShredVolumeAccess m_defaultVolumeAccess;
    ShredVolumeAccess *m_volumeAccess;
    PatternBufferSet m_patterns;
    CRITICAL_SECTION m_progressLock;
    ULONGLONG m_totalBytes = 0;
    ULONGLONG m_bytesWritten = 0;
    HANDLE m_volume = INVALID_HANDLE_VALUE;
    wchar_t m_volumeLetter = 0;
    DWORD m_clusterSize = 0;
    bool m_firstCall = false;
    bool m_removeFolders = false;
};
