// The hunter dialog's found built-in uninstallers tab in a window: the grid
// filled from the target, the preselected row, the check box and the
// dialog's scan-mode radios as the selection changes; and what a forced
// wizard without a job hands its scan and shows in its caption.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include "ui/Dialog.h"
#include "ui/Dpi.h"
#include "uninstall/CPageForcedUnBIn.h"
#include "uninstall/CUninstallingWiz.h"

namespace {

// Only BST_CHECKED counts; an indeterminate button would read as unchecked.
bool Checked(HWND button)
{
    return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Empties this thread's message queue without waiting, so that handling started by posted messages
// is done before a test looks at the controls. PM_REMOVE is what lets the loop end: a message left
// in the queue would be found again and again.
void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Builds the page inside a plain host window, with a group box and four radios taking the place of
// the dialog's own. The page is given their handles and changes them directly, so the tests read
// the results from real controls.
class ForcedPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The list view class must be registered before a window of that class can be created.
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&controls);
        ui::DpiFactor = ui::ComputeDpiFactor();
        // A failed ASSERT here ends SetUp and skips the test body, but TearDown still runs.
        ASSERT_TRUE(host.CreateEmpty(nullptr, WS_OVERLAPPEDWINDOW, 0, 500, 300, L"Hunter Mode"));
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        group = CreateWindowExW(0, L"BUTTON", L"Scanning modes", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 600, 10, 150, 140,
                                host.Handle(), nullptr, instance, nullptr);
        // The index is the meaning: 0 Built-in, 1 Safe, 2 Moderate, 3 Advanced. The tests rely on
        // 0 and 2.
        const wchar_t* texts[] = {L"Built-in", L"Safe", L"Moderate", L"Advanced"};
        for (int i = 0; i < 4; ++i)
            radios[i] = CreateWindowExW(0, L"BUTTON", texts[i], WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 610,
                                        30 + 25 * i, 120, 20, host.Handle(), nullptr, instance, nullptr);
        // Moderate starts as the chosen mode, as one radio of the group has to be checked.
        SendMessageW(radios[2], BM_SETCHECK, BST_CHECKED, 0);
        programs = {Program(L"Kaju Wizard Fixture", L"C:\\Program Files\\Kaju", L"C:\\Program Files\\Kaju\\un.exe"),
                    Program(L"Kaju Helper", L"C:\\Program Files\\Kaju\\Helper", L"C:\\Program Files\\Kaju\\Helper\\u.exe"),
                    Program(L"Editor", L"C:\\Editor", L"C:\\Editor\\un.exe")};
        // The page gets pointers to the lists, so a test can fill names and folders after SetUp
        // and the next FindMatchingPrograms sees them.
        page.m_pPrograms = &programs;
        page.m_pNames = &names;
        page.m_pFolders = &folders;
        page.m_groupModes = group;
        page.m_radioBuiltin = radios[0];
        page.m_radioSafe = radios[1];
        page.m_radioModerate = radios[2];
        page.m_radioAdvanced = radios[3];
        ASSERT_TRUE(page.CreatePage(host.Handle()));
        ShowWindow(page.Handle(), SW_SHOW);
    }
    // The page goes before its parent window, and the programs go last because the page still
    // points to their list.
    void TearDown() override
    {
        page.Destroy();
        host.Destroy();
        for (CInstalledAppData* program : programs)
            delete program;
    }
    static CInstalledAppData* Program(const wchar_t* name, const wchar_t* location, const wchar_t* command)
    {
        auto* program = new CInstalledAppData;
        program->m_strDisplayName = name;
        program->m_strInstallLocation = location;
        program->m_strUninstallString = command;
        return program;
    }
    // Reads the style bit of the check box alone. IsWindowVisible would also need each parent
    // window to be visible, which this fixture does not arrange for the host.
    bool CheckBoxShown() const { return (GetWindowLongW(page.CheckBox(), GWL_STYLE) & WS_VISIBLE) != 0; }

    ui::CDialog host;
    CPageForcedUnBIn page;
    HWND group = nullptr;
    HWND radios[4] = {};
    InstalledProgramList programs;
    std::vector<std::wstring> names, folders;
};

// names and folders stay empty here, so nothing can match although three programs are listed.
TEST_F(ForcedPage, NoTargetLeavesTheGridEmptyAndTheCheckBoxHidden)
{
    page.FindMatchingPrograms();
    EXPECT_EQ(page.Grid().GetItemCount(), 0);
    EXPECT_FALSE(CheckBoxShown());
    EXPECT_FALSE(IsWindowEnabled(radios[0])) << "Built-in enabled without a program";
}

