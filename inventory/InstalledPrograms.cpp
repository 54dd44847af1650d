// Sources of the enumeration of installed programs, duplicate folding and the
// program list.
#include "inventory/InstalledPrograms.h"

#include "core/CRegistry.h"
#include "inventory/CoreLinks.h"
#include "inventory/InventoryMessages.h"
#include "inventory/InventorySettings.h"
#include "inventory/InventorySignals.h"
#include "inventory/pathtree/InstalledPathTree.h"

const wchar_t* const UninstallKeyPath = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

namespace {

const wchar_t UserDataPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\";
const size_t PackedCodeChars = 32;

void RebuildInstalledPathTree(const InstalledProgramList& list)
{
    InstalledPathTreeLock hold;
    InstalledPathTree::Clear();
    for (const CInstalledAppData* record : list)
        if (record)
            InstalledPathTree::Add(record->m_strInstallLocation, record->m_strDisplayName,
                                   record->m_strUninstallString);
}

bool SameProgram(const CInstalledAppData& listed, const std::wstring& version, BOOL is64Bit,
                 const std::wstring& uninstallCommand)
{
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

BOOL IsDuplicateProgram(const std::wstring& displayName, InstalledProgramList& list, const std::wstring& version,
                        BOOL systemComponent, BOOL is64Bit, BOOL fromUserData, HWND window,
                        const std::wstring& uninstallCommand)
{
    for (auto it = list.begin(); it != list.end(); ++it) {
        CInstalledAppData* listed = *it;
        if (!listed || _wcsicmp(listed->m_strDisplayName.c_str(), displayName.c_str()) != 0)
            continue;
        // A UserData product is only a second record of a listed Uninstall entry.
        if (fromUserData)
            return TRUE;
        if (!SameProgram(*listed, version, is64Bit, uninstallCommand))
            continue;
        if (!systemComponent && listed->m_bSystemComponent == 1) {
            if (window)
                SendMessageW(window, UM_REMOVE_PROGRAM, 0, reinterpret_cast<LPARAM>(listed));
            list.erase(it);
            delete listed;
            return FALSE;
        }
        return TRUE;
    }
    return FALSE;
}

BOOL EnumUninstallKeys(HWND window, HKEY root, InstalledProgramList& list, REGSAM viewFlag, BOOL quick)
{
    CRegistry uninstall(root);
    if (!uninstall.Open(UninstallKeyPath, KEY_READ | viewFlag))
        return FALSE;
    const DWORD count = uninstall.GetNumberOfSubkeys();
    std::wstring name, className;
    for (DWORD i = 0; i < count; ++i) {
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
        program.Close();
        const BOOL windowsInstaller = installer == 1;
        std::wstring packed;
        if (windowsInstaller) {
            wchar_t buffer[PackedCodeChars + 8] = {};
            if (GuidToPackedGuid(name.c_str(), buffer))
                packed = buffer;
        }
        if (quick)
            ReadUninstallKeyQuick(root, keyPath, name, windowsInstaller, list, viewFlag);
        else
            ReadUninstallKey(window, root, keyPath, packed, name, windowsInstaller, list, viewFlag);
    }
    return TRUE;
}

BOOL EnumUserDataProducts(HWND window, const std::wstring& productsKeyPath, InstalledProgramList& list,
                          REGSAM viewFlag, BOOL quick)
{
    CRegistry products(HKEY_LOCAL_MACHINE);
    if (!products.Open(productsKeyPath.c_str(), KEY_READ | viewFlag))
        return FALSE;
    const DWORD count = products.GetNumberOfSubkeys();
    std::wstring name, className;
    for (DWORD i = 0; i < count; ++i) {
        if (IsInventoryStopRequested())
            return FALSE;
        if (!products.EnumerateKeys(i, name, className) || name.size() != PackedCodeChars)
            continue;
        wchar_t code[PackedCodeChars + 8] = {};
        PackedGuidToGuid(name.c_str(), code);
        std::wstring keyPath = productsKeyPath;
        if (!keyPath.empty() && keyPath.back() != L'\\')
            keyPath += L'\\';
        keyPath += name + L"\\InstallProperties";
        if (quick)
            ReadUninstallKeyQuick(HKEY_LOCAL_MACHINE, keyPath, code, TRUE, list, viewFlag);
        else
            ReadUninstallKey(window, HKEY_LOCAL_MACHINE, keyPath, name, code, TRUE, list, viewFlag);
    }
    return TRUE;
}

BOOL EnumInstallerProducts(HWND window, InstalledProgramList& list, REGSAM viewFlag, BOOL quick)
{
    EnumUserDataProducts(window, std::wstring(UserDataPath) + L"S-1-5-18\\Products\\", list, viewFlag, quick);
    std::wstring sid;
    GetCurrentUserSid(sid);
    if (!sid.empty())
        EnumUserDataProducts(window, std::wstring(UserDataPath) + sid + L"\\Products\\", list, viewFlag, quick);
    return TRUE;
}

void EnumInstalledPrograms(HWND window, InstalledProgramList& list, BOOL quick)
{
    const bool wow64 = IsWow64() != FALSE;
    EnumUninstallKeys(window, HKEY_LOCAL_MACHINE, list, KEY_WOW64_32KEY, quick);
    if (!wow64)
        EnumUninstallKeys(window, HKEY_CURRENT_USER, list, KEY_WOW64_32KEY, quick);
    EnumInstallerProducts(window, list, KEY_WOW64_32KEY, quick);
    if (wow64) {
        EnumUninstallKeys(window, HKEY_LOCAL_MACHINE, list, KEY_WOW64_64KEY, quick);
        EnumUninstallKeys(window, HKEY_CURRENT_USER, list, KEY_WOW64_64KEY, quick);
        EnumInstallerProducts(window, list, KEY_WOW64_64KEY, quick);
    }
    RebuildInstalledPathTree(list);
}

int CountVisiblePrograms(const InstalledProgramList& list)
{
    const DWORD showUpdates = ReadUninstallerSetting(L"Show System Updates");
    const DWORD showComponents = ReadUninstallerSetting(L"Show System Components");
    int count = 0;
    for (const CInstalledAppData* record : list) {
        if (!record)
            continue;
        if ((showComponents != 0 || record->m_bSystemComponent != 1) &&
            (showUpdates != 0 || record->m_bSystemUpdate != 1))
            ++count;
    }
    return count;
}

void DeleteProgramList(InstalledProgramList& list)
{
    for (CInstalledAppData* record : list)
        delete record;
    list.clear();
}
