// The options pages' settings without any window, on the real registry of the
// test prefix: switch defaults, list sections and their built-in rows, the
// duplicate test, the Helper page's bits and task step, the View resets.
#include "core/CIniData.h"
#include "core/OptionsSettings.h"
#include "core/SettingsStore.h"
#include "tests/common/TaskSchedulerReady.h"

#include <gtest/gtest.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlwapi.h>

#include <string>
#include <vector>

using namespace options;

namespace {

const std::wstring Root = L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller";

// Deletes the parent key of the program's own key with all subkeys and values, in the registry of
// the account that runs the tests, so nothing stored there survives a run. The result is ignored
// because the key may not exist yet.
void ClearSettings()
{
    SHDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\ZN Kaju Group");
}

bool ReadDword(LPCWSTR section, LPCWSTR name, DWORD& out)
{
    return ReadSettingDword(section, name, out) != FALSE;
}

DWORD Dword(LPCWSTR section, LPCWSTR name)
{
    // The start value differs from each value the tests expect, so a read that fails and leaves v
    // untouched shows up as a mismatch instead of passing as 0.
    DWORD v = 0xDEAD;
    ReadSettingDword(section, name, v);
    return v;
}

// Reads the section straight from the store, so looking at it never seeds defaults the way
// LoadListOrSeed does. A missing section and an empty one both give an empty vector; a test that
// must tell them apart calls ReadSettingValues itself.
std::vector<PatternEntry> Stored(LPCWSTR section)
{
    std::vector<std::wstring> names;
    std::vector<DWORD> data;
    std::vector<PatternEntry> rows;
    if (ReadSettingValues(section, names, data))
        for (size_t i = 0; i < names.size(); ++i)
            rows.push_back({names[i], data[i]});
    return rows;
}

// Order counts, and so does the case of each pattern: the same rows in another sequence are not
// the same list.
bool SameRows(const std::vector<PatternEntry>& a, const std::vector<PatternEntry>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].pattern != b[i].pattern || a[i].flags != b[i].flags)
            return false;
    return true;
}

// Clears the settings on both sides of each test: before, so that values left by an aborted run
// cannot hide a missing default, and after, so that nothing is left behind. Tests that need a
// blank state halfway call ClearSettings again.
class OptionsSettings : public ::testing::Test {
protected:
    void SetUp() override { ClearSettings(); }
    void TearDown() override { ClearSettings(); }
};

} // namespace

// Every switch of every page: a missing value is stored with its default at
// opening, and a saved state reads back.
TEST_F(OptionsSettings, SwitchesStoreDefaultsAndRoundTrip)
{
    for (const auto* table : {&GeneralSwitches, &UninstallerSwitches, &JunkSwitches, &ViewSwitches}) {
        // This load has to come first, since it is what writes the missing values that the loop
        // then reads raw. States and table rows are matched by index.
        SwitchStates opened = LoadSwitches(*table);
        for (size_t i = 0; i < table->size(); ++i) {
            const SwitchSetting& s = (*table)[i];
            DWORD stored = 0;
            ASSERT_TRUE(ReadDword(s.section, s.valueName, stored)) << s.valueName;
            EXPECT_EQ(s.defaultValue, stored) << s.valueName;
            EXPECT_EQ(s.defaultValue != 0, opened[i]) << s.valueName;
        }
        // Flipping each state makes the saved values differ from the defaults, so the second load
        // cannot pass merely by returning defaults again.
        SwitchStates flipped;
        for (bool b : opened)
            flipped.push_back(!b);
        SaveSwitches(*table, flipped);
        SwitchStates again = LoadSwitches(*table);
        EXPECT_EQ(flipped, again);
    }
}

