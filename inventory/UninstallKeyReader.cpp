// The two readers of one program key (full and quick) and the install time.
#include "inventory/InstalledPrograms.h"

#include "core/CRegistry.h"
#include "core/FilesAndFolders.h"
#include "core/ProgramBitness.h"
#include "core/ProgramFolderTest.h"
#include "core/SystemServices.h"
#include "core/TextUtils.h"
#include "inventory/InventoryMessages.h"
#include "inventory/InventorySettings.h"
#include "inventory/ProgramFolderGuess.h"
#include "inventory/ProgramIcons.h"
#include "inventory/ProgramSizes.h"

#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <memory>

namespace {

// Counted with the terminator: a text of 4095 characters still fits, one of 4096 does not.
const size_t ExpandChars = 4096;
// 2^40. A larger size is still stored as a number in the record but gets no size text.
const ULONGLONG LargestShownSize = 1ULL << 40;

// What decides whether a key is listed at all: read before anything is stored.
struct KeyIdentity
{
    // Never blank once ReadKeyIdentity has returned true, since a blank one is either rejected or
    // replaced by an MsiExec command.
    std::wstring uninstallCommand;
    std::wstring displayName;
    std::wstring version;
    BOOL systemComponent = FALSE; // the SystemComponent value is 1
    bool browserRuntime = false;  // listed as a system component regardless
};

bool IsBrowserRuntime(const std::wstring& displayName)
{
    // The whole name must match, ignoring case: "microsoft edge" counts, "Microsoft Edge Beta"
    // does not.
    return _wcsicmp(displayName.c_str(), L"Microsoft Edge") == 0 ||
           _wcsicmp(displayName.c_str(), L"Microsoft Edge WebView2 Runtime") == 0;
}

// The filters shared by both readers. false: the key is not a program to list.
bool ReadKeyIdentity(CRegistry& reg, const std::wstring& keyName, BOOL windowsInstaller, KeyIdentity& id)
{
    bool read = reg.GetStringValue(L"UninstallString", id.uninstallCommand) != FALSE;
    // Asked only when UninstallString is absent. An UninstallString that exists but is blank does
    // not lead here.
    if (!read)
        read = reg.GetStringValue(L"UninstallTWestAnsiStrng", id.uninstallCommand) != FALSE;
    if (!read || !HasNonBlankText(id.uninstallCommand.c_str())) {
        if (!windowsInstaller)
            return false;
        // An installer product can be removed by its product code, which is its key name: key
        // {GUID} gives "MsiExec.exe /X{GUID}".
        id.uninstallCommand += L"MsiExec.exe /X" + keyName;
    }
    // A missing DisplayName drops the key, while one that is present but blank may still be
    // replaced by the key name below.
    if (!reg.GetStringValue(L"DisplayName", id.displayName))
        return false;
    id.browserRuntime = IsBrowserRuntime(id.displayName);
    reg.GetStringValue(L"DisplayVersion", id.version);
    if (!id.displayName.empty() && id.displayName[0] == L'{')
        return false;
    // A blank name under the key "MyTool" is listed as "MyTool". Under a key that starts with a
    // brace it is dropped, because the key name would only give the kind of name rejected just
    // above.
    if (!HasNonBlankText(id.displayName.c_str())) {
        if (windowsInstaller || (!keyName.empty() && keyName[0] == L'{'))
            return false;
        id.displayName = keyName;
    }
    DWORD component = 0;
    // Only the exact value 1 counts; a missing value or any other number leaves the flag off.
    id.systemComponent = reg.GetDoubleWordValue(L"SystemComponent", component) && component == 1;
    return true;
}

bool ExistsOnDisk(const std::wstring& path)
{
    // Folders pass as well as files, since the attributes themselves are not looked at.
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring ExpandVariables(const std::wstring& text)
{
    // Without a reference the expansion is the text itself (up to its first
    // terminator): no buffer of 4096 characters for each of the many paths.
    if (!wcschr(text.c_str(), L'%')) {
        const size_t length = wcslen(text.c_str());
        // A text too long for the limit is returned whole; a shorter one is cut at its first
        // terminator, as an expansion would do.
        return length + 1 > ExpandChars ? text : text.substr(0, length);
    }
    return ExpandedOrSame(text);
}

void ToBackslashes(std::wstring& path)
{
    std::replace(path.begin(), path.end(), L'/', L'\\');
}

// The first existing file named in the uninstall command, unless it is an
// installer's "...ctor.dll".
std::wstring ProgramFileOf(const std::wstring& uninstallCommand)
{
    std::wstring file;
    if (!FindExistingFilePathInText(uninstallCommand.c_str(), file))
        return std::wstring();
    // The length test must come first, because the comparison starts 8 characters before the end.
    if (file.size() >= 8 && _wcsicmp(file.c_str() + file.size() - 8, L"ctor.dll") == 0)
        return std::wstring();
    return file;
}

void ReadIcon(CRegistry& reg, const std::wstring& keyName, const std::wstring& packedCode, BOOL windowsInstaller,
              const std::wstring& programFile, REGSAM viewFlag, std::wstring& path, int& index)
{
    // The sources are tried in order: the installer's product icon, then DisplayIcon or, without
    // that value, the program file, and last the ARP cache. Each later step runs only if the path
    // so far does not exist. The last source is not tested, so the resulting path may still name
    // no file.
    path.clear();
    index = 0;
    if (windowsInstaller && !packedCode.empty() && FindMsiProductIcon(packedCode, path, index, viewFlag))
        path = ExpandVariables(path);
    if (!ExistsOnDisk(path)) {
        std::wstring displayIcon;
        if (reg.GetStringValue(L"DisplayIcon", displayIcon))
            ParseIconLocation(displayIcon, path, index);
        else
            path = programFile;
    }
    // PathUnquoteSpacesW edits the buffer in place and is meant for paths below MAX_PATH, so
    // longer ones keep their quotes.
    if (!path.empty() && path.size() < MAX_PATH) {
        PathUnquoteSpacesW(&path[0]);
        // The call moves the terminator but not the string's own length, which has to be brought
        // back in line before the path is compared or extended.
        path.resize(wcslen(path.c_str()));
    }
    // Paths such as "%SystemRoot%\...\x.dll" are tested as expanded, so an
    // existing icon keeps its index.
    std::wstring expanded = ExpandVariables(path);
    if (!ExistsOnDisk(expanded)) {
        ReadArpCacheExePath(keyName, path, viewFlag);
        // The index belonged to the file that was just given up, so the new file starts with its
        // first icon.
        index = 0;
        expanded = ExpandVariables(path);
    }
    path = expanded;
    ToBackslashes(path);
}

// InstallLocation, as a folder that may stand for an installed program.
std::wstring ReadInstallFolder(CRegistry& reg)
{
    std::wstring folder;
    if (!reg.GetStringValue(L"InstallLocation", folder) || folder.empty())
        return std::wstring();
    // The value may name a file instead of a folder; then the folder holding it is used.
    if (FileExistsLong(folder.c_str()))
        folder = FolderOf(folder);
    // An implausible folder is treated like a missing one, which lets the full reader fall back to
    // a guess by name.
    if (!folder.empty() && !IsPlausibleInstallFolder(folder.c_str()))
        folder.clear();
    return folder;
}

bool LastWriteOfFolder(std::wstring folder, FILETIME& time)
{
    // FindFirstFileW fails on a path with a trailing backslash, so "C:\Tools\App\" is looked up as
    // "C:\Tools\App". The parameter is a copy, so the caller's path is unchanged.
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW(folder.c_str(), &fd);
    // time is left as the caller set it.
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    time = fd.ftLastWriteTime;
    return true;
}

// yyyymmdd as a local calendar date, converted to UTC. false when the text is
// no valid, plausible date.
bool InstallDateToUtc(const std::wstring& text, FILETIME& time)
{
    // The day is taken from the last two characters, so fewer than two cannot be cut.
    if (text.size() < 2)
        return false;
    SYSTEMTIME local = {};
    // "20240315" gives 2024, 03 and 15. Text without digits in a place gives 0 there, and a
    // seven-character "2024315" reads month 31; both are refused by the tests below.
    local.wYear = static_cast<WORD>(_wtoi(text.substr(0, 4).c_str()));
    local.wMonth = static_cast<WORD>(text.size() > 4 ? _wtoi(text.substr(4, 2).c_str()) : 0);
    local.wDay = static_cast<WORD>(_wtoi(text.substr(text.size() - 2).c_str()));
    FILETIME check;
    // The conversion serves as a calendar check: it refuses days that do not exist, such as
    // 20240230. Its result is not used.
    if (!IsPlausibleSystemTime(local) || !SystemTimeToFileTime(&local, &check))
        return false;
    // The date is the installing user's calendar day: midnight local time,
    // so that it shows as the same day in this time zone.
    SYSTEMTIME utc;
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc))
        return false;
    return SystemTimeToFileTime(&utc, &time) != FALSE;
}

