// Sources of the enumeration of installed programs, duplicate folding and the
// program list.
#include "inventory/InstalledPrograms.h"

#include "core/CRegistry.h"
#include "core/RegistryPaths.h"
#include "core/SystemServices.h"
#include "core/WindowsVersion.h"
#include "inventory/InventoryMessages.h"
#include "inventory/InventorySettings.h"
#include "inventory/InventorySignals.h"
#include "inventory/ProgramFolderGuess.h"
#include "inventory/pathtree/InstalledPathTree.h"

#include <cwctype>

// Relative to a root, so the same text serves HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER; the
// registry view comes from the access flags.
const wchar_t* const UninstallKeyPath = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

namespace {

const wchar_t UserDataPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\";
const size_t PackedCodeChars = 32;

void RebuildInstalledPathTree(const InstalledProgramList& list)
{
    // The lock object lives until the function returns, so clearing and refilling happen under one
    // hold.
    InstalledPathTreeLock hold;
    InstalledPathTree::Clear();
    for (const CInstalledAppData* record : list)
        if (record)
            InstalledPathTree::Add(record->m_strInstallLocation, record->m_strDisplayName,
                                   record->m_strUninstallString);
}

bool SameCharNoCase(wchar_t x, wchar_t y)
{
    if (x == y)
        return true;
    // Plain ASCII is folded by hand; a pair with a character from 128 up goes to towlower.
    if (x < 128 && y < 128) {
        if (x >= L'A' && x <= L'Z')
            x = static_cast<wchar_t>(x + 32);
        if (y >= L'A' && y <= L'Z')
            y = static_cast<wchar_t>(y + 32);
        return x == y;
    }
    return towlower(x) == towlower(y);
}

// Case-insensitive equality (as _wcsicmp == 0) with a fast path for ASCII:
// every new record is compared with the whole list. Names often share their
// start ("Microsoft Visual C++ ...") and differ near the end, so the last
// character is compared first.
bool EqualNoCase(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    // Must come before the call to back(), which is undefined on an empty string.
    if (a.empty())
        return true;
    if (!SameCharNoCase(a.back(), b.back()))
        return false;
    for (size_t i = 0; i + 1 < a.size(); ++i)
        if (!SameCharNoCase(a[i], b[i]))
            return false;
    return true;
}

// Expects that the names already match. An equal or unknown version is enough when the registry
// view or the uninstall command agrees. Otherwise one version text must contain the other within
// the same view: "1.2" and "1.2.3" match there, but not across views, even with the same command.
bool SameProgram(const CInstalledAppData& listed, const std::wstring& version, BOOL is64Bit,
                 const std::wstring& uninstallCommand)
{
    // Both flags are reduced to bool first, so two different nonzero values still count as the
    // same view.
    const bool sameView = (listed.m_b64Bit != FALSE) == (is64Bit != FALSE);
    const std::wstring& other = listed.m_strVersion;
    const bool versionsMatch = other.empty() || version.empty() || _wcsicmp(other.c_str(), version.c_str()) == 0;
    if (versionsMatch && (sameView || _wcsicmp(listed.m_strUninstallString.c_str(), uninstallCommand.c_str()) == 0))
        return true;
    const bool oneContainsOther =
        other.find(version) != std::wstring::npos || version.find(other) != std::wstring::npos;
    return oneContainsOther && sameView;
}

} // namespace

// Walks the list until a record with the same name settles the matter. A namesake that SameProgram
// rejects is passed over, so two versions such as "1.0" and "2.0" can stand side by side. FALSE
// tells the caller that the new record may be added.
BOOL IsDuplicateProgram(const std::wstring& displayName, InstalledProgramList& list, const std::wstring& version,
                        BOOL systemComponent, BOOL is64Bit, BOOL fromUserData, HWND window,
                        const std::wstring& uninstallCommand)
{
    for (auto it = list.begin(); it != list.end(); ++it) {
        CInstalledAppData* listed = *it;
        if (!listed || !EqualNoCase(listed->m_strDisplayName, displayName))
            continue;
        // A UserData product is only a second record of a listed Uninstall entry.
        if (fromUserData)
            return TRUE;
        if (!SameProgram(*listed, version, is64Bit, uninstallCommand))
            continue;
        // Replacement works one way: an ordinary program takes the place of a listed system
        // component, while a new component that matches is dropped.
        if (!systemComponent && listed->m_bSystemComponent == 1) {
            if (window)
                SendMessageW(window, UM_REMOVE_PROGRAM, 0, reinterpret_cast<LPARAM>(listed));
            // Erasing invalidates the iterator, which is why the function returns here instead of
            // going on with the loop.
            list.erase(it);
            delete listed;
            return FALSE;
        }
        return TRUE;
    }
    return FALSE;
}

