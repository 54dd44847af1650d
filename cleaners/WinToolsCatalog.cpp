/*
 * Builds the launcher's tool list and starts its entries. CurrentWinToolsSystem gathers the
 * folders, the version and an existence test; BuildWinToolEntries turns these into entries through
 * CatalogBuilder; LaunchWinTool turns one entry into a command and hands it to the shell. The list
 * is built only from the WinToolsSystem passed in, so a made-up one gives the list of another
 * Windows version.
 */
#include "cleaners/WinToolsCatalog.h"
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

namespace {

// The values index the entries, kDescriptionTexts and the title texts alike, so a tool added or
// moved here has to move in all of them. ToolNetstat is 6, for example, and takes title text 17400
// + 6 = 17406.
enum WinTool {
    ToolSystemRestore,
    ToolNetworkDiagnostics,
    ToolNetworkInformation,
    ToolSecurityCenter,
    ToolSystemProperties,
    ToolSystemInformation,
    ToolNetstat,
    ToolOnScreenKeyboard,
    ToolDefragmenter,
    ToolServices,
    ToolSharedFolders,
    ToolGroupPolicy,
    ToolWindowsComponents,
    ToolMalwareRemoval,
    ToolBackup,
    ToolTaskScheduler,
    ToolCheckDisk,
    ToolSystemFileChecker,
};

const int kDescriptionTexts[WinToolCount] = {2112, 2113, 2114, 2115, 2116, 2117, 2118, 2119, 2120,
                                             2121, 2122, 2123, 2124, 2125, 17450, 17451, 17452, 17453};

bool EndsWithIgnoringCase(const std::wstring &text, const wchar_t *tail)
{
    size_t n = wcslen(tail);
    // The length test comes first, because a text shorter than the tail would put the compared
    // pointer before its beginning.
    return text.size() >= n && _wcsicmp(text.c_str() + text.size() - n, tail) == 0;
}

// Only what a command-line parser would split needs quotes.
std::wstring QuotedWhenSpaced(const std::wstring &path)
{
    return path.find(L' ') == std::wstring::npos ? path : L"\"" + path + L"\"";
}

// Fills in programs, arguments and icons by tool index. It holds only a reference to the system
// description, which therefore has to outlive the builder.
class CatalogBuilder {
public:
    CatalogBuilder(const WinToolsSystem &system) : m_sys(system), m_sys32(system.windowsFolder + L"\\system32\\") {}

