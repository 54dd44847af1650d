#include "scanner/HandOverFiles.h"

#include "scanner/HelperUtils.h"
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

} // namespace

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
    if (process)
        *process = info.hProcess;
    else
        CloseHandle(info.hProcess);
    return TRUE;
}