TEST_F(OptionsSettings, DefaultsOfThePagesAreTheDocumentedOnes)
{
    // The loads are called only for their side effect of storing the defaults. Sections and names
    // are then written out instead of taken from the tables, which also pins the names used in the
    // registry.
    LoadSwitches(UninstallerSwitches);
    LoadSwitches(ViewSwitches);
    LoadSwitches(JunkSwitches);
    EXPECT_EQ(1u, Dword(L"Uninstaller\\", L"Select leftovers by default"));
    EXPECT_EQ(1u, Dword(L"Uninstaller\\", L"Create System Restore Pont"));
    EXPECT_EQ(0u, Dword(L"Uninstaller\\", L"Show System Updates"));
    EXPECT_EQ(1u, Dword(L"View", L"Show Text"));
    EXPECT_EQ(0u, Dword(L"View", L"Small Icons"));
    EXPECT_EQ(1u, Dword(L"Junk Files\\General\\", L"Ignore last 24 fours"));
    EXPECT_EQ(0u, Dword(L"Junk Files\\General\\", L"Delete to bin"));
}

TEST_F(OptionsSettings, UninstallerChangeDetectionCoversOnlyTheListSwitches)
{
    // Each case flips a single switch, with nullptr for none. The name must be one from
    // UninstallerSwitches: an unknown name flips nothing and so behaves like the nullptr case.
    struct Case {
        LPCWSTR changed;
        bool reload;
    } cases[] = {
        {L"Show System Updates", true},     {L"Show System Components", true},
        {L"Use Reg Install Date", true},    {L"FastLoadMode", false},
        {L"DelToBin", false},               {nullptr, false},
    };
    for (const Case& c : cases) {
        // The settings are not cleared between cases. Each starts from what the one before saved,
        // which is enough because the result depends on the difference between opened and now, not
        // on the defaults.
        SwitchStates opened = LoadSwitches(UninstallerSwitches);
        SwitchStates now = opened;
        for (size_t i = 0; i < now.size(); ++i)
            if (c.changed && lstrcmpW(UninstallerSwitches[i].valueName, c.changed) == 0)
                now[i] = !now[i];
        EXPECT_EQ(c.reload, SaveUninstallerSwitches(opened, now)) << (c.changed ? c.changed : L"none");
        // The new states must be stored even when no reload is due, for example after flipping
        // FastLoadMode.
        EXPECT_EQ(now, LoadSwitches(UninstallerSwitches));
    }
}

TEST_F(OptionsSettings, ViewChangesTellWhichMessagesAreDue)
{
    // The indexes tie these cases to the order of ViewSwitches: 2 asks for a refresh, 0 and 1 for
    // a rebuild of the toolbars. {1, 2} therefore expects both, and an empty list neither.
    // Reordering the table means changing the indexes here.
    struct Case {
        std::vector<int> toggled; // indexes into ViewSwitches
        bool refresh;
        bool rebuild;
    } cases[] = {
        {{2}, true, false}, {{0, 1}, false, true}, {{0}, false, true}, {{}, false, false}, {{1, 2}, true, true},
    };
    for (const Case& c : cases) {
        ClearSettings();
        SwitchStates opened = LoadSwitches(ViewSwitches);
        SwitchStates now = opened;
        for (int i : c.toggled)
            now[i] = !now[i];
        ViewChanges changes = SaveViewSwitches(opened, now);
        EXPECT_EQ(c.refresh, changes.refreshViews);
        EXPECT_EQ(c.rebuild, changes.rebuildToolbars);
    }
}

