/*
 * Overwrites a volume's free space by filling it with files that vanish when their handles close.
 * WipeFreeSpace checks the root and the free-space figures, then runs three stages: large fill
 * files, one tail file that shrinks to single bytes, and small files for the file system's
 * records. The fill and record handles stay open until the last stage ends, because closing one
 * gives its space back. Before each write WaitWhilePaused lets a pause or stop take effect;
 * successful writes are counted in m_progress, which a lock guards.
 */
#include "cleaners/FreeSpaceWipe.h"
#include "cleaners/CleanerTexts.h"
#include "core/FilesAndFolders.h"
#include <winioctl.h>
#include <cstdio>
#include <ctime>

namespace {

// Unbuffered writes must be whole sectors, which is why WriteFillFiles shrinks its writes by whole
// clusters. Delete-on-close removes the files even when the process ends early.
const DWORD FillFlags = FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_DELETE_ON_CLOSE |
                        FILE_ATTRIBUTE_HIDDEN;
// These files take lengths down to one byte, which unbuffered writing would refuse; write-through
// still sends the data on to the disk.
const DWORD SmallFileFlags = FILE_FLAG_WRITE_THROUGH | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_DELETE_ON_CLOSE |
                             FILE_ATTRIBUTE_HIDDEN;

std::wstring NumberedName(const std::wstring &root, const wchar_t *stem, int counter)
{
    wchar_t name[64];
    swprintf(name, 64, L"%ls%06d", stem, counter);
    return root + name;
}

void CloseAll(std::vector<HANDLE> &handles)
{
    for (HANDLE handle : handles)
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    handles.clear();
}

bool AvailableBytes(const std::wstring &root, ULONGLONG &available)
{
    ULARGE_INTEGER availableToCaller, total, totalFree;
    if (!GetDiskFreeSpaceExW(root.c_str(), &availableToCaller, &total, &totalFree))
        return false;
    available = availableToCaller.QuadPart;
    return true;
}

} // namespace

FreeSpaceWiper::FreeSpaceWiper(HANDLE stopEvent, HANDLE runEvent) : m_stopEvent(stopEvent), m_runEvent(runEvent)
{
    InitializeCriticalSection(&m_progressLock);
}

FreeSpaceWiper::~FreeSpaceWiper() { DeleteCriticalSection(&m_progressLock); }

// Returns true when the next write may go ahead, false on a stop. The run event must be
// manual-reset: the test with a zero timeout would use up an auto-reset one, and the wait below
// would then block.
bool FreeSpaceWiper::WaitWhilePaused()
{
    if (!m_runEvent)
        return WaitForSingleObject(m_stopEvent, 0) != WAIT_OBJECT_0;
    if (WaitForSingleObject(m_runEvent, 0) != WAIT_OBJECT_0 && onPaused)
        onPaused();
    HANDLE events[2] = {m_stopEvent, m_runEvent};
    // The stop event comes first, so a stop wins over a running state.
    return WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
}

WipeProgress FreeSpaceWiper::Progress()
{
    EnterCriticalSection(&m_progressLock);
    WipeProgress copy = m_progress;
    LeaveCriticalSection(&m_progressLock);
    return copy;
}

// Starts a new measuring span. Time and byte count are taken under one lock, so a rate worked out
// from them fits together.
void FreeSpaceWiper::MarkNow()
{
    EnterCriticalSection(&m_progressLock);
    m_progress.markTime = (LONGLONG)time(nullptr);
    m_progress.writtenAtMark = m_progress.bytesWritten;
    LeaveCriticalSection(&m_progressLock);
}

int FreeSpaceWiper::Percent()
{
    WipeProgress progress = Progress();
    if (progress.freeAtStart == 0)
        return 0;
    // Rounds down: 50 of 300 bytes give 16.
    return (int)(progress.bytesWritten * 100 / progress.freeAtStart);
}

void FreeSpaceWiper::AddWritten(ULONGLONG bytes)
{
    EnterCriticalSection(&m_progressLock);
    m_progress.bytesWritten += bytes;
    LeaveCriticalSection(&m_progressLock);
    // The lock is released by now, so a slow onPercent callback cannot hold up a thread that calls
    // Progress.
    UpdatePercent();
}

