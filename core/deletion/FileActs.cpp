/*
 * Deletes, recycles, renames or schedules files and folders, binding the guard's answer as closely
 * as it can to the object acted on. Acts on a handle go through OpenJudged, which opens the item,
 * resolves what the handle holds, asks the guard and hands the same handle on. Acts that pass a
 * name on, the shell's recycling and the restart delete, go through JudgeByName instead. Refusals
 * go to the caller's RefusedItems or, without one, to the log. Answers about plain folders are
 * shared for a few seconds under one lock. Restart deletes whose path others could tamper with are
 * kept in the settings until RunDeferredDeletes judges them again.
 */
#include "core/deletion/FileActs.h"

#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <cwctype>
#include <list>
#include <mutex>

#include "core/FilesAndFolders.h"
#include "core/LogFile.h"
#include "core/SettingsStore.h"
#include "core/deletion/DeletionGuard.h"
#include "core/deletion/GuardText.h"
#include "core/deletion/ProtectedFolders.h"
#include "core/deletion/ShellOperations.h"
#include "core/deletion/WindowsOwned.h"

using namespace deletion;

namespace {

// Enough to read the kind and the security descriptor. DELETE is left out, so a folder can be
// judged before anything needs the right to remove it.
const DWORD kJudgeAccess = FILE_READ_ATTRIBUTES | READ_CONTROL;
// Writing attributes is wanted only so that DeleteOpened can clear a read-only flag; OpenJudged
// does without it when the system denies it.
const DWORD kDeleteAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | READ_CONTROL;

// A missing parent folder counts the same as a missing file: either way the item is already gone,
// which is not a failure.
bool IsAbsentError(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

ActOutcome Outcome(ActResult result, DWORD error = 0)
{
    ActOutcome outcome;
    outcome.result = result;
    outcome.error = error;
    return outcome;
}

// With a list the refusal is only added there; without one it is logged here. Passing nullptr
// therefore does not silence a refusal.
ActOutcome Refused(const std::wstring& path, const GuardAnswer& answer, RefusedItems* refused)
{
    if (refused)
        refused->Add(path, answer);
    else
        LogPrint(LOG_LEVEL_WARNING, __FILE__, __LINE__, L"%s: %s (%s)", kProtectedNotDeleted, path.c_str(),
                 answer.reason.c_str());
    ActOutcome outcome = Outcome(ActResult::Refused);
    outcome.reason = answer.reason;
    return outcome;
}

// --- Folders already judged ------------------------------------------------------------

// Whether a folder is plain (IsPlainFolder) for the last folders asked, for
// a few seconds: deleting many files of one folder judges the folder once.
// Keyed by the folder's resolved place, which each file's own handle gives.
struct PlainFolder
{
    std::wstring folder;
    // Part of the key: a scan is judged more strictly than a user's choice, so one folder may have
    // an entry for each.
    bool forScan = true;
    bool plain = false;
    bool askWindows = true; // its files may be Windows' own: each is asked
    ULONGLONG readAt = 0;
};
// Guards the list below. It is not held while a folder is judged, so a slow folder does not hold
// up other threads.
std::mutex g_plainLock;
// Most recently used first, so the entry dropped at the limit is the one unused for longest.
std::list<PlainFolder> g_plainFolders;
const size_t kPlainFoldersKept = 64;
const ULONGLONG kPlainFolderLifetimeMs = 5000;

// Whether files directly inside folder are judged by their own name only
// (plain) and whether Windows must be asked about each of them.
PlainFolder PlainFolderCached(const std::wstring& folder, bool forScan)
{
    // Taken before the folder is judged, so the lifetime also covers the time the judging took. An
    // entry read at 10000 ms still serves at 14999 and is judged anew at 15000.
    const ULONGLONG now = GetTickCount64();
    {
        std::lock_guard<std::mutex> lock(g_plainLock);
        for (auto at = g_plainFolders.begin(); at != g_plainFolders.end(); ++at)
            if (at->forScan == forScan && Equals(at->folder, folder) && now - at->readAt < kPlainFolderLifetimeMs)
            {
                // Moves the entry to the front without copying it. The return value is copied
                // while the lock is still held, so another thread cannot drop the entry meanwhile.
                g_plainFolders.splice(g_plainFolders.begin(), g_plainFolders, at);
                return g_plainFolders.front();
            }
    }
    // Two threads may both miss and each add an entry for the same folder. The search takes the
    // first fresh one; the other expires or falls off the end.
    PlainFolder entry;
    entry.folder = folder;
    entry.forScan = forScan;
    entry.plain = IsPlainFolder(folder, forScan);
    entry.askWindows = MayHoldWindowsFiles(folder);
    entry.readAt = now;
    std::lock_guard<std::mutex> lock(g_plainLock);
    g_plainFolders.push_front(entry);
    if (g_plainFolders.size() > kPlainFoldersKept)
        g_plainFolders.pop_back();
    return entry;
}

// The guard's answer for an object held open. An item whose place is what
// its name says, directly inside a plain folder, needs no more: whether it
// is a file, an empty folder or a link (which goes as a link), nothing the
// guard keeps is in that folder. Everything else is judged whole.
GuardAnswer JudgeOpened(ResolvedName& name, DeletionPurpose purpose, HANDLE handle, bool needKind)
{
    const bool forScan = purpose == DeletionPurpose::Found;
    // The cheapest way out: the object's kind is not even read. It is barred when the caller needs
    // the kind afterwards, and when a link was involved, since the parent would then not be the
    // place the name spells.
    if (name.resolved && !name.throughLink && !name.linkFollowed && !needKind)
    {
        const std::wstring parent = ParentOf(name.path);
        // Without a parent, as for a drive root, the default entry has plain false, so the item
        // falls through to the full judgement.
        const PlainFolder folder = parent.empty() ? PlainFolder() : PlainFolderCached(parent, forScan);
        if (folder.plain && !folder.askWindows)
            return GuardAnswer();
    }
    if (name.resolved && !name.kindKnown)
        ReadObjectKind(handle, name);
    // Second chance for plain files only, now that the kind is known. It also covers callers that
    // need the kind and folders where Windows must be asked about each file. Folders and links go
    // on to the full judgement.
    if (name.resolved && !name.throughLink && !name.link && !name.folder)
    {
        const std::wstring parent = ParentOf(name.path);
        const PlainFolder folder = parent.empty() ? PlainFolder() : PlainFolderCached(parent, forScan);
        if (folder.plain)
            return folder.askWindows ? AskWindows(name.path, handle) : GuardAnswer();
    }
    return JudgeResolved(name, false, forScan, handle);
}

// Opens and judges one item: the handle of the judged object, or
// INVALID_HANDLE_VALUE with the outcome set.
HANDLE OpenJudged(const std::wstring& path, DWORD access, DeletionPurpose purpose, RefusedItems* refused,
                  bool takeOwnership, ActOutcome& outcome, ResolvedName* resolvedOut = nullptr)
{
    // The steps run from name to handle: spell the name, open it, then resolve and judge what was
    // opened. On success the caller owns the handle and must close it; on failure there is nothing
    // to close.
    std::wstring problem;
    const std::wstring spelled = SpellName(path, problem);
    if (spelled.empty())
    {
        outcome = Refused(path, Refuse(problem), refused);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = OpenUnfollowed(spelled, access);
    // DELETE may be granted where writing attributes is not. The item can then still be deleted,
    // unless it is read-only and the flag has to be cleared first.
    if (handle == INVALID_HANDLE_VALUE && (access & FILE_WRITE_ATTRIBUTES) && GetLastError() == ERROR_ACCESS_DENIED)
        handle = OpenUnfollowed(spelled, access & ~FILE_WRITE_ATTRIBUTES);
    // The error is that of the latest open, so this also sees a denied second try.
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED && takeOwnership)
    {
        // Ownership only of what the guard allows, judged by name as the
        // object cannot be opened yet; judged again through its handle.
        const GuardAnswer byName = MayDeletePath(spelled, purpose);
        if (!byName)
        {
            outcome = Refused(path, byName, refused);
            return INVALID_HANDLE_VALUE;
        }
        // The result is not looked at, because the open that follows shows whether the rights are
        // now enough.
        TakeFileOwnershipAndGrant(spelled.c_str());
        handle = OpenUnfollowed(spelled, access);
    }
    if (handle == INVALID_HANDLE_VALUE)
    {
        // Read at once, before another call can replace the error of the failed open.
        const DWORD error = GetLastError();
        outcome = Outcome(IsAbsentError(error) ? ActResult::Absent : ActResult::Failed, error);
        return INVALID_HANDLE_VALUE;
    }
    // The name may have come to mean another object since it was spelled or judged above. This
    // answer is about the object the handle holds, and it is the one that counts.
    ResolvedName name = ResolveOpenedPlace(spelled, handle);
    // A caller that asks for the resolved name relies on its folder and link flags, so the
    // shortcut that leaves the kind unread is turned off for it.
    const GuardAnswer answer = JudgeOpened(name, purpose, handle, resolvedOut != nullptr);
    if (!answer)
    {
        CloseHandle(handle);
        outcome = Refused(path, answer, refused);
        return INVALID_HANDLE_VALUE;
    }
    if (resolvedOut)
        *resolvedOut = name;
    outcome = Outcome(ActResult::Done);
    return handle;
}

// The guard's answer by name, for acts that hand a name on (the shell, the
// restart): FALSE with the outcome set when the item is absent or refused.
bool JudgeByName(const std::wstring& path, DeletionPurpose purpose, RefusedItems* refused, ResolvedName& name,
                 ActOutcome& outcome)
{
    name = ResolveName(path);
    // Only a name that resolved and has nothing behind it is absent. One that could not be
    // resolved goes on to the guard.
    if (name.resolved && !name.exists)
    {
        outcome = Outcome(ActResult::Absent);
        return false;
    }
    // No handle is held here, so the answer is for the name at this moment; the act that follows
    // uses the name again.
    const GuardAnswer answer = JudgeResolved(name, false, purpose == DeletionPurpose::Found, nullptr);
    if (!answer)
    {
        outcome = Refused(path, answer, refused);
        return false;
    }
    return true;
}

DWORD AttributesOf(HANDLE handle)
{
    FILE_BASIC_INFO basic = {};
    return GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof(basic)) ? basic.FileAttributes
                                                                                      : INVALID_FILE_ATTRIBUTES;
}

bool SetAttributesOf(HANDLE handle, DWORD attributes)
{
    FILE_BASIC_INFO basic = {};
    // A zero in this structure means "leave unchanged". Clearing the flag of a file that is only
    // read-only gives 0x1 & ~0x1 = 0, so NORMAL is written instead. The zeroed times likewise keep
    // the file's times.
    basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof(basic)) != FALSE;
}

