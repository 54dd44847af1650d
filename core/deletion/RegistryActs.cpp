// The one way the product deletes registry keys and values, writes over
// values of others and unregisters services: each call asks the guard on
// the key it opened and acts through that same handle.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "core/Ownership.h"
#include "core/RegistryPaths.h"
#include "core/deletion/GuardText.h"
#include "core/deletion/RefusedItems.h"
#include "core/deletion/RegistryRules.h"
#include "core/deletion/WindowsOwned.h"

using namespace deletion;

namespace {

const REGSAM kJudgeAccess = KEY_QUERY_VALUE | READ_CONTROL;
const REGSAM kDeleteAccess = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | READ_CONTROL;

LONG StatusToError(LONG status)
{
    using ToDosError = ULONG(NTAPI*)(LONG status);
    static const ToDosError toDos =
        reinterpret_cast<ToDosError>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosError"));
    if (status >= 0)
        return ERROR_SUCCESS;
    return toDos ? static_cast<LONG>(toDos(status)) : ERROR_ACCESS_DENIED;
}

// Deletes the key the handle names (a link as the link).
LONG DeleteOpenKey(HKEY key)
{
    using NtDeleteKey = LONG(NTAPI*)(HANDLE key);
    static const NtDeleteKey deleteKey =
        reinterpret_cast<NtDeleteKey>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey"));
    if (!deleteKey)
        return ERROR_PROC_NOT_FOUND;
    return StatusToError(deleteKey(key));
}

// A new handle to the key an open handle names, with other access.
LONG Reopen(HKEY key, REGSAM access, HKEY& out)
{
    out = nullptr;
    return RegOpenKeyExW(key, L"", REG_OPTION_OPEN_LINK, access, &out);
}

// SeTakeOwnershipPrivilege for one open: a key whose access list grants
// nothing can still be named and judged through a handle for WRITE_OWNER.
LONG OpenWithOwnerRight(HKEY parent, const std::wstring& name, LONG view, HKEY& out)
{
    out = nullptr;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return ERROR_ACCESS_DENIED;
    LONG result = ERROR_ACCESS_DENIED;
    if (AdjustNamedPrivilege(token, SE_TAKE_OWNERSHIP_NAME, TRUE))
    {
        result = OpenKeyNoFollow(parent, name, WRITE_OWNER, view, out);
        AdjustNamedPrivilege(token, SE_TAKE_OWNERSHIP_NAME, FALSE);
    }
    CloseHandle(token);
    return result;
}

bool IsOwnedByTrustedInstaller(HKEY key)
{
    return deletion::IsOwnedByTrustedInstaller(key, SE_REGISTRY_KEY);
}

bool IsProtectedBySfc(const std::wstring& kernelName)
{
    using SfcIsKeyProtectedFn = BOOL(WINAPI*)(HKEY root, LPCWSTR subKey, REGSAM view);
    static const SfcIsKeyProtectedFn isProtected = [] {
        HMODULE module = LoadLibraryW(L"sfc_os.dll");
        if (!module)
            module = LoadLibraryW(L"sfc.dll");
        return module ? reinterpret_cast<SfcIsKeyProtectedFn>(GetProcAddress(module, "SfcIsKeyProtected")) : nullptr;
    }();
    std::wstring subKey;
    HKEY root = SplitAnyKeyPath(kernelName, subKey);
    if (!isProtected || !root || subKey.empty())
        return false;
    return isProtected(root, subKey.c_str(), KEY_WOW64_64KEY) != FALSE;
}

std::wstring LabelOfRoot(HKEY root)
{
    if (root == HKEY_LOCAL_MACHINE)
        return L"HKEY_LOCAL_MACHINE\\";
    if (root == HKEY_CURRENT_USER)
        return L"HKEY_CURRENT_USER\\";
    if (root == HKEY_USERS)
        return L"HKEY_USERS\\";
    if (root == HKEY_CLASSES_ROOT)
        return L"HKEY_CLASSES_ROOT\\";
    const std::wstring name = KernelKeyName(root);
    return name.empty() ? std::wstring() : name + L"\\";
}

void Record(RefusedItems* refused, const std::wstring& item, const GuardAnswer& answer)
{
    if (refused)
        refused->Add(item, answer);
}

// The guard's answer for the key a handle names: by its real name, a link
// also by what it leads to, and what Windows itself says of it.
GuardAnswer JudgeOpenKey(HKEY key, const RegistryScope& scope, ResolvedKey& resolved)
{
    resolved = ResolveOpenKey(key, 0);
    if (!resolved.resolved)
        return Refuse(L"a key whose real name cannot be read");
    GuardAnswer answer = JudgeKey(JudgedFromKernelName(resolved.realName), scope);
    if (!answer)
        return answer;
    if (resolved.isLink)
    {
        const GuardAnswer target = JudgeKey(JudgedFromKernelName(resolved.linkTarget), scope);
        if (!target)
            return Refuse(L"a link to " + resolved.linkTarget + L": " + target.reason);
    }
    if (IsProtectedBySfc(resolved.realName))
        return Refuse(L"kept by Windows Resource Protection");
    if (IsOwnedByTrustedInstaller(key))
        return Refuse(L"owned by TrustedInstaller");
    return GuardAnswer();
}

// Deletes everything below an open key. A subkey that is a link goes as
// the link; a subkey that refuses access is taken over only when allowed.
LONG DeleteBelow(HKEY key, bool takeOver, int depth)
{
    if (depth > 512)
        return ERROR_CANTWRITE;
    LONG failure = ERROR_SUCCESS;
    std::vector<wchar_t> name(512);
    for (DWORD index = 0;;)
    {
        DWORD chars = static_cast<DWORD>(name.size());
        LONG result = RegEnumKeyExW(key, index, name.data(), &chars, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result == ERROR_MORE_DATA)
        {
            name.resize(name.size() * 2);
            continue;
        }
        if (result != ERROR_SUCCESS)
            return result;
        HKEY child = nullptr;
        result = OpenKeyNoFollow(key, name.data(), kDeleteAccess, 0, child);
        if (result == ERROR_ACCESS_DENIED && takeOver && OpenWithOwnerRight(key, name.data(), 0, child) == ERROR_SUCCESS)
        {
            HKEY owned = child;
            child = nullptr;
            if (TakeOpenKeyOwnershipAndGrant(owned))
                result = Reopen(owned, kDeleteAccess, child);
            RegCloseKey(owned);
        }
        if (result == ERROR_SUCCESS)
        {
            if (LinkTargetOf(child).empty())
                result = DeleteBelow(child, takeOver, depth + 1);
            if (result == ERROR_SUCCESS)
                result = DeleteOpenKey(child);
            RegCloseKey(child);
        }
        if (result != ERROR_SUCCESS)
        {
            // Left in place: the next subkey is taken up, this one never
            // again, so the deletion ends with this failure.
            failure = result;
            ++index;
        }
    }
    return failure;
}

// A key that is not there is judged by the real name of its nearest
// existing ancestor and the names below it: a link on the way leads
// elsewhere than its spelling says.
JudgedKey NearestRealName(HKEY root, const std::wstring& subKey, LONG view, const JudgedKey& spelled)
{
    std::wstring ancestor = subKey, rest;
    while (!ancestor.empty())
    {
        const size_t slash = ancestor.find_last_of(L'\\');
        rest = (slash == std::wstring::npos ? ancestor : ancestor.substr(slash + 1)) + (rest.empty() ? L"" : L"\\" + rest);
        ancestor = slash == std::wstring::npos ? std::wstring() : ancestor.substr(0, slash);
        if (ancestor.empty())
            break;
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, ancestor.c_str(), 0, KEY_QUERY_VALUE | ViewFlag(view), &key) != ERROR_SUCCESS)
            continue;
        const std::wstring real = KernelKeyName(key);
        RegCloseKey(key);
        if (real.empty())
            break;
        return JudgedFromKernelName(real + L"\\" + rest);
    }
    return spelled;
}

} // namespace

