/*
 * Brings the many spellings of a registry key to one form that can be compared, and finds out
 * which key an open handle really stands for. ParseKeyPath works on text alone: it lowers the
 * case, folds the aliases of roots, views and control sets together and sorts the result by hive.
 * SplitAnyKeyPath keeps the spelling instead, so that its result can be opened. ResolveKey opens a
 * key without following a link and hands it to ResolveOpenKey, which takes the kernel's name for
 * the handle and, for a link, the name of what it leads to. Those names are kernel paths, which
 * ParseKeyPath accepts as well.
 */
#include "core/deletion/RegistryNames.h"

#include <cwctype>

#include "core/deletion/GuardText.h"

namespace deletion {

namespace {

std::vector<std::wstring> SplitComponents(const std::wstring& path)
{
    return SplitText(path, L'\\');
}

// Expects lower case and exactly three digits: controlset001 has 10 + 3 = 13 characters and
// matches, controlset1 does not.
bool IsControlSetName(const std::wstring& lower)
{
    return lower.size() == 13 && lower.compare(0, 10, L"controlset") == 0 && iswdigit(lower[10]) &&
           iswdigit(lower[11]) && iswdigit(lower[12]);
}

bool IsSystemAccountHive(const std::wstring& sid)
{
    return sid == L".default" || sid == L"s-1-5-18" || sid == L"s-1-5-19" || sid == L"s-1-5-20";
}

bool EndsWith(const std::wstring& text, const wchar_t* tail)
{
    const size_t n = wcslen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

} // namespace

std::vector<std::wstring> SplitText(const std::wstring& text, wchar_t separator)
{
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find(separator, start);
        if (end == std::wstring::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::wstring KeyName::Joined(size_t count) const
{
    std::wstring text;
    for (size_t i = 0; i < count && i < parts.size(); ++i)
        text += (i ? L"\\" : L"") + parts[i];
    return text;
}

// Compares whole components, so software\class is no prefix of software\classes. The prefix must
// be written in lower case, as ParseKeyPath stores the parts that way.
bool KeyName::StartsWith(const wchar_t* prefix) const
{
    const std::vector<std::wstring> want = SplitComponents(prefix);
    if (parts.size() < want.size())
        return false;
    for (size_t i = 0; i < want.size(); ++i)
        if (parts[i] != want[i])
            return false;
    return true;
}

// HKLM\SYSTEM\ControlSet001\Services\Foo becomes hive Machine with the parts system,
// currentcontrolset, services, foo, while controlSet keeps ControlSet001. An unknown root returns
// before hive or parts are set.
KeyName ParseKeyPath(const std::wstring& text)
{
    KeyName key;
    if (text.find(L'\0') != std::wstring::npos || text.find(L'/') != std::wstring::npos)
        return key;
    // The same split in the caller's own case, read by the same index, for the SID and the control
    // set that are handed back as spelled.
    const std::vector<std::wstring> spelled = SplitComponents(text);
    std::vector<std::wstring> parts = SplitComponents(Lower(text));
    size_t at = 0;
    if (at < parts.size() && parts[at] == L"registry")
        ++at;
    if (at >= parts.size())
        return key;
    const std::wstring root = parts[at++];
    std::vector<std::wstring> sub;
    if (root == L"hkey_local_machine" || root == L"hklm" || root == L"machine")
        key.hive = Hive::Machine;
    else if (root == L"hkey_current_user" || root == L"hkcu")
        key.hive = Hive::User;
    else if (root == L"hkey_classes_root" || root == L"hkcr")
    {
        // HKEY_CLASSES_ROOT is a merged view of machine and user classes; here it counts as the
        // machine's, so HKCR\.txt gives software, classes, .txt.
        key.hive = Hive::Machine;
        sub = {L"software", L"classes"};
    }
    else if (root == L"hkey_current_config" || root == L"hkcc")
        key.hive = Hive::Config;
    else if (root == L"hkey_users" || root == L"hku" || root == L"user")
    {
        key.hive = Hive::User;
        // The root of all user hives names no user, so it ends here as a hive root without parts.
        if (at >= parts.size())
        {
            key.hiveRoot = true;
            return key;
        }
        std::wstring sid = parts[at];
        key.userSid = spelled.size() > at ? spelled[at] : sid;
        ++at;
        // A user's classes are a hive of their own, named after the SID with _Classes added.
        // Cutting those 8 characters from both spellings and starting with software\classes gives
        // the same parts as the path through the user's main hive.
        if (EndsWith(sid, L"_classes"))
        {
            sid.resize(sid.size() - 8);
            key.userSid.resize(key.userSid.size() - 8);
            sub = {L"software", L"classes"};
        }
        // Must come after the suffix is cut, so that .DEFAULT_Classes is also recognised as a
        // system account's.
        if (IsSystemAccountHive(sid))
            key.hive = Hive::SystemAccount;
    }
    else
        return key;
    for (; at < parts.size(); ++at)
    {
        // Dropped at any depth, so both views of a key give the same parts; the view has to be
        // carried separately by whoever needs it.
        if (parts[at] == L"wow6432node")
            continue;
        if (parts[at] == L"." || parts[at] == L"..")
        {
            // The registry knows no such components: a name that has them
            // names nothing the guard can judge.
            key.hive = Hive::Unknown;
            return key;
        }
        // Folded only directly below system; a key of such a name elsewhere stays an ordinary
        // part.
        if (IsControlSetName(parts[at]) || (parts[at] == L"currentcontrolset" && sub.size() == 1))
        {
            if (sub.size() == 1 && sub[0] == L"system")
            {
                key.controlSet = spelled.size() > at ? spelled[at] : parts[at];
                sub.push_back(L"currentcontrolset");
                continue;
            }
        }
        sub.push_back(parts[at]);
    }
    // Judged after folding: HKLM\WOW6432Node has no parts left and counts as the hive root, while
    // HKCR alone has two and does not.
    key.parts = sub;
    key.hiveRoot = sub.empty();
    return key;
}

// Returns a predefined root, which needs no closing, or null when the root is unknown. Redirected
// names and control sets stay in subKey, which is empty when the text names only a root.
HKEY SplitAnyKeyPath(const std::wstring& text, std::wstring& subKey)
{
    subKey.clear();
    std::vector<std::wstring> parts = SplitComponents(text);
    size_t at = 0;
    if (at < parts.size() && Lower(parts[at]) == L"registry")
        ++at;
    if (at >= parts.size())
        return nullptr;
    const std::wstring root = Lower(parts[at++]);
    HKEY hive = nullptr;
    if (root == L"hkey_local_machine" || root == L"hklm" || root == L"machine")
        hive = HKEY_LOCAL_MACHINE;
    else if (root == L"hkey_current_user" || root == L"hkcu")
        hive = HKEY_CURRENT_USER;
    else if (root == L"hkey_classes_root" || root == L"hkcr")
        hive = HKEY_CLASSES_ROOT;
    else if (root == L"hkey_users" || root == L"hku" || root == L"user")
        hive = HKEY_USERS;
    else if (root == L"hkey_current_config" || root == L"hkcc")
        hive = HKEY_CURRENT_CONFIG;
    else
        return nullptr;
    for (; at < parts.size(); ++at)
        subKey += (subKey.empty() ? L"" : L"\\") + parts[at];
    return hive;
}

std::wstring KernelKeyName(HKEY key)
{
    using QueryKey = LONG(NTAPI*)(HANDLE key, int informationClass, PVOID information, ULONG length,
                                  PULONG resultLength);
    const int KeyNameInformation = 3;
    static const QueryKey queryKey =
        reinterpret_cast<QueryKey>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryKey"));
    if (!queryKey || !key)
        return std::wstring();
    // The reply is a ULONG with the length in bytes, then the name without a terminator; hence the
    // room for 4096 characters plus one ULONG.
    std::vector<BYTE> buffer(4096 * sizeof(wchar_t) + sizeof(ULONG));
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        ULONG needed = 0;
        const LONG status = queryKey(key, KeyNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status >= 0)
        {
            const ULONG nameBytes = *reinterpret_cast<ULONG*>(buffer.data());
            if (nameBytes > buffer.size() - sizeof(ULONG))
                return std::wstring();
            return std::wstring(reinterpret_cast<const wchar_t*>(buffer.data() + sizeof(ULONG)),
                                nameBytes / sizeof(wchar_t));
        }
        // Only a buffer that was too small is worth the second attempt, and only up to 1 << 20
        // bytes; other failures give an empty name.
        if (needed <= buffer.size() || needed > 1 << 20)
            return std::wstring();
        buffer.resize(needed);
    }
    return std::wstring();
}

// The key must have been opened as the link itself, or the value would be looked up in the key it
// leads to. An empty result means no link.
std::wstring LinkTargetOf(HKEY key)
{
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_LINK || size == 0 || size > 65534)
        return std::wstring();
    // The additional zeroed element also covers an odd byte count: 5 bytes give 2 + 1 elements,
    // room for 6.
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, 0);
    if (RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
        return std::wstring();
    std::wstring target(data.data(), size / sizeof(wchar_t));
    // Cuts at the first null, as the stored data may or may not hold a terminator.
    target.resize(wcsnlen(target.c_str(), target.size()));
    // A link names nothing when its target is empty; judged as no link it
    // would be taken for the key it is, which it is not.
    return target.empty() ? std::wstring(L"\\") : target;
}

REGSAM ViewFlag(LONG view)
{
    return view == 2 ? KEY_WOW64_64KEY : view == 1 ? KEY_WOW64_32KEY : 0;
}

// On success the caller owns the handle in out and must close it.
LONG OpenKeyNoFollow(HKEY root, const std::wstring& subKey, REGSAM access, LONG view, HKEY& out)
{
    out = nullptr;
    return RegOpenKeyExW(root, subKey.c_str(), REG_OPTION_OPEN_LINK, access | ViewFlag(view), &out);
}

namespace {

// The real name of the key a link leads to, following further links; the
// target's own text when it cannot be opened (a link to nothing is judged
// by what it names).
std::wstring RealNameOfLinkTarget(const std::wstring& target)
{
    std::wstring subKey;
    HKEY root = SplitAnyKeyPath(target, subKey);
    // The lone backslash LinkTargetOf gives for an empty target has no root and comes back
    // unchanged, so it still counts as a link.
    if (!root || subKey.empty())
        return target;
    HKEY key = nullptr;
    // A kernel name is literal: the 64-bit view names it without redirection.
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return target;
    std::wstring name = KernelKeyName(key);
    RegCloseKey(key);
    return name.empty() ? target : name;
}

} // namespace

// Leaves the handle open for the caller. realName stays the link's own name, with linkTarget
// beside it, so both can be judged.
ResolvedKey ResolveOpenKey(HKEY key, LONG)
{
    ResolvedKey out;
    out.realName = KernelKeyName(key);
    if (out.realName.empty())
        return out;
    out.resolved = true;
    const std::wstring target = LinkTargetOf(key);
    if (!target.empty())
    {
        out.isLink = true;
        out.linkTarget = RealNameOfLinkTarget(target);
    }
    return out;
}

ResolvedKey ResolveKey(HKEY root, const std::wstring& subKey, LONG view)
{
    ResolvedKey out;
    HKEY key = nullptr;
    LONG result = OpenKeyNoFollow(root, subKey, KEY_QUERY_VALUE, view, key);
    // Reading may be refused where other rights are granted; asking for whatever is allowed can
    // still yield a handle to name.
    if (result == ERROR_ACCESS_DENIED)
        result = OpenKeyNoFollow(root, subKey, MAXIMUM_ALLOWED, view, key);
    if (result != ERROR_SUCCESS)
    {
        // Tells a key that is absent from one that could not be opened, where notFound stays
        // false.
        out.notFound = result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND;
        return out;
    }
    out = ResolveOpenKey(key, view);
    RegCloseKey(key);
    return out;
}

} // namespace deletion
