/*
 * Builds the list of the current user's packaged Windows apps from registry keys, each package's
 * AppxManifest.xml and its folder, and turns package names into commands and links. Load walks the
 * package keys and fills one CWinAppData per key through a fixed chain of readers, where later
 * steps use or complete what earlier ones stored. Splash-screen data is read once beforehand into
 * m_splash and matched to apps by name. A source that can't be read leaves its fields as they
 * were, so one bad package doesn't stop the rest. The launch, Store and removal helpers check a
 * name's form before building text from it.
 */
#include "inventory/CWinAppsList.h"

#include <shellapi.h>
#include <shlwapi.h>
#include <shlobj.h>

#include <cwctype>
#include <stdexcept>

#include <rapidxml.hpp>

#include "core/CRegistry.h"
#include "core/FilesAndFolders.h"
#include "core/RegistryPaths.h"
#include "inventory/ProgramSizes.h"

// The trailing backslash matters: callers append a package name directly to get its key.
const wchar_t* const kWinAppPackagesKey =
    L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\Repository\\Packages\\";
const wchar_t* const kWinAppSystemAppDataKey =
    L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\SystemAppData\\";

namespace {

const wchar_t* const kEdgeExtensionStoreKey =
    L"SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppContainer\\Storage\\"
    L"microsoft.microsoftedge_8wekyb3d8bbwe\\MicrosoftEdge\\ExtensionsStore\\datastore\\Config\\";
// KEY_WOW64_64KEY asks for the 64-bit registry view, so a 32-bit process uses the same view as a
// 64-bit one.
const REGSAM kReadAccess = KEY_READ | KEY_WOW64_64KEY;
const DWORD kIndirectChars = 4096;

bool OpenUserKey(CRegistry& key, const std::wstring& path)
{
    return key.Connect(HKEY_CURRENT_USER) && key.Open(path.c_str(), kReadAccess);
}

// Case-sensitive. A text shorter than the prefix compares as unequal, so no length check is
// needed.
bool StartsWith(const std::wstring& text, const wchar_t* prefix)
{
    return text.compare(0, wcslen(prefix), prefix) == 0;
}

std::wstring Upper(std::wstring text)
{
    CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

bool EqualsNoCase(const std::wstring& a, const wchar_t* b)
{
    return lstrcmpiW(a.c_str(), b) == 0;
}

// SHLoadIndirectString; false leaves text as it was.
bool ResolveIndirect(const std::wstring& source, std::wstring& text)
{
    std::vector<wchar_t> buffer(kIndirectChars, L'\0');
    if (FAILED(SHLoadIndirectString(source.c_str(), buffer.data(), kIndirectChars, nullptr)))
        return false;
    text = buffer.data();
    return true;
}

// "@" texts resolved, "ms-resource" texts wrapped for the package and
// resolved; anything else taken as it is.
void TakePackageText(const std::wstring& fullName, const std::wstring& raw, std::wstring& field)
{
    if (StartsWith(raw, L"@"))
        ResolveIndirect(raw, field);
    else if (StartsWith(raw, L"ms-resource"))
        ResolveIndirect(L"@{" + fullName + L"?" + raw + L"}", field);
    else
        field = raw;
}

std::wstring AnsiToWide(const char* text)
{
    // Length -1 makes the count include the terminator, so a valid result is at least 1, even for
    // empty text. The resize below drops that extra character.
    int n = MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, &out[0], n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

// Tries strict UTF-8 first and falls back to the thread's ANSI code page. The fallback replaces
// whatever part was decoded before the exception.
std::wstring Utf8OrAnsi(const char* text)
{
    std::wstring out;
    try {
        Utf8ToWide(text, out);
    } catch (const std::logic_error&) {
        out = AnsiToWide(text);
    }
    return out;
}

// Accepts a null node and returns null for it, so callers can chain first_node calls and test just
// the final result. The returned pointer refers to memory the parsed document uses and must not
// outlive it.
const char* Attribute(rapidxml::xml_node<char>* node, const char* name)
{
    rapidxml::xml_attribute<char>* attribute = node ? node->first_attribute(name) : nullptr;
    return attribute ? attribute->value() : nullptr;
}

bool IsPackageNameChar(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.' ||
           c == L'-';
}

// Parts separated by underscores, each of allowed characters only.
bool SplitsInto(const std::wstring& name, size_t parts, size_t maxChars)
{
    if (name.empty() || name.size() > maxChars)
        return false;
    size_t underscores = 0;
    for (wchar_t c : name) {
        if (c == L'_')
            ++underscores;
        else if (!IsPackageNameChar(c))
            return false;
    }
    return underscores == parts - 1 && name.front() != L'_';
}

} // namespace

// Throws std::logic_error on a bad lead byte, a missing or wrong continuation byte, a surrogate
// code or a value above 0x10FFFF. On a throw, out holds the characters decoded so far, so callers
// must not use it as a result.
void Utf8ToWide(const std::string& bytes, std::wstring& out)
{
    out.clear();
    const auto fail = [] { throw std::logic_error("not a UTF-8 string"); };
    for (size_t i = 0; i < bytes.size();) {
        unsigned char lead = static_cast<unsigned char>(bytes[i]);
        unsigned long code;
        size_t follow;
        if (lead < 0x80) {
            code = lead;
            follow = 0;
        } else if (lead >= 0xC0 && lead <= 0xDF) {
            code = lead & 0x1F;
            follow = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            code = lead & 0x0F;
            follow = 2;
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            code = lead & 0x07;
            follow = 3;
        } else {
            fail();
        }
        for (size_t k = 1; k <= follow; ++k) {
            if (i + k >= bytes.size())
                fail();
            unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            if (next < 0x80 || next > 0xBF)
                fail();
            // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and then
            // 0x20AC.
            code = (code << 6) | (next & 0x3F);
        }
        if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            fail();
        // wchar_t has 16 bits on Windows, so higher codes need a surrogate pair. For 0x1F600,
        // subtracting 0x10000 leaves 0xF600, which gives 0xD83D and 0xDE00.
        if (code > 0xFFFF) {
            code -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (code >> 10));
            out += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<wchar_t>(code);
        }
        i += follow + 1;
    }
}

std::wstring GetPackageFamilyName(const CWinAppData& app)
{
    const std::wstring& full = app.m_strFullName;
    size_t first = full.find(L'_');
    size_t last = full.rfind(L'_');
    if (first == std::wstring::npos || last == first)
        return full;
    size_t secondLast = full.rfind(L'_', last - 1);
    if (secondLast == std::wstring::npos || secondLast < first)
        return full;
    return full.substr(0, first) + full.substr(last);
}

bool IsValidPackageFullName(const std::wstring& name)
{
    // Five parts means exactly four underscores; the length limit is 127 characters.
    return SplitsInto(name, 5, 127);
}

bool IsValidPackageFamilyName(const std::wstring& name)
{
    // Two parts means exactly one underscore, which also rejects a full name that
    // GetPackageFamilyName could not shorten.
    return SplitsInto(name, 2, 64);
}

// Allows 1 to 64 letters, digits, dots or hyphens. An underscore is refused here, unlike in
// package names.
bool IsValidApplicationId(const std::string& id)
{
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id)
        if (!IsPackageNameChar(static_cast<wchar_t>(static_cast<unsigned char>(c))))
            return false;
    return true;
}

