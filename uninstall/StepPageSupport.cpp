/*
 * Carries out what the wizard's pages have in common: icons and colours, the restore-point step,
 * worker threads and the run of a program's own uninstaller. RunUninstallCommandAndWait chains the
 * last part: the command is expanded, started in a process tree and waited for, and the result
 * becomes an UninstallerOutcome, which StepIconFor maps to an icon. That wait blocks its caller
 * and is also given the shared WizardCancelEvent.
 */
#include "uninstall/StepPageSupport.h"

#include "core/SettingsStore.h"
#include "ui/Dpi.h"
#include "uninstall/RestorePoint.h"
#include "uninstall/UninstallIds.h"
#include "uninstall/WizardEvents.h"

#include <shlwapi.h>

namespace {

HICON LoadStepIcon(int id)
{
    // Loaded without LR_SHARED, so the icon belongs to the caller and StepIcons::Destroy has to
    // free it.
    const int size = ui::ScaleByDpi(32);
    return static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

} // namespace

void StepIcons::Load()
{
    current = LoadStepIcon(IDI_STEP_CURRENT);
    second = LoadStepIcon(IDI_STEP_SECOND);
    done = LoadStepIcon(IDI_STEP_DONE);
    failed = LoadStepIcon(IDI_STEP_FAILED);
}

void StepIcons::Destroy()
{
    // A static control does not own the icon set on it, so this must wait until no control shows
    // one. Clearing the handles makes a second call harmless.
    for (HICON* icon : {&current, &second, &done, &failed}) {
        if (*icon)
            DestroyIcon(*icon);
        *icon = nullptr;
    }
}

bool HandleStepPageColours(HWND page, UINT msg, WPARAM w, LRESULT& result)
{
    if (msg != WM_CTLCOLORSTATIC && msg != WM_CTLCOLORBTN && msg != WM_CTLCOLORDLG)
        return false;
    HDC dc = reinterpret_cast<HDC>(w);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    // This is a system brush: whoever receives the result must not delete it.
    result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    SetWindowLongPtrW(page, DWLP_MSGRESULT, result);
    return true;
}

void SetStepIcon(HWND page, int control, HICON icon)
{
    SendMessageW(GetDlgItem(page, control), STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

void ShowPageControl(HWND page, int control, bool show)
{
    ::ShowWindow(GetDlgItem(page, control), show ? SW_SHOW : SW_HIDE);
}

bool ReadRestorePointSetting()
{
    DWORD value = 1;
    if (!ReadSettingDword(L"Uninstaller", L"Create System Restore Pont", value)) {
        WriteSettingDword(L"Uninstaller", L"Create System Restore Pont", 1);
        // Set again so that the answer does not depend on what the failed read left here.
        value = 1;
    }
    return value != 0;
}

int RestorePointStep(bool create, bool setting, const std::wstring& programName, bool& failed)
{
    failed = false;
    if (create) {
        const int status = CreateRestorePoint(programName);
        if (status == 0)
            return 4264;
        failed = true;
        // Status 1058 has a text of its own; other failures, such as 1359 for the missing library,
        // give 4262.
        return status == kRestorePointServiceDisabled ? 4265 : 4262;
    }
    if (setting)
        return 15230;
    failed = true;
    return 4263;
}

HANDLE StartPageWorker(LPTHREAD_START_ROUTINE entry, void* page)
{
    HANDLE worker = CreateThread(nullptr, 0, entry, page, CREATE_SUSPENDED, nullptr);
    if (worker)
        ResumeThread(worker);
    return worker;
}

void JoinPageWorker(HANDLE& worker)
{
    if (!worker)
        return;
    // The wait handles no posted messages or those sent from other threads, so a worker that sends
    // one to a window of the waiting thread would never end.
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
    worker = nullptr;
}

bool IsSuccessfulUninstallerExit(DWORD code)
{
    return code == 0 || code == ERROR_SUCCESS_REBOOT_REQUIRED || code == ERROR_SUCCESS_REBOOT_INITIATED;
}

UninstallerOutcome OutcomeOfUninstaller(const ProcessTree& tree, ProcessTree::WaitResult waited)
{
    if (waited != ProcessTree::WaitResult::Ended)
        return UninstallerOutcome::Cancelled;
    DWORD code = 0;
    // An exit code that cannot be read does not count as a failure. Of those read, 3010 gives
    // Finished, while 1602, the Installer's code for a cancel by the user, gives Failed.
    if (!GetExitCodeProcess(tree.Process(), &code))
        return UninstallerOutcome::Finished;
    return IsSuccessfulUninstallerExit(code) ? UninstallerOutcome::Finished : UninstallerOutcome::Failed;
}

HICON StepIconFor(const StepIcons& icons, UninstallerOutcome outcome)
{
    switch (outcome) {
    case UninstallerOutcome::Finished:
        return icons.done;
    case UninstallerOutcome::NotStarted:
    case UninstallerOutcome::Failed:
        return icons.failed;
    default:
        return nullptr;
    }
}

std::wstring ExpandUninstallCommand(const std::wstring& command)
{
    wchar_t expanded[kUninstallCommandChars] = {};
    // Zero means the expansion failed; the command is then copied as it stands, cut to 4095
    // characters.
    if (!ExpandEnvironmentStringsW(command.c_str(), expanded, kUninstallCommandChars))
        lstrcpynW(expanded, command.c_str(), kUninstallCommandChars);
    return expanded;
}

bool StartUninstallCommand(const std::wstring& command, ProcessTree& tree)
{
    if (tree.Start(nullptr, command))
        return true;
    // Unquoted spaces in the program's path: the program and its arguments
    // given apart.
    wchar_t program[kUninstallCommandChars];
    lstrcpynW(program, command.c_str(), kUninstallCommandChars);
    const std::wstring arguments = PathGetArgsW(program);
    PathRemoveArgsW(program);
    PathUnquoteSpacesW(program);
    return program[0] && tree.Start(program, arguments);
}

UninstallerOutcome WaitForUninstaller(ProcessTree& tree)
{
    return OutcomeOfUninstaller(tree, tree.Wait(WizardCancelEvent));
}

UninstallerOutcome RunUninstallCommandAndWait(const std::wstring& command)
{
    ProcessTree tree;
    if (!StartUninstallCommand(ExpandUninstallCommand(command), tree))
        return UninstallerOutcome::NotStarted;
    return WaitForUninstaller(tree);
}
