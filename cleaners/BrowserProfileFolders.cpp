/*
 * Turns the text of profiles.ini into Firefox folders that may be cleaned, and holds the path
 * checks this needs. OfCurrentUser supplies the base folders; ReadFirefoxProfiles joins a relative
 * path to them or takes an absolute one as it is. A path becomes a profile only when its checks
 * pass, otherwise it goes to the refused list. The checks compare canonical text and also ask the
 * file system about links, so their answer holds for the moment of the call.
 */
#include "cleaners/BrowserProfileFolders.h"
#include "core/CIni.h"
#include <shlobj.h>
#include <shlwapi.h>

namespace {

std::wstring KnownFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return std::wstring();
    return path;
}

// An empty path stays empty; a lone backslash would mean the root of the current drive.
std::wstring WithBackslash(std::wstring path)
{
    if (!path.empty() && path.back() != L'\\')
        path.push_back(L'\\');
    return path;
}

std::wstring WithoutBackslash(std::wstring path)
{
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    return path;
}

// True for a reparse point of whatever sort; a path that does not exist is no link.
bool IsLink(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Firefox writes these into every profile folder it has used.
bool LooksLikeFirefoxProfile(const std::wstring& folder)
{
    static const wchar_t* const markers[] = {L"prefs.js", L"times.json", L"compatibility.ini"};
    for (const wchar_t* marker : markers)
        if (PathFileExistsW((WithBackslash(folder) + marker).c_str()))
            return true;
    return false;
}

// C:\x passes; C:x and \x depend on the current folder or drive and fail, as does \\server\share.
bool IsFullyQualified(const std::wstring& path)
{
    return path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\';
}

bool IsBelowWindowsFolder(const std::wstring& path)
{
    wchar_t windows[MAX_PATH] = {};
    if (!GetWindowsDirectoryW(windows, MAX_PATH))
        return false;
    // The backslash on both sides keeps C:\WindowsOld from matching C:\Windows, while the Windows
    // folder itself still counts as below.
    std::wstring base = WithBackslash(CanonicalPath(windows));
    std::wstring full = WithBackslash(CanonicalPath(path));
    return full.size() >= base.size() && _wcsnicmp(full.c_str(), base.c_str(), base.size()) == 0;
}

} // namespace

BrowserFolders BrowserFolders::OfCurrentUser()
{
    BrowserFolders folders;
    folders.appData = KnownFolder(CSIDL_APPDATA);
    folders.localAppData = KnownFolder(CSIDL_LOCAL_APPDATA);
    folders.internetCache = KnownFolder(CSIDL_INTERNET_CACHE);
    return folders;
}

std::wstring CanonicalPath(const std::wstring& path)
{
    if (path.empty())
        return std::wstring();
    std::wstring slashed = path;
    for (wchar_t& c : slashed)
        if (c == L'/')
            c = L'\\';
    // The call without a buffer returns the size with the terminating null, the second one the
    // length without it, so a good result is smaller than needed.
    DWORD needed = GetFullPathNameW(slashed.c_str(), 0, nullptr, nullptr);
    if (!needed)
        return std::wstring();
    std::wstring full(needed, L'\0');
    DWORD written = GetFullPathNameW(slashed.c_str(), needed, &full[0], nullptr);
    if (!written || written >= needed)
        return std::wstring();
    full.resize(written);
    return WithoutBackslash(full);
}

bool HasParentReference(const std::wstring& path)
{
    size_t start = 0;
    // Whole components are compared: a\..\b has a parent reference, a..b has none.
    while (start <= path.size()) {
        size_t end = path.find_first_of(L"\\/", start);
        if (end == std::wstring::npos)
            end = path.size();
        if (path.compare(start, end - start, L"..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool IsSafelyBelow(const std::wstring& base, const std::wstring& path)
{
    // Tested on the text as written, because CanonicalPath resolves the ".." and would hide it.
    if (HasParentReference(path))
        return false;
    std::wstring canonicalBase = WithBackslash(CanonicalPath(base));
    std::wstring canonicalPath = WithoutBackslash(CanonicalPath(path));
    // A base that cannot be formed is empty here and fails. A path no longer than the base is at
    // best the base itself.
    if (canonicalBase.size() < 2 || canonicalPath.size() <= canonicalBase.size())
        return false;
    if (_wcsnicmp(canonicalPath.c_str(), canonicalBase.c_str(), canonicalBase.size()) != 0)
        return false;
    // A junction below the base could lead anywhere.
    for (size_t at = canonicalBase.size(); at <= canonicalPath.size(); ++at) {
        if (at == canonicalPath.size() || canonicalPath[at] == L'\\')
            if (IsLink(canonicalPath.substr(0, at)))
                return false;
    }
    return true;
}

void ReadFirefoxProfiles(const BrowserFolders& folders, std::vector<FirefoxProfile>& profiles,
                         std::vector<std::wstring>& refused)
{
    std::wstring roamingBase = folders.appData + L"\\Mozilla\\Firefox\\";
    std::wstring localBase = folders.localAppData + L"\\Mozilla\\Firefox\\";
    CIni ini;
    ini.SetPathName((roamingBase + L"profiles.ini").c_str());
    std::vector<std::wstring> sections;
    ini.GetSectionNames(sections);
    for (const std::wstring& section : sections) {
        if (section.compare(0, 7, L"Profile") != 0)
            continue;
        std::wstring path = ini.GetString(section.c_str(), L"Path");
        for (wchar_t& c : path)
            if (c == L'/')
                c = L'\\';
        if (path.empty())
            continue;
        // Only the exact text 0 makes a path absolute. With a missing value, C:\x is taken as
        // relative and then refused as rooted.
        bool absolute = ini.GetString(section.c_str(), L"IsRelative") == L"0";
        FirefoxProfile profile;
        if (absolute) {
            std::wstring folder = CanonicalPath(path);
            bool usable = IsFullyQualified(path) && !HasParentReference(path) && folder.size() > 3 &&
                          !IsLink(folder) && !IsBelowWindowsFolder(folder) && LooksLikeFirefoxProfile(folder);
            if (!usable) {
                refused.push_back(path);
                continue;
            }
            // A profile outside the Firefox folders keeps its cache inside itself.
            profile.roaming = profile.local = WithBackslash(folder);
        } else {
            bool rooted = path[0] == L'\\' || path.find(L':') != std::wstring::npos;
            std::wstring roaming = roamingBase + path;
            std::wstring local = localBase + path;
            // With APPDATA empty, roamingBase would begin at the root of the current drive, so
            // relative profiles are refused. An empty LOCAL only leaves the local and cache
            // folders empty.
            bool usable = !rooted && !folders.appData.empty() && IsSafelyBelow(roamingBase, roaming) &&
                          (folders.localAppData.empty() || IsSafelyBelow(localBase, local));
            if (!usable) {
                refused.push_back(path);
                continue;
            }
            profile.roaming = WithBackslash(CanonicalPath(roaming));
            profile.local = folders.localAppData.empty() ? std::wstring() : WithBackslash(CanonicalPath(local));
        }
        profile.cache = profile.local.empty() ? std::wstring() : profile.local + L"cache\\";
        profiles.push_back(profile);
    }
}