// Each list's built-in rows are written once, at the first opening; a list
// the user has emptied stays empty.
TEST_F(OptionsSettings, ListDefaultsAreSeededOnceOnly)
{
    struct Case {
        LPCWSTR section;
        const std::vector<PatternEntry>* defaults;
        size_t count;
    } cases[] = {
        {RegExcludeSection, &DefaultRegistryExclusions(), 19},
        {JunkMasksSection, &DefaultJunkMasks(), 17},
        {JunkExcludeSection, &DefaultJunkExclusions(), 30},
    };
    for (const Case& c : cases) {
        // The fixed count catches a row added to or dropped from the built-in list, which
        // comparing the list with itself would not notice.
        ASSERT_EQ(c.count, c.defaults->size());
        std::vector<PatternEntry> first = LoadListOrSeed(c.section, *c.defaults);
        EXPECT_TRUE(SameRows(*c.defaults, first));
        // Shows that the seeded rows reached the registry and were not just returned to the
        // caller.
        EXPECT_EQ(c.count, Stored(c.section).size());
        // Saving an empty list must leave a state that differs from never having been opened;
        // otherwise the next load would seed all the rows again.
        ASSERT_TRUE(SaveList(c.section, {}));
        EXPECT_TRUE(LoadListOrSeed(c.section, *c.defaults).empty()) << c.section;
    }
    EXPECT_TRUE(LoadListOrSeed(JunkIncludeSection, {}).empty());
}

TEST_F(OptionsSettings, SaveListReplacesTheWholeSection)
{
    // Two rows are saved and then one other. If old values were only overwritten by name, a and b
    // would remain and the count would be 3 instead of 1.
    SaveList(JunkIncludeSection, {{L"C:\\a", 1}, {L"C:\\b", 0}});
    SaveList(JunkIncludeSection, {{L"C:\\c", 1}});
    std::vector<PatternEntry> rows = Stored(JunkIncludeSection);
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(L"C:\\c", rows[0].pattern);
}

TEST_F(OptionsSettings, FolderExclusionsTakeTheLogsFolderAsTheirDefault)
{
    PatternEntry logs{L"C:\\Pro\\Logs", 1};
    // Missing section: stored at once.
    std::vector<PatternEntry> rows = LoadFolderExclusions(logs);
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(1u, Stored(FolderExcludeSection).size());
    // Present without it (in any case): added in memory only.
    SaveList(FolderExcludeSection, {{L"C:\\Other", 0}});
    rows = LoadFolderExclusions(logs);
    ASSERT_EQ(2u, rows.size());
    // The logs folder is appended behind the stored row, giving two rows in memory while the
    // section still holds one.
    EXPECT_EQ(L"C:\\Pro\\Logs", rows[1].pattern);
    EXPECT_EQ(1u, Stored(FolderExcludeSection).size());
    // The stored row differs from the default in case and flag. The pattern alone, compared
    // without case, decides that the folder is already there, so no second row appears.
    SaveList(FolderExcludeSection, {{L"c:\\pro\\logs", 0}});
    EXPECT_EQ(1u, LoadFolderExclusions(logs).size());
    // No logs folder and no section: empty, nothing stored.
    ClearSettings();
    EXPECT_TRUE(LoadFolderExclusions({}).empty());
    // Stored would return an empty vector here either way, so the direct read is needed to prove
    // that the section was not created.
    std::vector<std::wstring> names;
    std::vector<DWORD> data;
    EXPECT_FALSE(ReadSettingValues(FolderExcludeSection, names, data));
}

TEST_F(OptionsSettings, RowTextsAreTrimmedAndDuplicatesRefusedIgnoringCase)
{
    const std::vector<std::wstring> rows = {L"c:\\temp", L"*.tmp"};
    struct Case {
        LPCWSTR entered;
        bool accepted;
    } cases[] = {
        {L"C:\\Temp", false}, {L"c:\\temp", false}, {L"   ", false}, {L"", false},
        {L"  *.TMP ", false}, {L"C:\\Temp2", true}, {L" *.bak ", true},
    };
    // The text is trimmed before the test, in that order. "  *.TMP " becomes "*.TMP" and is
    // refused because of "*.tmp"; three spaces become an empty text, which is refused as well.
    for (const Case& c : cases)
        EXPECT_EQ(c.accepted, AcceptRowText(rows, TrimSpaces(c.entered))) << c.entered;
    EXPECT_EQ(L"a b", TrimSpaces(L"  a b  "));
    EXPECT_EQ(L"\ta", TrimSpaces(L"\ta ")); // only the space character
}

