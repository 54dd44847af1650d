/*
 * Plants autostart entries in the registry, the Startup folders and the service database, and
 * offers the readers that show what became of them. SeedAllSources drives most of the writers in
 * turn. The registry readers return raw bytes and types, so a value can be compared bit for bit
 * with what TextBytes predicts. Processes are started by StartTarget, which counts them as running
 * once WaitForProcess finds their image path. Steps that start programs or create services report
 * trouble as text, and the helpers in the unnamed namespace gather the system state for it.
 */
#include "AutorunFixture.h"
#include "core/ProcessUtils.h"
#include <psapi.h>
#include <tlhelp32.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace autoruntest {

// These paths name no root and no registry view: SeedAllSources uses the Run and RunOnce paths
// under both HKCU and HKLM, and the view argument of SetValue and GetValue picks the 32-bit or
// 64-bit side.
const wchar_t *const RunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t *const RunOnceKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const wchar_t *const ExplorerRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run";
// Only the common root: the seed appends a part for the hive and key, such as \HKCU\Run, before it
// writes there.
const wchar_t *const MirrorRoot = L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\Autoruns";

std::wstring RunningTarget()
{
    return L"C:\\testdata\\autorun_target.exe";
}

// May be called repeatedly: an existing folder is left as it is and the copy overwrites the
// earlier one. The folder name has a space, so entries that hold this path without quotes have a
// space inside the program path.
std::wstring IdleTarget()
{
    CreateDirectoryW(L"C:\\Idle Tools", nullptr);
    std::wstring idle = L"C:\\Idle Tools\\idle_target.exe";
    CopyFileW(RunningTarget().c_str(), idle.c_str(), FALSE);
    return idle;
}

// Creates the key when it is missing. A view of 0 leaves the choice of registry view to the
// process's own bitness; a WOW64 flag is joined to the access rights to force one. A key that
// cannot be opened is skipped silently.
void SetValue(HKEY root, const std::wstring &key, const std::wstring &name, DWORD type, const std::wstring &text,
              REGSAM view)
{
    HKEY h;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &h, nullptr))
        return;
    // The size is in bytes and includes the terminator: "abc" is written as (3 + 1) * 2 = 8 bytes.
    // TextBytes follows the same rule, so the two must change together.
    RegSetValueExW(h, name.c_str(), 0, type, (const BYTE *)text.c_str(), (DWORD)((text.size() + 1) * 2));
    RegCloseKey(h);
}

void SetDword(HKEY root, const std::wstring &key, const std::wstring &name, DWORD value, REGSAM view)
{
    HKEY h;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &h, nullptr))
        return;
    RegSetValueExW(h, name.c_str(), 0, REG_DWORD, (const BYTE *)&value, 4);
    RegCloseKey(h);
}

// Leaves exists false when the key or value is missing, which keeps an absent value apart from one
// that is present with no data.
RawValue GetValue(HKEY root, const std::wstring &key, const std::wstring &name, REGSAM view)
{
    RawValue value;
    HKEY h;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &h))
        return value;
    DWORD size = 0;
    // The first query asks only for the type and the size in bytes; the buffer is then sized and
    // the second query fills it. exists follows the second query, the one that delivers the data.
    if (!RegQueryValueExW(h, name.c_str(), nullptr, &value.type, nullptr, &size)) {
        value.bytes.resize(size);
        value.exists = !RegQueryValueExW(h, name.c_str(), nullptr, &value.type, value.bytes.data(), &size);
    }
    RegCloseKey(h);
    return value;
}

// Gives the form GetValue returns for a text written by SetValue: "ab" becomes 61 00 62 00 00 00.
std::vector<BYTE> TextBytes(const std::wstring &text)
{
    const BYTE *p = (const BYTE *)text.c_str();
    return std::vector<BYTE>(p, p + (text.size() + 1) * 2);
}

std::wstring ShellDir(int csidl)
{
    wchar_t path[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path);
    SHCreateDirectoryExW(nullptr, path, nullptr);
    return path;
}

// Goes through the shell's own link object, so the result is a real .lnk file. The folder of the
// link must exist already, as Save does not create it.
bool MakeShortcut(const std::wstring &link, const std::wstring &target)
{
    CoInitialize(nullptr);
    IShellLinkW *shell = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, (void **)&shell)))
        return false;
    shell->SetPath(target.c_str());
    IPersistFile *file = nullptr;
    // The && keeps Save from running on a null pointer: when the interface is refused, file stays
    // null, which is also why its Release is guarded.
    bool saved = SUCCEEDED(shell->QueryInterface(IID_IPersistFile, (void **)&file)) &&
                 SUCCEEDED(file->Save(link.c_str(), TRUE));
    if (file)
        file->Release();
    shell->Release();
    return saved;
}

// A missing or unopenable file gives the same empty result as an empty one; Exists tells the two
// apart.
std::vector<BYTE> FileBytes(const std::wstring &path)
{
    std::vector<BYTE> bytes;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return bytes;
    bytes.resize(GetFileSize(f, nullptr));
    DWORD read = 0;
    ReadFile(f, bytes.data(), (DWORD)bytes.size(), &read, nullptr);
    CloseHandle(f);
    bytes.resize(read);
    return bytes;
}

