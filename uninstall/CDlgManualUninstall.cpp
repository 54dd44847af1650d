/*
 * Lets the user pick how to remove a target found by its path. OnInit restores the scanning mode,
 * creates the page of found programs, loads the programs and the target on a worker, and only then
 * matches the two; with no match it shows the path and name instead. OnNext packs the user's
 * choices for PlanHunterNext and carries out the returned plan, either by starting the program's
 * own uninstaller or by running the forced wizard. The mode is kept in the settings between runs.
 */
#include "uninstall/CDlgManualUninstall.h"

#include "cleaners/TracesToolSupport.h"
#include "core/ProcessUtils.h"
#include "core/SettingsStore.h"
#include "core/SystemServices.h"
#include "inventory/InstalledPrograms.h"
#include "uninstall/HunterForcedUninstall.h"
#include "uninstall/HunterIds.h"

#include <commctrl.h>
#include <process.h>
#include <shlwapi.h>

namespace {

// The index is the mode number used in m_mode, in the setting and in the tooltip texts, so the
// order must not change.
const int kModeButtons[4] = {IDC_MU_BUILTIN, IDC_MU_SAFE, IDC_MU_MODERATE, IDC_MU_ADVANCED};

// What the dialog needs before it shows anything: the installed programs and
// the target's name, folder and owning packages (a walk of every Windows
// Installer component, which takes a while on a machine of many).
struct LoadJob {
    // Points at the dialog's own list, which the worker fills in place, while the target is
    // returned by value in the job.
    InstalledProgramList *programs;
    std::wstring targetPath, desktopLabel;
    ManualTarget target;
};

// Must not touch the dialog's windows or members other than the list: the dialog's thread keeps
// handling messages meanwhile.
unsigned __stdcall LoadProgramsThread(void *param)
{
    LoadJob *job = static_cast<LoadJob *>(param);
    EnumInstalledPrograms(nullptr, *job->programs, TRUE);
    job->target = DeriveManualTarget(job->targetPath, job->desktopLabel);
    return 0;
}

} // namespace

CDlgManualUninstall::~CDlgManualUninstall()
{
    // The list holds plain pointers that the dialog owns. The page and the uninstall plan work on
    // the same list, so neither may use a program after the dialog is gone.
    for (CInstalledAppData *program : m_programs)
        delete program;
}

INT_PTR CDlgManualUninstall::Run(HWND owner)
{
    return DoModal(GetModuleHandleW(nullptr), IDD_MANUAL_UNINSTALL, owner);
}

std::wstring CDlgManualUninstall::Text(int number) const
{
    return tracestool::Text(m_pLangTexts, number);
}

// One description per scanning mode, shown over its radio button.
void CDlgManualUninstall::AddModeTooltips()
{
    // The dialog owns the tooltip window, so it is destroyed along with the dialog and its handle
    // need not be kept.
    HWND tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hwnd, nullptr, GetModuleHandleW(nullptr),
                                nullptr);
    // Setting a maximum width is what makes a tooltip wrap long text onto several lines.
    SendMessageW(tips, TTM_SETMAXTIPWIDTH, 0, 400);
    for (int i = 0; i < 4; i++) {
        std::wstring text = Text(4234 + i);
        TTTOOLINFOW tool = {};
        // The size without the structure's last field, which older versions of the common controls
        // also accept.
        tool.cbSize = TTTOOLINFOW_V2_SIZE;
        // The tool is identified by the button's handle, and the tooltip watches the button's
        // mouse messages itself, so the dialog relays nothing.
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = m_hwnd;
        tool.uId = (UINT_PTR)GetItem(kModeButtons[i]);
        tool.lpszText = &text[0];
        SendMessageW(tips, TTM_ADDTOOLW, 0, (LPARAM)&tool);
    }
}

