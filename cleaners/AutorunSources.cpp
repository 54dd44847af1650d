/*
 * Lists what Windows starts by itself, enabled or disabled, by walking a fixed table of registry
 * keys, Startup folders and the services key. ListAutorunEntries hands each table row to the
 * reader for its kind, which finds the executable behind an item, decides its status, reads its
 * version texts and appends an entry. A real place and its mirror carry the same label, so label
 * and enabled flag together tell the move functions where an item lies. ProcessSnapshot::Take has
 * to run before listing, because registry entries and services are compared with its paths;
 * Startup items ask FindProcessByPath instead. Listing reads the registry and the folders and
 * writes to neither.
 */
#include "cleaners/AutorunSources.h"
#include "core/CRegistry.h"
#include "core/CVersion.h"
#include "core/FilesAndFolders.h"
#include "core/ProcessUtils.h"
#include "core/TextUtils.h"
#include "core/WindowsVersion.h"
#include <psapi.h>
#include <shlobj.h>
#include <shlwapi.h>

// The two Startup labels are also lookup keys: IsStartupLabel and StartupFolderOfLabel compare an
// entry's location with them by content, so an entry must carry this exact text, not a translated
// one.
const wchar_t *const AutorunCurrentUserStartupLabel = L"Current User Startup";
const wchar_t *const AutorunAllUsersStartupLabel = L"All Users Startup";
// Appended straight to the application-data path, hence the leading backslash. AddStartupFileEntry
// also searches for this text inside a path to recognise a disabled item, so a change here affects
// both uses.
const wchar_t *const AutorunCurrentUserMirrorFolder = L"\\ZN Kaju Group\\Kaju Uninstaller\\ADCU";
const wchar_t *const AutorunAllUsersMirrorFolder = L"\\ZN Kaju Group\\Kaju Uninstaller\\ADAU";
const wchar_t *const AutorunServicesKey = L"SYSTEM\\CurrentControlSet\\Services";
const wchar_t *const AutorunUnreadableServiceText = L"Cannot be read: access denied";