bool IsKeyKeptByWindows(HKEY key, HKEY root, const std::wstring& subKey, LONG view)
{
    HKEY own = nullptr;
    if (!key)
    {
        if (OpenKeyNoFollow(root, subKey, READ_CONTROL, view, own) != ERROR_SUCCESS)
            return false;
        key = own;
    }
    const std::wstring name = KernelKeyName(key);
    const bool kept = (!name.empty() && IsProtectedBySfc(name)) || IsOwnedByTrustedInstaller(key);
    if (own)
        RegCloseKey(own);
    return kept;
}

GuardAnswer MayDeleteRegistryKeyFor(const std::wstring& keyPath, LONG view, const RegistryScope& scope)
{
    const JudgedKey spelled = JudgedFromSpelling(keyPath, view);
    if (spelled.name.hive == Hive::Unknown)
        return Refuse(L"not a registry path");
    if (spelled.name.hiveRoot)
        return Refuse(L"a registry hive");
    std::wstring subKey;
    HKEY root = SplitAnyKeyPath(keyPath, subKey);
    HKEY key = nullptr;
    LONG result = OpenKeyNoFollow(root, subKey, kJudgeAccess, view, key);
    if (result == ERROR_ACCESS_DENIED)
        result = OpenKeyNoFollow(root, subKey, MAXIMUM_ALLOWED, view, key);
    if (result == ERROR_SUCCESS)
    {
        ResolvedKey resolved;
        const GuardAnswer answer = JudgeOpenKey(key, scope, resolved);
        RegCloseKey(key);
        return answer;
    }
    if (result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND)
        return JudgeKey(NearestRealName(root, subKey, view, spelled), scope);
    return Refuse(L"a key whose real name cannot be read");
}

