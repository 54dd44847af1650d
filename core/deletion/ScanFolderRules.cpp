/*
 * Tells which folders a leftover scan must not offer. MeetsScanFolderRule compares the path as
 * text with the caller's known folders, copies of some of them on the other listed drives, the
 * exclusion rows and the Downloads folder; the first hit answers TRUE. IsGuardKeptFolder resolves
 * the name instead and asks the deletion guard. Exclusions and Downloads come from the caller's
 * ScanFolderRules or are read afresh, and KAJU_HELPER_BUILD decides which of the two is read at
 * all.
 */
#include "core/deletion/ScanFolderRules.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cwctype>

#include "core/FilesAndFolders.h"
#include "core/ProgramFolderTest.h"
#include "core/TextUtils.h"
#include "core/deletion/DeletionGuard.h"
#include "core/deletion/GuardText.h"
#include "core/deletion/ProtectedFolders.h"

using Paths = std::vector<std::wstring>;

// Indexed by KnownFolder, so the order has to follow the enum: KF_DOCUMENTS has the value 3 and
// CSIDL_PERSONAL is the fourth entry. A row forgotten at the end would be zero, which is
// CSIDL_DESKTOP.
const int KnownFolderCsidl[KF_COUNT] = {
    CSIDL_PROGRAM_FILES_COMMON, CSIDL_WINDOWS,          CSIDL_PROGRAM_FILES,
    CSIDL_PERSONAL,             CSIDL_PROGRAMS,         CSIDL_STARTMENU,
    CSIDL_DESKTOPDIRECTORY,     CSIDL_COMMON_STARTMENU, CSIDL_COMMON_PROGRAMS,
    CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA,
    CSIDL_APPDATA,              CSIDL_COMMON_DOCUMENTS, CSIDL_CONTROLS,
    CSIDL_PROFILE,              CSIDL_COMMON_STARTUP,   CSIDL_STARTUP,
    CSIDL_MYMUSIC,              CSIDL_MYVIDEO,          CSIDL_MYPICTURES,
    CSIDL_COMMON_TEMPLATES,     CSIDL_COMMON_MUSIC,     CSIDL_COMMON_PICTURES,
    CSIDL_COMMON_VIDEO,         CSIDL_RESOURCES,        CSIDL_COMMON_FAVORITES,
    CSIDL_FAVORITES,            CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES_COMMONX86,
    CSIDL_SYSTEMX86,
};

namespace {

bool ScanEquals(const std::wstring& path, const std::wstring& folder)
{
    return StrCmpIW(path.c_str(), folder.c_str()) == 0;
}

// Finds the folder's text anywhere in the path, so it also covers everything below the folder;
// ScanEquals covers the folder alone. The choice between the two decides whether a program's sub
// folders can still be offered.
bool ScanContains(const std::wstring& path, const std::wstring& folder)
{
    return StrStrIW(path.c_str(), folder.c_str()) != nullptr;
}

#if !KAJU_HELPER_BUILD
// KajuUnin's folder-exclusion list: the rows with data 1. The paid edition's
// logs folder is the default row.
Paths ActiveFolderExclusions()
{
    Paths names;
    std::vector<DWORD> data;
    ReadFolderExclusionList(names, data);
    Paths active;
    for (size_t i = 0; i < names.size() && i < data.size(); ++i)
        if (data[i] == 1)
            active.push_back(names[i]);
    return active;
}
#endif

#if KAJU_HELPER_BUILD
std::wstring DownloadsFolder()
{
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &path)) && path)
        folder = path;
    // The string has to be freed whether or not the call succeeded; CoTaskMemFree accepts null.
    CoTaskMemFree(path);
    return folder;
}
#endif

} // namespace

std::vector<std::wstring> ScanFolderExclusions()
{
#if KAJU_HELPER_BUILD
    return {};
#else
    return ActiveFolderExclusions();
#endif
}

std::wstring ScanDownloadsFolder()
{
#if KAJU_HELPER_BUILD
    return DownloadsFolder();
#else
    return std::wstring();
#endif
}

void ExpandFolderToDrives(const std::wstring& folder, const std::vector<std::wstring>& driveLetters, Paths& out)
{
    if (folder.empty())
        return;
    // The folder's own drive first: the drive list holds only the drive types
    // the system reports as removable, fixed or network, and a protected
    // folder stays protected on a drive of any other type.
    out.push_back(folder);
    // A path without a drive letter, such as a network share, has no copies on other drives.
    if (folder.size() < 2 || folder[1] != L':')
        return;
    for (const std::wstring& letter : driveLetters)
    {
        // Skips the folder's own drive, which is already in out: "C:\Program Files" with the
        // letters C and D gives that path and "D:\Program Files".
        if (letter.empty() || towupper(letter[0]) == towupper(folder[0]))
            continue;
        std::wstring copy = folder;
        copy[0] = letter[0];
        out.push_back(copy);
    }
}

