// Seeds for the autostart tests: real Run-type values in both registry
// views, real shortcuts in the Startup folders, services made with sc.exe,
// and a target program that runs until it is ended.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

namespace autoruntest {

extern const wchar_t *const RunKey;          // SOFTWARE\Microsoft\Windows\CurrentVersion\Run
extern const wchar_t *const RunOnceKey;
extern const wchar_t *const ExplorerRunKey;  // ...\Policies\Explorer\Run
extern const wchar_t *const MirrorRoot;      // SOFTWARE\ZN Kaju Group\Kaju Uninstaller\Autoruns

// C:\testdata\autorun_target.exe (runs in the tests) and a copy that does not run.
std::wstring RunningTarget();
std::wstring IdleTarget();

struct RawValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
    bool exists = false;
};
void SetValue(HKEY root, const std::wstring &key, const std::wstring &name, DWORD type, const std::wstring &text,
              REGSAM view = 0);
void SetDword(HKEY root, const std::wstring &key, const std::wstring &name, DWORD value, REGSAM view = 0);
RawValue GetValue(HKEY root, const std::wstring &key, const std::wstring &name, REGSAM view = 0);
// The bytes a text value holds (with its terminator).
std::vector<BYTE> TextBytes(const std::wstring &text);

std::wstring ShellDir(int csidl);  // created when missing
bool MakeShortcut(const std::wstring &link, const std::wstring &target);
std::vector<BYTE> FileBytes(const std::wstring &path);
bool WriteFileBytes(const std::wstring &path, const char *text);
bool Exists(const std::wstring &path);

// Runs a command line to its end; its exit code (or -1).
int RunToEnd(const std::wstring &commandLine);
// sc create with a start mode ("auto" or "disabled"); empty when it worked,
// else what went wrong.
std::string CreateService(const std::wstring &name, const std::wstring &displayName, const std::wstring &binPath,
                          const wchar_t *start);
DWORD ServiceStart(const std::wstring &name);

// Starts the running target and waits until the process search finds it;
// the handle stays with the caller. What went wrong is added to problem.
HANDLE StartTarget(const std::wstring &path, std::string &problem);
// Waits (up to a minute) until a process with that image is, or is not, running.
bool WaitForProcess(const std::wstring &path, bool running);

// The whole seed the list tests expect; see SeededRows in the tests. Empty
// when every step worked, else what went wrong.
std::string SeedAllSources();

} // namespace autoruntest