TEST_F(OptionsSettings, BrowsedFolderBecomesAnExcludePattern)
{
    EXPECT_EQ(L"C://", FolderToExcludePattern(L"C:\\"));
    EXPECT_EQ(L"C:/Windows/Temp/", FolderToExcludePattern(L"C:\\Windows\\Temp"));
}

TEST_F(OptionsSettings, NotificationBitsKeepForeignBits)
{
    // A set bit means that a notification is off. 0x2 belongs to updates, 0x4 and 0x10 to the
    // other two, and 0x8 to none of them, so it must survive both directions.
    EXPECT_EQ(0x8u, ApplyNotificationBits(0x8, {true, true, true}));
    EXPECT_EQ(0x8u | 0x4 | 0x2 | 0x10, ApplyNotificationBits(0x8, {false, false, false}));
    // 0x16 is 0x10, 0x4 and 0x2. Turning the first and third notification on clears 0x10 and 0x4,
    // and updates stays off, which leaves 0x2.
    EXPECT_EQ(0x2u, ApplyNotificationBits(0x16, {true, false, true}));
    HelperNotifications n = NotificationsFromBits(0x14);
    EXPECT_FALSE(n.offers);
    EXPECT_TRUE(n.updates);
    EXPECT_FALSE(n.leftovers);
}

namespace {
// Records what the Helper page asks of the scheduler and the process.
class RecordingHelper : public HelperControl {
public:
    bool schedulerWorks = true;
    bool taskPresent = false;
    // Calls are kept in order, and the tests compare the whole vector, so an extra, missing or
    // swapped call fails.
    std::vector<std::wstring> calls;
    BOOL IsTaskPresent(bool& present) override
    {
        calls.push_back(L"query");
        // The answer is filled in even when the query reports failure. This lets a case check that
        // the caller ignores present unless the call succeeded.
        present = taskPresent;
        return schedulerWorks;
    }
    BOOL CreateTask(bool deleteOnly) override
    {
        // One method serves both purposes: with deleteOnly set, the task is removed and not
        // registered again.
        calls.push_back(deleteOnly ? L"delete" : L"create");
        return TRUE;
    }
    void StartHelper() override { calls.push_back(L"start"); }
    void StopHelper() override { calls.push_back(L"stop"); }
};
} // namespace

TEST_F(OptionsSettings, HelperPageDrivesTaskAndProcess)
{
    // Enabling creates the task and starts the helper only if the query succeeded and found no
    // task; a task already present means nothing to do. Disabling always stops the helper but
    // deletes the task only when it was really found. In the last case present is true but the
    // query failed, so there is no delete.
    struct Case {
        bool enabled;
        bool schedulerWorks;
        bool taskPresent;
        std::vector<std::wstring> calls;
    } cases[] = {
        {true, true, false, {L"query", L"create", L"start"}},
        {true, true, true, {L"query"}},
        {false, true, true, {L"query", L"delete", L"stop"}},
        {false, true, false, {L"query", L"stop"}},
        {true, false, false, {L"query"}},
        {false, false, true, {L"query", L"stop"}},
    };
    for (const Case& c : cases) {
        ClearSettings();
        RecordingHelper helper;
        helper.schedulerWorks = c.schedulerWorks;
        helper.taskPresent = c.taskPresent;
        HelperPageState state;
        state.enabled = c.enabled;
        ApplyHelperPage(state, helper);
        EXPECT_EQ(c.calls, helper.calls);
        // Stored even when the scheduler could not be asked.
        EXPECT_EQ(c.enabled ? 1u : 0u, Dword(L"Helper", L"HelperEnabled"));
        EXPECT_TRUE(LoadHelperPage().enabled == c.enabled);
    }
}