namespace {

// Both prefixes end in a backslash and join the literal that follows at compile time: KAJU_MIRROR
// L"HKCU\\Run" becomes one string ending in Autoruns\HKCU\Run.
#define KAJU_CV L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
#define KAJU_MIRROR L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\Autoruns\\"

// One autostart key and the place its disabled values go. There is no mirror root because mirrors
// lie under HKEY_CURRENT_USER even when the real key is under HKEY_LOCAL_MACHINE; the HKCU or HKLM
// part of the mirror path keeps the two apart.
struct RegistryRow {
    const wchar_t *label;
    HKEY realRoot;
    const wchar_t *realKey;
    const wchar_t *mirrorKey;
};

// Table order: each real key is read before its mirror.
const RegistryRow kRegistryRows[] = {
    {L"Registry: HKCU Run", HKEY_CURRENT_USER, KAJU_CV L"Run", KAJU_MIRROR L"HKCU\\Run"},
    {L"Registry: HKLM Run", HKEY_LOCAL_MACHINE, KAJU_CV L"Run", KAJU_MIRROR L"HKLM\\Run"},
    {L"Registry: HKCU RunServices", HKEY_CURRENT_USER, KAJU_CV L"RunServices", KAJU_MIRROR L"HKCU\\RunServices"},
    {L"Registry: HKLM RunServices", HKEY_LOCAL_MACHINE, KAJU_CV L"RunServices", KAJU_MIRROR L"HKLM\\RunServices"},
    {L"Registry: HKCU RunServicesOnce", HKEY_CURRENT_USER, KAJU_CV L"RunServicesOnce",
     KAJU_MIRROR L"HKCU\\RunServicesOnce"},
    {L"Registry: HKLM RunServicesOnce", HKEY_LOCAL_MACHINE, KAJU_CV L"RunServicesOnce",
     KAJU_MIRROR L"HKLM\\RunServicesOnce"},
    {L"Registry: HKCU RunOnce", HKEY_CURRENT_USER, KAJU_CV L"RunOnce", KAJU_MIRROR L"HKCU\\RunOnce"},
    {L"Registry: HKLM RunOnce", HKEY_LOCAL_MACHINE, KAJU_CV L"RunOnce", KAJU_MIRROR L"HKLM\\RunOnce"},
    {L"Registry: HKCU Explorer Run", HKEY_CURRENT_USER, KAJU_CV L"Policies\\Explorer\\Run",
     KAJU_MIRROR L"HKCU\\ExplorerRun"},
    {L"Registry: HKLM Explorer Run", HKEY_LOCAL_MACHINE, KAJU_CV L"Policies\\Explorer\\Run",
     KAJU_MIRROR L"HKLM\\ExplorerRun"},
    {L"Registry: HKLM RunOnceEx", HKEY_LOCAL_MACHINE, KAJU_CV L"RunOnceEx", KAJU_MIRROR L"HKLM\\RunOnceEx"},
};

// Turns the 11 registry rows into 22 sources, real key then mirror, and adds four folders and the
// services key, 27 in all. The order here is the order in which ListAutorunEntries returns its
// entries.
std::vector<AutorunSource> BuildSourceTable()
{
    std::vector<AutorunSource> table;
    for (const RegistryRow &row : kRegistryRows) {
        table.push_back({AutorunSourceKind::Registry, row.realRoot, row.realKey, 0, nullptr, row.label, true});
        table.push_back({AutorunSourceKind::Registry, HKEY_CURRENT_USER, row.mirrorKey, 0, nullptr, row.label, false});
    }
    table.push_back({AutorunSourceKind::Folder, nullptr, nullptr, CSIDL_STARTUP, nullptr,
                     AutorunCurrentUserStartupLabel, true});
    table.push_back({AutorunSourceKind::Folder, nullptr, nullptr, CSIDL_COMMON_STARTUP, nullptr,
                     AutorunAllUsersStartupLabel, true});
    // Both mirror folders sit under the current user's application data, the one for All Users
    // too, so StartupFolderOfLabel has to build the same paths for the moves to find these files.
    table.push_back({AutorunSourceKind::Folder, nullptr, nullptr, CSIDL_APPDATA, AutorunCurrentUserMirrorFolder,
                     AutorunCurrentUserStartupLabel, false});
    table.push_back({AutorunSourceKind::Folder, nullptr, nullptr, CSIDL_APPDATA, AutorunAllUsersMirrorFolder,
                     AutorunAllUsersStartupLabel, false});
    // The services row has no label of its own; ListAutorunEntries passes the caller's text
    // instead and must not turn this null pointer into a string.
    table.push_back({AutorunSourceKind::Services, HKEY_LOCAL_MACHINE, AutorunServicesKey, 0, nullptr, nullptr, true});
    return table;
}

// The executable a command starts; empty when it resolves to none.
std::wstring ExecutableOf(const std::wstring &command)
{
    std::vector<wchar_t> result(CommandBufferChars, L'\0');
    if (command.empty() || !GetExePathFromCommandLine(command.c_str(), result.data()))
        return L"";
    return result.data();
}

// File-system redirection of a 32-bit process on 64-bit Windows, off for
// the life of the object on this thread (nothing on other systems).
class RedirectionOff {
public:
    // The functions are looked up at run time, so a system without them still loads the program
    // and m_off simply stays false. m_old receives the value that the revert call needs later.
    RedirectionOff()
    {
        typedef BOOL(WINAPI * DisableFn)(PVOID *);
        auto disable = (DisableFn)(void *)GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                                         "Wow64DisableWow64FsRedirection");
        m_off = disable && disable(&m_old);
    }
    ~RedirectionOff()
    {
        typedef BOOL(WINAPI * RevertFn)(PVOID);
        auto revert = (RevertFn)(void *)GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                                       "Wow64RevertWow64FsRedirection");
        // Reverts only what the constructor really switched off; m_old holds nothing usable when
        // the disable call failed.
        if (m_off && revert)
            revert(m_old);
    }
    bool Off() const { return m_off; }

private:
    PVOID m_old = nullptr;
    bool m_off = false;
};

// True only for a 32-bit process on 64-bit Windows. A 64-bit process gets false, as it has no
// redirection to work around.
bool IsWow64Process64()
{
    typedef BOOL(WINAPI * IsWow64Fn)(HANDLE, PBOOL);
    auto isWow64 = (IsWow64Fn)(void *)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process");
    BOOL wow64 = FALSE;
    return isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64;
}

// Declared early because ReadAutorunVersionTexts, outside this namespace, calls it before the
// definition further down.
void ReadVersionTexts(const std::wstring &path, std::wstring &description, std::wstring &publisher);

} // namespace