    void Fill(WinToolEntry *e)
    {
        const bool v5 = m_sys.major == 5, v6 = m_sys.major == 6;
        const bool newerThan6 = m_sys.major > 6;
        PathOrFallback(e[ToolSystemRestore], m_sys32 + L"restore\\rstrui.exe", m_sys32 + L"rstrui.exe");
        // Offered on version 5.1 alone. Elsewhere the path stays empty, which marks the tool as
        // not offered.
        if (v5 && m_sys.minor == 1) {
            e[ToolNetworkDiagnostics].path = m_sys32 + L"netsh.exe";
            e[ToolNetworkDiagnostics].arguments = L"diag gui";
        }
        SetCmd(e[ToolNetworkInformation], L"/k ipconfig.exe /all");
        e[ToolSecurityCenter].path = m_sys32 + L"wscui.cpl";
        e[ToolSystemProperties].path = m_sys32 + L"sysdm.cpl";
        e[ToolSystemInformation].path = m_sys.commonFilesFolder + L"\\Microsoft Shared\\MSInfo\\msinfo32.exe";
        // Version 5.0 gets the plain form, since its netstat does not know -b.
        SetCmd(e[ToolNetstat], v5 && m_sys.minor == 0 ? L"/k netstat -a" : L"/k netstat -a -b");
        e[ToolOnScreenKeyboard].path = m_sys32 + L"osk.exe";
        // The separate icon library belongs to the .msc console only; the fallback program
        // supplies its own icon.
        if (PathOrFallback(e[ToolDefragmenter], m_sys32 + L"dfrg.msc", m_sys32 + L"dfrgui.exe"))
            e[ToolDefragmenter].iconSource = m_sys32 + L"dfrgres.dll";
        SetWithIcon(e[ToolServices], m_sys32 + L"services.msc", m_sys32 + L"filemgmt.dll", 0);
        SetWithIcon(e[ToolSharedFolders], m_sys32 + L"fsmgmt.msc", m_sys32 + L"filemgmt.dll", 1);
        SetWithIcon(e[ToolGroupPolicy], m_sys32 + L"gpedit.msc", m_sys32 + L"mmc.exe", 0);
        // Only the fallback, sysocmgr.exe, needs to be told which setup file lists the components.
        if (!PathOrFallback(e[ToolWindowsComponents], m_sys32 + L"OptionalFeatures.exe", m_sys32 + L"sysocmgr.exe"))
            e[ToolWindowsComponents].arguments = L" /i:" + m_sys.windowsFolder + L"\\inf\\sysoc.inf";
        e[ToolMalwareRemoval].path = m_sys32 + L"mrt.exe";
        FillBackup(e[ToolBackup], v5, v6, newerThan6);
        if (v6 || newerThan6) {
            // Windows 10 and later keep the Vista-style Task Scheduler.
            SetWithIcon(e[ToolTaskScheduler], m_sys32 + L"taskschd.msc", m_sys32 + L"miguiresource.dll", 1);
            e[ToolTaskScheduler].arguments = L"/s";
        } else if (v5) {
            SetWithIcon(e[ToolTaskScheduler], m_sys.windowsFolder + L"\\explorer.exe", m_sys32 + L"mstask.dll", 0);
            // A chain of shell namespace identifiers, each inside the one before it, which
            // Explorer opens as a folder in a new window.
            e[ToolTaskScheduler].arguments =
                L"/N,::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::{21EC2020-3AEA-1069-A2DD-08002B30309D}\\"
                L"::{D6277990-4C6A-11CF-8D87-00AA0060F5BF}";
        }
        SetCmd(e[ToolCheckDisk], L"/k chkdsk.exe");
        // The path is cmd.exe, so without this the row would show the icon of the command prompt.
        e[ToolCheckDisk].iconSource = m_sys32 + L"chkdsk.exe";
        SetCmd(e[ToolSystemFileChecker], L"/k sfc.exe /scannow");
        e[ToolSystemFileChecker].iconSource = m_sys32 + L"sfc.exe";
    }

private:
    // True when the first path was taken.
    bool PathOrFallback(WinToolEntry &e, const std::wstring &first, const std::wstring &fallback)
    {
        // Without an existence test the fallback is taken. The fallback itself is not tested here;
        // BuildWinToolEntries clears it later if it is missing.
        bool useFirst = m_sys.exists && m_sys.exists(first);
        e.path = useFirst ? first : fallback;
        return useFirst;
    }
    void SetCmd(WinToolEntry &e, const wchar_t *arguments)
    {
        // With /k in the arguments the console stays open after the command ends, so its output
        // can be read.
        e.path = m_sys32 + L"cmd.exe";
        e.arguments = arguments;
    }
    static void SetWithIcon(WinToolEntry &e, const std::wstring &path, const std::wstring &icon, BYTE index)
    {
        e.path = path;
        e.iconSource = icon;
        e.iconIndex = index;
    }
    void FillBackup(WinToolEntry &e, bool v5, bool v6, bool newerThan6)
    {
        // The order of the tests matters: 6.0 and 6.1 have their own Control Panel pages, and the
        // third branch takes what is left of version 6 and everything newer. Version 6.2 fails the
        // first two tests and gets sdclt.exe.
        if (v6 && m_sys.minor == 0) {
            SetWithIcon(e, m_sys32 + L"control.exe", m_sys32 + L"brcpl.dll", 0);
            e.arguments = L"/name Microsoft.BackupAndRestoreCenter";
        } else if (v6 && m_sys.minor == 1) {
            SetWithIcon(e, m_sys32 + L"control.exe", m_sys32 + L"sdcpl.dll", 0);
            e.arguments = L"/name Microsoft.BackupAndRestore";
        } else if (v6 || newerThan6) {
            // Windows 8 and later open Backup and Restore through sdclt.exe.
            SetWithIcon(e, m_sys32 + L"sdclt.exe", m_sys32 + L"sdclt.exe", 0);
        } else {
            SetWithIcon(e, m_sys32 + L"ntbackup.exe", v5 ? m_sys32 + L"ntbackup.exe" : L"", 0);
        }
    }

    const WinToolsSystem &m_sys;
    std::wstring m_sys32;
};

} // namespace

