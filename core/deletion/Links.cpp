#include "core/deletion/Links.h"

#include <windows.h>

#include "core/deletion/GuardText.h"

namespace deletion {

bool IsReparsePoint(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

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
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    // A directory link goes with RemoveDirectory, a file link with
    // DeleteFile: both remove the link, never what it points to.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveDirectoryW(path.c_str());
    else
        DeleteFileW(path.c_str());
    // A directory symbolic link that Wine keeps as a host link goes as a
    // file there.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        DeleteFileW(path.c_str());
    return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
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
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            allGone = RemoveLinkItself(full) && allGone;
        else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            allGone = DetachLinksBelow(full) && allGone;
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return allGone;
}
