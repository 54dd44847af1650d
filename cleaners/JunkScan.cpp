/*
 * Collects junk files in two passes: the globbing walk over the chosen drives, then a plain
 * recursive listing of the extra folders. LoadRules has to come before Run, which only reads the
 * drive roots and rules already set. The walk reports through FileListed and the extra folders
 * through FileFound; both pass FirstSighting, so the shared set of seen paths drops whatever the
 * other pass listed. The stop event ends either pass, and results found until then are kept.
 */
#include "cleaners/JunkScan.h"
#include "cleaners/DriveList.h"
#include "core/FilesAndFolders.h"
#include "core/OptionsSettings.h"
#include "core/SettingsStore.h"
#include "core/WindowsVersion.h"

// Auto-reset: a wait that succeeds also clears the event, so code that sees the stop must set it
// again if others are to see it.
HANDLE JunkScanStopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
HANDLE JunkScanDoneEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);

namespace {

const wchar_t *const LastDrivesSection = L"Junk Files\\General\\LastDrives\\";

std::wstring UpperCase(std::wstring text)
{
    if (!text.empty())
        CharUpperBuffW(&text[0], (DWORD)text.size());
    return text;
}

bool IsDotEntry(const wchar_t *name)
{
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

} // namespace

std::vector<JunkDrive> ListJunkDrives()
{
    std::vector<JunkDrive> drives;
    DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        // Bit 0 stands for A:, bit 2 for C:, so a mask of 4 means that only C: exists.
        if (!(mask & (1u << i)))
            continue;
        wchar_t root[] = L"X:\\";
        root[0] = (wchar_t)(L'A' + i);
        UINT type = GetDriveTypeW(root);
        if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED)
            continue;
        JunkDrive drive;
        drive.letter = root[0];
        if (DriveDisplayNameAndIcon(root, drive.displayName, drive.systemIconIndex))
            drives.push_back(drive);
    }
    return drives;
}

BOOL ExpandExclusionPattern(const std::wstring &pattern, std::wstring &out)
{
    if (pattern.empty() || pattern[0] != L'%')
        return FALSE;
    std::wstring buffer(4096, L'\0');
    DWORD length = ExpandEnvironmentStringsW(pattern.c_str(), &buffer[0], (DWORD)buffer.size());
    if (length == 0 || length > buffer.size())
        return FALSE;
    // The returned length counts the terminating null, which must not stay in the string; a length
    // above the buffer size means that the text did not fit.
    buffer.resize(length - 1);
    if (buffer.empty())
        return FALSE;
    buffer[0] = L'?';
    for (wchar_t &c : buffer)
        if (c == L'\\')
            c = L'/';
    out = buffer;
    return TRUE;
}

void AddDollarTypeExclusion(std::vector<PatternEntry> &rows)
{
    // A 32-bit process on 64-bit Windows would otherwise be shown its own view of the registry.
    REGSAM view = IsWow64() ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L".$$$", 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return;
    RegCloseKey(key);
    rows.push_back({L"*.$$$", 1});
}

JunkScan::JunkScan(HANDLE stopEvent) : FileGlobBase(stopEvent), m_stop(stopEvent)
{
    m_results.reserve(64);
}

int JunkScan::LoadIncludeMasks()
{
    m_maskCount = 0;
    ClearIncludes();
    for (const PatternEntry &row : options::LoadListOrSeed(options::JunkMasksSection, options::DefaultJunkMasks()))
        if (row.flags != 0) {
            AddInclude(row.pattern);
            ++m_maskCount;
        }
    return m_maskCount;
}

void JunkScan::LoadDrives()
{
    m_roots.clear();
    std::vector<std::wstring> names;
    std::vector<DWORD> flags;
    ReadSettingValues(LastDrivesSection, names, flags);
    for (const JunkDrive &drive : ListJunkDrives()) {
        bool skip = false;
        for (size_t i = 0; i < names.size() && i < flags.size(); ++i)
            if (lstrcmpiW(names[i].c_str(), drive.displayName.c_str()) == 0) {
                // Only a stored 0 leaves the drive out; a drive whose name is not in the section
                // is walked. The first matching name decides.
                skip = flags[i] == 0;
                break;
            }
        if (!skip)
            m_roots.push_back(std::wstring(1, drive.letter) + L":\\**");
    }
}