// Fills both forms from one reading of the clock, so the stored time and the date text made from
// it agree.
void CurrentTime(SYSTEMTIME& st, FILETIME& ft)
{
    GetSystemTime(&st);
    SystemTimeToFileTime(&st, &ft);
}

void AppendAndNotify(HWND window, InstalledProgramList& list, CInstalledAppData* record, DWORD viewType)
{
    // The record joins the list before the window hears of it, so a handler that looks in the list
    // finds it there.
    list.push_back(record);
    // Gives up the rest of the time slice to another thread that is ready to run.
    Sleep(0);
    // SendMessageW returns only after the window has handled the record, so loading moves at the
    // window's pace. View type 2 is told of a grid row, every other type of a list item.
    if (window)
        SendMessageW(window, viewType == 2 ? UM_ADD_GRID_ROW : UM_ADD_LIST_ITEM, 0,
                     reinterpret_cast<LPARAM>(record));
}

bool IsFromUserData(const std::wstring& keyPath)
{
    // The search is case-sensitive, so the key path must be spelled exactly like this to be
    // recognised.
    return keyPath.find(L"\\Installer\\UserData\\") != std::wstring::npos;
}

std::wstring RootNameOf(CRegistry& reg)
{
    std::wstring name;
    reg.GetRootName(name);
    return name;
}