// Returns an empty string for a malformed name, which callers must treat as "no command". The
// check admits no quote or space, so the name stays one quoted argument.
std::wstring WinAppRemovalParameters(const std::wstring& fullName)
{
    if (!IsValidPackageFullName(fullName))
        return std::wstring();
    return L"remove-appxpackage '" + fullName + L"'";
}

// Empty when the system folder can't be determined.
std::wstring PowerShellPath()
{
    wchar_t system[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_SYSTEM, nullptr, 0, system)))
        return std::wstring();
    return std::wstring(system) + L"\\WindowsPowerShell\\v1.0\\PowerShell.exe";
}

BOOL LaunchWinApp(const CWinAppData& app)
{
    const std::wstring family = GetPackageFamilyName(app);
    if (!IsValidPackageFamilyName(family) || !IsValidApplicationId(app.m_strAppId))
        return FALSE;
    // Explorer receives "shell:appsFolder\family!id". Both halves were checked above, so neither
    // can contain a second "!" or a space, and the id is plain ASCII that widens byte by byte.
    std::wstring parameters = L"shell:appsFolder\\" + family + L"!";
    for (char c : app.m_strAppId)
        parameters += static_cast<wchar_t>(static_cast<unsigned char>(c));
    HINSTANCE result = ShellExecuteW(nullptr, L"open", L"explorer.exe", parameters.c_str(), nullptr, SW_HIDE);
    // ShellExecuteW reports success as a value above 32; smaller values are error codes.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

BOOL CWinAppsList::LaunchWinApp(size_t index) const
{
    // The leading :: is required: without it the name would resolve to this member instead of the
    // free function. An index past the end gives FALSE.
    return index < m_apps.size() && ::LaunchWinApp(*m_apps[index]);
}

// Empty for a malformed family name. The characters the check allows need no escaping in the query
// part.
std::wstring WinAppStoreUri(const CWinAppData& app)
{
    const std::wstring family = GetPackageFamilyName(app);
    if (!IsValidPackageFamilyName(family))
        return std::wstring();
    return L"ms-windows-store://pdp/?PFN=" + family;
}

BOOL OpenWinAppInStore(const CWinAppData& app, HWND owner)
{
    // The URI goes to the shell itself: no command interpreter sees it.
    const std::wstring uri = WinAppStoreUri(app);
    if (uri.empty())
        return FALSE;
    HINSTANCE result = ShellExecuteW(owner, L"open", uri.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

// Looks for a store entry whose Source text contains this package's full name, and stops at the
// first match. Without a match, the flag and the kind text stay untouched.
void CWinAppData::DetectEdgeExtension()
{
    CRegistry store;
    if (!OpenUserKey(store, kEdgeExtensionStoreKey))
        return;
    std::wstring name, className;
    for (DWORD i = 0; store.EnumerateKeys(i, name, className); ++i) {
        CRegistry entry;
        std::wstring source;
        if (!OpenUserKey(entry, std::wstring(kEdgeExtensionStoreKey) + name) ||
            !entry.GetStringValue(L"Source", source))
            continue;
        // The empty check is essential, because searching for an empty string succeeds at position
        // 0 and would mark the app on the first readable entry.
        if (!m_strFullName.empty() && source.find(m_strFullName) != std::wstring::npos) {
            m_bEdgeExtension = TRUE;
            m_strKind = L"Microsoft Edge Extension";
            return;
        }
    }
}

void CWinAppsList::Load()
{
    CRegistry packages;
    if (!OpenUserKey(packages, kWinAppPackagesKey))
        return;
    // Must run before the loop, since ApplySplashData reads m_splash for each app.
    ReadSplashScreens();
    std::wstring name, className;
    for (DWORD i = 0; packages.EnumerateKeys(i, name, className); ++i) {
        if (StartsWith(name, L"Microsoft.DesktopAppInstaller") || StartsWith(name, L"Microsoft.SecHealth"))
            continue;
        // The entry is added before its key is opened, so a package whose key can't be opened
        // still appears, with just its full name filled in.
        m_apps.push_back(std::make_unique<CWinAppData>());
        CWinAppData& app = *m_apps.back();
        app.m_strFullName = name;
        const std::wstring keyPath = std::wstring(kWinAppPackagesKey) + name + L"\\";
        CRegistry key;
        if (!OpenUserKey(key, keyPath))
            continue;
        // Order matters from here on. ReadPackageKey supplies the root folder for the date,
        // manifest and size steps, and sets the launchable flag that ParseManifest may raise to
        // TRUE. The manifest's colour must be known before ApplySplashData decides whether to
        // replace it, and ResolveDisplayName comes after the splash data because it fills in only
        // a missing or unresolved name.
        ReadPackageKey(app, keyPath);
        ReadFrameworkFlag(app, keyPath);
        ReadDescription(app, keyPath);
        ReadInstallDate(app);
        ParseManifest(app);
        ApplySplashData(app);
        ResolveDisplayName(app, keyPath);
        ReadFolderSize(app);
        app.DetectEdgeExtension();
    }
}

void CWinAppsList::ReadSplashScreens()
{
    m_splash.clear();
    CRegistry families;
    if (!OpenUserKey(families, kWinAppSystemAppDataKey))
        return;
    std::wstring family, familyClass;
    for (DWORD i = 0; families.EnumerateKeys(i, family, familyClass); ++i) {
        WinAppSplashEntry entry;
        // Stored in upper case because ApplySplashData searches it with an upper-case prefix.
        entry.familyName = Upper(family);
        entry.className = Upper(familyClass);
        const std::wstring splashPath = std::wstring(kWinAppSystemAppDataKey) + family + L"\\SplashScreen\\";
        CRegistry splash;
        if (!OpenUserKey(splash, splashPath))
            continue;
        CRegistry source;
        // The subkey "family!App" is tried first. Otherwise the loop takes the first subkey that
        // contains the family name and can be opened; a family with neither gets no entry.
        bool opened = OpenUserKey(source, splashPath + family + L"!App\\");
        if (!opened) {
            std::wstring sub, subClass;
            for (DWORD k = 0; !opened && splash.EnumerateKeys(k, sub, subClass); ++k)
                if (sub.find(family) != std::wstring::npos)
                    opened = OpenUserKey(source, splashPath + sub + L"\\");
        }
        if (!opened)
            continue;
        // The flags record whether each value could be read, which lets ApplySplashData tell an
        // absent value from an empty one.
        entry.backgroundColorRead = source.GetStringValue(L"BackgroundColor", entry.backgroundColor);
        entry.appNameRead = source.GetStringValue(L"AppName", entry.appName);
        m_splash.push_back(entry);
    }
}

void CWinAppsList::ReadPackageKey(CWinAppData& app, const std::wstring& keyPath) const
{
    CRegistry key;
    if (!OpenUserKey(key, keyPath))
        return;
    DWORD capabilities = 0;
    // An unreadable count is treated as 0, so the app starts out not launchable; so does a count
    // of 1.
    if (!key.GetDoubleWordValue(L"CapabilityCount", capabilities))
        capabilities = 0;
    app.m_bLaunchable = capabilities > 1 ? TRUE : FALSE;
    std::wstring root;
    if (key.GetStringValue(L"PackageRootFolder", root))
        app.m_strRootFolder = root;
}

void CWinAppsList::ReadFrameworkFlag(CWinAppData& app, const std::wstring& keyPath) const
{
    CRegistry key;
    DWORD framework = 0;
    app.m_bFramework = OpenUserKey(key, keyPath) && key.GetDoubleWordValue(L"Framework", framework);
}

void CWinAppsList::ReadDescription(CWinAppData& app, const std::wstring& keyPath) const
{
    std::vector<RegKeyLocation> found;
    // Searches below the package key for keys named "Capabilities"; only the first one found is
    // used.
    FindRegistryKeysNamed(L"Capabilities", keyPath, found, HKEY_CURRENT_USER, KEY_READ);
    if (found.empty())
        return;
    CRegistry capabilities;
    std::wstring raw;
    if (OpenUserKey(capabilities, found.front().keyPath) && capabilities.GetStringValue(L"ApplicationDescription", raw))
        TakePackageText(app.m_strFullName, raw, app.m_strDescription);
}

// Uses the creation time of the package's root folder, in UTC. Without a folder or readable
// attributes the date stays as it was.
void CWinAppsList::ReadInstallDate(CWinAppData& app) const
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (app.m_strRootFolder.empty() ||
        !GetFileAttributesExW(app.m_strRootFolder.c_str(), GetFileExInfoStandard, &data))
        return;
    SYSTEMTIME time = {};
    if (!FileTimeToSystemTime(&data.ftCreationTime, &time))
        return;
    wchar_t text[32];
    // Day and month are padded with a space, not a zero: 5 March 2024 becomes " 5. 3.2024". The
    // longest possible text fits easily in 32 characters.
    wsprintfW(text, L"%2d.%2d.%d", time.wDay, time.wMonth, time.wYear);
    app.m_strInstallDate = text;
}

// Fills in identity, version, application id, logo and colour as far as the manifest has them. A
// missing, unreadable or malformed file ends the step quietly and leaves the registry values in
// place.
void CWinAppsList::ParseManifest(CWinAppData& app) const
{
    const std::wstring file = app.m_strRootFolder + L"\\AppxManifest.xml";
    if (app.m_strRootFolder.empty() || !PathFileExistsW(file.c_str()))
        return;
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    std::vector<char> text;
    LARGE_INTEGER size = {};
    // Files of 16 MB or more are skipped: text stays empty and the check after CloseHandle
    // returns.
    if (GetFileSizeEx(handle, &size) && size.QuadPart < 16 * 1024 * 1024) {
        // The extra zero byte ends the text for rapidxml, which parses a zero-terminated string.
        // An empty file therefore passes the empty check but yields no Package node.
        text.resize(static_cast<size_t>(size.QuadPart) + 1, '\0');
        DWORD read = 0;
        if (!ReadFile(handle, text.data(), static_cast<DWORD>(size.QuadPart), &read, nullptr))
            text.clear();
    }
    CloseHandle(handle);
    if (text.empty())
        return;
    rapidxml::xml_document<char> document;
    try {
        // rapidxml parses in place and its names and values point into text, so the buffer must
        // stay alive and unresized while the nodes are used.
        document.parse<0>(text.data());
    } catch (const rapidxml::parse_error&) {
        return;
    }
    rapidxml::xml_node<char>* package = document.first_node("Package");
    if (!package)
        return;
    rapidxml::xml_node<char>* identity = package->first_node("Identity");
    if (const char* name = Attribute(identity, "Name"))
        app.m_strIdentityName = Utf8OrAnsi(name);
    if (const char* version = Attribute(identity, "Version"))
        app.m_strVersion = AnsiToWide(version);
    if (const char* publisher = Attribute(package->first_node("Properties"), "PublisherDisplayName"))
        app.m_strPublisher = strncmp(publisher, "ms-resource", 11) == 0 ? std::wstring() : Utf8OrAnsi(publisher);
    rapidxml::xml_node<char>* applications = package->first_node("Applications");
    rapidxml::xml_node<char>* application = applications ? applications->first_node("Application") : nullptr;
    if (!application)
        return;
    if (const char* id = Attribute(application, "Id"))
        app.m_strAppId = id;
    // Only raises the flag; without this attribute the result from CapabilityCount stands.
    if (application->first_attribute("Executable"))
        app.m_bLaunchable = TRUE;
    std::wstring logo;
    for (rapidxml::xml_node<char>* child = application->first_node(); child; child = child->next_sibling()) {
        // rapidxml keeps the namespace prefix in the name, so a substring test accepts both
        // "VisualElements" and "uap:VisualElements".
        if (Upper(AnsiToWide(child->name())).find(L"VISUALELEMENTS") == std::wstring::npos)
            continue;
        // The order is the preference: the first of these attributes that is present supplies the
        // logo.
        for (const char* attribute : {"Square44x44Logo", "SmallLogo", "Square30x30Logo"}) {
            if (const char* value = Attribute(child, attribute)) {
                logo = AnsiToWide(value);
                break;
            }
        }
        if (const char* colour = Attribute(child, "BackgroundColor"))
            app.m_strBackgroundColor = AnsiToWide(colour);
        // Stops at the first matching element that gives a logo. Until then a later one may still
        // replace the background colour.
        if (!logo.empty())
            break;
    }
    // The manifest's logo path is relative to the package root.
    app.m_strLogoPath = logo.empty() ? std::wstring() : app.m_strRootFolder + L"\\" + logo;
}

void CWinAppsList::ApplySplashData(CWinAppData& app) const
{
    const std::wstring prefix = Upper(app.m_strFullName.substr(0, app.m_strFullName.find(L'_')));
    for (const WinAppSplashEntry& entry : m_splash) {
        if (entry.familyName.find(prefix) == std::wstring::npos)
            continue;
        // A real colour from the manifest wins; splash data only replaces an empty or transparent
        // one.
        if (app.m_strBackgroundColor.empty() || EqualsNoCase(app.m_strBackgroundColor, L"transparent")) {
            const std::wstring& colour = entry.backgroundColor;
            // An empty, transparent or white splash colour gives way to the fixed default #0078D7.
            if (colour.empty() || EqualsNoCase(colour, L"transparent") || EqualsNoCase(colour, L"#FFFFFF"))
                app.m_strBackgroundColor = L"#0078D7";
            else if (entry.backgroundColorRead) {
                if (StartsWith(colour, L"@"))
                    ResolveIndirect(colour, app.m_strBackgroundColor);
                else
                    app.m_strBackgroundColor = colour;
            }
        }
        // Unlike the colour, the name is overwritten by each matching entry that has one, so the
        // last such entry decides.
        if (entry.appNameRead) {
            if (StartsWith(entry.appName, L"@"))
                ResolveIndirect(entry.appName, app.m_strDisplayName);
            else
                app.m_strDisplayName = entry.appName;
        }
    }
}

// Falls back to the package key's DisplayName when the splash data gave no name or one still
// containing "ms-resource". If that can't be read or resolved either, the current name remains.
void CWinAppsList::ResolveDisplayName(CWinAppData& app, const std::wstring& keyPath) const
{
    if (!app.m_strDisplayName.empty() && app.m_strDisplayName.find(L"ms-resource") == std::wstring::npos)
        return;
    CRegistry key;
    std::wstring raw;
    if (OpenUserKey(key, keyPath) && key.GetStringValue(L"DisplayName", raw))
        TakePackageText(app.m_strFullName, raw, app.m_strDisplayName);
}

// Without an existing root folder, m_nSize keeps its earlier value.
void CWinAppsList::ReadFolderSize(CWinAppData& app) const
{
    if (!app.m_strRootFolder.empty() && PathExistsLong(app.m_strRootFolder.c_str()))
        app.m_nSize = GetFolderSize(app.m_strRootFolder);
}
