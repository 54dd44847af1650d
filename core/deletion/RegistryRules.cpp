#include <windows.h>

#include <vector>

#include "core/deletion/DeletionGuard.h"
#include "core/deletion/GuardText.h"
#include "core/deletion/ProtectedFolders.h"

namespace deletion {

namespace {

enum class Hive
{
    Unknown,
    Machine,
    User,
    Config,
};

// A key path brought to one form: its hive and the sub key in lower case,
// with the Wow6432Node redirections taken out (they are the same keys in
// the other view) and the control sets named alike.
struct KeyName
{
    Hive hive = Hive::Unknown;
    bool hiveRoot = false;
    std::vector<std::wstring> parts;
    std::wstring Joined(size_t count) const
    {
        std::wstring text;
        for (size_t i = 0; i < count && i < parts.size(); ++i)
            text += (i ? L"\\" : L"") + parts[i];
        return text;
    }
    std::wstring Sub() const { return Joined(parts.size()); }
};

std::vector<std::wstring> SplitComponents(const std::wstring& path)
{
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool IsControlSetName(const std::wstring& lower)
{
    return lower.size() == 13 && lower.compare(0, 10, L"controlset") == 0 && iswdigit(lower[10]) &&
           iswdigit(lower[11]) && iswdigit(lower[12]);
}

KeyName ParseKeyPath(const std::wstring& text)
{
    KeyName key;
    if (text.find(L'\0') != std::wstring::npos)
        return key;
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
        key.hive = Hive::Machine;
        sub = {L"software", L"classes"};
    }
    else if (root == L"hkey_current_config" || root == L"hkcc")
        key.hive = Hive::Config;
    else if (root == L"hkey_users" || root == L"hku" || root == L"user")
    {
        key.hive = Hive::User;
        if (at >= parts.size())
        {
            key.hiveRoot = true;
            return key;
        }
        const std::wstring sid = parts[at++];
        if (sid.size() > 8 && sid.compare(sid.size() - 8, 8, L"_classes") == 0)
            sub = {L"software", L"classes"};
    }
    else
        return key;
    for (; at < parts.size(); ++at)
        if (parts[at] != L"wow6432node")
            sub.push_back(IsControlSetName(parts[at]) ? L"currentcontrolset" : parts[at]);
    key.parts = sub;
    key.hiveRoot = sub.empty();
    return key;
}

// Keys that are never deleted whole, below any hive.
const wchar_t* const kProtectedKeys[] = {
    L"software",
    L"software\\classes",
    L"software\\microsoft",
    L"software\\microsoft\\windows",
    L"software\\microsoft\\windows\\currentversion",
    L"software\\microsoft\\windows nt",
    L"software\\microsoft\\windows nt\\currentversion",
    L"software\\microsoft\\windows nt\\currentversion\\winlogon",
    L"software\\microsoft\\windows nt\\currentversion\\profilelist",
    L"software\\microsoft\\windows nt\\currentversion\\image file execution options",
    L"software\\microsoft\\windows nt\\currentversion\\windows",
    L"software\\microsoft\\windows nt\\currentversion\\fonts",
    L"software\\microsoft\\windows nt\\currentversion\\appcompatflags",
    L"software\\microsoft\\windows nt\\currentversion\\appcompatflags\\layers",
    L"software\\policies",
    L"software\\policies\\microsoft",
    L"software\\microsoft\\windows\\currentversion\\run",
    L"software\\microsoft\\windows\\currentversion\\runonce",
    L"software\\microsoft\\windows\\currentversion\\runonceex",
    L"software\\microsoft\\windows\\currentversion\\runservices",
    L"software\\microsoft\\windows\\currentversion\\runservicesonce",
    L"software\\microsoft\\windows\\currentversion\\uninstall",
    L"software\\microsoft\\windows\\currentversion\\app paths",
    L"software\\microsoft\\windows\\currentversion\\shareddlls",
    L"software\\microsoft\\windows\\currentversion\\installer",
    L"software\\microsoft\\windows\\currentversion\\installer\\userdata",
    L"software\\microsoft\\windows\\currentversion\\installer\\folders",
    L"software\\microsoft\\windows\\currentversion\\explorer",
    L"software\\microsoft\\windows\\currentversion\\explorer\\shell folders",
    L"software\\microsoft\\windows\\currentversion\\explorer\\user shell folders",
    L"software\\microsoft\\windows\\currentversion\\explorer\\shellexecutehooks",
    L"software\\microsoft\\windows\\currentversion\\explorer\\browser helper objects",
    L"software\\microsoft\\windows\\currentversion\\explorer\\fileexts",
    L"software\\microsoft\\windows\\currentversion\\policies",
    L"software\\microsoft\\windows\\currentversion\\shell extensions",
    L"software\\microsoft\\windows\\currentversion\\shell extensions\\approved",
    L"software\\microsoft\\windows\\currentversion\\shellserviceobjectdelayload",
    L"software\\microsoft\\windows\\currentversion\\controls folder",
    L"software\\microsoft\\windows\\currentversion\\appx",
    L"software\\classes\\clsid",
    L"software\\classes\\interface",
    L"software\\classes\\typelib",
    L"software\\classes\\appid",
    L"software\\classes\\mime",
    L"software\\classes\\mime\\database",
    L"software\\classes\\mime\\database\\content type",
    L"software\\classes\\mime\\database\\codepage",
    L"software\\classes\\mime\\database\\charset",
    L"software\\classes\\installer",
    L"software\\classes\\installer\\products",
    L"software\\classes\\installer\\features",
    L"software\\classes\\installer\\components",
    L"software\\classes\\installer\\patches",
    L"software\\classes\\installer\\upgradecodes",
    L"software\\classes\\*",
    L"software\\classes\\*\\shellex",
    L"software\\classes\\*\\shellex\\contextmenuhandlers",
    L"software\\classes\\directory",
    L"software\\classes\\directory\\shell",
    L"software\\classes\\directory\\shellex",
    L"software\\classes\\directory\\shellex\\contextmenuhandlers",
    L"software\\classes\\directory\\background",
    L"software\\classes\\directory\\background\\shellex",
    L"software\\classes\\directory\\background\\shellex\\contextmenuhandlers",
    L"software\\classes\\folder",
    L"software\\classes\\folder\\shellex",
    L"software\\classes\\folder\\shellex\\contextmenuhandlers",
    L"software\\classes\\drive",
    L"software\\classes\\allfilesystemobjects",
    L"software\\classes\\applications",
    L"software\\classes\\systemfileassociations",
    L"software\\classes\\local settings",
    L"software\\classes\\protocols",
    L"software\\classes\\protocols\\handler",
    L"software\\classes\\protocols\\filter",
    L"system",
    L"system\\currentcontrolset",
    L"system\\currentcontrolset\\services",
    L"system\\currentcontrolset\\control",
    L"system\\currentcontrolset\\enum",
    L"system\\currentcontrolset\\hardware profiles",
    L"system\\currentcontrolset\\control\\session manager",
    L"system\\currentcontrolset\\control\\session manager\\environment",
    L"system\\select",
    L"system\\mounteddevices",
    L"sam",
    L"security",
    L"hardware",
    L"environment",
    L"control panel",
    L"keyboard layout",
    L"console",
    L"printers",
    L"network",
};

bool IsProtectedContainer(const KeyName& key)
{
    const std::wstring sub = key.Sub();
    for (const wchar_t* name : kProtectedKeys)
        if (sub == name)
            return true;
    // Installer's per-user data: the user's key and its product and
    // component lists.
    const std::vector<std::wstring>& p = key.parts;
    if (p.size() >= 7 && p.size() <= 8 && key.Joined(6) == L"software\\microsoft\\windows\\currentversion\\installer\\userdata")
        return p.size() == 7 || p[7] == L"products" || p[7] == L"components";
    return false;
}

bool IsGuidName(const std::wstring& text)
{
    return text.size() == 38 && text.front() == L'{' && text.back() == L'}';
}

REGSAM ViewFlag(LONG view)
{
    return view == 2 ? KEY_WOW64_64KEY : view == 1 ? KEY_WOW64_32KEY : 0;
}

bool ReadDefaultText(HKEY root, const std::wstring& subKey, LONG view, std::wstring& out)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ | ViewFlag(view), &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    bool read = false;
    if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0 && size < 65536)
    {
        std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, 0);
        if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
            ERROR_SUCCESS)
        {
            out = data.data();
            read = !out.empty();
        }
    }
    RegCloseKey(key);
    return read;
}

