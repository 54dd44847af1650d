// The file-system side of a leftover scan: the folder searches that look for
// entries named like the program or shortcuts that lead into its folders, the
// file-system stage that runs them over the user's and the common folders,
// and the check of the user's pinned taskbar shortcuts.
//
// No search here reports, matches or enters a reparse point: a junction or
// symbolic link inside a listed folder never leads a search out of it.
#include "scanner/ZNTrackFinder.h"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cwctype>

#include "scanner/ScanDeps.h"

namespace {

// Walks folders, collects matching paths in lists and offers them as leftovers. The main stage
// takes the program folders first, then the Start menus, the application data folders, the user's
// own places, Prefetch and Windows Temp, and finally the advanced places. Candidates come from two
// sources: entries named like the program, and shortcuts whose resolved target lies in its
// folders. The order matters, because a parent folder is tested after the entries below it have
// been offered. Stop requests are polled during the walks and between steps, and what was offered
// before a stop remains. The pinned taskbar check is a separate entry point.
constexpr DWORD kProgramFilesShortcutTimeoutMs = 1000;
// The limit applies per shortcut, so waits add up: 50 shortcuts that run into it cost about 10
// seconds at 200 ms, but 50 seconds at 1000 ms.
constexpr DWORD kInstallFolderShortcutTimeoutMs = 200;
constexpr DWORD kPinnedShortcutTimeoutMs = 1000;

bool IsReparsePoint(const WIN32_FIND_DATAW& entry)
{
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsFolderEntry(const WIN32_FIND_DATAW& entry)
{
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Matches exactly "." and "..", so a real folder such as ".config" passes. Following ".." would
// lead a recursive search up and out of its start folder.
bool IsDotEntry(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

// A folder other than "." and ".." that is not a reparse point.
bool IsUsableFolder(const WIN32_FIND_DATAW& entry)
{
    return IsFolderEntry(entry) && !IsReparsePoint(entry) && !IsDotEntry(entry.cFileName);
}

// Turns null into an empty string and removes one backslash at most. "C:\" becomes "C:", and the
// pattern the callers append then gives "C:\*.*".
std::wstring WithoutTrailingBackslash(LPCWSTR folder)
{
    std::wstring base = folder ? folder : L"";
    if (!base.empty() && base.back() == L'\\')
        base.pop_back();
    return base;
}

// An empty folder becomes a lone backslash, which is found in nearly every path. The two
// install-folder checks therefore return early when InstallFolder is empty.
std::wstring WithTrailingBackslash(const std::wstring& folder)
{
    return !folder.empty() && folder.back() == L'\\' ? folder : folder + L'\\';
}

// Contains, ignoring case; an empty part is contained in nothing.
bool ContainsNoCase(const std::wstring& text, const std::wstring& part)
{
    // The test for an empty part matters because ShellFolder returns an empty string for a folder
    // that is not available, and such a folder must not match every target.
    return !part.empty() && StrStrIW(text.c_str(), part.c_str()) != nullptr;
}

// Returns an empty string when the folder cannot be obtained. Callers must test for that before
// they append a subfolder.
std::wstring ShellFolder(int csidl)
{
    wchar_t path[ScanPathChars] = L"";
    if (!scandeps::GetShellFolderPath(csidl, path))
        return std::wstring();
    return path;
}

std::wstring Lowered(const std::wstring& text)
{
    std::wstring out = text;
    for (wchar_t& c : out)
        c = static_cast<wchar_t>(towlower(c));
    return out;
}

// A single-threaded COM apartment for the scope, left only when entered here.
class ApartmentScope
{
public:
    // SUCCEEDED also covers S_FALSE, where COM was already initialised on this thread, and that
    // call needs its own CoUninitialize too. If the thread is in another apartment mode the call
    // fails and must not be balanced.
    ApartmentScope() : m_entered(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ApartmentScope()
    {
        if (m_entered)
            CoUninitialize();
    }
    // A copy would call CoUninitialize a second time for one successful entry.
    ApartmentScope(const ApartmentScope&) = delete;
    ApartmentScope& operator=(const ApartmentScope&) = delete;

private:
    bool m_entered;
};

// The outermost folders: every folder that lies below another folder of the
// list is covered by that folder's content listing.
NameList OutermostFolders(const NameList& folders)
{
    // Comparison works on lower-case copies, and the returned paths are these copies, so they no
    // longer have their original case.
    NameList lowered;
    for (const std::wstring& folder : folders)
        lowered.push_back(Lowered(folder));
    NameList outermost;
    for (size_t i = 0; i < lowered.size(); ++i)
    {
        bool inner = false;
        for (size_t j = 0; j < lowered.size() && !inner; ++j)
        {
            // Equal entries must not be compared: "c:\foo\" listed twice would count as lying
            // inside itself, and both would be dropped. The duplicate test below keeps one of
            // them.
            if (i == j || lowered[i] == lowered[j])
                continue;
            // The closing backslash makes this a test of whole folder names: "c:\foo\bar" lies
            // below "c:\foo", but "c:\foobar" does not.
            std::wstring other = WithTrailingBackslash(lowered[j]);
            inner = lowered[i].compare(0, other.size(), other) == 0;
        }
        if (!inner && IsNotInListNoCase(outermost, lowered[i].c_str()))
            outermost.push_back(lowered[i]);
    }
    return outermost;
}

// The names, then the short display name when it is significant and (with
// noDuplicate) not already one of them.
NameList WithShortDisplayName(const NameList& names, const std::wstring& shortDisplayName, bool noDuplicate)
{
    // Without noDuplicate the short name may appear twice, which costs a repeated comparison and
    // changes no match.
    NameList out = names;
    if (IsSignificantName(shortDisplayName.c_str(), FALSE) &&
        !(noDuplicate && IsNameInList(shortDisplayName.c_str(), out, TRUE)))
        out.push_back(shortDisplayName);
    return out;
}

} // namespace

namespace {

// What stays the same through the recursion of one search; depth and stopAtFirst vary by level and
// are passed as arguments. The finder and the output list are held by reference and must outlive
// the search.
struct NamedEntrySearch
{
    const ZNTrackFinder& finder;
    const NameMatcher matcher;
    // One search matches either folders or files, not both, so a caller that wants both runs two
    // searches into the same list.
    BOOL matchFolders;
    NameList& out;
    BOOL exact;
};

// One folder of FindNamedEntries; FALSE when the folder cannot be listed or
// the scan was cancelled.
BOOL SearchNamedEntries(const NamedEntrySearch& search, const std::wstring& base, BOOL recurse, int depth,
                        BOOL stopAtFirst)
{
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((base + L"\\*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return FALSE;
    BOOL result = TRUE;
    do
    {
        if (search.finder.IsStopRequested())
        {
            // Paths collected before the stop stay in the output list; the return value alone
            // tells that the search is incomplete.
            result = FALSE;
            break;
        }
        // In this do-while loop, continue still evaluates FindNextFileW, so skipping an entry
        // moves on to the next one.
        if (IsReparsePoint(entry))
            continue;
        if (IsFolderEntry(entry))
        {
            if (IsDotEntry(entry.cFileName))
                continue;
            if (search.matchFolders && search.matcher.Matches(entry.cFileName))
            {
                search.out.push_back(base + L"\\" + entry.cFileName);
                // Ends the listing of this folder alone, with success, and the parent's listing
                // goes on. If a folder holds both "Foo" and "Foo Tools" and both match, the one
                // listed first is taken.
                if (stopAtFirst)
                    break;
            }
            // Depth counts the levels listed, the start folder included: 3 becomes 2, then 1,
            // where the descent ends, while a negative depth has no limit. Subfolders are searched
            // with stopAtFirst TRUE, so a caller's FALSE affects the start folder only. The result
            // is ignored so that one unreadable subfolder does not end the search.
            if (recurse && (depth > 1 || depth < 0))
                SearchNamedEntries(search, base + L"\\" + entry.cFileName, TRUE, depth < 0 ? depth : depth - 1, TRUE);
            continue;
        }
        if (search.matchFolders)
            continue;
        // A file matches by its name without the extension.
        const wchar_t* dot = wcsrchr(entry.cFileName, L'.');
        // Cuts at the last dot: "foo.bar.lnk" is compared as "foo.bar", and a name without a dot
        // is compared whole.
        size_t length = dot ? static_cast<size_t>(dot - entry.cFileName) : wcslen(entry.cFileName);
        std::wstring baseName(entry.cFileName, length);
        // stopAtFirst has no effect on files: all matching files of a folder are collected.
        if (search.matcher.Matches(baseName.c_str(), baseName.size()))
            search.out.push_back(base + L"\\" + entry.cFileName);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return result;
}

} // namespace

// Appends to the output list without clearing it, so several searches can share one list. FALSE
// means there was nothing to search with, the start folder could not be listed, or the scan was
// stopped.
BOOL ZNTrackFinder::FindNamedEntries(LPCWSTR folder, const NameList& names, BOOL matchFolders, NameList* out,
                                     BOOL recurse, BOOL exact, int depth, BOOL stopAtFirst)
{
    if (!folder || !*folder || !out || names.empty())
        return FALSE;
    NamedEntrySearch search{*this, NameMatcher(names, exact), matchFolders, *out, exact};
    return SearchNamedEntries(search, WithoutTrailingBackslash(folder), recurse, depth, stopAtFirst);
}

// Goes down without a depth limit and resolves the files it meets. A target must lie under Program
// Files, outside Common Files and in one of the program folders. No COM apartment is entered here;
// ScanFileSystem does that around the call.
BOOL ZNTrackFinder::FindShortcutsIntoProgramFolders(LPCWSTR folder, const NameList& programFolders,
                                                    const std::wstring& commonFiles, const std::wstring& programFiles,
                                                    const std::wstring& commonFilesX86,
                                                    const std::wstring& programFilesX86, NameList& out)
{
    if (!folder || !*folder)
        return FALSE;
    const std::wstring base = WithoutTrailingBackslash(folder);
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((base + L"\\*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return FALSE;
    BOOL result = TRUE;
    do
    {
        if (IsStopRequested())
        {
            result = FALSE;
            break;
        }
        if (IsReparsePoint(entry) || IsDotEntry(entry.cFileName))
            continue;
        const std::wstring path = base + L"\\" + entry.cFileName;
        if (IsFolderEntry(entry))
        {
            FindShortcutsIntoProgramFolders(path.c_str(), programFolders, commonFiles, programFiles, commonFilesX86,
                                            programFilesX86, out);
            continue;
        }
        std::wstring target;
        scandeps::ResolveShortcutTarget(path.c_str(), target, kProgramFilesShortcutTimeoutMs);
        // Common Files lies inside Program Files, so it has to be ruled out first or the next test
        // would let its targets through.
        if (target.empty() || ContainsNoCase(target, commonFiles) || ContainsNoCase(target, commonFilesX86))
            continue;
        if (!ContainsNoCase(target, programFiles) && !ContainsNoCase(target, programFilesX86))
            continue;
        // The target's folder keeps its closing backslash, so a program
        // folder (stored with one) matches its own files and not a sibling
        // whose name merely begins like it.
        size_t slash = target.rfind(L'\\');
        const std::wstring targetFolder = slash == std::wstring::npos ? target : target.substr(0, slash + 1);
        for (const std::wstring& programFolder : programFolders)
        {
            if (ContainsNoCase(targetFolder, programFolder))
            {
                out.push_back(path);
                // Ends the loop after one match, so a target that lies in a folder and also in its
                // listed parent adds the shortcut once.
                break;
            }
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return result;
}

// Looks at the files directly in the folder and does not descend. FALSE is also returned when the
// install folder is unknown or not allowed, so it does not always mean a listing error.
BOOL ZNTrackFinder::FindShortcutsToInstallFolder(LPCWSTR folder, NameList& out)
{
    if (InstallFolder.empty() || !IsFolderAllowed(InstallFolder.c_str()) || !folder || !*folder)
        return FALSE;
    const std::wstring base = WithTrailingBackslash(folder);
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((base + L"*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
    {
#if KAJU_HELPER_BUILD
        // Read straight away, because later calls may overwrite the thread's last error.
        const DWORD error = GetLastError();
        scandeps::LogError(L"ZNTrackFinder", __LINE__, L"FolderPath = %s Last Error %d", base.c_str(), error);
#endif
        return FALSE;
    }
    // With the closing backslash, "C:\Foo\" is a prefix of "C:\Foo\a.exe" but not of
    // "C:\FooBar\a.exe".
    const std::wstring prefix = WithTrailingBackslash(InstallFolder);
    ApartmentScope apartment;
    do
    {
        if (IsFolderEntry(entry) || IsReparsePoint(entry))
            continue;
        const std::wstring path = base + entry.cFileName;
        std::wstring target;
        scandeps::ResolveShortcutTarget(path.c_str(), target, kInstallFolderShortcutTimeoutMs);
        // An exact prefix, with case: the folder as the program wrote it.
        if (!target.empty() && target.compare(0, prefix.size(), prefix) == 0)
            out.push_back(path);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return TRUE;
}

// The output list doubles as the stop signal: as soon as it holds exactly one path, all levels of
// the recursion end. It must therefore be passed in empty, since a list that already holds one
// path makes the call return at once. Depth 1 covers the entries of the folder itself, and a
// negative depth has no limit.
void ZNTrackFinder::FindFirstNamedSubfolder(LPCWSTR folder, const NameList& names, NameList& out,
                                            const NameList* excluded, int depth, BOOL takeAll)
{
    if (!folder || !*folder || (depth == 0 && !takeAll) || out.size() == 1)
        return;
    const std::wstring base = WithoutTrailingBackslash(folder);
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((base + L"\\*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do
    {
        if (IsStopRequested() || out.size() == 1)
            break;
        if (!IsUsableFolder(entry))
            continue;
        const std::wstring path = base + L"\\" + entry.cFileName;
        BOOL matched = FALSE;
        if (takeAll)
        {
            // With takeAll the first usable subfolder is accepted whatever its name, without
            // looking at the excluded list.
            out.push_back(path);
            matched = TRUE;
        }
        else
        {
            // An excluded folder is neither taken nor entered, so nothing below it can match
            // either.
            if (excluded && !IsNotInListNoCase(*excluded, entry.cFileName))
                continue;
            if (IsNameInList(entry.cFileName, names, FALSE))
            {
                out.push_back(path);
                matched = TRUE;
            }
        }
        // Tested before the descent so that a match is not followed by a search inside the matched
        // folder.
        if (out.size() == 1)
            break;
        if (depth < 0)
            FindFirstNamedSubfolder(path.c_str(), names, out, excluded, depth, matched);
        else if (depth > 0 || matched)
            FindFirstNamedSubfolder(path.c_str(), names, out, excluded, depth - 1, matched);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

// Compares the targets with all program folders when asked to, otherwise with the install folder
// alone. An empty InstallFolder ends the check in both cases.
void ZNTrackFinder::CheckPinnedTaskbar(BOOL matchProgramFolders)
{
    if (InstallFolder.empty())
        return;
    ApartmentScope apartment;
    const std::wstring appData = ShellFolder(CSIDL_APPDATA);
    if (appData.empty())
        return;
    const std::wstring folder = appData + L"\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\Taskbar";
    const NameList programFolders = CopyProgramFolders();
    // Looked up once before the loop, since the answer is the same for all shortcuts.
    const bool installFolderAllowed = IsFolderAllowed(InstallFolder.c_str()) != FALSE;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do
    {
        if (IsFolderEntry(entry) || IsReparsePoint(entry))
            continue;
        const std::wstring path = folder + L"\\" + entry.cFileName;
        std::wstring target;
        scandeps::ResolveShortcutTarget(path.c_str(), target, kPinnedShortcutTimeoutMs);
        if (target.empty())
            continue;
        bool matches = false;
        // In the install-folder case the target also gets a closing backslash, so a shortcut to
        // the folder itself matches: "C:\Foo" becomes "C:\Foo\".
        if (matchProgramFolders)
        {
            // One shortcut is one leftover, however many program folders
            // (a folder and its parent, say) its target lies in.
            for (const std::wstring& programFolder : programFolders)
                matches = matches || ContainsNoCase(target, programFolder);
        }
        else
        {
            // Both with a closing backslash: "C:\\Foo" is not in "C:\\FooBar\\a.exe".
            matches = installFolderAllowed &&
                      ContainsNoCase(WithTrailingBackslash(target), WithTrailingBackslash(InstallFolder));
        }
        if (matches)
            AddFoundPath(path.c_str(), FALSE);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

namespace {

// The browser depth: a browser keeps unrelated profiles deep below its folders.
int BrowserDepth(BOOL isBrowser)
{
    // Depth 2 lists the folder and its direct subfolders, and -1 goes all the way down.
    return isBrowser ? 2 : -1;
}

} // namespace

// Without names only the program folders are handled. The order of the steps decides the order in
// which paths are offered, and after a stop request the function returns without undoing what it
// has already offered.
void ZNTrackFinder::ScanFileSystem(const NameList& names)
{
    // 1-3: the program folders, outermost first, then everything in them.
    const NameList programFolders = CopyProgramFolders();
    const NameList outermost = OutermostFolders(programFolders);
    NameList content;
    // All program folders are listed before the first one is offered, so a stop during this loop
    // offers nothing at all.
    for (const std::wstring& folder : outermost)
    {
        ListFolderTree(folder.c_str(), content);
        if (IsStopRequested())
            return;
    }
    // The parent is considered only after its folder was really added, and only in advanced mode.
    for (const std::wstring& folder : outermost)
        if (AddFoundPath(folder.c_str(), TRUE) && ScanMode == SCAN_MODE_ADVANCED)
            AddParentIfOnlyLeftovers(folder.c_str());
    AppendFoundPaths(content);
    if (names.empty())
        return;

    // 5-6: the Start menus.
    const std::wstring commonFiles = ShellFolder(CSIDL_PROGRAM_FILES_COMMON);
    const std::wstring commonFilesX86 = ShellFolder(CSIDL_PROGRAM_FILES_COMMONX86);
    const std::wstring programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
    const std::wstring programFilesX86 = ShellFolder(CSIDL_PROGRAM_FILESX86);
    const int browserDepth = BrowserDepth(IsBrowser);
    struct StartMenu
    {
        std::wstring folder;
        // Limits the search for folders only; the search for files in the same menu goes to full
        // depth even for a browser.
        int folderDepth;
    };
    const StartMenu startMenus[] = {{ShellFolder(CSIDL_COMMON_PROGRAMS), browserDepth},
                                    {KnownFolders[KF_STARTMENU], -1}};
    for (const StartMenu& menu : startMenus)
    {
        if (menu.folder.empty())
            continue;
        NameList found;
        // Folders and files are collected in the same list, so the fallback below runs only when
        // neither search found anything.
        FindNamedEntries(menu.folder.c_str(), names, TRUE, &found, TRUE, TRUE, menu.folderDepth, TRUE);
        FindNamedEntries(menu.folder.c_str(), names, FALSE, &found, TRUE, TRUE, -1, TRUE);
        KeepFoundPaths(found);
        if (IsStopRequested())
            return;
        NameList menuContent;
        for (const std::wstring& entry : found)
        {
            ListFolderTree(entry.c_str(), menuContent);
            if (IsStopRequested())
                return;
        }
        // Following shortcut targets is the fallback, used when no entry is named like the
        // program. It is the slow way, with a wait of up to a second per shortcut.
        if (found.empty())
        {
            // Entered here because FindShortcutsIntoProgramFolders relies on its caller for COM,
            // and left at the end of this block.
            ApartmentScope apartment;
            FindShortcutsIntoProgramFolders(menu.folder.c_str(), programFolders, commonFiles, programFiles,
                                            commonFilesX86, programFilesX86, menuContent);
        }
        KeepFoundPaths(menuContent);
    }

    // 7: application data; its finds are taken whole.
    const NameList withShortName = WithShortDisplayName(names, ShortDisplayName, false);
    // Shared folders are set aside before the finds are offered or listed. The contents then go in
    // through AppendFoundPaths, and the parent is tested after them. A false result means the scan
    // was stopped and the caller must return.
    auto takeWhole = [this](NameList& found) {
        SetAsideSharedFolders(found);
        KeepFoundPaths(found);
        if (IsStopRequested())
            return false;
        for (const std::wstring& entry : found)
        {
            NameList entryContent;
            ListFolderTree(entry.c_str(), entryContent);
            AppendFoundPaths(entryContent);
            AddParentIfOnlyLeftovers(entry.c_str());
            if (IsStopRequested())
                return false;
        }
        return !IsStopRequested();
    };
    const std::wstring appData = ShellFolder(CSIDL_APPDATA);
    if (!appData.empty())
    {
        NameList found;
        // Depth 3 reaches a folder nested two levels down, as in AppData\A\B\Foo, but not
        // AppData\A\B\C\Foo.
        FindNamedEntries(appData.c_str(), withShortName, TRUE, &found, TRUE, TRUE, 3, TRUE);
#if KAJU_HELPER_BUILD
        // Recent shortcuts are offered one by one: the Recent folder is the
        // shell's, however few shortcuts it holds.
        NameList recent;
        // With depth 1 the recurse flag has no effect, so only shortcuts directly in the folder
        // are looked at.
        FindNamedEntries((appData + L"\\Microsoft\\Windows\\Recent").c_str(), withShortName, FALSE, &recent, TRUE, TRUE,
                         1, TRUE);
        KeepFoundPaths(recent);
#else
        // Whole words: "Tessera" does not take its sibling's "TesseraBar".
        FindNamedEntries(appData.c_str(), withShortName, TRUE, &found, FALSE, MATCH_WHOLE_WORDS, -1, TRUE);
#endif
        // Some programs keep their settings in a folder that starts with a dot, so "Foo" is also
        // looked for as ".Foo", directly below application data.
        NameList dotted;
        for (const std::wstring& name : withShortName)
            dotted.push_back(L"." + name);
        FindNamedEntries(appData.c_str(), dotted, TRUE, &found, FALSE, FALSE, -1, TRUE);
        if (!takeWhole(found))
            return;
    }

    // 8: local application data, LocalLow, the user's Temp, the nested-name folder.
    const std::wstring localAppData = ShellFolder(CSIDL_LOCAL_APPDATA);
    if (!localAppData.empty())
    {
        NameList found;
        // For this one uninstall key, compared with case, all matching folders directly in local
        // application data are taken instead of the first. Deeper levels still stop at their first
        // match.
        const BOOL everyMatch = ScanMode != SCAN_MODE_SAFE && UninstallKeyName == L"Nox";
        FindNamedEntries(localAppData.c_str(), withShortName, TRUE, &found, TRUE, TRUE, 3, !everyMatch);
        if (!takeWhole(found))
            return;
        size_t slash = localAppData.rfind(L'\\');
        // LocalLow is a sibling of Local, so the last path part is cut off first:
        // "C:\Users\x\AppData\Local" leads to "C:\Users\x\AppData\LocalLow".
        if (slash != std::wstring::npos)
        {
            NameList low;
            FindNamedEntries((localAppData.substr(0, slash) + L"\\LocalLow").c_str(), names, TRUE, &low, TRUE, TRUE,
                             browserDepth, TRUE);
            KeepFoundPaths(low);
        }
        if (ScanMode == SCAN_MODE_ADVANCED)
        {
#if KAJU_HELPER_BUILD
            const std::wstring temp = localAppData + L"\\Temp";
            if (PathIsDirectoryW(temp.c_str()))
            {
                NameList prefixes;
                // Each name is joined with a separator, since the match is not exact here: "Foo"
                // gives "Foo ", "Foo_" and "Foo-", none of which occurs in "Foobar.tmp".
                for (const std::wstring& name : names)
                    for (const wchar_t* tail : {L" ", L"_", L"-"})
                        prefixes.push_back(name + tail);
                NameList tempFiles;
                FindNamedEntries(temp.c_str(), prefixes, FALSE, &tempFiles, TRUE, FALSE, 2, TRUE);
                KeepFoundPaths(tempFiles);
            }
#endif
            ApplyNestedNameRule(localAppData);
        }
    }

    // 9: common application data; its finds are tested entry by entry.
    const std::wstring commonAppData = ShellFolder(CSIDL_COMMON_APPDATA);
    if (!commonAppData.empty())
    {
        NameList found;
        // A browser is searched two levels deep here and other programs without a limit, unlike
        // the fixed depth of 3 used for the per-user folders.
        FindNamedEntries(commonAppData.c_str(), withShortName, TRUE, &found, TRUE, TRUE, browserDepth, TRUE);
        SetAsideSharedFolders(found);
        KeepFoundPaths(found);
        for (const std::wstring& entry : found)
        {
            NameList entryContent;
            ListFolderTree(entry.c_str(), entryContent);
            // Goes through KeepFoundPaths, whereas the per-user steps above add the contents with
            // AppendFoundPaths.
            KeepFoundPaths(entryContent);
            AddParentIfOnlyLeftovers(entry.c_str());
            if (IsStopRequested())
                return;
        }
        if (ScanMode == SCAN_MODE_ADVANCED)
            ApplyNestedNameRule(commonAppData);
    }

    // 10: the user's places, offered after Prefetch and Windows Temp.
    const NameList placeNames = WithShortDisplayName(names, ShortDisplayName, true);
    NameList places;
    // Only collects: these paths are offered by the KeepFoundPaths call after the Windows Temp
    // step. The search does not descend, and an empty folder is ignored.
    auto searchPlace = [&](const std::wstring& folder, BOOL folders, BOOL exact, const NameList& placeSearchNames) {
        if (!folder.empty())
            FindNamedEntries(folder.c_str(), placeSearchNames, folders, &places, FALSE, exact, -1, TRUE);
    };
    const std::wstring profile = ShellFolder(CSIDL_PROFILE);
    const std::wstring desktop = ShellFolder(CSIDL_DESKTOPDIRECTORY);
    searchPlace(profile, TRUE, FALSE, placeNames);
    // Tested here because the joined path would no longer be empty: "\.config" would point to the
    // root of the current drive.
    if (!profile.empty())
        searchPlace(profile + L"\\.config", TRUE, FALSE, placeNames);
    searchPlace(desktop, FALSE, TRUE, names);
    if (!desktop.empty())
        FindShortcutsToInstallFolder(desktop.c_str(), places);
    const std::wstring& commonDesktop = KnownFolders[KF_COMMON_DESKTOP];
    searchPlace(commonDesktop, FALSE, TRUE, names);
    if (!commonDesktop.empty())
        FindShortcutsToInstallFolder(commonDesktop.c_str(), places);
    searchPlace(ShellFolder(CSIDL_SENDTO), FALSE, TRUE, names);
    searchPlace(ShellFolder(CSIDL_ALTSTARTUP), FALSE, TRUE, names);
    searchPlace(ShellFolder(CSIDL_COMMON_ALTSTARTUP), FALSE, TRUE, names);
    searchPlace(ShellFolder(CSIDL_RECENT), FALSE, FALSE, names);
    if (!appData.empty())
        searchPlace(appData + L"\\Microsoft\\Internet Explorer\\Quick Launch", FALSE, TRUE, names);

    // 11-12: Prefetch and Windows Temp, offered without the folder test.
    auto offerUntested = [this](const NameList& found) {
        for (const std::wstring& path : found)
            AddFoundPath(path.c_str(), FALSE);
    };
    const std::wstring& windows = KnownFolders[KF_WINDOWS];
    if (!windows.empty())
    {
        NameList prefetch;
        // Prefetch files are named like FOO.EXE-1A2B3C4D.pf, and without the extension the hash is
        // still there, so an exact match could not succeed.
        FindNamedEntries((windows + L"\\Prefetch").c_str(), names, FALSE, &prefetch, FALSE, FALSE, -1, TRUE);
        offerUntested(prefetch);
        NameList windowsTemp;
        FindNamedEntries((windows + L"\\Temp").c_str(), names, FALSE, &windowsTemp, TRUE, FALSE, -1, FALSE);
        // The second run is for folders, as one search matches one kind. stopAtFirst is FALSE, so
        // all matching folders directly in Temp are taken, and each is also searched inside.
        FindNamedEntries((windows + L"\\Temp").c_str(), names, TRUE, &windowsTemp, TRUE, FALSE, -1, FALSE);
        offerUntested(windowsTemp);
    }

    // 13
    KeepFoundPaths(places);
    if (ScanMode == SCAN_MODE_ADVANCED)
        ScanAdvancedFileSystemPlaces(names);
}

// Does nothing when no nested folder can be built from the uninstall key name. Otherwise the
// contents are offered first, then parents are tested from the inside out, so an inner folder can
// already be recorded when the outer one is tested.
void ZNTrackFinder::ApplyNestedNameRule(const std::wstring& base)
{
    std::wstring nested;
    if (!BuildNestedNameFolder(base.c_str(), UninstallKeyName.c_str(), nested))
        return;
    NameList nestedContent;
    ListFolderTree(nested.c_str(), nestedContent);
    KeepFoundPaths(nestedContent);
    if (!nestedContent.empty())
        AddParentIfOnlyLeftovers(nestedContent.front().c_str());
    AddParentIfOnlyLeftovers(nested.c_str());
}

// Covers scheduled tasks and then the places known for particular programs. Those come from
// lookups by display name, so they are found even if nothing there is named like the program.
void ZNTrackFinder::ScanAdvancedFileSystemPlaces(const NameList& names)
{
    NameList tasks;
    // The Tasks folder under Windows holds old-style jobs and the one under the system folder
    // holds Task Scheduler definitions. Only files directly in them are matched.
    for (int csidl : {CSIDL_WINDOWS, CSIDL_SYSTEM})
    {
        const std::wstring folder = ShellFolder(csidl);
        if (!folder.empty())
            FindNamedEntries((folder + L"\\Tasks").c_str(), names, FALSE, &tasks, FALSE, FALSE, -1, TRUE);
    }
    for (const std::wstring& path : tasks)
        AddFoundPath(path.c_str(), FALSE);

    // Offers the contents before the folder itself. It does not check that the folder exists, so
    // callers do that first.
    auto offerFolderWithContent = [this](const std::wstring& folder) {
        NameList folderContent;
        ListFolderTree(folder.c_str(), folderContent);
        KeepFoundPaths(folderContent);
        AddFoundPath(folder.c_str(), TRUE);
    };
    std::vector<FolderRule> ruleFolders;
    NameList ruleFiles;
    if (GetPerProgramFolders(DisplayName, ruleFolders, ruleFiles))
    {
        for (const FolderRule& rule : ruleFolders)
        {
            // A rule names a possible place, which need not exist on this computer.
            if (!scandeps::PathExistsLong(rule.first.c_str()))
                continue;
            offerFolderWithContent(rule.first);
            // The second part of a rule decides whether the parent folder may be considered as
            // well.
            if (rule.second)
                AddParentIfOnlyLeftovers(rule.first.c_str());
            if (IsStopRequested())
                return;
        }
        for (const std::wstring& file : ruleFiles)
            if (scandeps::PathExistsLong(file.c_str()))
                AddFoundPath(file.c_str(), TRUE);
    }
    NameList catalogs;
    GetLuminarNeoCatalogFolders(DisplayName, catalogs);
    // Runs whether or not a per-program rule was found. The parents of these folders are not
    // considered.
    for (const std::wstring& folder : catalogs)
    {
        if (!scandeps::PathExistsLong(folder.c_str()))
            continue;
        offerFolderWithContent(folder);
        if (IsStopRequested())
            return;
    }
}