bool MeetsScanFolderRule(const std::wstring& path, const ScanFolderRules& rules)
{
    static const Paths noDrives;
    const std::wstring* kf = rules.knownFolders;
    const Paths& drives = rules.driveLetters ? *rules.driveLetters : noDrives;
    // Without the table nothing can be ruled out, so the path counts as protected.
    if (!kf)
        return true;
    auto onEveryDrive = [&](int row) {
        Paths copies;
        if (!kf[row].empty())
            ExpandFolderToDrives(kf[row], drives, copies);
        return copies;
    };
    auto commonFilesRule = [&](const std::wstring& folder) {
        Paths copies;
        if (!folder.empty())
            ExpandFolderToDrives(folder, drives, copies);
        for (const std::wstring& v : copies)
        {
            // Advanced mode narrows the rule: Common Files and its Microsoft Shared folder stay
            // protected, but Common Files\Foo can be offered. Otherwise all below Common Files is
            // a hit.
            bool hit = rules.advancedMode ? ScanEquals(path, v) : ScanContains(path, v);
            if (hit || ScanEquals(path, v + L"\\Microsoft Shared"))
                return true;
        }
        return false;
    };
    auto equalsAny = [&](std::initializer_list<int> rows) {
        for (int row : rows)
            if (!kf[row].empty() && ScanEquals(path, kf[row]))
                return true;
        return false;
    };

    // Declared outside the if because exclusions may point to it until the loop below is done.
    Paths readExclusions;
    const Paths* exclusions = rules.folderExclusions;
    if (!exclusions)
    {
        readExclusions = ScanFolderExclusions();
        exclusions = &readExclusions;
    }
    for (const std::wstring& row : *exclusions)
        if (!row.empty() && ScanContains(path, row))
            return true;
    if (commonFilesRule(kf[KF_COMMON_PROGRAM_FILES]) || commonFilesRule(rules.nativeCommonFiles))
        return true;
    if (!rules.windowsFolderAllowed && !kf[KF_WINDOWS].empty() && ScanContains(path, kf[KF_WINDOWS]))
        return true;
    Paths programFilesCopies = onEveryDrive(KF_PROGRAM_FILES);
    // Appends to the copies already there; ExpandFolderToDrives never clears out.
    if (!rules.nativeProgramFiles.empty())
        ExpandFolderToDrives(rules.nativeProgramFiles, drives, programFilesCopies);
    for (const std::wstring& v : programFilesCopies)
    {
        // The Program Files folder itself is tested for equality, so that program folders in it
        // stay open to the scan, while Internet Explorer, Windows NT and WindowsPowerShell are
        // closed with all they hold.
        if (ScanEquals(path, v) || ScanContains(path, v + L"\\Internet Explorer") ||
            ScanContains(path, v + L"\\Windows NT") || ScanEquals(path, v + L"\\Windows Sidebar\\Gadgets") ||
            ScanContains(path, v + L"\\WindowsPowerShell"))
            return true;
        if (!rules.windowsApp && ScanContains(path, v + L"\\WindowsApps"))
            return true;
    }
    if (equalsAny({KF_DOCUMENTS, KF_STARTMENU_PROGRAMS, KF_STARTMENU, KF_DESKTOP, KF_COMMON_STARTMENU,
                   KF_COMMON_STARTMENU_PROGRAMS, KF_COMMON_DESKTOP}))
        return true;
    const std::wstring& local = kf[KF_LOCAL_APPDATA];
    // The test for empty matters: without it local + L"\\Temp" would be a bare "\Temp", and the
    // ScanContains texts would fit such a folder under any parent.
    if (!local.empty() &&
        (ScanEquals(path, local) ||
         ScanContains(path, local + L"\\Microsoft\\Windows Virtual PC\\Virtual Applications") ||
         ScanContains(path, local + L"\\Microsoft\\Windows Sidebar\\Gadgets") ||
         ScanEquals(path, local + L"\\VirtualStore\\Program Files (x86)") ||
         ScanEquals(path, local + L"\\Microsoft\\Internet Explorer\\Quick Launch") ||
         ScanEquals(path, local + L"\\Temp")))
        return true;
    for (int row : {KF_COMMON_APPDATA, KF_APPDATA})
    {
        if (kf[row].empty())
            continue;
        // The parent is protected as well: for ...\AppData\Roaming that is ...\AppData, which has
        // no row of its own.
        std::wstring parent;
        if (ScanEquals(path, kf[row]) ||
            (GetParentFolderFromDrive(kf[row].c_str(), parent) && !parent.empty() && ScanEquals(path, parent)))
            return true;
    }
    if (equalsAny({KF_COMMON_DOCUMENTS, KF_CONTROLS, KF_PROFILE, KF_COMMON_STARTUP, KF_STARTUP, KF_MUSIC, KF_VIDEOS,
                   KF_PICTURES, KF_COMMON_TEMPLATES, KF_COMMON_MUSIC, KF_COMMON_PICTURES, KF_COMMON_VIDEOS,
                   KF_RESOURCES, KF_COMMON_FAVORITES, KF_FAVORITES}))
        return true;
    for (const std::wstring& v : onEveryDrive(KF_PROGRAM_FILES_X86))
        if (ScanEquals(path, v) || ScanContains(path, v + L"\\Internet Explorer") ||
            ScanContains(path, v + L"\\Windows NT") || ScanContains(path, v + L"\\WindowsPowerShell"))
            return true;
    if (commonFilesRule(kf[KF_COMMON_PROGRAM_FILES_X86]))
        return true;
    if (equalsAny({KF_SYSTEM_X86}))
        return true;
    const std::wstring downloads = rules.downloadsFolder ? *rules.downloadsFolder : ScanDownloadsFolder();
    if (!downloads.empty() && ScanEquals(path, downloads))
        return true;
    return false;
}

bool IsGuardKeptFolder(const std::wstring& path, bool windowsFolderAllowed)
{
    // A name that cannot be resolved is the scan's own rules' to judge:
    // nothing of it can be deleted anyway, as the guard refuses it then.
    const deletion::ResolvedName name = deletion::ResolveName(path);
    if (!name.resolved)
        return false;
    if (windowsFolderAllowed)
    {
        // Releases only what lies below the Windows folder; the Windows folder itself goes on to
        // the guard's test like any other name.
        const std::shared_ptr<const deletion::SystemFolders> folders = deletion::Folders();
        if (deletion::AnyAtOrBelow(name.path, folders->windows) && !deletion::AnyEqual(name.path, folders->windows))
            return false;
    }
    return deletion::IsKeptAsFolder(name.path, true);
}
