// Protected folders: the gate that keeps the folders of Windows, of the shell
// and of other installed programs out of a scan's results.
#include "scanner/ZNTrackFinder.h"

#include <knownfolders.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cwctype>
#include <memory>

#include "scanner/ScanDeps.h"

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

bool Equals(const std::wstring& path, const std::wstring& folder)
{
    return StrCmpIW(path.c_str(), folder.c_str()) == 0;
}

bool Contains(const std::wstring& path, const std::wstring& folder)
{
    return StrStrIW(path.c_str(), folder.c_str()) != nullptr;
}

std::wstring LongFormOrSame(const std::wstring& text)
{
    DWORD chars = static_cast<DWORD>(text.size() * 2 + 1);
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        std::unique_ptr<wchar_t[]> buffer(new wchar_t[chars]);
        DWORD result = GetLongPathNameW(text.c_str(), buffer.get(), chars);
        if (result == 0)
            return text;
        if (result < chars)
            return buffer.get();
        chars = result + 1;
    }
    return text;
}

// The native program files folders of 64-bit Windows, which a 32-bit process
// is not told by the shell ("C:\Program Files", "C:\Program Files\Common Files").
void ReadNativeProgramFolders(std::wstring& programFiles, std::wstring& commonFiles)
{
    programFiles.clear();
    commonFiles.clear();
    if (!scandeps::IsWow64())
        return;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0,
                      KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return;
    auto read = [key](const wchar_t* name, std::wstring& out) {
        wchar_t value[MAX_PATH] = L"";
        DWORD size = sizeof(value) - sizeof(wchar_t), type = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ))
            out = value;
    };
    read(L"ProgramFilesDir", programFiles);
    read(L"CommonFilesDir", commonFiles);
    RegCloseKey(key);
}

// The shared normalisation, then the long form once more with a buffer of
// the size it needs: a short (8.3) spelling whose long form is more than
// twice as long must not escape the rules.
BOOL NormalizeFolderPath(LPCWSTR text, std::wstring& path)
{
    if (!scandeps::NormalizeProgramFolderPath(text, path))
        return FALSE;
    if (path.find(L'~') != std::wstring::npos && scandeps::PathExistsLong(path.c_str()))
        path = LongFormOrSame(path);
    return !PathIsRootW(path.c_str());
}

#if !KAJU_HELPER_BUILD
// KajuUnin's folder-exclusion list: the rows with data 1. The paid edition's
// logs folder is the default row.
NameList ActiveFolderExclusions()
{
    NameList names;
    std::vector<DWORD> data;
    scandeps::ReadFolderExclusionList(names, data);
    NameList active;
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
    CoTaskMemFree(path);
    return folder;
}
#endif

} // namespace

struct ZNTrackFinder::ProtectedInputs
{
    NameList exclusions;
    std::wstring downloads;
};

std::shared_ptr<const ZNTrackFinder::ProtectedInputs> ZNTrackFinder::ProtectedInputsForScan() const
{
    {
        ResultLockGuard lock(*this);
        if (m_protectedInputs)
            return m_protectedInputs;
    }
    auto inputs = std::make_shared<ProtectedInputs>();
#if KAJU_HELPER_BUILD
    inputs->downloads = DownloadsFolder();
#else
    inputs->exclusions = ActiveFolderExclusions();
#endif
    ResultLockGuard lock(*this);
    if (!m_protectedInputs)
        m_protectedInputs = inputs;
    return m_protectedInputs;
}

void ZNTrackFinder::InitKnownFolders()
{
    DriveLetters.clear();
    wchar_t root[] = L"A:\\";
    DWORD drives = GetLogicalDrives();
    for (int i = 0; i < 26; ++i)
    {
        if (!(drives & (1u << i)))
            continue;
        root[0] = static_cast<wchar_t>(L'A' + i);
        UINT type = GetDriveTypeW(root);
        if (type == DRIVE_REMOVABLE || type == DRIVE_FIXED || type == DRIVE_REMOTE)
            DriveLetters.push_back(std::wstring(1, root[0]));
    }
    ReadNativeProgramFolders(NativeProgramFiles, NativeCommonFiles);
    for (int row = 0; row < KF_COUNT; ++row)
    {
        wchar_t path[ScanPathChars] = L"";
        scandeps::GetShellFolderPath(KnownFolderCsidl[row], path);
        KnownFolders[row] = path;
    }
}

void ZNTrackFinder::ExpandFolderToAllDrives(const std::wstring& folder, NameList& out) const
{
    if (folder.empty())
        return;
    // The folder's own drive first: the drive list holds only the drive types
    // the system reports as removable, fixed or network, and a protected
    // folder stays protected on a drive of any other type.
    out.push_back(folder);
    if (folder.size() < 2 || folder[1] != L':')
        return;
    for (const std::wstring& letter : DriveLetters)
    {
        if (letter.empty() || towupper(letter[0]) == towupper(folder[0]))
            continue;
        std::wstring copy = folder;
        copy[0] = letter[0];
        out.push_back(copy);
    }
}

BOOL ZNTrackFinder::IsFolderAllowed(LPCWSTR text) const
{
    std::wstring path;
    if (!NormalizeFolderPath(text, path))
        return FALSE;
    return !FolderMeetsProtectedRule(path);
}

