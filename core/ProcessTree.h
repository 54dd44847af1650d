// A program started together with every process it starts in turn, so that
// the end of all of them can be waited for. Uninstallers often hand their work
// on: an NSIS or Inno Setup uninstaller copies itself to the temporary folder,
// starts the copy and ends at once, and the copy does the work; such an
// uninstall is over only when the copy is.
//
// The processes are kept in a job object whose completion port reports each
// process's start and end. A job lets its processes break away when they ask
// to (so an uninstaller that starts a process that way still works, that
// process is then not waited for), and closing it ends none of them.
// Where no job can hold the program (Windows 7 with the caller already in a
// job of its own), only the started process is waited for.
#pragma once

#include <windows.h>

#include <string>

class ProcessTree
{
public:
    ProcessTree() = default;
    // Closes the handles; processes still running go on.
    ~ProcessTree();
    ProcessTree(const ProcessTree&) = delete;
    ProcessTree& operator=(const ProcessTree&) = delete;

    // CreateProcessW(application, commandLine) with default start-up
    // information; the process starts inside the job, before it can start
    // another. False (with the system's last error) when it cannot be started.
    bool Start(LPCWSTR application, const std::wstring& commandLine);

    enum class WaitResult
    {
        Ended,     // every process of the tree has ended (but the ones not waited for)
        Cancelled, // the cancel event was set first
        TimedOut,
    };
    // Waits until the started process and every process started from it have
    // ended, or until `cancel` (a manual-reset event, may be null) is set,
    // which ends the wait at once. Not waited for: processes of the user's
    // default web browser (an uninstaller that opens a farewell page) and the
    // Windows shell (an uninstaller that restarts Explorer), which stay open
    // after the uninstall; the helper program judges trees the same way.
    WaitResult Wait(HANDLE cancel, DWORD timeoutMs = INFINITE);

    // The started process (for its exit code); null before Start.
    HANDLE Process() const { return m_process; }
    DWORD ProcessId() const { return m_processId; }
    // False when no job holds the processes and only the started one is
    // waited for.
    bool FollowsChildren() const { return m_job != nullptr; }

private:
    bool MakeJob();
    void CloseJob();
    bool TreeEnded() const;
    WaitResult WaitForProcessOnly(HANDLE cancel, DWORD timeoutMs) const;

    HANDLE m_job = nullptr;
    HANDLE m_port = nullptr;
    HANDLE m_process = nullptr;
    DWORD m_processId = 0;
};

// True for a process the tree's wait does not wait for (see Wait): its image
// is the default browser's program (by file name, `browser`, as the helper's
// check does) or the shell's explorer.exe in the Windows folder
// (`windowsFolder`, without a trailing backslash). Case does not matter.
bool IsProcessLeftOpenAfterUninstall(const std::wstring& imagePath, const std::wstring& browser,
                                     const std::wstring& windowsFolder);
