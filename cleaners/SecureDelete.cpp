/*
 * Overwrites the listed files and folders' contents, gives them meaningless names and deletes
 * them, after asking the deletion guard. Run first adds up the sizes for the progress figures,
 * then sends each item down one of three paths: link, folder or file. Ordinary files are
 * overwritten through their own handle; compressed, encrypted and sparse ones are first tried
 * cluster by cluster on the raw volume. Items that are refused or fail are collected with a
 * reason, and the stop event is polled between items and chunks. The progress counters are shared
 * under a lock.
 */
#include "cleaners/SecureDelete.h"
#include "core/deletion/DeletionGuard.h"
#include "core/FilesAndFolders.h"
#include <winioctl.h>
#include <shlwapi.h>
#include <algorithm>

namespace {

// The answer was cut to the buffer's size: what it holds is valid, and more extents follow.
const LONG StatusBufferOverflow = (LONG)0x80000005;
const LONG StatusPending = 0x103;
// For these files a write through the file system may land in other clusters than the old data, so
// their clusters are looked up and written directly on the volume first.
const DWORD SkipAttributes = FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_SPARSE_FILE;

// Matches the layout of the native status block that NtFsControlFile fills in; the union keeps
// Status pointer-sized on 64-bit builds.
struct IoStatusBlock {
    union {
        LONG Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
};
typedef LONG(WINAPI *NtFsControlFileFn)(HANDLE, HANDLE, PVOID, PVOID, IoStatusBlock *, ULONG, PVOID, ULONG, PVOID,
                                        ULONG);

// NtFsControlFile from ntdll, looked up once (NT systems only).
NtFsControlFileFn LoadNtdllEntryPoints()
{
    static NtFsControlFileFn entry = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll ? (NtFsControlFileFn)(void *)GetProcAddress(ntdll, "NtFsControlFile") : nullptr;
    }();
    return entry;
}

// How many names the file has; 1 when it cannot be told.
DWORD LinkCount(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    return GetFileInformationByHandle(file, &info) ? info.nNumberOfLinks : 1;
}

// The step's new name: every character of the name part other than '.'
// becomes the step's letter.
std::wstring ShredName(const std::wstring &path, int step)
{
    // The length and the dots stay as they are: "C:\a\report.txt" becomes "C:\a\AAAAAA.AAA" at
    // step 0 and, by step 25, "C:\a\ZZZZZZ.ZZZ". The folder part is left alone, so the rename
    // stays in the same folder.
    std::wstring next = path;
    size_t nameStart = path.rfind(L'\\');
    nameStart = nameStart == std::wstring::npos ? 0 : nameStart + 1;
    for (size_t i = nameStart; i < next.size(); ++i)
        if (next[i] != L'.')
            next[i] = (wchar_t)(L'A' + step);
    return next;
}

bool IsDotEntry(const wchar_t *name) { return !wcscmp(name, L".") || !wcscmp(name, L".."); }

std::wstring ReplaceNamePart(const std::wstring &search, const wchar_t *name)
{
    // Turns a search into the path of a found entry: "C:\a\*.*" with "b.txt" gives "C:\a\b.txt". A
    // search for "C:\a" itself with the found name "a" gives "C:\a" again, which the first call of
    // ProcessDirectory relies on.
    size_t slash = search.rfind(L'\\');
    return (slash == std::wstring::npos ? std::wstring() : search.substr(0, slash + 1)) + name;
}

} // namespace

HANDLE ShredVolumeAccess::OpenVolume(wchar_t driveLetter)
{
    wchar_t volume[] = L"\\\\.\\X:";
    volume[4] = driveLetter;
    return CreateFileW(volume, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr);
}

