#include "helper/Sources/HelperProgram.h"

#include <tlhelp32.h>

#include "core/CRegistry.h"
#include "core/LogFile.h"
#include "core/SettingsStore.h"
#include "core/WindowsVersion.h"
#include "helper/Sources/EventManager.h"
#include "helper/Sources/HelperGlobals.h"
#include "helper/Sources/MainProgramLink.h"
#include "helper/Sources/NotificationWindows.h"
#include "helper/Sources/ProcessDetector.h"

void SetNotificationThreadId(DWORD id);

namespace {

const wchar_t kSource[] = L"UtilsHelper";
const wchar_t kUninstallPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const wchar_t kPaidEditionId[] = L"4C2E9A17-6B3D-4F08-A5E1-9D7B32C0F64A";
const wchar_t kPaidHelperExe[] = L"KajuUninProHelper.exe";

bool OpenUninstallKey(CRegistry& key, const std::wstring& path)
{
    return key.Open(path.c_str(), KEY_READ | KEY_WOW64_64KEY) || key.Open(path.c_str(), KEY_READ | KEY_WOW64_32KEY);
}

// The name of the paid edition's Uninstall subkey; empty when none.
std::wstring FindPaidEditionKey(CRegistry& uninstall)
{
    const DWORD count = uninstall.GetNumberOfSubkeys();
    for (DWORD i = 0; i < count; ++i)
    {
        std::wstring name;
        std::wstring className;
        if (uninstall.EnumerateKeys(i, name, className) && name.find(kPaidEditionId) != std::wstring::npos)
            return name;
    }
    return std::wstring();
}

void CloseLogged(CRegistry& key)
{
    if (!key.Close())
        LogPrint(1, kSource, __LINE__, L"Registry can not be closed. Error = %d", GetLastError());
}

void TerminatePaidHelper()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    {
        if (lstrcmpW(entry.szExeFile, kPaidHelperExe) != 0)
            continue;
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
        if (!process)
            continue;
        TerminateProcess(process, 0);
        CloseHandle(process);
        break;
    }
    CloseHandle(snapshot);
}

void StartPaidHelper()
{
    std::wstring location;
    if (!GetPaidEditionInstallLocation(location))
        return;
    const std::wstring path = PaidHelperPath(location);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    {
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
}

} // namespace

std::wstring PaidHelperPath(const std::wstring& installLocation)
{
    std::wstring path = installLocation;
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/')
        path += L'\\';
    return path + kPaidHelperExe;
}

bool GetPaidEditionInstallLocation(std::wstring& out)
{
    CRegistry uninstall(HKEY_LOCAL_MACHINE);
    if (!OpenUninstallKey(uninstall, kUninstallPath))
        return false;
    bool read = false;
    const std::wstring name = FindPaidEditionKey(uninstall);
    if (!name.empty())
    {
        CRegistry entry(HKEY_LOCAL_MACHINE);
        if (OpenUninstallKey(entry, std::wstring(kUninstallPath) + L"\\" + name))
        {
            read = entry.GetStringValue(L"InstallLocation", out) != FALSE;
            CloseLogged(entry);
        }
    }
    CloseLogged(uninstall);
    return read;
}

bool IsPaidEditionInstalled()
{
    CRegistry uninstall(HKEY_LOCAL_MACHINE);
    return OpenUninstallKey(uninstall, kUninstallPath) && !FindPaidEditionKey(uninstall).empty();
}

bool RunStartupChecks()
{
    if (!IsWindows7OrGreater())
    {
        LogPrint(1, kSource, __LINE__, L"The Windows is not supported");
        return false;
    }
    SetLastError(0);
    CreateMutexA(nullptr, TRUE, "GlobalKajuHelperFreeMutex");
    if (GetLastError() == ERROR_ALREADY_EXISTS)
        return false;
    const bool paid = IsPaidEditionInstalled();
    DWORD enabled = 0;
    if (!ReadSettingDword(L"Helper", L"HelperEnabled", enabled) && !paid)
    {
        enabled = 1;
        WriteSettingDword(L"Helper", L"HelperEnabled", 1);
    }
    if (enabled == 0)
        return false;
    if (paid)
    {
        StartPaidHelper();
        return false;
    }
    TerminatePaidHelper();
    CreateHelperTask(true, true);
    if (!IsHelperTaskPresent())
        CreateHelperTask(false, false);
    return true;
}

int HelperMain()
{
    StartLogger();
    if (!RunStartupChecks())
    {
        StopLogger();
        return 0;
    }
    WriteSettingDword(L"Helper", L"Installed", 1);
    KeepStartedMainPrograms();
    DWORD guiThreadId = 0;
    HANDLE gui = CreateThread(nullptr, 0, GuiThread, nullptr, 0, &guiThreadId);
    SetNotificationThreadId(guiThreadId);
    HANDLE watcher = CreateThread(nullptr, 0, RegistryWatcherThread, nullptr, 0, nullptr);
    {
        EventManager events;
        while (HelperRunFlag)
        {
            DialogTaskPtr task = events.WaitForTask();
            SetLastHandedTask(task);
            if (task)
            {
                NotificationQueue::Push(task);
                Sleep(1000);
            }
        }
        NotificationQueue::Push(DialogTask::Create(QuitNotificationThread));
        if (gui)
        {
            PostThreadMessageW(guiThreadId, WM_USER + 50, 0, 0);
            WaitForSingleObject(gui, 2000);
            CloseHandle(gui);
        }
        SetEvent(QuitEvent());
        events.StopListenerForShutdown();
        UnloadDetector();
        if (watcher)
        {
            WaitForSingleObject(watcher, 2000);
            CloseHandle(watcher);
        }
        StopLogger();
    }
    return 0;
}