bool Dispose(HANDLE handle)
{
    // Only marks the object: it goes once its handles are closed. The system refuses this for a
    // read-only file or a folder that still holds something.
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof(disposition)) != FALSE;
}

std::wstring ChildPath(const std::wstring& folder, const wchar_t* name)
{
    // The folder must not be empty, as back() is read. "C:\" and "x" give "C:\x"; "C:\a" and "x"
    // give "C:\a\x".
    return folder + (folder.back() == L'\\' ? L"" : L"\\") + name;
}

bool IsDots(const wchar_t* name)
{
    // Every listing of a subfolder holds these two; following them would lead back into the same
    // folder or up to its parent.
    return !wcscmp(name, L".") || !wcscmp(name, L"..");
}

// Calls visit(child, entry) for every item directly inside folder.
template <typename Visit> void ForEachChild(const std::wstring& folder, Visit visit)
{
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(ChildPath(folder, L"*").c_str(), &entry);
    // A folder that cannot be listed looks the same to the caller as an empty one.
    if (find == INVALID_HANDLE_VALUE)
        return;
    do
        if (!IsDots(entry.cFileName))
            visit(ChildPath(folder, entry.cFileName), entry);
    while (FindNextFileW(find, &entry));
    // Closed before the caller goes on to the folder itself, which an open search would keep from
    // disappearing.
    FindClose(find);
}