TEST_F(OptionsSettings, HelperPageReadsMissingValuesAsOff)
{
    HelperPageState state = LoadHelperPage();
    EXPECT_FALSE(state.enabled);
    EXPECT_TRUE(state.shown.offers && state.shown.updates && state.shown.leftovers);
    DWORD v = 0;
    EXPECT_FALSE(ReadDword(L"Helper", L"NeverShowAgain", v)); // nothing written at opening
    // The bit is written after the state was loaded, so it can only survive if ApplyHelperPage
    // merges its bits into the value stored at that moment.
    WriteSettingDword(L"Helper", L"NeverShowAgain", 0x8);
    RecordingHelper helper;
    state.enabled = true;
    ApplyHelperPage(state, helper);
    EXPECT_EQ(0x8u, Dword(L"Helper", L"NeverShowAgain"));
}

// The real Task Scheduler of the prefix: registering, finding and deleting
// the logon task by its path.
TEST_F(OptionsSettings, LogonTaskThroughTheTaskScheduler)
{
    // The task runs elevated: only for a program folder that users cannot change.
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    PathRemoveFileSpecW(exe);
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", SDDL_REVISION_1, &sd, nullptr));
    BOOL daclPresent = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    // dacl points into the memory of sd, so sd may be freed only after the DACL has been set on
    // the folder.
    GetSecurityDescriptorDacl(sd, &daclPresent, &dacl, &defaulted);
    // The protected flag cuts off inheritance from the parent folder, whose entries could
    // otherwise still give users write access.
    ASSERT_EQ(ERROR_SUCCESS, SetNamedSecurityInfoW(exe, SE_FILE_OBJECT,
                                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                                   nullptr, nullptr, dacl, nullptr));
    LocalFree(sd);
    ASSERT_TRUE(testsupport::WaitForTaskScheduler()) << "the Task Scheduler answers no connection";
    HelperControl& scheduler = SystemHelperControl();
    // Starts as true so that the first query has to write false itself. The fixture clears only
    // the registry, so a task left over from an earlier run would fail the check below.
    bool present = true;
    ASSERT_TRUE(scheduler.IsTaskPresent(present));
    EXPECT_FALSE(present);
    ASSERT_TRUE(scheduler.CreateTask(false));
    ASSERT_TRUE(scheduler.IsTaskPresent(present));
    EXPECT_TRUE(present);
    ASSERT_TRUE(scheduler.CreateTask(true));
    ASSERT_TRUE(scheduler.IsTaskPresent(present));
    EXPECT_FALSE(present);
}

