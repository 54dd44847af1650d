// What the options pages read and write, without any window: the switches of
// each page with their defaults, the list sections with their built-in rows,
// the duplicate test of list rows, the Helper page's notification bits and
// its start/stop step, the language choice and the View page's layout resets.
// The dialog classes only move these values in and out of their controls.
#pragma once

#if !KAJU_HELPER_BUILD

#include "core/PatternEntry.h"

#include <windows.h>

#include <string>
#include <vector>

class CIniData;

namespace options {

// A DWORD 0/1 switch of a page: section, value name, default, and the text
// (number and fallback) of its check box.
struct SwitchSetting
{
    LPCWSTR section;
    LPCWSTR valueName;
    DWORD defaultValue;
    int controlId;
    int textNumber;
    LPCWSTR text;
};

// Reads the value; a missing one is written with its default at once.
DWORD LoadSwitch(const SwitchSetting& setting);
void SaveSwitch(const SwitchSetting& setting, bool on);

// The switches of each page, in the order they are loaded.
extern const std::vector<SwitchSetting> GeneralSwitches;      // General\ (3)
extern const std::vector<SwitchSetting> UninstallerSwitches;  // Uninstaller\ (10)
extern const std::vector<SwitchSetting> JunkSwitches;         // Junk Files\General\ (2)
extern const std::vector<SwitchSetting> ViewSwitches;         // View (3)

// The value names of the Uninstaller switches in the order they are saved.
extern const std::vector<LPCWSTR> UninstallerSaveOrder;

// One on/off state per switch of a table, in table order.
using SwitchStates = std::vector<bool>;
SwitchStates LoadSwitches(const std::vector<SwitchSetting>& table);
void SaveSwitches(const std::vector<SwitchSetting>& table, const SwitchStates& states);
// The state of the switch with that value name (false when unknown).
bool StateOf(const std::vector<SwitchSetting>& table, const SwitchStates& states, LPCWSTR valueName);

// Uninstaller page: saves in the save order and answers whether one of
// "Show System Updates", "Show System Components", "Use Reg Install Date"
// changed against the states read at opening (then the programs list reloads).
bool SaveUninstallerSwitches(const SwitchStates& opened, const SwitchStates& now);

// View page: saves and tells which of its two messages are due.
struct ViewChanges
{
    bool refreshViews = false;   // "Small Icons in Details" changed
    bool rebuildToolbars = false; // "Show Text" or "Small Icons" changed
};
ViewChanges SaveViewSwitches(const SwitchStates& opened, const SwitchStates& now);

// ---------------------------------------------------------------- lists

// Sections of the five lists.
extern const wchar_t RegExcludeSection[];     // "Uninstaller\RegExclude"
extern const wchar_t FolderExcludeSection[];  // "Uninstaller\FolderExclude"
extern const wchar_t JunkMasksSection[];      // "Junk Files\General\Extensions"
extern const wchar_t JunkExcludeSection[];    // "Junk Files\Exclude\"
extern const wchar_t JunkIncludeSection[];    // "Junk Files\Include\"

// Registry exclusion flags.
constexpr DWORD RegExcludeOn = 4;
constexpr DWORD RegExcludeSubkeys = 8;

// The built-in rows.
const std::vector<PatternEntry>& DefaultRegistryExclusions();
const std::vector<PatternEntry>& DefaultJunkMasks();
const std::vector<PatternEntry>& DefaultJunkExclusions();

// Reads a list section. When it cannot be read, the defaults are written at
// once and returned (an empty default table gives an empty list).
std::vector<PatternEntry> LoadListOrSeed(LPCWSTR section, const std::vector<PatternEntry>& defaults);
// Replaces every value of the section by the rows, in row order.
bool SaveList(LPCWSTR section, const std::vector<PatternEntry>& rows);

// The folder exclusions with the paid edition's logs folder as their only
// default: seeded and stored when the section is missing; added in memory
// (stored by the next save) when the section lacks it.
std::vector<PatternEntry> LoadFolderExclusions(const PatternEntry& logsFolderDefault);
// The default row of the folder exclusions: the paid edition's logs folder
// without one trailing backslash and flag 1, or empty and 0 when unknown.
PatternEntry ProEditionLogsFolderEntry();

// Leading and trailing spaces (U+0020 only) removed: the text an entry
// dialog gives.
std::wstring TrimSpaces(const std::wstring& text);
// A new or edited row text is taken only when it is not empty and no row
// (the edited one included) holds it in any letter case.
bool AcceptRowText(const std::vector<std::wstring>& rowTexts, const std::wstring& text);

// The exclude-pattern dialog's Browse: backslashes to "/" and one "/" added.
std::wstring FolderToExcludePattern(const std::wstring& folder);

// ---------------------------------------------------------------- helper

// Helper\"NeverShowAgain" bits: a set bit hides that notification kind.
constexpr DWORD NeverShowOffers = 0x4;
constexpr DWORD NeverShowUpdates = 0x2;
constexpr DWORD NeverShowLeftovers = 0x10;

struct HelperNotifications
{
    bool offers = true;
    bool updates = true;
    bool leftovers = true;
};
HelperNotifications NotificationsFromBits(DWORD neverShowAgain);
// The stored bits with the three boxes applied; every other bit is kept.
DWORD ApplyNotificationBits(DWORD neverShowAgain, const HelperNotifications& shown);

// The logon task and the helper process, as the Helper page drives them.
class HelperControl
{
public:
    virtual ~HelperControl() = default;
    // TRUE when the scheduler could be asked; present = the task exists.
    virtual BOOL IsTaskPresent(bool& present) = 0;
    // Deletes the task and, unless deleteOnly, registers it again.
    virtual BOOL CreateTask(bool deleteOnly) = 0;
    virtual void StartHelper() = 0;
    // Asks a running helper of this edition to quit, without waiting.
    virtual void StopHelper() = 0;
};

// The real one: Task Scheduler 2.0 for the task, CreateProcessW and the
// helper's quit mailslot for the process.
HelperControl& SystemHelperControl();
// Whether an account other than SYSTEM, Administrators, TrustedInstaller and
// this program's own administrator account may change the file or folder
// (write, delete, or change its rights); also true when its rights cannot be
// read. The helper's elevated logon task is
// refused for a program folder where this holds.
bool IsChangeableByStandardUsers(const std::wstring& path);

struct HelperPageState
{
    HelperNotifications shown;
    bool enabled = false;
};
// What the Helper page shows at opening.
HelperPageState LoadHelperPage();
// OK of the Helper page: the notification bits, "HelperEnabled", the task and
// the process.
void ApplyHelperPage(const HelperPageState& state, HelperControl& helper);

// ---------------------------------------------------------------- language

struct LanguageFile
{
    std::wstring fileName;   // "english.ini"
    std::wstring language;   // [Info] Language
    std::wstring translator; // [Info] Translator
};
// The language files of <exe folder>\lang, in file-search order.
std::vector<LanguageFile> FindLanguageFiles(const std::wstring& exeFolder);
// Index of the file named like `current` in any case, or -1.
int FindLanguageIndex(const std::vector<LanguageFile>& files, const std::wstring& current);
// OK of the General page's language: writes "Language file"; when it differs
// from `opened` (ignoring case) loads it into `texts`, writes "WebLang" and
// answers true (the caller relabels the main window).
bool ApplyLanguageChoice(const std::wstring& exeFolder, const std::wstring& chosen, const std::wstring& opened,
                         CIniData& texts);

// ---------------------------------------------------------------- view

// Layout keys of the window kit's profile, below HKEY_CURRENT_USER.
extern const wchar_t ControlBarLayoutKey[];
extern const wchar_t DynamicBarSiteLayoutKey[];
extern const wchar_t ReportGridLayoutKey[];
// The grid layouts that the installed-programs, autostart and Windows apps
// views store themselves.
extern const wchar_t* const ViewGridLayoutKeys[3];

// Writes View\"ResBars" = 1 and, when the ControlBar key exists, deletes it
// and then the DynamicBarSite key; false when a deletion failed (a missing
// DynamicBarSite key among them). No ControlBar key: true, nothing deleted.
bool ResetPanelsLayout();
// Writes View\"ResDetailsView" = 1 and deletes the grid layout keys (the
// kit's and the views' own); false when a deletion failed.
bool ResetGridsLayout();

} // namespace options

#endif
