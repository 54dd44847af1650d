// What the hunter uninstall dialog derives from a target path, and what it
// hands to a forced uninstall, on real folders of the prefix.
#include "uninstall/ManualUninstallPlan.h"

#include "uninstall/CUninstallingWiz.h"
#include "uninstall/HunterForcedUninstall.h"

#include <gtest/gtest.h>
#include <shlobj.h>

namespace {

// Returns the full path of an empty file it has just put on disk. The folder comes without a
// closing backslash, because one is added here: L"C:" and L"rooted.exe" give C:\rooted.exe.
std::wstring MakeFile(const std::wstring &folder, const std::wstring &name)
{
    // CreateFileW creates no folders, so each missing level must exist first. The result is
    // ignored because the call also reports an error when the folder is already there, as Program
    // Files is.
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    std::wstring path = folder + L"\\" + name;
    // CREATE_ALWAYS empties a file left by an earlier run instead of failing on it, so the test
    // can be repeated in the same prefix.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(file);
    return path;
}

std::wstring WindowsFolder()
{
    wchar_t folder[MAX_PATH];
    GetWindowsDirectoryW(folder, MAX_PATH);
    return folder;
}

// Sends each path through DeriveManualTargetFrom and then PlanForcedUninstall, as two separate
// steps. A refused folder does not cancel the request: the scan folder becomes empty, while the
// product name and the scan mode still arrive.
TEST(ManualUninstallPlan, OnlyAFolderThatPassedTheTestReachesTheScan)
{
    wchar_t programFiles[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, programFiles)));
    const std::wstring pf = programFiles;
    struct Case {
        std::wstring target;
        std::wstring folder;  // what the scan receives
    } cases[] = {
        {MakeFile(pf + L"\\Plan App", L"planapp.exe"), pf + L"\\Plan App\\"},
        {MakeFile(pf, L"loose.exe"), L""},                               // Program Files itself
        {MakeFile(pf + L"\\Common Files", L"shared.exe"), L""},          // Common Files
        {MakeFile(L"C:", L"rooted.exe"), L""},                           // a drive root
        {WindowsFolder() + L"\\notepad.exe", L""},                       // the Windows folder
    };
    for (const Case &c : cases) {
        // Description and label are empty, so the product text is the one source left for the name
        // checked below.
        ManualTarget target = DeriveManualTargetFrom(c.target, L"Plan Product", L"", L"");
        ForcedUninstallRequest request = PlanForcedUninstall(target, 3);
        EXPECT_EQ(c.folder, request.folder) << testing::PrintToString(c.target);
        EXPECT_EQ(L"Plan Product", request.name) << testing::PrintToString(c.target);
        EXPECT_EQ(3, request.scanMode);
    }
}

// Each row leaves one more source empty, which shows the order product, description, label. A text
// of two characters or of blanks alone gives an empty list, not a list holding an empty name.
TEST(ManualUninstallPlan, NameFallsBackAndShortNamesAreDropped)
{
    struct Case {
        const wchar_t *product, *description, *label;
        std::vector<std::wstring> names;
    } cases[] = {
        {L"Product", L"Description", L"Label", {L"Product"}},
        {L"", L"Description", L"Label", {L"Description"}},
        {L"", L"", L"Label", {L"Label"}},
        {L"ab", L"", L"", {}},  // two characters are no name
        {L"   ", L"", L"", {}},
    };
    for (const Case &c : cases) {
        // The path lies directly in the Windows folder, which is refused as a scan folder. So
        // folders stays empty in each row and the name is the one thing that varies.
        ManualTarget target = DeriveManualTargetFrom(L"C:\\Windows\\x.exe", c.product, c.description, c.label);
        EXPECT_EQ(c.names, target.names) << testing::PrintToString(c.product);
        EXPECT_TRUE(target.folders.empty());
    }
}