// Redirected32 looks once as the process sees the disk. Either does the same and looks again
// without redirection if nothing was found. Native64 skips the first look, so that a 32-bit
// process does not take a SysWOW64 file for the System32 one. An empty path means the command
// resolved to no file.
AutorunExecutable ResolveAutorunExecutable(const std::wstring &command, AutorunView view)
{
    AutorunExecutable resolved;
    // The 64-bit system starts Run and Startup entries from 64-bit Explorer
    // and 64-bit services without redirection; a 32-bit look alone would
    // find System32-only programs missing.
    if (view != AutorunView::Native64) {
        resolved.path = ExecutableOf(command);
        if (!resolved.path.empty() || view == AutorunView::Redirected32)
            return resolved;
    }
    // Without redirection a second look would see the same disk, so Either stops here with its
    // empty path, while Native64 still needs its first and only look.
    if (!IsWow64Process64()) {
        if (view == AutorunView::Native64)
            resolved.path = ExecutableOf(command);
        return resolved;
    }
    RedirectionOff off;
    if (!off.Off())
        return resolved;
    resolved.path = ExecutableOf(command);
    // Remembered because the path is valid only with redirection off: whoever opens the file later
    // must switch it off again, as ReadAutorunVersionTexts does.
    resolved.withoutRedirection = !resolved.path.empty();
    return resolved;
}

void ReadAutorunVersionTexts(const AutorunExecutable &exe, std::wstring &description, std::wstring &publisher)
{
    if (!exe.withoutRedirection) {
        ReadVersionTexts(exe.path, description, publisher);
        return;
    }
    // Has to stay alive until the read is finished; its destructor restores redirection for this
    // thread on return.
    RedirectionOff off;
    ReadVersionTexts(exe.path, description, publisher);
}

namespace {

void ReadVersionTexts(const std::wstring &path, std::wstring &description, std::wstring &publisher)
{
    // Cleared before the early returns, so an empty path or a file without version data cannot
    // leave texts of a previous item in the caller's strings.
    description.clear();
    publisher.clear();
    if (path.empty())
        return;
    CVersion version(path.c_str());
    if (!version.Read())
        return;
    version.GetFileDescription(description);
    version.GetCompanyName(publisher);
}

std::wstring ShortForm(const std::wstring &path)
{
    wchar_t buffer[CommandBufferChars];
    DWORD n = GetShortPathNameW(path.c_str(), buffer, CommandBufferChars);
    // On success n is the length without the terminator; for a buffer that is too small it is the
    // size needed, so n must be below the buffer size. On failure, such as a file that does not
    // exist, the path comes back unchanged and can still be compared.
    return n > 0 && n < CommandBufferChars ? std::wstring(buffer) : path;
}

std::wstring FileNameOf(const std::wstring &path)
{
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A string value's text; empty when missing.
std::wstring ReadText(CRegistry &key, const wchar_t *name)
{
    DWORD type = 0, size = 0;
    if (!key.QueryValue(name, type, nullptr, size) || size == 0)
        return L"";
    std::vector<BYTE> data(size + 2, 0);
    if (!key.QueryValue(name, type, data.data(), size))
        return L"";
    return reinterpret_cast<const wchar_t *>(data.data());
}

} // namespace

const std::vector<AutorunSource> &AutorunSourceTable()
{
    // Built on the first call and kept until the program ends, so references to the table and its
    // rows stay valid.
    static const std::vector<AutorunSource> table = BuildSourceTable();
    return table;
}

// Matches registry labels only; for a Startup or services label it returns false and leaves
// `place` untouched, which MoveEntry relies on to go on to its service branch.
bool FindRegistryPlace(const std::wstring &label, AutorunRegistryPlace &place)
{
    for (const RegistryRow &row : kRegistryRows)
        if (lstrcmpW(label.c_str(), row.label) == 0) {
            place = {row.realRoot, row.realKey, row.mirrorKey};
            return true;
        }
    return false;
}

// Gives the real key even for a disabled entry, whose value currently lies in the mirror.
// "Registry: HKLM Run" becomes HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Run; a
// label outside the table gives an empty string.
std::wstring RegistryPathOfLabel(const std::wstring &label)
{
    AutorunRegistryPlace place;
    if (!FindRegistryPlace(label, place))
        return L"";
    return std::wstring(place.realRoot == HKEY_CURRENT_USER ? L"HKEY_CURRENT_USER\\" : L"HKEY_LOCAL_MACHINE\\") +
           place.realKey;
}

bool IsStartupLabel(const std::wstring &label)
{
    return label == AutorunCurrentUserStartupLabel || label == AutorunAllUsersStartupLabel;
}

std::wstring AutorunShellFolder(int csidl)
{
    wchar_t path[MAX_PATH] = L"";
    // The call can succeed and still leave no path, so the text is tested too. Callers treat an
    // empty result as "no such folder" and must check it before appending anything.
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) || !*path)
        return L"";
    return path;
}

