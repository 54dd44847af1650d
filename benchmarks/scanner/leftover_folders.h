// What a real leftover scan finds on disk: a program folder, a ProgramData
// folder and an AppData folder named after the program, together holding a
// given number of entries (files in folders of 50), and the raw walk the
// scanner benchmarks compare with.
#pragma once

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>
#include <vector>

namespace benchfolders {

inline std::wstring ShellFolder(int csidl)
{
    wchar_t path[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

inline void Remove(const std::wstring& path)
{
    std::wstring from = path + L'\0';
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    SHFileOperationW(&op);
}

// The three folders of the program, in the order they are filled.
inline std::vector<std::wstring> LeftoverFolders(const std::wstring& programName)
{
    return {ShellFolder(CSIDL_PROGRAM_FILES) + L"\\" + programName,
            ShellFolder(CSIDL_COMMON_APPDATA) + L"\\" + programName, ShellFolder(CSIDL_APPDATA) + L"\\" + programName};
}

// Fills the program's folders with about `entries` entries in all (folders
// count as entries); returns the number made.
inline int MakeLeftovers(const std::wstring& programName, int entries)
{
    const std::vector<std::wstring> folders = LeftoverFolders(programName);
    int made = 0;
    for (size_t f = 0; f < folders.size(); ++f)
    {
        Remove(folders[f]);
        SHCreateDirectoryExW(nullptr, folders[f].c_str(), nullptr);
        ++made;
        const int share = entries / static_cast<int>(folders.size());
        for (int group = 0; made < static_cast<int>((f + 1)) * share; ++group)
        {
            const std::wstring sub = folders[f] + L"\\Part" + std::to_wstring(group);
            CreateDirectoryW(sub.c_str(), nullptr);
            ++made;
            for (int i = 0; i < 49 && made < static_cast<int>((f + 1)) * share; ++i, ++made)
            {
                HANDLE h = CreateFileW((sub + L"\\file" + std::to_wstring(i) + L".dat").c_str(), GENERIC_WRITE, 0,
                                       nullptr, CREATE_ALWAYS, 0, nullptr);
                if (h != INVALID_HANDLE_VALUE)
                    CloseHandle(h);
            }
        }
    }
    return made;
}

inline void RemoveLeftovers(const std::wstring& programName)
{
    for (const std::wstring& folder : LeftoverFolders(programName))
        Remove(folder);
}

// Every entry below the folder, reparse points not entered.
inline void RawWalk(const std::wstring& folder, long long& entries, bool recurse)
{
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do
    {
        if (wcscmp(entry.cFileName, L".") == 0 || wcscmp(entry.cFileName, L"..") == 0)
            continue;
        ++entries;
        if (recurse && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            RawWalk(folder + L"\\" + entry.cFileName, entries, true);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

} // namespace benchfolders