// Blanks around the text go, a file name is cut off, and a folder ends in exactly one backslash
// whether or not it came with one. C:\a.b, with a dot in its last part and directly under the
// drive root, comes back unchanged, and empty text stays empty.
TEST(ManualUninstallPlan, ToFolderPathRules)
{
    // This folder exists on disk, while C:\No Dots Here is not created by the test. Both are
    // expected to gain the closing backslash.
    CreateDirectoryW(L"C:\\Plan Dir", nullptr);
    struct Case {
        const wchar_t *text, *folder;
    } cases[] = {
        {L"  C:\\Tools\\app.exe  ", L"C:\\Tools\\"},
        {L"C:\\Plan Dir", L"C:\\Plan Dir\\"},
        {L"C:\\Plan Dir\\", L"C:\\Plan Dir\\"},
        {L"C:\\No Dots Here", L"C:\\No Dots Here\\"},
        {L"C:\\a.b", L"C:\\a.b"},
        {L"", L""},
    };
    for (const Case &c : cases) {
        // ToFolderPath rewrites its argument in place, so it gets a copy and the row keeps the
        // original text for the failure message.
        std::wstring text = c.text;
        ToFolderPath(text);
        EXPECT_EQ(c.folder, text) << testing::PrintToString(c.text);
    }
}

// One program for each way to match, plus one that must stay out. Case is ignored: "Plan Product"
// is found inside "The PLAN PRODUCT 2", and the lower-case install location equals the target
// folder.
TEST(ManualUninstallPlan, ProgramsMatchByNameOrFolder)
{
    CInstalledAppData byName, byFolder, byCommand, other;
    byName.m_strDisplayName = L"The PLAN PRODUCT 2";
    byFolder.m_strDisplayName = L"Elsewhere";
    byFolder.m_strInstallLocation = L"c:\\program files\\plan app\\";
    byCommand.m_strDisplayName = L"Elsewhere Too";
    // Neither the display name nor an install location ties this entry to the target. The folder
    // has to be recognised inside the command, behind the opening quote and with an argument after
    // the closing one.
    byCommand.m_strUninstallString = L"\"C:\\Program Files\\Plan App\\uninst.exe\" /S";
    other.m_strDisplayName = L"Unrelated";
    other.m_strInstallLocation = L"C:\\Other\\";
    InstalledProgramList list = {&byName, &byFolder, &byCommand, &other};
    ManualTarget target;
    target.names = {L"Plan Product"};
    target.folders = {L"C:\\Program Files\\Plan App\\"};
    // Pointers are compared, so the result must refer to the caller's own entries, in the order of
    // the list, and not to copies. The list entries must therefore outlive the result.
    std::vector<const CInstalledAppData *> expected = {&byName, &byFolder, &byCommand};
    EXPECT_EQ(expected, MatchingPrograms(list, target));
}

