// What a registry key name really names. A key path may be spelled many
// ways (HKLM, HKEY_LOCAL_MACHINE, \REGISTRY\MACHINE, HKCR for the machine's
// or the user's classes, HKU\<sid> for the current user, Wow6432Node for the
// other view, ControlSet001 for CurrentControlSet) and reach a key through a
// registry link. The guard judges the key that an open handle names, as the
// kernel reports it, and a link by what it points to.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace deletion {

enum class Hive
{
    Unknown,
    Machine,
    // The current user's hive, or another user's loaded under HKEY_USERS.
    User,
    // The hives of the system's own accounts (.DEFAULT, S-1-5-18/19/20).
    SystemAccount,
    Config,
};

// A key path brought to one form: its hive and the sub key in lower case,
// with the Wow6432Node redirections taken out (they are the same rules in
// the other view) and every control set named "currentcontrolset".
struct KeyName
{
    Hive hive = Hive::Unknown;
    bool hiveRoot = false;
    std::vector<std::wstring> parts;
    // The control set as spelled ("ControlSet002"), when the key lies in one.
    std::wstring controlSet;
    // The SID below HKEY_USERS as spelled; empty for HKEY_CURRENT_USER.
    std::wstring userSid;
    std::wstring Joined(size_t count) const;
    std::wstring Sub() const { return Joined(parts.size()); }
    // TRUE when the first parts are those of prefix ("software\\classes").
    bool StartsWith(const wchar_t* prefix) const;
};

// The parts of text between separators, empty parts left out.
std::vector<std::wstring> SplitText(const std::wstring& text, wchar_t separator);

// Any spelling: "HKLM\...", "HKEY_CLASSES_ROOT\...", "\REGISTRY\MACHINE\...",
// "REGISTRY\HKEY_USERS\<sid>\...", "HKU\<sid>_Classes\...".
KeyName ParseKeyPath(const std::wstring& text);

// The predefined root and the sub key of a path in any spelling; null root
// for a path that names no hive this system opens. "\REGISTRY\USER\<sid>"
// and "HKU\<sid>" become HKEY_USERS and "<sid>\...".
HKEY SplitAnyKeyPath(const std::wstring& text, std::wstring& subKey);

// The kernel's name of an open key ("\REGISTRY\MACHINE\SOFTWARE\..."); empty
// when it cannot be asked (a predefined root handle).
std::wstring KernelKeyName(HKEY key);

// The target of a registry link ("SymbolicLinkValue", REG_LINK) of a key
// opened with REG_OPTION_OPEN_LINK; empty when the key is no link.
std::wstring LinkTargetOf(HKEY key);

REGSAM ViewFlag(LONG view);

// Opens root\subKey without following a link in its last component.
LONG OpenKeyNoFollow(HKEY root, const std::wstring& subKey, REGSAM access, LONG view, HKEY& out);

// What a name resolves to: the key's real name and, when the key is a
// link, the real name of the key it leads to. Resolved is FALSE when the key
// cannot be opened at all (missing: notFound).
struct ResolvedKey
{
    bool resolved = false;
    bool notFound = false;
    std::wstring realName;
    bool isLink = false;
    std::wstring linkTarget;
};
ResolvedKey ResolveKey(HKEY root, const std::wstring& subKey, LONG view);
// The same for a key that is already open (opened with REG_OPTION_OPEN_LINK).
ResolvedKey ResolveOpenKey(HKEY key, LONG view);

} // namespace deletion
