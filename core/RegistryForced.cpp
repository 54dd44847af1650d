#include "core/RegistryPaths.h"

#include "core/CRegistry.h"
#include "core/deletion/DeletionGuard.h"

#include <shlwapi.h>

#include <string>
#include <vector>

const wchar_t* const SharedDllsKeyPath = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";

namespace {

bool IsEmpty(LPCWSTR text)
{
    return !text || !*text;
}

} // namespace

// The forced deletions are the deletion guard's acts: the key is judged
// through its handle, and taken over for the Administrators only once the
// guard allowed it to go whole.
BOOL DeleteRegistryKeyForced(HKEY root, LPCWSTR subKey)
{
    if (IsEmpty(subKey))
        return FALSE;
    return GuardedDeleteSubKey(root, subKey, 0, RegistryScope(), nullptr, RegistryAccess::TakeOverWhenAllowed) ==
           RegistryActResult::Done;
}

BOOL DeleteRegistryValueForced(HKEY root, LPCWSTR keyPath, HKEY openKey, LPCWSTR valueName)
{
    (void)root;
    if (IsEmpty(keyPath) || !openKey)
        return FALSE;
    return GuardedDeleteValueOf(openKey, valueName ? valueName : L"", RegistryScope(), nullptr,
                                RegistryAccess::TakeOverWhenAllowed) == RegistryActResult::Done;
}

// SharedDlls is Windows' list of every program's shared files: its counts
// are written with the access the key grants, and the key is never taken
// over.
BOOL OpenSharedDllsKey(HKEY& out, REGSAM access)
{
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, SharedDllsKeyPath, 0, access, &out) == ERROR_SUCCESS;
}

BOOL SetSharedDllCountForced(HKEY openKey, LPCWSTR valueName, DWORD type, const DWORD* data)
{
    if (!data || !openKey)
        return FALSE;
    return GuardedSetValueOf(openKey, valueName ? valueName : L"", type, data, sizeof(DWORD), nullptr) ==
           RegistryActResult::Done;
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
