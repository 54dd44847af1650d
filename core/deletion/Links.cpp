/*
 * Tells junctions and symbolic links by their reparse attribute and removes them without entering
 * what they lead to. A removal spells the path, opens it unfollowed and deletes through that
 * handle only after the handle has proved to be the link. The walk through a folder hands each
 * reparse entry to that removal and descends only into real folders, so a link's target is never
 * listed.
 */
#include "core/deletion/Links.h"

#include <windows.h>

#include "core/deletion/FileActs.h"
#include "core/deletion/GuardText.h"
#include "core/deletion/NameResolution.h"

namespace deletion {

bool IsReparsePoint(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The search starts at index 3, behind the drive's own backslash, and tests only what stands
// before a later one: "C:\a\b\c" tests "C:\a" and "C:\a\b", not the item itself.
std::wstring LinkAbove(const std::wstring& path)
{
    for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
    {
        const std::wstring folder = path.substr(0, at);
        if (IsReparsePoint(folder))
            return folder;
    }
    return std::wstring();
}

} // namespace deletion

using namespace deletion;

bool IsLinkPath(const std::wstring& path)
{
    return IsReparsePoint(path);
}

bool RemoveLinkItself(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    std::wstring problem;
    const std::wstring spelled = SpellName(path, problem);
    if (spelled.empty())
        return false;
    HANDLE link = OpenUnfollowed(spelled, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
    // A link may grant deletion but not the writing of its attributes, so the narrower access is
    // tried before giving up.
    if (link == INVALID_HANDLE_VALUE)
        link = OpenUnfollowed(spelled, DELETE | FILE_READ_ATTRIBUTES);
    if (link == INVALID_HANDLE_VALUE)
        return false;
    // Deleted through a handle that is the link itself: a system that opens
    // a link's target instead (Wine's host links) would delete the target,
    // and such a link stays.
    const ResolvedName name = ResolveOpenedName(spelled, link);
    bool removed = false;
    if (name.resolved && name.link && !name.linkFollowed)
        removed = DeleteOpened(link).Gone();
    CloseHandle(link);
    // Asked only after CloseHandle, since a deletion made through a handle does not free the name
    // while that handle is open.
    return removed && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

bool DetachLinksBelow(const std::wstring& folder)
{
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    bool allGone = true;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((WithoutTrailingBackslash(folder) + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return true;
    do
    {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring full = WithoutTrailingBackslash(folder) + L"\\" + name;
        // The reparse test comes first because a junction is also marked as a directory and would
        // be walked into. The call stands left of && so that the remaining links are still removed
        // after one has failed.
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            allGone = RemoveLinkItself(full) && allGone;
        else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            allGone = DetachLinksBelow(full) && allGone;
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return allGone;
}