// A new record named by its key, with the identity read from the key.
std::unique_ptr<CInstalledAppData> NewRecord(CRegistry& reg, const std::wstring& keyPath, const std::wstring& keyName,
                                             const KeyIdentity& id)
{
    // Held by a unique_ptr until it enters the list, so an exception while the fields are being
    // read does not leak it.
    auto record = std::make_unique<CInstalledAppData>();
    record->m_strKeyName = keyName;
    record->m_strRootName = RootNameOf(reg);
    record->m_strKeyPath = keyPath;
    record->m_strDisplayName = id.displayName;
    record->m_strUninstallString = id.uninstallCommand;
    return record;
}

BOOL RecordIs64Bit(CRegistry& reg, const KeyIdentity& id, REGSAM viewFlag)
{
    // Stays empty when the key has no DisplayIcon; the root, the registry view and the uninstall
    // command are passed on as well.
    std::wstring displayIcon;
    reg.GetStringValue(L"DisplayIcon", displayIcon);
    return IsUninstallKeyProgram64Bit(RootNameOf(reg), viewFlag, displayIcon, id.uninstallCommand);
}

} // namespace

// With useRegInstallDate off, the key's write time counts. With it on, a valid installDate wins,
// an invalid one falls back to the key's write time, and a null one means the folder's last write
// time, if there is a folder. An implausible outcome is replaced by the current time. time is UTC,
// dateText is local.
void ComputeInstallTime(BOOL useRegInstallDate, const std::wstring* installDate, const std::wstring& installFolder,
                        const FILETIME& keyWriteTime, FILETIME& time, std::wstring& dateText)
{
    time = keyWriteTime;
    if (useRegInstallDate) {
        if (installDate) {
            if (!InstallDateToUtc(*installDate, time))
                time = keyWriteTime;
        } else if (!installFolder.empty()) {
            // If the folder cannot be read, this zero time remains and goes to the plausibility
            // test below; the key's write time is not restored.
            time = FILETIME{0, 0};
            LastWriteOfFolder(installFolder, time);
        }
    }
    SYSTEMTIME utc;
    if (!FileTimeToSystemTime(&time, &utc) || !IsPlausibleSystemTime(utc))
        CurrentTime(utc, time);
    SYSTEMTIME local;
    // Tested again after the conversion, since the text is made from the local time. Both outputs
    // are then reset together.
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) || !IsPlausibleSystemTime(local)) {
        CurrentTime(utc, time);
        SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    }
    wchar_t text[MAX_PATH];
    // The order is fixed and does not follow the user's regional format: 15 March 2024 gives
    // "15.03.2024".
    swprintf(text, MAX_PATH, L"%02d.%02d.%d", local.wDay, local.wMonth, local.wYear);
    dateText = text;
}

