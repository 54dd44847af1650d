#include "cleaners/AutorunMoves.h"
#include "core/CRegistry.h"
#include "core/deletion/DeletionGuard.h"
#include "core/FilesAndFolders.h"
#include <vector>

namespace {

struct RawValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

bool ReadRawValue(CRegistry &key, LPCWSTR name, RawValue &value)
{
    DWORD size = 0;
    if (!key.QueryValue(name, value.type, nullptr, size))
        return false;
    value.data.assign(size, 0);
    if (size > 0 && !key.QueryValue(name, value.type, value.data.data(), size))
        return false;
    value.data.resize(size);
    return true;
}

// Writes (or writes back) a value through the guard, which judges the key
// the handle names; nobody's key is taken over for it.
BOOL WriteRawValue(CRegistry &key, LPCWSTR name, const RawValue &value, RefusedItems *refused)
{
    return GuardedSetValueOf(key.GetKeyHandle(), name, value.type, value.data.empty() ? nullptr : value.data.data(),
                             (DWORD)value.data.size(), refused) == RegistryActResult::Done;
}

BOOL DeleteGuardedValue(CRegistry &key, LPCWSTR name, RefusedItems *refused)
{
    return GuardedDeleteValueOf(key.GetKeyHandle(), name, RegistryScope(), refused) == RegistryActResult::Done;
}

std::wstring RootName(HKEY root)
{
    return root == HKEY_LOCAL_MACHINE ? L"HKEY_LOCAL_MACHINE\\" : L"HKEY_CURRENT_USER\\";
}

// Asks the guard about one value that is about to be deleted or replaced;
// a refusal is recorded (or only logged when nobody collects them).
bool GuardValue(HKEY root, LPCWSTR keyPath, LPCWSTR valueName, RefusedItems *refused)
{
    const std::wstring key = RootName(root) + keyPath;
    const GuardAnswer answer = MayDeleteRegistryValue(key, valueName, 0);
    if (answer)
        return true;
    RefusedItems logged;
    (refused ? refused : &logged)->Add(key + L"\\" + valueName, answer);
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

// A Startup item's file between the Startup folder and its mirror folder.
bool MoveStartupFile(const AutorunEntry &entry, bool toMirror, RefusedItems *refused)
{
    std::wstring startup = StartupFolderOfLabel(entry.location, false);
    std::wstring mirror = StartupFolderOfLabel(entry.location, true);
    if (startup.empty() || mirror.empty())
        return false;
    if (toMirror && !CreateDirectoryRecursive(mirror.c_str()))
        return false;
    std::wstring from = (toMirror ? startup : mirror) + L"\\" + entry.name;
    std::wstring to = (toMirror ? mirror : startup) + L"\\" + entry.name;
    // The item leaves its folder: the guard has the last word.
    RefusedItems logged;
    return GuardedMove(from, to, DeletionPurpose::Chosen, refused ? refused : &logged).result == ActResult::Done;
}

// A value's data as the user reads a command.
std::wstring CommandText(const RawValue &value)
{
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ)
        return std::wstring();
    std::wstring text(reinterpret_cast<const wchar_t *>(value.data.data()), value.data.size() / sizeof(wchar_t));
    return text.substr(0, text.find(L'\0'));
}

bool ReadValueOf(HKEY root, const std::wstring &keyPath, LPCWSTR name, RawValue &value)
{
    CRegistry key(root);
    return key.Open(keyPath.c_str(), KEY_READ) && ReadRawValue(key, name, value);
}

// One registry move that never replaces another command of the same name
// unless the user agreed.
bool MoveRegistryValue(HKEY sourceRoot, HKEY targetRoot, const std::wstring &sourceKey, const std::wstring &targetKey,
                       const std::wstring &name, RefusedItems *refused, const ReplaceCommandQuestion &ask)
{
    if (MoveRunValue(sourceRoot, targetRoot, sourceKey.c_str(), targetKey.c_str(), name.c_str(), false, refused))
        return true;
    RawValue existing, moving;
    if (!ask || !ReadValueOf(targetRoot, targetKey, name.c_str(), existing) ||
        !ReadValueOf(sourceRoot, sourceKey, name.c_str(), moving) ||
        (existing.type == moving.type && existing.data == moving.data))
        return false;   // no other command in the way: the move failed for another reason
    if (!ask(CommandText(existing), CommandText(moving)))
        return false;
    return MoveRunValue(sourceRoot, targetRoot, sourceKey.c_str(), targetKey.c_str(), name.c_str(), true, refused) !=
           FALSE;
}

bool MoveEntry(const AutorunEntry &entry, bool disable, RefusedItems *refused, const ReplaceCommandQuestion &ask)
{
    if (IsStartupLabel(entry.location))
        return MoveStartupFile(entry, disable, refused);
    AutorunRegistryPlace place;
    if (FindRegistryPlace(entry.location, place)) {
        if (disable)
            return MoveRegistryValue(place.realRoot, HKEY_CURRENT_USER, place.realKey, place.mirrorKey, entry.name,
                                     refused, ask);
        return MoveRegistryValue(HKEY_CURRENT_USER, place.realRoot, place.mirrorKey, place.realKey, entry.name, refused,
                                 ask);
    }
    if (entry.isService)
        return SwitchServiceStart(entry.serviceKey, disable ? 2 : 4, disable ? 4 : 2) != FALSE;
    return false;
}

} // namespace

