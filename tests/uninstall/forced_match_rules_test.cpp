// The found built-in uninstallers list of the hunter dialog, without a
// window: which programs match the target, which row is preselected, and how
// the check box and the scan-mode radios follow the selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uninstall/ForcedMatchRules.h"

namespace {

// The program is allocated with new and belongs to the caller; ForcedMatch puts the pointers in
// its list and deletes them in TearDown.
CInstalledAppData* Program(const wchar_t* name, const wchar_t* location, const wchar_t* command)
{
    auto* program = new CInstalledAppData;
    program->m_strDisplayName = name;
    program->m_strInstallLocation = location;
    program->m_strUninstallString = command;
    return program;
}

// Holds the list of installed programs that the matching cases search. The cases only read it, so
// one list serves the whole table.
class ForcedMatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Fixture Helper has an empty install location, so a folder can find it only through its
        // uninstall command. No Location has neither a folder nor a name that a case asks for, so
        // it must stay out of each result.
        programs = {Program(L"Kaju Wizard Fixture", L"C:\\Program Files\\KajuWizardFixture", L"\"C:\\Program Files\\KajuWizardFixture\\uninst.exe\" /S"),
                    Program(L"Other Tool", L"C:\\Tools\\Other", L"C:\\Tools\\Other\\remove.exe"),
                    Program(L"Fixture Helper", L"", L"C:\\Program Files\\KajuWizardFixture\\helper\\un.exe"),
                    Program(L"No Location", L"", L"msiexec /x {1}"),
                    Program(L"Editor", L"C:\\Program Files\\Editor", L"C:\\Program Files\\Editor\\un.exe")};
    }
    // The list holds raw pointers, so its own destruction would not free the programs.
    void TearDown() override
    {
        for (CInstalledAppData* program : programs)
            delete program;
    }

    // Turns the found pointers into names in the same order. Comparing whole vectors then checks
    // order as well as membership, and a program found twice would make the vector too long.
    std::vector<std::wstring> NamesOf(const std::vector<const CInstalledAppData*>& found)
    {
        std::vector<std::wstring> names;
        for (const CInstalledAppData* program : found)
            names.push_back(program->m_strDisplayName);
        return names;
    }

    // Found lists point into these objects, so the programs must stay alive until a case has been
    // checked.
    InstalledProgramList programs;
};

TEST_F(ForcedMatch, ProgramsFoundByNameOrFolder)
{
    // preselected is an index into the found rows, not into programs, and -1 means no row. The two
    // searches run in opposite directions: a match looks for the folder in the program's texts,
    // the preselection looks for the install location in the folder. With folder C:\Program
    // Files\Editor\bin, the names Tool and Editor find two rows, and Editor's location C:\Program
    // Files\Editor begins that folder, giving row 1; written in lower case, the folder gives row
    // 0. Empty texts need their own cases because a plain substring search finds an empty text
    // everywhere.
    const struct {
        const char* what;
        std::vector<std::wstring> names, folders;
        std::vector<std::wstring> found;
        int preselected;
    } cases[] = {
        {"nothing to match", {}, {}, {}, -1},
        {"one name, case ignored", {L"kaju wizard"}, {}, {L"Kaju Wizard Fixture"}, 0},
        {"several names, any of them", {L"Other", L"Editor"}, {}, {L"Other Tool", L"Editor"}, 0},
        {"a folder in the install location or the uninstall command",
         {}, {L"c:\\program files\\kajuwizardfixture"}, {L"Kaju Wizard Fixture", L"Fixture Helper"}, 0},
        {"a name and a folder finding the same program once",
         {L"Fixture"}, {L"C:\\Program Files\\KajuWizardFixture"}, {L"Kaju Wizard Fixture", L"Fixture Helper"}, 0},
        {"a folder inside a listed program's install location preselects it",
         {L"Tool", L"Editor"}, {L"C:\\Program Files\\Editor\\bin"}, {L"Other Tool", L"Editor"}, 1},
        {"install location compared case-sensitively for the preselection",
         {L"Tool", L"Editor"}, {L"c:\\program files\\editor\\bin"}, {L"Other Tool", L"Editor"}, 0},
        {"with two folders row 0 is preselected",
         {}, {L"C:\\Tools\\Other", L"C:\\Program Files\\Editor\\bin"}, {L"Other Tool"}, 0},
        {"an empty name or folder matches nothing", {L""}, {L""}, {}, -1},
        {"an empty install location is never the preselection",
         {L"Helper", L"Editor"}, {L"C:\\Program Files\\Editor\\x"}, {L"Fixture Helper", L"Editor"}, 1},
    };
    for (const auto& c : cases) {
        // The same folders go to both calls, since the preselection depends on them as well as on
        // the found rows. The case's text is added to each message because the cases share these
        // two checks.
        auto found = FindMatchingPrograms(programs, c.names, c.folders);
        EXPECT_EQ(NamesOf(found), c.found) << c.what;
        EXPECT_EQ(PreselectedRow(found, c.folders), c.preselected) << c.what;
    }
}

