/*
 * Drives one leftover scan from start to finish. StartScan launches a thread on Run, which picks
 * the stages for ScanMode, prunes generic registry keys from the result and finally sets
 * CompletionEvent. Each mode prepares the search names first, then hands its stages to RunStages,
 * which returns only when all of them are done. CompletionEvent means both "finished" and "please
 * stop", so StartScan has to clear it before a new run. ResultTree and the lists filled by the
 * stages are shared, with ResultLock as their guard.
 */
#include "scanner/ZNTrackFinder.h"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <memory>

#include "scanner/ScanDeps.h"
#include "scanner/ZNRegTree.h"

namespace {

// The thread holds a bare pointer to the finder, which must outlive it; the destructor ensures
// this by waiting for ScanThread in StopScan.
DWORD WINAPI ScanThreadProc(LPVOID param)
{
    return static_cast<ZNTrackFinder*>(param)->Run();
}

#if KAJU_HELPER_BUILD
// A stage worker: runs one stage from its argument pack and frees the pack.
DWORD WINAPI StageWorker(LPVOID param)
{
    // The worker owns the pack from here, so the starter must not touch or free it once the thread
    // exists.
    std::unique_ptr<std::function<void()>> stage(static_cast<std::function<void()>*>(param));
    (*stage)();
    return 0;
}
#endif

void CloseAndClear(HANDLE& handle)
{
    if (handle)
        CloseHandle(handle);
    handle = nullptr;
}

// Variants of the known-folder searches: recurse, exact, depth, stopAtFirst.
const int kProgramFilesVariants[][4] = {{0, 1, -1, 1}, {0, 0, -1, 1}, {1, 1, -1, 1}, {1, 0, -1, 1}};
// Rows are tried from top to bottom until one finds something. Here an exact match at up to depth
// 3 comes first, and the looser match runs only if that finds nothing.
const int kAppDataVariants[][4] = {{1, 1, 3, 0}, {1, 0, 3, 0}};
const int kCommonFolderVariants[][4] = {{0, 1, -1, 1}, {1, 1, -1, 1}, {1, 0, -1, 1}};

} // namespace

ZNTrackFinder::ZNTrackFinder()
{
    InitializeCriticalSection(&ResultLock);
    // Manual reset keeps the event signalled for every walk that polls it and every thread that
    // waits, until StartScan resets it.
    CompletionEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    InstallerStageEvents[0] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    InstallerStageEvents[1] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ForgetStopAnswer();
    ResultTree = new ZNRegTree();
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    InitKnownFolders();
    // CoUninitialize must pair only with a successful call. S_FALSE (already initialised) counts
    // as success, while RPC_E_CHANGED_MODE is a failure and leaves nothing to undo.
    if (SUCCEEDED(com))
        CoUninitialize();
    BOOL sessionUser = TRUE;
    // When the query fails, IsSessionUser keeps its default of TRUE.
    if (scandeps::IsProcessRunAsSessionUser(sessionUser))
        IsSessionUser = sessionUser;
}

ZNTrackFinder::~ZNTrackFinder()
{
    // Threads are ended before anything they use goes away: first the scan thread, then the
    // installer threads, and only then the events, the tree and the lock.
    StopScan();
    for (HANDLE& thread : InstallerStageThreads)
    {
        if (thread)
            WaitForSingleObject(thread, INFINITE);
        CloseAndClear(thread);
    }
    CloseAndClear(CompletionEvent);
    CloseAndClear(InstallerStageEvents[0]);
    CloseAndClear(InstallerStageEvents[1]);
    delete ResultTree;
    ResultTree = nullptr;
    DeleteCriticalSection(&ResultLock);
}

BOOL ZNTrackFinder::StartScan()
{
    StopScan();
    // StopScan leaves the event set even when no scan was running; without this reset the new scan
    // would see a stop request at once.
    ResetEvent(CompletionEvent);
    ForgetStopAnswer();
    // Created suspended so that ScanThread already holds the handle before Run executes its first
    // line.
    ScanThread = CreateThread(nullptr, 0, ScanThreadProc, this, CREATE_SUSPENDED, nullptr);
    if (!ScanThread)
    {
        // No thread will ever signal completion now, so it is done here; otherwise anyone waiting
        // on the event would hang.
        SetEvent(CompletionEvent);
        return FALSE;
    }
    ResumeThread(ScanThread);
    return TRUE;
}