ReaderSettings ReadReaderSettings()
{
    // A caller with many keys can read these once and pass the same copy to ReadOpenUninstallKey
    // for each key.
    ReaderSettings settings;
    settings.fastLoadMode = ReadUninstallerSetting(L"FastLoadMode");
    settings.useRegInstallDate = ReadUninstallerSetting(L"Use Reg Install Date");
    settings.viewType = ReadUninstallerSetting(L"ViewType");
    return settings;
}

BOOL ReadUninstallKey(HWND window, HKEY root, const std::wstring& keyPath, const std::wstring& packedCode,
                      const std::wstring& keyName, BOOL windowsInstaller, InstalledProgramList& list,
                      REGSAM viewFlag)
{
    const ReaderSettings settings = ReadReaderSettings();
    CRegistry reg(root);
    // viewFlag picks the 32-bit or 64-bit registry view and is handed on, so that the icon and
    // size lookups use the same view as this key.
    if (!reg.Open(keyPath.c_str(), KEY_READ | viewFlag))
        return FALSE;
    return ReadOpenUninstallKey(window, reg, keyPath, packedCode, keyName, windowsInstaller, list, viewFlag,
                                settings);
}

// FALSE means the key is no program to list. TRUE is also returned for a duplicate, so it does not
// prove that a record was added.
BOOL ReadOpenUninstallKey(HWND window, CRegistry& reg, const std::wstring& keyPath, const std::wstring& packedCode,
                          const std::wstring& keyName, BOOL windowsInstaller, InstalledProgramList& list,
                          REGSAM viewFlag, const ReaderSettings& settings)
{
    const DWORD fastLoad = settings.fastLoadMode;
    const BOOL fromUserData = IsFromUserData(keyPath);
    KeyIdentity id;
    if (!ReadKeyIdentity(reg, keyName, windowsInstaller, id))
        return FALSE;
    // Needed before the record exists, because the duplicate test takes the bitness into account.
    const BOOL is64Bit = RecordIs64Bit(reg, id, viewFlag);
    if (IsDuplicateProgram(id.displayName, list, id.version, id.systemComponent, is64Bit, fromUserData, window,
                           id.uninstallCommand))
        return TRUE;

    auto record = NewRecord(reg, keyPath, keyName, id);

    std::wstring programFile = ProgramFileOf(id.uninstallCommand);
    // Any value but 0 skips the icon and, further down, the folder guess; the icon path then stays
    // empty.
    if (fastLoad == 0)
        ReadIcon(reg, keyName, packedCode, windowsInstaller, programFile, viewFlag, record->m_strIconPath,
                 record->m_nIconIndex);
    record->m_strVersion = id.version;

    const std::wstring registryFolder = ReadInstallFolder(reg);
    std::wstring guessedIcon, guessedFolder;
    BOOL exactGuess = FALSE;
    // The guess by name is made only when the registry left a gap, and it may fill the icon even
    // if its folder is not used.
    if (fastLoad == 0 && (registryFolder.empty() || record->m_strIconPath.empty())) {
        FindProgramFolderByName(id.displayName, guessedIcon, guessedFolder, exactGuess);
        if (record->m_strIconPath.empty() && !guessedIcon.empty())
            record->m_strIconPath = guessedIcon;
    }
    // The registry's folder wins over any guess. When there is neither a registry folder nor an
    // exact guess, this stores an empty location.
    if (!registryFolder.empty() || guessedFolder.empty() || !exactGuess) {
        record->m_strInstallLocation = registryFolder;
    } else if (IsProgramFolderScannable(guessedFolder.c_str())) {
        record->m_strInstallLocation = guessedFolder;
    } else {
        // A guess that is refused as the location must not be used for the size either.
        guessedFolder.clear();
    }
    ToBackslashes(record->m_strInstallLocation);
    // Only an exact guess may stand for the program's folder size.
    if (!exactGuess)
        guessedFolder.clear();

    // A browser's web app: its uninstaller is the browser, whose folder is not
    // the app's.
    if (id.uninstallCommand.find(L"--uninstall-app-id=") != std::wstring::npos &&
        id.uninstallCommand.find(L"--profile-") != std::wstring::npos) {
        // With both cleared, the size lookup has no path that would lead it to the browser's own
        // files.
        programFile.clear();
        guessedFolder.clear();
    }

    ULONGLONG size = 0;
    GetProgramSize(reg, keyName, programFile, guessedFolder, size, viewFlag, fastLoad);
    record->m_nSize = size;
    if (size >= 1 && size <= LargestShownSize) {
        wchar_t text[64];
        record->m_strSize = FormatSizeMB(text, size);
    }

    FILETIME keyWriteTime;
    reg.GetLastWriteTime(keyWriteTime);
    std::wstring installDate;
    // A null pointer and a bad text mean different things to ComputeInstallTime: without the value
    // the folder's time is used, with an unreadable one the key's write time.
    const bool hasInstallDate =
        settings.useRegInstallDate != 0 && reg.GetStringValue(L"InstallDate", installDate) != FALSE;
    // Must follow the choice of the install location, which it may read the time from.
    ComputeInstallTime(settings.useRegInstallDate != 0, hasInstallDate ? &installDate : nullptr,
                       record->m_strInstallLocation, keyWriteTime, record->m_ftInstallTime,
                       record->m_strInstallDate);

    reg.GetStringValue(L"Publisher", record->m_strPublisher);
    reg.GetStringValue(L"HelpLink", record->m_strHelpLink);
    reg.GetStringValue(L"Comments", record->m_strComments);
    std::wstring parent;
    // A non-empty ParentKeyName marks the entry as an update belonging to another program.
    record->m_bSystemUpdate = reg.GetStringValue(L"ParentKeyName", parent) && !parent.empty();
    // The duplicate test above saw the plain registry flag; the browser exception applies only to
    // the stored record.
    record->m_bSystemComponent = id.browserRuntime || id.systemComponent;
    record->m_b64Bit = is64Bit;
    record->m_bWindowsInstaller = windowsInstaller ? TRUE : FALSE;

    // After release() nothing here frees the record; it lives on through the pointer in the list.
    AppendAndNotify(window, list, record.release(), settings.viewType);
    return TRUE;
}

