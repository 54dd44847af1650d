// Classes: an extension, ProgID, CLSID, interface, type library or AppID is
// judged by what it registers, its handlers and servers, not by its name.
// One whose handlers all lie in the program's folders is the program's and
// may go whole; one that Windows registered (a clean Windows' or a fresh
// Wine prefix's key) or that has a handler elsewhere stays, and only the
// program's own parts inside it may go: its verb whose command lies in the
// program's folders, its shell extension, its OpenWithProgids entry.
#include <windows.h>

#include <vector>

#include "core/deletion/GuardText.h"
#include "core/deletion/ProtectedFolders.h"
#include "core/deletion/RegistryRules.h"
#include "core/deletion/WindowsKeys.h"

namespace deletion {

namespace {

// 32 digits, four hyphens and two braces make 38 characters. The characters between the braces are
// not checked, so this only tells a GUID's shape from a plain name.
bool IsGuidName(const std::wstring& text)
{
    return text.size() == 38 && text.front() == L'{' && text.back() == L'}';
}

// What a class's handlers are: how many lie in the program's folders and
// how many elsewhere.
struct Handlers
{
    int inside = 0;
    int outside = 0;
    // An empty command names no handler and counts on neither side.
    void Add(const std::wstring& command, const RegistryScope& scope)
    {
        if (command.empty())
            return;
        if (LiesInProgramFolders(command, scope.programFolders))
            ++inside;
        else
            ++outside;
    }
    void Add(const Handlers& other)
    {
        inside += other.inside;
        outside += other.outside;
    }
    // Also true when nothing was counted at all. A caller that needs proof that the program owns
    // something must ask for inside > 0 as well.
    bool AllInside() const { return outside == 0; }
};

// A key of the same hive below SOFTWARE\Classes.
JudgedKey ClassesKey(const JudgedKey& of, const std::vector<std::wstring>& below)
{
    // The copy keeps the hive and the user of the key being judged; only the path is replaced. The
    // parts are written in lower case, as the comparisons in these rules expect them.
    JudgedKey key = of;
    key.name.parts = {L"software", L"classes"};
    key.name.parts.insert(key.name.parts.end(), below.begin(), below.end());
    key.name.hiveRoot = false;
    return key;
}

// The machine's classes when the user's hive has no such key.
bool ReadClassesText(const JudgedKey& of, const std::vector<std::wstring>& below, const wchar_t* valueName,
                     std::wstring& out)
{
    // The user's registration comes first and hides the machine's, as in the merged view that
    // Windows gives programs. The SID is cleared for the second try because it belongs to the
    // user's hive alone.
    JudgedKey key = ClassesKey(of, below);
    if (ReadJudgedText(key, key.name.parts.size(), L"", valueName, out))
        return true;
    if (key.name.hive == Hive::Machine)
        return false;
    key.name.hive = Hive::Machine;
    key.name.userSid.clear();
    return ReadJudgedText(key, key.name.parts.size(), L"", valueName, out);
}

// A key that is absent or cannot be opened gives an empty list, so callers treat it like a key
// without subkeys.
std::vector<std::wstring> SubkeysOf(const JudgedKey& key, size_t count, const std::wstring& below)
{
    std::vector<std::wstring> names;
    HKEY open = OpenJudgedForReading(key, count, below);
    if (!open)
        return names;
    // A registry key name has at most 255 characters, which leaves room for the terminator.
    wchar_t name[256];
    for (DWORD index = 0; index < 4096; ++index)
    {
        DWORD chars = ARRAYSIZE(name);
        if (RegEnumKeyExW(open, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.push_back(name);
    }
    RegCloseKey(open);
    return names;
}

std::vector<std::wstring> ValueNamesOf(const JudgedKey& key, size_t count, const std::wstring& below)
{
    std::vector<std::wstring> names;
    HKEY open = OpenJudgedForReading(key, count, below);
    if (!open)
        return names;
    // A value name can have up to 16383 characters, plus the terminator; that is too much for the
    // stack, hence the vector.
    std::vector<wchar_t> name(16384);
    for (DWORD index = 0; index < 4096; ++index)
    {
        // The call overwrites the count with the length of the name it found, so the full size
        // must be set again each round, or a short name would make the next longer one fail.
        DWORD chars = static_cast<DWORD>(name.size());
        if (RegEnumValueW(open, index, name.data(), &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name.data(), chars);
    }
    RegCloseKey(open);
    return names;
}

// "C:\dir\file.dll,-101" names the file C:\dir\file.dll.
std::wstring WithoutIconIndex(std::wstring text)
{
    // The last comma is cut off only when nothing but digits, hyphens and blanks follow it. The
    // comma in "C:\a,b\x.ico" therefore stays part of the path.
    const size_t comma = text.rfind(L',');
    if (comma != std::wstring::npos && comma + 1 < text.size() &&
        text.find_first_not_of(L"-0123456789 ", comma + 1) == std::wstring::npos)
        text.resize(comma);
    return text;
}

// Every server entry present counts by itself: a class with its InprocServer32 in the program's
// folders and its LocalServer32 elsewhere has one of each and is not all inside.
Handlers ClsidServers(const JudgedKey& of, const std::wstring& clsid, const RegistryScope& scope)
{
    Handlers handlers;
    for (const wchar_t* server : {L"InprocServer32", L"LocalServer32", L"InprocHandler32", L"InprocServer", L"LocalServer"})
    {
        std::wstring file;
        if (ReadClassesText(of, {L"clsid", clsid, server}, nullptr, file))
            handlers.Add(file, scope);
    }
    return handlers;
}

// A library's files stand under version, locale and platform, for example 1.0\0\win32. Other
// subkeys of a version are walked as if they were locales, but without a platform key below them
// they add nothing.
Handlers TypeLibraryFiles(const JudgedKey& of, const std::wstring& guid, const RegistryScope& scope)
{
    Handlers handlers;
    const JudgedKey lib = ClassesKey(of, {L"typelib", guid});
    for (const std::wstring& version : SubkeysOf(lib, lib.name.parts.size(), L""))
        for (const std::wstring& locale : SubkeysOf(lib, lib.name.parts.size(), version))
            for (const wchar_t* platform : {L"win32", L"win64"})
            {
                std::wstring file;
                if (ReadJudgedText(lib, lib.name.parts.size(), version + L"\\" + locale + L"\\" + platform, nullptr,
                                   file))
                    handlers.Add(file, scope);
            }
    return handlers;
}

Handlers InterfaceHandlers(const JudgedKey& of, const std::wstring& iid, const RegistryScope& scope)
{
    Handlers handlers;
    std::wstring library;
    if (ReadClassesText(of, {L"interface", iid, L"typelib"}, nullptr, library) && IsGuidName(library))
        handlers.Add(TypeLibraryFiles(of, library, scope));
    // The proxy is asked only when the type library led to no file. Many interfaces share the
    // system's automation marshaler as their proxy, and it would count as a handler elsewhere
    // although the library is the program's.
    if (handlers.inside + handlers.outside == 0)
    {
        std::wstring proxy;
        for (const wchar_t* name : {L"proxystubclsid32", L"proxystubclsid"})
            if (ReadClassesText(of, {L"interface", iid, name}, nullptr, proxy) && IsGuidName(proxy))
                handlers.Add(ClsidServers(of, proxy, scope));
    }
    return handlers;
}

Handlers AppIdHandlers(const JudgedKey& of, const std::wstring& appId, const RegistryScope& scope)
{
    Handlers handlers;
    std::wstring service, surrogate;
    // An AppID that runs as a service belongs to whoever owns the service's image, so the
    // service's key is looked up in the machine's hive, where services are registered whatever
    // hive the AppID is in.
    if (ReadClassesText(of, {L"appid", appId}, L"LocalService", service) && !service.empty())
    {
        std::wstring image;
        KeyName services;
        JudgedKey key = of;
        key.name.hive = Hive::Machine;
        key.name.userSid.clear();
        key.name.parts = {L"system", L"currentcontrolset", L"services", Lower(service)};
        // A service whose image cannot be read counts as outside, so the doubt keeps the AppID.
        if (ReadJudgedText(key, 4, L"", L"ImagePath", image))
            handlers.Add(image, scope);
        else
            ++handlers.outside;
    }
    if (ReadClassesText(of, {L"appid", appId}, L"DllSurrogate", surrogate) && !surrogate.empty())
        handlers.Add(surrogate, scope);
    // The classes that run under it: an AppID another program's class names
    // is that program's as well.
    std::wstring id = appId;
    // An entry named after an executable carries its GUID in the value AppID. Without a GUID no
    // class can be matched to it, and the handlers found so far decide.
    if (!IsGuidName(id) && !ReadClassesText(of, {L"appid", appId}, L"AppID", id))
        return handlers;
    // The machine's classes are searched for every key, the user's only for a key of the user's
    // hive: the break at the end of the first round leaves them out otherwise.
    for (Hive hive : {Hive::Machine, Hive::User})
    {
        JudgedKey classes = ClassesKey(of, {L"clsid"});
        classes.name.hive = hive;
        if (hive == Hive::Machine)
            classes.name.userSid.clear();
        for (const std::wstring& clsid : SubkeysOf(classes, 3, L""))
        {
            std::wstring named;
            // GUIDs are written in either case, so both sides are lowered before they are
            // compared. The 3 counts the parts software, classes and clsid.
            if (IsGuidName(clsid) && ReadJudgedText(classes, 3, clsid, L"AppID", named) && Lower(named) == Lower(id))
                handlers.Add(ClsidServers(classes, clsid, scope));
        }
        if (of.name.hive != Hive::User)
            break;
    }
    return handlers;
}

// The handlers a ProgID, an extension or an application entry registers:
// its verbs' commands, its icon, its class's servers, its shell extensions;
// an extension also its file type's and its OpenWithProgids entries'.
Handlers ClassHandlers(const JudgedKey& key, size_t classDepth, const RegistryScope& scope, bool followTypes)
{
    Handlers handlers;
    for (const std::wstring& verb : SubkeysOf(key, classDepth, L"shell"))
    {
        std::wstring command, delegate;
        if (ReadJudgedText(key, classDepth, L"shell\\" + verb + L"\\command", nullptr, command))
            handlers.Add(command, scope);
        // A verb can hand its work to a COM class in place of a command line, and then that
        // class's servers are the handler. A verb with both adds both.
        if (ReadJudgedText(key, classDepth, L"shell\\" + verb + L"\\command", L"DelegateExecute", delegate) &&
            IsGuidName(delegate))
            handlers.Add(ClsidServers(key, delegate, scope));
    }
    std::wstring icon;
    if (ReadJudgedText(key, classDepth, L"DefaultIcon", nullptr, icon))
        handlers.Add(WithoutIconIndex(icon), scope);
    std::wstring clsid;
    if (ReadJudgedText(key, classDepth, L"CLSID", nullptr, clsid) && IsGuidName(clsid))
        handlers.Add(ClsidServers(key, clsid, scope));
    // Shell extensions are registered in two shapes: the handler's CLSID as the default value of a
    // key named by a GUID, or one level deeper under a kind such as ContextMenuHandlers, where the
    // CLSID is either the subkey's name or its default value. Both shapes are read for each kind.
    for (const std::wstring& kind : SubkeysOf(key, classDepth, L"shellex"))
    {
        std::wstring handler;
        if (IsGuidName(kind) && ReadJudgedText(key, classDepth, L"shellex\\" + kind, nullptr, handler) &&
            IsGuidName(handler))
            handlers.Add(ClsidServers(key, handler, scope));
        for (const std::wstring& name : SubkeysOf(key, classDepth, L"shellex\\" + kind))
        {
            std::wstring id = IsGuidName(name) ? name : std::wstring();
            if (id.empty())
                ReadJudgedText(key, classDepth, L"shellex\\" + kind + L"\\" + name, nullptr, id);
            if (IsGuidName(id))
                handlers.Add(ClsidServers(key, id, scope));
        }
    }
    // The part at classDepth - 1 is the class's own name; only one with a leading dot is an
    // extension and has file types to follow.
    if (!followTypes || key.name.parts[classDepth - 1].empty() || key.name.parts[classDepth - 1][0] != L'.')
        return handlers;
    // The default value names the extension's main file type, the value names under
    // OpenWithProgids the further ones. Each counts, so a single file type of another program is
    // enough to keep the extension.
    std::vector<std::wstring> types;
    std::wstring type;
    if (ReadJudgedText(key, classDepth, L"", nullptr, type) && !type.empty())
        types.push_back(Lower(type));
    for (const std::wstring& entry : ValueNamesOf(key, classDepth, L"OpenWithProgids"))
        if (!entry.empty())
            types.push_back(Lower(entry));
    for (const std::wstring& progId : types)
    {
        // A key name cannot contain a backslash; such a text would lead to a key further down and
        // not to a file type.
        if (progId.find(L'\\') != std::wstring::npos)
            continue;
        JudgedKey typeKey = ClassesKey(key, {progId});
        // Opened only to learn whether the key exists, and closed at once.
        if (HKEY open = OpenJudgedForReading(typeKey, 3, L""))
            RegCloseKey(open);
        else if (typeKey.name.hive == Hive::User)
        {
            // The file type may be the machine's, as the merged view shows it.
            typeKey.name.hive = Hive::Machine;
            typeKey.name.userSid.clear();
        }
        // A file type of Windows that the extension names makes it Windows'.
        if (IsWindowsRegisteredKey(typeKey.name, 3))
            ++handlers.outside;
        // With false for followTypes the recursion ends after this one level, so types that name
        // each other cannot make it run on.
        handlers.Add(ClassHandlers(typeKey, 3, scope, false));
    }
    return handlers;
}

bool IsGuidContainer(const std::wstring& kind)
{
    return kind == L"clsid" || kind == L"interface" || kind == L"typelib" || kind == L"appid" || kind == L"record";
}

// A part of a class that is not the program's: only the program's own
// verb or shell extension may go.
GuardAnswer JudgePartOfOthersClass(const JudgedKey& key, size_t classDepth, const RegistryScope& scope)
{
    const std::vector<std::wstring>& p = key.name.parts;
    // With classDepth 3, software\classes\txtfile\shell\open has five parts and qualifies, and so
    // does everything below it, judged by the command of its verb. The shell key itself has four
    // parts and is refused, since it holds the verbs of others too.
    if (p.size() >= classDepth + 2 && p[classDepth] == L"shell")
    {
        std::wstring command;
        if (ReadJudgedText(key, classDepth + 2, L"command", nullptr, command) &&
            LiesInProgramFolders(command, scope.programFolders))
            return GuardAnswer();
    }
    // One part more than for a verb: shellex, the kind of handler, then the entry. The kind's own
    // key is shared and stays.
    if (p.size() >= classDepth + 3 && p[classDepth] == L"shellex")
    {
        std::wstring id = IsGuidName(p[classDepth + 2]) ? p[classDepth + 2] : std::wstring();
        if (id.empty())
            ReadJudgedText(key, classDepth + 3, L"", nullptr, id);
        if (IsGuidName(id))
        {
            const Handlers servers = ClsidServers(key, id, scope);
            // A class without any server would pass AllInside, so at least one server in the
            // program's folders is required here.
            if (servers.inside > 0 && servers.AllInside())
                return GuardAnswer();
        }
    }
    return Refuse(L"part of a file type or class of Windows or of another program");
}

// The verdict comes from the fourth part, the entry itself, also when the key lies deeper: a
// subkey goes or stays with its class.
GuardAnswer JudgeGuidEntry(const JudgedKey& key, const RegistryScope& scope)
{
    const std::vector<std::wstring>& p = key.name.parts;
    const std::wstring& kind = p[2];
    if (p.size() == 3)
        return Refuse(L"a key of Windows");
    // Asked before the handlers, because an entry that records no handler counts as all inside and
    // this test is then what keeps it.
    if (IsWindowsRegisteredKey(key.name, 4))
        return Refuse(L"a class Windows registered");
    Handlers handlers;
    if (kind == L"clsid")
        handlers = ClsidServers(key, p[3], scope);
    else if (kind == L"typelib")
        handlers = TypeLibraryFiles(key, p[3], scope);
    else if (kind == L"interface")
        handlers = InterfaceHandlers(key, p[3], scope);
    else if (kind == L"appid")
        handlers = AppIdHandlers(key, p[3], scope);
    if (!handlers.AllInside())
        return Refuse(L"a class of Windows or of another program");
    return GuardAnswer();
}

} // namespace

// Expects a key at or below SOFTWARE\Classes, with at least these two parts, in lower case. The
// third part selects the rule: containers of GUIDs, the special branches of Windows, and for
// everything else the rule for file types, extensions and applications. An empty GuardAnswer
// permits the deletion; Refuse carries the reason against it.
GuardAnswer JudgeClassesKey(const JudgedKey& key, const RegistryScope& scope)
{
    const std::vector<std::wstring>& p = key.name.parts;
    if (p.size() == 2)
        return Refuse(L"a key of Windows");
    const std::wstring& kind = p[2];
    if (IsGuidContainer(kind))
        return JudgeGuidEntry(key, scope);
    if (kind == L"installer")
    {
        // Installer\Products\<code> and the like: one product's entries.
        if (p.size() <= 4)
            return Refuse(L"a key of Windows");
        return GuardAnswer();
    }
    if (kind == L"mime")
    {
        // A content type is the sixth part, as in software\classes\mime\database\content
        // type\text/plain; everything above it is shared.
        if (p.size() <= 5 || p[3] != L"database" || p[4] != L"content type")
            return Refuse(L"a key of Windows");
        return IsWindowsRegisteredKey(key.name, 6) ? Refuse(L"a content type of Windows") : GuardAnswer();
    }
    if (kind == L"protocols")
    {
        // A single protocol is the fifth part, below a group such as protocols\handler. The group
        // keys themselves stay.
        if (p.size() <= 4 || IsWindowsRegisteredKey(key.name, 5))
            return Refuse(L"a key of Windows");
        return GuardAnswer();
    }
    if (kind == L"local settings" || kind == L"activatableclasses" || kind == L"packagedcom" ||
        kind == L"componentcategories")
        return Refuse(L"a key of Windows");
    // The number of parts that name the class: 3 for software\classes\.txt, 4 for
    // software\classes\applications\app.exe, which has a container above it.
    size_t classDepth = 3;
    if (kind == L"applications" || kind == L"systemfileassociations")
    {
        if (p.size() == 3)
            return Refuse(L"a key of Windows");
        classDepth = 4;
    }
    // Entries of SystemFileAssociations count as Windows' own whoever wrote them, so there only a
    // program's verb or shell extension can go.
    const bool windowsOwned = kind == L"systemfileassociations" || IsWindowsRegisteredKey(key.name, classDepth);
    const Handlers handlers = ClassHandlers(key, classDepth, scope, true);
    if (p.size() == classDepth)
    {
        if (windowsOwned)
            return Refuse(L"a file type or class of Windows");
        if (!handlers.AllInside())
            return Refuse(L"a file type or class of another program");
        return GuardAnswer();
    }
    // Below a class that is the program's alone, each part may go. In a class of others the part
    // must prove that it is the program's.
    if (!windowsOwned && handlers.AllInside())
        return GuardAnswer();
    return JudgePartOfOthersClass(key, classDepth, scope);
}

// Tries the grounds for deletion from the broadest to the narrowest: the user's data, a key that
// could go whole, an entry in a list of programs, and last a value that mentions the program's
// folders.
GuardAnswer JudgeClassesValue(const JudgedKey& key, const std::wstring& valueName, const RegistryScope& scope)
{
    const std::vector<std::wstring>& p = key.name.parts;
    // Local Settings holds the user's data (the shell's caches, the apps'
    // storage), no class registrations: its values go one by one.
    if (p.size() >= 3 && p[2] == L"local settings")
        return GuardAnswer();
    // When the whole key may go, each of its values may go too.
    if (JudgeClassesKey(key, scope))
        return GuardAnswer();
    // A program's entry in a file type's lists of programs.
    if (!p.empty() && (p.back() == L"openwithprogids" || p.back() == L"openwithlist") && !valueName.empty())
        return GuardAnswer();
    std::wstring data;
    // The read fails for a value that is absent as well as for one that holds no text, and the two
    // need opposite answers. The query without buffers below asks only whether the value exists.
    if (!ReadJudgedText(key, p.size(), L"", valueName.c_str(), data))
    {
        HKEY open = OpenJudgedForReading(key, p.size(), L"");
        bool present = false;
        if (open)
        {
            present = RegQueryValueExW(open, valueName.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
            RegCloseKey(open);
        }
        // A value that is not there loses nobody anything; one that is no
        // text cannot name the program.
        return present ? Refuse(L"a value of a file type or class of Windows or of another program") : GuardAnswer();
    }
    // The name is searched as well as the data, because some lists keep the path in the value's
    // name.
    if (MentionsProgramFolder(data, scope.programFolders) || MentionsProgramFolder(valueName, scope.programFolders))
        return GuardAnswer();
    return Refuse(L"a value of a file type or class of Windows or of another program");
}

} // namespace deletion