bool CForcedExtTabPageContainerWnd::OnSelectionChange(int oldIndex, int newIndex, bool beforeChange)
{
    // Acts only after a real change to a valid tab. The cast gives null for pages of another kind,
    // which are passed over.
    if (!beforeChange && oldIndex != newIndex && newIndex >= 0)
        if (auto *page = dynamic_cast<CForcedUnFoundDlg *>(ui::CDialog::FromHandle(GetPage(newIndex))))
            page->OnTabActivated();
    return true;
}

bool CDlgManualUninstall::OnInit()
{
    AddModeTooltips();
    SetWindowPos(m_hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOOWNERZORDER);
    DWORD mode = 2;
    // A missing value or one above 3 falls back to 2 and is stored again: a stored 7 would
    // otherwise index past the end of kModeButtons.
    if (!ReadSettingDword(L"Uninstaller", L"Manual Mode", mode) || mode > 3) {
        mode = 2;
        WriteSettingDword(L"Uninstaller", L"Manual Mode", 2);
    }
    m_mode = (int)mode;
    CheckRadioButton(m_hwnd, IDC_MU_BUILTIN, IDC_MU_ADVANCED, kModeButtons[m_mode]);
    // Next stays disabled while the worker runs, since messages are still handled then and a click
    // would act on an empty target. It also stays disabled if the page cannot be created.
    EnableWindow(GetItem(IDC_MU_NEXT), FALSE);
    if (!CreateFoundPage())
        return true;
    SetTexts();
    LoadProgramsAndTarget();
    EnableWindow(GetItem(IDC_MU_NEXT), !m_target.names.empty() || !m_target.folders.empty());
    m_page.FindMatchingPrograms();
    if (m_page.Found().empty())
        ShowNotFoundView();
    return true;
}

