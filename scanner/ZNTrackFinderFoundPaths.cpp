// Program folders and found files: what the file-system side records, and the
// folder spellings that the registry walks use as value-data patterns.
#include "scanner/ZNTrackFinder.h"

#include <shlwapi.h>

#include <memory>

#include "scanner/ScanDeps.h"

namespace {

// Calls a Win32 conversion that returns the length it wrote (below the buffer
// size) or the size it needs (not below it); empty when the call fails.
template <typename Convert>
std::wstring ConvertGrowing(DWORD initialChars, Convert convert)
{
    DWORD chars = initialChars ? initialChars : 1;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        std::unique_ptr<wchar_t[]> buffer(new wchar_t[chars]);
        DWORD result = convert(buffer.get(), chars);
        if (result == 0)
            return std::wstring();
        if (result < chars)
            return std::wstring(buffer.get());
        chars = result + 1;
    }
    return std::wstring();
}

std::wstring Unquoted(LPCWSTR text)
{
    std::wstring copy = text;
    if (copy.size() >= 2 && copy.front() == L'"' && copy.back() == L'"')
        copy = copy.substr(1, copy.size() - 2);
    return copy;
}

// The key of a found path: without its closing backslash, in upper case, so
// that two spellings that differ only there or in case are one path.
std::wstring FoldedPath(const std::wstring& path)
{
    std::wstring folded = path;
    if (!folded.empty() && folded.back() == L'\\')
        folded.pop_back();
    if (!folded.empty())
        CharUpperBuffW(&folded[0], static_cast<DWORD>(folded.size()));
    return folded;
}

} // namespace

bool ZNTrackFinder::IsFoundLocked(const std::wstring& folded)
{
    if (m_foundIndexed > FoundPaths.size())
    {
        m_foundIndex.clear();
        m_foundIndexed = 0;
    }
    for (; m_foundIndexed < FoundPaths.size(); ++m_foundIndexed)
        m_foundIndex.insert(FoldedPath(FoundPaths[m_foundIndexed]));
    return m_foundIndex.count(folded) != 0;
}

BOOL ZNTrackFinder::IsFoundPath(LPCWSTR path)
{
    if (!path || !*path)
        return FALSE;
    ResultLockGuard lock(*this);
    return IsFoundLocked(FoldedPath(path));
}

void ZNTrackFinder::AddProgramFolder(LPCWSTR folder)
{
    if (!folder || !*folder)
        return;
    std::wstring path = Unquoted(folder);
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    path += L'\\';
    if (!IsFolderAllowed(path.c_str()))
        return;
    // The file-system and Installer calls run outside the lock.
    std::wstring shortForm = ConvertGrowing(static_cast<DWORD>(path.size() * 4), [&](wchar_t* b, DWORD n) {
        return GetShortPathNameW(path.c_str(), b, n);
    });
    std::wstring expanded = ConvertGrowing(static_cast<DWORD>(path.size() + 1), [&](wchar_t* b, DWORD n) {
        DWORD r = ExpandEnvironmentStringsW(path.c_str(), b, n);
        return r != 0 && r <= n ? r - 1 : r;  // counts the terminator
    });
    std::wstring unexpanded;
    {
        wchar_t buffer[ScanPathChars];
        if (PathUnExpandEnvStringsW(path.c_str(), buffer, ScanPathChars))
            unexpanded = buffer;
    }
    std::wstring longForm = ConvertGrowing(static_cast<DWORD>(path.size() + 1), [&](wchar_t* b, DWORD n) {
        return GetLongPathNameW(path.c_str(), b, n);
    });
    BOOL otherProgram = IsFolderOfOtherProgram(path.c_str());

    ResultLockGuard lock(*this);
    if (MatchesSearchName(ProgramFolderSpellings, path.c_str(), FALSE))
        return;
    if (otherProgram)
        return;
    ProgramFolders.push_back(path);
    ProgramFolderSpellings.push_back(path);
    for (const std::wstring* spelling : {&shortForm, &expanded, &unexpanded, &longForm})
        if (!spelling->empty() && !MatchesSearchName(ProgramFolderSpellings, spelling->c_str(), FALSE))
            ProgramFolderSpellings.push_back(*spelling);
}

BOOL ZNTrackFinder::AddFoundPath(LPCWSTR path, BOOL check)
{
    if (!path || !*path)
        return FALSE;
    std::wstring copy = Unquoted(path);
    if (!copy.empty() && copy.back() == L'\\')
        copy.pop_back();
    const std::wstring folded = FoldedPath(copy);
    // A path found before is not tested again.
    if (IsFoundPath(copy.c_str()))
        return FALSE;
    // An entry that a folder walk listed exists, and its normalised form is
    // known; anything else is normalised and looked for on disk.
    std::wstring walkedForm;
    if (WalkedFormOf(copy, walkedForm))
    {
        if (check && FolderMeetsProtectedRule(walkedForm))
            return FALSE;
    }
    else
    {
        if (check && !IsFolderAllowed(copy.c_str()))
            return FALSE;
        if (!scandeps::PathExistsLong(copy.c_str()))
            return FALSE;
    }
    ResultLockGuard lock(*this);
    // Another stage may have recorded it meanwhile.
    if (IsFoundLocked(folded))
        return FALSE;
    FoundPaths.push_back(copy);
    m_foundIndex.insert(folded);
    m_foundIndexed = FoundPaths.size();
    return TRUE;
}

void ZNTrackFinder::KeepFoundPaths(NameList& paths)
{
    NameList kept;
    for (const std::wstring& path : paths)
        if (AddFoundPath(path.c_str(), TRUE))
            kept.push_back(path);
    paths.swap(kept);
}

void ZNTrackFinder::AppendFoundPaths(const NameList& paths)
{
    ResultLockGuard lock(*this);
    for (const std::wstring& path : paths)
    {
        if (path.empty())
            continue;
        const std::wstring folded = FoldedPath(path);
        if (IsFoundLocked(folded))
            continue;
        FoundPaths.push_back(path);
        m_foundIndex.insert(folded);
        m_foundIndexed = FoundPaths.size();
    }
}

void ZNTrackFinder::GetProgramFolders(NameList& out)
{
    ResultLockGuard lock(*this);
    out.insert(out.end(), ProgramFolders.begin(), ProgramFolders.end());
}

NameList ZNTrackFinder::CopyProgramFolders()
{
    ResultLockGuard lock(*this);
    return ProgramFolders;
}

NameList ZNTrackFinder::CopyProgramFolderSpellings()
{
    ResultLockGuard lock(*this);
    return ProgramFolderSpellings;
}