// One step of the rules and the state it must leave.
struct Step
{
    // The table rows fill this struct by position, so the order of the fields must not change.
    // Only Fill uses selected and builtinWasChecked; rows of the other kinds carry 0 and false
    // there as fillers.
    enum Kind { Fill, Select, ClickOutside, TabActivated } kind;
    int argument;  // Fill: found rows; Select: row (-1 none)
    int selected;  // Fill: preselected row
    bool builtinWasChecked;
    // Expected: check box visible/enabled/checked, Built-in enabled/checked,
    // Moderate checked.
    bool visible, enabled, checked, builtinEnabled, builtinChecked, moderateChecked;
};

// Plays each case's steps on one state, so a step starts from what the step before it left behind.
TEST(ForcedGrid, CheckBoxAndRadiosFollowTheSelection)
{
    // Example: with Built-in chosen, a fill with 1 found row and row 0 preselected keeps Built-in
    // checked and Moderate unchecked. A click outside the cells then leaves the check box visible
    // but disabled and unchecked, disables and unchecks Built-in, and checks Moderate, so the scan
    // still has a mode.
    const struct {
        const char* what;
        bool startBuiltinChecked;
        std::vector<Step> steps;
    } cases[] = {
        {"no match: check box hidden, Built-in off",
         false, {{Step::Fill, 0, -1, false, false, false, false, false, false, true}}},
        {"a match selects a row and checks the check box",
         false, {{Step::Fill, 2, 0, false, true, true, true, true, false, true}}},
        {"Built-in stays chosen over a refill",
         true, {{Step::Fill, 1, 0, true, true, true, true, true, true, false}}},
        {"clearing the selection while Built-in is chosen falls back to Moderate",
         true, {{Step::Fill, 1, 0, true, true, true, true, true, true, false},
                {Step::ClickOutside, 0, 0, false, true, false, false, false, false, true}}},
        {"selecting a row again checks the check box",
         false, {{Step::Fill, 2, 0, false, true, true, true, true, false, true},
                 {Step::Select, -1, 0, false, true, false, false, false, false, true},
                 {Step::Select, 1, 0, false, true, true, true, true, false, true}}},
        {"tab activated without a checked check box leaves Built-in disabled",
         false, {{Step::Fill, 1, 0, false, true, true, true, true, false, true},
                 {Step::Select, -1, 0, false, true, false, false, false, false, true},
                 {Step::TabActivated, 0, 0, false, true, false, false, false, false, true}}},
        {"tab activated with a row and the check box enables Built-in",
         false, {{Step::Fill, 1, 0, false, true, true, true, true, false, true},
                 {Step::TabActivated, 0, 0, false, true, true, true, true, false, true}}},
    };
    for (const auto& c : cases) {
        // A new state for each case keeps one case's choices out of the next.
        ForcedChoiceState state;
        if (c.startBuiltinChecked) {
            // Both flags change together because only one radio of a group may be chosen.
            state.builtinChecked = true;
            state.moderateChecked = false;
        }
        int n = 0;
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::Fill:
                // argument is signed because Select needs -1 for no row; the Fill rows in the
                // table use 0 or more, so the cast keeps their value.
                ForcedGridRules::AfterFill(state, static_cast<size_t>(step.argument), step.selected,
                                           step.builtinWasChecked);
                break;
            case Step::Select:
                ForcedGridRules::OnSelectionChanged(state, step.argument);
                break;
            case Step::ClickOutside:
                ForcedGridRules::OnClickOutsideCells(state);
                break;
            case Step::TabActivated:
                ForcedGridRules::OnTabActivated(state);
                break;
            }
            // Counts steps from 1, so a message names the case and the step within it.
            const std::string where = std::string(c.what) + ", step " + std::to_string(++n);
            // The six flags are compared after each step, not just at the end. A failed
            // expectation does not stop the loop, so one wrong step can also make later steps of
            // the same case fail; read the first message first.
            EXPECT_EQ(state.checkVisible, step.visible) << where;
            EXPECT_EQ(state.checkEnabled, step.enabled) << where;
            EXPECT_EQ(state.checkChecked, step.checked) << where;
            EXPECT_EQ(state.builtinEnabled, step.builtinEnabled) << where;
            EXPECT_EQ(state.builtinChecked, step.builtinChecked) << where;
            EXPECT_EQ(state.moderateChecked, step.moderateChecked) << where;
        }
    }
}

} // namespace