bool CurrentWinToolsSystem(WinToolsSystem &out)
{
    wchar_t windows[4096] = {};
    UINT chars = GetWindowsDirectoryW(windows, 4096);
    // For a buffer that is too small the call returns the size it needs, so a count of 4096 or
    // more means that no path was written.
    if (!chars || chars >= 4096)
        return false;
    out.windowsFolder = windows;
    wchar_t common[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT, common)))
        out.commonFilesFolder = common;
    OSVERSIONINFOEXW vex = {};
    vex.dwOSVersionInfoSize = sizeof(vex);
    // The plain structure is the second try when the extended one is refused. Windows 8.1 and
    // later report 6.2 to a program whose manifest does not name them, which still leads to the
    // version 6 branches of the catalogue.
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(&vex))) {
        OSVERSIONINFOW v = {};
        v.dwOSVersionInfoSize = sizeof(v);
        GetVersionExW(&v);
        vex.dwMajorVersion = v.dwMajorVersion;
        vex.dwMinorVersion = v.dwMinorVersion;
    }
    out.major = vex.dwMajorVersion;
    out.minor = vex.dwMinorVersion;
    out.exists = [](const std::wstring &path) { return PathFileExistsW(path.c_str()) != FALSE; };
    return true;
}

std::vector<WinToolEntry> BuildWinToolEntries(const WinToolsSystem &system,
                                              const std::function<std::wstring(int)> &text)
{
    std::vector<WinToolEntry> entries(WinToolCount);
    for (int i = 0; i < WinToolCount; ++i) {
        entries[i].title = text ? text(WinToolFirstTitleText + i) : L"";
        entries[i].descriptionText = kDescriptionTexts[i];
    }
    // The builder is a temporary that lives until the end of this statement, long enough for its
    // reference to `system`.
    CatalogBuilder(system).Fill(entries.data());
    // This has to follow Fill, which sets paths without checking most of them. Entries are
    // emptied, not removed, so that the indexes stay valid. Without an existence test every path
    // is cleared.
    for (WinToolEntry &e : entries)
        if (!e.path.empty() && !(system.exists && system.exists(e.path)))
            e.path.clear();
    return entries;
}

const WinToolEntry *FindWinToolByTitle(const std::vector<WinToolEntry> &entries, const std::wstring &title)
{
    // The search runs on after a match, so the last of several equal titles wins. The pointer
    // leads into `entries` and is valid only while that vector is unchanged.
    const WinToolEntry *found = nullptr;
    for (const WinToolEntry &e : entries)
        if (_wcsicmp(e.title.c_str(), title.c_str()) == 0)
            found = &e;
    return found;
}

bool BuildWinToolCommand(const WinToolEntry &entry, const std::wstring &windowsFolder, WinToolCommand &out)
{
    if (entry.path.empty())
        return false;
    // These two types are documents, not programs, and need a host. With the folder C:\Windows,
    // services.msc becomes the file C:\Windows\system32\mmc.exe with
    // C:\Windows\system32\services.msc as its parameter. `out` is left untouched on each failure.
    if (EndsWithIgnoringCase(entry.path, L".cpl") || EndsWithIgnoringCase(entry.path, L".msc")) {
        if (windowsFolder.empty())
            return false;
        const wchar_t *host = EndsWithIgnoringCase(entry.path, L".cpl") ? L"control.exe" : L"mmc.exe";
        out.file = windowsFolder + L"\\system32\\" + host;
        // The host gets the file alone; the entry's own arguments stay behind.
        out.parameters = QuotedWhenSpaced(entry.path);
        return true;
    }
    out.file = entry.path;
    out.parameters = entry.arguments;
    return true;
}

bool LaunchWinTool(const WinToolEntry &entry, HWND owner)
{
    wchar_t windows[4096] = {};
    UINT chars = GetWindowsDirectoryW(windows, 4096);
    WinToolCommand command;
    // If the Windows folder is unknown, .cpl and .msc entries fail here, while ordinary programs
    // can still start.
    if (!BuildWinToolCommand(entry, chars && chars < 4096 ? windows : L"", command))
        return false;
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.lpVerb = L"open";
    info.hwnd = owner;
    // The structure only borrows these strings, so `command` has to live until ShellExecuteExW
    // returns.
    info.lpFile = command.file.c_str();
    info.lpParameters = command.parameters.empty() ? nullptr : command.parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}