GuardAnswer MayDeleteRegistryKey(const std::wstring& keyPath, LONG view)
{
    return MayDeleteRegistryKeyFor(keyPath, view, RegistryScope());
}

GuardAnswer MayDeleteRegistryValueFor(const std::wstring& keyPath, const std::wstring& valueName, LONG view,
                                      const RegistryScope& scope)
{
    const JudgedKey spelled = JudgedFromSpelling(keyPath, view);
    if (spelled.name.hive == Hive::Unknown)
        return Refuse(L"not a registry path");
    std::wstring subKey;
    HKEY root = SplitAnyKeyPath(keyPath, subKey);
    HKEY key = nullptr;
    // A value is reached through links: judged in the key that holds it.
    if (!subKey.empty() && RegOpenKeyExW(root, subKey.c_str(), 0, KEY_QUERY_VALUE | ViewFlag(view), &key) ==
                               ERROR_SUCCESS)
    {
        const std::wstring real = KernelKeyName(key);
        RegCloseKey(key);
        if (!real.empty())
            return JudgeValue(JudgedFromKernelName(real), valueName, scope);
    }
    return JudgeValue(spelled, valueName, scope);
}

GuardAnswer MayDeleteRegistryValue(const std::wstring& keyPath, const std::wstring& valueName, LONG view)
{
    return MayDeleteRegistryValueFor(keyPath, valueName, view, RegistryScope());
}

namespace {

// The refused items carry the name the caller gave (its user knows it by
// that name), the real name after it when a link made it another key.
std::wstring RefusedLabel(const std::wstring& given, const ResolvedKey& resolved)
{
    const JudgedKey spelled = JudgedFromSpelling(given, 0);
    const JudgedKey real = JudgedFromKernelName(resolved.realName);
    if (resolved.realName.empty() || (spelled.name.hive == real.name.hive && spelled.name.parts == real.name.parts))
        return given;
    return given + L" (" + resolved.realName + L")";
}

RegistryActResult DeleteSubKey(HKEY parent, const std::wstring& name, const std::wstring& label, LONG view,
                               const RegistryScope& scope, RefusedItems* refused, RegistryAccess access)
{
    if (!parent || name.empty())
    {
        Record(refused, name, Refuse(L"a registry hive"));
        return RegistryActResult::Refused;
    }
    HKEY key = nullptr;
    LONG result = OpenKeyNoFollow(parent, name, kDeleteAccess, view, key);
    if (result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND)
        return RegistryActResult::NotFound;
    bool denied = result == ERROR_ACCESS_DENIED;
    if (denied)
    {
        result = OpenKeyNoFollow(parent, name, kJudgeAccess, view, key);
        if (result != ERROR_SUCCESS)
            result = OpenKeyNoFollow(parent, name, MAXIMUM_ALLOWED, view, key);
        if (result != ERROR_SUCCESS && access == RegistryAccess::TakeOverWhenAllowed)
            result = OpenWithOwnerRight(parent, name, view, key);
        if (result != ERROR_SUCCESS)
            return RegistryActResult::Failed;
    }
    else if (result != ERROR_SUCCESS)
        return RegistryActResult::Failed;

    ResolvedKey resolved;
    GuardAnswer answer = JudgeOpenKey(key, scope, resolved);
    if (!answer)
    {
        Record(refused, RefusedLabel(label, resolved), answer);
        RegCloseKey(key);
        return RegistryActResult::Refused;
    }
    if (denied)
    {
        // Taken over only now that the key may go; then judged once more
        // through a handle that reads all of it.
        HKEY again = nullptr;
        const bool taken = access == RegistryAccess::TakeOverWhenAllowed && TakeOpenKeyOwnershipAndGrant(key) &&
                           Reopen(key, kDeleteAccess, again) == ERROR_SUCCESS;
        RegCloseKey(key);
        if (!taken)
            return RegistryActResult::Failed;
        key = again;
        answer = JudgeOpenKey(key, scope, resolved);
        if (!answer)
        {
            Record(refused, RefusedLabel(label, resolved), answer);
            RegCloseKey(key);
            return RegistryActResult::Refused;
        }
    }
    result = ERROR_SUCCESS;
    if (!resolved.isLink)
        result = DeleteBelow(key, access == RegistryAccess::TakeOverWhenAllowed, 0);
    if (result == ERROR_SUCCESS)
        result = DeleteOpenKey(key);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? RegistryActResult::Done : RegistryActResult::Failed;
}

} // namespace

