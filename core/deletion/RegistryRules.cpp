/*
 * Decides whether a registry key or value may be deleted, refusing what belongs to Windows or to
 * another program. A spelling or a kernel name is first parsed into a JudgedKey, which JudgeKey or
 * JudgeValue then takes through the hive, the top key and the rules for that area. The first
 * refusal ends the walk, and a default GuardAnswer is the permission. Many cases are settled by
 * the name alone, while Uninstall entries and lesser-known Microsoft keys are also read from the
 * registry, in the view the JudgedKey carries.
 */
#include "core/deletion/RegistryRules.h"

#include <vector>

#include "core/deletion/GuardText.h"
#include "core/deletion/ProtectedFolders.h"
#include "core/deletion/WindowsKeys.h"

namespace deletion {

namespace {

// Values Windows needs to start and to find its folders.
struct ProtectedValue
{
    const wchar_t* key;
    const wchar_t* value;
};
// The key column is compared with KeyName::Sub() and the value column with the lowered value name,
// so a row must be in lower case and without a hive or Wow6432Node. A row therefore holds in the
// machine's and the users' hives and in both views.
const ProtectedValue kProtectedValues[] = {
    {L"software\\microsoft\\windows nt\\currentversion\\winlogon", L"shell"},
    {L"software\\microsoft\\windows nt\\currentversion\\winlogon", L"userinit"},
    {L"software\\microsoft\\windows nt\\currentversion\\winlogon", L"system"},
    {L"software\\microsoft\\windows\\currentversion", L"programfilesdir"},
    {L"software\\microsoft\\windows\\currentversion", L"commonfilesdir"},
    {L"software\\microsoft\\windows\\currentversion", L"programfilesdir (x86)"},
    {L"software\\microsoft\\windows\\currentversion", L"commonfilesdir (x86)"},
    {L"software\\microsoft\\windows\\currentversion", L"programw6432dir"},
    {L"software\\microsoft\\windows nt\\currentversion", L"systemroot"},
    {L"software\\microsoft\\windows nt\\currentversion", L"currentversion"},
    {L"software\\microsoft\\windows nt\\currentversion", L"productname"},
    {L"environment", L"path"},
    {L"environment", L"temp"},
    {L"environment", L"tmp"},
};

// Gives the predefined root to open and, through prefix, the text to put before the sub key.
// HKEY_CURRENT_USER needs none; a key under HKEY_USERS gets its SID and a closing backslash, so
// the caller adds the first part directly. Null stands for a hive these rules do not read.
HKEY HiveRootOf(const KeyName& name, std::wstring& prefix)
{
    prefix.clear();
    if (name.hive == Hive::Machine)
        return HKEY_LOCAL_MACHINE;
    if (name.hive != Hive::User)
        return nullptr;
    if (name.userSid.empty())
        return HKEY_CURRENT_USER;
    prefix = name.userSid + L"\\";
    return HKEY_USERS;
}

bool ContainsWow64Node(const std::wstring& text)
{
    return Lower(text).find(L"\\wow6432node") != std::wstring::npos;
}

// An Uninstall entry that another installed program's files still stand
// behind: its install folder or its uninstaller exists outside the program's
// folders (and is no file of Windows, such as the Installer's msiexec).
bool IsAnotherProgramsUninstallEntry(const JudgedKey& key, size_t entryParts, const RegistryScope& scope)
{
    std::wstring location, uninstaller;
    if (ReadJudgedText(key, entryParts, L"", L"InstallLocation", location) && !location.empty())
    {
        wchar_t expanded[MAX_PATH * 2] = L"";
        ExpandEnvironmentStringsW(location.c_str(), expanded, ARRAYSIZE(expanded));
        std::wstring unquoted = expanded;
        if (unquoted.size() >= 2 && unquoted.front() == L'"' && unquoted.back() == L'"')
            unquoted = unquoted.substr(1, unquoted.size() - 2);
        const std::wstring folder = RegisteredFilePath(unquoted);
        const DWORD attributes = folder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(folder.c_str());
        bool programs = false;
        for (const std::wstring& own : scope.programFolders)
        {
            const std::wstring normal = RegisteredFilePath(own);
            // A drive root is not accepted as the program's own folder: with "D:\" in the list,
            // every folder on D: would pass as the program's and hide another program's entry.
            programs = programs || (!normal.empty() && !IsDriveRoot(normal) && IsAtOrBelow(folder, normal));
        }
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) && !programs)
            return true;
    }
    if (ReadJudgedText(key, entryParts, L"", L"UninstallString", uninstaller) && !uninstaller.empty() &&
        !IsWindowsFile(uninstaller))
    {
        const std::wstring file = FileOfCommand(uninstaller);
        if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES &&
            !LiesInProgramFolders(uninstaller, scope.programFolders))
            return true;
    }
    return false;
}