bool IsRealFolder(const WIN32_FIND_DATAW& entry)
{
    // A junction or folder link has both flags. It must not count as a folder, or the walks here
    // would enter its target.
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool PathExists(const std::wstring& path)
{
    // From 260 characters on, the plain form of the name may be refused for its length. The prefix
    // takes the name literally, so it must be absolute and use backslashes.
    return GetFileAttributesW(path.size() >= MAX_PATH ? (L"\\\\?\\" + path).c_str() : path.c_str()) !=
           INVALID_FILE_ATTRIBUTES;
}

// Asks the guard for every item below folder (and removes the links among
// them as links, which a shell operation could follow); TRUE when all are
// allowed and no link stays.
bool EveryItemBelowAllowed(const std::wstring& folder, DeletionPurpose purpose, RefusedItems* refused)
{
    bool all = true;
    ForEachChild(folder, [&](const std::wstring& child, const WIN32_FIND_DATAW& entry) {
        if (IsRealFolder(entry))
        {
            // A refused folder is recorded once and not entered. In an allowed one the recursion
            // stands to the left of "&& all", so it runs even after an earlier refusal and the
            // list comes out complete.
            const GuardAnswer answer = MayDeletePath(child, purpose);
            if (!answer)
            {
                Refused(child, answer, refused);
                all = false;
            }
            else
                all = EveryItemBelowAllowed(child, purpose, refused) && all;
            return;
        }
        const ResolvedName name = ResolveName(child);
        if (name.link && !name.linkFollowed)
        {
            // The delete likewise comes before "&& all", so links are removed even after a
            // refusal. A link that could not be removed makes the answer FALSE, as the shell might
            // follow it.
            all = GuardedDeleteFile(child, purpose, refused).Gone() && all;
            return;
        }
        const GuardAnswer answer = JudgeResolved(name, false, purpose == DeletionPurpose::Found, nullptr);
        if (!answer)
        {
            Refused(child, answer, refused);
            all = false;
        }
    });
    return all;
}

// --- Restart-time deletes -----------------------------------------------------------------

// Users, Authenticated Users, Everyone, Interactive and the running user.
std::vector<PSID> OtherUsersSids()
{
    // Built once, on first use, and shared from then on; the SIDs are never freed because callers
    // keep using the pointers.
    static std::vector<PSID> sids = [] {
        std::vector<PSID> made;
        for (const wchar_t* text : {L"S-1-5-32-545", L"S-1-5-11", L"S-1-1-0", L"S-1-5-4"})
        {
            PSID sid = nullptr;
            if (ConvertStringSidToSidW(text, &sid))
                made.push_back(sid); // kept for the process's life
        }
        HANDLE token = nullptr;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        {
            BYTE buffer[256];
            DWORD size = 0;
            if (GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size))
            {
                // This SID points into the local buffer, which ends with the block, so a copy is
                // what goes into the list.
                PSID user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
                const DWORD length = GetLengthSid(user);
                PSID copy = LocalAlloc(LPTR, length);
                if (copy && CopySid(length, copy, user))
                    made.push_back(copy);
            }
            CloseHandle(token);
        }
        return made;
    }();
    return sids;
}