// The class registrations to look in: the machine's and the user's, in the
// key's view.
bool AnyClassesDefault(const std::wstring& below, LONG view, std::wstring& out)
{
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        if (ReadDefaultText(root, L"SOFTWARE\\Classes\\" + below, view, out))
            return true;
    return false;
}

bool IsSystemClass(const std::wstring& clsid, LONG view)
{
    for (const wchar_t* server : {L"InprocServer32", L"LocalServer32", L"InprocHandler32", L"InprocServer"})
    {
        for (LONG v : {view, view == 1 ? 2L : 1L})
        {
            std::wstring file;
            if (AnyClassesDefault(L"CLSID\\" + clsid + L"\\" + server, v, file) && IsWindowsFile(file))
                return true;
        }
    }
    return false;
}

bool IsSystemTypeLibrary(const std::wstring& guid, LONG view)
{
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    {
        HKEY lib = nullptr;
        if (RegOpenKeyExW(root, (L"SOFTWARE\\Classes\\TypeLib\\" + guid).c_str(), 0, KEY_READ | ViewFlag(view),
                          &lib) != ERROR_SUCCESS)
            continue;
        bool system = false;
        wchar_t version[256];
        for (DWORD i = 0; !system; ++i)
        {
            DWORD chars = ARRAYSIZE(version);
            if (RegEnumKeyExW(lib, i, version, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            wchar_t locale[256];
            HKEY versionKey = nullptr;
            if (RegOpenKeyExW(lib, version, 0, KEY_READ, &versionKey) != ERROR_SUCCESS)
                continue;
            for (DWORD j = 0; !system; ++j)
            {
                DWORD localeChars = ARRAYSIZE(locale);
                if (RegEnumKeyExW(versionKey, j, locale, &localeChars, nullptr, nullptr, nullptr, nullptr) !=
                    ERROR_SUCCESS)
                    break;
                for (const wchar_t* platform : {L"win32", L"win64"})
                {
                    std::wstring file;
                    const std::wstring below = L"TypeLib\\" + guid + L"\\" + version + L"\\" + locale + L"\\" + platform;
                    if (ReadDefaultText(root, L"SOFTWARE\\Classes\\" + below, view, file) && IsWindowsFile(file))
                        system = true;
                }
            }
            RegCloseKey(versionKey);
        }
        RegCloseKey(lib);
        if (system)
            return true;
    }
    return false;
}

// A key of a system component: a class, interface, type library or ProgID
// (or any key below one) served by a file of Windows.
bool IsSystemComponentKey(const KeyName& key, LONG view)
{
    const std::vector<std::wstring>& p = key.parts;
    if (p.size() < 3 || p[0] != L"software" || p[1] != L"classes")
        return false;
    const std::wstring& kind = p[2];
    if (p.size() >= 4 && IsGuidName(p[3]))
    {
        if (kind == L"clsid")
            return IsSystemClass(p[3], view);
        if (kind == L"typelib")
            return IsSystemTypeLibrary(p[3], view);
        if (kind == L"interface")
        {
            std::wstring proxy;
            return AnyClassesDefault(L"Interface\\" + p[3] + L"\\ProxyStubClsid32", view, proxy) &&
                   IsGuidName(proxy) && IsSystemClass(proxy, view);
        }
    }
    // A ProgID: its class decides.
    if (kind.empty() || kind[0] == L'.' || kind == L"clsid" || kind == L"typelib" || kind == L"interface" ||
        kind == L"appid")
        return false;
    std::wstring clsid;
    if (!AnyClassesDefault(kind + L"\\CLSID", view, clsid) || !IsGuidName(clsid))
        return false;
    return IsSystemClass(clsid, view);
}

// Values Windows needs to start and to find its folders.
struct ProtectedValue
{
    const wchar_t* key;
    const wchar_t* value;
};
const ProtectedValue kProtectedValues[] = {
    {L"software\\microsoft\\windows nt\\currentversion\\winlogon", L"shell"},
    {L"software\\microsoft\\windows nt\\currentversion\\winlogon", L"userinit"},
    {L"software\\microsoft\\windows nt\\currentversion\\winlogon", L"system"},
    {L"system\\currentcontrolset\\control\\session manager", L"bootexecute"},
    {L"system\\currentcontrolset\\control\\session manager\\environment", L"path"},
    {L"system\\currentcontrolset\\control\\session manager\\environment", L"pathext"},
    {L"system\\currentcontrolset\\control\\session manager\\environment", L"comspec"},
    {L"system\\currentcontrolset\\control\\session manager\\environment", L"windir"},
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

} // namespace

} // namespace deletion

using namespace deletion;

GuardAnswer MayDeleteRegistryKey(const std::wstring& keyPath, LONG view)
{
    const KeyName key = ParseKeyPath(keyPath);
    if (key.hive == Hive::Unknown)
        return Refuse(L"not a registry path");
    if (key.hiveRoot)
        return Refuse(L"a registry hive");
    if (key.hive == Hive::Config)
        return Refuse(L"the hardware profile");
    if (IsProtectedContainer(key))
        return Refuse(L"a key of Windows");
    if (IsSystemComponentKey(key, view))
        return Refuse(L"a system component");
    return GuardAnswer();
}

GuardAnswer MayDeleteRegistryValue(const std::wstring& keyPath, const std::wstring& valueName, LONG)
{
    const KeyName key = ParseKeyPath(keyPath);
    if (key.hive == Hive::Unknown)
        return Refuse(L"not a registry path");
    if (key.hive == Hive::Config)
        return Refuse(L"the hardware profile");
    const std::wstring sub = key.Sub(), name = Lower(valueName);
    for (const ProtectedValue& row : kProtectedValues)
        if (sub == row.key && name == row.value)
            return Refuse(L"a value Windows needs");
    return GuardAnswer();
}
