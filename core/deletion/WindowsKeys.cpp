/*
 * Answers by name alone whether a registry key is one of Windows' own or lies in a container of
 * single programs' entries; the registry is not read. Two tables of full names are merged once
 * into a hash set for exact lookup, while the container table is matched part by part and yields a
 * depth. The two top-key tests compare one name with a short list. Text is compared as it stands,
 * so keys and table entries alike must be lower case, or a key of Windows goes unrecognised.
 */
#include "core/deletion/WindowsKeys.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace deletion {

namespace {

// What a fresh Wine prefix holds (generated).
const wchar_t* const kWineDefaultKeys[] = {
#include "core/deletion/WineDefaultKeys.inc"
};

// What a clean Windows installation holds in the same areas and a Wine
// prefix lacks: the file types and classes of the shell and its programs,
// and the components below SOFTWARE\Microsoft.
const wchar_t* const kCleanWindowsKeys[] = {
    // File types of Windows.
    L"software\\classes\\.txt", L"software\\classes\\.exe", L"software\\classes\\.lnk", L"software\\classes\\.bat",
    L"software\\classes\\.cmd", L"software\\classes\\.com", L"software\\classes\\.dll", L"software\\classes\\.sys",
    L"software\\classes\\.ini", L"software\\classes\\.inf", L"software\\classes\\.reg", L"software\\classes\\.htm",
    L"software\\classes\\.html", L"software\\classes\\.url", L"software\\classes\\.xml", L"software\\classes\\.jpg",
    L"software\\classes\\.jpeg", L"software\\classes\\.png", L"software\\classes\\.gif", L"software\\classes\\.bmp",
    L"software\\classes\\.ico", L"software\\classes\\.tif", L"software\\classes\\.tiff", L"software\\classes\\.zip",
    L"software\\classes\\.cab", L"software\\classes\\.msi", L"software\\classes\\.msu", L"software\\classes\\.msp",
    L"software\\classes\\.ps1", L"software\\classes\\.vbs", L"software\\classes\\.vbe", L"software\\classes\\.js",
    L"software\\classes\\.jse", L"software\\classes\\.wsf", L"software\\classes\\.wsh", L"software\\classes\\.cpl",
    L"software\\classes\\.scr", L"software\\classes\\.msc", L"software\\classes\\.mp3", L"software\\classes\\.mp4",
    L"software\\classes\\.wav", L"software\\classes\\.wma", L"software\\classes\\.wmv", L"software\\classes\\.avi",
    L"software\\classes\\.mid", L"software\\classes\\.rtf", L"software\\classes\\.log", L"software\\classes\\.csv",
    L"software\\classes\\.pdf", L"software\\classes\\.hta", L"software\\classes\\.chm", L"software\\classes\\.hlp",
    L"software\\classes\\.fon", L"software\\classes\\.ttf", L"software\\classes\\.otf", L"software\\classes\\.cer",
    L"software\\classes\\.crt", L"software\\classes\\.pfx", L"software\\classes\\.p7b", L"software\\classes\\.theme",
    L"software\\classes\\.library-ms", L"software\\classes\\.search-ms", L"software\\classes\\.contact",
    L"software\\classes\\.appx", L"software\\classes\\.msix", L"software\\classes\\.iso", L"software\\classes\\.vhd",
    L"software\\classes\\.vhdx", L"software\\classes\\.xps", L"software\\classes\\.oxps", L"software\\classes\\.svg",
    L"software\\classes\\.webp", L"software\\classes\\.jfif", L"software\\classes\\.heic", L"software\\classes\\.mkv",
    L"software\\classes\\.mov", L"software\\classes\\.m4a", L"software\\classes\\.flac", L"software\\classes\\.aac",
    L"software\\classes\\.css", L"software\\classes\\.dib", L"software\\classes\\.emf", L"software\\classes\\.wmf",
    // ProgIDs and shell classes of Windows.
    L"software\\classes\\txtfile", L"software\\classes\\exefile", L"software\\classes\\lnkfile",
    L"software\\classes\\batfile", L"software\\classes\\cmdfile", L"software\\classes\\comfile",
    L"software\\classes\\dllfile", L"software\\classes\\sysfile", L"software\\classes\\inifile",
    L"software\\classes\\inffile", L"software\\classes\\regfile", L"software\\classes\\htmlfile",
    L"software\\classes\\mhtmlfile", L"software\\classes\\internetshortcut", L"software\\classes\\xmlfile",
    L"software\\classes\\jpegfile", L"software\\classes\\pngfile", L"software\\classes\\giffile",
    L"software\\classes\\paint.picture", L"software\\classes\\icofile", L"software\\classes\\tiffile",
    L"software\\classes\\compressedfolder", L"software\\classes\\cabfolder", L"software\\classes\\msi.package",
    L"software\\classes\\msi.patch", L"software\\classes\\microsoft.powershellscript.1", L"software\\classes\\vbsfile",
    L"software\\classes\\vbefile", L"software\\classes\\jsfile", L"software\\classes\\jsefile",
    L"software\\classes\\wsffile", L"software\\classes\\wshfile", L"software\\classes\\cplfile",
    L"software\\classes\\scrfile", L"software\\classes\\mscfile", L"software\\classes\\htafile",
    L"software\\classes\\chm.file", L"software\\classes\\hlpfile", L"software\\classes\\fonfile",
    L"software\\classes\\ttffile", L"software\\classes\\otffile", L"software\\classes\\certificate_wab_auto_file",
    L"software\\classes\\cerfile", L"software\\classes\\pfxfile", L"software\\classes\\wordpad.document.1",
    L"software\\classes\\windows.isofile", L"software\\classes\\windows.vhdfile", L"software\\classes\\wmp11.assocfile.mp3",
    L"software\\classes\\wmp11.assocfile.wav", L"software\\classes\\wmp11.assocfile.wma",
    L"software\\classes\\wmp11.assocfile.wmv", L"software\\classes\\wmp11.assocfile.avi",
    L"software\\classes\\wmp11.assocfile.mp4", L"software\\classes\\appxmanifest", L"software\\classes\\themefile",
    L"software\\classes\\*", L"software\\classes\\allfilesystemobjects", L"software\\classes\\directory",
    L"software\\classes\\folder", L"software\\classes\\drive", L"software\\classes\\desktopbackground",
    L"software\\classes\\unknown", L"software\\classes\\network", L"software\\classes\\printers",
    L"software\\classes\\launchercommand", L"software\\classes\\shell", L"software\\classes\\http",
    L"software\\classes\\https", L"software\\classes\\ftp", L"software\\classes\\mailto", L"software\\classes\\file",
    L"software\\classes\\ms-settings", L"software\\classes\\search-ms", L"software\\classes\\wdsfile",
    L"software\\classes\\componentcategories", L"software\\classes\\kindmap", L"software\\classes\\perceivedtype",
    L"software\\classes\\activatableclasses", L"software\\classes\\packagedcom", L"software\\classes\\extensions",
    L"software\\classes\\local settings", L"software\\classes\\media type", L"software\\classes\\mediafoundation",
    L"software\\classes\\applications\\notepad.exe", L"software\\classes\\applications\\mspaint.exe",
    L"software\\classes\\applications\\wordpad.exe", L"software\\classes\\applications\\explorer.exe",
    L"software\\classes\\applications\\iexplore.exe", L"software\\classes\\applications\\regedit.exe",
    L"software\\classes\\applications\\rundll32.exe", L"software\\classes\\applications\\wmplayer.exe",
    L"software\\classes\\applications\\photoviewer.dll", L"software\\classes\\applications\\msedge.exe",
    // Components of Windows below SOFTWARE\Microsoft.
    L"software\\microsoft\\.netframework", L"software\\microsoft\\accessibility", L"software\\microsoft\\alg",
    L"software\\microsoft\\amsi", L"software\\microsoft\\appv", L"software\\microsoft\\assistance",
    L"software\\microsoft\\authhost", L"software\\microsoft\\bidinterface", L"software\\microsoft\\chkdsk",
    L"software\\microsoft\\clipboard", L"software\\microsoft\\com3", L"software\\microsoft\\command processor",
    L"software\\microsoft\\cryptography", L"software\\microsoft\\dataaccess", L"software\\microsoft\\datacollection",
    L"software\\microsoft\\device association framework", L"software\\microsoft\\devicereg",
    L"software\\microsoft\\dhcpmibagent", L"software\\microsoft\\directdraw", L"software\\microsoft\\directinput",
    L"software\\microsoft\\directplaynathelp", L"software\\microsoft\\directshow", L"software\\microsoft\\drm",
    L"software\\microsoft\\dusmsvc", L"software\\microsoft\\dvdnavigator", L"software\\microsoft\\dvr",
    L"software\\microsoft\\eapsimmethods", L"software\\microsoft\\edge", L"software\\microsoft\\edgeupdate",
    L"software\\microsoft\\fax", L"software\\microsoft\\fth", L"software\\microsoft\\function discovery",
    L"software\\microsoft\\fusion", L"software\\microsoft\\gameinput", L"software\\microsoft\\help",
    L"software\\microsoft\\htmlhelp", L"software\\microsoft\\identitycrl", L"software\\microsoft\\ime",
    L"software\\microsoft\\input", L"software\\microsoft\\inputmethod", L"software\\microsoft\\inputpersonalization",
    L"software\\microsoft\\installer", L"software\\microsoft\\ipmiprov", L"software\\microsoft\\keyboard",
    L"software\\microsoft\\languageoverlay", L"software\\microsoft\\lighting", L"software\\microsoft\\mmc",
    L"software\\microsoft\\mobility", L"software\\microsoft\\msdtc", L"software\\microsoft\\msf",
    L"software\\microsoft\\msmq", L"software\\microsoft\\net framework setup", L"software\\microsoft\\netsh",
    L"software\\microsoft\\network", L"software\\microsoft\\networkservicetriggers", L"software\\microsoft\\odbc",
    L"software\\microsoft\\oem", L"software\\microsoft\\onedrive", L"software\\microsoft\\personalization",
    L"software\\microsoft\\policymanager", L"software\\microsoft\\powershell", L"software\\microsoft\\print",
    L"software\\microsoft\\protected storage system provider", L"software\\microsoft\\pushrouter",
    L"software\\microsoft\\radar", L"software\\microsoft\\ras autodial", L"software\\microsoft\\reliability analysis",
    L"software\\microsoft\\schedulingagent", L"software\\microsoft\\security center",
    L"software\\microsoft\\securitymanager", L"software\\microsoft\\sensors", L"software\\microsoft\\shared",
    L"software\\microsoft\\shared tools location", L"software\\microsoft\\speech_onecore",
    L"software\\microsoft\\sqmclient", L"software\\microsoft\\strongname", L"software\\microsoft\\systemsettings",
    L"software\\microsoft\\tablet pc", L"software\\microsoft\\tabletip", L"software\\microsoft\\telephony",
    L"software\\microsoft\\terminal server client", L"software\\microsoft\\tpm", L"software\\microsoft\\tpg",
    L"software\\microsoft\\tracing", L"software\\microsoft\\tv system services", L"software\\microsoft\\updates",
    L"software\\microsoft\\upnp control point", L"software\\microsoft\\upnp device host",
    L"software\\microsoft\\usermanager", L"software\\microsoft\\vba", L"software\\microsoft\\wab",
    L"software\\microsoft\\wcmsvc", L"software\\microsoft\\windows defender",
    L"software\\microsoft\\windows defender security center", L"software\\microsoft\\windows desktop search",
    L"software\\microsoft\\windows embedded", L"software\\microsoft\\windows mail",
    L"software\\microsoft\\windows media device manager", L"software\\microsoft\\windows media player nss",
    L"software\\microsoft\\windows photo viewer", L"software\\microsoft\\windows portable devices",
    L"software\\microsoft\\windows script host", L"software\\microsoft\\windows search",
    L"software\\microsoft\\windows security health", L"software\\microsoft\\windowsselfhost",
    L"software\\microsoft\\windowsupdate", L"software\\microsoft\\wisp", L"software\\microsoft\\wlansvc",
    L"software\\microsoft\\wsdapi", L"software\\microsoft\\wwansvc", L"software\\microsoft\\xaml",
    L"software\\microsoft\\systemcertificates", L"software\\microsoft\\windows", L"software\\microsoft\\windows nt",
    L"software\\microsoft\\internet explorer", L"software\\microsoft\\shared tools", L"software\\microsoft\\ole",
    L"software\\microsoft\\rpc", L"software\\microsoft\\ctf", L"software\\microsoft\\active setup",
    L"software\\microsoft\\advanced inf setup", L"software\\microsoft\\windows media foundation",
    L"software\\microsoft\\mediaplayer", L"software\\microsoft\\multimedia", L"software\\microsoft\\speech",
    L"software\\microsoft\\wbem", L"software\\microsoft\\eventsystem", L"software\\microsoft\\windowsruntime",
    L"software\\microsoft\\enterprisecertificates", L"software\\microsoft\\notepad", L"software\\microsoft\\ras",
};

// Gives the merged set by reference to a function-local static, so callers copy nothing. Nothing
// changes the set once it is built, which lets several threads look keys up at the same time
// without a lock.
const std::unordered_set<std::wstring>& WindowsKeys()
{
    // Built on the first call, not at program start. Since C++11 other threads wait until the
    // lambda has finished, so none sees a half-filled set; if an insertion throws, the next call
    // builds it anew.
    static const std::unordered_set<std::wstring> keys = [] {
        std::unordered_set<std::wstring> all;
        // A name found in both tables is stored once, so the tables may overlap and their order is
        // free. Names go in as written: an entry with a capital letter would never match a
        // lower-case key. An asterisk has no special meaning here: "software\classes\*" stands for
        // the key that is really named "*".
        for (const wchar_t* name : kWineDefaultKeys)
            all.insert(name);
        for (const wchar_t* name : kCleanWindowsKeys)
            all.insert(name);
        return all;
    }();
    return keys;
}

// Below SOFTWARE\Microsoft: each direct subkey is one program's entry.
const wchar_t* const kProgramEntryContainers[] = {
    L"windows\\currentversion\\uninstall",
    L"windows\\currentversion\\app paths",
    L"windows\\currentversion\\app management\\arpcache",
    L"windows\\currentversion\\explorer\\menuorder\\start menu2\\programs",
    L"windows\\currentversion\\explorer\\menuorder\\start menu\\programs",
    L"windows\\currentversion\\explorer\\browser helper objects",
    L"windows\\currentversion\\explorer\\shelliconoverlayidentifiers",
    L"windows\\currentversion\\explorer\\controlpanel\\namespace",
    L"windows\\currentversion\\explorer\\desktop\\namespace",
    L"windows\\currentversion\\explorer\\mycomputer\\namespace",
    L"windows\\currentversion\\explorer\\autoplayhandlers\\handlers",
    L"windows\\currentversion\\explorer\\fileexts",
    L"windows\\currentversion\\ext\\settings",
    L"windows\\currentversion\\ext\\stats",
    L"windows\\currentversion\\installer\\upgradecodes",
    L"windows\\currentversion\\authentication\\credential providers",
    L"windows nt\\currentversion\\print\\printers",
    L"windows nt\\currentversion\\schedule\\taskcache\\tree",
    L"windows nt\\currentversion\\schedule\\taskcache\\tasks",
    L"windows nt\\currentversion\\schedule\\taskcache\\plain",
    L"windows nt\\currentversion\\schedule\\taskcache\\logon",
    L"windows nt\\currentversion\\schedule\\taskcache\\boot",
    L"windows nt\\currentversion\\image file execution options",
    L"windows nt\\currentversion\\winlogon\\notify",
    L"tracing",
    L"shared tools\\msconfig\\startupreg",
    L"shared tools\\msconfig\\startupfolder",
    L"internet explorer\\extensions",
    L"internet explorer\\explorer bars",
    L"internet explorer\\searchscopes",
    L"installer\\products",
    L"installer\\features",
    L"installer\\upgradecodes",
};

std::vector<std::wstring> Split(const std::wstring& path)
{
    return SplitText(path, L'\\');
}

// TRUE when the key's parts, starting at index from, begin with want. Further parts are ignored,
// so a container and everything below it match alike. A "*" in want stands for exactly one part of
// any name. With from 2 and want {"internet explorer", "extensions"}, the key
// "software\microsoft\internet explorer\extensions\abc" matches on parts 2 and 3, and "abc" plays
// no role.
bool PartsMatch(const KeyName& key, size_t from, const std::vector<std::wstring>& want)
{
    // Must come before the loop, which indexes up to from + want.size() - 1 with no check of its
    // own. Three wanted parts from index 2 need a key of five; one with four ends here as no
    // match, because the parent of a container does not lie in it.
    if (key.parts.size() < from + want.size())
        return false;
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != L"*" && key.parts[from + i] != want[i])
            return false;
    return true;
}

} // namespace