BOOL MoveRunValue(HKEY sourceRoot, HKEY targetRoot, LPCWSTR sourceKey, LPCWSTR targetKey, LPCWSTR valueName,
                  bool replaceExisting, RefusedItems *refused, const RunValueSourceDelete &deleteSource)
{
    CRegistry source(sourceRoot);
    RawValue moving;
    if (!source.Open(sourceKey, KEY_ALL_ACCESS) || !ReadRawValue(source, valueName, moving))
        return FALSE;
    CRegistry target(targetRoot);
    if (!target.Create(targetKey, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS))
        return FALSE;
    RawValue replaced;
    bool hadTarget = ReadRawValue(target, valueName, replaced);
    if (hadTarget && !replaceExisting && (replaced.type != moving.type || replaced.data != moving.data)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    // Asked last, before anything changes: the source value goes, and a
    // target value of that name is replaced.
    if (!GuardValue(sourceRoot, sourceKey, valueName, refused) ||
        (hadTarget && !GuardValue(targetRoot, targetKey, valueName, refused)))
        return FALSE;
    if (!WriteRawValue(target, valueName, moving, refused))
        return FALSE;
    if (deleteSource ? deleteSource(source, valueName) : DeleteGuardedValue(source, valueName, refused) != FALSE)
        return TRUE;
    // The entry must not end up in both places: put the target back.
    if (hadTarget)
        WriteRawValue(target, valueName, replaced, refused);
    else
        DeleteGuardedValue(target, valueName, refused);
    return FALSE;
}

BOOL DeleteRunValue(HKEY root, LPCWSTR keyPath, LPCWSTR valueName, RefusedItems *refused)
{
    // The deletion guard has the last word on the value.
    if (!GuardValue(root, keyPath, valueName, refused))
        return FALSE;
    CRegistry key(root);
    return key.Open(keyPath, KEY_QUERY_VALUE | KEY_SET_VALUE) && DeleteGuardedValue(key, valueName, refused);
}

BOOL DeleteStartupFile(LPCWSTR fileName, BOOL currentUser, BOOL disabled, RefusedItems *refused)
{
    std::wstring folder = StartupFolderOfLabel(
        currentUser ? AutorunCurrentUserStartupLabel : AutorunAllUsersStartupLabel, disabled != FALSE);
    if (folder.empty())
        return FALSE;
    std::wstring path = folder + L"\\" + fileName;
    RefusedItems logged;   // a refusal nobody collects is logged there
    const ActOutcome outcome = GuardedDeleteFile(path, DeletionPurpose::Chosen, refused ? refused : &logged);
    if (outcome.result == ActResult::Absent)
        SetLastError(ERROR_FILE_NOT_FOUND);
    return outcome.result == ActResult::Done;
}

BOOL SwitchServiceStart(const std::wstring &serviceKey, DWORD from, DWORD to)
{
    if (serviceKey.empty())
        return FALSE;
    // A service's key is Windows' or its program's: the Start value is
    // written with the access the key grants, through the guard, and the
    // key is never taken over.
    CRegistry key(HKEY_LOCAL_MACHINE);
    if (!key.Open((std::wstring(AutorunServicesKey) + L"\\" + serviceKey).c_str(),
                  KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY) &&
        !key.Open((std::wstring(AutorunServicesKey) + L"\\" + serviceKey).c_str(), KEY_QUERY_VALUE | KEY_WOW64_64KEY))
        return FALSE;
    DWORD start = 0;
    key.GetDoubleWordValue(L"Start", start);
    return start == from &&
           GuardedSetValueOf(key.GetKeyHandle(), L"Start", REG_DWORD, &to, sizeof(to), nullptr) ==
               RegistryActResult::Done;
}

bool DisableAutorunEntry(const AutorunEntry &entry, RefusedItems *refused, const ReplaceCommandQuestion &ask)
{
    return MoveEntry(entry, true, refused, ask);
}

bool EnableAutorunEntry(const AutorunEntry &entry, RefusedItems *refused, const ReplaceCommandQuestion &ask)
{
    return MoveEntry(entry, false, refused, ask);
}

bool DeleteAutorunEntry(const AutorunEntry &entry, RefusedItems *refused)
{
    if (IsStartupLabel(entry.location))
        return DeleteStartupFile(entry.name.c_str(), entry.location == AutorunCurrentUserStartupLabel,
                                 !entry.enabled, refused) != FALSE;
    AutorunRegistryPlace place;
    if (!FindRegistryPlace(entry.location, place))
        return false;
    if (entry.enabled)
        return DeleteRunValue(place.realRoot, place.realKey, entry.name.c_str(), refused) != FALSE;
    return DeleteRunValue(HKEY_CURRENT_USER, place.mirrorKey, entry.name.c_str(), refused) != FALSE;
}
