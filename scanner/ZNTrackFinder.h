// ZNTrackFinder: the leftover-scan engine. Given one program that has just
// been uninstalled (its names, registry key, folders and flags) and a scan
// mode, it searches the registry and the file system for what the program left
// behind: keys and values go to ResultTree, files and folders to FoundPaths.
//
// KajuUninHelper's engine runs the stages of a mode on worker threads and
// joins them in start order; KajuUnin's runs them one after the other on the
// scan thread. Setting CompletionEvent while a scan runs is the stop request:
// the registry and folder walks poll it and end early.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/deletion/DeletionGuard.h"
#include "scanner/SearchNames.h"

class CRegistry;
class ZNRegTree;
struct UninstallJob;
struct FoundRegData;
using FoundRegList = std::vector<FoundRegData*>;

// Scan modes.
enum : int
{
    SCAN_MODE_SAFE = 0,
    SCAN_MODE_MODERATE = 1,
    SCAN_MODE_ADVANCED = 2,
};

// The known-folder table's rows (KF_...) and the protected-folder rules
// themselves live with the deletion guard.

// Registry views recorded in the result tree.
enum : LONG
{
    REG_VIEW_NOT_SET = 0,
    REG_VIEW_32 = 1,
    REG_VIEW_64 = 2,
};

// Buffer of the tree paths that the registry walks extend and cut back.
constexpr size_t TreePathChars = 65536;
// Folder walks and other path work.
constexpr size_t ScanPathChars = 4096;

// Where a registry walk starts and what it matches (arguments 7 to 14 of the
// walk): the same for every level of one walk, except depth and maximum hits.
struct RegistrySearch
{
    const NameList* skippedSubkeys = nullptr;
    BOOL view64 = FALSE;
    int depth = -1;
    int maxHits = -1;
    BOOL matchKeyNames = FALSE;
    BOOL matchValueNames = FALSE;
    BOOL matchValueData = FALSE;
    int exact = 0;
    // Below the start key's own subkeys (the vendors' level), a key named by
    // common words alone (Microsoft\Windows, Microsoft\Windows NT) is not
    // entered: what lies below it is Windows' or a suite's, even when it
    // carries the program's name. WOW6432Node is no level.
    BOOL skipGenericLevels = FALSE;
};

class ZNTrackFinder
{
public:
    ZNTrackFinder();
    ~ZNTrackFinder();
    ZNTrackFinder(const ZNTrackFinder&) = delete;
    ZNTrackFinder& operator=(const ZNTrackFinder&) = delete;

    // --- Starting and stopping -------------------------------------------------
    // Stops a running scan, clears CompletionEvent and starts ScanThread on Run.
    BOOL StartScan();
    // The stop request: sets CompletionEvent, waits for ScanThread and closes it.
    void StopScan();
    // TRUE when CompletionEvent is set (the scan ended or is being stopped);
    // the answer may be up to kStopPollMs old.
    BOOL IsStopRequested() const;
    // The next IsStopRequested asks the event again.
    void ForgetStopAnswer();

    // One complete scan (runs on ScanThread), then sets CompletionEvent.
    DWORD Run();
    // The start of every mode: the special cases, then the search names.
    void PrepareSearchNames();
    void ScanSafe();
    void ScanModerate();
    void ScanAdvanced();
    void PruneGenericKeys();

    // --- Search names ----------------------------------------------------------
    BOOL AddSearchName(LPCWSTR text, int allowShort);
    void BuildSearchNames();

    // --- Protected folders -----------------------------------------------------
    BOOL IsFolderAllowed(LPCWSTR path) const;
    BOOL IsFolderOfOtherProgram(LPCWSTR path) const;
    void ExpandFolderToAllDrives(const std::wstring& folder, NameList& out) const;
    void InitKnownFolders();

    // --- Found folders and paths -----------------------------------------------
    void AddProgramFolder(LPCWSTR folder);
    BOOL AddFoundPath(LPCWSTR path, BOOL check);
    // TRUE when the path (any case, with or without a closing backslash) is
    // already one of FoundPaths.
    BOOL IsFoundPath(LPCWSTR path);
    void KeepFoundPaths(NameList& paths);
    void AppendFoundPaths(const NameList& paths);
    void GetProgramFolders(NameList& out);
    // Copies of the shared lists, taken under ResultLock.
    NameList CopyProgramFolders();
    NameList CopyProgramFolderSpellings();
    void ListFolderTree(LPCWSTR folder, NameList& out) const;

