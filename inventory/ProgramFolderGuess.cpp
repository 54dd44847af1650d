/*
 * Guesses where a program lives by comparing its name with folder and shortcut names.
 * FindProgramFolderByName goes through four shell folders in order, takes the first match and
 * picks an executable from it as the icon file. The listings run through ForEachEntry, which skips
 * reparse points so that recursion cannot loop through junctions. A thread-local pointer lets a
 * living ProgramFolderGuessSession supply remembered folder paths and a standing COM apartment;
 * without one, each guess obtains them anew.
 */
#include "inventory/ProgramFolderGuess.h"

#include "core/FilesAndFolders.h"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cwctype>

namespace {

const WORD ShortcutTimeoutMs = 1000;

// The innermost session living on this thread, or null. It is per thread because COM
// initialisation is too.
thread_local ProgramFolderGuessSession* t_session = nullptr;

std::wstring ShellFolderPath(int csidl)
{
    wchar_t base[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, base)))
        return std::wstring();
    return base;
}

bool EndsWithNoCase(const std::wstring& text, const wchar_t* suffix)
{
    const size_t n = wcslen(suffix);
    return text.size() >= n && _wcsicmp(text.c_str() + text.size() - n, suffix) == 0;
}

bool IsDots(const wchar_t* name)
{
    return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0;
}