// "Next": which way the choice goes, and what the wizard is handed.
TEST(ManualUninstallPlan, NextStartsTheWizardKindTheChoiceAsksFor)
{
    CInstalledAppData listed;
    listed.m_strDisplayName = L"Plan Product 2";
    listed.m_strUninstallString = L"\"C:\\Plan App\\uninst.exe\" /S";
    listed.m_strKeyName = L"PlanApp";
    listed.m_strKeyPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PlanApp";
    listed.m_strInstallLocation = L"C:\\Plan App";
    listed.m_b64Bit = true;
    ManualTarget scannable;
    scannable.names = {L"Plan Product"};
    scannable.folders = {L"C:\\Plan App\\bin\\"};
    ManualTarget nameOnly;  // its folder failed the program-folder test
    nameOnly.names = {L"Plan Product"};
    const auto none = HunterNextAction::Nothing, builtinOnly = HunterNextAction::RunBuiltinOnly,
               withBuiltin = HunterNextAction::ForcedWithBuiltin, noBuiltin = HunterNextAction::ForcedNoBuiltin;
    // Reading the rows: a checked box with a selected program runs the built-in uninstaller,
    // followed by a scan unless the mode is 0. A checked box without a selection does nothing. An
    // unchecked box forces without the built-in uninstaller even when a program is selected, and
    // there mode 0 becomes scan mode 2.
    struct Case {
        // A reference, so scannable and nameOnly must live as long as the table.
        const ManualTarget &target;
        bool matched, checked;
        int mode;
        const CInstalledAppData *selected;
        HunterNextAction action;
        int kind, scanMode;  // kind -1: no wizard
        const wchar_t *folder;
    } cases[] = {
        {scannable, true, true, 1, &listed, withBuiltin, WIZARD_FORCED_WITH_BUILTIN, 1, L"C:\\Plan App\\bin\\"},
        {scannable, true, true, 2, &listed, withBuiltin, WIZARD_FORCED_WITH_BUILTIN, 2, L"C:\\Plan App\\bin\\"},
        {scannable, true, true, 3, &listed, withBuiltin, WIZARD_FORCED_WITH_BUILTIN, 3, L"C:\\Plan App\\bin\\"},
        {nameOnly, true, true, 3, &listed, withBuiltin, WIZARD_FORCED_WITH_BUILTIN, 3, L""},
        {scannable, true, false, 3, &listed, noBuiltin, WIZARD_FORCED_NO_BUILTIN, 3, L"C:\\Plan App\\bin\\"},
        {scannable, false, false, 1, nullptr, noBuiltin, WIZARD_FORCED_NO_BUILTIN, 1, L"C:\\Plan App\\bin\\"},
        {nameOnly, false, false, 2, nullptr, noBuiltin, WIZARD_FORCED_NO_BUILTIN, 2, L""},
        {scannable, false, false, 0, nullptr, noBuiltin, WIZARD_FORCED_NO_BUILTIN, 2, L"C:\\Plan App\\bin\\"},
        {scannable, true, true, 0, &listed, builtinOnly, -1, 0, nullptr},
        {scannable, true, true, 2, nullptr, none, -1, 0, nullptr},
    };
    int row = 0;
    for (const Case &c : cases) {
        // The rows have no names of their own, so a failure is located by its index, counted from
        // 0.
        SCOPED_TRACE(testing::Message() << "row " << row++);
        HunterNextChoice choice;
        choice.anyMatched = c.matched;
        choice.runBuiltinChecked = c.checked;
        choice.mode = c.mode;
        choice.selected = c.selected;
        HunterNextPlan plan = PlanHunterNext(c.target, choice);
        EXPECT_EQ(c.action, plan.action);
        // With no wizard to carry the data, the plan itself must point at the selected program.
        if (c.action == builtinOnly) {
            EXPECT_EQ(&listed, plan.program);
        }
        // The rows with kind -1 end here, so ForcedWizardSetupFor is called for the two forced
        // actions alone.
        if (c.kind < 0)
            continue;
        ForcedWizardSetup setup = ForcedWizardSetupFor(plan);
        EXPECT_EQ(c.kind, setup.kind);
        EXPECT_EQ(c.scanMode, setup.scanMode);
        EXPECT_EQ(c.folder, setup.folder);
        EXPECT_EQ(L"Plan Product", setup.name);
        // Stays 0 although the selected program is 64-bit. That fact travels in the job instead,
        // as View64.
        EXPECT_EQ(0, setup.forced64);
        EXPECT_EQ(c.kind == WIZARD_FORCED_WITH_BUILTIN, setup.withJob);
        // The job describes the built-in uninstaller, so its fields are compared just for the kind
        // that runs one.
        if (!setup.withJob)
            continue;
        EXPECT_EQ(listed.m_strDisplayName, setup.job.DisplayName);
        // The command is handed over character for character, with its quotes and the /S argument.
        EXPECT_EQ(listed.m_strUninstallString, setup.job.UninstallCommand);
        EXPECT_EQ(listed.m_strKeyName, setup.job.KeyName);
        EXPECT_EQ(listed.m_strKeyPath, setup.job.KeyPath);
        EXPECT_EQ(listed.m_strInstallLocation, setup.job.InstallLocation);
        EXPECT_EQ(0, setup.job.WindowsInstaller);
        EXPECT_EQ(1, setup.job.View64);
    }
}

} // namespace
