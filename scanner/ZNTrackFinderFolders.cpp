// Protected folders: the gate that keeps the folders of Windows, of the shell
// and of other installed programs out of a scan's results.
#include "scanner/ZNTrackFinder.h"

#include <knownfolders.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cwctype>
#include <memory>

#include "scanner/ScanDeps.h"

namespace {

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
    inputs->exclusions = ScanFolderExclusions();
    inputs->downloads = ScanDownloadsFolder();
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
    ExpandFolderToDrives(folder, DriveLetters, out);
}

BOOL ZNTrackFinder::IsFolderAllowed(LPCWSTR text) const
{
    std::wstring path;
    if (!NormalizeFolderPath(text, path))
        return FALSE;
    // The deletion guard's word in any spelling ("Documents\.", a subst
    // drive, a folder holding a known folder): a folder it keeps whole is
    // no program folder to list.
    if (IsGuardKeptFolder(path, WindowsFolderAllowed != FALSE))
        return FALSE;
    return !FolderMeetsProtectedRule(path);
}

// TRUE when the normalised path meets one of the protected-folder rules,
// which the deletion guard's module keeps.
BOOL ZNTrackFinder::FolderMeetsProtectedRule(const std::wstring& path) const
{
    ScanFolderRules rules;
    rules.knownFolders = KnownFolders;
    rules.driveLetters = &DriveLetters;
    rules.nativeProgramFiles = NativeProgramFiles;
    rules.nativeCommonFiles = NativeCommonFiles;
    rules.advancedMode = ScanMode == SCAN_MODE_ADVANCED;
    rules.windowsFolderAllowed = WindowsFolderAllowed != FALSE;
#if KAJU_HELPER_BUILD
    rules.windowsApp = false;
#else
    rules.windowsApp = IsWindowsApp || IsWindowsAppPackage;
#endif
    const std::shared_ptr<const ProtectedInputs> inputs = ProtectedInputsForScan();
    rules.folderExclusions = &inputs->exclusions;
    rules.downloadsFolder = &inputs->downloads;
    return MeetsScanFolderRule(path, rules) ? TRUE : FALSE;
}

// A walked folder's normalised form: read from the walk that listed it, or
// normalised now; empty when the entries' forms cannot be derived from it
// (no drive path, or a '%' that the expansion could pair across names).
std::wstring ZNTrackFinder::WalkedFolderForm(const std::wstring& folder) const
{
    std::wstring form;
    if (WalkedFormOf(folder, form))
        return form;
    if (folder.find(L'%') != std::wstring::npos || !NormalizeFolderPath(folder.c_str(), form) ||
        form.find(L'%') != std::wstring::npos)
        return std::wstring();
    return form;
}

bool ZNTrackFinder::WalkedFormOf(const std::wstring& path, std::wstring& form) const
{
    ResultLockGuard lock(*this);
    auto it = m_walkedForms.find(path);
    if (it == m_walkedForms.end())
        return false;
    form = it->second;
    return true;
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
    // An entry's normalised form is its folder's with the long name the walk
    // read; the forms are kept where the per-path normalisation would give
    // the same (short paths, no '%').
    const std::wstring baseForm = WalkedFolderForm(base);
    std::vector<std::pair<std::wstring, std::wstring>> forms;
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
        if (!baseForm.empty() && full.size() < MAX_PATH && baseForm.size() + 1 + name.size() < MAX_PATH &&
            name.find(L'%') == std::wstring::npos)
        {
            forms.emplace_back(full, baseForm + L"\\" + name);
            if (folder)
            {
                ResultLockGuard lock(*this);
                m_walkedForms.insert(forms.back());
            }
        }
        if (folder)
            ListFolderTree(full.c_str(), out);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    ResultLockGuard lock(*this);
    m_walkedForms.insert(forms.begin(), forms.end());
}