void ZNTrackFinder::StopScan()
{
    if (CompletionEvent)
        SetEvent(CompletionEvent);
    // Drops a cached "no stop", so the next poll sees the event just set.
    ForgetStopAnswer();
    if (ScanThread)
    {
        // Waits without a limit, so this must not be called on the scan thread itself, which would
        // wait for its own end.
        WaitForSingleObject(ScanThread, INFINITE);
        CloseAndClear(ScanThread);
    }
}

BOOL ZNTrackFinder::IsStopRequested() const
{
    // The walks ask before every key and value; asking the event each time
    // would double the calls into the system that a registry walk makes. The
    // answer is reused for a couple of milliseconds instead.
    const DWORD now = GetTickCount();
    // The unsigned subtraction stays right when the tick count wraps: a last poll at 0xFFFFFFFF
    // and a present tick of 1 give 2, which is not below kStopPollMs, so the event is asked.
    if (now - m_lastStopPoll.load(std::memory_order_relaxed) < kStopPollMs)
        return m_stopSeen.load(std::memory_order_relaxed);
    const bool stop = WaitForSingleObject(CompletionEvent, 0) == WAIT_OBJECT_0;
    m_stopSeen.store(stop, std::memory_order_relaxed);
    m_lastStopPoll.store(now, std::memory_order_relaxed);
    return stop;
}

void ZNTrackFinder::ForgetStopAnswer()
{
    // Dates the last poll exactly kStopPollMs back; the difference is then at least 2 and fails
    // the "less than" test.
    m_lastStopPoll.store(GetTickCount() - kStopPollMs, std::memory_order_relaxed);
}

DWORD ZNTrackFinder::Run()
{
    {
        // The protected-folder inputs are read afresh for each scan.
        ResultLockGuard lock(*this);
        // The lock covers only this inner block. Held any longer, it would block a stage worker
        // needing it while this thread waits to join that worker.
        m_protectedInputs.reset();
        m_otherProgramsRead = false;
    }
    if (_wcsicmp(DisplayName.c_str(), L"Google Chrome") == 0 ||
        DisplayName.find(L"Mozilla Firefox") != std::wstring::npos || DisplayName.find(L"Opera") != std::wstring::npos)
        IsBrowser = TRUE;
    bool prune = true;
    if (IsWindowsApp)
    {
#if !KAJU_HELPER_BUILD
        if (WindowsAppStage)
            WindowsAppStage(*this);
        // The Windows-app stage replaces the modes, and its results are not pruned.
        prune = false;
#endif
    }
    else if (ScanMode == SCAN_MODE_SAFE)
        ScanSafe();
    else if (ScanMode == SCAN_MODE_MODERATE)
        ScanModerate();
    else if (ScanMode == SCAN_MODE_ADVANCED)
        ScanAdvanced();
    if (prune)
    {
        Trace(L"run", L"Prune");
        PruneGenericKeys();
    }
    // Set last, after pruning, so whoever waits on the event finds the final tree.
    SetEvent(CompletionEvent);
    return 0;
}

void ZNTrackFinder::Trace(const wchar_t* event, const wchar_t* stage)
{
    if (StageTrace)
        StageTrace(std::wstring(event) + L" " + stage);
}

void ZNTrackFinder::RunStages(std::vector<Stage>& stages)
{
#if KAJU_HELPER_BUILD
    std::vector<std::pair<HANDLE, const wchar_t*>> workers;
    for (auto& stage : stages)
    {
        Trace(L"start", stage.name);
        // Each worker gets its own heap copy of the stage function.
        auto* pack = new std::function<void()>(stage.run);
        HANDLE worker = CreateThread(nullptr, 0, StageWorker, pack, 0, nullptr);
        if (!worker)
        {
            // No thread to spare: the stage runs here instead, so its
            // results are not lost.
            scandeps::LogError(L"ZNTrackFinder", __LINE__, L"Last Error %d", GetLastError());
            // Running the worker procedure directly also frees the pack, just as a thread would.
            StageWorker(pack);
            continue;
        }
        workers.push_back({worker, stage.name});
    }
    // Joining every worker before returning lets stage lambdas capture the caller's locals by
    // reference.
    for (auto& worker : workers)
    {
        WaitForSingleObject(worker.first, INFINITE);
        CloseHandle(worker.first);
        Trace(L"join", worker.second);
    }
#else
    for (auto& stage : stages)
    {
        Trace(L"run", stage.name);
        stage.run();
    }
#endif
}

