// What the step pages of the wizard share: their step icons, their white
// background and the restore-point step.
#pragma once

#include <windows.h>

#include <string>

#include "core/ProcessTree.h"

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

// How a waited-for uninstaller ended: cancelled unless its whole tree ended,
// else by the started process's exit code.
UninstallerOutcome OutcomeOfUninstaller(const ProcessTree& tree, ProcessTree::WaitResult waited);

// The step icon that shows an outcome: done, failed, or null (leave it).
HICON StepIconFor(const StepIcons& icons, UninstallerOutcome outcome);

// Uninstall commands are expanded into this many characters.
constexpr DWORD kUninstallCommandChars = 4096;
// The command with its environment variables expanded (as it stands when
// they cannot be).
std::wstring ExpandUninstallCommand(const std::wstring& command);
// Starts an (expanded) uninstall command in the tree: the whole line, else its
// unquoted program with the rest as arguments. False when neither starts.
bool StartUninstallCommand(const std::wstring& command, ProcessTree& tree);
// Waits for the uninstaller and every process it started (an uninstaller that
// relaunches itself from a copy ends with the copy), or for the wizard's
// cancel, which ends the wait at once and leaves the uninstaller running.
UninstallerOutcome WaitForUninstaller(ProcessTree& tree);
// Expands, starts and waits for an uninstall command.
UninstallerOutcome RunUninstallCommandAndWait(const std::wstring& command);
