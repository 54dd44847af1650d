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

const int kModeButtons[4] = {IDC_MU_BUILTIN, IDC_MU_SAFE, IDC_MU_MODERATE, IDC_MU_ADVANCED};

unsigned __stdcall LoadProgramsThread(void *list)
{
    EnumInstalledPrograms(nullptr, *static_cast<InstalledProgramList *>(list), TRUE);
    return 0;
}

} // namespace

CDlgManualUninstall::~CDlgManualUninstall()
{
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
    HWND tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hwnd, nullptr, GetModuleHandleW(nullptr),
                                nullptr);
    SendMessageW(tips, TTM_SETMAXTIPWIDTH, 0, 400);
    for (int i = 0; i < 4; i++) {
        std::wstring text = Text(4234 + i);
        TTTOOLINFOW tool = {};
        tool.cbSize = TTTOOLINFOW_V2_SIZE;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = m_hwnd;
        tool.uId = (UINT_PTR)GetItem(kModeButtons[i]);
        tool.lpszText = &text[0];
        SendMessageW(tips, TTM_ADDTOOLW, 0, (LPARAM)&tool);
    }
}

bool CDlgManualUninstall::OnInit()
{
    AddModeTooltips();
    SetWindowPos(m_hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOOWNERZORDER);
    DWORD mode = 2;
    if (!ReadSettingDword(L"Uninstaller", L"Manual Mode", mode) || mode > 3) {
        mode = 2;
        WriteSettingDword(L"Uninstaller", L"Manual Mode", 2);
    }
    m_mode = (int)mode;
    CheckRadioButton(m_hwnd, IDC_MU_BUILTIN, IDC_MU_ADVANCED, kModeButtons[m_mode]);
    HWND list = GetItem(IDC_MU_LIST);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 250;
    std::wstring name = Text(15189) + L" " + Text(15198);
    column.pszText = &name[0];
    ListView_InsertColumn(list, 0, &column);
    column.cx = 320;
    std::wstring command = L"";
    column.pszText = &command[0];
    ListView_InsertColumn(list, 1, &column);
    EnableWindow(GetItem(IDC_MU_NEXT), FALSE);
    SetTexts();
    LoadPrograms();
    m_target = DeriveManualTarget(m_targetPath, m_desktopLabel);
    EnableWindow(GetItem(IDC_MU_NEXT), !m_target.names.empty() || !m_target.folders.empty());
    FillList();
    if (m_matches.empty())
        ShowNotFoundView();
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
    SetItemText(IDC_MU_NOT_FOUND, notFound.substr(0, notFound.find(L'\n')));
    SetItemText(IDC_MU_NEXT, Text(17814));
    SetItemText(IDCANCEL, Text(10001));
}

// The list is complete before anything else happens; the wait keeps the
// dialog's messages flowing.
void CDlgManualUninstall::LoadPrograms()
{
    HANDLE thread = (HANDLE)_beginthreadex(nullptr, 0, LoadProgramsThread, &m_programs, 0, nullptr);
    if (!thread)
        return;
    WaitThreadPumping(thread);
    CloseHandle(thread);
}

void CDlgManualUninstall::FillList()
{
    HWND list = GetItem(IDC_MU_LIST);
    m_matches = MatchingPrograms(m_programs, m_target);
    for (size_t i = 0; i < m_matches.size(); i++) {
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = (int)i;
        item.pszText = const_cast<wchar_t *>(m_matches[i]->m_strDisplayName.c_str());
        item.lParam = (LPARAM)i;
        int row = ListView_InsertItem(list, &item);
        ListView_SetItemText(list, row, 1, const_cast<wchar_t *>(m_matches[i]->m_strUninstallString.c_str()));
    }
    if (!m_matches.empty())
        ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    CheckDlgButton(m_hwnd, IDC_MU_RUN_BUILTIN, m_matches.empty() ? BST_UNCHECKED : BST_CHECKED);
    EnableWindow(GetItem(IDC_MU_RUN_BUILTIN), !m_matches.empty());
}