std::wstring StartupFolderOfLabel(const std::wstring &label, bool mirror)
{
    bool currentUser = label == AutorunCurrentUserStartupLabel;
    if (!currentUser && label != AutorunAllUsersStartupLabel)
        return L"";
    if (!mirror)
        return AutorunShellFolder(currentUser ? CSIDL_STARTUP : CSIDL_COMMON_STARTUP);
    std::wstring appData = AutorunShellFolder(CSIDL_APPDATA);
    if (appData.empty())
        return L"";
    return appData + (currentUser ? AutorunCurrentUserMirrorFolder : AutorunAllUsersMirrorFolder);
}

int AutorunStatusTextId(AutorunStatus status)
{
    switch (status) {
    case AutorunStatus::Running: return 456;
    case AutorunStatus::NotRunning: return 457;
    case AutorunStatus::NotValid: return 458;
    case AutorunStatus::Unknown: return 476;
    }
    // Reached only by a value outside the enumeration, which is then shown like Unknown.
    return 476;
}

void ProcessSnapshot::Take()
{
    // Emptied first, so a failed enumeration leaves no stale paths; IsRunning then answers false
    // for everything.
    m_paths.clear();
    DWORD major = 0, minor = 0;
    GetWindowsVersion(major, minor);
    // Windows versions with major number 5 do not know the limited query right, so they need the
    // two older ones. Later versions use the limited right because it opens more processes.
    DWORD access = major == 5 ? PROCESS_QUERY_INFORMATION | PROCESS_VM_READ : PROCESS_QUERY_LIMITED_INFORMATION;
    DWORD ids[1024];
    DWORD bytes = 0;
    if (!EnumProcesses(ids, sizeof(ids), &bytes))
        return;
    for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) {
        HANDLE process = OpenProcess(access, FALSE, ids[i]);
        // A process that cannot be opened is left out, so a registry entry or service running in
        // it is shown as not running.
        if (!process)
            continue;
        std::vector<wchar_t> image(CommandBufferChars, L'\0');
        DWORD n = GetProcessImageFileNameW(process, image.data(), (DWORD)CommandBufferChars);
        CloseHandle(process);
        std::wstring drivePath;
        // The image name comes in device form (\Device\HarddiskVolume...), which never equals a
        // path with a drive letter; an image that cannot be converted is dropped.
        if (n > 0 && DevicePathToDrivePath(image.data(), drivePath) && !drivePath.empty())
            m_paths.push_back(drivePath);
    }
}

bool ProcessSnapshot::IsRunning(const std::wstring &path) const
{
    // Both sides are brought to their short form, so C:\Program Files\... and its 8.3 spelling
    // count as the same file, and the comparison ignores case. This costs one short-name query per
    // running process on each call.
    std::wstring wanted = ShortForm(ExpandedOrSame(path));
    for (const std::wstring &running : m_paths)
        if (lstrcmpiW(ShortForm(running).c_str(), wanted.c_str()) == 0)
            return true;
    return false;
}

void AddRegistryEntries(std::vector<AutorunEntry> &out, const ProcessSnapshot &processes, HKEY root,
                        const wchar_t *keyPath, const std::wstring &label, bool enabled)
{
    CRegistry key(root);
    // A key that does not exist adds nothing and is no error; a mirror key may be absent until
    // MoveRunValue creates it.
    if (!key.Open(keyPath, KEY_READ))
        return;
    DWORD count = key.GetNumberOfValues();
    // Sized once for the longest value. With 10 bytes as the longest, capacity is 12 and the
    // buffer 14, so at least four zero bytes follow the data and the text ends even if it was
    // stored without a terminator or with an odd length.
    DWORD capacity = key.GetLongestValueDataLength() + 2;
    for (DWORD index = 0; index < count; ++index) {
        std::vector<BYTE> data(capacity + sizeof(wchar_t), 0);
        std::wstring name;
        // `size` goes in as the room available and comes back as the bytes read, so it is set anew
        // for each value, like the buffer.
        DWORD type = 0, size = capacity;
        if (!key.EnumerateValues(index, name, type, data.data(), size))
            continue;
        // Whatever its type, the data is read as UTF-16 text.
        const wchar_t *text = reinterpret_cast<const wchar_t *>(data.data());
        // Skips the key's unnamed default value and values whose text is blank.
        if (name.empty() || !HasNonBlankText(text))
            continue;
        AutorunEntry entry;
        entry.name = name;
        entry.launchPath.assign(text, wcsnlen(text, CommandBufferChars - 1));
        entry.location = label;
        entry.enabled = enabled;
        // Variables such as %ProgramFiles% are expanded for the lookup only; launchPath keeps the
        // command as it is stored.
        AutorunExecutable resolved = ResolveAutorunExecutable(ExpandedOrSame(entry.launchPath), AutorunView::Either);
        const std::wstring &exe = resolved.path;
        entry.status = exe.empty()                   ? AutorunStatus::NotValid
                       : processes.IsRunning(exe)    ? AutorunStatus::Running
                                                     : AutorunStatus::NotRunning;
        entry.iconPath = exe;
        ReadAutorunVersionTexts(resolved, entry.description, entry.publisher);
        out.push_back(entry);
    }
}