void ZNTrackFinder::PrepareSearchNames()
{
    Trace(L"run", L"SpecialCases");
    ApplySpecialCases();
    Trace(L"run", L"SearchNames");
    BuildSearchNames();
}

void ZNTrackFinder::ScanSafe()
{
    PrepareSearchNames();
    std::vector<Stage> stages = {
        {L"CommonRegistryAreas", [this] { ScanCommonRegistryAreas(); }},
        {L"SoftwareKeys", [this] { ScanSoftwareKeys(); }},
    };
    RunStages(stages);
#if !KAJU_HELPER_BUILD
    Trace(L"run", L"InstallFolder");
    if (!InstallFolder.empty() && IsFolderAllowed(InstallFolder.c_str()) &&
        !IsFolderOfOtherProgram(InstallFolder.c_str()))
    {
        NameList content;
        ListFolderTree(InstallFolder.c_str(), content);
        if (!content.empty())
            AppendFoundPaths(content);
    }
#endif
}

void ZNTrackFinder::ScanModerate()
{
    PrepareSearchNames();
    Trace(L"run", L"InstallerData");
    ScanInstallerData();
    std::vector<Stage> stages = {
        {L"CommonRegistryAreas", [this] { ScanCommonRegistryAreas(); }},
        {L"Classes", [this] { ScanClasses(); }},
        {L"InstallerRegistration", [this] { ScanInstallerRegistration(); }},
        {L"SoftwareKeyChain",
         [this] {
             // The steps form a fallback chain, each running only when the one before returned
             // FALSE. They share one stage because separate stages could run at the same time.
             if (!ScanSoftwareKeys() && !ScanSoftwareKeysByDisplayWords())
                 ScanSoftwareKeysByKeyNameWords();
         }},
        {L"FileSystem", [this] { ScanFileSystem(SearchNames); }},
    };
    RunStages(stages);
#if KAJU_HELPER_BUILD
    Trace(L"run", L"PinnedTaskbar");
    // Runs after the join, so it comes after the file-system stage; Advanced mode makes it a stage
    // of its own and passes TRUE.
    CheckPinnedTaskbar(FALSE);
#endif
}

void ZNTrackFinder::ScanAdvanced()
{
    PrepareSearchNames();
    // The known folders are searched only when no program folder is known yet.
    if (CopyProgramFolders().empty())
        RunKnownFolderSearches();
    Trace(L"run", L"InstallerData");
    ScanInstallerData();
    // The services stage captures this by reference, which holds because RunStages returns only
    // after that stage has ended.
    const LONG servicesView = Is64Bit ? REG_VIEW_64 : REG_VIEW_32;
    std::vector<Stage> stages = {
        {L"CommonRegistryAreas", [this] { ScanCommonRegistryAreas(); }},
        {L"Classes", [this] { ScanClasses(); }},
        {L"InstallerRegistration", [this] { ScanInstallerRegistration(); }},
        {L"SoftwareAreas", [this] { ScanSoftwareAreas(); }},
        {L"Services", [this, &servicesView] { ScanServices(&servicesView); }},
        {L"FileSystem", [this] { ScanFileSystem(SearchNames); }},
    };
#if KAJU_HELPER_BUILD
    stages.push_back({L"PinnedTaskbar", [this] { CheckPinnedTaskbar(TRUE); }});
#endif
    RunStages(stages);
}

void ZNTrackFinder::FindProgramFolderUnder(const std::wstring& base, const int (*variants)[4], size_t count)
{
    if (base.empty())
        return;
    for (size_t i = 0; i < count; ++i)
    {
        NameList found;
        FindNamedEntries(base.c_str(), SearchNames, TRUE, &found, variants[i][0], variants[i][1], variants[i][2],
                         variants[i][3]);
        if (found.empty())
            continue;
        for (const std::wstring& folder : found)
            AddProgramFolder(folder.c_str());
        // The first variant with a hit ends the search, so looser variants cannot add weaker
        // matches to it.
        return;
    }
}

