/*
 * Starts, stops and looks for the helper program, and keeps its scheduled task in line with the
 * HelperEnabled setting. StartHelperAtLaunch ties the parts together: it compares the setting with
 * the task, then creates or removes the task and starts the helper if wanted. Stopping is a
 * request sent through a mailslot, whose name is built on first use and shared by the later calls;
 * the process is then polled by its exe name.
 */
#include "shell/HelperUtils.h"
#include "shell/ShellCoreLink.h"
#include "core/CRegistry.h"
#include "core/HelperMailslot.h"
#include "core/OptionsSettings.h"
#include "core/SystemServices.h"
#include <tlhelp32.h>

const wchar_t HelperTaskPath[] = L"ZN Kaju Group\\KajuHelperFreeStartup";

namespace {
const wchar_t kSource[] = L"HelperUtils\\HelperUtils";
const wchar_t kHelperExe[] = L"KajuUninHelper.exe";
const wchar_t kPaidHelperExe[] = L"KajuUninProHelper.exe";
const wchar_t kPaidMarker[] = L"4C2E9A17-6B3D-4F08-A5E1-9D7B32C0F64A";
std::wstring g_mailslotName;

// Rests on OpenProcessByExeName, so a process that may not be opened for termination counts as not
// running.
bool IsRunning(LPCWSTR exeName)
{
    HANDLE process = OpenProcessByExeName(exeName);
    if (process == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(process);
    return true;
}
} // namespace

// The scheduler work is the one the Helper page uses, so both register the
// same task the same way.
BOOL IsHelperTaskPresent(LPCWSTR, BOOL &present)
{
    bool found = false;
    BOOL asked = options::SystemHelperControl().IsTaskPresent(found);
    // Written even when the query failed, so the return value has to be checked before present is
    // used.
    present = found ? TRUE : FALSE;
    return asked;
}

BOOL CreateHelperTask(BOOL deleteOnly)
{
    return options::SystemHelperControl().CreateTask(deleteOnly != FALSE);
}

BOOL IsPaidEditionInstalled()
{
    const wchar_t *path = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    HKEY key = nullptr;
    // The 32-bit view is opened only when the 64-bit one cannot be.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
        LONG r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_32KEY, &key);
        if (r != ERROR_SUCCESS) {
            LogPrint(LOG_LEVEL_ERROR, kSource, __LINE__, L"Could not check if Pro is installed. Error = %d", r);
            return FALSE;
        }
    }
    DWORD count = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr);
    BOOL found = FALSE;
    for (DWORD i = 0; i < count && !found; ++i) {
        wchar_t name[256];
        // Reset on each pass, because RegEnumKeyExW overwrites it with the length of the name it
        // returned.
        DWORD length = 256;
        // A substring match, so braces or a suffix around the marker in the key name do not
        // matter.
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            found = wcsstr(name, kPaidMarker) != nullptr;
    }
    LONG closed = RegCloseKey(key);
    if (closed != ERROR_SUCCESS)
        LogPrint(LOG_LEVEL_ERROR, kSource, __LINE__, L"Registry can not be closed. Error = %d", closed);
    return found;
}

void RunExecutable(const std::wstring &path)
{
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // The path goes in as the application name, so spaces in it need no quotes. Closing both
    // handles does not end the new process; a failed start is not reported.
    if (CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

void StartHelper()
{
    RunExecutable(GetExeFolder() + L"\\" + kHelperExe);
}

// Returns a handle with terminate access that the caller must close, or INVALID_HANDLE_VALUE. The
// name comparison is case-sensitive and the search ends at the first match, even if that process
// cannot be opened.
HANDLE OpenProcessByExeName(LPCWSTR exeName)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    HANDLE process = INVALID_HANDLE_VALUE;
    PROCESSENTRY32W entry = {sizeof(entry)};
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (wcscmp(entry.szExeFile, exeName) == 0) {
            HANDLE opened = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
            // OpenProcess reports failure as null, which must not replace the INVALID_HANDLE_VALUE
            // that callers test for.
            if (opened)
                process = opened;
            break;
        }
    }
    CloseHandle(snapshot);
    return process;
}

void BuildHelperMailslotName()
{
    // An empty name is not kept as a result: the next call tries to build it again.
    if (g_mailslotName.empty())
        g_mailslotName = SessionHelperMailslotName();
}

const std::wstring &HelperMailslotName()
{
    BuildHelperMailslotName();
    return g_mailslotName;
}

BOOL SendHelperQuit()
{
    BuildHelperMailslotName();
    if (g_mailslotName.empty()) {
        LogPrint(LOG_LEVEL_ERROR, L"ZNIpc", __LINE__, L"Mailbox was not created!");
        return FALSE;
    }
    return WriteHelperQuit(g_mailslotName);
}

// With wait, TRUE means that the first quit was sent or nothing was running, not that the process
// has gone. The loop makes at most 19 passes of 200 ms, so it sleeps for about 3.8 seconds at the
// longest.
BOOL StopHelperProcess(BOOL paidEditionHelper, BOOL wait)
{
    LPCWSTR name = paidEditionHelper ? kPaidHelperExe : kHelperExe;
    if (!IsRunning(name))
        return TRUE;
    if (!wait)
        return SendHelperQuit();
    // A quit that never reached the helper is a failure, whether or not the
    // helper is found running afterwards.
    if (!SendHelperQuit())
        return FALSE;
    for (int attempt = 1; attempt < 20 && IsRunning(name); ++attempt) {
        Sleep(200);
        // A helper that took the message closes its mailslot on its way out:
        // it is not asked again, only waited for.
        if (IsRunning(name) && !SendHelperQuit())
            break;
    }
    return TRUE;
}

BOOL StartHelperAtLaunch()
{
    DWORD enabled = 0;
    // A setting that cannot be read counts as off.
    bool on = ReadSettingDword(L"Helper\\", L"HelperEnabled", enabled) && enabled != 0;
    BOOL present = FALSE;
    // Without an answer from the scheduler nothing is changed, and the helper is not started
    // either.
    if (!IsHelperTaskPresent(HelperTaskPath, present))
        return FALSE;
    if (on) {
        if (!present)
            CreateHelperTask(FALSE);
        if (IsPaidEditionInstalled())
            return TRUE;
        // Waits for the other edition's helper to leave before this one starts.
        StopHelperProcess(TRUE, TRUE);
        StartHelper();
        WriteSettingDword(L"Helper\\", L"Installed", 1);
        return TRUE;
    }
    // With the setting off only the task is dealt with; a helper already running is left alone.
    if (present)
        CreateHelperTask(TRUE);
    return TRUE;
}
