// Run by hunter_package_test.sh in a prefix where a Windows Installer package
// (wixl, msiexec) and an NSIS program were installed: hunter mode's uninstall
// dialog, given a file of either program, lists the program it belongs to.
// The package's record names no folder and its uninstall command is
// msiexec's, so only the package's own components tell that it owns the file.
#include "uninstall/CDlgManualUninstall.h"
#include "uninstall/HunterIds.h"
#include "uninstall/ManualUninstallPlan.h"

#include "inventory/InstalledPrograms.h"
#include "ui/Dpi.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <shlobj.h>

#include <string>
#include <vector>

namespace {

const wchar_t MsiCode[] = L"{6B1F3C52-8D4E-4A7B-9C21-5E0F7A3D2B19}";

std::wstring ProgramFilesX86()
{
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

std::wstring MsiFile()
{
    return ProgramFilesX86() + L"\\KajuFixtureMsi\\msitool.exe";
}

std::wstring NsisFile()
{
    return ProgramFilesX86() + L"\\KajuViewNsis\\tool.exe";
}

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// What the dialog showed once it was up: the found programs' rows, or the
// "No Installation Package Found!" view with the name it derived.
struct DialogView {
    bool shown = false;
    bool notFound = false;
    std::wstring name;
    std::vector<std::wstring> rows;
};
DialogView Seen;

BOOL CALLBACK FindList(HWND window, LPARAM found)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (lstrcmpW(name, WC_LISTVIEWW) != 0)
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

std::wstring ItemText(HWND list, int row)
{
    wchar_t text[512] = {};
    LVITEMW item = {};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = 512;
    SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return text;
}

BOOL CALLBACK FindDialog(HWND window, LPARAM found)
{
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (lstrcmpW(name, L"#32770") != 0 || !GetDlgItem(window, IDC_MU_NOT_FOUND))
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// The dialog is shown once its initialisation (the program list, the
// matching) is done.
void CALLBACK ReadDialog(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&dialog));
    if (!dialog || !IsWindowVisible(dialog))
        return;
    KillTimer(nullptr, timer);
    Seen.shown = true;
    Seen.notFound = IsWindowVisible(GetDlgItem(dialog, IDC_MU_NOT_FOUND)) != FALSE;
    wchar_t name[512] = {};
    GetDlgItemTextW(dialog, IDC_MU_NAME, name, 512);
    Seen.name = name;
    HWND list = nullptr;
    EnumChildWindows(dialog, FindList, reinterpret_cast<LPARAM>(&list));
    const int count = list ? static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
    for (int row = 0; row < count; ++row)
        Seen.rows.push_back(ItemText(list, row));
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

DialogView RunDialogOn(const std::wstring& target)
{
    Seen = DialogView();
    SetTimer(nullptr, 0, 100, ReadDialog);
    CDlgManualUninstall dialog;
    dialog.m_targetPath = target;
    dialog.Run(nullptr);
    return Seen;
}

bool Lists(const DialogView& view, const std::wstring& name)
{
    for (const std::wstring& row : view.rows)
        if (row == name)
            return true;
    return false;
}

class HunterPackages : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES | ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES};
        InitCommonControlsEx(&controls);
        ui::DpiFactor = ui::ComputeDpiFactor();
    }
};

TEST_F(HunterPackages, TheSetupsInstalledTheirFiles)
{
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(MsiFile().c_str())) << Narrow(MsiFile());
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(NsisFile().c_str())) << Narrow(NsisFile());
}

TEST_F(HunterPackages, APackagesFileNamesItsProduct)
{
    EXPECT_EQ(std::vector<std::wstring>{MsiCode}, InstallerProductsOwningFile(MsiFile()));
    // Beside it, in the same program folder: the same product.
    const std::wstring beside = ProgramFilesX86() + L"\\KajuFixtureMsi\\notes.txt";
    CloseHandle(CreateFileW(beside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    EXPECT_EQ(std::vector<std::wstring>{MsiCode}, InstallerProductsOwningFile(beside));
    DeleteFileW(beside.c_str());
    EXPECT_TRUE(InstallerProductsOwningFile(NsisFile()).empty());
    wchar_t notepad[MAX_PATH];
    GetWindowsDirectoryW(notepad, MAX_PATH);
    EXPECT_TRUE(InstallerProductsOwningFile(std::wstring(notepad) + L"\\notepad.exe").empty());

    // The file has no version resource and no desktop label: the package names it.
    const ManualTarget target = DeriveManualTarget(MsiFile(), L"");
    EXPECT_EQ(std::vector<std::wstring>{L"Kaju Fixture MSI"}, target.names);
    InstalledProgramList programs;
    EnumInstalledPrograms(nullptr, programs, TRUE);
    std::vector<std::wstring> matched;
    for (const CInstalledAppData* program : MatchingPrograms(programs, target))
        matched.push_back(program->m_strDisplayName);
    EXPECT_EQ(std::vector<std::wstring>{L"Kaju Fixture MSI"}, matched);
    DeleteProgramList(programs);
}

TEST_F(HunterPackages, TheDialogListsThePackageOfTheTarget)
{
    const DialogView view = RunDialogOn(MsiFile());
    ASSERT_TRUE(view.shown);
    EXPECT_FALSE(view.notFound) << "\"No Installation Package Found!\" with the name '" << Narrow(view.name) << "'";
    EXPECT_TRUE(Lists(view, L"Kaju Fixture MSI"));
}

TEST_F(HunterPackages, TheDialogListsTheNsisProgramOfTheTarget)
{
    const DialogView view = RunDialogOn(NsisFile());
    ASSERT_TRUE(view.shown);
    EXPECT_FALSE(view.notFound);
    EXPECT_TRUE(Lists(view, L"Kaju View NSIS"));
}

} // namespace