    // --- Registry search and hit recording -------------------------------------
    BOOL SearchRegistry(HKEY root, LPCWSTR subKey, wchar_t* treePath, const NameList& names,
                        ZNRegTree* tree, int& hits, const RegistrySearch& search);
    BOOL SearchRegistryToList(HKEY root, LPCWSTR subKey, wchar_t* treePath, const NameList& names,
                              FoundRegList* list, int& hits, const RegistrySearch& search,
                              BOOL noDataMatch);
    BOOL SearchRegistryAsUser(HKEY root, LPCWSTR subKey, wchar_t* treePath, const NameList& names,
                              ZNRegTree* tree, int& hits, const RegistrySearch& search);
    BOOL SearchRegistryToListAsUser(HKEY root, LPCWSTR subKey, wchar_t* treePath,
                                    const NameList& names, FoundRegList* list, int& hits,
                                    const RegistrySearch& search, BOOL noDataMatch);
    // Opens HKEY_USERS\<session user's SID> for reading in userKey and
    // rewrites the tree path to name it; FALSE, logged, when the SID is
    // unknown or the key does not open. TRUE with no open key when the
    // rewritten path would not fit. The AsUser walks then search nothing.
    BOOL RedirectToSessionUserHive(wchar_t* treePath, size_t treePathChars, CRegistry& userKey,
                                   LPCWSTR subKey);
    // Keys below the start whose path holds requiredCount of the words as
    // whole components; plainPath starts with the searched path below root.
    BOOL SearchRegistryWordPath(HKEY root, LPCWSTR subKey, wchar_t* treePath, wchar_t* plainPath,
                                const NameList& words, ZNRegTree* tree, int& hits, int requiredCount,
                                const NameList* skippedSubkeys, BOOL view64, int depth, int maxHits);
    BOOL ScanSoftwarePassportKey(wchar_t* treePath, BOOL view64);
    // Records a found key: the node of the path, with its view, in state 1.
    void MarkFoundKey(const std::wstring& treePath, LONG view);

    // --- Stages ------------------------------------------------------------------
    void ScanCommonRegistryAreas();
    void ScanSharedDllCounts(HKEY root, LPCWSTR subKey, LPCWSTR treePath, const NameList& folders,
                             BOOL view64, LONG view);
    // Stages whose searches are filled in by later work; they keep the order
    // of every mode in place.
    void ApplySpecialCases();
    BOOL ApplyRegistrySpecialCases();
    void AddVendorFolderLeftovers(std::wstring& folder);
    // The install-folder step of BuildSearchNames for one folder.
    void AddInstallFolderNames(std::wstring& folder);
    // The first folder directly below commonFiles whose whole name is the
    // vendor's, or one of the search names, as whole words ("Contoso" for
    // "Contoso Systems", never "System"); a folder of Windows never is.
    void FindVendorCommonFilesFolder(const std::wstring& commonFiles, const std::wstring& vendor, NameList& out);
    BOOL ScanSoftwareKeys();
    BOOL ScanSoftwareKeysByDisplayWords();
    BOOL ScanSoftwareKeysByKeyNameWords();
    BOOL ScanInstallerData();
    void ScanClasses();
    void ScanInstallerRegistration();
    void ScanSoftwareAreas();
    void ScanServices(const LONG* view);
    void ScanFileSystem(const NameList& names);
    void CheckPinnedTaskbar(BOOL matchProgramFolders);
    BOOL FindNamedEntries(LPCWSTR folder, const NameList& names, BOOL matchFolders, NameList* out,
                          BOOL recurse, BOOL exact, int depth, BOOL stopAtFirst);

    // --- Windows Installer data, class registrations, software areas, services ---
    // Cached package, source hash, package cache and the product's component
    // folders; FALSE when the product code is not a GUID.
    BOOL ScanInstallerFiles();
    // TRUE when SharedDlls counts the file more than once.
    BOOL IsSharedDllCounted(LPCWSTR path) const;
    // The product code from the Installer's UserData products (by display
    // name or install location) or components (by key path).
    BOOL FindProductCodeInUserData(const NameList& folderSpellings, LPCWSTR displayName);
    BOOL FindProductCodeInComponents(const NameList& folderSpellings);
    struct ComponentSliceJob;
    BOOL ScanComponentSlice(ComponentSliceJob& job);
    BOOL IsRegisteredProduct(LPCWSTR packedCode);
    // TRUE when the product (braced code) still has an Uninstall entry for
    // the machine or the session user.
    BOOL IsProductStillListed(LPCWSTR productCode);
    BOOL ReadProductUninstallEntry(LPCWSTR productCode, UninstallJob& job);
    // KajuUnin: components of the product seen by ScanInstallerFiles.
    NameList InstallerComponentCodes;
    // Component lists above this many keys are walked on three threads.
    static constexpr DWORD ComponentsPerWalker = 50000;