void JunkScan::LoadExclusions()
{
    ClearExcludes();
    AddExclude(L"*./");
    AddExclude(L"*../");
    std::vector<PatternEntry> rows =
        options::LoadListOrSeed(options::JunkExcludeSection, options::DefaultJunkExclusions());
    // The row joins the local copy after the list was loaded, so this step does not write it to
    // the settings.
    AddDollarTypeExclusion(rows);
    for (const PatternEntry &row : rows) {
        if (row.flags == 0)
            continue;
        std::wstring expanded;
        // Patterns that do not begin with '%', or fail to expand, are used as they stand.
        AddExclude(ExpandExclusionPattern(row.pattern, expanded) ? expanded : row.pattern);
    }
}

void JunkScan::LoadRules()
{
    LoadIncludeMasks();
    LoadDrives();
    LoadExclusions();
}

void JunkScan::Run()
{
    for (const std::wstring &root : m_roots) {
        Glob(root);
        // A stop also skips the extra folders.
        if (Stopped())
            return;
    }
    IncludeFolders();
}

void JunkScan::IncludeFolders()
{
    std::vector<std::wstring> names;
    std::vector<DWORD> flags;
    ReadSettingValues(options::JunkIncludeSection, names, flags);
    for (size_t i = 0; i < names.size() && i < flags.size(); ++i)
        if (!names[i].empty() && flags[i] == 1)
            CollectFolder(names[i]);
}

void JunkScan::CollectFolder(const std::wstring &folder)
{
    std::wstring base = folder;
    // Extra separators at the end are cut down to one, but a root keeps its three characters:
    // "C:\Temp\\" becomes "C:\Temp\" and "C:\" stays. An empty folder would list the current
    // directory; IncludeFolders passes none.
    while (base.size() > 3 && (base.back() == L'\\' || base.back() == L'/'))
        base.pop_back();
    if (!base.empty() && base.back() != L'\\' && base.back() != L'/')
        base += L'\\';
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((base + L"*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        // Cancel ends an extra folder too, not only the drive walk.
        if (m_stop && WaitForSingleObject(m_stop, 0) == WAIT_OBJECT_0) {
            // The wait has just cleared the auto-reset event. Setting it again lets the calling
            // levels of this recursion, and the next extra folder, stop as well.
            SetEvent(m_stop);
            break;
        }
        // A junction can point back to a parent folder, and following it could recurse without
        // end.
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || IsDotEntry(entry.cFileName))
            continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            CollectFolder(base + entry.cFileName);
        else
            FileFound(base + entry.cFileName);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

bool JunkScan::FirstSighting(std::wstring &path)
{
    // The caller's string is changed too, so the listed path has backslashes but keeps its case.
    // "C:/Temp/a.tmp" and "c:\temp\A.TMP" share the key "C:\TEMP\A.TMP", and the second is turned
    // away.
    for (wchar_t &c : path)
        if (c == L'/')
            c = L'\\';
    // A file of an extra folder that the drive walk found already.
    return m_seen.insert(UpperCase(path)).second;
}

void JunkScan::FileListed(const std::wstring &found, const WIN32_FIND_DATAW &data)
{
    std::wstring path = found;
    if (!FirstSighting(path))
        return;
    ULARGE_INTEGER written;
    written.LowPart = data.ftLastWriteTime.dwLowDateTime;
    written.HighPart = data.ftLastWriteTime.dwHighDateTime;
    // 100-nanosecond steps since 1601 become seconds, less the 11644473600 seconds up to 1970.
    LONGLONG unixTime = (LONGLONG)(written.QuadPart / 10000000ull) - 11644473600LL;
    m_results.push_back({path, unixTime, ((ULONGLONG)data.nFileSizeHigh << 32) | data.nFileSizeLow});
    // Another thread may read this counter during the scan, hence the interlocked step; the
    // results vector has no such protection.
    InterlockedIncrement(&m_found);
}

void JunkScan::FileFound(const std::wstring &found)
{
    std::wstring path = found;
    if (!FirstSighting(path))
        return;
    JunkFileEntry entry = {path, 0, 0};
    // A file whose size and time cannot be read is left out of the results, though its path
    // remains in the seen set.
    if (!GetFileSizeAndTime(path.c_str(), entry.size, entry.modified))
        return;
    m_results.push_back(entry);
    InterlockedIncrement(&m_found);
}