// Kaju finds two programs and Editor the third. The folder C:\Editor\bin contains Editor's
// location C:\Editor, so Editor is selected although it is not the first row.
TEST_F(ForcedPage, TargetFolderPreselectsItsProgramAndSelectionDrivesTheRadios)
{
    names = {L"Kaju", L"Editor"};
    folders = {L"C:\\Editor\\bin"};
    page.FindMatchingPrograms();
    ASSERT_EQ(page.Grid().GetItemCount(), 3);
    // Column 1 shows the uninstall command.
    EXPECT_EQ(page.Grid().GetRow(0).at(1), L"C:\\Program Files\\Kaju\\un.exe");
    EXPECT_TRUE(CheckBoxShown());
    EXPECT_TRUE(Checked(page.CheckBox())) << "a selected row checks the check box";
    ASSERT_NE(page.SelectedProgram(), nullptr);
    EXPECT_EQ(page.SelectedProgram()->m_strDisplayName, L"Editor") << "the folder lies in Editor's location";
    EXPECT_TRUE(IsWindowEnabled(radios[0]));

    // Built-in chosen, then the selection cleared: back to Moderate.
    SendMessageW(radios[0], BM_SETCHECK, BST_CHECKED, 0);
    // BM_SETCHECK does not clear the other radios of the group as a user's click does, so Moderate
    // has to be unchecked by hand.
    SendMessageW(radios[2], BM_SETCHECK, BST_UNCHECKED, 0);
    // Index -1 addresses all rows at once, and state 0 under the LVIS_SELECTED mask takes the
    // selection away.
    page.Grid().SetItemState(-1, 0, LVIS_SELECTED);
    Pump();
    EXPECT_FALSE(Checked(radios[0]));
    EXPECT_FALSE(IsWindowEnabled(radios[0]));
    EXPECT_TRUE(Checked(radios[2])) << "Moderate after Built-in lost its program";
    EXPECT_FALSE(Checked(page.CheckBox()));
    EXPECT_EQ(page.SelectedProgram(), nullptr);

    // Selecting a row again checks the check box and enables Built-in.
    page.Grid().SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    Pump();
    EXPECT_TRUE(Checked(page.CheckBox()));
    EXPECT_TRUE(IsWindowEnabled(radios[0]));
    // Activating the tab must not undo the choice while a row is selected and the check box is
    // checked.
    page.OnTabActivated();
    EXPECT_TRUE(IsWindowEnabled(radios[0]));
    EXPECT_TRUE(IsWindowEnabled(group));
}

// Kind 2: a name and a folder, or lists of several; the lists win and their
// first entries name the program.
TEST(ForcedWizard, NamesAndFoldersListsReachTheScanAndTheCaption)
{
    // The wizard keeps only the addresses of these vectors, so they are declared outside the loop
    // and outlive each wizard.
    const std::vector<std::wstring> names = {L"Acme Suite", L"Acme Tray"};
    const std::vector<std::wstring> folders = {L"C:\\Acme", L"C:\\Acme Tools"};
    struct Case
    {
        // caption and displayName are separate because they can differ: with a name and lists, the
        // caption stays Acme while the engine gets Acme Suite and C:\Acme, the first entries. The
        // single folder is set in each case, which is why the case without a name or lists still
        // expects C:\Single.
        const char* what;
        std::wstring forcedName;
        bool lists;
        std::wstring caption, displayName, folder;
    } cases[] = {
        {"single name and folder", L"Acme", false, L"Acme", L"Acme", L"C:\\Single"},
        {"lists only", L"", true, L"Acme Suite", L"Acme Suite", L"C:\\Acme"},
        {"lists and a name", L"Acme", true, L"Acme", L"Acme Suite", L"C:\\Acme"},
        {"nothing", L"", false, L"", L"", L"C:\\Single"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CUninstallingWiz wizard;
        wizard.m_nKind = WIZARD_FORCED_NO_BUILTIN;
        wizard.m_strForcedName = c.forcedName;
        wizard.m_strForcedFolder = L"C:\\Single";
        if (c.lists) {
            wizard.m_pNamesList = &names;
            wizard.m_pFoldersList = &folders;
        }
        // Passes the kind, names and folders on to the engine without running the wizard; it has
        // to come before the engine's fields are read.
        wizard.FillEngineFromJob();
        EXPECT_EQ(c.caption, wizard.CaptionName());
        EXPECT_EQ(c.displayName, wizard.Engine().DisplayName);
        EXPECT_EQ(c.folder, wizard.Engine().InstallFolder);
        // Compares addresses, so a copy with equal contents would fail; without lists the pointer
        // must be null.
        EXPECT_EQ(c.lists ? &names : nullptr, wizard.Engine().NamesList);
        EXPECT_EQ(c.lists ? &folders : nullptr, wizard.Engine().FoldersList);
    }
}

} // namespace