bool IsWindowsRegisteredKey(const KeyName& key, size_t count)
{
    // A count of zero names no key, and a count beyond the key's depth asks about a level it does
    // not reach; both give FALSE. A caller that wants to refuse a key for being too short must
    // test that itself, as JudgeServicesKey does for fewer than six parts before it asks about an
    // event log source.
    if (count == 0 || count > key.parts.size())
        return false;
    // Looks up the name of exactly that depth, not its parents or children. For
    // "software\classes\txtfile\shell" a count of 3 finds "software\classes\txtfile"; with 4 the
    // longer name must be in a table itself. The caller thus picks the level that decides, and a
    // count smaller than the key's depth extends a listed key's protection to what lies below it.
    return WindowsKeys().count(key.Joined(count)) != 0;
}

size_t ProgramEntryContainerDepth(const KeyName& key)
{
    // The container table is written relative to software\microsoft, so nothing outside it can
    // match. This test also justifies the 2 used below: parts 0 and 1 are those two names, and
    // each table entry starts at part 2.
    if (!key.StartsWith(L"software\\microsoft"))
        return 0;
    // Zero remains the answer when nothing matches; a real container is at least three parts deep
    // ("tracing" gives 3), so the two cannot be confused. Taking the maximum instead of the first
    // hit keeps the result independent of the table's order and picks the inner container if one
    // lies within another.
    size_t best = 0;
    for (const wchar_t* container : kProgramEntryContainers)
    {
        const std::vector<std::wstring> want = Split(container);
        if (PartsMatch(key, 2, want))
            best = std::max(best, 2 + want.size());
    }
    // The Installer's per-user products and components:
    // Installer\UserData\<sid>\Products and ...\Components.
    static const std::vector<std::wstring> userData = Split(L"windows\\currentversion\\installer\\userdata\\*");
    // The pattern's five parts cover indexes 2 to 6, with the "*" at 6 taking any <sid>; index 7
    // must then be products or components. PartsMatch proves only seven parts, so the size is
    // tested before parts[7] is read. The depth is 8, and a product's own key has nine parts.
    // std::max needs its type spelled out, since best is a size_t and 8 an int.
    if (PartsMatch(key, 2, userData) && key.parts.size() > 7 &&
        (key.parts[7] == L"products" || key.parts[7] == L"components"))
        best = std::max<size_t>(best, 8);
    return best;
}