// The found programs' page, the only tab of the container where the
// template's list area is. It reads the target and the programs through
// pointers, so both are filled before it matches.
bool CDlgManualUninstall::CreateFoundPage()
{
    // Unlike a size, these are edges in dialog units: the area is 346 wide and 128 high before
    // MapDialogRect turns it into pixels.
    RECT area = {7, 7, 353, 135};
    MapDialogRect(m_hwnd, &area);
    if (!m_tabs.Create(m_hwnd, IDC_MU_TABS, WS_VISIBLE | WS_TABSTOP))
        return false;
    MoveWindow(m_tabs.Handle(), area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    m_page.m_pLangTexts = m_pLangTexts;
    m_page.m_groupModes = GetItem(IDC_MU_GROUP);
    m_page.m_radioBuiltin = GetItem(IDC_MU_BUILTIN);
    m_page.m_radioSafe = GetItem(IDC_MU_SAFE);
    m_page.m_radioModerate = GetItem(IDC_MU_MODERATE);
    m_page.m_radioAdvanced = GetItem(IDC_MU_ADVANCED);
    // These point at members, so they stay valid when LoadProgramsAndTarget later assigns a new
    // value to m_target.
    m_page.m_pNames = &m_target.names;
    m_page.m_pFolders = &m_target.folders;
    m_page.m_pInstallerProducts = &m_target.installerProducts;
    m_page.m_pPrograms = &m_programs;
    if (!m_page.CreatePage(m_tabs.Handle()))
        return false;
    m_tabs.AddPage(m_page.Handle(), Text(15189) + L" " + Text(15198));
    return true;
}

void CDlgManualUninstall::SetTexts()
{
    SetWindowTextW(m_hwnd, Text(106).c_str());
    SetItemText(IDC_MU_GROUP, Text(15111));
    SetItemText(IDC_MU_BUILTIN, Text(15112));
    SetItemText(IDC_MU_SAFE, Text(15113));
    SetItemText(IDC_MU_MODERATE, Text(15114));
    SetItemText(IDC_MU_ADVANCED, Text(15115));
    SetItemText(IDC_MU_PATH_LABEL, Text(15309));
    SetItemText(IDC_MU_NAME_LABEL, Text(15117));
    std::wstring notFound = Text(4025);
    // Only the first line of the text is shown. Without a line break, find gives npos and substr
    // keeps the whole text.
    SetItemText(IDC_MU_NOT_FOUND, notFound.substr(0, notFound.find(L'\n')));
    SetItemText(IDC_MU_NEXT, Text(17814));
    SetItemText(IDCANCEL, Text(10001));
}

// The list is complete before anything else happens; the wait keeps the
// dialog's messages flowing.
void CDlgManualUninstall::LoadProgramsAndTarget()
{
    // The job lives in this stack frame, so the function must not return before the thread has
    // ended.
    LoadJob job{&m_programs, m_targetPath, m_desktopLabel, {}};
    HANDLE thread = (HANDLE)_beginthreadex(nullptr, 0, LoadProgramsThread, &job, 0, nullptr);
    if (!thread) {
        // Without a thread only the target is derived, here on the dialog's thread; the program
        // list stays empty.
        m_target = DeriveManualTarget(m_targetPath, m_desktopLabel);
        return;
    }
    WaitThreadPumping(thread);
    CloseHandle(thread);
    // Copied only after the worker has finished, so the page never reads a half-built target.
    m_target = job.target;
}

void CDlgManualUninstall::ShowNotFoundView()
{
    Show(SW_SHOW);
    ShowWindow(m_tabs.Handle(), SW_HIDE);
    for (int id : {IDC_MU_PATH_LABEL, IDC_MU_PATH, IDC_MU_NAME_LABEL, IDC_MU_NAME, IDC_MU_NOT_FOUND})
        ShowWindow(GetItem(id), SW_SHOW);
    SetItemText(IDC_MU_PATH, m_targetPath);
    SetItemText(IDC_MU_NAME, m_target.names.empty() ? L"" : m_target.names.front());
}

int CDlgManualUninstall::CheckedMode() const
{
    for (int i = 0; i < 4; i++)
        if (IsDlgButtonChecked(m_hwnd, kModeButtons[i]) == BST_CHECKED)
            return i;
    // With no button checked the last known mode stands.
    return m_mode;
}

void CDlgManualUninstall::OnModeClicked(int id)
{
    // This mode consists of running the program's own uninstaller, so the box is ticked and
    // locked. The stored mode becomes 2, not 0, so the next opening starts on the moderate button;
    // m_mode is left alone until OnNext reads the buttons.
    if (id == IDC_MU_BUILTIN) {
        SendMessageW(m_page.CheckBox(), BM_SETCHECK, BST_CHECKED, 0);
        EnableWindow(m_page.CheckBox(), FALSE);
        WriteSettingDword(L"Uninstaller", L"Manual Mode", 2);
        return;
    }
    m_mode = id == IDC_MU_SAFE ? 1 : id == IDC_MU_MODERATE ? 2 : 3;
    WriteSettingDword(L"Uninstaller", L"Manual Mode", m_mode);
    // The search starts before the first row and gives -1 when none is selected; the box is
    // unlocked only if there is a program for it to apply to.
    if (m_page.Grid().SendMsg(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) >= 0)
        EnableWindow(m_page.CheckBox(), TRUE);
}

// The buttons are read again here because m_mode does not follow a click on the built-in mode. An
// action of Nothing leaves the dialog open; the other actions end it with 5, even when the
// uninstaller could not be started.
void CDlgManualUninstall::OnNext()
{
    m_mode = CheckedMode();
    HunterNextChoice choice;
    choice.anyMatched = !m_page.Found().empty();
    choice.runBuiltinChecked = SendMessageW(m_page.CheckBox(), BM_GETCHECK, 0, 0) == BST_CHECKED;
    choice.mode = m_mode;
    choice.selected = m_page.SelectedProgram();
    const HunterNextPlan plan = PlanHunterNext(m_target, choice);
    switch (plan.action) {
    case HunterNextAction::Nothing:
        return;
    case HunterNextAction::RunBuiltinOnly:
        if (plan.program)
            RunBuiltinUninstaller(*plan.program);
        break;
    case HunterNextAction::ForcedNoBuiltin:
        // Asked while the dialog is still visible, as it owns the warning. The dialog is then only
        // hidden, not ended, because its handle is the wizard's owner.
        WarnRunningTarget();
        Show(SW_HIDE);
        RunForcedWizard(m_hwnd, m_pLangTexts, ForcedWizardSetupFor(plan));
        break;
    case HunterNextAction::ForcedWithBuiltin:
        Show(SW_HIDE);
        RunForcedWizard(m_hwnd, m_pLangTexts, ForcedWizardSetupFor(plan));
        break;
    }
    EndDialog(5);
}

void CDlgManualUninstall::WarnRunningTarget()
{
    // A folder or a path that no longer exists cannot be a running program, so there is nothing to
    // warn about.
    if (PathIsDirectoryW(m_targetPath.c_str()) || !PathFileExistsW(m_targetPath.c_str()))
        return;
    if (!FindProcessByPath(m_targetPath.c_str(), FALSE))
        return;
    CDlgMURunningWarn warning;
    warning.m_pLangTexts = m_pLangTexts;
    warning.m_path = m_targetPath;
    // The result is not used: the wizard follows whether the user ended the program or just closed
    // the warning.
    warning.Run(m_hwnd);
}

void CDlgManualUninstall::RunBuiltinUninstaller(const CInstalledAppData &program)
{
    wchar_t command[4096] = L"";
    ExpandEnvironmentStringsW(program.m_strUninstallString.c_str(), command, 4096);
    STARTUPINFOW startup = {sizeof startup};
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line, so it gets a modifiable copy, and command
    // stays intact for the second attempt.
    std::wstring line = command;
    BOOL started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
    if (!started) {
        std::wstring arguments = PathGetArgsW(command);
        wchar_t application[4096];
        lstrcpynW(application, command, 4096);
        PathRemoveArgsW(application);
        PathUnquoteSpacesW(application);
        started = CreateProcessW(application, &arguments[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &process);
    }
    if (!started) {
        MessageBoxW(m_hwnd, Text(4229).c_str(), L"Kaju Uninstaller", MB_ICONINFORMATION);
        return;
    }
    // Nobody waits for the uninstaller. Closing the handles leaves it running and only gives up
    // this process's references.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

bool CDlgManualUninstall::OnCommand(int code, int id, HWND control)
{
    switch (id) {
    case IDC_MU_BUILTIN:
    case IDC_MU_SAFE:
    case IDC_MU_MODERATE:
    case IDC_MU_ADVANCED:
        // The buttons' other notifications are swallowed without changing the mode.
        if (code == BN_CLICKED)
            OnModeClicked(id);
        return true;
    case IDC_MU_NEXT:
        OnNext();
        return true;
    default:
        return ui::CDialog::OnCommand(code, id, control);
    }
}

INT_PTR CDlgMURunningWarn::Run(HWND owner)
{
    return DoModal(GetModuleHandleW(nullptr), IDD_MU_RUNNING_WARN, owner);
}

bool CDlgMURunningWarn::OnInit()
{
    SetWindowTextW(m_hwnd, tracestool::Text(m_pLangTexts, 15096).c_str());
    SetItemText(IDCANCEL, tracestool::Text(m_pLangTexts, 10001));
    SetItemText(IDC_MU_KILL, tracestool::Text(m_pLangTexts, 15125));
    SetItemText(IDC_MU_WARN_TEXT, tracestool::Text(m_pLangTexts, 15126));
    return true;
}

bool CDlgMURunningWarn::OnCommand(int code, int id, HWND control)
{
    if (id == IDC_MU_KILL) {
        // The same lookup as in WarnRunningTarget, but with TRUE, since the user has now agreed to
        // end the process.
        FindProcessByPath(m_path.c_str(), TRUE);
        EndDialog(5);
        return true;
    }
    return ui::CDialog::OnCommand(code, id, control);
}
