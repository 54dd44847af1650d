/*
 * Finds the first autostart entry that starts a given program and moves it to a store where it no
 * longer starts. StopAutoStarting walks the Run-type registry keys of both hives and then the two
 * Startup folders, and hands the first match to the matching move function. Paths are compared in
 * long and short form, because autostart entries may hold either. One list of refusals runs
 * through the whole search, and its growth separates a guard's refusal from a failed move.
 */
#include "uninstall/HunterStopAutostart.h"

#include "cleaners/AutorunMoves.h"
#include "cleaners/AutorunSources.h"
#include "core/CRegistry.h"
#include "core/deletion/DeletionGuard.h"
#include "core/FilesAndFolders.h"

#include <shlobj.h>

#include <vector>

namespace {

// The six Run-type keys in search order, by the autostart manager's labels
// (its table gives each key its mirror). There is one RunOnceEx store, the
// machine's: a value of the current user's RunOnceEx goes there too.
const wchar_t *const kSourceNames[] = {L"Run", L"RunServices", L"RunServicesOnce",
                                       L"RunOnce", L"RunOnceEx", L"Explorer Run"};

// GetShortPathNameW fails for a path that does not exist, and also for a command line with
// arguments; the text then comes back unchanged, so callers can compare the result without a
// check.
std::wstring ShortForm(const std::wstring &path)
{
    std::vector<wchar_t> buffer(32768, L'\0');
    DWORD n = GetShortPathNameW(path.c_str(), buffer.data(), (DWORD)buffer.size());
    return n > 0 && n < buffer.size() ? std::wstring(buffer.data()) : path;
}

// Text whose expansion does not fit in 4096 characters, terminator included, is returned
// unexpanded.
std::wstring Expanded(const std::wstring &text)
{
    std::vector<wchar_t> buffer(4096, L'\0');
    DWORD n = ExpandEnvironmentStringsW(text.c_str(), buffer.data(), (DWORD)buffer.size());
    return n > 0 && n <= buffer.size() ? std::wstring(buffer.data()) : text;
}

// The search is case-sensitive and accepts the target anywhere in the command, so quotes and
// arguments do not matter. For a target C:\Program Files\App\app.exe, the data
// C:\PROGRA~1\App\app.exe /s fails the first test but passes the second when the target's short
// form is C:\PROGRA~1\App\app.exe.
bool CommandStartsTarget(const std::wstring &data, const std::wstring &target)
{
    std::wstring expanded = Expanded(data);
    if (expanded.find(target) != std::wstring::npos)
        return true;
    return ShortForm(expanded).find(ShortForm(target)) != std::wstring::npos;
}

// Registry data need not end in a null character, so the length comes from the byte count and the
// text is then cut at the first null.
std::wstring ValueText(const std::vector<BYTE> &data)
{
    std::wstring text(reinterpret_cast<const wchar_t *>(data.data()), data.size() / sizeof(wchar_t));
    size_t end = text.find(L'\0');
    return end == std::wstring::npos ? text : text.substr(0, end);
}

// The name of the first value of the key whose command starts the target.
bool FindStartingValue(HKEY root, LPCWSTR keyPath, const std::wstring &target, std::wstring &name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD count = 0, longestName = 0, longestData = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName, &longestData,
                     nullptr, nullptr);
    bool found = false;
    for (DWORD i = 0; i < count && !found; i++) {
        std::vector<wchar_t> valueName(longestName + 2, L'\0');
        std::vector<BYTE> data(longestData + sizeof(wchar_t), 0);
        // The name size counts the terminator on input; on success RegEnumValueW replaces it with
        // the length without one, which the assign below relies on.
        DWORD nameChars = longestName + 1, dataSize = longestData, type = 0;
        if (RegEnumValueW(key, i, valueName.data(), &nameChars, nullptr, &type, data.data(), &dataSize) !=
            ERROR_SUCCESS)
            data.assign(data.size(), 0);  // an unreadable value compares as empty text
        if (CommandStartsTarget(ValueText(data), target)) {
            name.assign(valueName.data(), nameChars);
            found = true;
        }
    }
    RegCloseKey(key);
    return found;
}

std::wstring ShellFolder(int csidl)
{
    wchar_t folder[MAX_PATH] = L"";
    return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder)) ? folder : L"";
}

} // namespace

