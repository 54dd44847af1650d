// Per-program rules: a few programs of other makers keep data where no match
// of their names finds it, or carry Uninstall entries that would mislead the
// scan. They are known by the exact texts of their Uninstall entries.
#include "scanner/ZNTrackFinder.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cwctype>
#include <memory>

#include "scanner/ScanDeps.h"
#include "scanner/ZNRegTree.h"

namespace {

bool Contains(const std::wstring& text, const wchar_t* part)
{
    return text.find(part) != std::wstring::npos;
}

bool BeginsWith(const std::wstring& text, const wchar_t* part)
{
    // compare() clips the range to the length of the text, so a text shorter than the prefix
    // simply compares unequal. Case matters, as it does in Contains.
    return text.compare(0, wcslen(part), part) == 0;
}

bool EqualsAnyCase(const std::wstring& text, const wchar_t* other)
{
    return StrCmpIW(text.c_str(), other) == 0;
}

std::wstring ShellFolder(int csidl)
{
    wchar_t path[ScanPathChars] = L"";
    // Failure is reported as an empty string, which callers must test before they append a
    // subfolder.
    if (!scandeps::GetShellFolderPath(csidl, path))
        return std::wstring();
    return path;
}

} // namespace

// The first matching branch wins. Every branch but the Flash Player one returns at once, so the
// clearing rules in the second half run for entries that matched no branch, and for Flash Player
// when javaUpdate() does not match too. A new branch that returns also skips those rules.
void ZNTrackFinder::ApplySpecialCases()
{
    const std::wstring& appData = KnownFolders[KF_APPDATA];
    const std::wstring& localAppData = KnownFolders[KF_LOCAL_APPDATA];
    const std::wstring& commonAppData = KnownFolders[KF_COMMON_APPDATA];
    const std::wstring& programFilesX86 = KnownFolders[KF_PROGRAM_FILES_X86];
    // A folder of a shell folder that could not be had is skipped.
    auto addIfExists = [this](const std::wstring& base, const wchar_t* rest) {
        // Without this test an empty base would leave a path such as "\Sun\Java", which Windows
        // resolves against the root of the current drive.
        if (base.empty())
            return;
        std::wstring folder = base + rest;
        if (scandeps::FolderExistsLong(folder.c_str()))
            AddProgramFolder(folder.c_str());
    };
    auto addNameIfNew = [this](const wchar_t* name) {
        if (IsSignificantName(name, FALSE) && !IsNameInList(name, SearchNames, TRUE))
            SearchNames.push_back(name);
    };
    // The result tells whether the entry matched, not whether a folder was found. The rule is a
    // lambda because the Flash Player branch needs it as well as the end of the else chain.
    auto javaUpdate = [&] {
        if (ScanMode != SCAN_MODE_ADVANCED || !Contains(DisplayName, L"Java") || !Contains(DisplayName, L"Update"))
            return false;
        addIfExists(appData, L"\\Sun\\Java");
        // No leading backslash here: "...\AppData\Local" plus "Low\Sun\Java" gives
        // "...\AppData\LocalLow\Sun\Java".
        addIfExists(localAppData, L"Low\\Sun\\Java");
        addIfExists(localAppData, L"Low\\Oracle\\Java");
        addIfExists(commonAppData, L"\\Oracle\\Java");
        return true;
    };

    if (Contains(DisplayName, L"Adobe Flash Player"))
    {
        // Raised before the folder below System32 is offered, and not lowered again in this
        // method.
        WindowsFolderAllowed = TRUE;
        addIfExists(localAppData, L"\\Macromedia");
        addIfExists(appData, L"\\Macromedia");
        addIfExists(KnownFolders[KF_WINDOWS], L"\\System32\\Macromed");
        if (javaUpdate())
            return;
    }
    else if (Contains(DisplayName, L"Adobe Dreamweaver"))
    {
        AddProgramFolder((InstallFolder + L"\\" + DisplayName).c_str());
        addNameIfNew(L"Dreamweaver.exe");
        addNameIfNew(L"Dreamweaver");
        return;
    }
    else if (Contains(DisplayName, L"LDPlayer"))
    {
        addIfExists(KnownFolders[KF_PROGRAM_FILES], L"\\dnplayerext2");
        return;
    }
    else if (Contains(DisplayName, L"360 Total Security"))
    {
        addIfExists(commonAppData, L"\\360Quarant");
        return;
    }
    else if (Contains(DisplayName, L"Viber"))
    {
        addIfExists(appData, L"\\ViberPC");
        return;
    }
    else if (EqualsAnyCase(DisplayName, L"Microsoft Edge"))
    {
        addIfExists(programFilesX86, L"\\Microsoft\\EdgeUpdate");
        addIfExists(commonAppData, L"\\Microsoft\\EdgeUpdate");
        addIfExists(localAppData, L"\\Microsoft\\Edge\\User Data");
        if (scandeps::IsWindows10())
        {
            addIfExists(programFilesX86, L"\\Microsoft\\Edge");
            addIfExists(programFilesX86, L"\\Microsoft\\EdgeCore");
        }
        return;
    }
#if !KAJU_HELPER_BUILD
    else if (BeginsWith(DisplayName, L"Lightspeed"))
    {
        // This build returns here and skips the clearing rules; the helper build adds the same
        // name after them.
        addNameIfNew(L"LightSpeed Professional");
        return;
    }
#endif
    else if (javaUpdate())
    {
        return;
    }

    // The uninstall command of a Steam game starts Steam itself, so a folder read from it would be
    // that of Steam and not of the game. The entry of Steam keeps its command.
    if (Contains(UninstallKeyName, L"Steam") && !EqualsAnyCase(DisplayName, L"Steam"))
        UninstallCommand.clear();
    // An entry that is not Edge but is removed through msedge.exe points at the browser's files.
    // Command, folders and icon name are dropped together so that none of them leads the scan
    // there; DisplayName stays.
    if (Contains(UninstallCommand, L"msedge.exe") && !EqualsAnyCase(DisplayName, L"Microsoft Edge"))
    {
        UninstallCommand.clear();
        InstallFolder.clear();
        IconFolder.clear();
        IconBaseName.clear();
    }
    // Both switches must be present. An entry caught by the msedge.exe rule above has an empty
    // command by now and does not match, so it keeps its DisplayName, while one of another browser
    // loses that too.
    if (Contains(UninstallCommand, L"--uninstall-app-id=") && Contains(UninstallCommand, L"--profile-"))
    {
        UninstallCommand.clear();
        InstallFolder.clear();
        IconFolder.clear();
        IconBaseName.clear();
        DisplayName.clear();
    }
#if KAJU_HELPER_BUILD
    if (BeginsWith(DisplayName, L"Lightspeed"))
        addNameIfNew(L"LightSpeed Professional");
#else
    if (ScanMode != SCAN_MODE_SAFE && UninstallKeyName == L"Nox")
    {
        AddSearchName(L"Nox", TRUE);
        AddSearchName(L"NoxSrv", TRUE);
    }
#endif
}

