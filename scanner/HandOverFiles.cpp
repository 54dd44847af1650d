#include "scanner/HandOverFiles.h"

#include "scanner/HelperUtils.h"

#include <tlhelp32.h>

#include <atomic>
#include <cwctype>
#include "scanner/ZNArchive.h"

namespace {

constexpr DWORD kTempPathChars = 520;
const wchar_t kTempPrefix[] = L"kjp_";
// Entry of the path table that names the main program's executable.
constexpr int kMainProgramEntry = 7;

const std::wstring& UserTempFolder()
{
    static const std::wstring folder = [] {
        wchar_t buffer[kTempPathChars] = {};
        DWORD n = GetTempPathW(kTempPathChars, buffer);
        return n > 0 && n < kTempPathChars ? std::wstring(buffer) : std::wstring();
    }();
    return folder;
}

std::atomic<StartedMainProgramSink> StartedSink{nullptr};

} // namespace

void SetStartedMainProgramSink(StartedMainProgramSink sink)
{
    StartedSink = sink;
}

DWORD FindMainProgramProcess()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    DWORD found = 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
    {
        std::wstring name = entry.szExeFile;
        for (wchar_t& c : name)
            c = static_cast<wchar_t>(towlower(c));
        if (name == L"kajuuninpro.exe" || name == L"kajuunin.exe")
            found = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return found;
}

BOOL CALLBACK ActivateMainWindowCallback(HWND window, LPARAM processId)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != *reinterpret_cast<const DWORD*>(processId))
        return TRUE;
    wchar_t title[257] = {};
    if (GetWindowTextW(window, title, 257) == 0 || lstrcmpW(title, L"Field Chooser") == 0)
        return TRUE;
    if (GetWindowLongW(window, GWL_STYLE) & WS_MINIMIZE)
        ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
    return FALSE;
}

std::wstring MakeTempFileNameIn(const std::wstring& folder)
{
    wchar_t name[MAX_PATH] = {};
    if (folder.empty() || !GetTempFileNameW(folder.c_str(), kTempPrefix, 0, name))
        return std::wstring();
    return name;
}

std::wstring MakeHelperTempFileName()
{
    return MakeTempFileNameIn(UserTempFolder());
}

BOOL SaveFoundPathsFile(LPCWSTR path, const std::vector<std::wstring>& paths)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    ZNArchive ar;
    ar.WriteStringArray(paths);
    BOOL written = ar.WriteTo(file);
    if (!CloseHandle(file))
        written = FALSE;
    return written;
}

BOOL LoadFoundPathsFile(LPCWSTR path, std::vector<std::wstring>& paths)
{
    ZNArchive ar;
    std::vector<std::wstring> loaded;
    if (!ar.LoadFile(path) || !ar.ReadStringArray(loaded) || ar.Failed())
        return FALSE;
    paths.swap(loaded);
    return TRUE;
}

std::wstring LeftoversArguments(const std::wstring& a, const std::wstring& b, const std::wstring& c)
{
    return L"/leftovers \"" + a + L"\" \"" + b + L"\" \"" + c + L"\"";
}

BOOL StartMainProgram(const std::wstring& arguments, HANDLE* process)
{
    if (arguments.empty())
    {
        DWORD running = FindMainProgramProcess();
        if (running)
        {
            EnumWindows(ActivateMainWindowCallback, reinterpret_cast<LPARAM>(&running));
            return TRUE;
        }
    }
    const std::wstring folder = GetModuleFolder();
    const std::wstring exe = folder + L"\\" + GetPathVariableTable(kMainProgramEntry);
    std::wstring commandLine = L"\"" + exe + L"\"";
    if (!arguments.empty())
        commandLine += L" " + arguments;
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(exe.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &info))
        return FALSE;
    CloseHandle(info.hThread);
    StartedMainProgramSink sink = StartedSink;
    if (process)
        *process = info.hProcess;
    else if (!arguments.empty() && sink)
        sink(info.hProcess);
    else
        CloseHandle(info.hProcess);
    return TRUE;
}