// What the others together may do to the object; everything when its
// rights cannot be read.
ACCESS_MASK OthersRights(const std::wstring& path)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return GENERIC_ALL | 0x1FFFFF;
    ACCESS_MASK all = 0;
    if (!dacl)
        all = 0x1FFFFF; // no DACL: everyone may do everything
    else
        for (PSID sid : OtherUsersSids())
        {
            // The rights of all the groups are added up, since one user may belong to several.
            // Rights that cannot be worked out count as full rights, which errs towards "could be
            // replaced".
            TRUSTEE_W trustee = {};
            BuildTrusteeWithSidW(&trustee, sid);
            ACCESS_MASK rights = 0;
            if (GetEffectiveRightsFromAclW(dacl, &trustee, &rights) == ERROR_SUCCESS)
                all |= rights;
            else
                all |= 0x1FFFFF;
        }
    // Freed only after the loop, because dacl points into this same block.
    LocalFree(descriptor);
    return all;
}

// Each value's name is a path and its number the purpose: 0 for a found item, 1 for a chosen one.
// The purpose is kept so that the later run judges by the same rules.
const wchar_t kDeferredSection[] = L"Uninstaller\\DeleteAtNextStart";

} // namespace

// Despite its name it also removes a link, as a link, or an empty folder. The handle that was
// judged is the one deleted, so a name that changes hands in between does not redirect the delete.
ActOutcome GuardedDeleteFile(const std::wstring& path, DeletionPurpose purpose, RefusedItems* refused,
                             bool takeOwnership)
{
    ActOutcome outcome;
    HANDLE handle = OpenJudged(path, kDeleteAccess, purpose, refused, takeOwnership, outcome);
    if (handle == INVALID_HANDLE_VALUE)
        return outcome;
    outcome = DeleteOpened(handle);
    CloseHandle(handle);
    return outcome;
}

