/*
 * Runs one leftover scan through a scan engine and turns its results into totals or a hand-over to
 * KajuUnin. StartScan sets the state to Scanning; the first call that later sees the completion
 * event set, or a StopScan, joins the scan thread and settles the state as Finished or Stopped.
 * ComputeTotals and HandOverLeftovers ask GetState first and refuse while a scan runs, because
 * they read the engine's results without its result lock. GetProgress takes that lock instead and
 * may run during a scan. m_lock covers the state and the engine's start and stop, and is let go
 * before any long wait.
 */
#include "scanner/LeftoverScannerWrapper.h"

#include <shlwapi.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "core/CRegistry.h"
#include "core/FilesAndFolders.h"
#include "core/deletion/DeletionGuard.h"
#include "core/LogFile.h"
#include "core/RegistryPaths.h"
#include "core/SettingsStore.h"
#include "scanner/HandOverFiles.h"
#include "scanner/LeftoverSummaryFile.h"
#include "scanner/ZNRegTree.h"

namespace {

const wchar_t kSource[] = L"LeftoverScannerWrapper";
constexpr DWORD kDefaultScanMode = SCAN_MODE_MODERATE;

// Holds the critical section for one scope, so that each early return below also leaves it.
class LockGuard
{
public:
    explicit LockGuard(CRITICAL_SECTION& lock) : m_lock(lock) { EnterCriticalSection(&m_lock); }
    ~LockGuard() { LeaveCriticalSection(&m_lock); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    CRITICAL_SECTION& m_lock;
};

// A writable copy of a path for the shell's in-place path functions.
std::vector<wchar_t> PathBuffer(const std::wstring& path)
{
    std::vector<wchar_t> buffer(path.begin(), path.end());
    // Shell path functions expect room for MAX_PATH characters; a longer path gets its length plus
    // one. The zero fill supplies the terminator, also for an empty path.
    buffer.resize(std::max<size_t>(path.size() + 1, MAX_PATH), L'\0');
    return buffer;
}

// A node of neither view gives 0, which leaves the choice to the process's default registry view.
REGSAM ViewFlag(LONG view)
{
    if (view == ZNRegNode::kView64)
        return KEY_WOW64_64KEY;
    if (view == ZNRegNode::kView32)
        return KEY_WOW64_32KEY;
    return 0;
}

// Adds the key, every subkey below it and all their values; a subkey that
// does not open adds itself only. Opens for reading only: counting must not
// change who owns a key. FALSE when the key itself does not open.
BOOL CountKeyTree(const std::wstring& registryPath, LONG view, LONGLONG& items)
{
    HKEY root = RootKeyOfRegistryPath(registryPath.c_str());
    std::wstring subKey;
    SubKeyOfRegistryPath(registryPath.c_str(), subKey);
    // A path that names only a root key is refused, or the whole hive would be walked. Nothing has
    // been added to items yet, here or when the first open fails, so the caller can fall back to
    // its own count.
    if (!root || subKey.empty())
        return FALSE;
    const REGSAM access = KEY_READ | ViewFlag(view);
    // An explicit stack instead of recursion: deeply nested keys cost heap, not call stack.
    std::vector<std::wstring> pending = {subKey};
    bool first = true;
    while (!pending.empty())
    {
        const std::wstring key = std::move(pending.back());
        pending.pop_back();
        CRegistry reg(root);
        if (!reg.Open(key.c_str(), access))
        {
            if (first)
                return FALSE;
            continue;
        }
        // Only the top key is counted when opened; subkeys are counted when their parent lists
        // them, which is why one that does not open still adds itself. A key with 2 values and one
        // subkey holding 3 gives 1 + 2 + 1 + 3 = 7.
        if (first)
            items += 1;
        first = false;
        items += reg.GetNumberOfValues();
        std::wstring name, className;
        for (DWORD i = 0; reg.EnumerateKeys(i, name, className); ++i)
        {
            items += 1;
            pending.push_back(key + L"\\" + name);
        }
    }
    return TRUE;
}

struct NodeCounts
{
    size_t keys = 0;
    size_t values = 0;
};

// Walks each sibling list in place and stacks only first children. The root node itself is not
// counted, and a null root gives zeros. Values are added whatever the node's state, unlike in
// CountRegistryItems, which leaves out those of excluded nodes.
NodeCounts CountTreeFinds(const ZNRegNode* root)
{
    NodeCounts counts;
    std::vector<const ZNRegNode*> pending;
    if (root && root->m_firstChild)
        pending.push_back(root->m_firstChild);
    while (!pending.empty())
    {
        const ZNRegNode* node = pending.back();
        pending.pop_back();
        for (; node; node = node->m_nextSibling)
        {
            if (node->m_state == ZNRegNode::kStateFound)
                ++counts.keys;
            counts.values += node->m_values.size();
            if (node->m_firstChild)
                pending.push_back(node->m_firstChild);
        }
    }
    return counts;
}

} // namespace

LeftoverScannerWrapper::LeftoverScannerWrapper(std::shared_ptr<CInstalledAppData> record)
    : m_record(std::move(record)), m_engine(new ZNTrackFinder())
{
    InitializeCriticalSection(&m_lock);
}

LeftoverScannerWrapper::~LeftoverScannerWrapper()
{
    // The order matters: StopScan needs both the engine and the lock, and the scan thread must
    // have ended before the engine it works on is freed.
    StopScan();
    m_engine.reset();
    DeleteCriticalSection(&m_lock);
}

void LeftoverScannerWrapper::FillJobFromRecord()
{
    const CInstalledAppData& r = *m_record;
    ZNTrackFinder& job = *m_engine;
    job.DisplayName = r.m_strDisplayName;
    job.InstallFolder = r.m_strInstallLocation;
    job.UninstallCommand = r.m_strUninstallString;
    job.UninstallKeyName = r.m_strKeyName;
    if (r.m_bWindowsInstaller)
        job.InstallerKeyName = r.m_strKeyName;
    job.IsWindowsInstaller = r.m_bWindowsInstaller;
    job.Is64Bit = r.m_b64Bit;

    // "C:\App\app.exe,0" -> base name "app", folder "C:\App".
    std::vector<wchar_t> base = PathBuffer(r.m_strIconPath);
    // A trailing backslash would hide the file name, so it goes first. The extension runs from the
    // last dot, so the icon index ",0" disappears together with ".exe".
    PathRemoveBackslashW(base.data());
    PathRemoveExtensionW(base.data());
    job.IconBaseName = PathFindFileNameW(base.data());
    // A fresh copy, since the calls above have cut the first one. Here the index goes away with
    // the file name.
    std::vector<wchar_t> folder = PathBuffer(r.m_strIconPath);
    PathRemoveFileSpecW(folder.data());
    job.IconFolder = folder.data();
}

BOOL LeftoverScannerWrapper::StartConfiguredScan()
{
    DWORD mode = kDefaultScanMode;
    if (!ReadSettingDword(L"Uninstaller\\", L"NTUninstall Mode", mode))
    {
        // Set again so that whatever a failed read left in mode is neither stored nor used for the
        // scan.
        mode = kDefaultScanMode;
        WriteSettingDword(L"Uninstaller\\", L"NTUninstall Mode", mode);
    }
    return StartScan(static_cast<int>(mode));
}

BOOL LeftoverScannerWrapper::RunScan()
{
    if (!StartConfiguredScan())
        return FALSE;
    WaitForScan(INFINITE);
    // Distinguishes a full run from a stopped one. When another thread calls StopScan during the
    // wait, the waiter blocks on m_lock in JoinScanThread until Stopped is set, leaves it alone,
    // and FALSE is returned here.
    return GetState() == ScanState::Finished;
}

BOOL LeftoverScannerWrapper::StartScan(int mode)
{
    LockGuard lock(m_lock);
    if (!m_engine)
    {
        LogPrint(1, kSource, __LINE__, L"Internal error trackfinder");
        return FALSE;
    }
    // The old scan thread must be gone before the job fields are rewritten, as it may still be
    // reading them.
    m_engine->StopScan();
    if (m_record)
        FillJobFromRecord();
    m_engine->ScanMode = mode;
    if (!m_engine->StartScan())
    {
        LogPrint(1, kSource, __LINE__, L"Last Error %d", GetLastError());
        // An earlier scan may have left Finished or Stopped here, which would pass for the outcome
        // of this one.
        m_state = ScanState::Idle;
        return FALSE;
    }
    m_state = ScanState::Scanning;
    return TRUE;
}

BOOL LeftoverScannerWrapper::WaitForScan(DWORD milliseconds)
{
    // The handle is fetched under the lock but waited on without it; holding m_lock through the
    // wait would block StopScan in another thread for as long as the scan runs.
    HANDLE completion = nullptr;
    {
        LockGuard lock(m_lock);
        if (m_state != ScanState::Scanning)
            return TRUE;
        completion = m_engine->CompletionEvent;
    }
    if (WaitForSingleObject(completion, milliseconds) != WAIT_OBJECT_0)
        return FALSE;
    JoinScanThread();
    return TRUE;
}

void LeftoverScannerWrapper::JoinScanThread() const
{
    // Run sets the completion event as its last step, so the thread is
    // ending; joining it makes the results safe to read without a lock.
    LockGuard lock(m_lock);
    // Another thread may have joined or stopped the scan between the caller's wait and this lock;
    // its verdict stands.
    if (m_state != ScanState::Scanning)
        return;
    m_engine->StopScan();
    m_state = ScanState::Finished;
    m_scanned = TRUE;
}

void LeftoverScannerWrapper::StopScan()
{
    LockGuard lock(m_lock);
    if (m_state != ScanState::Scanning || !m_engine)
        return;
    // Must be sampled before the engine is stopped: a stopped scan thread sets the same event on
    // its way out, so afterwards every scan would look finished.
    const bool ended = WaitForSingleObject(m_engine->CompletionEvent, 0) == WAIT_OBJECT_0;
    m_engine->StopScan();
    m_state = ended ? ScanState::Finished : ScanState::Stopped;
    if (ended)
        m_scanned = TRUE;
}

// More than a getter: when the scan has ended but nobody has joined it, this call joins the thread
// and moves the state to Finished.
LeftoverScannerWrapper::ScanState LeftoverScannerWrapper::GetState() const
{
    HANDLE completion = nullptr;
    {
        LockGuard lock(m_lock);
        if (m_state != ScanState::Scanning)
            return m_state;
        completion = m_engine->CompletionEvent;
    }
    // A scan that has set its event is over even before anyone joined it.
    if (WaitForSingleObject(completion, 0) != WAIT_OBJECT_0)
        return ScanState::Scanning;
    JoinScanThread();
    // Read again rather than assumed Finished, since a StopScan in between may have set Stopped.
    LockGuard lock(m_lock);
    return m_state;
}

LeftoverScannerWrapper::Progress LeftoverScannerWrapper::GetProgress() const
{
    Progress progress;
    if (!m_engine)
        return progress;
    ResultLockGuard lock(*m_engine);
    progress.foundPaths = m_engine->FoundPaths.size();
    NodeCounts counts = CountTreeFinds(m_engine->ResultTree ? m_engine->ResultTree->GetRoot() : nullptr);
    progress.foundKeys = counts.keys;
    progress.foundValues = counts.values;
    return progress;
}

BOOL LeftoverScannerWrapper::IsUninstallKeyGone() const
{
    if (!m_record)
        return FALSE;
    const std::wstring& keyPath = m_record->m_strKeyPath;
    HKEY root = RootKeyOfRegistryPath(keyPath.c_str());
    std::wstring subKey;
    // The record's key path may start with a root key name or be relative. In the second case the
    // root comes from the record's own root name and the path is used unchanged.
    if (root)
        SubKeyOfRegistryPath(keyPath.c_str(), subKey);
    else
    {
        RootKeyFromName(root, m_record->m_strRootName.c_str());
        subKey = keyPath;
    }
    CRegistry reg(root);
    // The view has to match the program's bitness: a 32-bit program's key looked up in the 64-bit
    // view could be reported as gone while it still exists.
    const REGSAM access = KEY_READ | (m_record->m_b64Bit ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
    if (reg.Open(subKey.c_str(), access))
        return FALSE;
    // Access denied or any other failure says nothing about the key being gone.
    return reg.GetErrorCode() == ERROR_FILE_NOT_FOUND;
}

// Adds to size without resetting it; ComputeTotals sets it to 0 first. Paths that no longer exist
// are skipped, and folders count as entries but add no bytes.
LONGLONG LeftoverScannerWrapper::CountFoundPaths(ULONGLONG& size) const
{
    // Paths that differ only in case are one entry on disk: counted once by
    // a folded copy, the found paths keep the user's spelling for KajuUnin.
    std::set<std::wstring> distinct;
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    LONGLONG count = 0;
    for (const std::wstring& path : m_engine->FoundPaths)
    {
        if (path.empty() || !GetFileAttributesExW(ToLongPath(path.c_str()).c_str(), GetFileExInfoStandard, &data))
            continue;
        std::wstring folded = path;
        CharLowerBuffW(&folded[0], static_cast<DWORD>(folded.size()));
        if (!distinct.insert(folded).second)
            continue;
        ++count;
        // Joins the two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            size += (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    return count;
}

LONGLONG LeftoverScannerWrapper::CountRegistryItems() const
{
    // One entry stands for a whole sibling list, whose nodes share the same parent path.
    struct Pending
    {
        const ZNRegNode* node;
        std::wstring parentPath;
    };
    LONGLONG items = 0;
    const ZNRegNode* root = m_engine->ResultTree ? m_engine->ResultTree->GetRoot() : nullptr;
    std::vector<Pending> pending;
    if (root && root->m_firstChild)
        pending.push_back({root->m_firstChild, std::wstring()});
    while (!pending.empty())
    {
        Pending next = std::move(pending.back());
        pending.pop_back();
        for (const ZNRegNode* node = next.node; node; node = node->m_nextSibling)
        {
            const std::wstring path = next.parentPath.empty() ? node->m_name : next.parentPath + L"\\" + node->m_name;
            // A key counted from the registry holds whatever the tree lists
            // below it: counting that again would count it twice.
            if (node->m_state == ZNRegNode::kStateFound && CountKeyTree(path, node->m_view, items))
                continue;
            // Reached by nodes not found whole, and by found keys that no longer open, which then
            // count with the values the tree lists. Excluded nodes add nothing themselves, but
            // their children are still visited.
            if (node->m_state != ZNRegNode::kStateExcluded)
                items += static_cast<LONGLONG>(node->m_values.size());
            if (node->m_firstChild)
                pending.push_back({node->m_firstChild, path});
        }
    }
    return items;
}

BOOL LeftoverScannerWrapper::ComputeTotals(LONGLONG& count, ULONGLONG& size, LONGLONG& registryItems)
{
    count = 0;
    size = 0;
    registryItems = 0;
    // GetState also joins a finished scan thread, which makes the unlocked reads below possible. A
    // stopped scan passes too, so totals may cover partial results.
    if (!m_engine || GetState() == ScanState::Scanning)
        return FALSE;
    count = CountFoundPaths(size);
    registryItems = CountRegistryItems();
    // The path count does not decide: three empty folders and no registry items give count 3 but
    // FALSE.
    return size != 0 || registryItems != 0;
}

BOOL LeftoverScannerWrapper::HandOverLeftovers()
{
    if (!m_record || !m_engine || GetState() == ScanState::Scanning)
        return FALSE;
    // Old names are dropped first. Otherwise a failure while making the new names would delete
    // files of an earlier hand-over that KajuUnin may still need.
    for (std::wstring& file : m_handOverFiles)
        file.clear();
    if (WriteAndStartHandOver())
        return TRUE;
    // KajuUnin never reads files of a hand-over that failed: none stays behind.
    for (std::wstring& file : m_handOverFiles)
    {
        if (!file.empty())
            DeleteOwnFile(file);
        file.clear();
    }
    return FALSE;
}

BOOL LeftoverScannerWrapper::WriteAndStartHandOver()
{
    for (std::wstring& file : m_handOverFiles)
    {
        file = MakeHelperTempFileName();
        if (file.empty())
        {
            LogPrint(1, kSource, __LINE__, L"Last Error %d", GetLastError());
            return FALSE;
        }
    }
    // The three files' bytes are made here, written, and sealed as they are
    // in memory: what is on disk is never read back into the seal.
    HandOverContent content;
    // Slot 0 is the summary, 1 the registry tree, 2 the found paths. The slots pair up with
    // m_handOverFiles by index, and the names go to LeftoversArguments in the same order.
    content.file[0] = LeftoverSummaryBytes(FormatLeftoverSummary(*m_record));
    content.file[2] = FoundPathsBytes(m_engine->FoundPaths);
    if (!m_engine->ResultTree->SaveToBytes(content.file[1]))
        return FALSE;
    // KajuUnin takes only sealed files.
    if (!WriteSealedHandOver(m_handOverFiles, content))
    {
        LogPrint(1, kSource, __LINE__, L"Last Error %d", GetLastError());
        return FALSE;
    }
    if (!StartMainProgram(LeftoversArguments(m_handOverFiles[0], m_handOverFiles[1], m_handOverFiles[2]), nullptr))
    {
        LogPrint(1, kSource, __LINE__, L"Couldn`t start Kaju - win error = %d", GetLastError());
        return FALSE;
    }
    return TRUE;
}