// TRUE when a value below the key (bounded walk) names one of the
// program's folders: what ties a key of a shared area to the program.
bool KeyMentionsProgramFolder(HKEY key, const RegistryScope& scope, int& budget)
{
    if (!key || scope.programFolders.empty())
        return false;
    std::vector<wchar_t> name(16384);
    std::vector<BYTE> data;
    // The budget is shared by reference with the recursive calls, so values and sub keys at all
    // depths draw on one allowance.
    for (DWORD index = 0; budget > 0; ++index, --budget)
    {
        DWORD chars = static_cast<DWORD>(name.size()), type = 0, size = 0;
        LONG result = RegEnumValueW(key, index, name.data(), &chars, nullptr, &type, nullptr, &size);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ))
            continue;
        data.assign(size + 2 * sizeof(wchar_t), 0);
        chars = static_cast<DWORD>(name.size());
        if (RegEnumValueW(key, index, name.data(), &chars, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
            continue;
        std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
        // The strings of a REG_MULTI_SZ are parted by nulls; as line breaks they leave one
        // continuous text, in which a folder in the second or a later string is found too.
        for (wchar_t& c : text)
            if (c == L'\0')
                c = L'\n';
        if (MentionsProgramFolder(text, scope.programFolders) ||
            MentionsProgramFolder(std::wstring(name.data(), chars), scope.programFolders))
            return true;
    }
    for (DWORD index = 0; budget > 0; ++index, --budget)
    {
        DWORD chars = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(key, index, name.data(), &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY child = nullptr;
        // Opens a link as itself, so that its target can be read and the link skipped: following
        // it could lead out of the key or round in a circle, and count what lies elsewhere as tied
        // to the program.
        if (RegOpenKeyExW(key, name.data(), REG_OPTION_OPEN_LINK, KEY_READ, &child) != ERROR_SUCCESS)
            continue;
        const bool mentions = LinkTargetOf(child).empty() && KeyMentionsProgramFolder(child, scope, budget);
        RegCloseKey(child);
        if (mentions)
            return true;
    }
    return false;
}

bool EndsWith(const std::wstring& text, const wchar_t* tail)
{
    const size_t n = wcslen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// A user's list of recently used items ("RunMRU", "File MRU", "Recent File
// List", "TypedPaths", ...) or a key below one: the trace cleaners clear
// them; they hold nothing Windows or a program needs and are made again as
// the user works.
bool IsRecentItemsList(const KeyName& key)
{
    if (key.hive != Hive::User)
        return false;
    // Access 2000 to 2003 kept its list of recent databases in its Settings.
    const std::vector<std::wstring>& p = key.parts;
    if (p.size() >= 6 && key.StartsWith(L"software\\microsoft\\office") &&
        (p[3] == L"9.0" || p[3] == L"10.0" || p[3] == L"11.0") && p[4] == L"access" && p[5] == L"settings")
        return true;
    // Starts at the fourth part, so a name directly below a vendor's key never makes it a recent
    // list, and tests the deeper parts too, so keys below a list count as well. In
    // software\microsoft\windows\currentversion\explorer\runmru the match comes at i = 5.
    for (size_t i = 3; i < key.parts.size(); ++i)
    {
        const std::wstring& name = key.parts[i];
        if (EndsWith(name, L"mru") || EndsWith(name, L"mrulegacy") || name == L"typedpaths" ||
            name == L"wordwheelquery" || name == L"userassist" || name == L"recent files" ||
            (name.compare(0, 7, L"recent ") == 0 && EndsWith(name, L" list")))
            return true;
    }
    return false;
}

GuardAnswer JudgeMicrosoftKey(const JudgedKey& judged, const RegistryScope& scope)
{
    const KeyName& key = judged.name;
    const std::vector<std::wstring>& p = key.parts;
    if (p.size() == 2)
        return Refuse(L"a key of Windows");
    // Has to come before the container and component tests: lists such as Explorer's RunMRU lie
    // below "windows", which is refused whole further down.
    if (IsRecentItemsList(key))
        return GuardAnswer();
    // The depth counts the container's parts, so p[container] is the entry's name and container +
    // 1 parts name the entry, however deep the judged key lies below it. Zero means that the key
    // is in no such container.
    if (const size_t container = ProgramEntryContainerDepth(key))
    {
        if (p.size() == container)
            return Refuse(L"a key of Windows");
        if (IsWindowsRegisteredKey(key, container + 1))
            return Refuse(L"an entry of Windows");
        if (key.StartsWith(L"software\\microsoft\\windows\\currentversion\\explorer\\fileexts"))
        {
            // A FileExts entry is named after an extension, so Windows' claim to it is looked up
            // under the matching class key: for ...\fileexts\.txt the question is whether Windows
            // registers software\classes\.txt.
            KeyName extension;
            extension.hive = key.hive;
            extension.parts = {L"software", L"classes", p[container]};
            if (IsWindowsRegisteredKey(extension, 3))
                return Refuse(L"the user's choice for a file type of Windows");
        }
        if (key.StartsWith(L"software\\microsoft\\windows\\currentversion\\uninstall") &&
            IsAnotherProgramsUninstallEntry(judged, container + 1, scope))
            return Refuse(L"another program's Uninstall entry");
        return GuardAnswer();
    }
    // Windows' own components keep their whole trees, whatever a program is
    // called; the name list holds what a clean Windows and a fresh Wine
    // prefix register here.
    if (p[2] == L"windows" || p[2] == L"windows nt" || IsWindowsRegisteredKey(key, 3))
        return Refuse(L"a key of Windows");
    // Any other key below SOFTWARE\Microsoft is another Microsoft program's
    // unless what it holds names the scanned program's folders.
    HKEY open = OpenJudgedForReading(judged, p.size(), L"");
    // Bounds the walk at 4000 values and sub keys together. A key that did not open, or whose
    // mention lies past the bound, counts as not tied and is refused, so doubt keeps the key.
    int budget = 4000;
    const bool tied = KeyMentionsProgramFolder(open, scope, budget);
    if (open)
        RegCloseKey(open);
    if (!tied)
        return Refuse(L"a key below SOFTWARE\\Microsoft that names none of the program's folders");
    return GuardAnswer();
}

GuardAnswer JudgeSoftwareKey(const JudgedKey& judged, const RegistryScope& scope)
{
    const KeyName& key = judged.name;
    const std::vector<std::wstring>& p = key.parts;
    if (p.size() == 1)
        return Refuse(L"a key of Windows");
    const std::wstring& top = p[1];
    if (top == L"classes")
        return JudgeClassesKey(judged, scope);
    if (top == L"microsoft")
        return JudgeMicrosoftKey(judged, scope);
    if (top == L"policies")
    {
        if (p.size() == 2 || p[2] == L"microsoft")
            return Refuse(L"a policy of Windows");
        return GuardAnswer();
    }
    // Three parts, as in software\clients\mail, still name a kind that programs share; the fourth
    // is the program.
    if (top == L"clients")
    {
        // Clients\<kind>\<program>: a program's entry may go.
        if (p.size() <= 3 || IsWindowsRegisteredKey(key, 4))
            return Refuse(L"a key of Windows");
        return GuardAnswer();
    }
    if (IsWindowsTopSoftwareKey(top))
        return Refuse(L"a key of Windows");
    return GuardAnswer();
}

GuardAnswer JudgeSystemKey(const JudgedKey& judged, const RegistryScope& scope)
{
    const std::vector<std::wstring>& p = judged.name.parts;
    if (p.size() >= 3 && p[1] == L"currentcontrolset" && p[2] == L"services")
        return JudgeServicesKey(judged, scope);
    // Control, Enum, the hardware profiles, Select, MountedDevices, Setup:
    // Windows' own, with all below.
    return Refuse(L"a key of Windows");
}

// What no key or value of goes: a name of no hive, the system accounts'
// hives, the hardware profile.
GuardAnswer JudgeHive(const KeyName& key)
{
    switch (key.hive)
    {
    case Hive::Unknown: return Refuse(L"not a registry path");
    case Hive::SystemAccount: return Refuse(L"the hive of a system account");
    case Hive::Config: return Refuse(L"the hardware profile");
    default: return GuardAnswer();
    }
}

} // namespace

JudgedKey JudgedFromKernelName(const std::wstring& kernelName)
{
    // ParseKeyPath takes Wow6432Node out of the name, and readView keeps that fact:
    // \REGISTRY\MACHINE\SOFTWARE\Wow6432Node\Foo becomes software\foo with view 1.
    JudgedKey judged;
    judged.name = ParseKeyPath(kernelName);
    // A kernel name is literal: the 64-bit view reads it as it is, and a
    // name with Wow6432Node is the 32-bit view's key.
    judged.readView = ContainsWow64Node(kernelName) ? 1 : 2;
    return judged;
}

JudgedKey JudgedFromSpelling(const std::wstring& spelled, LONG view)
{
    JudgedKey judged;
    judged.name = ParseKeyPath(spelled);
    judged.readView = ContainsWow64Node(spelled) ? 1 : view;
    return judged;
}

// Rebuilds a path from the parsed parts; a count past their end stops at the last part. The handle
// belongs to the caller, who must close it.
HKEY OpenJudgedForReading(const JudgedKey& key, size_t count, const std::wstring& below)
{
    std::wstring prefix;
    HKEY root = HiveRootOf(key.name, prefix);
    if (!root)
        return nullptr;
    std::wstring path = prefix;
    for (size_t i = 0; i < count && i < key.name.parts.size(); ++i)
    {
        // A stale control set is read as itself, not as the live one.
        const bool controlSet = i == 1 && key.name.parts[0] == L"system" && !key.name.controlSet.empty() &&
                                key.name.parts[1] == L"currentcontrolset";
        // A separator goes between parts only, since prefix already ends in one. With controlSet
        // "ControlSet002" the parts system, currentcontrolset, services give
        // system\ControlSet002\services.
        path += (i ? L"\\" : L"") + (controlSet ? key.name.controlSet : key.name.parts[i]);
    }
    if (!below.empty())
        path += L"\\" + below;
    HKEY out = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | ViewFlag(key.readView), &out) != ERROR_SUCCESS)
        return nullptr;
    return out;
}