namespace {

BOOL EnumUninstallKeysWith(HWND window, HKEY root, InstalledProgramList& list, REGSAM viewFlag, BOOL quick,
                           const ReaderSettings& settings)
{
    CRegistry uninstall(root);
    if (!uninstall.Open(UninstallKeyPath, KEY_READ | viewFlag))
        return FALSE;
    const DWORD count = uninstall.GetNumberOfSubkeys();
    std::wstring name, className;
    for (DWORD i = 0; i < count; ++i) {
        // Records gathered before the stop stay in the list; the caller still owns them.
        if (IsInventoryStopRequested())
            return FALSE;
        if (!uninstall.EnumerateKeys(i, name, className))
            continue;
        const std::wstring keyPath = std::wstring(UninstallKeyPath) + L"\\" + name;
        CRegistry program(root);
        if (!program.Open(keyPath.c_str(), KEY_READ | viewFlag))
            continue;
        DWORD installer = 0;
        program.GetDoubleWordValue(L"WindowsInstaller", installer);
        const BOOL windowsInstaller = installer == 1;
        std::wstring packed;
        if (windowsInstaller) {
            wchar_t buffer[PackedCodeChars + 8] = {};
            // Here the key name is the braced GUID and the packed code is derived from it. A name
            // that does not convert leaves packed empty, and the key is read all the same.
            if (GuidToPackedGuid(name.c_str(), buffer))
                packed = buffer;
        }
        if (quick)
            ReadOpenUninstallKeyQuick(program, keyPath, name, windowsInstaller, list, viewFlag);
        else
            ReadOpenUninstallKey(window, program, keyPath, packed, name, windowsInstaller, list, viewFlag, settings);
    }
    return TRUE;
}

BOOL EnumUserDataProductsWith(HWND window, const std::wstring& productsKeyPath, InstalledProgramList& list,
                              REGSAM viewFlag, BOOL quick, const ReaderSettings& settings)
{
    CRegistry products(HKEY_LOCAL_MACHINE);
    if (!products.Open(productsKeyPath.c_str(), KEY_READ | viewFlag))
        return FALSE;
    const DWORD count = products.GetNumberOfSubkeys();
    std::wstring name, className;
    for (DWORD i = 0; i < count; ++i) {
        if (IsInventoryStopRequested())
            return FALSE;
        // Product keys are named by their packed code, so a name of another length is skipped
        // before the conversion.
        if (!products.EnumerateKeys(i, name, className) || name.size() != PackedCodeChars)
            continue;
        wchar_t code[PackedCodeChars + 8] = {};
        // The reverse of the Uninstall keys: the subkey name is the packed code, and the braced
        // GUID made from it is passed to the readers as the key name.
        PackedGuidToGuid(name.c_str(), code);
        std::wstring keyPath = productsKeyPath;
        // Accepts the products path with or without a closing backslash.
        if (!keyPath.empty() && keyPath.back() != L'\\')
            keyPath += L'\\';
        keyPath += name + L"\\InstallProperties";
        CRegistry product(HKEY_LOCAL_MACHINE);
        if (!product.Open(keyPath.c_str(), KEY_READ | viewFlag))
            continue;
        if (quick)
            ReadOpenUninstallKeyQuick(product, keyPath, code, TRUE, list, viewFlag);
        else
            ReadOpenUninstallKey(window, product, keyPath, name, code, TRUE, list, viewFlag, settings);
    }
    return TRUE;
}

// The results of the two passes are not passed on, so a Products key that is absent for one
// account does not keep the other from being read.
BOOL EnumInstallerProductsWith(HWND window, InstalledProgramList& list, REGSAM viewFlag, BOOL quick,
                               const std::wstring& userSid, const ReaderSettings& settings)
{
    EnumUserDataProductsWith(window, std::wstring(UserDataPath) + L"S-1-5-18\\Products\\", list, viewFlag, quick,
                             settings);
    // Without a SID the path would lack its account part, so the pass is left out.
    if (!userSid.empty())
        EnumUserDataProductsWith(window, std::wstring(UserDataPath) + userSid + L"\\Products\\", list, viewFlag,
                                 quick, settings);
    return TRUE;
}

// The quick form reads no setting at all.
ReaderSettings SettingsFor(BOOL quick)
{
    return quick ? ReaderSettings() : ReadReaderSettings();
}

std::wstring CurrentUserSid()
{
    std::wstring sid;
    GetCurrentUserSid(sid);
    return sid;
}

} // namespace

