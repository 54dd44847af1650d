/*
 * Finds an installed browser's program file through the registry, for one group id at a time.
 * FindBrowserExecutable tries each place under App Paths before it looks at the Clients entries,
 * and the first registration that names an existing file wins. Both lookups pass what they read
 * through ExistingProgram, so a registration left behind by a removed browser does not count.
 * Nothing is cached: a call reads the registry again.
 */
#include "cleaners/BrowserExecutables.h"
#include "core/CRegistry.h"
#include "core/ProcessUtils.h"
#include "core/WindowsVersion.h"
#include <windows.h>
#include <vector>

namespace {

struct BrowserRegistration {
    const wchar_t *program;        // its name under App Paths
    const wchar_t *clientPrefix;   // its entry under StartMenuInternet starts so (case-insensitive)
};

// The order is the group id: FindBrowserExecutable takes element groupId - 1, so group 3 is
// chrome.exe.
const BrowserRegistration kBrowsers[] = {
    {L"IEXPLORE.EXE", L"IEXPLORE.EXE"},
    {L"firefox.exe", L"Firefox"},
    {L"chrome.exe", L"Google Chrome"},
    {L"opera.exe", L"Opera"},
    {L"msedge.exe", L"Microsoft Edge"},
};

const wchar_t kAppPaths[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
const wchar_t kClients[] = L"SOFTWARE\\Clients\\StartMenuInternet";

struct Place {
    HKEY root;
    REGSAM view;
};

// The current user's registrations first; the machine's in its 64-bit view
// too, where a 64-bit browser registers itself.
std::vector<Place> Places()
{
    std::vector<Place> places = {{HKEY_CURRENT_USER, 0}, {HKEY_LOCAL_MACHINE, 0}};
    // A view of 0 means the process's default view, so only a 32-bit process on 64-bit Windows
    // needs the extra place.
    if (IsWow64())
        places.push_back({HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY});
    return places;
}

// The existing file a registered command or path names, or empty.
std::wstring ExistingProgram(const std::wstring &command)
{
    wchar_t path[MAX_PATH * 2] = L"";
    if (command.empty() || !GetExePathFromCommandLine(command.c_str(), path))
        return L"";
    // A folder has attributes too, so it is ruled out separately from a missing file.
    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return L"";
    return path;
}

std::wstring FromAppPaths(const Place &place, const wchar_t *program)
{
    CRegistry key(place.root);
    std::wstring registered;
    if (!key.Open((std::wstring(kAppPaths) + program).c_str(), KEY_READ | place.view) ||
        !key.GetStringValue(L"", registered))
        return L"";
    return ExistingProgram(registered);
}

std::wstring FromClients(const Place &place, const wchar_t *prefix)
{
    CRegistry clients(place.root);
    if (!clients.Open(kClients, KEY_READ | place.view))
        return L"";
    const size_t prefixLength = wcslen(prefix);
    std::wstring name, className;
    // Goes on past an entry whose command is missing or names no existing file, since several
    // names can share a prefix: Firefox-ABC and FIREFOX.EXE both match Firefox.
    for (DWORD i = 0; clients.EnumerateKeys(i, name, className); ++i) {
        if (name.size() < prefixLength || _wcsnicmp(name.c_str(), prefix, prefixLength) != 0)
            continue;
        CRegistry command(place.root);
        std::wstring text;
        if (command.Open((std::wstring(kClients) + L"\\" + name + L"\\shell\\open\\command").c_str(),
                         KEY_READ | place.view) &&
            command.GetStringValue(L"", text)) {
            std::wstring program = ExistingProgram(text);
            if (!program.empty())
                return program;
        }
    }
    return L"";
}

} // namespace

std::wstring FindBrowserExecutable(int groupId)
{
    // The upper bound comes from the table, so 1 to 5 pass, and 0 or 6 gives an empty result.
    if (groupId < 1 || groupId > static_cast<int>(sizeof(kBrowsers) / sizeof(kBrowsers[0])))
        return L"";
    const BrowserRegistration &browser = kBrowsers[groupId - 1];
    const std::vector<Place> places = Places();
    for (const Place &place : places) {
        std::wstring program = FromAppPaths(place, browser.program);
        if (!program.empty())
            return program;
    }
    // Reached only when App Paths failed in all places, so even a machine's App Paths entry beats
    // a user's Clients entry.
    for (const Place &place : places) {
        std::wstring program = FromClients(place, browser.clientPrefix);
        if (!program.empty())
            return program;
    }
    return L"";
}