// The handle must have been opened with DELETE and already judged, as the guard is not asked here.
// The caller still closes it.
ActOutcome DeleteOpened(HANDLE handle)
{
    if (Dispose(handle))
        return Outcome(ActResult::Done);
    // Kept before the attributes are read, as that call may replace the error.
    DWORD error = GetLastError();
    const DWORD attributes = AttributesOf(handle);
    // The read-only flag is touched only after a delete has failed, and only if it is set.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        SetAttributesOf(handle, attributes & ~FILE_ATTRIBUTE_READONLY))
    {
        if (Dispose(handle))
            return Outcome(ActResult::Done);
        error = GetLastError();
        // The file stays after all, so it gets its flag back.
        SetAttributesOf(handle, attributes);
    }
    return Outcome(ActResult::Failed, error);
}

ActOutcome GuardedRemoveFolder(const std::wstring& folder, DeletionPurpose purpose, RefusedItems* refused, bool whole,
                               std::vector<std::wstring>* left, bool takeOwnership)
{
    ActOutcome outcome;
    ResolvedName name;
    // Passing name makes OpenJudged fill in the kind, which decides below between a folder walk
    // and a single delete.
    HANDLE handle = OpenJudged(folder, kJudgeAccess, purpose, refused, takeOwnership, outcome, &name);
    if (handle == INVALID_HANDLE_VALUE)
        return outcome;
    // This handle served the judging only. Each item, and the folder at the end, is opened and
    // judged again by its own delete.
    CloseHandle(handle);
    if (!name.folder || name.link)
        return GuardedDeleteFile(folder, purpose, refused, takeOwnership);
    // The items of the folder as it really is: its resolved place.
    if (whole)
        ForEachChild(name.path, [&](const std::wstring& child, const WIN32_FIND_DATAW& entry) {
            const bool realFolder = IsRealFolder(entry);
            const ActOutcome item = realFolder ? GuardedRemoveFolder(child, purpose, refused, true, left, takeOwnership)
                                               : GuardedDeleteFile(child, purpose, refused, takeOwnership);
            // A subfolder's own call has already recorded its failure, so only files and links are
            // added here. With C:\A\B\f.txt in use, left receives f.txt, then C:\A\B, then C:\A:
            // items before the folder that holds them.
            if (item.result == ActResult::Failed && left && !realFolder)
                left->push_back(child);
        });
    // Succeeds only on an empty folder. When whole is FALSE, or something inside was kept, a
    // folder with content stays and comes back as failed.
    outcome = GuardedDeleteFile(name.path, purpose, refused, takeOwnership);
    if (outcome.result == ActResult::Failed && left)
        left->push_back(name.path);
    return outcome;
}