    // --- File-system searches and result refinement -------------------------------
    // Folder searches of the file-system stage, the vendor-folder and
    // parent-folder rules that widen a find, and the per-program rules.
    void FindFirstNamedSubfolder(LPCWSTR folder, const NameList& names, NameList& out, const NameList* excluded,
                                 int depth, BOOL takeAll);
    BOOL FindShortcutsIntoProgramFolders(LPCWSTR folder, const NameList& programFolders,
                                         const std::wstring& commonFiles, const std::wstring& programFiles,
                                         const std::wstring& commonFilesX86, const std::wstring& programFilesX86,
                                         NameList& out);
    BOOL FindShortcutsToInstallFolder(LPCWSTR folder, NameList& out);
    // Explorer's per-user choices for the ProgIDs that the class hits name.
    void ScanFileAssociations(FoundRegList& classHits, LONG view, REGSAM access);
    BOOL PromoteSingleChildKeys(LPCWSTR treePath, const NameList* excluded);
    BOOL AddParentIfOnlyLeftovers(LPCWSTR path);
    BOOL AreAllEntriesFound(LPCWSTR folder);
    using FolderRule = std::pair<std::wstring, BOOL>;  // folder, add its parent when only leftovers remain
    BOOL GetPerProgramFolders(const std::wstring& displayName, std::vector<FolderRule>& folders,
                                   NameList& files);
    // Pieces of the file-system stage: the nested-name folder below a base,
    // and the Advanced mode's Tasks and per-program folders.
    void ApplyNestedNameRule(const std::wstring& base);
    // The word-path search of SOFTWARE shared by the two word stages.
    BOOL ScanSoftwareKeysByWords(const NameList& words);
    void ScanAdvancedFileSystemPlaces(const NameList& names);
    // The display names of the installed programs other than this one.
    NameList OtherInstalledProgramNames();
    // TRUE when the entry name (a file without its extension) names one of
    // the other programs and not this one.
    BOOL IsOtherProgramEntry(LPCWSTR name, const NameList& others) const;
    // Takes out of found each folder that holds another installed program's
    // entries, and offers only this program's entries in it instead.
    void SetAsideSharedFolders(NameList& found);

    // --- Fields --------------------------------------------------------------------
    HANDLE CompletionEvent = nullptr;
    HANDLE InstallerStageEvents[2] = {nullptr, nullptr};
    HANDLE InstallerStageThreads[2] = {nullptr, nullptr};
    HANDLE ScanThread = nullptr;
    int ScanMode = SCAN_MODE_MODERATE;
    NameList SearchNames;
    NameList ProgramFolders;
    NameList ProgramFolderSpellings;
    std::wstring KnownFolders[KF_COUNT];
    NameList DriveLetters;
    // 64-bit Windows: the native program files and common files folders,
    // protected like the ones the shell names (empty on 32-bit Windows).
    std::wstring NativeProgramFiles;
    std::wstring NativeCommonFiles;
    BOOL WindowsFolderAllowed = FALSE;
    BOOL IsBrowser = FALSE;
    BOOL IsSessionUser = TRUE;
    std::wstring DisplayName;
    // A forced uninstall's names and folders when it has more than one of
    // each (caller-owned, may be null): used instead of DisplayName and
    // InstallFolder, the first entries taking their place.
    const NameList* NamesList = nullptr;
    const NameList* FoldersList = nullptr;
    std::wstring UninstallCommand;
    std::wstring UninstallKeyName;
    std::wstring InstallFolder;
    std::wstring InstallerKeyName;
    std::wstring IconBaseName;
    std::wstring IconFolder;
    BOOL IsWindowsInstaller = TRUE;
    BOOL Is64Bit = FALSE;
    ZNRegTree* ResultTree = nullptr;
    NameList FoundPaths;
    std::wstring ShortDisplayName;
    BOOL IsWindowsApp = FALSE;
    BOOL IsWindowsAppPackage = FALSE;
    // KajuUnin: the Windows-app leftover stage that runs instead of a mode
    // when IsWindowsApp is set.
    void (*WindowsAppStage)(ZNTrackFinder& finder) = nullptr;
    // Diagnostics: told "start <stage>" and "join <stage>" (KajuUnin: "run
    // <stage>") as the mode procedures start and join their stages.
    std::function<void(const std::wstring& event)> StageTrace;
    mutable CRITICAL_SECTION ResultLock;

private:
    static constexpr DWORD kStopPollMs = 2;
    mutable std::atomic<DWORD> m_lastStopPoll{0};
    mutable std::atomic<bool> m_stopSeen{false};