void ZNTrackFinder::RunKnownFolderSearches()
{
    std::vector<Stage> workers = {
        {L"FolderProgramFiles",
         [this] {
             wchar_t programFiles[ScanPathChars] = L"";
             if (!SearchNames.empty() && scandeps::GetShellFolderPath(CSIDL_PROGRAM_FILES, programFiles))
                 FindProgramFolderUnder(programFiles, kProgramFilesVariants, 4);
         }},
        {L"FolderProgramFilesX86",
         [this] {
             if (!SearchNames.empty())
                 FindProgramFolderUnder(KnownFolders[KF_PROGRAM_FILES_X86], kProgramFilesVariants, 4);
         }},
        {L"FolderLocalAppData", [this] { FindProgramFolderUnder(KnownFolders[KF_LOCAL_APPDATA], kAppDataVariants, 2); }},
        {L"FolderAppData", [this] { FindProgramFolderUnder(KnownFolders[KF_APPDATA], kAppDataVariants, 2); }},
        {L"FolderCommonAppData",
         [this] { FindProgramFolderUnder(KnownFolders[KF_COMMON_APPDATA], kCommonFolderVariants, 3); }},
        {L"FolderCommonFiles",
         [this] { FindProgramFolderUnder(KnownFolders[KF_COMMON_PROGRAM_FILES], kCommonFolderVariants, 3); }},
        {L"FolderCommonFilesX86",
         [this] { FindProgramFolderUnder(KnownFolders[KF_COMMON_PROGRAM_FILES_X86], kCommonFolderVariants, 3); }},
    };
    RunStages(workers);
}

std::wstring ZNTrackFinder::SessionUserSid() const
{
    // The account that runs the scan stands in for the session user only
    // when it is that user: another account's data is never the user's.
    std::wstring sid;
    if ((!scandeps::GetSessionUserSid(sid) || sid.empty()) && IsSessionUser)
        scandeps::GetProcessUserSid(sid);
    // May still be empty, so callers must allow for an unknown user.
    return sid;
}

void ZNTrackFinder::PruneGenericKeys()
{
    std::wstring base = L"REGISTRY\\HKEY_CURRENT_USER\\";
    // Under another account, HKEY_CURRENT_USER is not the session user's hive, so the paths name
    // the hive by SID. With no SID the HKEY_CURRENT_USER base stays.
    if (!IsSessionUser)
    {
        std::wstring sid;
        if (scandeps::GetSessionUserSidCached(sid) && !sid.empty())
            base = L"REGISTRY\\HKEY_USERS\\" + sid + L"\\";
    }
    const std::wstring candidates[] = {
        base + L"Software\\Classes",
        base + L"Software\\Classes\\Extensions",
        base + L"Software\\Classes\\Local Settings\\MrtCache",
        base + L"Software\\Microsoft\\Tracing\\WPPMediaPerApp",
        base + L"SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel",
        base + L"SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppContainer",
        L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\"
        L"CurrentVersion\\AppModel",
    };
    ResultLockGuard lock(*this);
    for (size_t i = 0; i < ARRAYSIZE(candidates); ++i)
    {
        // Looked up afresh on each pass, because an earlier removal may have taken this node along
        // with its parent.
        ZNRegNode* node = ResultTree->FindNode(candidates[i].c_str());
        if (!node)
            continue;
        // Entry 0, Software\Classes, stays and loses only some children; the later entries are
        // removed whole.
        if (i > 0)
        {
            ResultTree->RemoveNode(node);
            continue;
        }
        // Per-package class keys of Windows apps ("AppX..."), not the shared
        // Applications key, whichever way a writer spelled it: the registry
        // and the tree know one key by that name.
        ResultTree->RemoveChildrenIf(node, [](const ZNRegNode& child) {
            // The prefix test is case-sensitive, the exception is not: "AppX12ab" is removed,
            // "Applications" and "APPLICATIONS" stay.
            return child.m_name.compare(0, 3, L"App") == 0 && _wcsicmp(child.m_name.c_str(), L"Applications") != 0;
        });
    }
}