GuardAnswer MayDeleteValueOfKeptKey(const std::wstring& keyPath, const std::wstring& valueName, LONG view,
                                    const RegistryScope& scope)
{
    HKEY key = nullptr;
    std::wstring subKey;
    HKEY root = SplitAnyKeyPath(keyPath, subKey);
    if (!root || subKey.empty() ||
        RegOpenKeyExW(root, subKey.c_str(), 0, KEY_QUERY_VALUE | ViewFlag(view), &key) != ERROR_SUCCESS)
        return Refuse(L"a value of a key Windows or another program keeps");
    const std::wstring real = KernelKeyName(key);
    bool tied = MentionsProgramFolder(valueName, scope.programFolders);
    DWORD type = 0, size = 0;
    if (!tied && RegQueryValueExW(key, valueName.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) && size < 65536)
    {
        std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, 0);
        if (RegQueryValueExW(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
            ERROR_SUCCESS)
        {
            std::wstring text(data.data(), size / sizeof(wchar_t));
            for (wchar_t& c : text)
                if (c == L'\0')
                    c = L'\n';
            tied = MentionsProgramFolder(text, scope.programFolders);
        }
    }
    RegCloseKey(key);
    const JudgedKey judged = JudgedFromKernelName(real);
    const std::vector<std::wstring>& p = judged.name.parts;
    if (!tied && !valueName.empty() && !p.empty() && (p.back() == L"openwithprogids" || p.back() == L"openwithlist") &&
        valueName.find(L'\\') == std::wstring::npos && !scope.programFolders.empty())
    {
        // The file type the entry names is the program's.
        JudgedKey type = judged;
        type.name.parts = {L"software", L"classes", Lower(valueName)};
        tied = JudgeKey(type, scope).allowed;
    }
    if (!tied)
        return Refuse(L"a value of a key Windows or another program keeps");
    return JudgeValue(judged, valueName, scope);
}

RegistryActResult GuardedDeleteSubKey(HKEY parent, const std::wstring& name, LONG view, const RegistryScope& scope,
                                      RefusedItems* refused, RegistryAccess access)
{
    return DeleteSubKey(parent, name, name, view, scope, refused, access);
}

RegistryActResult GuardedDeleteKey(const std::wstring& keyPath, LONG view, const RegistryScope& scope,
                                   RefusedItems* refused, RegistryAccess access)
{
    std::wstring subKey;
    HKEY root = SplitAnyKeyPath(keyPath, subKey);
    if (!root || subKey.empty())
    {
        Record(refused, keyPath, Refuse(root ? L"a registry hive" : L"not a registry path"));
        return RegistryActResult::Refused;
    }
    return DeleteSubKey(root, subKey, keyPath, view, scope, refused, access);
}

