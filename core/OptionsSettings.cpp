/*
 * Loads and stores the values behind the options pages: switches, pattern lists, the helper's
 * notifications, the language and the saved view layouts. Switch tables tie each stored value to
 * its default, and states travel as vectors in table order, so a vector is only meaningful with
 * the table it was read from. Loading can also write, because missing switches and lists are
 * seeded with their defaults. Several save functions take the states from when the page opened
 * beside the current ones and return what has changed. Scheduler and process work goes through the
 * HelperControl that the caller passes in.
 */
#if !KAJU_HELPER_BUILD

#include "core/OptionsSettings.h"

#include "core/CIni.h"
#include "core/CIniData.h"
#include "core/LogFile.h"
#include "core/SettingsStore.h"
#include "core/SystemServices.h"
#include "core/TextUtils.h"

#include <shlwapi.h>
#include "core/deletion/DeletionGuard.h"

namespace options {

namespace {
const wchar_t kGeneral[] = L"General\\";
const wchar_t kUninstaller[] = L"Uninstaller\\";
const wchar_t kJunkGeneral[] = L"Junk Files\\General\\";
const wchar_t kView[] = L"View";
const wchar_t kHelper[] = L"Helper";
const wchar_t kSource[] = L"OptionsHelper";
} // namespace

const std::vector<SwitchSetting> GeneralSwitches = {
    {kGeneral, L"AU on startup", 1, 12008, 1103, L"Check for update on start up"},
    {kGeneral, L"Skip Info", 0, 12020, 16031, L"Skip information messages shown by Kaju Uninstaller"},
    {kGeneral, L"Skip Warn", 0, 12021, 16032, L"Skip warning messages shown by Kaju Uninstaller"},
};

// The value names are both the storage keys and the lookup keys in the save order and the change
// checks, so their spelling must stay as it is, odd or not. A name changed here alone would lose
// the stored setting and make the lookups miss.
const std::vector<SwitchSetting> UninstallerSwitches = {
    {kUninstaller, L"Show System Updates", 0, 5073, 1201, L"Show System Updates"},
    {kUninstaller, L"Show System Components", 0, 5074, 1202, L"Show System Components"},
    {kUninstaller, L"Use Reg Install Date", 0, 5291, 15310,
     L"Use program's uninstall data to get the Install Date property"},
    {kUninstaller, L"FastLoadMode", 0, 5199, 18507, L"Enable Fast Loading Mode"},
    {kUninstaller, L"Disable scan after uninstall", 0, 5076, 1204, L"Only run the built-in uninstaller"},
    {kUninstaller, L"Create System Restore Pont", 1, 5078, 1206, L"Make a System Restore Point before uninstalling "},
    {kUninstaller, L"Maximize uninstall wizard", 0, 5224, 15170, L"Open the Uninstall Wizard maximized"},
    {kUninstaller, L"Select leftovers by default", 1, 5227, 16063, L"Check mark all leftovers by default"},
    {kUninstaller, L"StopRunExe", 1, 5279, 15265, L"Forcibly stop running executable files during their uninstall"},
    {kUninstaller, L"DelToBin", 1, 5198, 1207, L"Delete leftover files and folders to the Recycle Bin"},
};

// SaveUninstallerSwitches walks this list and not the table, so a switch added to the table must
// be named here too or it is never saved.
const std::vector<LPCWSTR> UninstallerSaveOrder = {
    L"Create System Restore Pont", L"FastLoadMode", L"StopRunExe", L"DelToBin", L"Select leftovers by default",
    L"Use Reg Install Date", L"Show System Updates", L"Show System Components", L"Disable scan after uninstall",
    L"Maximize uninstall wizard",
};

const std::vector<SwitchSetting> JunkSwitches = {
    {kJunkGeneral, L"Delete to bin", 0, 5911, 2226, L"Delete files to the Recycle Bin"},
    {kJunkGeneral, L"Ignore last 24 fours", 1, 5912, 2227, L"Ignore files accessed in the last 24 hours"},
};

const std::vector<SwitchSetting> ViewSwitches = {
    {kView, L"Show Text", 1, 12018, 16040, L"Show text labels"},
    {kView, L"Small Icons", 0, 12019, 16041, L"Show small icons"},
    {kView, L"Small Icons in Details", 0, 12026, 16061, L"Show small icons in Details view"},
};

// Returns the stored number as it is. When the read fails, the default is returned and also
// written, so the value exists from then on.
DWORD LoadSwitch(const SwitchSetting& setting)
{
    DWORD value = setting.defaultValue;
    if (!ReadSettingDword(setting.section, setting.valueName, value)) {
        // Set again because the failed read was given this variable and may have changed it.
        value = setting.defaultValue;
        WriteSettingDword(setting.section, setting.valueName, value);
    }
    return value;
}

void SaveSwitch(const SwitchSetting& setting, bool on)
{
    WriteSettingDword(setting.section, setting.valueName, on ? 1 : 0);
}

// Gives one state for each table row, in the same order. Any nonzero number counts as on: a stored
// 2 loads as true, and a later save writes it back as 1.
SwitchStates LoadSwitches(const std::vector<SwitchSetting>& table)
{
    SwitchStates states;
    for (const SwitchSetting& s : table)
        states.push_back(LoadSwitch(s) != 0);
    return states;
}

// Pairs rows and states by index and stops at the shorter of the two, so rows without a state keep
// their stored value.
void SaveSwitches(const std::vector<SwitchSetting>& table, const SwitchStates& states)
{
    for (size_t i = 0; i < table.size() && i < states.size(); ++i)
        SaveSwitch(table[i], states[i]);
}

// Finds a switch by name, ignoring case. An unknown name, or a row beyond the end of the states,
// gives false, which cannot be told from a switch that is off.
bool StateOf(const std::vector<SwitchSetting>& table, const SwitchStates& states, LPCWSTR valueName)
{
    for (size_t i = 0; i < table.size() && i < states.size(); ++i)
        if (lstrcmpiW(table[i].valueName, valueName) == 0)
            return states[i];
    return false;
}

namespace {
const SwitchSetting* FindSwitch(const std::vector<SwitchSetting>& table, LPCWSTR valueName)
{
    for (const SwitchSetting& s : table)
        if (lstrcmpiW(s.valueName, valueName) == 0)
            return &s;
    return nullptr;
}

// A name missing from the table gives false on both sides and so counts as unchanged; a misspelt
// name shows up as a change that is never reported.
bool Changed(const std::vector<SwitchSetting>& table, const SwitchStates& a, const SwitchStates& b, LPCWSTR name)
{
    return StateOf(table, a, name) != StateOf(table, b, name);
}
} // namespace

// Writes every switch in the save order, changed or not, then returns true only if one of the
// three below differs from when the page opened. Turning on Show System Updates gives true;
// changing FastLoadMode alone gives false.
bool SaveUninstallerSwitches(const SwitchStates& opened, const SwitchStates& now)
{
    for (LPCWSTR name : UninstallerSaveOrder)
        if (const SwitchSetting* s = FindSwitch(UninstallerSwitches, name))
            SaveSwitch(*s, StateOf(UninstallerSwitches, now, name));
    return Changed(UninstallerSwitches, opened, now, L"Show System Components") ||
           Changed(UninstallerSwitches, opened, now, L"Show System Updates") ||
           Changed(UninstallerSwitches, opened, now, L"Use Reg Install Date");
}

// Saves all view switches and sorts the changes by what they affect. If only Small Icons was
// toggled, rebuildToolbars is true and refreshViews stays false; both can be true at once.
ViewChanges SaveViewSwitches(const SwitchStates& opened, const SwitchStates& now)
{
    SaveSwitches(ViewSwitches, now);
    ViewChanges changes;
    changes.refreshViews = Changed(ViewSwitches, opened, now, L"Small Icons in Details");
    changes.rebuildToolbars = Changed(ViewSwitches, opened, now, L"Small Icons") ||
                              Changed(ViewSwitches, opened, now, L"Show Text");
    return changes;
}

// ---------------------------------------------------------------- lists

const wchar_t RegExcludeSection[] = L"Uninstaller\\RegExclude";
const wchar_t FolderExcludeSection[] = L"Uninstaller\\FolderExclude";
const wchar_t JunkMasksSection[] = L"Junk Files\\General\\Extensions";
const wchar_t JunkExcludeSection[] = L"Junk Files\\Exclude\\";
const wchar_t JunkIncludeSection[] = L"Junk Files\\Include\\";

// The rows are built at the first call and shared by all callers through the reference, which
// stays valid until the program ends.
const std::vector<PatternEntry>& DefaultRegistryExclusions()
{
    static const std::vector<PatternEntry> rows = {
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID", 4},
        {L"HKEY_CURRENT_USER\\*\\SOFTWARE\\Classes\\CLSID", 4},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\TypeLib", 4},
        {L"HKEY_CURRENT_USER\\*\\SOFTWARE\\Classes\\TypeLib", 4},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Interface", 4},
        {L"HKEY_CURRENT_USER\\*\\SOFTWARE\\Classes\\Interface", 4},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\AppID", 4},
        {L"HKEY_CURRENT_USER\\*\\SOFTWARE\\Classes\\AppID", 4},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes", 4},
        {L"HKEY_CURRENT_USER\\*\\SOFTWARE\\Classes", 4},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 4},
        {L"HKEY_CURRENT_USER\\*\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 4},
        {L"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services", 4},
        {L"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum", 4},
        {L"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control", 4},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\Shell", 12},
        {L"HKEY_CURRENT_USER\\*\\SOFTWARE\\Microsoft\\Windows\\Shell", 12},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\ShellNoRoam", 12},
        {L"HKEY_CURRENT_USER\\*\\SOFTWARE\\Microsoft\\Windows\\ShellNoRoam", 12},
    };
    return rows;
}

// The lambda runs once, at the first call, and gives every mask the same flags value of 1.
const std::vector<PatternEntry>& DefaultJunkMasks()
{
    static const std::vector<PatternEntry> rows = [] {
        std::vector<PatternEntry> r;
        for (LPCWSTR m : {L"*.tmp", L"*.temp", L"*.old", L"*.gid", L"*.fts", L"*.$$$", L"*.---", L"*.??$", L"*.___",
                          L"*.~mp", L"*._mp", L"*.$db", L"*.db$", L"*.dmp", L"thumbs.db", L"~*.*", L"*.??~"})
            r.push_back({m, 1});
        return r;
    }();
    return rows;
}

// Patterns are written with forward slashes, and those for folders end in one, the form that
// FolderToExcludePattern produces. The %...% names are kept unexpanded in these rows.
const std::vector<PatternEntry>& DefaultJunkExclusions()
{
    static const std::vector<PatternEntry> rows = [] {
        std::vector<PatternEntry> r;
        for (LPCWSTR p :
             {L"*/sendto/", L"*/i386/", L"*/resources/themes/", L"*/temporary internet files/",
              L"*/application data/aim/", L"*/system32/usmt/", L"*/system32/dtclog/",
              L"*/norton antivirus/quarantine/", L"*/temp/incredimail/", L"%CommonProgramFiles%/",
              L"%ProgramFiles%/uninstall information/", L"%windir%/security/", L"?:/recycle?/", L"?:/_restore/",
              L"?:/system volume information/", L"*/system32/catroot2/", L"*/symantec shared/virusdefs/",
              L"*/paprport/data/", L"*/chaos32/", L"*/microsoft/money/webcache/", L"*/microsoft/office/data/",
              L"*/microsoft publisher/pagewiz/", L"*/application data/microsoft/", L"?:/$recycle*/", L"*.~enc",
              L"%windir%/twain_32/", L"%CommonProgramFiles(x86)%/", L"%ProgramFiles(x86)%/uninstall information/",
              L"%windir%/system32/catroot/", L"%windir%/ServiceProfiles/LocalService/AppData/Local/FontCache/"})
            r.push_back({p, 1});
        return r;
    }();
    return rows;
}

namespace {
// On failure `rows` stays untouched and the caller falls back to defaults. A successful read
// without values gives true and an empty list, so a list the user has emptied is not a failure by
// itself.
bool ReadList(LPCWSTR section, std::vector<PatternEntry>& rows)
{
    std::vector<std::wstring> names;
    std::vector<DWORD> data;
    if (!ReadSettingValues(section, names, data))
        return false;
    rows.clear();
    for (size_t i = 0; i < names.size() && i < data.size(); ++i)
        rows.push_back({names[i], data[i]});
    return true;
}

// Goes on after a failed row so that the others are still stored. It only ever sets `ok` to false,
// so the caller must start it as true.
void WriteRows(LPCWSTR section, const std::vector<PatternEntry>& rows, bool& ok)
{
    for (const PatternEntry& row : rows)
        if (!WriteSettingDword(section, row.pattern.c_str(), row.flags))
            ok = false;
}

bool ContainsNoCase(const std::vector<PatternEntry>& rows, const std::wstring& text)
{
    for (const PatternEntry& row : rows)
        if (lstrcmpiW(row.pattern.c_str(), text.c_str()) == 0)
            return true;
    return false;
}
} // namespace

// The defaults are used only when the section cannot be read; rows added to them later do not
// reach a list that is already stored. The caller gets the defaults even if writing them failed.
std::vector<PatternEntry> LoadListOrSeed(LPCWSTR section, const std::vector<PatternEntry>& defaults)
{
    std::vector<PatternEntry> rows;
    if (ReadList(section, rows))
        return rows;
    bool ok = true;
    WriteRows(section, defaults, ok);
    return defaults;
}

// Each row is stored under its pattern as the value name, so writing alone would leave removed
// rows behind. That is why the old values are deleted first. False means that at least one row was
// not written; the rest may have been.
bool SaveList(LPCWSTR section, const std::vector<PatternEntry>& rows)
{
    DeleteSettingValues(section, nullptr);
    bool ok = true;
    WriteRows(section, rows, ok);
    return ok;
}

// An empty pattern in the result means that there is no such folder, and LoadFolderExclusions
// tests for exactly that.
PatternEntry ProEditionLogsFolderEntry()
{
    PatternEntry entry;
    std::wstring folder;
    if (GetProEditionLogsFolder(folder) && !folder.empty()) {
        if (folder.back() == L'\\')
            folder.pop_back();
        entry.pattern = folder;
        entry.flags = 1;
    }
    return entry;
}

// A stored list that lacks the logs folder gets it added to the result but not to storage, so a
// row the user removed is back at the next load. Without a stored list, the folder is the only
// seed. Without a logs folder either, the result is empty and nothing is written.
std::vector<PatternEntry> LoadFolderExclusions(const PatternEntry& logsFolderDefault)
{
    std::vector<PatternEntry> rows;
    const bool hasDefault = !logsFolderDefault.pattern.empty();
    if (ReadList(FolderExcludeSection, rows)) {
        if (hasDefault && !ContainsNoCase(rows, logsFolderDefault.pattern))
            rows.push_back(logsFolderDefault);
        return rows;
    }
    if (hasDefault) {
        rows.push_back({logsFolderDefault.pattern, 1});
        bool ok = true;
        WriteRows(FolderExcludeSection, rows, ok);
    }
    return rows;
}

// TrimBlanks works in place, so the copy keeps the caller's text unchanged.
std::wstring TrimSpaces(const std::wstring& text)
{
    std::wstring out = text;
    TrimBlanks(out);
    return out;
}

// Rejects empty text and text already in the list whatever its case: with *.TMP present, *.tmp is
// refused. It does not trim, so text of only spaces would pass unless it went through TrimSpaces
// first.
bool AcceptRowText(const std::vector<std::wstring>& rowTexts, const std::wstring& text)
{
    return !text.empty() && !StringArrayContainsNoCase(rowTexts, text.c_str());
}

// Turns C:\Temp\Old into C:/Temp/Old/. The closing slash is always added, so the folder should
// come without a backslash at its end.
std::wstring FolderToExcludePattern(const std::wstring& folder)
{
    std::wstring pattern = folder;
    for (wchar_t& c : pattern)
        if (c == L'\\')
            c = L'/';
    return pattern + L"/";
}

// ---------------------------------------------------------------- helper

HelperNotifications NotificationsFromBits(DWORD bits)
{
    HelperNotifications shown;
    shown.offers = (bits & NeverShowOffers) == 0;
    shown.updates = (bits & NeverShowUpdates) == 0;
    shown.leftovers = (bits & NeverShowLeftovers) == 0;
    return shown;
}

// The reverse of NotificationsFromBits, but it starts from the existing bits and touches only
// these three. With offers off and the other two on, it sets NeverShowOffers, clears
// NeverShowUpdates and NeverShowLeftovers, and leaves any other bit alone.
DWORD ApplyNotificationBits(DWORD bits, const HelperNotifications& shown)
{
    auto apply = [&bits](DWORD bit, bool show) { bits = show ? (bits & ~bit) : (bits | bit); };
    apply(NeverShowOffers, shown.offers);
    apply(NeverShowUpdates, shown.updates);
    apply(NeverShowLeftovers, shown.leftovers);
    return bits;
}

// Missing values mean that all notifications are shown and the helper is off. Unlike LoadSwitch,
// this writes nothing back.
HelperPageState LoadHelperPage()
{
    HelperPageState state;
    DWORD bits = 0;
    if (!ReadSettingDword(kHelper, L"NeverShowAgain", bits))
        bits = 0;
    state.shown = NotificationsFromBits(bits);
    DWORD enabled = 0;
    state.enabled = ReadSettingDword(kHelper, L"HelperEnabled", enabled) && enabled != 0;
    return state;
}

// Stores the page first and then brings the logon task and the running helper in line with it.
// Failures are logged at most; the caller gets no result.
void ApplyHelperPage(const HelperPageState& state, HelperControl& helper)
{
    // The bits are read again instead of being built from the page alone, so that bits the page
    // does not show survive the save.
    DWORD bits = 0;
    if (!ReadSettingDword(kHelper, L"NeverShowAgain", bits))
        bits = 0;
    if (!WriteSettingDword(kHelper, L"NeverShowAgain", ApplyNotificationBits(bits, state.shown)))
        LogPrint(LOG_LEVEL_ERROR, kSource, __LINE__, L"Cannot write the helper DoNotShow options to the registries!");

    // The choice is stored even when the scheduler cannot be asked: the next
    // normal start registers or deletes the task from it.
    WriteSettingDword(kHelper, L"HelperEnabled", state.enabled ? 1 : 0);
    bool present = false;
    if (!helper.IsTaskPresent(present)) {
        LogPrint(LOG_LEVEL_WARNING, kSource, __LINE__, L"Cannot read from the scheduler(helper autostart task)");
    } else if (state.enabled) {
        // A task that is already there is left alone and the helper is not started again, so
        // applying the page repeatedly with the helper on has no further effect.
        if (!present) {
            if (!helper.CreateTask(false))
                LogPrint(LOG_LEVEL_WARNING, kSource, __LINE__, L"Cannot create the helper autostart task)");
            // Runs whether or not the task could be created: the user still gets the helper now,
            // even if it will not start at the next logon.
            helper.StartHelper();
        }
    } else if (present && !helper.CreateTask(true)) {
        LogPrint(LOG_LEVEL_WARNING, kSource, __LINE__, L"Cannot delete the helper autostart task)");
    }
    // Stands outside the task branches so that the helper is told to quit even when the scheduler
    // did not answer or had no task.
    if (!state.enabled)
        helper.StopHelper();
}

// ---------------------------------------------------------------- language

std::vector<LanguageFile> FindLanguageFiles(const std::wstring& exeFolder)
{
    // Gives one entry for each .ini file in the lang folder, in the order the file system returns
    // them. No folder or no match gives an empty list.
    std::vector<LanguageFile> files;
    const std::wstring langFolder = exeFolder + L"\\lang\\";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((langFolder + L"*.ini").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        wprintf(L"Invalid file handle. Error is %u\n", GetLastError());
        return files;
    }
    // FindFirstFileW has already delivered the first file, so the body must run once before
    // FindNextFileW is asked.
    do {
        CIni ini;
        ini.SetPathName((langFolder + found.cFileName).c_str());
        // Zeroed so that the name is an empty string if the language file supplies none.
        wchar_t language[256] = {};
        ini.GetLanguageName(language);
        files.push_back({found.cFileName, language, ini.GetString(L"Info", L"Translator")});
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return files;
}

// Compares file names without regard to case; -1 means that the current language file is not among
// those found, so callers must check before using the index.
int FindLanguageIndex(const std::vector<LanguageFile>& files, const std::wstring& current)
{
    for (size_t i = 0; i < files.size(); ++i)
        if (lstrcmpiW(files[i].fileName.c_str(), current.c_str()) == 0)
            return static_cast<int>(i);
    return -1;
}

// Stores the chosen file name in every case but reloads the texts only when it differs from the
// one in use at opening. True tells the caller that `texts` now holds another language.
bool ApplyLanguageChoice(const std::wstring& exeFolder, const std::wstring& chosen, const std::wstring& opened,
                         CIniData& texts)
{
    WriteGeneralString(L"Language file", chosen.c_str());
    if (lstrcmpiW(chosen.c_str(), opened.c_str()) == 0)
        return false;
    // Must come before GetWebLangCode, which takes the code from the texts just loaded; the other
    // way round, the old language's code would be stored.
    texts.LoadFile((exeFolder + L"\\lang\\" + chosen).c_str());
    std::wstring code;
    texts.GetWebLangCode(code);
    WriteGeneralString(L"WebLang", code.empty() ? L"ENG" : code.c_str());
    return true;
}

// ---------------------------------------------------------------- view

const wchar_t ControlBarLayoutKey[] =
    L"Software\\ZN Kaju Group\\Kaju Uninstaller\\ProfUIS\\Profiles\\Kaju Uninstaller\\ControlBar";
const wchar_t DynamicBarSiteLayoutKey[] =
    L"Software\\ZN Kaju Group\\Kaju Uninstaller\\ProfUIS\\Profiles\\Kaju Uninstaller\\DynamicBarSite";
const wchar_t ReportGridLayoutKey[] =
    L"Software\\ZN Kaju Group\\Kaju Uninstaller\\ProfUIS\\Profiles\\Kaju Uninstaller\\ReportGrid";

const wchar_t* const ViewGridLayoutKeys[3] = {
    L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\AllProgramsReportGridSettings",
    L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\AutoRunReportGridSettings",
    L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\WindowsAppsReportGridSettings",
};

namespace {
// A key that is already gone is what the reset wants.
bool DeleteLayoutKey(LPCWSTR path)
{
    const RegistryActResult result = DeleteOwnSettingsKey(path);
    return result == RegistryActResult::Done || result == RegistryActResult::NotFound;
}

// Only tests whether the key can be opened for reading. The flag asks for the 64-bit view of the
// registry, whatever the bitness of this program.
bool KeyOpens(LPCWSTR path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}
} // namespace

// Without a stored bar layout there is nothing to delete. With one, both its
// keys go, and a missing bar-site key counts as a failure, as any other.
bool ResetPanelsLayout()
{
    // Written before the early return below, so the reset mark is set even when no layout is
    // stored.
    WriteSettingDword(kView, L"ResBars", 1);
    if (!KeyOpens(ControlBarLayoutKey))
        return true;
    // Looked up before anything is deleted. The chain below stops at its first false, so the
    // bar-site key is deleted only if the control-bar key went and the site key was there.
    const bool siteStored = KeyOpens(DynamicBarSiteLayoutKey);
    const bool barsGone = DeleteOwnSettingsKey(ControlBarLayoutKey) == RegistryActResult::Done;
    return barsGone && siteStored && DeleteOwnSettingsKey(DynamicBarSiteLayoutKey) == RegistryActResult::Done;
}

bool ResetGridsLayout()
{
    WriteSettingDword(kView, L"ResDetailsView", 1);
    // The kit's key and the layouts the views store themselves.
    bool deleted = DeleteLayoutKey(ReportGridLayoutKey);
    // The call stands left of && so that each key is tried even after one has failed; the other
    // way round, the first failure would skip all the remaining keys. The result is true only if
    // every key was deleted or was already gone.
    for (LPCWSTR key : ViewGridLayoutKeys)
        deleted = DeleteLayoutKey(key) && deleted;
    return deleted;
}

} // namespace options

#endif
