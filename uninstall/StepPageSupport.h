// What the step pages of the wizard share: their step icons, their white
// background and the restore-point step.
#pragma once

#include <windows.h>

#include <string>

class CIniData;

struct StepIcons
{
    HICON current = nullptr;
    HICON second = nullptr;
    HICON done = nullptr;
    HICON failed = nullptr;

    void Load();
    void Destroy();
};

// WM_CTLCOLOR* of a step page: window colours; true when handled.
bool HandleStepPageColours(HWND page, UINT msg, WPARAM w, LRESULT& result);

void SetStepIcon(HWND page, int control, HICON icon);
void ShowPageControl(HWND page, int control, bool show = true);

// Uninstaller\"Create System Restore Pont" (written back when missing).
bool ReadRestorePointSetting();

// Makes the restore point when `create` is set and returns the step text
// (4264 done, 4265 disabled by Windows, 4262 failed; 15230 skipped while the
// setting is on, 4263 off); failed tells whether the failure icon goes on.
int RestorePointStep(bool create, bool setting, const std::wstring& programName, bool& failed);

// Starts a worker thread suspended, then resumes it.
HANDLE StartPageWorker(LPTHREAD_START_ROUTINE entry, void* page);
// Waits for a worker without a time-out and closes it.
void JoinPageWorker(HANDLE& worker);

// How a program's own uninstaller ended.
enum class UninstallerOutcome
{
    NotStarted, // no process could be started from the command
    Failed,     // it ended with an error code
    Finished,   // it ended with success, or was left to finish on its own
    Cancelled,  // the wizard was cancelled while it ran
};

// Exit codes of an uninstaller that did its work: 0, and the Installer's
// "restart needed" codes 3010 and 1641.
bool IsSuccessfulUninstallerExit(DWORD code);

// The outcome of a waited-for uninstaller process (signalled or not).
UninstallerOutcome OutcomeOfUninstaller(HANDLE process);

// The step icon that shows an outcome: done, failed, or null (leave it).
HICON StepIconFor(const StepIcons& icons, UninstallerOutcome outcome);

// Runs an uninstall command (environment variables expanded; the whole line,
// else its unquoted program with the rest as arguments) and waits for that
// process or the wizard's cancel.
UninstallerOutcome RunUninstallCommandAndWait(const std::wstring& command);
