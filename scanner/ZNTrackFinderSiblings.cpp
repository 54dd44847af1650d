// Folders shared with the vendor's other programs: a data folder named like
// the program that also holds a sibling program's folder or settings is not
// the program's alone, so only the program's own entries in it are offered.
#include "scanner/ZNTrackFinder.h"

#include <shlwapi.h>

#include "core/TextUtils.h"
#include "scanner/ScanDeps.h"

namespace {

const wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The display names of the Uninstall entries below one root and view.
void ReadDisplayNames(HKEY root, REGSAM view, NameList& out)
{
    HKEY uninstall = nullptr;
    if (RegOpenKeyExW(root, kUninstall, 0, KEY_READ | view, &uninstall) != ERROR_SUCCESS)
        return;
    wchar_t name[261];
    for (DWORD index = 0;; ++index)
    {
        DWORD nameChars = 261;
        LONG result = RegEnumKeyExW(uninstall, index, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS)
            continue;
        wchar_t text[1025] = L"";
        DWORD size = sizeof(text) - sizeof(wchar_t), type = 0;
        if (RegGetValueW(uninstall, name, L"DisplayName", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type,
                         text, &size) != ERROR_SUCCESS)
            continue;
        std::wstring displayName = text;
        TrimBlanks(displayName);
        if (!displayName.empty())
            out.push_back(displayName);
    }
    RegCloseKey(uninstall);
}

} // namespace

NameList ZNTrackFinder::OtherInstalledProgramNames()
{
    {
        ResultLockGuard lock(*this);
        if (m_otherProgramsRead)
            return m_otherProgramNames;
    }
    NameList names;
    ReadDisplayNames(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, names);
    ReadDisplayNames(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, names);
    // Our own HKEY_CURRENT_USER is the user's only when we run as the user.
    if (IsSessionUser)
        ReadDisplayNames(HKEY_CURRENT_USER, 0, names);
    std::wstring own = DisplayName;
    TrimBlanks(own);
    NameList others;
    for (const std::wstring& name : names)
        if (StrCmpIW(name.c_str(), own.c_str()) != 0 && IsNotInListNoCase(others, name.c_str()))
            others.push_back(name);
    ResultLockGuard lock(*this);
    m_otherProgramNames = others;
    m_otherProgramsRead = true;
    return m_otherProgramNames;
}

BOOL ZNTrackFinder::IsOtherProgramEntry(LPCWSTR name, const NameList& others) const
{
    // The entry names another program when its whole name is words of that
    // program's name but not of this program's ("TesseraBar" beside
    // "Tessera"); generic names ("Logs", "Cache") name no program.
    if (!name || !IsSignificantName(name, FALSE) || ContainsAsWholeWords(DisplayName.c_str(), name))
        return FALSE;
    for (const std::wstring& other : others)
        if (ContainsAsWholeWords(other.c_str(), name))
            return TRUE;
    return FALSE;
}

void ZNTrackFinder::SetAsideSharedFolders(NameList& found)
{
    NameList whole;
    NameList others;
    bool othersRead = false;
    const NameMatcher ownNames(SearchNames, MATCH_WHOLE_WORDS);
    for (const std::wstring& folder : found)
    {
        if (!PathIsDirectoryW(folder.c_str()))
        {
            whole.push_back(folder);
            continue;
        }
        NameList entries;
        NameList ownEntries;
        bool shared = false;
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE)
        {
            do
            {
                const wchar_t* name = entry.cFileName;
                if (wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0)
                    continue;
                if (!othersRead)
                {
                    others = OtherInstalledProgramNames();
                    othersRead = true;
                }
                // A file counts by its name without the extension.
                std::wstring baseName = name;
                if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                {
                    size_t dot = baseName.rfind(L'.');
                    if (dot != std::wstring::npos && dot > 0)
                        baseName.resize(dot);
                }
                if (IsOtherProgramEntry(baseName.c_str(), others))
                    shared = true;
                else if (ownNames.Matches(baseName.c_str()) &&
                         !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                    ownEntries.push_back(folder + L"\\" + name);
            } while (FindNextFileW(find, &entry));
            FindClose(find);
        }
        if (!shared)
        {
            whole.push_back(folder);
            continue;
        }
        // Only the entries named after this program, with their content.
        KeepFoundPaths(ownEntries);
        for (const std::wstring& own : ownEntries)
        {
            NameList content;
            ListFolderTree(own.c_str(), content);
            KeepFoundPaths(content);
        }
    }
    found.swap(whole);
}
