// What the hunter uninstall dialog derives from a target path, and what it
// hands to a forced uninstall, on real folders of the prefix.
#include "uninstall/ManualUninstallPlan.h"

#include <gtest/gtest.h>
#include <shlobj.h>

namespace {

std::wstring MakeFile(const std::wstring &folder, const std::wstring &name)
{
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    std::wstring path = folder + L"\\" + name;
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
        ManualTarget target = DeriveManualTargetFrom(c.target, L"Plan Product", L"", L"");
        ForcedUninstallRequest request = PlanForcedUninstall(target, 3);
        EXPECT_EQ(c.folder, request.folder) << testing::PrintToString(c.target);
        EXPECT_EQ(L"Plan Product", request.name) << testing::PrintToString(c.target);
        EXPECT_EQ(3, request.scanMode);
    }
}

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
        ManualTarget target = DeriveManualTargetFrom(L"C:\\Windows\\x.exe", c.product, c.description, c.label);
        EXPECT_EQ(c.names, target.names) << testing::PrintToString(c.product);
        EXPECT_TRUE(target.folders.empty());
    }
}

TEST(ManualUninstallPlan, ToFolderPathRules)
{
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
        std::wstring text = c.text;
        ToFolderPath(text);
        EXPECT_EQ(c.folder, text) << testing::PrintToString(c.text);
    }
}

TEST(ManualUninstallPlan, ProgramsMatchByNameOrFolder)
{
    CInstalledAppData byName, byFolder, byCommand, other;
    byName.m_strDisplayName = L"The PLAN PRODUCT 2";
    byFolder.m_strDisplayName = L"Elsewhere";
    byFolder.m_strInstallLocation = L"c:\\program files\\plan app\\";
    byCommand.m_strDisplayName = L"Elsewhere Too";
    byCommand.m_strUninstallString = L"\"C:\\Program Files\\Plan App\\uninst.exe\" /S";
    other.m_strDisplayName = L"Unrelated";
    other.m_strInstallLocation = L"C:\\Other\\";
    InstalledProgramList list = {&byName, &byFolder, &byCommand, &other};
    ManualTarget target;
    target.names = {L"Plan Product"};
    target.folders = {L"C:\\Program Files\\Plan App\\"};
    std::vector<const CInstalledAppData *> expected = {&byName, &byFolder, &byCommand};
    EXPECT_EQ(expected, MatchingPrograms(list, target));
}

} // namespace