// Expects the single name below SOFTWARE, already in lower case, and not a path: "microsoft" is
// TRUE, while "Microsoft", "software\microsoft" and "microsoft games" are FALSE. An empty name
// equals no entry and gives FALSE too.
bool IsWindowsTopSoftwareKey(const std::wstring& name)
{
    static const wchar_t* const names[] = {
        L"microsoft", L"classes", L"policies", L"wine", L"clients", L"registeredapplications",
        L"registered applications", L"odbc", L"description", L"secure", L"wow6432node", L"windows",
    };
    for (const wchar_t* n : names)
        if (name == n)
            return true;
    return false;
}

// Works like IsWindowsTopSoftwareKey, for the names at the root of a user's hive: "environment" is
// TRUE, a path such as "environment\abc" is FALSE. "software" is not in the list, so FALSE for it
// does not mean that the key belongs to a program; what lies below it needs the finer tests above.
bool IsWindowsUserTopKey(const std::wstring& name)
{
    static const wchar_t* const names[] = {
        L"appevents", L"console", L"control panel", L"environment", L"eudc", L"keyboard layout", L"network",
        L"printers", L"system", L"volatile environment", L"identities", L"sessioninformation",
        L"unicode program groups", L"windows 3.1 migration status",
    };
    for (const wchar_t* n : names)
        if (name == n)
            return true;
    return false;
}

} // namespace deletion