BOOL EnumUninstallKeys(HWND window, HKEY root, InstalledProgramList& list, REGSAM viewFlag, BOOL quick)
{
    // Lives until the function returns and so spans the whole enumeration.
    ProgramFolderGuessSession guesses;
    return EnumUninstallKeysWith(window, root, list, viewFlag, quick, SettingsFor(quick));
}

BOOL EnumUserDataProducts(HWND window, const std::wstring& productsKeyPath, InstalledProgramList& list,
                          REGSAM viewFlag, BOOL quick)
{
    ProgramFolderGuessSession guesses;
    return EnumUserDataProductsWith(window, productsKeyPath, list, viewFlag, quick, SettingsFor(quick));
}

BOOL EnumInstallerProducts(HWND window, InstalledProgramList& list, REGSAM viewFlag, BOOL quick)
{
    ProgramFolderGuessSession guesses;
    return EnumInstallerProductsWith(window, list, viewFlag, quick, CurrentUserSid(), SettingsFor(quick));
}

namespace {

// Calls the inner functions rather than the public ones, so a single guess session, one reading of
// the settings and one SID lookup serve all sources. The order matters for folding: a matching
// later record is normally dropped in favour of the listed one, so within each view the Uninstall
// keys come before the Installer products.
void EnumAllSources(HWND window, InstalledProgramList& list, BOOL quick)
{
    ProgramFolderGuessSession guesses;
    const ReaderSettings settings = SettingsFor(quick);
    const std::wstring sid = CurrentUserSid();
    const bool wow64 = IsWow64() != FALSE;
    EnumUninstallKeysWith(window, HKEY_LOCAL_MACHINE, list, KEY_WOW64_32KEY, quick, settings);
    // Under WOW64 the current user's key waits for the 64-bit pass below, so it is read once in
    // either case.
    if (!wow64)
        EnumUninstallKeysWith(window, HKEY_CURRENT_USER, list, KEY_WOW64_32KEY, quick, settings);
    EnumInstallerProductsWith(window, list, KEY_WOW64_32KEY, quick, sid, settings);
    if (wow64) {
        EnumUninstallKeysWith(window, HKEY_LOCAL_MACHINE, list, KEY_WOW64_64KEY, quick, settings);
        EnumUninstallKeysWith(window, HKEY_CURRENT_USER, list, KEY_WOW64_64KEY, quick, settings);
        EnumInstallerProductsWith(window, list, KEY_WOW64_64KEY, quick, sid, settings);
    }
}

} // namespace

void EnumInstalledPrograms(HWND window, InstalledProgramList& list, BOOL quick)
{
    EnumAllSources(window, list, quick);
    // Has to follow the enumeration, because folding may delete records on the way. After a stop
    // the tree is built from what was gathered so far.
    RebuildInstalledPathTree(list);
}

void ListInstalledProgramsQuickly(InstalledProgramList& list)
{
    // The null window keeps IsDuplicateProgram from sending messages about records it replaces.
    EnumAllSources(nullptr, list, TRUE);
}

int CountVisiblePrograms(const InstalledProgramList& list)
{
    const DWORD showUpdates = ReadUninstallerSetting(L"Show System Updates");
    const DWORD showComponents = ReadUninstallerSetting(L"Show System Components");
    int count = 0;
    for (const CInstalledAppData* record : list) {
        if (!record)
            continue;
        // A record that is both a component and an update needs both settings on to be counted.
        // With components on and updates off it is left out.
        if ((showComponents != 0 || record->m_bSystemComponent != 1) &&
            (showUpdates != 0 || record->m_bSystemUpdate != 1))
            ++count;
    }
    return count;
}

// The list owns its records, so pointers to them kept elsewhere are invalid after this call. Null
// entries do no harm, since deleting a null pointer does nothing.
void DeleteProgramList(InstalledProgramList& list)
{
    for (CInstalledAppData* record : list)
        delete record;
    list.clear();
}
