#include "core/RegistryPaths.h"

#include "core/CRegistry.h"
#include "core/Ownership.h"

#include <shlwapi.h>

const wchar_t* const SharedDllsKeyPath = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";

namespace {

bool IsEmpty(LPCWSTR text)
{
    return !text || !*text;
}

} // namespace

BOOL DeleteRegistryKeyForced(HKEY root, LPCWSTR subKey)
{
    if (IsEmpty(subKey))
        return FALSE;
    LSTATUS result = SHDeleteKeyW(root, subKey);
    if (result == ERROR_ACCESS_DENIED && TakeOwnershipAndGrant(root, subKey, SE_REGISTRY_KEY))
        result = SHDeleteKeyW(root, subKey);
    return result == ERROR_SUCCESS;
}

// The caller's handle keeps the access it was opened with, so after the key
// has been handed over, the second attempt goes through a handle opened anew.
BOOL DeleteRegistryValueForced(HKEY root, LPCWSTR keyPath, HKEY openKey, LPCWSTR valueName)
{
    if (IsEmpty(keyPath))
        return FALSE;
    LSTATUS result = RegDeleteValueW(openKey, valueName);
    if (result != ERROR_ACCESS_DENIED)
        return result == ERROR_SUCCESS;
    if (!TakeOwnershipAndGrant(root, keyPath, SE_REGISTRY_KEY))
        return FALSE;
    CRegistry key(root);
    if (key.Open(keyPath, KEY_SET_VALUE))
        return key.DeleteValue(valueName);
    return RegDeleteValueW(openKey, valueName) == ERROR_SUCCESS;
}

BOOL OpenSharedDllsKey(HKEY& out, REGSAM access)
{
    LSTATUS result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, SharedDllsKeyPath, 0, access, &out);
    if (result == ERROR_ACCESS_DENIED && TakeOwnershipAndGrant(HKEY_LOCAL_MACHINE, SharedDllsKeyPath, SE_REGISTRY_KEY))
        result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, SharedDllsKeyPath, 0, access, &out);
    return result == ERROR_SUCCESS;
}

BOOL SetSharedDllCountForced(HKEY openKey, LPCWSTR valueName, DWORD type, const DWORD* data)
{
    if (!data)
        return FALSE;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(data);
    LSTATUS result = RegSetValueExW(openKey, valueName, 0, type, bytes, sizeof(DWORD));
    if (result != ERROR_ACCESS_DENIED)
        return result == ERROR_SUCCESS;
    if (!TakeOwnershipAndGrant(HKEY_LOCAL_MACHINE, SharedDllsKeyPath, SE_REGISTRY_KEY))
        return FALSE;
    CRegistry key(HKEY_LOCAL_MACHINE);
    if (key.Open(SharedDllsKeyPath, KEY_SET_VALUE))
        return key.SetValue(valueName, type, bytes, sizeof(DWORD));
    return RegSetValueExW(openKey, valueName, 0, type, bytes, sizeof(DWORD)) == ERROR_SUCCESS;
}

void FindRegistryKeysNamed(LPCWSTR name, const std::wstring& startPath, std::vector<RegKeyLocation>& results,
                           HKEY root, REGSAM access)
{
    if (!name)
        return;
    CRegistry key(root);
    if (!key.Open(startPath.c_str(), access))
        return;
    std::wstring subKey, className;
    for (DWORD index = 0; key.EnumerateKeys(index, subKey, className); ++index)
    {
        std::wstring path = startPath + subKey + L"\\";
        if (subKey == name)
        {
            RegKeyLocation found;
            found.root = root;
            std::wstring rootName;
            key.GetRootName(rootName);
            found.SetRootName(rootName);
            found.SetKeyPath(path);
            results.push_back(found);
            return;
        }
        FindRegistryKeysNamed(name, path, results, root, access);
    }
}
