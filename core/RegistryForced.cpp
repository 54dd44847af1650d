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

// A change to a value of an open key. On refused access the key is made the
// caller's and the change goes through a handle opened anew, as the caller's
// handle keeps the access it was opened with; when that handle cannot be had,
// the caller's handle is tried once more.
template <typename OnHandle, typename OnKey>
BOOL ChangeValueForced(HKEY root, LPCWSTR keyPath, OnHandle onCallersHandle, OnKey onOpenedKey)
{
    LSTATUS result = onCallersHandle();
    if (result != ERROR_ACCESS_DENIED)
        return result == ERROR_SUCCESS;
    if (!TakeOwnershipAndGrant(root, keyPath, SE_REGISTRY_KEY))
        return FALSE;
    CRegistry key(root);
    if (key.Open(keyPath, KEY_SET_VALUE))
        return onOpenedKey(key);
    return onCallersHandle() == ERROR_SUCCESS;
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

BOOL DeleteRegistryValueForced(HKEY root, LPCWSTR keyPath, HKEY openKey, LPCWSTR valueName)
{
    if (IsEmpty(keyPath))
        return FALSE;
    return ChangeValueForced(
        root, keyPath, [&] { return RegDeleteValueW(openKey, valueName); },
        [&](CRegistry& key) { return key.DeleteValue(valueName); });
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
    return ChangeValueForced(
        HKEY_LOCAL_MACHINE, SharedDllsKeyPath,
        [&] { return RegSetValueExW(openKey, valueName, 0, type, bytes, sizeof(DWORD)); },
        [&](CRegistry& key) { return key.SetValue(valueName, type, bytes, sizeof(DWORD)); });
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