namespace {

std::wstring ValueLabel(const std::wstring& keyName, const std::wstring& valueName)
{
    return keyName + L"\\" + (valueName.empty() ? L"(default)" : valueName);
}

RegistryActResult DeleteValueOf(HKEY key, const std::wstring& valueName, const std::wstring& givenKey,
                                const RegistryScope& scope, RefusedItems* refused, RegistryAccess access)
{
    const std::wstring real = KernelKeyName(key);
    const std::wstring label = ValueLabel(givenKey.empty() ? real : givenKey, valueName);
    if (real.empty())
    {
        Record(refused, label, Refuse(L"a key whose real name cannot be read"));
        return RegistryActResult::Refused;
    }
    const JudgedKey judged = JudgedFromKernelName(real);
    const GuardAnswer answer = JudgeValue(judged, valueName, scope);
    if (!answer)
    {
        Record(refused, label, answer);
        return RegistryActResult::Refused;
    }
    if (RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND)
        return RegistryActResult::NotFound;
    LONG result = RegDeleteValueW(key, valueName.c_str());
    if (result == ERROR_ACCESS_DENIED)
    {
        HKEY writable = nullptr;
        result = Reopen(key, KEY_SET_VALUE | KEY_QUERY_VALUE, writable);
        // The key is taken over only when it might go whole: a value in a
        // key of Windows or of another program never changes that key's
        // owner or access list.
        if (result == ERROR_ACCESS_DENIED && access == RegistryAccess::TakeOverWhenAllowed)
        {
            ResolvedKey resolved;
            if (JudgeOpenKey(key, scope, resolved) && TakeOpenKeyOwnershipAndGrant(key))
                result = Reopen(key, KEY_SET_VALUE | KEY_QUERY_VALUE, writable);
        }
        if (result == ERROR_SUCCESS)
        {
            result = RegDeleteValueW(writable, valueName.c_str());
            RegCloseKey(writable);
        }
    }
    if (result == ERROR_FILE_NOT_FOUND)
        return RegistryActResult::NotFound;
    return result == ERROR_SUCCESS ? RegistryActResult::Done : RegistryActResult::Failed;
}

// The key that holds a value, opened for reading (links followed: a value
// is judged in the key that really holds it).
LONG OpenValueKey(const std::wstring& keyPath, LONG view, HKEY& key)
{
    key = nullptr;
    std::wstring subKey;
    HKEY root = SplitAnyKeyPath(keyPath, subKey);
    if (!root)
        return ERROR_BAD_PATHNAME;
    if (subKey.empty())
        return ERROR_BAD_PATHNAME;
    LONG result = RegOpenKeyExW(root, subKey.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE | ViewFlag(view), &key);
    if (result == ERROR_ACCESS_DENIED)
        result = RegOpenKeyExW(root, subKey.c_str(), 0, KEY_QUERY_VALUE | ViewFlag(view), &key);
    if (result == ERROR_ACCESS_DENIED)
        result = RegOpenKeyExW(root, subKey.c_str(), 0, MAXIMUM_ALLOWED | ViewFlag(view), &key);
    return result;
}

} // namespace

RegistryActResult GuardedDeleteValueOf(HKEY key, const std::wstring& valueName, const RegistryScope& scope,
                                       RefusedItems* refused, RegistryAccess access)
{
    return DeleteValueOf(key, valueName, std::wstring(), scope, refused, access);
}

RegistryActResult GuardedDeleteValue(const std::wstring& keyPath, const std::wstring& valueName, LONG view,
                                     const RegistryScope& scope, RefusedItems* refused, RegistryAccess access)
{
    HKEY key = nullptr;
    const LONG result = OpenValueKey(keyPath, view, key);
    if (result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND)
        return RegistryActResult::NotFound;
    if (result == ERROR_BAD_PATHNAME)
    {
        Record(refused, ValueLabel(keyPath, valueName), Refuse(L"not a registry path"));
        return RegistryActResult::Refused;
    }
    if (result != ERROR_SUCCESS)
        return RegistryActResult::Failed;
    const RegistryActResult done = DeleteValueOf(key, valueName, keyPath, scope, refused, access);
    RegCloseKey(key);
    return done;
}

RegistryActResult GuardedSetValueOf(HKEY key, const std::wstring& valueName, DWORD type, const void* data,
                                    DWORD size, RefusedItems* refused)
{
    const std::wstring real = KernelKeyName(key);
    const std::wstring label = ValueLabel(real, valueName);
    if (real.empty())
    {
        Record(refused, label, Refuse(L"a key whose real name cannot be read"));
        return RegistryActResult::Refused;
    }
    const GuardAnswer answer = JudgeValue(JudgedFromKernelName(real), valueName, RegistryScope());
    if (!answer)
    {
        Record(refused, label, answer);
        return RegistryActResult::Refused;
    }
    const BYTE* bytes = static_cast<const BYTE*>(data);
    LONG result = RegSetValueExW(key, valueName.c_str(), 0, type, bytes, size);
    if (result == ERROR_ACCESS_DENIED)
    {
        // Never taken over: a value of others is written with the access
        // the key grants, or not at all.
        HKEY writable = nullptr;
        result = Reopen(key, KEY_SET_VALUE, writable);
        if (result == ERROR_SUCCESS)
        {
            result = RegSetValueExW(writable, valueName.c_str(), 0, type, bytes, size);
            RegCloseKey(writable);
        }
    }
    return result == ERROR_SUCCESS ? RegistryActResult::Done : RegistryActResult::Failed;
}