void AddStartupFolderEntries(std::vector<AutorunEntry> &out, const std::wstring &folder, const std::wstring &label,
                             bool enabled)
{
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    // Also the way out for a mirror folder that does not exist yet.
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!wcscmp(found.cFileName, L".") || !wcscmp(found.cFileName, L".."))
            continue;
        // Keeps out hidden files such as desktop.ini, which are not autostart items.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)
            continue;
        AddStartupFileEntry(out, folder + L"\\" + found.cFileName, label, enabled);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// Adds one file of a Startup or mirror folder. Two paths are kept apart: launchPath is what the
// user sees, `working` is where the file can be examined now. They differ only for a disabled item
// that is a plain file.
void AddStartupFileEntry(std::vector<AutorunEntry> &out, const std::wstring &path, const std::wstring &label,
                         bool enabled)
{
    AutorunEntry entry;
    entry.name = FileNameOf(path);
    entry.location = label;
    entry.enabled = enabled;
    std::wstring target;
    bool resolved = ResolveShortcutTarget(path.c_str(), target, 1000) && !target.empty();
    // A plain program or document, or a shortcut that cannot be resolved, stands for itself.
    if (!resolved)
        target = path;
    std::wstring working = target;
    entry.launchPath = target;
    // A disabled item that is not a shortcut: show where it returns to.
    bool inCurrentMirror = target.find(AutorunCurrentUserMirrorFolder) != std::wstring::npos;
    bool inAllUsersMirror = target.find(AutorunAllUsersMirrorFolder) != std::wstring::npos;
    if ((inCurrentMirror && label == AutorunCurrentUserStartupLabel) ||
        (inAllUsersMirror && label == AutorunAllUsersStartupLabel)) {
        std::wstring startup = StartupFolderOfLabel(label, false);
        if (!startup.empty()) {
            // For tool.exe in the mirror, launchPath shows the Startup folder's tool.exe, where
            // enabling would put it. The file is not there now, so the checks below use its mirror
            // path.
            entry.launchPath = startup + L"\\" + entry.name;
            working = path;
        }
    }
    std::wstring exe = ResolveAutorunExecutable(working, AutorunView::Either).path;
    // The order matters: a running item is Running even if it is no shortcut. After that an
    // unresolved item is Unknown, since a document or broken link says nothing about a program;
    // only a resolved target can be NotValid or NotRunning.
    if (FindProcessByPath(working.c_str(), FALSE))
        entry.status = AutorunStatus::Running;
    else if (!resolved)
        entry.status = AutorunStatus::Unknown;
    else
        entry.status = exe.empty() ? AutorunStatus::NotValid : AutorunStatus::NotRunning;
    entry.iconPath = exe;
    ReadVersionTexts(working, entry.description, entry.publisher);
    out.push_back(entry);
}