TEST_F(OptionsSettings, LanguageChoiceReloadsOnlyOnChange)
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    PathRemoveFileSpecW(exe);
    std::wstring folder = exe;
    CreateDirectoryW((folder + L"\\lang").c_str(), nullptr);
    // Each wide character is narrowed on its own, so bodies must be plain ASCII. CREATE_ALWAYS
    // replaces files from an earlier run.
    auto writeIni = [&](LPCWSTR name, LPCWSTR body) {
        HANDLE f = CreateFileW((folder + L"\\lang\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                               nullptr);
        std::string text;
        for (const wchar_t* p = body; *p; ++p)
            text += static_cast<char>(*p);
        DWORD n = 0;
        WriteFile(f, text.data(), (DWORD)text.size(), &n, nullptr);
        CloseHandle(f);
    };
    writeIni(L"german.ini", L"[Info]\r\nLanguage=Deutsch\r\nTranslator=Jemand\r\nWebLang=GER\r\n[Texts]\r\n103=Optionen\r\n");
    writeIni(L"plain.ini", L"[Info]\r\nLanguage=Plain\r\n");

    std::vector<LanguageFile> files = FindLanguageFiles(folder);
    // The folder next to the test program must hold no further language file, or this count no
    // longer fits.
    ASSERT_EQ(2u, files.size());
    int german = FindLanguageIndex(files, L"GERMAN.INI");
    ASSERT_GE(german, 0);
    EXPECT_EQ(L"Deutsch", files[german].language);
    EXPECT_EQ(L"Jemand", files[german].translator);

    CIniData texts;
    // XXX is a marker. The new name and the old one differ only in case, so no reload happens and
    // WebLang keeps the marker, yet the newly chosen spelling is still stored as the language
    // file.
    WriteGeneralString(L"WebLang", L"XXX");
    EXPECT_FALSE(ApplyLanguageChoice(folder, L"German.ini", L"german.INI", texts));
    std::wstring value;
    ReadGeneralString(L"WebLang", value);
    EXPECT_EQ(L"XXX", value);
    ReadGeneralString(L"Language file", value);
    EXPECT_EQ(L"German.ini", value);

    // The old name only has to differ; no english.ini is written here. WebLang and the texts now
    // come from german.ini.
    EXPECT_TRUE(ApplyLanguageChoice(folder, L"german.ini", L"english.ini", texts));
    ReadGeneralString(L"WebLang", value);
    EXPECT_EQ(L"GER", value);
    EXPECT_EQ(L"Optionen", texts.GetLangText(103));
    EXPECT_TRUE(ApplyLanguageChoice(folder, L"plain.ini", L"german.ini", texts));
    ReadGeneralString(L"WebLang", value);
    // plain.ini has no WebLang entry, so ENG is stored and the GER of the previous choice does not
    // linger.
    EXPECT_EQ(L"ENG", value);
}

TEST_F(OptionsSettings, LayoutResetsDeleteTheKitsKeys)
{
    // The extra subkey makes each layout a small tree, so a reset that can delete only keys
    // without subkeys would fail.
    auto makeKey = [](LPCWSTR path) {
        HKEY k = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(path) + L"\\Sub").c_str(), 0, nullptr, 0, KEY_WRITE,
                        nullptr, &k, nullptr);
        RegCloseKey(k);
    };
    auto exists = [](LPCWSTR path) {
        HKEY k = nullptr;
        bool ok = RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &k) == ERROR_SUCCESS;
        if (ok)
            RegCloseKey(k);
        return ok;
    };
    // Nothing stored: success, flags written.
    EXPECT_TRUE(ResetPanelsLayout());
    EXPECT_EQ(1u, Dword(L"View", L"ResBars"));
    EXPECT_TRUE(ResetGridsLayout());
    EXPECT_EQ(1u, Dword(L"View", L"ResDetailsView"));
    // Only the ControlBar layout stored: it goes, and the deletion of the
    // missing site key is reported as the failure it is.
    makeKey(ControlBarLayoutKey);
    EXPECT_FALSE(ResetPanelsLayout());
    EXPECT_FALSE(exists(ControlBarLayoutKey));
    // A site key without a ControlBar key: nothing to reset, so it stays.
    makeKey(DynamicBarSiteLayoutKey);
    EXPECT_TRUE(ResetPanelsLayout());
    EXPECT_TRUE(exists(DynamicBarSiteLayoutKey));
    // With both keys present the same reset succeeds and removes both, unlike the two cases above
    // where one was missing. The site key still exists from the previous step, and creating it
    // again just opens it.
    makeKey(ControlBarLayoutKey);
    makeKey(DynamicBarSiteLayoutKey);
    makeKey(ReportGridLayoutKey);
    for (LPCWSTR key : ViewGridLayoutKeys)
        makeKey(key);
    EXPECT_TRUE(ResetPanelsLayout());
    EXPECT_TRUE(ResetGridsLayout());
    EXPECT_FALSE(exists(ControlBarLayoutKey));
    EXPECT_FALSE(exists(DynamicBarSiteLayoutKey));
    EXPECT_FALSE(exists(ReportGridLayoutKey));
    // The layouts the views really store go too, or the old columns return.
    for (LPCWSTR key : ViewGridLayoutKeys)
        EXPECT_FALSE(exists(key)) << testing::PrintToString(std::wstring(key));
}
