// The Windows Store app packages of the current user: one CWinAppData per
// package of the per-user AppModel repository, completed from the package's
// manifest, and the collection that owns them.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

struct CWinAppData
{
    std::string m_strAppId;
    BOOL m_bLaunchable = TRUE;
    std::wstring m_strKind = L"Windows App";
    std::wstring m_strDescription;
    std::wstring m_strDisplayName;
    // "%2d.%2d.%d": day, month, year.
    std::wstring m_strInstallDate;
    BOOL m_bEdgeExtension = FALSE;
    BOOL m_bFramework = FALSE;
    std::wstring m_strFullName;
    std::wstring m_strRootFolder;
    std::wstring m_strPublisher;
    ULONGLONG m_nSize = 0;
    std::wstring m_strVersion;
    // "#rrggbb", "transparent" or empty.
    std::wstring m_strBackgroundColor;
    std::wstring m_strLogoPath;
    std::wstring m_strIdentityName;

    void DetectEdgeExtension();
};

// One package family's splash-screen texts.
struct WinAppSplashEntry
{
    std::wstring familyName;
    std::wstring className;
    std::wstring appName;
    std::wstring backgroundColor;
    BOOL appNameRead = FALSE;
    BOOL backgroundColorRead = FALSE;
};

class CWinAppsList
{
public:
    // Appends one record per package; records already present stay.
    void Load();
    void Reload()
    {
        Clear();
        Load();
    }
    void Clear() { m_apps.clear(); }

    size_t Count() const { return m_apps.size(); }
    const CWinAppData& At(size_t index) const { return *m_apps.at(index); }
    BOOL LaunchWinApp(size_t index) const;

private:
    void ReadSplashScreens();
    void ReadPackageKey(CWinAppData& app, const std::wstring& keyPath) const;
    void ReadFrameworkFlag(CWinAppData& app, const std::wstring& keyPath) const;
    void ReadDescription(CWinAppData& app, const std::wstring& keyPath) const;
    void ReadInstallDate(CWinAppData& app) const;
    void ParseManifest(CWinAppData& app) const;
    void ApplySplashData(CWinAppData& app) const;
    void ResolveDisplayName(CWinAppData& app, const std::wstring& keyPath) const;
    void ReadFolderSize(CWinAppData& app) const;

    std::vector<std::unique_ptr<CWinAppData>> m_apps;
    std::vector<WinAppSplashEntry> m_splash;
};

extern const wchar_t* const kWinAppPackagesKey;
extern const wchar_t* const kWinAppSystemAppDataKey;

// Strict UTF-8; throws std::logic_error("not a UTF-8 string") on a bad sequence.
void Utf8ToWide(const std::string& bytes, std::wstring& out);
// Name_Version_Arch_ResourceId_PublisherId -> Name_PublisherId.
std::wstring GetPackageFamilyName(const CWinAppData& app);

// What a package full name may hold (letters, digits, '.', '-', '_', at most
// 127 characters, the five underscore-separated parts); registry text that is
// anything else is refused before it reaches a command line.
bool IsValidPackageFullName(const std::wstring& name);
// A family name (Name_PublisherId) and an application id, checked the same way.
bool IsValidPackageFamilyName(const std::wstring& name);
bool IsValidApplicationId(const std::string& id);

// "remove-appxpackage '<full name>'", or empty when the name is not valid.
std::wstring WinAppRemovalParameters(const std::wstring& fullName);
// <system folder>\WindowsPowerShell\v1.0\PowerShell.exe, or empty.
std::wstring PowerShellPath();

// Starts the app through explorer.exe shell:appsFolder; FALSE for names that
// are not valid or when the shell refused.
BOOL LaunchWinApp(const CWinAppData& app);
// Opens the app's Microsoft Store page (ms-windows-store:) through the shell.
BOOL OpenWinAppInStore(const CWinAppData& app, HWND owner);
// The store page's URI, or empty for a family name that is not valid.
std::wstring WinAppStoreUri(const CWinAppData& app);