void AddServiceEntries(std::vector<AutorunEntry> &out, const ProcessSnapshot &processes,
                       const std::wstring &servicesLabel)
{
    CRegistry services(HKEY_LOCAL_MACHINE);
    // The 64-bit view is asked for here and for the subkeys, as SwitchServiceStart does, so that
    // listing and switching reach the same keys.
    if (!services.Open(AutorunServicesKey, KEY_READ | KEY_WOW64_64KEY))
        return;
    DWORD count = services.GetNumberOfSubkeys();
    for (DWORD index = 0; index < count; ++index) {
        std::wstring subkey, className;
        if (!services.EnumerateKeys(index, subkey, className))
            continue;
        // Listing never changes anything: a key that denies reading is shown
        // as such, its owner and permissions left as they are.
        CRegistry key(HKEY_LOCAL_MACHINE);
        if (!key.Open((std::wstring(AutorunServicesKey) + L"\\" + subkey).c_str(), KEY_READ | KEY_WOW64_64KEY)) {
            // Type and Start cannot be read, so the filters below do not apply and the key is
            // listed whatever it describes. Its subkey name stands in for the display name.
            AutorunEntry unreadable;
            unreadable.name = subkey;
            unreadable.description = AutorunUnreadableServiceText;
            unreadable.unreadable = true;
            unreadable.status = AutorunStatus::Unknown;
            unreadable.location = servicesLabel;
            unreadable.serviceKey = subkey;
            unreadable.isService = true;
            out.push_back(unreadable);
            continue;
        }
        DWORD type = 0, start = 0, wow64 = 0;
        key.GetDoubleWordValue(L"Type", type);
        // A missing Type leaves the variable at 0, which is skipped here like other types.
        if (type != 16 && type != 272)
            continue;
        key.GetDoubleWordValue(L"Start", start);
        // Only automatic (2) and disabled (4) services are listed, the two states between which
        // MoveEntry switches. A service disabled by other means therefore appears as well, and
        // enabling it makes it automatic.
        if (start != 2 && start != 4)
            continue;
        std::wstring displayName = ReadText(key, L"DisplayName");
        std::wstring imagePath = ReadText(key, L"ImagePath");
        if (!HasNonBlankText(displayName.c_str()) || !HasNonBlankText(imagePath.c_str()))
            continue;
        std::wstring description = ReadText(key, L"Description");
        key.GetDoubleWordValue(L"WOW64", wow64);
        if (wow64 != 0)
            for (size_t at = imagePath.find(L"system32"); at != std::wstring::npos;
                 at = imagePath.find(L"system32", at + 8))
                imagePath.replace(at, 8, L"SysWOW64");
        // A 64-bit service's image is found without redirection, as the
        // service manager finds it; a WOW64 one's path was turned to SysWOW64.
        AutorunExecutable resolved = ResolveAutorunExecutable(
            ExpandedOrSame(imagePath), wow64 != 0 ? AutorunView::Either : AutorunView::Native64);
        const std::wstring &exe = resolved.path;
        std::wstring fileDescription, company;
        ReadAutorunVersionTexts(resolved, fileDescription, company);
        // Services whose file names Microsoft as its company are left out. The test needs the
        // version texts, so it comes after resolving; a service whose file is not found has an
        // empty company and stays in the list as NotValid.
        if (company.find(L"Microsoft") != std::wstring::npos)
            continue;
        AutorunEntry entry;
        entry.name = displayName;
        entry.launchPath = imagePath;
        // The registry's own description wins; the file's description fills in only when that one
        // is empty.
        entry.description = description.empty() ? fileDescription : description;
        entry.publisher = company;
        entry.status = exe.empty()                ? AutorunStatus::NotValid
                       : processes.IsRunning(exe) ? AutorunStatus::Running
                                                  : AutorunStatus::NotRunning;
        entry.location = servicesLabel;
        entry.enabled = start == 2;
        // The subkey name, not the display name, is what SwitchServiceStart appends to the
        // services key.
        entry.serviceKey = subkey;
        entry.iconPath = exe;
        entry.isService = true;
        out.push_back(entry);
    }
}

std::vector<AutorunEntry> ListAutorunEntries(const ProcessSnapshot &processes, const std::wstring &servicesLabel)
{
    std::vector<AutorunEntry> entries;
    for (const AutorunSource &source : AutorunSourceTable()) {
        switch (source.kind) {
        case AutorunSourceKind::Registry:
            AddRegistryEntries(entries, processes, source.root, source.keyPath, source.label, source.enabled);
            break;
        case AutorunSourceKind::Folder: {
            std::wstring folder = AutorunShellFolder(source.folderCsidl);
            // Leaves the switch, not the loop, so the other sources are still read. Going on with
            // an empty folder would make the search pattern point at a drive's root.
            if (folder.empty())
                break;
            // Set only for the mirror rows; a real Startup folder is used as the shell returns it.
            if (source.subFolder)
                folder += source.subFolder;
            AddStartupFolderEntries(entries, folder, source.label, source.enabled);
            break;
        }
        case AutorunSourceKind::Services:
            AddServiceEntries(entries, processes, servicesLabel);
            break;
        }
    }
    return entries;
}
