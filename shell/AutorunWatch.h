// What the Run-keys watcher of the main frame compares: snapshots of the
// autostart keys as (value name, value data) pairs, and the one change a
// fresh read announces.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

struct AutorunKey {
    HKEY root;
    const wchar_t *path;
};
// The eleven watched keys, in the order of their snapshots.
extern const AutorunKey AutorunKeys[11];

// Name, data, name, data... in the key's enumeration order; REG_SZ,
// REG_EXPAND_SZ, REG_MULTI_SZ (first string) and REG_DWORD (its lowest byte,
// "%d"); other types and the default value are left out.
using AutorunSnapshot = std::vector<std::wstring>;
void ReadAutorunValues(HKEY root, const wchar_t *path, AutorunSnapshot &out);

struct AutorunChange {
    enum Kind { None, Added, Removed } kind = None;
    std::wstring name, data;
};
// Compares a fresh read with the snapshot, finds at most one added (when the
// fresh list is not shorter) or removed entry, and updates the snapshot.
AutorunChange DiffAutorunSnapshot(AutorunSnapshot &snapshot, const AutorunSnapshot &fresh);

// The notice: "<description or name> - <file> <text>" when the data names an
// executable, else "<name> <text>". `suffix` is text 127 or 126.
std::wstring AutorunNoticeText(const AutorunChange &change, const std::wstring &suffix);