// Appends to both lists and returns TRUE only if something was added. Name and key are compared
// with exact case, and folders are added without a check that they exist, so the caller must allow
// for missing ones.
BOOL ZNTrackFinder::GetPerProgramFolders(const std::wstring& name, std::vector<FolderRule>& folders,
                                              NameList& files)
{
    const std::wstring& key = UninstallKeyName;
    const std::wstring appData = ShellFolder(CSIDL_APPDATA);
    const std::wstring localAppData = ShellFolder(CSIDL_LOCAL_APPDATA);
    const std::wstring commonAppData = ShellFolder(CSIDL_COMMON_APPDATA);
    // The lists may arrive filled, so success is measured as growth: 3 entries before and 4 after
    // give TRUE, 3 and 3 give FALSE.
    const size_t before = folders.size() + files.size();
    auto add = [&folders](const std::wstring& base, const wchar_t* rest, BOOL withParent) {
        if (!base.empty())
            folders.push_back({base + rest, withParent});
    };
    auto result = [&] { return folders.size() + files.size() > before ? TRUE : FALSE; };

    const wchar_t soundForge[] = L"SOUND FORGE Pro ";
    if (BeginsWith(name, soundForge))
    {
        // "SOUND FORGE Pro 14.0" leaves the tail "14.0", whose first two characters give version
        // "14" and the folder "Sound_Forge_Pro_14". A tail of one character ends the method with
        // FALSE.
        const std::wstring tail = name.substr(wcslen(soundForge));
        if (tail.size() < 2)
            return FALSE;
        std::wstring version;
        for (size_t i = 0; i < 2; ++i)
            if (iswdigit(tail[i]))
                version += tail[i];
        if (!version.empty() && !commonAppData.empty())
        {
            add(commonAppData, (L"\\MAGIX\\Sound_Forge_Pro_" + version).c_str(), TRUE);
            return result();
        }
    }
    if (name == L"Brave" && key == L"BraveSoftware Brave-Browser")
    {
        add(commonAppData, L"\\BraveSoftware", FALSE);
        add(localAppData, L"\\BraveSoftware", FALSE);
        return result();
    }
    if (name == L"Waves Central" && key == L"{ab507e17-892b-5203-838d-d58d8d09c50f}")
    {
        add(ShellFolder(CSIDL_PROGRAM_FILESX86), L"\\Waves", FALSE);
        add(commonAppData, L"\\Waves Audio", FALSE);
        add(appData, L"\\Waves Audio", FALSE);
        std::wstring profile = ShellFolder(CSIDL_PROFILE);
        // A trailing backslash would be the one rfind() finds, and "Public" would land inside the
        // profile. Without it "C:\Users\me" is cut after "C:\Users\" and becomes
        // "C:\Users\Public\Waves Audio".
        if (!profile.empty() && profile.back() == L'\\')
            profile.pop_back();
        size_t slash = profile.rfind(L'\\');
        if (slash != std::wstring::npos && slash > 0)
            folders.push_back({profile.substr(0, slash + 1) + L"Public\\Waves Audio", FALSE});
        return result();
    }
    if (name == L"VSO ConvertXtoHD 3" && key == L"{57ED9A08-896E-4FD1-A5D8-651D0790DA5A}_is1")
    {
        add(appData, L"\\VSO\\Online", TRUE);
        return result();
    }
    if (name == L"CorelDRAW Graphics Suite" && key == L"_{1E4B5F2C-0532-4CDA-AFCD-674E9C37521E}")
    {
        add(appData, L"\\Corel", FALSE);
        return result();
    }
    if (name == L"Antamedia HotSpot" && key == L"Antamedia HotSpot")
    {
        folders.push_back({L"C:\\Antamedia", FALSE});
        return result();
    }
    std::wstring user;
    // The display name carries the user name, so the rule is skipped when that name cannot be had.
    if (scandeps::GetSessionUserName(user) && name == L"Roblox Player for " + user && key == L"roblox-player")
    {
        add(localAppData, L"\\Roblox", FALSE);
        const std::wstring desktop = ShellFolder(CSIDL_DESKTOPDIRECTORY);
        if (!desktop.empty())
        {
            std::wstring studio = desktop + L"\\Roblox Studio.lnk";
            if (scandeps::PathExistsLong(studio.c_str()))
                files.push_back(studio);
        }
        return result();
    }
    return FALSE;
}