void CDlgManualUninstall::ShowNotFoundView()
{
    Show(SW_SHOW);
    ShowWindow(GetItem(IDC_MU_LIST), SW_HIDE);
    ShowWindow(GetItem(IDC_MU_RUN_BUILTIN), SW_HIDE);
    for (int id : {IDC_MU_PATH_LABEL, IDC_MU_PATH, IDC_MU_NAME_LABEL, IDC_MU_NAME, IDC_MU_NOT_FOUND})
        ShowWindow(GetItem(id), SW_SHOW);
    SetItemText(IDC_MU_PATH, m_targetPath);
    SetItemText(IDC_MU_NAME, m_target.names.empty() ? L"" : m_target.names.front());
    if (IsDlgButtonChecked(m_hwnd, IDC_MU_BUILTIN) == BST_CHECKED) {
        CheckRadioButton(m_hwnd, IDC_MU_BUILTIN, IDC_MU_ADVANCED, IDC_MU_MODERATE);
        m_mode = 2;
    }
    EnableWindow(GetItem(IDC_MU_BUILTIN), FALSE);
}

int CDlgManualUninstall::CheckedMode() const
{
    for (int i = 0; i < 4; i++)
        if (IsDlgButtonChecked(m_hwnd, kModeButtons[i]) == BST_CHECKED)
            return i;
    return m_mode;
}

void CDlgManualUninstall::OnModeClicked(int id)
{
    if (id == IDC_MU_BUILTIN) {
        CheckDlgButton(m_hwnd, IDC_MU_RUN_BUILTIN, BST_CHECKED);
        EnableWindow(GetItem(IDC_MU_RUN_BUILTIN), FALSE);
        WriteSettingDword(L"Uninstaller", L"Manual Mode", 2);
        return;
    }
    m_mode = id == IDC_MU_SAFE ? 1 : id == IDC_MU_MODERATE ? 2 : 3;
    WriteSettingDword(L"Uninstaller", L"Manual Mode", m_mode);
    if (ListView_GetNextItem(GetItem(IDC_MU_LIST), -1, LVNI_SELECTED) >= 0)
        EnableWindow(GetItem(IDC_MU_RUN_BUILTIN), TRUE);
}

const CInstalledAppData *CDlgManualUninstall::SelectedProgram() const
{
    int row = ListView_GetNextItem(GetItem(IDC_MU_LIST), -1, LVNI_SELECTED);
    return row >= 0 && row < (int)m_matches.size() ? m_matches[row] : nullptr;
}

void CDlgManualUninstall::OnNext()
{
    m_mode = CheckedMode();
    bool runBuiltin = IsDlgButtonChecked(m_hwnd, IDC_MU_RUN_BUILTIN) == BST_CHECKED;
    if (m_matches.empty() || !runBuiltin) {
        WarnRunningTarget();
        Show(SW_HIDE);
        RunForcedUninstallWizard(m_hwnd, m_pLangTexts, PlanForcedUninstall(m_target, m_mode == 0 ? 2 : m_mode));
        EndDialog(5);
        return;
    }
    const CInstalledAppData *program = SelectedProgram();
    if (m_mode == 0) {
        if (program)
            RunBuiltinUninstaller(*program);
        EndDialog(5);
        return;
    }
    if (!program)
        return;
    Show(SW_HIDE);
    RunHunterUninstallOfListedProgram(m_hwnd, m_pLangTexts, *program);
    EndDialog(5);
}

void CDlgManualUninstall::WarnRunningTarget()
{
    if (PathIsDirectoryW(m_targetPath.c_str()) || !PathFileExistsW(m_targetPath.c_str()))
        return;
    if (!FindProcessByPath(m_targetPath.c_str(), FALSE))
        return;
    CDlgMURunningWarn warning;
    warning.m_pLangTexts = m_pLangTexts;
    warning.m_path = m_targetPath;
    warning.Run(m_hwnd);
}

void CDlgManualUninstall::RunBuiltinUninstaller(const CInstalledAppData &program)
{
    wchar_t command[4096] = L"";
    ExpandEnvironmentStringsW(program.m_strUninstallString.c_str(), command, 4096);
    STARTUPINFOW startup = {sizeof startup};
    PROCESS_INFORMATION process = {};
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

bool CDlgManualUninstall::OnNotify(int id, NMHDR *header, LRESULT &result)
{
    if (id == IDC_MU_LIST && header->code == LVN_ITEMCHANGED && CheckedMode() != 0)
        EnableWindow(GetItem(IDC_MU_RUN_BUILTIN), SelectedProgram() != nullptr);
    return false;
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
        FindProcessByPath(m_path.c_str(), TRUE);
        EndDialog(5);
        return true;
    }
    return ui::CDialog::OnCommand(code, id, control);
}