BOOL MoveRunValueToStore(HKEY root, LPCWSTR sourceKey, LPCWSTR mirrorKey, LPCWSTR valueName, RefusedItems *refused)
{
    return MoveRunValue(root, HKEY_CURRENT_USER, sourceKey, mirrorKey, valueName, true, refused);
}

BOOL MoveStartupShortcutToStore(const std::wstring &startupFolder, const std::wstring &targetPath, bool currentUser,
                                bool &found, RefusedItems *refused)
{
    // Cleared first, so that the early return also leaves the caller a defined value.
    found = false;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((startupFolder + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return FALSE;
    BOOL moved = FALSE;
    const std::wstring shortTarget = ShortForm(targetPath);
    do {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) || lstrcmpW(entry.cFileName, L".") == 0 ||
            lstrcmpW(entry.cFileName, L"..") == 0)
            continue;
        std::wstring item = startupFolder + L"\\" + entry.cFileName;
        std::wstring target;
        ResolveShortcutTarget(item.c_str(), target, 3000);
        if (target.empty() || lstrcmpiW(ShortForm(target).c_str(), shortTarget.c_str()) != 0)
            continue;
        std::wstring appData = ShellFolder(CSIDL_APPDATA);
        if (appData.empty())
            continue;
        std::wstring store =
            appData + (currentUser ? AutorunCurrentUserMirrorFolder : AutorunAllUsersMirrorFolder);
        found = true;
        // The item leaves the Startup folder: the guard has the last word.
        RefusedItems logged;
        // The guard is asked before the store folder is created, so a refused item leaves no new
        // folder behind.
        if (GuardPath(item, refused ? refused : &logged, DeletionPurpose::Chosen) &&
            CreateDirectoryRecursive(store.c_str()))
            moved = GuardedMove(item, store + L"\\" + entry.cFileName, DeletionPurpose::Chosen,
                                refused ? refused : &logged)
                        .result == ActResult::Done;
        // Only the first match is tried, even when its move fails.
        break;
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return moved;
}

StopAutostartResult StopAutoStarting(const std::wstring &targetPath, RefusedItems *refused)
{
    if (targetPath.empty())
        return StopAutostartResult::NotFound;
    RefusedItems own;
    RefusedItems *kept = refused ? refused : &own;
    const size_t refusedBefore = kept->Count();
    // The caller's list may already hold refusals, so only growth counts. With 2 entries at the
    // start, a third means Refused; still 2 means MoveFailed.
    auto failure = [&] {
        return kept->Count() > refusedBefore ? StopAutostartResult::Refused : StopAutostartResult::MoveFailed;
    };
    for (const wchar_t *hive : {L"HKCU ", L"HKLM "}) {
        for (const wchar_t *source : kSourceNames) {
            // The current user's RunOnceEx has no table entry of its own: it is looked up as
            // "Registry: HKLM RunOnceEx", and then only the root is switched to the current user.
            // Other names follow the pattern "Registry: HKCU Run".
            const bool userOnceEx = wcscmp(hive, L"HKCU ") == 0 && wcscmp(source, L"RunOnceEx") == 0;
            AutorunRegistryPlace place;
            if (!FindRegistryPlace(std::wstring(L"Registry: ") + (userOnceEx ? L"HKLM " : hive) + source, place))
                continue;
            if (userOnceEx)
                place.realRoot = HKEY_CURRENT_USER;
            std::wstring name;
            // A registry match ends the search whether or not its move succeeds.
            if (FindStartingValue(place.realRoot, place.realKey, targetPath, name))
                return MoveRunValueToStore(place.realRoot, place.realKey, place.mirrorKey, name.c_str(), kept)
                           ? StopAutostartResult::Disabled
                           : failure();
        }
    }
    bool anyFound = false;
    const struct {
        int csidl;
        bool currentUser;
    } folders[] = {{CSIDL_STARTUP, true}, {CSIDL_COMMON_STARTUP, false}};
    for (const auto &folder : folders) {
        std::wstring startup = ShellFolder(folder.csidl);
        bool found = false;
        // Unlike a registry value, a shortcut that could not be moved does not end the search: the
        // all-users folder is still tried, and anyFound remembers the failure for the final
        // result.
        if (!startup.empty() && MoveStartupShortcutToStore(startup, targetPath, folder.currentUser, found, kept))
            return StopAutostartResult::Disabled;
        anyFound = anyFound || found;
    }
    return anyFound ? failure() : StopAutostartResult::NotFound;
}
