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

// Runs an uninstall command (environment variables expanded; the whole line,
// else its unquoted program with the rest as arguments) and waits for that
// process or the wizard's cancel. FALSE when neither start succeeded.
BOOL RunUninstallCommandAndWait(const std::wstring& command);