RegistryActResult GuardedSetValue(const std::wstring& keyPath, const std::wstring& valueName, DWORD type,
                                  const void* data, DWORD size, LONG view, RefusedItems* refused)
{
    HKEY key = nullptr;
    const LONG result = OpenValueKey(keyPath, view, key);
    if (result == ERROR_BAD_PATHNAME)
    {
        Record(refused, ValueLabel(keyPath, valueName), Refuse(L"not a registry path"));
        return RegistryActResult::Refused;
    }
    if (result != ERROR_SUCCESS)
        return RegistryActResult::Failed;
    const RegistryActResult done = GuardedSetValueOf(key, valueName, type, data, size, refused);
    RegCloseKey(key);
    return done;
}

RegistryActResult GuardedUnregisterService(const std::wstring& service, const std::wstring& controlSet,
                                           const std::wstring& image,
                                           const std::vector<std::wstring>& programFolders, RefusedItems* refused)
{
    const GuardAnswer answer = MayUnregisterService(service, controlSet, image, programFolders);
    if (!answer)
    {
        Record(refused, L"service " + service + L" (" + controlSet + L")", answer);
        return RegistryActResult::Refused;
    }
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        return RegistryActResult::Failed;
    RegistryActResult result = RegistryActResult::Failed;
    if (SC_HANDLE handle = OpenServiceW(manager, service.c_str(), DELETE))
    {
        if (DeleteService(handle) || GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE)
            result = RegistryActResult::Done;
        CloseServiceHandle(handle);
    }
    else if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST)
        result = RegistryActResult::NotFound;
    CloseServiceHandle(manager);
    return result;
}

namespace {

// A key or value outside the product's settings root: logged, left alone.
RegistryActResult RefuseForeignSetting(const std::wstring& item)
{
    RefusedItems().Add(L"HKEY_CURRENT_USER\\" + item, Refuse(L"not one of the product's settings"));
    return RegistryActResult::Refused;
}

bool IsOwnSettingsKey(const std::wstring& subKey)
{
    const KeyName key = ParseKeyPath(L"HKEY_CURRENT_USER\\" + subKey);
    return key.hive == Hive::User && key.parts.size() >= 2 && key.parts[0] == L"software" &&
           key.parts[1] == L"zn kaju group";
}

} // namespace

RegistryActResult DeleteOwnSettingsKey(const std::wstring& subKey)
{
    if (!IsOwnSettingsKey(subKey))
        return RefuseForeignSetting(subKey);
    return GuardedDeleteKey(L"HKEY_CURRENT_USER\\" + subKey, 0, RegistryScope(), nullptr);
}

RegistryActResult DeleteOwnSettingsValue(const std::wstring& subKey, const std::wstring& valueName)
{
    if (!IsOwnSettingsKey(subKey))
        return RefuseForeignSetting(subKey + L"\\" + valueName);
    return GuardedDeleteValue(L"HKEY_CURRENT_USER\\" + subKey, valueName, 0, RegistryScope(), nullptr);
}

bool TakeOverKeyWhenAllowed(HKEY root, const std::wstring& subKey, LONG view)
{
    if (!root || subKey.empty())
        return false;
    HKEY key = nullptr;
    LONG result = OpenKeyNoFollow(root, subKey, kJudgeAccess, view, key);
    if (result != ERROR_SUCCESS)
        result = OpenKeyNoFollow(root, subKey, MAXIMUM_ALLOWED, view, key);
    if (result != ERROR_SUCCESS)
        result = OpenWithOwnerRight(root, subKey, view, key);
    if (result != ERROR_SUCCESS)
        return false;
    ResolvedKey resolved;
    const GuardAnswer answer = JudgeOpenKey(key, RegistryScope(), resolved);
    bool taken = false;
    if (answer)
        taken = TakeOpenKeyOwnershipAndGrant(key) != FALSE;
    else
        RefusedItems().Add(LabelOfRoot(root) + subKey, answer);
    RegCloseKey(key);
    return taken;
}

RegistryActResult WriteOwnSettingsValue(const std::wstring& subKey, const std::wstring& valueName, DWORD type,
                                        const void* data, DWORD size)
{
    if (!IsOwnSettingsKey(subKey))
        return RefuseForeignSetting(subKey + L"\\" + valueName);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return RegistryActResult::Failed;
    const RegistryActResult result = GuardedSetValueOf(key, valueName, type, data, size, nullptr);
    RegCloseKey(key);
    return result;
}
