#include "helper/Sources/InstalledApps.h"

#include <objbase.h>

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cwctype>

#include "core/FilesAndFolders.h"
#include "core/LogFile.h"
#include "core/ProgramBitness.h"
#include "core/ProgramFolderTest.h"
#include "core/SystemServices.h"
#include "core/TextUtils.h"
#include "core/WindowsVersion.h"
#include "scanner/HelperUtils.h"

namespace {

const wchar_t kSource[] = L"UtilsHelper";
const wchar_t kUninstallPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const wchar_t kUserDataPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\";

// The kernel's name of an open key ("\\REGISTRY\\MACHINE\\SOFTWARE\\WOW6432Node\\..."):
// it tells whether two views of a path lead to one key. Empty when unknown.
std::wstring KernelKeyName(HKEY key)
{
    using QueryKey = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    static const QueryKey query =
        reinterpret_cast<QueryKey>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryKey")));
    constexpr int kKeyNameInformation = 3;
    if (!query || !key)
        return std::wstring();
    std::vector<BYTE> buffer(4096);
    ULONG size = 0;
    if (query(key, kKeyNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &size) != 0)
        return std::wstring();
    ULONG length = 0;
    memcpy(&length, buffer.data(), sizeof(length));
    length = std::min<ULONG>(length, static_cast<ULONG>(buffer.size() - sizeof(ULONG)));
    return LowerCase(std::wstring(reinterpret_cast<const wchar_t*>(buffer.data() + sizeof(ULONG)), length / 2));
}

std::wstring Trim(const std::wstring& text)
{
    size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos)
        return std::wstring();
    size_t last = text.find_last_not_of(L" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool IsFileTimeZero(const FILETIME& t)
{
    return t.dwLowDateTime == 0 && t.dwHighDateTime == 0;
}

bool SameFileTime(const FILETIME& a, const FILETIME& b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

std::wstring ReadString(CRegistry& key, LPCWSTR name)
{
    std::wstring value;
    if (!key.GetStringValue(name, value))
        value.clear();
    return value;
}

bool HasValue(CRegistry& key, LPCWSTR name)
{
    DWORD type = 0;
    DWORD size = 0;
    return key.QueryValue(name, type, nullptr, size) != FALSE;
}

// One read for both questions: is the value there, and its text. A value
// too long for the text buffer is there, with no text, as HasValue and
// ReadString would say.
bool ReadPresentString(CRegistry& key, LPCWSTR name, std::wstring& out)
{
    if (key.GetStringValue(name, out))
        return true;
    out.clear();
    return key.GetErrorCode() == ERROR_MORE_DATA;
}

// The uninstall command of an entry (the misspelt name some setups write
// stands in when the right one is missing).
std::wstring ReadUninstallCommand(CRegistry& key)
{
    std::wstring command;
    if (!ReadPresentString(key, L"UninstallString", command))
        ReadPresentString(key, L"UninstallTWestAnsiStrng", command);
    return command;
}

std::wstring ExpandVariables(const std::wstring& text)
{
    wchar_t buffer[4096] = {};
    DWORD n = ExpandEnvironmentStringsW(text.c_str(), buffer, 4096);
    return n > 0 && n <= 4096 ? std::wstring(buffer) : text;
}

void SlashesToBackslashes(std::wstring& text)
{
    for (wchar_t& c : text)
        if (c == L'/')
            c = L'\\';
}

void SplitIconText(const std::wstring& text, std::wstring& file, int& index, bool resetIndex)
{
    size_t comma = text.find(L',');
    if (comma == std::wstring::npos)
    {
        file = text;
        if (resetIndex)
            index = 0;
        return;
    }
    file = text.substr(0, comma);
    index = _wtoi(text.c_str() + comma + 1);
}

std::wstring Unquote(const std::wstring& text)
{
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"')
        return text.substr(1, text.size() - 2);
    return text;
}

// Local calendar seconds since 1970 of a key's last-write time; 0 when invalid.
long long KeyStamp(const FILETIME& lastWrite)
{
    if (IsFileTimeZero(lastWrite))
        return 0;
    FILETIME local = {};
    if (!FileTimeToLocalFileTime(&lastWrite, &local))
        return 0;
    ULARGE_INTEGER v;
    v.LowPart = local.dwLowDateTime;
    v.HighPart = local.dwHighDateTime;
    const ULONGLONG epoch = 116444736000000000ULL;
    if (v.QuadPart < epoch)
        return 0;
    return static_cast<long long>((v.QuadPart - epoch) / 10000000ULL);
}

std::wstring ArpCacheIconFile(const std::wstring& keyName);

// The icon of a record from what its entry said: the Installer product's
// icon, the DisplayIcon value or the uninstall command's file, the ARP
// cache's; each looked for on disk.
void ResolveIcon(HelperAppRecord& r)
{
    const std::wstring& packedCode = r.PackedCode;
    const REGSAM view = r.m_b64Bit ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    std::wstring iconFile;
    int iconIndex = 0;
    if (r.m_bWindowsInstaller && !packedCode.empty())
    {
        if (ReadProductIconValue(HKEY_CLASSES_ROOT, L"Installer\\Products\\" + packedCode, iconFile, iconIndex,
                                 KEY_READ | view) ||
            ReadProductIconValue(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Installer\\Products\\" + packedCode,
                                 iconFile, iconIndex, KEY_READ | view))
            iconFile = ExpandVariables(iconFile);
    }
    if (iconFile.empty() || !PathExistsLong(iconFile.c_str()))
    {
        if (r.HasDisplayIcon)
            SplitIconText(r.DisplayIconText, iconFile, iconIndex, false);
        else
        {
            ExtractExistingPathFromCommand(r.m_strUninstallString.c_str(), iconFile);
            if (iconFile.size() >= 8 && _wcsicmp(iconFile.c_str() + iconFile.size() - 8, L"ctor.dll") == 0)
                iconFile.clear();
        }
        iconFile = Unquote(iconFile);
    }
    if (iconFile.empty() || !PathExistsLong(iconFile.c_str()))
    {
        iconFile = ArpCacheIconFile(r.m_strKeyName);
        iconIndex = 0;
    }
    iconFile = ExpandVariables(iconFile);
    SlashesToBackslashes(iconFile);
    r.m_strIconPath = iconFile;
    r.m_nIconIndex = iconIndex;
}

std::wstring ParentFolder(const std::wstring& path)
{
    size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool EndsWithNoCase(const std::wstring& text, const wchar_t* tail)
{
    const size_t n = wcslen(tail);
    return text.size() >= n && _wcsicmp(text.c_str() + text.size() - n, tail) == 0;
}

bool MatchesVariant(const std::vector<std::wstring>& variants, const std::wstring& name)
{
    for (const std::wstring& v : variants)
        if (_wcsicmp(v.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

// Each directory entry other than "." and "..", reparse points passed over.
template <class Visit> void ListFolder(const std::wstring& folder, Visit visit)
{
    WIN32_FIND_DATAW data = {};
    HANDLE find = FindFirstFileW((folder + L"\\*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do
    {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            continue;
        if (!wcscmp(data.cFileName, L".") || !wcscmp(data.cFileName, L".."))
            continue;
        if (!visit(data))
            break;
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

std::wstring ShortcutTarget(const std::wstring& shortcut)
{
    std::wstring target;
    if (!ResolveShortcutTarget(shortcut.c_str(), target, 1000))
        target.clear();
    return target;
}

} // namespace

void FindNamedProgramEntry(const std::vector<std::wstring>& variants, const std::wstring& folder, bool descend,
                           bool shortcuts, std::wstring& found, BOOL& exact)
{
    ListFolder(folder, [&](const WIN32_FIND_DATAW& entry) {
        const std::wstring name = entry.cFileName;
        const std::wstring full = folder + L"\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        {
            if (MatchesVariant(variants, name))
            {
                found = full;
                exact = 1;
            }
            else if (descend)
                FindNamedProgramEntry(variants, full, false, true, found, exact);
        }
        else if (shortcuts && EndsWithNoCase(name, L".lnk") && MatchesVariant(variants, name.substr(0, name.size() - 4)))
        {
            found = full;
            const std::wstring target = ShortcutTarget(full);
            if (!target.empty() && PathExistsLong(target.c_str()) && EndsWithNoCase(target, L".exe"))
                exact = 1;
            else
                found.clear();
        }
        return found.empty();
    });
}

void FindLargestExecutable(const std::wstring& folder, std::wstring& path, ULONGLONG& size)
{
    ListFolder(folder, [&](const WIN32_FIND_DATAW& entry) {
        const std::wstring full = folder + L"\\" + entry.cFileName;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            FindLargestExecutable(full, path, size);
        else if (EndsWithNoCase(full, L".exe"))
        {
            const ULONGLONG bytes = GetFileSizeLongPath(full.c_str());
            if (bytes > size)
            {
                size = bytes;
                path = full;
            }
        }
        return true;
    });
}

void FindLargestShortcutExe(const std::wstring& folder, std::wstring& path, ULONGLONG& size)
{
    ListFolder(folder, [&](const WIN32_FIND_DATAW& entry) {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            return true;
        const std::wstring target = ShortcutTarget(folder + L"\\" + entry.cFileName);
        if (!target.empty() && PathFileExistsW(target.c_str()) && EndsWithNoCase(target, L".exe"))
        {
            const ULONGLONG bytes = GetFileSizeLongPath(target.c_str());
            if (bytes > size)
            {
                size = bytes;
                path = target;
            }
        }
        return true;
    });
}

BOOL FolderOfIconFile(const std::wstring& iconFile, std::wstring& folder)
{
    if (iconFile.empty() || IsDirectoryLong(iconFile.c_str()) || !FileExistsLong(iconFile.c_str()))
        return FALSE;
    size_t slash = iconFile.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash <= 5)
        return FALSE;
    const std::wstring parent = iconFile.substr(0, slash);
    if (!IsDirectoryLong(parent.c_str()) || !IsProgramFolderScannable(parent.c_str()))
        return FALSE;
    folder = parent;
    return TRUE;
}

void GuessProgramLocation(const std::wstring& displayName, std::wstring& exe, const std::wstring&,
                          std::wstring& folder, BOOL& usable, BOOL is64, BOOL, const std::wstring& iconFile)
{
    if (IsAntamediaHotspotName(displayName))
    {
        usable = 0;
        return;
    }
    std::vector<std::wstring> variants = {displayName};
    std::wstring withoutVersion;
    if (StripTrailingVersion(displayName, withoutVersion))
        variants.push_back(withoutVersion);
    std::wstring withoutBitness;
    if (StripBitnessWords(withoutVersion.empty() ? displayName : withoutVersion, withoutBitness))
        variants.push_back(withoutBitness);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const struct
    {
        int csidl;
        bool startMenu;
    } sources[] = {{CSIDL_PROGRAM_FILES, false},
                   {CSIDL_PROGRAM_FILESX86, false},
                   {CSIDL_COMMON_PROGRAMS, true},
                   {CSIDL_PROGRAMS, true}};
    bool searched = false;
    for (const auto& source : sources)
    {
        wchar_t shellFolder[MAX_PATH] = {};
        if (!GetShellFolderPath(source.csidl, shellFolder))
            continue;
        std::wstring found;
        FindNamedProgramEntry(variants, shellFolder, source.startMenu, source.startMenu, found, usable);
        if (found.empty())
            continue;
        searched = true;
        ULONGLONG size = 0;
        if (EndsWithNoCase(found, L".lnk"))
        {
            exe = ShortcutTarget(found);
            const std::wstring parent = ParentFolder(exe);
            if (!parent.empty())
                folder = parent;
        }
        else if (!source.startMenu)
        {
            folder = found;
            FindLargestExecutable(found, exe, size);
        }
        else
        {
            FindLargestShortcutExe(found, exe, size);
            std::wstring top;
            wchar_t programFiles[MAX_PATH] = {};
            const bool known = GetShellFolderPath(is64 ? CSIDL_PROGRAM_FILESX86 : CSIDL_PROGRAM_FILES, programFiles);
            if (!exe.empty() && !(known && GetTopTwoPathLevels(exe.c_str(), top) &&
                                  _wcsicmp(top.c_str(), programFiles) == 0))
                folder = ParentFolder(exe);
        }
        break;
    }
    if (!searched)
        usable = FolderOfIconFile(iconFile, folder);
    if (SUCCEEDED(com))
        CoUninitialize();
}

namespace {

// The icon named by the application-management cache of the entry.
std::wstring ArpCacheIconFile(const std::wstring& keyName)
{
    CRegistry key(HKEY_LOCAL_MACHINE);
    const std::wstring path = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache\\" + keyName;
    if (!key.Open(path.c_str(), KEY_READ))
        return std::wstring();
    std::vector<BYTE> data(2048 + sizeof(wchar_t), 0);
    DWORD type = 0;
    DWORD size = 2048;
    if (!key.QueryValue(L"SlowInfoCache", type, data.data(), size) || size <= 28)
        return std::wstring();
    const wchar_t* text = reinterpret_cast<const wchar_t*>(data.data() + 28);
    const size_t maxChars = (size - 28) / sizeof(wchar_t);
    size_t n = 0;
    while (n < maxChars && text[n])
        ++n;
    std::wstring file;
    ExtractExistingPathFromCommand(std::wstring(text, n).c_str(), file);
    return file;
}

} // namespace

std::wstring LowerCase(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(towlower(c));
    return text;
}

// --- Names -------------------------------------------------------------------

BOOL StripBitnessWords(const std::wstring& name, std::wstring& out)
{
    std::wstring copy = Trim(name);
    if (copy.empty())
        return FALSE;
    BOOL changed = FALSE;
    if (copy.back() == L')')
        changed = StripTrailingParentheses(copy);
    copy = Trim(copy);
    static const wchar_t* const kWords[] = {L"x64",    L"x86",    L"x 64",   L"x 86",          L"x-64",
                                            L"x-86",   L"64bit",  L"32bit",  L"64 bit",        L"32 bit",
                                            L"64-bit", L"32-bit", L"(x64 edition)", L"(x86 edition)",
                                            L"x64 edition", L"x86 edition"};
    for (const wchar_t* word : kWords)
    {
        const std::wstring w = word;
        size_t at = copy.find(w);
        if (at == std::wstring::npos || at == 0 || at + w.size() != copy.size())
            continue;
        size_t cut = at;
        if (!IsCharAlphaW(copy[at - 1]))
            --cut;
        copy.erase(cut);
        changed = TRUE;
        break;
    }
    copy = Trim(copy);
    while (!copy.empty() && !IsCharAlphaW(copy.back()) && copy.back() != L' ')
    {
        copy.pop_back();
        changed = TRUE;
    }
    copy = Trim(copy);
    if (!copy.empty())
        out = copy;
    return changed;
}

BOOL StripTrailingVersion(const std::wstring& name, std::wstring& out)
{
    size_t start = name.size();
    bool digitSinceDot = false;
    while (start > 0)
    {
        wchar_t c = name[start - 1];
        if (c >= L'0' && c <= L'9')
            digitSinceDot = true;
        else if (c == L'.' && digitSinceDot)
            digitSinceDot = false;
        else
            break;
        --start;
    }
    if (start == name.size() || start == 0)
        return FALSE;
    while (start > 0 && (name[start - 1] == L' ' || name[start - 1] == L'-'))
        --start;
    if (start == 0)
        return FALSE;
    out = name.substr(0, start);
    return TRUE;
}

BOOL IsAntamediaHotspotName(const std::wstring& name)
{
    return LowerCase(name).find(L"antamedia hotspot") != std::wstring::npos;
}

void SplitUninstallCommand(const std::wstring& command, std::wstring& path, std::wstring& arguments)
{
    path.clear();
    arguments.clear();
    size_t dot = command.find(L".exe");
    if (dot == std::wstring::npos)
        dot = command.find(L".EXE");
    if (dot == std::wstring::npos || dot == 0)
        return;
    std::wstring exe = command;
    size_t blank = command.find(L' ', dot);
    if (blank != std::wstring::npos)
    {
        exe = command.substr(0, blank);
        arguments = command.substr(blank + 1);
        size_t first = arguments.find_first_not_of(L' ');
        arguments = first == std::wstring::npos ? std::wstring() : arguments.substr(first);
    }
    for (wchar_t c : exe)
        if (c != L'"')
            path += static_cast<wchar_t>(towlower(c));
}

std::wstring ProductCodeFromPackedCode(const std::wstring& packed)
{
    if (packed.size() != 32)
        return std::wstring();
    std::wstring hex;
    hex += std::wstring(packed.rbegin() + 24, packed.rend());
    hex += std::wstring(packed.rbegin() + 20, packed.rbegin() + 24);
    hex += std::wstring(packed.rbegin() + 16, packed.rbegin() + 20);
    for (size_t i = 16; i < 32; i += 2)
    {
        hex += packed[i + 1];
        hex += packed[i];
    }
    return L"{" + hex.substr(0, 8) + L"-" + hex.substr(8, 4) + L"-" + hex.substr(12, 4) + L"-" + hex.substr(16, 4) +
           L"-" + hex.substr(20) + L"}";
}

std::wstring PackedCodeFromProductCode(const std::wstring& braced)
{
    GUID guid;
    if (braced.size() != 38 || FAILED(CLSIDFromString(braced.c_str(), &guid)))
        return std::wstring();
    std::wstring hex;
    for (wchar_t c : braced)
        if (c != L'{' && c != L'}' && c != L'-')
            hex += c;
    std::wstring packed(hex.rbegin() + 24, hex.rend());
    packed += std::wstring(hex.rbegin() + 20, hex.rbegin() + 24);
    packed += std::wstring(hex.rbegin() + 16, hex.rbegin() + 20);
    for (size_t i = 16; i < 32; i += 2)
    {
        packed += hex[i + 1];
        packed += hex[i];
    }
    return packed;
}

// --- Reader ------------------------------------------------------------------

BOOL ReadProductIconValue(HKEY root, const std::wstring& keyPath, std::wstring& iconFile, int& iconIndex,
                          REGSAM access)
{
    CRegistry key(root);
    if (!key.Open(keyPath.c_str(), access) || !HasValue(key, L"ProductIcon"))
        return FALSE;
    const std::wstring value = ReadString(key, L"ProductIcon");
    if (value.empty())
    {
        iconFile.clear();
        return TRUE;
    }
    SplitIconText(value, iconFile, iconIndex, false);
    return TRUE;
}

void CompleteProgramLocation(HelperAppRecord& r)
{
    if (r.IconPending)
    {
        r.IconPending = false;
        ResolveIcon(r);
        r.LocationGuessPending = r.m_strInstallLocation.empty() || r.m_strIconPath.empty();
    }
    if (!r.LocationGuessPending)
        return;
    r.LocationGuessPending = false;
    std::wstring exe;
    std::wstring guessed;
    BOOL usable = 0;
    GuessProgramLocation(r.m_strDisplayName, exe, r.m_strUninstallString, guessed, usable, r.m_b64Bit,
                         r.m_bWindowsInstaller, r.m_strIconPath);
    if (r.m_strIconPath.empty())
        r.m_strIconPath = exe;
    if (r.m_strInstallLocation.empty() && !guessed.empty() && usable && IsProgramFolderScannable(guessed.c_str()))
    {
        SlashesToBackslashes(guessed);
        r.m_strInstallLocation = guessed;
    }
}

namespace {

// The record of an entry whose key is open; its uninstall command read.
BOOL ReadOpenedApp(CRegistry& key, const std::wstring& keyPath, const std::wstring& packedCode,
                   const std::wstring& keyName, BOOL isMsi, std::wstring command, SourceRecords& records,
                   REGSAM view)
{
    HelperAppPtr r = std::make_shared<HelperAppRecord>();
    if (!HasNonBlankText(command.c_str()))
    {
        if (!isMsi)
            return FALSE;
        command += L"MsiExec.exe /X" + keyName;
    }
    key.GetLastWriteTime(r->m_ftInstallTime);
    std::wstring displayName;
    if (!ReadPresentString(key, L"DisplayName", displayName))
        return FALSE;
    const bool edge = _wcsicmp(displayName.c_str(), L"Microsoft Edge") == 0 ||
                      _wcsicmp(displayName.c_str(), L"Microsoft Edge WebView2 Runtime") == 0;
    if (!displayName.empty() && displayName[0] == L'{')
        return FALSE;
    if (!HasNonBlankText(displayName.c_str()))
    {
        if (isMsi || (!keyName.empty() && keyName[0] == L'{'))
            return FALSE;
        displayName = keyName;
    }
    key.GetRootName(r->m_strRootName);
    r->m_strKeyName = keyName;
    r->m_strKeyPath = keyPath;
    r->m_strDisplayName = displayName;
    r->m_strUninstallString = command;

    // The icon waits until the record is needed: finding it costs lookups
    // on disk for every installed program.
    r->HasDisplayIcon = ReadPresentString(key, L"DisplayIcon", r->DisplayIconText);
    r->PackedCode = packedCode;
    r->IconPending = true;
    r->m_strVersion = ReadString(key, L"DisplayVersion");

    std::wstring folder = ReadString(key, L"InstallLocation");
    if (!folder.empty() && FileExistsLong(folder.c_str()))
    {
        std::wstring parent;
        GetParentFolderFromDrive(folder.c_str(), parent);
        folder = parent;
    }
    if (!folder.empty() && !IsPlausibleInstallFolder(folder.c_str()))
        folder.clear();
    SlashesToBackslashes(folder);
    r->m_strInstallLocation = folder;
    r->LocationGuessPending = true;

    r->m_strPublisher = ReadString(key, L"Publisher");
    r->m_strHelpLink = ReadString(key, L"HelpLink");
    r->m_strComments = ReadString(key, L"Comments");
    r->m_bSystemUpdate = !ReadString(key, L"ParentKeyName").empty();
    DWORD systemComponent = 0;
    r->m_bSystemComponent = edge || (key.GetDoubleWordValue(L"SystemComponent", systemComponent) &&
                                     systemComponent == 1);
    r->m_b64Bit = IsUninstallKeyProgram64Bit(r->m_strRootName, view, r->DisplayIconText, command);
    r->m_bWindowsInstaller = isMsi ? TRUE : FALSE;

    r->DisplayNameLower = LowerCase(displayName);
    std::wstring base;
    if (StripBitnessWords(displayName, base))
        r->BaseNameLower = base.empty() || Trim(displayName).empty() ? std::wstring() : LowerCase(base);
    else
        r->BaseNameLower = r->DisplayNameLower;
    SplitUninstallCommand(command, r->UninstallerPath, r->UninstallerArguments);
    r->Seen = true;
    return records.cache->AddRecord(records, r);
}

} // namespace

BOOL ReadInstalledApp(HKEY root, const std::wstring& keyPath, const std::wstring& packedCode,
                      const std::wstring& keyName, BOOL isMsi, SourceRecords& records, REGSAM view)
{
    CRegistry key(root);
    if (!key.Open(keyPath.c_str(), KEY_READ | view))
        return FALSE;
    return ReadOpenedApp(key, keyPath, packedCode, keyName, isMsi, ReadUninstallCommand(key), records, view);
}

namespace {

// The change test of a refresh: TRUE when the key is known and unchanged.
bool IsUnchangedRecord(SourceRecords& records, const std::wstring& keyPath, const FILETIME& lastWrite)
{
    auto found = records.byPath.find(LowerCase(keyPath));
    if (found == records.byPath.end())
        return false;
    found->second->Seen = true;
    if (SameFileTime(found->second->m_ftInstallTime, lastWrite))
        return true;
    records.cache->RemoveRecord(records, keyPath);
    return false;
}

} // namespace

BOOL ScanUninstallKeys(HKEY root, SourceRecords& records, REGSAM view)
{
    std::wstring basePath = kUninstallPath;
    BOOL same = TRUE;
    std::wstring sid;
    if (root == HKEY_CURRENT_USER && IsProcessUserSessionUser(same) && !same && GetLoadedSessionUserSid(sid))
    {
        UserTokenHolder token;
        if (AcquireUserToken(token))
        {
            root = HKEY_USERS;
            basePath = sid + L"\\" + basePath;
        }
    }
    CRegistry base(root);
    if (!base.Open(basePath.c_str(), KEY_READ | view))
        return FALSE;
    const DWORD count = base.GetNumberOfSubkeys();
    for (DWORD i = 0; i < count; ++i)
    {
        std::wstring name;
        std::wstring className;
        if (!base.EnumerateKeys(i, name, className))
            continue;
        const std::wstring keyPath = basePath + L"\\" + name;
        CRegistry sub(root);
        if (!sub.Open(keyPath.c_str(), KEY_READ | view))
            continue;
        FILETIME lastWrite = {};
        sub.GetLastWriteTime(lastWrite);
        if (IsUnchangedRecord(records, keyPath, lastWrite))
            continue;
        // The key stays open for the record: each value is read once.
        DWORD windowsInstaller = 0;
        const std::wstring command = ReadUninstallCommand(sub);
        const BOOL isMsi = (sub.GetDoubleWordValue(L"WindowsInstaller", windowsInstaller) && windowsInstaller == 1) ||
                           command.compare(0, 11, L"MsiExec.exe") == 0;
        const std::wstring packed = isMsi ? PackedCodeFromProductCode(name) : std::wstring();
        ReadOpenedApp(sub, keyPath, packed, name, isMsi, command, records, view);
    }
    return TRUE;
}

BOOL ScanInstallerProducts(const std::wstring& productsKeyPath, SourceRecords& records, REGSAM view)
{
    CRegistry base(HKEY_LOCAL_MACHINE);
    if (!base.Open(productsKeyPath.c_str(), KEY_READ | view))
        return FALSE;
    const DWORD count = base.GetNumberOfSubkeys();
    for (DWORD i = 0; i < count; ++i)
    {
        std::wstring name;
        std::wstring className;
        if (!base.EnumerateKeys(i, name, className))
            continue;
        const std::wstring keyPath = productsKeyPath + L"\\" + name + L"\\InstallProperties";
        CRegistry sub(HKEY_LOCAL_MACHINE);
        if (!sub.Open(keyPath.c_str(), KEY_READ | view))
            continue;
        FILETIME lastWrite = {};
        sub.GetLastWriteTime(lastWrite);
        sub.Close();
        if (IsUnchangedRecord(records, keyPath, lastWrite))
            continue;
        if (name.size() != 32)
            continue;
        ReadInstalledApp(HKEY_LOCAL_MACHINE, keyPath, name, ProductCodeFromPackedCode(name), TRUE, records, view);
    }
    return TRUE;
}

// --- Cache -------------------------------------------------------------------

std::mutex& InstalledAppsCacheMutex()
{
    static std::mutex mutex;
    return mutex;
}

InstalledAppsCache::InstalledAppsCache()
{
    for (SourceRecords& s : Sources)
        s.cache = this;
    Reset();
}

void InstalledAppsCache::Reset()
{
    for (int i = 0; i < SourceCount; ++i)
    {
        Sources[i].byPath.clear();
        SourceStamp[i] = -1;
        SourceSubkeyCount[i] = static_cast<DWORD>(-1);
    }
    ByKeyPath.clear();
    ByKeyName.clear();
    ByDisplayName.clear();
    ByBaseName.clear();
}

InstalledAppsCache& InstalledAppsCache::Get(bool refresh)
{
    static InstalledAppsCache cache;
    if (refresh)
        for (int source = 0; source < SourceCount; ++source)
            cache.RefreshSource(source);
    return cache;
}

REGSAM InstalledAppsCache::SourceView(int source)
{
    return source >= kSourcesPerView ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

void InstalledAppsCache::GetSourceKeyPath(int source, std::wstring& path)
{
    if (source < 0 || source >= SourceCount)
    {
        path.clear();
        return;
    }
    switch (source % kSourcesPerView)
    {
    case MachineUninstall:
    case UserUninstall:
        path = kUninstallPath;
        break;
    case SystemInstallerProducts:
        path = std::wstring(kUserDataPath) + L"S-1-5-18\\Products";
        break;
    case UserInstallerProducts: {
        std::wstring sid;
        GetCurrentUserSid(sid);
        path = sid.empty() ? std::wstring() : std::wstring(kUserDataPath) + sid + L"\\Products";
        break;
    }
    default:
        path.clear();
    }
}

namespace {

HKEY SourceRoot(int source, std::wstring& path)
{
    if (source % kSourcesPerView != UserUninstall)
        return HKEY_LOCAL_MACHINE;
    BOOL same = TRUE;
    std::wstring sid;
    if (IsProcessUserSessionUser(same) && !same && GetLoadedSessionUserSid(sid))
    {
        path = sid + L"\\" + path;
        return HKEY_USERS;
    }
    return HKEY_CURRENT_USER;
}

} // namespace

BOOL InstalledAppsCache::OpenSourceKey(int source, CRegistry& reg)
{
    std::wstring path;
    GetSourceKeyPath(source, path);
    if (path.empty())
        return FALSE;
    // 32-bit Windows has one view only.
    if (SourceView(source) == KEY_WOW64_64KEY && !IsWow64())
        return FALSE;
    const HKEY root = SourceRoot(source, path);
    reg.Connect(root);
    if (!reg.Open(path.c_str(), KEY_READ | SourceView(source)))
        return FALSE;
    if (SourceView(source) != KEY_WOW64_64KEY)
        return TRUE;
    // A key the 32-bit view shares (the user's keys) is its twin's to read:
    // one record per program.
    CRegistry twin;
    if (!OpenSourceKey(source - kSourcesPerView, twin))
        return TRUE;
    const std::wstring name = KernelKeyName(reg.GetKeyHandle());
    if (!name.empty() && name == KernelKeyName(twin.GetKeyHandle()))
    {
        reg.Close();
        return FALSE;
    }
    return TRUE;
}

BOOL InstalledAppsCache::RefreshSource(int source)
{
    long long stamp = 0;
    DWORD subkeys = 0;
    {
        CRegistry key;
        if (!OpenSourceKey(source, key))
            return FALSE;
        FILETIME lastWrite = {};
        key.GetLastWriteTime(lastWrite);
        stamp = KeyStamp(lastWrite);
        subkeys = key.GetNumberOfSubkeys();
    }
    if (stamp == SourceStamp[source] && subkeys == SourceSubkeyCount[source])
        return TRUE;
    SourceRecords& records = Sources[source];
    for (auto& entry : records.byPath)
        entry.second->Seen = false;
    BOOL scanned = FALSE;
    const int kind = source % kSourcesPerView;
    if (kind == SystemInstallerProducts || kind == UserInstallerProducts)
    {
        std::wstring path;
        GetSourceKeyPath(source, path);
        scanned = ScanInstallerProducts(path, records, SourceView(source));
    }
    else
        scanned = ScanUninstallKeys(kind == UserUninstall ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, records,
                                    SourceView(source));
    std::vector<std::wstring> unseen;
    for (auto& entry : records.byPath)
        if (!entry.second->Seen)
            unseen.push_back(entry.second->m_strKeyPath);
    for (const std::wstring& path : unseen)
        RemoveRecord(records, path);
    if (scanned)
    {
        SourceStamp[source] = stamp;
        SourceSubkeyCount[source] = subkeys;
    }
    return scanned;
}

void InstalledAppsCache::Invalidate(int source)
{
    if (source >= 0 && source < SourceCount)
        SourceStamp[source] = 0;
}

BOOL InstalledAppsCache::AddRecord(SourceRecords& records, const HelperAppPtr& record)
{
    const std::wstring key = LowerCase(record->m_strKeyPath);
    if (!records.byPath.emplace(key, record).second)
    {
        LogPrint(1, kSource, __LINE__, L"Cache error - the same key is added second time");
        return FALSE;
    }
    IndexAdd(ByKeyPath, key, record);
    IndexAdd(ByKeyName, LowerCase(record->m_strKeyName), record);
    IndexAdd(ByDisplayName, record->DisplayNameLower, record);
    IndexAdd(ByBaseName, record->BaseNameLower, record);
    return TRUE;
}

BOOL InstalledAppsCache::RemoveRecord(SourceRecords& records, const std::wstring& keyPath)
{
    const std::wstring key = LowerCase(keyPath);
    auto found = records.byPath.find(key);
    if (found == records.byPath.end())
        return FALSE;
    const HelperAppPtr record = found->second;
    IndexRemove(ByKeyPath, key, record);
    IndexRemove(ByKeyName, LowerCase(record->m_strKeyName), record);
    IndexRemove(ByDisplayName, record->DisplayNameLower, record);
    IndexRemove(ByBaseName, record->BaseNameLower, record);
    records.byPath.erase(found);
    return TRUE;
}

void InstalledAppsCache::IndexAdd(AppIndex& index, const std::wstring& key, const HelperAppPtr& record)
{
    index[key].push_back(record);
}

void InstalledAppsCache::IndexRemove(AppIndex& index, const std::wstring& key, const HelperAppPtr& record)
{
    auto found = index.find(key);
    if (found == index.end())
        return;
    std::vector<HelperAppPtr>& list = found->second;
    if (list.size() < 2)
    {
        index.erase(found);
        return;
    }
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == record)
        {
            list.erase(list.begin() + i);
            return;
        }
}