// Asks for type and size first, then reads. FALSE stands for a key or value that is missing, is no
// string, has 64 KB or more, or grew between the two calls. TRUE can still come with an empty out,
// which callers have to test for.
bool ReadJudgedText(const JudgedKey& key, size_t count, const std::wstring& below, const wchar_t* valueName,
                    std::wstring& out)
{
    out.clear();
    HKEY open = OpenJudgedForReading(key, count, below);
    if (!open)
        return false;
    DWORD type = 0, size = 0;
    bool read = false;
    if (RegQueryValueExW(open, valueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) && size < 65536)
    {
        std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, 0);
        if (RegQueryValueExW(open, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
            ERROR_SUCCESS)
        {
            // Copies up to the first null: of a REG_MULTI_SZ only the first string is returned.
            out = data.data();
            read = true;
        }
    }
    RegCloseKey(open);
    return read;
}

GuardAnswer JudgeKey(const JudgedKey& judged, const RegistryScope& scope)
{
    const KeyName& key = judged.name;
    const GuardAnswer hive = JudgeHive(key);
    if (!hive)
        return hive;
    // Must precede parts[0]: the root of a hive has no parts.
    if (key.hiveRoot)
        return Refuse(L"a registry hive");
    const std::wstring& top = key.parts[0];
    if (top == L"software")
        return JudgeSoftwareKey(judged, scope);
    if (key.hive == Hive::Machine)
    {
        if (top == L"system")
            return JudgeSystemKey(judged, scope);
        // SAM, SECURITY, HARDWARE, BCD00000000, COMPONENTS, DRIVERS.
        return Refuse(L"a hive of Windows");
    }
    if (IsWindowsUserTopKey(top))
        return Refuse(L"a key of Windows");
    return GuardAnswer();
}