bool IsFolderEntry(const WIN32_FIND_DATAW& fd)
{
    return (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Calls visit for every entry of the folder that is not a reparse point;
// visit returns false to end the listing.
template <typename Visit> void ForEachEntry(const std::wstring& folder, Visit visit)
{
    WIN32_FIND_DATAW fd;
    // FindExInfoBasic leaves out the short 8.3 names, which nothing here reads.
    HANDLE find = FindFirstFileExW((folder + L"\\*.*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch,
                                   nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        // In a do-while loop, continue jumps to the FindNextFileW condition, so a skipped entry
        // still advances the listing.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            continue;
        if (IsFolderEntry(fd) && IsDots(fd.cFileName))
            continue;
        if (!visit(fd))
            break;
    } while (FindNextFileW(find, &fd));
    FindClose(find);
}

// The shortcut's target when it exists and is an executable.
bool ResolveExeShortcut(const std::wstring& shortcut, std::wstring& target)
{
    target.clear();
    if (!ResolveShortcutTarget(shortcut.c_str(), target, ShortcutTimeoutMs))
        return false;
    // A shortcut to a document, or to a program that has since been removed, is refused here.
    return !target.empty() && EndsWithNoCase(target, L".exe") &&
           GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

BOOL TrimTrailingNonLetters(const std::wstring& name, std::wstring& out)
{
    if (name.size() < 2 || iswalpha(name.back()))
        return FALSE;
    // Steps back to just after the last letter: "Foo 2.1" becomes "Foo", while "360" has no
    // letter, reaches 0 and becomes "3".
    size_t i = name.size();
    while (i > 0 && !iswalpha(name[i - 1]))
        --i;
    out = i == 0 ? name.substr(0, 1) : name.substr(0, i);
    return TRUE;
}

std::vector<std::wstring> BuildCandidateNames(const std::wstring& displayName)
{
    // The position carries meaning: the search reports an exact match only for index 0, so the
    // display name must stay first.
    std::vector<std::wstring> names{displayName};
    std::wstring trimmed;
    if (TrimTrailingNonLetters(displayName, trimmed))
        names.push_back(trimmed);
    return names;
}

void FindFolderOrShortcutByName(const std::vector<std::wstring>& candidates, const std::wstring& folder,
                                BOOL recursive, BOOL shortcuts, std::wstring& found, BOOL& exactMatch)
{
    if (!found.empty())
        return;
    ForEachEntry(folder, [&](const WIN32_FIND_DATAW& fd) {
        const std::wstring name = fd.cFileName;
        if (IsFolderEntry(fd)) {
            // Every candidate is tried on one entry before the next entry is read, so listing
            // order decides: "Foo" listed before "Foo 2" wins for the display name "Foo 2", and
            // exactMatch is then not set.
            for (size_t i = 0; i < candidates.size(); ++i) {
                if (_wcsicmp(name.c_str(), candidates[i].c_str()) == 0) {
                    found = folder + L"\\" + name;
                    if (i == 0)
                        exactMatch = TRUE;
                    return false;
                }
            }
            // FALSE ends the descent after one level: Tools\Foo.lnk is reached, Tools\Sub\Foo.lnk
            // is not. The hit comes back through found, which also ends this outer listing.
            if (recursive)
                FindFolderOrShortcutByName(candidates, folder + L"\\" + name, FALSE, TRUE, found, exactMatch);
            return found.empty();
        }
        if (!shortcuts || !EndsWithNoCase(name, L".lnk"))
            return true;
        const std::wstring stem = name.substr(0, name.size() - 4);
        for (size_t i = 0; i < candidates.size(); ++i) {
            if (_wcsicmp(stem.c_str(), candidates[i].c_str()) != 0)
                continue;
            std::wstring target;
            // A shortcut with the right name but no usable target does not end the search; later
            // entries can still match.
            if (ResolveExeShortcut(folder + L"\\" + name, target)) {
                found = folder + L"\\" + name;
                if (i == 0)
                    exactMatch = TRUE;
                return false;
            }
        }
        return true;
    });
}

void FindLargestExeInFolder(const std::wstring& folder, std::wstring& path, ULONGLONG& largest)
{
    ForEachEntry(folder, [&](const WIN32_FIND_DATAW& fd) {
        const std::wstring full = folder + L"\\" + fd.cFileName;
        if (IsFolderEntry(fd)) {
            // path and largest are passed on by reference, so the comparison spans the whole tree,
            // not each folder by itself.
            FindLargestExeInFolder(full, path, largest);
        } else if (EndsWithNoCase(full, L".exe")) {
            const ULONGLONG size = GetFileSizeByStat(full.c_str());
            // The caller starts largest at 0, so a file of size 0 never wins and path can stay
            // empty.
            if (size > largest) {
                largest = size;
                path = full;
            }
        }
        return true;
    });
}

void FindLargestShortcutTarget(const std::wstring& folder, std::wstring& path, ULONGLONG& largest)
{
    ForEachEntry(folder, [&](const WIN32_FIND_DATAW& fd) {
        if (IsFolderEntry(fd))
            return true;
        std::wstring target;
        if (ResolveExeShortcut(folder + L"\\" + fd.cFileName, target)) {
            const ULONGLONG size = GetFileSizeByStat(target.c_str());
            if (size > largest) {
                largest = size;
                path = target;
            }
        }
        return true;
    });
}

void FindProgramFolderByName(const std::wstring& displayName, std::wstring& iconFile, std::wstring& folder,
                             BOOL& exactMatch)
{
    struct Source
    {
        int csidl;
        bool startMenu;
    };
    // The order sets the priority: a match in Program Files ends the search before the Start menu
    // is looked at.
    static const Source sources[] = {
        {CSIDL_PROGRAM_FILES, false},
        {CSIDL_PROGRAM_FILESX86, false},
        {CSIDL_COMMON_PROGRAMS, true},
        {CSIDL_PROGRAMS, true},
    };
    static_assert(sizeof(sources) / sizeof(sources[0]) == ProgramFolderGuessSession::SourceCount,
                  "a session keeps one folder per source");
    const std::vector<std::wstring> candidates = BuildCandidateNames(displayName);
    // HoldCom must come before the CoInitializeEx below. That call then only raises the thread's
    // count, and the CoUninitialize at the end lowers it again without closing the apartment.
    ProgramFolderGuessSession* session = t_session;
    if (session)
        session->HoldCom();
    // Shortcuts are resolved through COM.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (int i = 0; i < ProgramFolderGuessSession::SourceCount; ++i) {
        const Source& source = sources[i];
        const std::wstring base = session ? session->SourceFolder(i, source.csidl) : ShellFolderPath(source.csidl);
        if (base.empty())
            continue;
        std::wstring found;
        BOOL exact = FALSE;
        FindFolderOrShortcutByName(candidates, base, source.startMenu, source.startMenu, found, exact);
        if (found.empty())
            continue;
        std::wstring icon;
        if (!EndsWithNoCase(found, L".lnk")) {
            ULONGLONG largest = 0;
            // A matching Program Files folder is the answer even without an .exe, and iconFile is
            // then set empty. A Start-menu folder only points to the program, so the folder comes
            // from its largest shortcut target.
            if (!source.startMenu) {
                folder = found;
                FindLargestExeInFolder(found, icon, largest);
            } else {
                FindLargestShortcutTarget(found, icon, largest);
                if (!icon.empty())
                    folder = FolderOf(icon);
            }
        } else {
            // The search returned only the shortcut's path, so its target is resolved again here.
            ResolveShortcutTarget(found.c_str(), icon, ShortcutTimeoutMs);
            folder = FolderOf(icon);
        }
        iconFile = icon;
        exactMatch = exact;
        break;
    }
    // S_FALSE, for a thread already initialised, counts as success and needs its CoUninitialize; a
    // failure such as RPC_E_CHANGED_MODE must not get one.
    if (SUCCEEDED(com))
        CoUninitialize();
}

std::wstring FolderOf(std::wstring path)
{
    if (!path.empty()) {
        // The call shortens the text in place but not the string's size, so the resize cuts at the
        // new null: "C:\Foo\a.exe" becomes "C:\Foo".
        PathRemoveFileSpecW(&path[0]);
        path.resize(wcslen(path.c_str()));
    }
    return path;
}

// Sessions can nest: the earlier one is kept and put back by the destructor, so they must end in
// reverse order on the thread that made them.
ProgramFolderGuessSession::ProgramFolderGuessSession() : m_outer(t_session)
{
    t_session = this;
}

ProgramFolderGuessSession::~ProgramFolderGuessSession()
{
    t_session = m_outer;
    // m_com starts as E_FAIL, so a session in which no guess was made uninitialises nothing.
    if (SUCCEEDED(m_com))
        CoUninitialize();
}

const std::wstring& ProgramFolderGuessSession::SourceFolder(int source, int csidl)
{
    // A separate flag is kept because an empty path is a valid answer; a source without a folder
    // is not asked for again.
    if (!m_asked[source]) {
        m_folders[source] = ShellFolderPath(csidl);
        m_asked[source] = true;
    }
    return m_folders[source];
}

void ProgramFolderGuessSession::HoldCom()
{
    if (m_comTried)
        return;
    // Set before the attempt, so a failed initialisation is not repeated in this session.
    m_comTried = true;
    m_com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}