void FreeSpaceWiper::UpdatePercent()
{
    int percent = Percent();
    if (percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    if (onPercent)
        onPercent(percent);
}

// Every wipe file is created new: a name already taken (a user's own file
// that happens to be called EVREM000000) is passed over for the next number,
// never truncated or deleted on close.
HANDLE FreeSpaceWiper::CreateWipeFile(const std::wstring &root, const wchar_t *stem, int &counter, bool fill)
{
    for (int tries = 0; tries < MaxNameTries; ++tries) {
        std::wstring name = counter < 0 ? root + stem : NumberedName(root, stem, counter);
        // The number moves on after a success too, so the next file of this stem starts with a
        // fresh one. From -1 the plain stem is tried first, then the stem with 000000.
        ++counter;
        HANDLE file = CreateFileLong(name.c_str(), fill ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE, 0, nullptr,
                                     CREATE_NEW, fill ? FillFlags : SmallFileFlags, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            if (onFileCreated)
                onFileCreated(name);
            return file;
        }
        DWORD error = GetLastError();
        // Another name helps only where this one is taken; other errors, such as a write-protected
        // volume, end the search at once.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return INVALID_HANDLE_VALUE;
    }
    return INVALID_HANDLE_VALUE;
}

// Fill files of 128-cluster writes until the volume is full, then ever
// smaller writes down to two clusters. False when stopped or a file could not
// be made (the fill files stay in `fillFiles` for the caller to close).
bool FreeSpaceWiper::WriteFillFiles(const std::wstring &root, DWORD clusterSize, std::vector<HANDLE> &fillFiles,
                                    ULONGLONG &lastChunk, bool &madeFill)
{
    ULONGLONG available = 0;
    if (!AvailableBytes(root, available))
        return true;
    int counter = 0;
    // Another round begins when a file stops taking data while space is left, as at FAT32's 4 GB
    // limit for one file.
    while (available >= clusterSize) {
        HANDLE file = CreateWipeFile(root, L"EVREM", counter, true);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        fillFiles.push_back(file);
        madeFill = true;
        USHORT format = COMPRESSION_FORMAT_NONE;
        DWORD returned = 0;
        // In a compressed file a regular pattern would fill fewer clusters than its length and
        // leave free ones unwritten. Where the file system refuses the request, the fill goes on.
        DeviceIoControl(file, FSCTL_SET_COMPRESSION, &format, sizeof(format), nullptr, 0, &returned, nullptr);
        ULONGLONG chunk = (ULONGLONG)FillChunkClusters * clusterSize;
        bool tookData = false;
        // A success repeats the same size, a failure takes one cluster off. With 4096-byte
        // clusters the writes go from 524288 bytes down to 8192, and chunk ends at 4096, the
        // length the tail file starts with.
        while (chunk > clusterSize) {
            if (!WaitWhilePaused())
                return false;
            if (WritePatterns(m_patterns, file, chunk)) {
                AddWritten(chunk);
                tookData = true;
            } else {
                chunk -= clusterSize;
            }
        }
        lastChunk = chunk;
        // A file that took nothing means less than two clusters are left:
        // the tail file takes those, another fill file would take nothing too.
        if (!tookData || !AvailableBytes(root, available))
            break;
    }
    return true;
}

// The last partial space, shrinking one byte at a time. False when stopped.
bool FreeSpaceWiper::WriteTailFile(const std::wstring &root, ULONGLONG length)
{
    int counter = -1;   // "UDTMP" first, then numbered names
    HANDLE file = CreateWipeFile(root, L"UDTMP", counter, false);
    // A missing tail file does not count as a failure; the wipe goes on to the record area.
    if (file == INVALID_HANDLE_VALUE)
        return true;
    bool stopped = false;
    while (length > 0) {
        if (!WaitWhilePaused()) {
            stopped = true;
            break;
        }
        if (WritePatterns(m_patterns, file, length))
            AddWritten(length);
        else
            --length;
    }
    CloseHandle(file);
    return !stopped;
}

// Runs the record stage on its own and deletes its files before returning. WipeFreeSpace calls the
// other overload, so that its record files stay open together with the fill files.
bool FreeSpaceWiper::FillRecordArea(const std::wstring &root)
{
    std::vector<HANDLE> recordFiles;
    bool ok = FillRecordArea(root, recordFiles);
    CloseAll(recordFiles);
    return ok;
}

// Small files until the file system has no record left for one more that
// takes data. False when stopped.
bool FreeSpaceWiper::FillRecordArea(const std::wstring &root, std::vector<HANDLE> &recordFiles)
{
    ULONGLONG length = 4096;
    int counter = 0;
    for (int slot = 1; slot < RecordAreaSlots; ++slot) {
        HANDLE file = CreateWipeFile(root, L"UDMFT", counter, false);
        if (file == INVALID_HANDLE_VALUE || length == 0) {
            if (file != INVALID_HANDLE_VALUE)
                CloseHandle(file);
            return true;
        }
        recordFiles.push_back(file);
        bool tookData = false;
        ULONGLONG lastGood = 0;
        // NTFS keeps the data of a very small file inside the file's own record, so a short write
        // can succeed when no cluster is free. The length drops byte by byte until one fits.
        while (length > 0) {
            if (!WaitWhilePaused())
                return false;
            if (WritePatterns(m_patterns, file, length)) {
                AddWritten(length);
                tookData = true;
                lastGood = length;
            } else {
                --length;
            }
        }
        // A file that took not even one byte is the normal end of this stage, not an error.
        if (!tookData)
            return true;
        length = lastGood; // the next file starts with the length that worked
    }
    return true;
}

// Returns TRUE when no stage was cut short. After FALSE, m_skipReasonText holds the reason, or 0
// after a stop or when a fill file after the first could not be created. The checks up to the
// quota test come before onStarted and leave m_progress as it was.
BOOL FreeSpaceWiper::WipeFreeSpace(const std::wstring &givenRoot)
{
    m_skipReasonText = 0;
    if (givenRoot.size() < 2 || givenRoot[1] != L':') {
        m_skipReasonText = kWipeNotARootText;
        return FALSE;
    }
    // "C:\Temp" is cut to "C:\", since the wipe files are created in the root.
    std::wstring root = givenRoot.substr(0, 3);
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (!GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) {
        m_skipReasonText = kWipeFreeSpaceUnknownText;
        return FALSE;
    }
    DWORD clusterSize = sectorsPerCluster * bytesPerSector;
    ULARGE_INTEGER available, total, totalFree;
    // Without a trustworthy free-space figure (or under a quota) the drive is not touched.
    if (clusterSize == 0 || !GetDiskFreeSpaceExW(root.c_str(), &available, &total, &totalFree)) {
        m_skipReasonText = kWipeFreeSpaceUnknownText;
        return FALSE;
    }
    // Filling just the user's share would leave the rest of the free space unwiped.
    if (available.QuadPart != totalFree.QuadPart) {
        m_skipReasonText = kWipeQuotaText;
        return FALSE;
    }

    if (onStarted)
        onStarted();
    EnterCriticalSection(&m_progressLock);
    m_progress = WipeProgress();
    m_progress.freeAtStart = totalFree.QuadPart;
    m_progress.markTime = (LONGLONG)time(nullptr);
    m_progress.inProgress = true;
    LeaveCriticalSection(&m_progressLock);
    // Starting from 0 means that onPercent is first called once the percentage has left 0.
    m_lastPercent = 0;

    std::vector<HANDLE> fillFiles, recordFiles;
    ULONGLONG lastChunk = 0;
    bool madeFill = false;
    bool ok = WriteFillFiles(root, clusterSize, fillFiles, lastChunk, madeFill);
    // A failure before the first fill file is put down to the root, unless the stop event is set.
    if (!ok && !madeFill && WaitForSingleObject(m_stopEvent, 0) != WAIT_OBJECT_0)
        m_skipReasonText = kWipeRootNotWritableText;
    if (ok) {
        ULONGLONG tail = madeFill ? lastChunk : 0;
        // With less than one cluster available no fill file was made, and the tail file takes that
        // remainder. If the figure cannot be read, tail stays 0.
        if (!madeFill)
            AvailableBytes(root, tail);
        ok = WriteTailFile(root, tail);
    }
    if (ok)
        ok = FillRecordArea(root, recordFiles);
    CloseAll(recordFiles);
    CloseAll(fillFiles);
    EnterCriticalSection(&m_progressLock);
    m_progress.inProgress = false;
    LeaveCriticalSection(&m_progressLock);
    return ok ? TRUE : FALSE;
}

// Puts one line for each drive below the heading; an empty list gives the heading alone.
std::wstring NotWipedReport(const std::vector<WipeSkippedDrive> &drives, const CIniData *texts)
{
    std::wstring report = CleanerText(texts, kWipeSkippedDrivesText);
    for (const WipeSkippedDrive &drive : drives)
        report += L"\n" + drive.root + L" " + CleanerText(texts, drive.reasonText);
    return report;
}

// The units are the words for days, hours, minutes and seconds, in that order. Once a unit is
// shown the smaller ones follow even at zero: 3600 seconds give 01, 00 and 00 with their units, 59
// just the seconds. Zero seconds give an empty text.
std::wstring FormatRemainingTime(ULONGLONG seconds, const std::wstring units[4])
{
    ULONGLONG days = seconds / 86400;
    unsigned hours = (unsigned)(seconds / 3600 % 24), minutes = (unsigned)(seconds / 60 % 60),
             secs = (unsigned)(seconds % 60);
    std::wstring text;
    wchar_t part[32];
    bool larger = false;
    if (days > 0) {
        swprintf(part, 32, L" %llu ", days);
        text += part + units[0];
        larger = true;
    }
    const unsigned values[3] = {hours, minutes, secs};
    for (int i = 0; i < 3; ++i) {
        if (values[i] > 0 || larger) {
            swprintf(part, 32, L" %02u ", values[i]);
            text += part + units[i + 1];
            larger = true;
        }
    }
    return text;
}

ULONGLONG RemainingEstimate::Seconds(LONGLONG now, LONGLONG &markTime, ULONGLONG writtenSinceMark,
                                     ULONGLONG remaining)
{
    // The clock was set back. Without a new mark the unsigned difference below would come out
    // huge.
    if (now < markTime) {
        markTime = now;
        return 0;
    }
    ULONGLONG elapsed = (ULONGLONG)(now - markTime);
    if (elapsed == 0 || writtenSinceMark == 0 || remaining == 0)
        return 0;
    ULONGLONG rate = writtenSinceMark / elapsed;
    // Averaging with the last rate evens out jumps: 1000 bytes in 10 seconds give 100, a previous
    // rate of 60 makes that 80, and 8000 remaining bytes then take 100 seconds. The plain rate,
    // not the average, is kept for the next call.
    ULONGLONG used = previousRate > 0 ? (previousRate + rate) / 2 : rate;
    previousRate = rate;
    // A rate below one byte a second rounds down to 0, so the division needs this guard.
    return used ? remaining / used : 0;
}