ActOutcome GuardedRecycle(const std::wstring& path, DeletionPurpose purpose, RefusedItems* refused)
{
    ResolvedName name;
    ActOutcome judged;
    if (!JudgeByName(path, purpose, refused, name, judged))
        return judged;
    // A link is deleted and not recycled, since the shell could follow it to its target.
    if (name.link)
        return GuardedDeleteFile(path, purpose, refused);
    if (name.folder)
    {
        // Collected apart from the caller's list, so that the items kept in this folder can be
        // told from refusals gathered earlier.
        RefusedItems below;
        if (!EveryItemBelowAllowed(name.path, purpose, &below))
        {
            // Recycled around what must stay: the folder keeps it.
            for (const auto& item : below.Items())
            {
                GuardAnswer kept;
                kept.allowed = false;
                kept.reason = item.second;
                if (refused)
                    refused->Add(item.first, kept);
            }
            // Only direct children that were refused themselves are skipped. With keep.dll and
            // sub\keep2.dll refused, keep.dll is passed over, while sub is entered by the
            // recursion and recycled around keep2.dll.
            ForEachChild(name.path, [&](const std::wstring& child, const WIN32_FIND_DATAW&) {
                bool listed = false;
                for (const auto& item : below.Items())
                    listed = listed || Equals(item.first, child);
                if (!listed)
                    GuardedRecycle(child, purpose, nullptr);
            });
            // Goes only if nothing was left inside; otherwise the system refuses and the folder
            // stays with what it keeps.
            GuardedDeleteFile(name.path, purpose, nullptr);
            return Outcome(PathExists(name.path) ? ActResult::Failed : ActResult::Done, ERROR_DIR_NOT_EMPTY);
        }
    }
    std::wstring from = name.path;
    // The shell reads a list of names that ends with an empty one, so a single terminator would
    // let it read on past the path.
    from.append(2, L'\0');
    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    // FOF_ALLOWUNDO is what sends the item to the Recycle Bin; the other flags keep windows and
    // questions away.
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_ALLOWUNDO;
    // Allowed above: ownership may be taken when access is denied.
    const int result = ShellOperationTakingOwnership(&operation);
    // The shell answers success for some failures: the path tells.
    if (!PathExists(name.path))
        return Outcome(ActResult::Done);
    // When the shell reported 0 but the item is still there, access denied is given, so that a
    // failure does not carry error 0.
    return Outcome(ActResult::Failed, result ? static_cast<DWORD>(result) : ERROR_ACCESS_DENIED);
}

// Tells whether someone else could put another object at this path before a delete by name
// happens. Each level is checked up to the root, since swapping a parent folder changes what the
// whole path leads to.
bool OthersCouldReplace(const std::wstring& path)
{
    const ACCESS_MASK add = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
    const ACCESS_MASK takeOver = WRITE_DAC | WRITE_OWNER;
    std::wstring item = path;
    ACCESS_MASK itemRights = OthersRights(item);
    for (std::wstring parent = ParentOf(item); !parent.empty() && !Equals(parent, item);
         item = parent, parent = ParentOf(parent))
    {
        const ACCESS_MASK parentRights = OthersRights(parent);
        const bool mayRemove = (itemRights & DELETE) || (parentRights & FILE_DELETE_CHILD);
        if ((itemRights & takeOver) || (parentRights & takeOver) || ((parentRights & add) && mayRemove))
            return true;
        // One step up, this parent is the item, so its rights are not read twice.
        itemRights = parentRights;
    }
    return false;
}