// TRUE when the normalised path meets one of the protected-folder rules.
BOOL ZNTrackFinder::FolderMeetsProtectedRule(const std::wstring& path) const
{
    const std::wstring* kf = KnownFolders;
    auto onEveryDrive = [&](int row) {
        NameList copies;
        if (!kf[row].empty())
            ExpandFolderToAllDrives(kf[row], copies);
        return copies;
    };
    auto commonFilesRule = [&](const std::wstring& folder) {
        NameList copies;
        if (!folder.empty())
            ExpandFolderToAllDrives(folder, copies);
        for (const std::wstring& v : copies)
        {
            bool hit = ScanMode == SCAN_MODE_ADVANCED ? Equals(path, v) : Contains(path, v);
            if (hit || Equals(path, v + L"\\Microsoft Shared"))
                return true;
        }
        return false;
    };
    auto equalsAny = [&](std::initializer_list<int> rows) {
        for (int row : rows)
            if (!kf[row].empty() && Equals(path, kf[row]))
                return true;
        return false;
    };

    const std::shared_ptr<const ProtectedInputs> inputs = ProtectedInputsForScan();
    for (const std::wstring& row : inputs->exclusions)
        if (!row.empty() && Contains(path, row))
            return TRUE;
    if (commonFilesRule(kf[KF_COMMON_PROGRAM_FILES]) || commonFilesRule(NativeCommonFiles))
        return TRUE;
    if (!WindowsFolderAllowed && !kf[KF_WINDOWS].empty() && Contains(path, kf[KF_WINDOWS]))
        return TRUE;
    NameList programFilesCopies = onEveryDrive(KF_PROGRAM_FILES);
    if (!NativeProgramFiles.empty())
        ExpandFolderToAllDrives(NativeProgramFiles, programFilesCopies);
    for (const std::wstring& v : programFilesCopies)
    {
        if (Equals(path, v) || Contains(path, v + L"\\Internet Explorer") || Contains(path, v + L"\\Windows NT") ||
            Equals(path, v + L"\\Windows Sidebar\\Gadgets") || Contains(path, v + L"\\WindowsPowerShell"))
            return TRUE;
#if KAJU_HELPER_BUILD
        bool windowsApp = false;
#else
        bool windowsApp = IsWindowsApp || IsWindowsAppPackage;
#endif
        if (!windowsApp && Contains(path, v + L"\\WindowsApps"))
            return TRUE;
    }
    if (equalsAny({KF_DOCUMENTS, KF_STARTMENU_PROGRAMS, KF_STARTMENU, KF_DESKTOP, KF_COMMON_STARTMENU,
                   KF_COMMON_STARTMENU_PROGRAMS, KF_COMMON_DESKTOP}))
        return TRUE;
    const std::wstring& local = kf[KF_LOCAL_APPDATA];
    if (!local.empty() &&
        (Equals(path, local) || Contains(path, local + L"\\Microsoft\\Windows Virtual PC\\Virtual Applications") ||
         Contains(path, local + L"\\Microsoft\\Windows Sidebar\\Gadgets") ||
         Equals(path, local + L"\\VirtualStore\\Program Files (x86)") ||
         Equals(path, local + L"\\Microsoft\\Internet Explorer\\Quick Launch") || Equals(path, local + L"\\Temp")))
        return TRUE;
    for (int row : {KF_COMMON_APPDATA, KF_APPDATA})
    {
        if (kf[row].empty())
            continue;
        std::wstring parent;
        if (Equals(path, kf[row]) ||
            (scandeps::GetParentFolderFromDrive(kf[row].c_str(), parent) && !parent.empty() && Equals(path, parent)))
            return TRUE;
    }
    if (equalsAny({KF_COMMON_DOCUMENTS, KF_CONTROLS, KF_PROFILE, KF_COMMON_STARTUP, KF_STARTUP, KF_MUSIC, KF_VIDEOS,
                   KF_PICTURES, KF_COMMON_TEMPLATES, KF_COMMON_MUSIC, KF_COMMON_PICTURES, KF_COMMON_VIDEOS,
                   KF_RESOURCES, KF_COMMON_FAVORITES, KF_FAVORITES}))
        return TRUE;
    for (const std::wstring& v : onEveryDrive(KF_PROGRAM_FILES_X86))
        if (Equals(path, v) || Contains(path, v + L"\\Internet Explorer") || Contains(path, v + L"\\Windows NT") ||
            Contains(path, v + L"\\WindowsPowerShell"))
            return TRUE;
    if (commonFilesRule(kf[KF_COMMON_PROGRAM_FILES_X86]))
        return TRUE;
    if (equalsAny({KF_SYSTEM_X86}))
        return TRUE;
    if (!inputs->downloads.empty() && Equals(path, inputs->downloads))
        return TRUE;
    return FALSE;
}

BOOL ZNTrackFinder::IsFolderOfOtherProgram(LPCWSTR path) const
{
    if (!path || !*path)
        return FALSE;
    int count = 0;
    NameList displayNames;
    if (!scandeps::FindInstalledPath(path, count, &displayNames))
        return FALSE;
    if (count > 1)
        return TRUE;
    if (displayNames.size() == 1)
        return displayNames[0] != DisplayName;
    return FALSE;
}

void ZNTrackFinder::ListFolderTree(LPCWSTR folder, NameList& out) const
{
    if (!folder || !*folder)
        return;
    std::wstring base = folder;
    if (base.back() == L'\\')
        base.pop_back();
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((base + L"\\*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do
    {
        if (IsStopRequested())
            break;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            continue;
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        std::wstring full = base + L"\\" + name;
        const bool folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Another installed program's folder inside this one is never offered.
        if (folder && IsFolderOfOtherProgram(full.c_str()))
            continue;
        out.push_back(full);
        if (folder)
            ListFolderTree(full.c_str(), out);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}