GuardAnswer JudgeValue(const JudgedKey& judged, const std::wstring& valueName, const RegistryScope& scope)
{
    const KeyName& key = judged.name;
    const GuardAnswer hive = JudgeHive(key);
    if (!hive)
        return hive;
    const std::wstring sub = key.Sub(), name = Lower(valueName);
    // Must run before the rules below: these keys lie under software or in a user's hive, where
    // those rules would let the value go.
    for (const ProtectedValue& row : kProtectedValues)
        if (sub == row.key && name == row.value)
            return Refuse(L"a value Windows needs");
    // A value in the hive's root may go, and returning here keeps p[0] below from reading an empty
    // list.
    if (key.hiveRoot)
        return GuardAnswer();
    const std::vector<std::wstring>& p = key.parts;
    if (key.hive == Hive::Machine && p[0] != L"software")
    {
        if (p[0] != L"system")
            return Refuse(L"a hive of Windows");
        if (p.size() < 3 || p[1] != L"currentcontrolset" || p[2] != L"services")
            return Refuse(L"a value of Windows");
    }
    // Values are judged more loosely than keys: outside Classes, a value below software\microsoft
    // may go even where JudgeKey refuses the key that holds it.
    if (key.StartsWith(L"software\\classes"))
        return JudgeClassesValue(judged, valueName, scope);
    return GuardAnswer();
}

} // namespace deletion