DWORD ShredVolumeAccess::ClusterSize(wchar_t driveLetter)
{
    wchar_t root[] = L"X:\\";
    root[0] = driveLetter;
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (!GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        return 0;
    // For example 8 sectors of 512 bytes make 4096. The 0 returned on failure tells
    // OverwriteExtents that cluster numbers cannot be turned into offsets.
    return sectorsPerCluster * bytesPerSector;
}

LONG ShredVolumeAccess::QueryRetrievalPointers(HANDLE file, LONGLONG startVcn, void *out, DWORD outSize)
{
    NtFsControlFileFn control = LoadNtdllEntryPoints();
    if (!control)
        return (LONG)0xC0000002; // STATUS_NOT_IMPLEMENTED
    IoStatusBlock status = {};
    LONG result = control(file, nullptr, nullptr, nullptr, &status, FSCTL_GET_RETRIEVAL_POINTERS, &startVcn,
                          sizeof(startVcn), out, outSize);
    // No event was passed, so the file handle itself is signalled when the request completes; the
    // final code is then in the status block, not in the return value.
    if (result == StatusPending) {
        WaitForSingleObject(file, INFINITE);
        result = status.Status;
    }
    return result;
}

void RenameBeforeDelete(const std::wstring &path, std::wstring &lastName,
                        const std::function<void(const std::wstring &)> &onRenamed)
{
    // lastName holds the name the item really bears after every step, also when a rename fails and
    // ends the loop, because the caller removes the item under that name.
    lastName = path;
    for (int step = 0; step < 26; ++step) {
        const std::wstring next = ShredName(lastName, step);
        if (!MoveFileW(lastName.c_str(), next.c_str()))
            break;
        lastName = next;
        if (onRenamed)
            onRenamed(next);
    }
}

std::wstring LeftAloneReport(const std::vector<ShredLeftAlone> &items, const CIniData *texts)
{
    std::wstring report = CleanerText(texts, kShredKeptItemsText);
    // A reasonText of 0 means that there is no text number and `detail` holds the finished
    // wording, as KeptByGuard stores it.
    for (const ShredLeftAlone &item : items)
        report += L"\n" + item.path + L": " + (item.reasonText ? CleanerText(texts, item.reasonText) : item.detail);
    return report;
}

// A null volumeAccess selects the built-in one. One passed in is not owned here and must outlive
// the shredder.
SecureShredder::SecureShredder(HANDLE stopEvent, ShredVolumeAccess *volumeAccess)
    : m_stopEvent(stopEvent), m_volumeAccess(volumeAccess ? volumeAccess : &m_defaultVolumeAccess)
{
    InitializeCriticalSection(&m_progressLock);
}

SecureShredder::~SecureShredder()
{
    if (m_volume != INVALID_HANDLE_VALUE)
        CloseHandle(m_volume);
    DeleteCriticalSection(&m_progressLock);
}

bool SecureShredder::Stopped() const { return m_stopEvent && WaitForSingleObject(m_stopEvent, 0) == WAIT_OBJECT_0; }

void SecureShredder::AddWritten(ULONGLONG bytes)
{
    // A 32-bit build moves a 64-bit counter in two halves; the lock keeps a reader on another
    // thread from seeing one old and one new half.
    EnterCriticalSection(&m_progressLock);
    m_bytesWritten += bytes;
    LeaveCriticalSection(&m_progressLock);
}

ULONGLONG SecureShredder::TotalBytes()
{
    EnterCriticalSection(&m_progressLock);
    ULONGLONG total = m_totalBytes;
    LeaveCriticalSection(&m_progressLock);
    return total;
}

ULONGLONG SecureShredder::BytesWritten()
{
    EnterCriticalSection(&m_progressLock);
    ULONGLONG written = m_bytesWritten;
    LeaveCriticalSection(&m_progressLock);
    return written;
}

void SecureShredder::Run(const std::vector<std::wstring> &items)
{
    // Computed before the lock is taken, so that a reader of the progress figures is not held up
    // while large folders are walked.
    ULONGLONG total = ComputeTotal(items);
    EnterCriticalSection(&m_progressLock);
    m_totalBytes = total;
    m_bytesWritten = 0;
    LeaveCriticalSection(&m_progressLock);
    LoadNtdllEntryPoints();
    for (const std::wstring &item : items) {
        if (Stopped())
            break;
        if (onItem)
            onItem(item);
        // A listed link goes as a link: its target is neither walked nor touched.
        DWORD attributes = GetFileAttributesW(item.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            RemoveLink(item, attributes);
        else if (PathIsDirectoryW(item.c_str())) {
            // A folder the guard keeps keeps everything it holds: nothing
            // inside it is overwritten.
            if (GuardAllows(item))
                ShredFolder(item);
        }
        else
            ShredOneFile(item);
    }
}

ULONGLONG SecureShredder::ComputeTotal(const std::vector<std::wstring> &items)
{
    ULONGLONG total = 0;
    for (const std::wstring &item : items) {
        if (Stopped())
            break;
        if (PathIsDirectoryW(item.c_str())) {
            total += FolderSize(item);
        } else {
            ULONGLONG size = 0;
            if (GetFileSize64(item.c_str(), size))
                total += size;
        }
    }
    return total;
}

ULONGLONG SecureShredder::FolderSize(const std::wstring &folder)
{
    if (Stopped())
        return 0;
    ULONGLONG total = 0;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    do {
        // `continue` in a do-while still evaluates the condition, so the search moves on. Skipping
        // links keeps a junction from adding sizes outside the folder or leading the recursion in
        // circles.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!IsDotEntry(data.cFileName))
                total += FolderSize(folder + L"\\" + data.cFileName);
        } else {
            // The size comes in two 32-bit halves: a high part of 1 and a low part of 0 mean 4 GB.
            total += ((ULONGLONG)data.nFileSizeHigh << 32) | data.nFileSizeLow;
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return total;
}

void SecureShredder::ShredOneFile(const std::wstring &path)
{
    // The search supplies the attributes and size that ProcessFile needs without opening the file.
    // An item that no longer exists is passed over without a report.
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    FindClose(find);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        RemoveLink(path, data.dwFileAttributes);
        return;
    }
    ProcessFile(data, path);
}

void SecureShredder::RemoveLink(const std::wstring &path, DWORD)
{
    if (!GuardAllows(path))
        return;
    // Removed as a link: what it leads to is never touched.
    const ActOutcome outcome = GuardedDeleteFile(path, DeletionPurpose::Chosen, &m_refused);
    // Only a failure is reported here; a refusal by the first check has already been recorded by
    // GuardAllows.
    if (outcome.result == ActResult::Failed)
        LeaveAlone(path, kShredLinkKeptText);
}

void SecureShredder::LeaveAlone(const std::wstring &path, int reasonText)
{
    m_leftAlone.push_back({path, reasonText, std::wstring()});
}

// Asks the guard and, on a refusal, also records it in both lists, so callers just skip the item.
bool SecureShredder::GuardAllows(const std::wstring &path)
{
    // The user picked what the shredder gets: a file inside Documents may
    // go, Documents itself and a folder holding a known folder never.
    GuardAnswer answer = MayDeletePath(path, DeletionPurpose::Chosen);
    if (answer)
        return true;
    KeptByGuard(path, answer.reason);
    return false;
}

void SecureShredder::KeptByGuard(const std::wstring &path, const std::wstring &reason)
{
    // Builds the guard's refusal again from its reason, since OpenJudgedFile has only the reason
    // text from the outcome. The item goes both to the refused items and to the report of what was
    // left alone.
    GuardAnswer answer;
    answer.allowed = false;
    answer.reason = reason;
    m_refused.Add(path, answer);
    m_leftAlone.push_back({path, 0, std::wstring(kProtectedNotDeleted) + L" (" + reason + L")"});
}

void SecureShredder::ShredFolder(const std::wstring &folder)
{
    m_firstCall = true;
    ProcessDirectory(folder, L"*.*");
}

// A listed folder's first call searches for the folder itself, so the folder
// pass meets the folder's own entry: it is walked, renamed and removed like
// any folder below it. Later calls walk a folder's contents.
void SecureShredder::ProcessDirectory(const std::wstring &folder, std::wstring searchPattern)
{
    std::wstring fileSearch, folderSearch;
    // For "C:\x\old" both searches name the folder itself. The file pass finds a directory and
    // skips it; the folder pass finds "old", rebuilds "C:\x\old" and calls this method again,
    // which then searches "C:\x\old\*.*".
    if (m_firstCall) {
        searchPattern = L"*.*";
        m_removeFolders = true;
        fileSearch = folderSearch = folder;
    } else {
        fileSearch = folder + L"\\" + searchPattern;
        folderSearch = folder + L"\\*.*";
    }
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(fileSearch.c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (Stopped()) {
                FindClose(find);
                return;
            }
            if (IsDotEntry(data.cFileName) ||
                (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
                continue;
            std::wstring path = ReplaceNamePart(fileSearch, data.cFileName);
            ProcessFile(data, path);
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    // Must be cleared before the folder pass recurses: otherwise the nested call would search for
    // the same folder again instead of its contents, without end.
    m_firstCall = false;
    find = FindFirstFileW(folderSearch.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (Stopped())
            break;
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || IsDotEntry(data.cFileName))
            continue;
        std::wstring path = ReplaceNamePart(folderSearch, data.cFileName);
        if (!GuardAllows(path))
            continue;   // kept with everything it holds
        // The contents go first, because a folder has to be empty before it can be removed.
        ProcessDirectory(path, searchPattern);
        if (Stopped())
            break;
        // The guard is asked again here because working through the contents can take long, and
        // the answer should hold at the moment the folder is renamed.
        if (m_removeFolders && GuardAllows(path)) {
            std::wstring lastName;
            RenameBeforeDelete(path, lastName, onRenamed);
            GuardedRemoveFolder(lastName, DeletionPurpose::Chosen, &m_refused, false);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

// Picks the way a file is overwritten. One with a special attribute goes to OverwriteByVolume
// first, and only its FALSE, meaning no clusters on disk, leads on to OverwriteFile; others go
// there directly. Both work on the handle opened here, which is closed at the end in either case.
void SecureShredder::ProcessFile(const WIN32_FIND_DATAW &data, const std::wstring &path)
{
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        return;
    // Judged and overwritten through one handle: the object the guard
    // allowed is the one that is overwritten, renamed and deleted.
    HANDLE file = OpenJudgedFile(path);
    if (file == INVALID_HANDLE_VALUE)
        return;
    // Overwriting a file with a second hard link would destroy the content
    // of its other names, which were never listed.
    if (LinkCount(file) > 1)
        LeaveAlone(path, kShredHardLinksText);
    else if (!(data.dwFileAttributes & SkipAttributes) || !OverwriteByVolume(path, file))
        OverwriteFile(path, ((ULONGLONG)data.nFileSizeHigh << 32) | data.nFileSizeLow, file);
    CloseHandle(file);
}

// Returns a handle the caller must close, or INVALID_HANDLE_VALUE after recording why. A file that
// is already gone is not recorded, since nothing was left behind.
HANDLE SecureShredder::OpenJudgedFile(const std::wstring &path)
{
    ActOutcome outcome;
    HANDLE file = GuardedOpenForOverwrite(path, DeletionPurpose::Chosen, nullptr, outcome);
    if (file != INVALID_HANDLE_VALUE)
        return file;
    if (outcome.result == ActResult::Refused)
        KeptByGuard(path, outcome.reason);
    else if (outcome.result != ActResult::Absent)
        LeaveAlone(path, kShredNotOpenedText);
    return INVALID_HANDLE_VALUE;
}

bool SecureShredder::OverwriteNamedStreams(const std::wstring &path)
{
    typedef HANDLE(WINAPI * FindFirstStreamFn)(LPCWSTR, STREAM_INFO_LEVELS, LPVOID, DWORD);
    typedef BOOL(WINAPI * FindNextStreamFn)(HANDLE, LPVOID);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto findFirst = (FindFirstStreamFn)(void *)GetProcAddress(kernel, "FindFirstStreamW");
    auto findNext = (FindNextStreamFn)(void *)GetProcAddress(kernel, "FindNextStreamW");
    if (!findFirst || !findNext)
        return true;   // no named streams before Vista's interface
    // The streams are collected and the search closed before any is written, so the listing is not
    // running while its streams change.
    std::vector<std::pair<std::wstring, ULONGLONG>> streams;
    WIN32_FIND_STREAM_DATA stream;
    HANDLE find = findFirst(path.c_str(), FindStreamInfoStandard, &stream, 0);
    if (find == INVALID_HANDLE_VALUE)
        return true;
    do {
        std::wstring name = stream.cStreamName;   // ":name:$DATA"; "::$DATA" is the file itself
        if (name != L"::$DATA")
            streams.push_back({name, (ULONGLONG)stream.StreamSize.QuadPart});
    } while (findNext(find, &stream));
    FindClose(find);
    for (const auto &named : streams) {
        // The stream name is appended to the path: "C:\a.txt" and ":note:$DATA" open that stream
        // alone. It is not counted as progress, because the total from ComputeTotal holds only the
        // main data.
        if (Stopped() || !OverwriteInPlace(path + named.first, named.second, false))
            return false;
    }
    return true;
}

void SecureShredder::DeleteRenamed(const std::wstring &path, HANDLE file)
{
    // The 26 names are given through the handle: the object renamed is the
    // one overwritten, whatever is put in its place meanwhile.
    std::wstring lastName = path;
    for (int step = 0; step < 26; ++step) {
        const std::wstring next = ShredName(lastName, step);
        if (!RenameOpened(file, next))
            break;
        lastName = next;
        if (onRenamed)
            onRenamed(next);
    }
    // When the delete fails, the original name is given back, so the user does not find an
    // unrecognisable file in its place.
    if (!DeleteOpened(file).Gone() && lastName != path)
        RenameOpened(file, path);
}

bool SecureShredder::OverwriteInPlace(const std::wstring &path, ULONGLONG size, bool counted)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool written = OverwriteThrough(file, size, counted);
    CloseHandle(file);
    return written;
}

bool SecureShredder::OverwriteThrough(HANDLE file, ULONGLONG size, bool counted)
{
    if (size > 0) {
        // The last byte first, so a file that shrinks under us still had its end overwritten.
        LARGE_INTEGER position;
        position.QuadPart = (LONGLONG)(size - 1);
        if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN) || !WritePatterns(m_patterns, file, 1)) {
            return false;
        }
        // The single byte left the position at the end of the file, so it returns to the start.
        // For a size of 10, byte 9 is done by now and the loop covers bytes 0 to 8; for a size of
        // 1 the loop does not run.
        position.QuadPart = 0;
        SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
        ULONGLONG done = 0;
        while (done < size - 1) {
            if (Stopped()) {
                return false;
            }
            // Each chunk gets all its patterns before the next begins, and WritePatterns leaves
            // the position right behind it, so no seek is needed in between. The chunk size also
            // bounds how much is written between two looks at the stop event.
            ULONGLONG chunk = std::min<ULONGLONG>(size - 1 - done, InPlaceChunk);
            if (!WritePatterns(m_patterns, file, chunk)) {
                return false;
            }
            done += chunk;
            if (counted)
                AddWritten(chunk);
        }
    }
    // The patterns reach the disk before the file is renamed and deleted,
    // also where write-through is not honoured.
    FlushFileBuffers(file);
    return true;
}

void SecureShredder::OverwriteFile(const std::wstring &path, ULONGLONG size)
{
    HANDLE file = OpenJudgedFile(path);
    if (file == INVALID_HANDLE_VALUE)
        return;
    OverwriteFile(path, size, file);
    CloseHandle(file);
}

void SecureShredder::OverwriteFile(const std::wstring &path, ULONGLONG size, HANDLE file)
{
    LARGE_INTEGER start = {};
    SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
    // A false result can also come from a Stop, which is no fault of the file, so it is reported
    // only when no Stop is set. Either way the file keeps its name and is not deleted.
    if (!OverwriteThrough(file, size, true)) {
        if (!Stopped())
            LeaveAlone(path, kShredNotOverwrittenText);
        return;
    }
    if (!OverwriteNamedStreams(path)) {
        if (!Stopped())
            LeaveAlone(path, kShredStreamNotOverwrittenText);
        return;
    }
    DeleteRenamed(path, file);
}

void SecureShredder::UseVolumeOf(const std::wstring &path)
{
    wchar_t letter = path.empty() ? 0 : (wchar_t)towupper(path[0]);
    // The volume stays open from file to file and is replaced only when the drive letter changes.
    // After a failed open the stored handle is invalid, so the next file tries again.
    if (m_volume == INVALID_HANDLE_VALUE || m_volumeLetter != letter) {
        if (m_volume != INVALID_HANDLE_VALUE)
            CloseHandle(m_volume);
        m_volume = m_volumeAccess->OpenVolume(letter);
        m_volumeLetter = m_volume == INVALID_HANDLE_VALUE ? 0 : letter;
        m_clusterSize = m_volumeAccess->ClusterSize(letter);
    }
}

// TRUE means that the file has been dealt with, not that it was overwritten: a file that could not
// be opened is already recorded, and the caller must not try it another way.
BOOL SecureShredder::OverwriteByVolume(const std::wstring &path)
{
    UseVolumeOf(path);
    HANDLE judged = OpenJudgedFile(path);
    if (judged == INVALID_HANDLE_VALUE)
        return TRUE;
    const BOOL done = OverwriteByVolume(path, judged);
    CloseHandle(judged);
    return done;
}

BOOL SecureShredder::OverwriteByVolume(const std::wstring &path, HANDLE judged)
{
    UseVolumeOf(path);
    BOOL foundData = FALSE, complete = FALSE;
    BOOL listed = OverwriteExtents(m_volume, m_clusterSize, judged, foundData, complete);
    // Extents were listed but none lies on disk, as in a sparse file made up of holes. There is
    // nothing to overwrite on the volume, and FALSE hands the file on to the in-place route.
    if (listed && !foundData)
        return FALSE;
    // From Vista on, raw writes to a mounted volume's clusters are refused;
    // a file whose clusters were not all overwritten keeps its name, and the
    // user is told that its data is still there.
    if (!listed || !complete) {
        LeaveAlone(path, kShredClustersNotReachedText);
        return TRUE;
    }
    if (!OverwriteNamedStreams(path)) {
        LeaveAlone(path, kShredStreamNotOverwrittenText);
        return TRUE;
    }
    DeleteRenamed(path, judged);
    return TRUE;
}

// Walks the file's extents and overwrites each at its place on the volume. FALSE means the extents
// could not be queried. TRUE with `complete` still FALSE means that a cluster could not be reached
// or written, so the caller must check both.
BOOL SecureShredder::OverwriteExtents(HANDLE volume, DWORD clusterSize, HANDLE file, BOOL &foundData, BOOL &complete)
{
    foundData = FALSE;
    complete = FALSE;
    std::vector<BYTE> buffer(RetrievalBufferSize);
    auto *pointers = reinterpret_cast<RETRIEVAL_POINTERS_BUFFER *>(buffer.data());
    LONGLONG startVcn = 0;
    LONG status;
    do {
        status = m_volumeAccess->QueryRetrievalPointers(file, startVcn, buffer.data(), RetrievalBufferSize);
        if (status != 0 && status != StatusBufferOverflow)
            return FALSE;
        // An extent gives only its end, so its length is the distance from the previous end.
        // Starting at 0, the extents (next 8, cluster 1000) and (next 12, cluster 5000) are 8 and
        // 4 clusters long; with 4096-byte clusters the first is 32768 bytes at offset 4096000.
        LONGLONG previousVcn = pointers->StartingVcn.QuadPart;
        for (DWORD i = 0; i < pointers->ExtentCount; ++i) {
            LONGLONG nextVcn = pointers->Extents[i].NextVcn.QuadPart;
            LONGLONG lcn = pointers->Extents[i].Lcn.QuadPart;
            LONGLONG clusters = nextVcn - previousVcn;
            previousVcn = nextVcn;
            if (lcn == -1)
                continue; // not stored on disk
            foundData = TRUE;
            if (volume == INVALID_HANDLE_VALUE || clusterSize == 0)
                return TRUE;   // not complete
            LARGE_INTEGER offset;
            offset.QuadPart = lcn * (LONGLONG)clusterSize;
            if (!SetFilePointerEx(volume, offset, nullptr, FILE_BEGIN) ||
                !WritePatterns(m_patterns, volume, (ULONGLONG)clusters * clusterSize))
                return TRUE;
        }
        // Without this, an overflow answer holding no extents would repeat the same query forever.
        // `complete` then stays FALSE, as the status is not 0.
        if (pointers->ExtentCount == 0)
            break;
        // The next query continues at the first cluster of the file not yet listed.
        startVcn = previousVcn;
    } while (status != 0);
    complete = status == 0;
    return TRUE;
}
