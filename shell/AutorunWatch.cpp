/*
 * Reads the values of the autostart registry keys into flat name/data lists, finds how a new read
 * differs from the kept one, and words a notice about it. The caller keeps one snapshot for each
 * entry of AutorunKeys, fills it with ReadAutorunValues, and after a change passes a second read
 * to DiffAutorunSnapshot. That call reports one entry and brings the snapshot in line with it, so
 * the snapshot carries the state from call to call. AutorunNoticeText then turns the reported
 * entry into a line of text.
 */
#include "shell/AutorunWatch.h"
#include "core/CRegistry.h"
#include "core/CVersion.h"
#include "core/ProcessUtils.h"
#include <shlwapi.h>
#include <cwchar>

const AutorunKey AutorunKeys[11] = {
    {HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"},
    {HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices"},
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices"},
    {HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce"},
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce"},
    {HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
    {HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run"},
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run"},
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx"},
};

// Appends to out without clearing it, so the caller passes an empty list for a new read. A key
// that can't be opened adds nothing and looks like an empty one.
void ReadAutorunValues(HKEY root, const wchar_t *path, AutorunSnapshot &out)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    for (DWORD i = 0;; ++i) {
        // Registry value names have at most 16383 characters, so this buffer holds the longest one
        // and its terminator.
        wchar_t name[16384];
        DWORD nameLength = 16384, type = 0, size = 0;
        // The first call passes no data buffer and learns just the type and the data size.
        LONG r = RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &size);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r != ERROR_SUCCESS && r != ERROR_MORE_DATA)
            continue;
        if (!nameLength)
            continue;   // the default value
        // Registry strings may be stored without a terminator. The two extra zero characters end
        // the text in that case, and dataSize below leaves them out so that the read can't
        // overwrite them.
        std::vector<BYTE> data(size + 2 * sizeof(wchar_t), 0);
        // The call above replaced the buffer size with the length of the name, so it is set again
        // before the second read.
        nameLength = 16384;
        DWORD dataSize = size;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &dataSize) != ERROR_SUCCESS)
            continue;
        std::wstring text;
        if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
            text = reinterpret_cast<const wchar_t *>(data.data());   // the first string of a multi-string
        } else if (type == REG_DWORD && dataSize >= 1) {
            wchar_t number[16];
            swprintf(number, 16, L"%d", static_cast<int>(data[0]));
            text = number;
        } else {
            continue;
        }
        out.push_back(std::wstring(name, nameLength));
        out.push_back(text);
    }
    RegCloseKey(key);
}

namespace {
// Steps over the names at even positions and leaves the data out of the comparison. StrCmpW is
// case-sensitive, so "Tool" and "tool" are two names.
bool HasName(const AutorunSnapshot &list, const std::wstring &name)
{
    for (size_t i = 0; i + 1 < list.size(); i += 2)
        if (StrCmpW(list[i].c_str(), name.c_str()) == 0)
            return true;
    return false;
}
} // namespace

// Entries are matched by name alone, and one call reports one difference. With snapshot {A} and
// fresh {B} the sizes are equal, so B is reported as added and the snapshot becomes {A, B}; the
// next call with {B} finds the fresh list shorter and reports A as removed.
AutorunChange DiffAutorunSnapshot(AutorunSnapshot &snapshot, const AutorunSnapshot &fresh)
{
    AutorunChange change;
    if (fresh.size() >= snapshot.size()) {
        for (size_t i = 0; i + 1 < fresh.size(); i += 2) {
            if (HasName(snapshot, fresh[i]))
                continue;
            change.kind = AutorunChange::Added;
            change.name = fresh[i];
            change.data = fresh[i + 1];
            snapshot.push_back(fresh[i]);
            snapshot.push_back(fresh[i + 1]);
            return change;
        }
        return change;
    }
    for (size_t i = 0; i + 1 < snapshot.size(); i += 2) {
        if (HasName(fresh, snapshot[i]))
            continue;
        change.kind = AutorunChange::Removed;
        change.name = snapshot[i];
        change.data = snapshot[i + 1];
        // Name and data go together, which keeps names at even positions.
        snapshot.erase(snapshot.begin() + i, snapshot.begin() + i + 2);
        return change;
    }
    return change;
}

namespace {

// One space between the name and the suffix, also when the suffix brings its
// own (text 127 begins with one).
std::wstring JoinNotice(const std::wstring &name, const std::wstring &suffix)
{
    if (!suffix.empty() && suffix[0] == L' ')
        return name + suffix;
    return name + L" " + suffix;
}

} // namespace

std::wstring AutorunNoticeText(const AutorunChange &change, const std::wstring &suffix)
{
    wchar_t expanded[4096] = L"";
    ExpandEnvironmentStringsW(change.data.c_str(), expanded, 4096);
    wchar_t exe[4096] = L"";
    // Without an executable in the data the value name stands in for the program.
    if (!GetExePathFromCommandLine(expanded, exe) || !*exe)
        return JoinNotice(change.name, suffix);
    CVersion version(exe);
    std::wstring description;
    if (version.Read())
        version.GetFileDescription(description);
    if (description.empty())
        description = change.name;
    // For a file described as "Sample Player" and the suffix " added" this gives "Sample Player -
    // player.exe added".
    return JoinNotice(description + L" - " + PathFindFileNameW(exe), suffix);
}