// Replaces an existing file. The length comes from strlen, so the content ends at the first NUL
// and the terminator is not written. The result says whether the file could be opened for writing.
bool WriteFileBytes(const std::wstring &path, const char *text)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    WriteFile(f, text, (DWORD)strlen(text), &written, nullptr);
    CloseHandle(f);
    return true;
}

// True for folders as well as files.
bool Exists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// Narrows each UTF-16 unit to one char, so ASCII text alone comes through unchanged; used for the
// wording of messages.
std::string Ascii(const std::wstring &text)
{
    return std::string(text.begin(), text.end());
}

// The names of the running processes, as the process snapshot lists them.
std::string RunningProcessNames()
{
    std::string names;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return "(no process snapshot)";
    // The snapshot functions require the structure's size to be set before the first call.
    PROCESSENTRY32W entry = {sizeof(entry)};
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        names += (names.empty() ? "" : " ") + Ascii(entry.szExeFile);
    CloseHandle(snapshot);
    return names;
}

// Why a started process was not found by its image path: whether it still
// runs, and the names that the search compares.
std::string DescribeUnseenProcess(HANDLE process)
{
    std::string text = "the started process was never seen running by its image path; ";
    DWORD code = 0;
    // The zero timeout only asks whether the process has ended. If it has, its exit code explains
    // the miss and the path details below are not needed.
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code))
        return text + "it ended with exit code " + std::to_string(code) + ". ";
    wchar_t image[MAX_PATH] = L"", device[MAX_PATH] = L"";
    // The system gives this name in device form (\Device\...) rather than with a drive letter. The
    // device behind C: is fetched as well, so that the message shows both halves of the
    // translation.
    DWORD imageLength = GetProcessImageFileNameW(process, image, MAX_PATH);
    // The error is stored at once, because the next system call may overwrite it; 0 stands for
    // success.
    DWORD imageError = imageLength ? 0 : GetLastError();
    DWORD deviceLength = QueryDosDeviceW(L"C:", device, MAX_PATH);
    DWORD deviceError = deviceLength ? 0 : GetLastError();
    DWORD ids[1024], bytes = 0;
    // EnumProcesses reports bytes, not entries: 400 bytes are 100 ids. The array limits the count
    // to 1024.
    std::string listed = EnumProcesses(ids, sizeof ids, &bytes)
                             ? std::to_string(bytes / sizeof(DWORD)) + " process ids listed"
                             : "the process ids cannot be listed (error " + std::to_string(GetLastError()) + ")";
    return text + "it still runs; " + listed + "; its image file name is \"" + Ascii(image) + "\" (error " +
           std::to_string(imageError) + "), the device of C: is \"" + Ascii(device) + "\" (error " +
           std::to_string(deviceError) + "); running: " + RunningProcessNames() + ". ";
}

// What the service manager says of a service, for a failed sc.exe call.
std::string DescribeServiceManager(const std::wstring &name)
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        return "the service manager cannot be opened (error " + std::to_string(GetLastError()) +
               "); running: " + RunningProcessNames();
    SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_QUERY_CONFIG);
    // Must stay directly behind OpenServiceW, whose error code it reads; closing a handle first
    // could replace that code.
    std::string text = service ? "the service exists" : "no such service (error " + std::to_string(GetLastError()) + ")";
    if (service)
        CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return text;
}

} // namespace

// Waits without a limit, so the command must end by itself. A result of -1 means the process could
// not be started, though a program may also exit with that value.
int RunToEnd(const std::wstring &commandLine)
{
    // CreateProcessW may write to its command line, so it gets a modifiable, terminated copy.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return -1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = (DWORD)-1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return (int)code;
}

// sc.exe wants the equals sign attached to the option name and the value as a separate argument,
// hence the space after each "=". The service name is not quoted and so must not contain spaces.
// The quotes around binPath only delimit the argument: a path with spaces is stored without them.
std::string CreateService(const std::wstring &name, const std::wstring &displayName, const std::wstring &binPath,
                          const wchar_t *start)
{
    int code = RunToEnd(L"sc.exe create " + name + L" binPath= \"" + binPath + L"\" start= " + start +
                        L" DisplayName= \"" + displayName + L"\"");
    if (code == 0)
        return std::string();
    return "sc.exe create " + Ascii(name) + " ended with " + std::to_string(code) + "; " +
           DescribeServiceManager(name) + ". ";
}

// Reads the start type from the registry: 2 is automatic, 4 is disabled. 0xFFFFFFFF stands for a
// missing value or one that is not four bytes long.
DWORD ServiceStart(const std::wstring &name)
{
    RawValue v = GetValue(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\" + name, L"Start",
                          KEY_WOW64_64KEY);
    return v.exists && v.bytes.size() == 4 ? *(DWORD *)v.bytes.data() : 0xFFFFFFFF;
}