BOOL ReadUninstallKeyQuick(HKEY root, const std::wstring& keyPath, const std::wstring& keyName,
                           BOOL windowsInstaller, InstalledProgramList& list, REGSAM viewFlag)
{
    CRegistry reg(root);
    if (!reg.Open(keyPath.c_str(), KEY_READ | viewFlag))
        return FALSE;
    return ReadOpenUninstallKeyQuick(reg, keyPath, keyName, windowsInstaller, list, viewFlag);
}

// Applies the same identity, bitness and duplicate tests as the full reader, then stores only what
// the key itself gives. Icon, size, date and publisher stay unset, and no window is told.
BOOL ReadOpenUninstallKeyQuick(CRegistry& reg, const std::wstring& keyPath, const std::wstring& keyName,
                               BOOL windowsInstaller, InstalledProgramList& list, REGSAM viewFlag)
{
    KeyIdentity id;
    if (!ReadKeyIdentity(reg, keyName, windowsInstaller, id))
        return FALSE;
    const BOOL is64Bit = RecordIs64Bit(reg, id, viewFlag);
    if (IsDuplicateProgram(id.displayName, list, id.version, id.systemComponent, is64Bit, IsFromUserData(keyPath),
                           nullptr, id.uninstallCommand))
        return TRUE;
    auto record = NewRecord(reg, keyPath, keyName, id);
    record->m_strVersion = id.version;
    record->m_strInstallLocation = ReadInstallFolder(reg);
    // Unlike in the full reader, the browser names are not forced to count as system components
    // here.
    record->m_bSystemComponent = id.systemComponent;
    record->m_b64Bit = is64Bit;
    record->m_bWindowsInstaller = windowsInstaller ? TRUE : FALSE;
    list.push_back(record.release());
    return TRUE;
}