ActOutcome GuardedScheduleAtRestart(const std::wstring& path, DeletionPurpose purpose, RefusedItems* refused)
{
    ResolvedName name;
    ActOutcome judged;
    if (!JudgeByName(path, purpose, refused, name, judged))
        return judged;
    // The system's restart delete works by name and does not ask the guard. It is used only where
    // others cannot change what the name leads to by then.
    if (OthersCouldReplace(name.path))
    {
#if KAJU_HELPER_BUILD
        return Outcome(ActResult::Failed, ERROR_ACCESS_DENIED);
#else
        // Kept for RunDeferredDeletes, which judges the item again when it acts. Deferred tells
        // the caller that the item waits in the settings.
        std::vector<std::wstring> names{name.path};
        std::vector<DWORD> data{purpose == DeletionPurpose::Found ? 0u : 1u};
        return WriteSettingValues(kDeferredSection, names, data) ? Outcome(ActResult::Deferred)
                                                                : Outcome(ActResult::Failed, GetLastError());
#endif
    }
    // No new name means delete. Done here says that the delete is registered; the item is still in
    // place until the restart.
    if (MoveFileExW(name.path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        return Outcome(ActResult::Done);
    return Outcome(ActResult::Failed, GetLastError());
}

int RunDeferredDeletes()
{
#if KAJU_HELPER_BUILD
    return 0;
#else
    std::vector<std::wstring> names;
    std::vector<DWORD> data;
    if (!ReadSettingValues(kDeferredSection, names, data))
        return 0;
    // Deepest first: a folder's items sort after it.
    std::vector<size_t> order;
    // Only entries that have both a name and a purpose are taken.
    for (size_t i = 0; i < names.size() && i < data.size(); ++i)
        order.push_back(i);
    // A path sorts before anything that extends it, so the descending order puts "c:\a\b" ahead of
    // "c:\a" and a folder is tried once its listed items are gone.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return Lower(names[a]) > Lower(names[b]); });
    int deleted = 0;
    for (size_t i : order)
    {
        // Any number other than 1 falls back to the stricter rules for found items.
        const DeletionPurpose purpose = data[i] == 1 ? DeletionPurpose::Chosen : DeletionPurpose::Found;
        const DWORD attributes = GetFileAttributesW(names[i].c_str());
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                            !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
        // The folder is removed without its content: whatever was put into it since it was
        // scheduled was never part of the request, and makes the removal fail.
        const ActOutcome outcome = folder ? GuardedRemoveFolder(names[i], purpose, nullptr, false)
                                          : GuardedDeleteFile(names[i], purpose, nullptr);
        if (outcome.result == ActResult::Done)
            ++deleted;
        // A failed item keeps its entry for another try. Deleted, absent and refused ones are
        // dropped, though only the deleted are counted.
        if (outcome.result != ActResult::Failed)
            DeleteSettingValues(kDeferredSection, names[i].c_str());
    }
    return deleted;
#endif
}

HANDLE GuardedOpenForOverwrite(const std::wstring& path, DeletionPurpose purpose, RefusedItems* refused,
                               ActOutcome& outcome)
{
    ResolvedName name;
    // Ownership is not taken for an overwrite. The name is asked for so that links and folders can
    // be told apart below.
    HANDLE handle = OpenJudged(path, kDeleteAccess | GENERIC_WRITE | SYNCHRONIZE, purpose, refused, false, outcome,
                               &name);
    if (handle == INVALID_HANDLE_VALUE)
        return handle;
    if (name.link || name.folder)
    {
        CloseHandle(handle);
        GuardAnswer answer;
        answer.allowed = false;
        answer.reason = name.link ? L"a link: overwriting it would write to what it leads to" : L"a folder";
        outcome = Refused(path, answer, refused);
        return INVALID_HANDLE_VALUE;
    }
    // The caller now owns the handle and closes it; its rights also cover renaming and deleting,
    // so those can follow on the same judged object.
    return handle;
}

// Needs a handle opened with DELETE and a full path, as no root folder is given to resolve a
// relative one.
bool RenameOpened(HANDLE handle, const std::wstring& newPath)
{
    // The structure already holds one character, which leaves room for the terminator. For
    // "C:\b.txt", 8 characters, 16 bytes are added, and FileNameLength is 16: bytes, without the
    // terminator.
    const size_t bytes = sizeof(FILE_RENAME_INFO) + newPath.size() * sizeof(wchar_t);
    std::vector<BYTE> buffer(bytes, 0);
    FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    // A file already at the new name makes the rename fail and is not overwritten.
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(newPath.size() * sizeof(wchar_t));
    memcpy(rename->FileName, newPath.c_str(), newPath.size() * sizeof(wchar_t));
    return SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(bytes)) != FALSE;
}

ActOutcome GuardedMove(const std::wstring& from, const std::wstring& to, DeletionPurpose purpose,
                       RefusedItems* refused)
{
    std::wstring problem;
    // The target is spelled out first, so an unusable name is refused before the source is opened.
    const std::wstring target = SpellName(to, problem);
    if (target.empty())
        return Refused(to, Refuse(problem), refused);
    ActOutcome outcome;
    ResolvedName name;
    HANDLE handle = OpenJudged(from, kDeleteAccess, purpose, refused, false, outcome, &name);
    if (handle == INVALID_HANDLE_VALUE)
        return outcome;
    // The rename goes through the judged handle, so what moves is the object the guard allowed. A
    // target on another volume fails, because a rename does not copy.
    outcome = RenameOpened(handle, target) ? Outcome(ActResult::Done) : Outcome(ActResult::Failed, GetLastError());
    CloseHandle(handle);
    return outcome;
}
