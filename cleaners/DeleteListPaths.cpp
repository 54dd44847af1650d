/*
 * Turns a file dialog's multi-selection buffer into full paths and tells which paths of a list no
 * longer exist.
 */
#include "cleaners/DeleteListPaths.h"
#include <windows.h>
#include <shlwapi.h>

namespace {

void CollapseRootBackslash(std::wstring &path)
{
    // Erasing one backslash and searching again shortens a longer run as well.
    size_t at;
    while ((at = path.find(L":\\\\")) != std::wstring::npos)
        path.erase(at + 2, 1);
}

} // namespace

std::vector<std::wstring> SplitOpenFileSelection(const wchar_t *buffer)
{
    std::vector<std::wstring> paths;
    if (!buffer || !*buffer)
        return paths;
    std::wstring first = buffer;
    const wchar_t *name = buffer + first.size() + 1;
    // A null straight after the first string means one chosen file, whose full path that string
    // already is.
    if (!*name) {
        CollapseRootBackslash(first);
        paths.push_back(first);
        return paths;
    }
    for (; *name; name += wcslen(name) + 1) {
        std::wstring path = first + L"\\" + name;
        CollapseRootBackslash(path);
        paths.push_back(path);
    }
    return paths;
}

std::vector<int> MissingPathIndexes(const std::vector<std::wstring> &paths)
{
    std::vector<int> missing;
    // The indexes rise, so a caller erasing entries by them has to go from the last one back.
    for (int i = 0; i < (int)paths.size(); ++i)
        if (!PathFileExistsW(paths[i].c_str()))
            missing.push_back(i);
    return missing;
}
