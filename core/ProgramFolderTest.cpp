/*
 * Decides whether a folder may be scanned as the folder of one program, which shared and system
 * folders must not be. IsProgramFolderScannable first brings the path to one plain form with
 * NormalizeProgramFolderPath, because the later tests compare text, not the folders themselves.
 * One match is then enough to refuse it: with a shell or Windows folder, with Downloads in the
 * helper build, or with a row of the exclusion list in the other build. Reading that list can also
 * create it in the settings.
 */
#include "core/ProgramFolderTest.h"

#include "core/FilesAndFolders.h"
#include "core/SystemServices.h"
#include "core/TextUtils.h"
#if !KAJU_HELPER_BUILD
#include "core/SettingsStore.h"
#endif

#include <knownfolders.h>
#include <shlobj.h>
#include <shlwapi.h>

namespace {

// The shell's current path of a folder, asked at the moment of the test;
// empty when the shell does not give it.
std::wstring ShellFolder(int csidl)
{
    wchar_t path[MAX_PATH];
    path[0] = 0;
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return std::wstring();
    return path;
}

bool Equals(const std::wstring& path, const std::wstring& folder)
{
    // A folder that the system does not give arrives here as an empty text and matches nothing, so
    // callers can pass on the result of ShellFolder unchecked.
    return !folder.empty() && StrCmpIW(path.c_str(), folder.c_str()) == 0;
}

// The folder's text occurs anywhere in the path (this also covers every
// folder below it).
bool Contains(const std::wstring& path, const std::wstring& folder)
{
    return !folder.empty() && StrStrIW(path.c_str(), folder.c_str()) != nullptr;
}

bool EqualsShellFolder(const std::wstring& path, int csidl)
{
    return Equals(path, ShellFolder(csidl));
}

// Equal to a folder, or containing one of its subfolders' texts.
bool MeetsFolderRule(const std::wstring& path, int csidl, std::initializer_list<const wchar_t*> subfolders)
{
    std::wstring folder = ShellFolder(csidl);
    // Without this return, folder + sub would be the bare subfolder text, such as \Windows NT, and
    // would match below unrelated folders.
    if (folder.empty())
        return false;
    if (Equals(path, folder))
        return true;
    // With C:\Program Files as the folder and \Windows NT in the list, C:\Program Files\Windows
    // NT\Accessories matches and C:\Program Files\App does not.
    for (const wchar_t* sub : subfolders)
    {
        if (Contains(path, folder + sub))
            return true;
    }
    return false;
}

// An environment variable's folder; empty when it is not set.
std::wstring EnvironmentFolder(const wchar_t* reference)
{
    wchar_t folder[MAX_PATH * 2] = {};
    DWORD n = ExpandEnvironmentStringsW(reference, folder, MAX_PATH * 2);
    // An unset variable stays in the text as its reference, so a leading percent sign means that
    // there is no folder. The count includes the null and may equal the buffer size.
    if (n == 0 || n > MAX_PATH * 2 || folder[0] == L'%')
        return std::wstring();
    return folder;
}

// A 32-bit program on 64-bit Windows is shown "Program Files (x86)" as its
// Program Files; the native folders get the same rules, else the whole
// 64-bit Program Files could pass as one program's folder.
bool IsNativeProgramFilesFolder(const std::wstring& path)
{
    std::wstring native = EnvironmentFolder(L"%ProgramW6432%");
    if (!native.empty() && (Equals(path, native) || Contains(path, native + L"\\Internet Explorer") ||
                            Contains(path, native + L"\\Windows NT")))
        return true;
    return Contains(path, EnvironmentFolder(L"%CommonProgramW6432%"));
}

bool IsShellOrWindowsFolder(const std::wstring& path)
{
    if (Contains(path, ShellFolder(CSIDL_PROGRAM_FILES_COMMON)) || Contains(path, ShellFolder(CSIDL_WINDOWS)))
        return true;
    if (MeetsFolderRule(path, CSIDL_PROGRAM_FILES, {L"\\Internet Explorer", L"\\Windows NT"}))
        return true;
    // This list and the longer one below refuse just the folder itself. Programs have their own
    // folders underneath, so the application data folder matches, but App inside it does not.
    for (int csidl : {CSIDL_PERSONAL, CSIDL_PROGRAMS, CSIDL_STARTMENU, CSIDL_DESKTOPDIRECTORY,
                      CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_STARTMENU, CSIDL_COMMON_PROGRAMS})
    {
        if (EqualsShellFolder(path, csidl))
            return true;
    }
    if (MeetsFolderRule(path, CSIDL_LOCAL_APPDATA,
                        {L"\\Microsoft\\Windows Virtual PC\\Virtual Applications",
                         L"\\Microsoft\\Windows Sidebar\\Gadgets"}))
        return true;
    for (int csidl : {CSIDL_COMMON_APPDATA, CSIDL_APPDATA, CSIDL_COMMON_DOCUMENTS, CSIDL_CONTROLS, CSIDL_PROFILE,
                      CSIDL_COMMON_STARTUP, CSIDL_STARTUP, CSIDL_MYMUSIC, CSIDL_MYVIDEO, CSIDL_MYPICTURES,
                      CSIDL_COMMON_TEMPLATES, CSIDL_COMMON_MUSIC, CSIDL_COMMON_PICTURES, CSIDL_COMMON_VIDEO,
                      CSIDL_RESOURCES, CSIDL_COMMON_FAVORITES, CSIDL_FAVORITES})
    {
        if (EqualsShellFolder(path, csidl))
            return true;
    }
    std::wstring appData = ShellFolder(CSIDL_APPDATA);
    if (!appData.empty() && Equals(path, appData + L"\\Microsoft\\Internet Explorer\\Quick Launch"))
        return true;
    std::wstring commonAppData = ShellFolder(CSIDL_COMMON_APPDATA), parent;
    if (!commonAppData.empty() && GetParentFolderFromDrive(commonAppData.c_str(), parent) && Equals(path, parent))
        return true;
    if (MeetsFolderRule(path, CSIDL_PROGRAM_FILESX86, {L"\\Internet Explorer", L"\\Windows NT"}))
        return true;
    if (EqualsShellFolder(path, CSIDL_PROGRAM_FILES_COMMONX86) || EqualsShellFolder(path, CSIDL_SYSTEMX86))
        return true;
    if (IsNativeProgramFilesFolder(path))
        return true;
    wchar_t gadgets[MAX_PATH * 2] = {};
    // Only the Gadgets folder itself is refused here, while the rule for the local application
    // data above also refuses what lies below its Gadgets folder.
    DWORD n = ExpandEnvironmentStringsW(L"%ProgramFiles%\\Windows Sidebar\\Gadgets", gadgets, MAX_PATH * 2);
    if (n != 0 && n <= MAX_PATH * 2 && Equals(path, gadgets))
        return true;
    return false;
}

#if KAJU_HELPER_BUILD
bool IsDownloadsFolder(const std::wstring& path)
{
    PWSTR downloads = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &downloads)))
        return false;
    // The shell allocated this text, so the comparison is made and its result kept before the
    // memory is freed.
    bool equal = downloads && Equals(path, downloads);
    CoTaskMemFree(downloads);
    return equal;
}
#else
bool IsExcludedByList(const std::wstring& path)
{
    std::vector<std::wstring> names;
    std::vector<DWORD> data;
    // When no list can be had, nothing is excluded by it.
    if (!ReadFolderExclusionList(names, data))
        return false;
    // Every row counts here, active or not; an empty row would hold every path.
    for (const std::wstring& row : names)
    {
        // A row refuses its subfolders too: the row C:\Data also matches C:\Data\App.
        if (Contains(path, row))
            return true;
    }
    return false;
}
#endif

