#include "core/RegistryPaths.h"

#include "core/CRegistry.h"
#include "core/Ownership.h"

#include <shlwapi.h>

#include <string>
#include <vector>

const wchar_t* const SharedDllsKeyPath = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";

namespace {

bool IsEmpty(LPCWSTR text)
{
    return !text || !*text;
}

// The kernel's full name of an open key ("\REGISTRY\MACHINE\..."); empty
// when it cannot be asked (a predefined root handle, for one).
std::wstring KernelKeyName(HKEY key)
{
    using QueryKey = LONG(NTAPI*)(HANDLE key, int informationClass, PVOID information, ULONG length,
                                  PULONG resultLength);
    const int KeyNameInformation = 3;
    static const QueryKey queryKey =
        reinterpret_cast<QueryKey>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryKey"));
    if (!queryKey || !key)
        return std::wstring();
    std::vector<BYTE> buffer(4096 * sizeof(wchar_t) + sizeof(ULONG));
    ULONG needed = 0;
    if (queryKey(key, KeyNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed) < 0)
        return std::wstring();
    ULONG nameBytes = *reinterpret_cast<ULONG*>(buffer.data());
    const wchar_t* name = reinterpret_cast<const wchar_t*>(buffer.data() + sizeof(ULONG));
    return std::wstring(name, nameBytes / sizeof(wchar_t));
}

int CountRedirectionNodes(const std::wstring& path)
{
    std::wstring lower = path;
    CharLowerBuffW(&lower[0], static_cast<DWORD>(lower.size()));
    int count = 0;
    for (size_t at = lower.find(L"wow6432node"); at != std::wstring::npos; at = lower.find(L"wow6432node", at + 1))
        ++count;
    return count;
}

// The registry view the caller's handle was opened in: a key reached
// through the 32-bit redirection carries a Wow6432Node its path lacks. The
// view named outright keeps both steps of the retry on the caller's copy of
// a key that exists in both views. Without the name, the program's own view.
SE_OBJECT_TYPE ViewOfOpenKey(LPCWSTR keyPath, HKEY openKey, REGSAM& viewFlag)
{
    viewFlag = 0;
    BOOL wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &wow64) || !wow64)
        return SE_REGISTRY_KEY;
    std::wstring name = KernelKeyName(openKey);
    if (name.empty())
        return SE_REGISTRY_KEY;
    if (CountRedirectionNodes(name) > CountRedirectionNodes(keyPath))
    {
        viewFlag = KEY_WOW64_32KEY;
        return SE_REGISTRY_WOW64_32KEY;
    }
    viewFlag = KEY_WOW64_64KEY;
    return SeRegistryWow64_64Key;
}

// A change to a value of an open key. On refused access the key, in the view
// of the caller's handle, is made the caller's and the change goes through a
// handle opened anew in that view, as the caller's handle keeps the access
// it was opened with; when that handle cannot be had, the caller's handle is
// tried once more.
template <typename OnHandle, typename OnKey>
BOOL ChangeValueForced(HKEY root, LPCWSTR keyPath, HKEY openKey, OnHandle onCallersHandle, OnKey onOpenedKey)
{
    LSTATUS result = onCallersHandle();
    if (result != ERROR_ACCESS_DENIED)
        return result == ERROR_SUCCESS;
    REGSAM view = 0;
    SE_OBJECT_TYPE objectType = ViewOfOpenKey(keyPath, openKey, view);
    if (!TakeOwnershipAndGrant(root, keyPath, objectType))
        return FALSE;
    CRegistry key(root);
    if (key.Open(keyPath, KEY_SET_VALUE | view))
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
        root, keyPath, openKey, [&] { return RegDeleteValueW(openKey, valueName); },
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
        HKEY_LOCAL_MACHINE, SharedDllsKeyPath, openKey,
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
