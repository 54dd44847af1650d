// Where the browsers keep their profiles, checked before anything inside is
// deleted: profiles.ini is a file the user can write, so a profile path from
// it (or a profile folder that is a link) must not lead the cleaner out of
// the browser's own folders.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

// The user's known folders that the run starts from (no trailing backslash).
struct BrowserFolders {
    std::wstring appData;       // CSIDL_APPDATA
    std::wstring localAppData;  // CSIDL_LOCAL_APPDATA
    std::wstring internetCache; // CSIDL_INTERNET_CACHE
    // The current user's folders; a folder that cannot be read stays empty.
    static BrowserFolders OfCurrentUser();
};

// One Firefox profile: its roaming folder, its local folder and its local
// cache folder, each with a trailing backslash.
struct FirefoxProfile {
    std::wstring roaming;
    std::wstring local;
    std::wstring cache;
};

// The full, canonical form of a path (".." and "." resolved, "/" as "\");
// empty when it cannot be formed.
std::wstring CanonicalPath(const std::wstring& path);
// True when `path` lies strictly below `base` once both are canonical, and
// no existing folder between them is a junction or symbolic link.
bool IsSafelyBelow(const std::wstring& base, const std::wstring& path);
// True when one component of the text is "..".
bool HasParentReference(const std::wstring& path);

// Reads APPDATA\Mozilla\Firefox\profiles.ini: every section whose name begins
// with "Profile" (case-sensitive), in file order. A relative Path must stay
// below the Firefox folders of APPDATA and LOCAL; an absolute one
// (IsRelative=0) must name an existing Firefox profile folder outside the
// Windows folder. Refused paths go to `refused` as written in the file.
void ReadFirefoxProfiles(const BrowserFolders& folders, std::vector<FirefoxProfile>& profiles,
                         std::vector<std::wstring>& refused);
