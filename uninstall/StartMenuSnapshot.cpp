/*
 * Finds out which shortcuts an uninstall removed by listing their targets twice and comparing the
 * lists. Collect walks the user's and the common Programs folder on each call, and CollectFolder
 * keeps the targets in Program Files but outside Common Files. The second call goes on to Compare,
 * which turns vanished targets into executable names and into folders for the engine. Both calls
 * must go to the same object, because its lists are what carries the first snapshot over to the
 * second.
 */
#include "uninstall/StartMenuSnapshot.h"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "core/ComScope.h"
#include "core/FilesAndFolders.h"
#include "scanner/ZNTrackFinder.h"

namespace {

const WORD kResolveTimeoutMs = 1000;

std::wstring ShellFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return std::wstring();
    return path;
}

std::wstring EnvironmentFolder(LPCWSTR name)
{
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableW(name, path, MAX_PATH);
    // Zero means the variable is missing, and MAX_PATH or more that the buffer was too small; both
    // give an empty string, which AddUnique then drops.
    return n && n < MAX_PATH ? std::wstring(path) : std::wstring();
}

void AddUnique(NameList& list, const std::wstring& text)
{
    if (text.empty())
        return;
    for (const std::wstring& entry : list)
        if (_wcsicmp(entry.c_str(), text.c_str()) == 0)
            return;
    list.push_back(text);
}

bool ContainsAny(const std::wstring& text, const NameList& parts)
{
    for (const std::wstring& part : parts)
        if (!part.empty() && StrStrIW(text.c_str(), part.c_str()))
            return true;
    return false;
}

bool ListHolds(const NameList& list, const std::wstring& text)
{
    for (const std::wstring& entry : list)
        if (_wcsicmp(entry.c_str(), text.c_str()) == 0)
            return true;
    return false;
}

// Targets of the before list with no equal entry after, when the list shrank.
void FindVanished(const NameList& before, const NameList& after, NameList& vanished)
{
    // A list that did not shrink is read as nothing removed: 5 targets before and 5 after give no
    // result even when one was replaced. Two shortcuts to the same target count twice, so losing
    // one of them shrinks the list but yields no vanished target.
    if (before.empty() || after.size() >= before.size())
        return;
    for (const std::wstring& target : before)
        if (!ListHolds(after, target))
            vanished.push_back(target);
}

} // namespace

BOOL GetAppExeBaseName(LPCWSTR path, std::wstring& name)
{
    if (!path || !*path)
        return FALSE;
    std::wstring file(path);
    size_t slash = file.find_last_of(L'\\');
    if (slash != std::wstring::npos)
        file.erase(0, slash + 1);
    if (file.size() < 4 || _wcsicmp(file.c_str() + file.size() - 4, L".exe") != 0)
        return FALSE;
    file.resize(file.size() - 4);
    static const wchar_t* const uninstallerNames[] = {L"Uninstall", L"unins000", L"setup", L"uninst", L"uninstaller"};
    // The whole name must match, whatever its case: "unins000.exe" is refused, while
    // "AppSetup.exe" gives "AppSetup".
    for (const wchar_t* uninstaller : uninstallerNames)
        if (_wcsicmp(file.c_str(), uninstaller) == 0)
            return FALSE;
    name = file;
    return TRUE;
}

BOOL SkipsStartMenuSnapshot(const std::wstring& displayName, const std::wstring& uninstallCommand)
{
    if (displayName.find(L"CDex") != std::wstring::npos ||
        displayName.find(L"EaseUS Todo Backup Free") != std::wstring::npos)
        return TRUE;
    // Both switches must stand in the command; one alone does not skip the snapshot.
    return uninstallCommand.find(L"--uninstall-app-id=") != std::wstring::npos &&
           uninstallCommand.find(L"--profile-") != std::wstring::npos;
}

StartMenuSnapshot::StartMenuSnapshot()
{
    // A 32-bit process sees "Program Files (x86)" under both names; the
    // native folders come from the environment on 64-bit Windows.
    AddUnique(m_folders.programFiles, ShellFolder(CSIDL_PROGRAM_FILES));
    AddUnique(m_folders.programFiles, ShellFolder(CSIDL_PROGRAM_FILESX86));
    AddUnique(m_folders.programFiles, EnvironmentFolder(L"ProgramW6432"));
    AddUnique(m_folders.commonFiles, ShellFolder(CSIDL_PROGRAM_FILES_COMMON));
    AddUnique(m_folders.commonFiles, ShellFolder(CSIDL_PROGRAM_FILES_COMMONX86));
    AddUnique(m_folders.commonFiles, EnvironmentFolder(L"CommonProgramW6432"));
}

BOOL StartMenuSnapshot::IsKeptTarget(const std::wstring& target) const
{
    // Common Files normally lies inside Program Files, so both tests are needed: "C:\Program
    // Files\Common Files\X\a.exe" would pass the second and is dropped by the first. The folder
    // may stand anywhere in the target, in upper or lower case.
    return !ContainsAny(target, m_folders.commonFiles) && ContainsAny(target, m_folders.programFiles);
}

void StartMenuSnapshot::CollectFolder(const std::wstring& folder, NameList& out) const
{
    // Without both folder lists a target could not be judged, so nothing is collected.
    if (folder.empty() || m_folders.programFiles.empty() || m_folders.commonFiles.empty())
        return;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\*.*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do
    {
        // Skipping reparse points keeps the recursion out of junctions, which could lead back to a
        // parent folder. In a do-while loop, continue still runs FindNextFileW.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            continue;
        std::wstring path = folder + L"\\" + found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        {
            if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0)
                CollectFolder(path, out);
            continue;
        }
        std::wstring target;
        if (ResolveShortcutTarget(path.c_str(), target, kResolveTimeoutMs) && IsKeptTarget(target))
            out.push_back(target);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

void StartMenuSnapshot::Collect(ZNTrackFinder& engine, BOOL before)
{
    if (SkipsStartMenuSnapshot(engine.DisplayName, engine.UninstallCommand))
        return;
    ComScope com;
    std::wstring user = UserPrograms.empty() ? ShellFolder(CSIDL_PROGRAMS) : UserPrograms;
    std::wstring common = CommonPrograms.empty() ? ShellFolder(CSIDL_COMMON_PROGRAMS) : CommonPrograms;
    if (before)
    {
        CollectFolder(user, UserBefore);
        CollectFolder(common, CommonBefore);
        return;
    }
    // An "after" call without an earlier "before" compares against empty lists, and FindVanished
    // then reports nothing.
    CollectFolder(user, UserAfter);
    CollectFolder(common, CommonAfter);
    Compare(engine);
}

void StartMenuSnapshot::Compare(ZNTrackFinder& engine)
{
    FindVanished(UserBefore, UserAfter, UserVanished);
    FindVanished(CommonBefore, CommonAfter, CommonVanished);
    for (const NameList* vanished : {&UserVanished, &CommonVanished})
    {
        for (const std::wstring& target : *vanished)
        {
            std::wstring exeName;
            if (GetAppExeBaseName(target.c_str(), exeName) && !ListHolds(ExeNames, exeName))
                ExeNames.push_back(exeName);
            std::wstring folder = target;
            size_t slash = folder.find_last_of(L'\\');
            if (slash == std::wstring::npos)
                continue;
            folder.resize(slash);
            engine.AddProgramFolder(folder.c_str());
        }
    }
}