// TRUE means that the program was recognised, even if no catalog folder exists and nothing was
// appended to out.
BOOL GetLuminarNeoCatalogFolders(const std::wstring& displayName, NameList& out)
{
    if (displayName != L"Luminar Neo")
        return FALSE;
    NameList media;
    scandeps::GetUserMediaFolders(media);
    for (const std::wstring& folder : media)
    {
        std::wstring catalog = folder + L"\\Luminar Neo Catalog";
        if (scandeps::FolderExistsLong(catalog.c_str()))
            out.push_back(catalog);
    }
    return TRUE;
}

// TRUE means that a rule matched and its search was run; it does not tell whether anything was
// found.
BOOL ZNTrackFinder::ApplyRegistrySpecialCases()
{
    std::unique_ptr<wchar_t[]> treePath(new wchar_t[TreePathChars]);
    auto setTreePath = [&](const wchar_t* path) {
        // wcsncpy writes no terminator when the source fills the count, so the last element is set
        // by hand.
        wcsncpy(treePath.get(), path, TreePathChars - 1);
        treePath[TreePathChars - 1] = 0;
    };
    if (DisplayName == L"VSO ConvertXtoHD 3" && UninstallKeyName == L"{57ED9A08-896E-4FD1-A5D8-651D0790DA5A}_is1")
    {
        setTreePath(L"REGISTRY\\HKEY_CURRENT_USER\\Software\\Digital River\\SoftwarePassport");
        ScanSoftwarePassportKey(treePath.get(), Is64Bit);
        return TRUE;
    }
    if (DisplayName == L"CorelDRAW Graphics Suite" && UninstallKeyName == L"_{1E4B5F2C-0532-4CDA-AFCD-674E9C37521E}")
    {
        const NameList names = {L"CorelDRAW"};
        RegistrySearch search;
        search.view64 = Is64Bit;
        search.matchValueNames = TRUE;
        search.exact = 0;
        int hits = 0;
        const wchar_t fileExts[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts";
        // The tree path must spell out the same root and key that the search call receives, so it
        // is set anew before each of the two searches.
        setTreePath(L"REGISTRY\\HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts");
        search.depth = 2;
        SearchRegistryAsUser(HKEY_CURRENT_USER, fileExts, treePath.get(), names, ResultTree, hits, search);
        const wchar_t folders[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\Folders";
        setTreePath(L"REGISTRY\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\Folders");
        // The same search settings serve both calls; only the depth changes, from 2 to 1.
        search.depth = 1;
        SearchRegistry(HKEY_LOCAL_MACHINE, folders, treePath.get(), names, ResultTree, hits, search);
        return TRUE;
    }
    return FALSE;
}