    // Runs the stages: KajuUninHelper starts each on a worker thread and joins
    // them in start order; KajuUnin runs them in sequence on this thread.
    struct Stage
    {
        const wchar_t* name;
        std::function<void()> run;
    };
    void RunStages(std::vector<Stage>& stages);
    void Trace(const wchar_t* event, const wchar_t* stage);
    void RunKnownFolderSearches();
    void FindProgramFolderUnder(const std::wstring& base, const int (*variants)[4], size_t count);
    BOOL FolderMeetsProtectedRule(const std::wstring& path) const;
    // The protected-folder inputs that come from the system (the exclusion
    // list, the Downloads folder), read once per scan rather than per path.
    struct ProtectedInputs;
    std::shared_ptr<const ProtectedInputs> ProtectedInputsForScan() const;
    mutable std::shared_ptr<const ProtectedInputs> m_protectedInputs;
    NameList m_otherProgramNames;
    bool m_otherProgramsRead = false;
    // The folded form of every entry of FoundPaths, so that a path is tested
    // and recorded once however many stages find it. Entries that reach
    // FoundPaths directly are indexed on the next look-up.
    std::unordered_set<std::wstring> m_foundIndex;
    size_t m_foundIndexed = 0;
    bool IsFoundLocked(const std::wstring& folded);
    // The normalised form of each entry that ListFolderTree listed: its
    // folder normalised once, the entry's name (as the walk read it) added.
    // An entry found there exists and needs no disk call to be tested.
    mutable std::unordered_map<std::wstring, std::wstring> m_walkedForms;
    std::wstring WalkedFolderForm(const std::wstring& folder) const;
    bool WalkedFormOf(const std::wstring& path, std::wstring& form) const;
    std::wstring SessionUserSid() const;
    void RecordHitsAsFoundKeys(FoundRegList& hits, const NameList& skippedPaths, LONG view);
    struct WalkContext;
    BOOL WalkRegistry(const WalkContext& walk, HKEY root, LPCWSTR subKey, wchar_t* treePath, int depth,
                      int remaining, BOOL noDataMatch);
    void RecordValue(const WalkContext& walk, LPCWSTR keyName, const wchar_t* treePath, LPCWSTR valueName,
                     DWORD type, const BYTE* data, DWORD size);
    template <typename Walk>
    BOOL WalkAsUser(HKEY root, LPCWSTR subKey, wchar_t* treePath, Walk walk);
};

// One registry hit collected into a hit list.
struct FoundRegData
{
    std::wstring KeyName;
    std::wstring KeyPath;
    std::wstring ValueName;
    LONG Type = 0;
    std::vector<BYTE> Data;
    LONG DataSize = 0;
};

void FreeFoundRegList(FoundRegList& list);

// Appends each non-empty string of REG_MULTI_SZ data to the list.
void AppendMultiStringEntries(const wchar_t* data, DWORD byteCount, NameList& out);
// Cuts the last backslash and what follows (one trailing backslash first).
void RemoveLastPathComponent(wchar_t* path);
// TRUE when the first or second backslash component is exactly "HKEY_USERS".
BOOL IsHkeyUsersPath(LPCWSTR path);
// Small path and list helpers of the file-system and class stages.
// TRUE when either text is empty or the folder has a subfolder (not a
// reparse point) of that name, without regard to case.
BOOL FolderHasSubfolderNamed(const std::wstring& folder, const std::wstring& name);
// The folder below base whose levels are the words of the name ("Vendor App
// Suite" -> base\Vendor\App Suite\), when at least two words and one level
// before the last word match existing folders.
BOOL BuildNestedNameFolder(LPCWSTR base, LPCWSTR name, std::wstring& out);
void AddTrailingBackslashes(NameList& entries);
BOOL IsNotInListNoCase(const NameList& entries, LPCWSTR text);
// "Luminar Neo": the catalog folder in each of the user's media folders.
BOOL GetLuminarNeoCatalogFolders(const std::wstring& displayName, NameList& out);

// Holds ResultLock for its scope.
class ResultLockGuard
{
public:
    explicit ResultLockGuard(const ZNTrackFinder& finder) : m_lock(finder.ResultLock)
    {
        EnterCriticalSection(&m_lock);
    }
    ~ResultLockGuard() { LeaveCriticalSection(&m_lock); }
    ResultLockGuard(const ResultLockGuard&) = delete;
    ResultLockGuard& operator=(const ResultLockGuard&) = delete;

private:
    CRITICAL_SECTION& m_lock;
};