// Returns null only when the process could not be created. If it started but was never found by
// its path, problem gets the diagnosis and the handle is still returned, so the caller has to
// close it in that case too.
HANDLE StartTarget(const std::wstring &path, std::string &problem)
{
    std::vector<wchar_t> line(path.begin(), path.end());
    line.push_back(L'\0');
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    // The path is passed as the application name as well, so a path with spaces needs no quotes.
    if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        problem += "CreateProcess failed with error " + std::to_string(GetLastError()) + ". ";
        return nullptr;
    }
    CloseHandle(pi.hThread);
    if (!WaitForProcess(path, true))
        problem += DescribeUnseenProcess(pi.hProcess);
    return pi.hProcess;
}

bool WaitForProcess(const std::wstring &path, bool running)
{
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ms.
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000;) {
        if ((FindProcessByPath(path.c_str(), FALSE) != FALSE) == running)
            return true;
        Sleep(50);
    }
    return false;
}

// The returned text is made up of the two CreateService results.
std::string SeedAllSources()
{
    const std::wstring running = RunningTarget(), idle = IdleTarget();
    // Set in this process so that the REG_EXPAND_SZ value below can be expanded here and in
    // children started later.
    SetEnvironmentVariableW(L"KAJU_IDLE", L"C:\\Idle Tools");
    // HKCU Run: one running, one with arguments, one of a missing program;
    // blank data and the default value are no entries.
    SetValue(HKEY_CURRENT_USER, RunKey, L"Kaju Running", REG_SZ, L"\"" + running + L"\" /tray");
    SetValue(HKEY_CURRENT_USER, RunKey, L"Kaju Missing", REG_SZ, L"C:\\Nowhere\\gone.exe");
    SetValue(HKEY_CURRENT_USER, RunKey, L"Kaju Blank", REG_SZ, L"   ");
    // An empty name addresses the key's default value.
    SetValue(HKEY_CURRENT_USER, RunKey, L"", REG_SZ, idle);
    // Its mirror: the same name once more (disabled), and one of its own.
    std::wstring mirror = std::wstring(MirrorRoot) + L"\\HKCU\\Run";
    SetValue(HKEY_CURRENT_USER, mirror, L"Kaju Running", REG_SZ, running);
    SetValue(HKEY_CURRENT_USER, mirror, L"Kaju Disabled", REG_SZ, idle);
    // HKLM Run: the 32-bit view is listed, the 64-bit view is not.
    SetValue(HKEY_LOCAL_MACHINE, RunKey, L"Kaju Expand", REG_EXPAND_SZ, L"%KAJU_IDLE%\\idle_target.exe -q");
    // The explicit flag puts this value in the 64-bit view, while the line above uses the view of
    // the running process.
    SetValue(HKEY_LOCAL_MACHINE, RunKey, L"Kaju Native Only", REG_SZ, idle, KEY_WOW64_64KEY);
    SetValue(HKEY_CURRENT_USER, RunOnceKey, L"Kaju Once", REG_SZ, idle);
    SetValue(HKEY_LOCAL_MACHINE, RunOnceKey, L"Kaju Machine Once", REG_SZ, idle);
    SetValue(HKEY_CURRENT_USER, ExplorerRunKey, L"Kaju Policy", REG_SZ, idle);
    // Startup folders: real shortcuts, a plain file, a hidden file.
    std::wstring startup = ShellDir(CSIDL_STARTUP), common = ShellDir(CSIDL_COMMON_STARTUP);
    MakeShortcut(startup + L"\\Kaju Tray.lnk", running);
    MakeShortcut(common + L"\\Kaju Common.lnk", idle);
    WriteFileBytes(startup + L"\\notes.txt", "x");
    WriteFileBytes(startup + L"\\hidden.lnk", "x");
    SetFileAttributesW((startup + L"\\hidden.lnk").c_str(), FILE_ATTRIBUTE_HIDDEN);
    // A disabled shortcut in the current user's mirror folder.
    std::wstring adcu = ShellDir(CSIDL_APPDATA) + L"\\ZN Kaju Group\\Kaju Uninstaller\\ADCU";
    // Creates the missing parent folders too; the shortcut could not be saved without them.
    SHCreateDirectoryExW(nullptr, adcu.c_str(), nullptr);
    MakeShortcut(adcu + L"\\Kaju Parked.lnk", idle);
    // Services: automatic (with its own description) and disabled.
    std::string problems = CreateService(L"KajuAutoSvc", L"Kaju Auto Service", idle, L"auto");
    // Written directly to the service's key once sc.exe has made it, since sc create has no option
    // for a description.
    SetValue(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\KajuAutoSvc", L"Description", REG_SZ,
             L"Seeded service", KEY_WOW64_64KEY);
    // The program does not exist; creating a service does not check for its file.
    problems += CreateService(L"KajuOffSvc", L"Kaju Off Service", L"C:\\Nowhere\\svc.exe", L"disabled");
    return problems;
}

} // namespace autoruntest