bool PathExistsForNormalizing(const std::wstring& path)
{
#if KAJU_HELPER_BUILD
    return PathExistsLong(path.c_str()) != FALSE;
#else
    return PathFileExistsW(path.c_str()) != FALSE;
#endif
}

} // namespace

BOOL NormalizeProgramFolderPath(LPCWSTR path, std::wstring& out)
{
    if (!path || !*path)
        return FALSE;
    std::wstring text = path;
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"')
        text = text.substr(1, text.size() - 2);
    // A drive path is required. A UNC path such as \\server\share has a backslash in this place
    // and is refused.
    if (text.size() < 2 || text[1] != L':')
        return FALSE;
    if (text.size() > 3 && text.back() == L'\\')
        text.pop_back();

    const DWORD bufferChars = static_cast<DWORD>(text.size() * 2 + 1);
    std::vector<wchar_t> buffer(bufferChars, 0);
    DWORD n = ExpandEnvironmentStringsW(text.c_str(), buffer.data(), bufferChars);
    // The buffer has twice the text's length to leave room for growth. An expansion that still
    // does not fit is dropped, and the text stays as it was.
    if (n != 0 && n <= bufferChars)
        text = buffer.data();
    if (PathExistsForNormalizing(text))
    {
        buffer.assign(bufferChars, 0);
        // Makes a short name comparable with the folder names: C:\PROGRA~1\App has 15 characters,
        // so the buffer holds 31, and C:\Program Files\App with its 20 fits. The call needs an
        // existing path, hence the test before it. On failure the text is kept.
        n = GetLongPathNameW(text.c_str(), buffer.data(), bufferChars);
        if (n != 0 && n < bufferChars)
            text = buffer.data();
    }
    // Tested last because the text may have become a root only through the expansion. out is not
    // touched when the path is refused.
    if (PathIsRootW(text.c_str()))
        return FALSE;
    out = text;
    return TRUE;
}

BOOL IsProgramFolderScannable(LPCWSTR path)
{
    std::wstring normalized;
    if (!NormalizeProgramFolderPath(path, normalized))
        return FALSE;
#if !KAJU_HELPER_BUILD
    if (IsExcludedByList(normalized))
        return FALSE;
#endif
    if (IsShellOrWindowsFolder(normalized))
        return FALSE;
#if KAJU_HELPER_BUILD
    if (IsDownloadsFolder(normalized))
        return FALSE;
#endif
    return TRUE;
}

#if !KAJU_HELPER_BUILD
const wchar_t* const FolderExcludeSection = L"Uninstaller\\FolderExclude";

BOOL ReadFolderExclusionList(std::vector<std::wstring>& names, std::vector<DWORD>& data)
{
    std::wstring defaultRow;
    bool haveDefault = GetProEditionLogsFolder(defaultRow) != FALSE;
    if (haveDefault && !defaultRow.empty() && defaultRow.back() == L'\\')
        defaultRow.pop_back();
    haveDefault = haveDefault && !defaultRow.empty();

    if (!ReadSettingValues(FolderExcludeSection, names, data))
    {
        if (!haveDefault)
            return FALSE;
        // When the settings give no list, one is started with the default row and saved. The
        // caller gets the row whether or not the save works.
        names.assign(1, defaultRow);
        data.assign(1, 1);
        WriteSettingValues(FolderExcludeSection, names, data);
        return TRUE;
    }
    if (haveDefault && !StringArrayContainsNoCase(names, defaultRow.c_str()))
    {
        // A default row missing from the stored list is added to the caller's copy and not saved,
        // so it counts even after its removal from the settings. names and data must grow
        // together, as their entries belong in pairs.
        names.push_back(defaultRow);
        data.push_back(1);
    }
    return TRUE;
}
#endif
