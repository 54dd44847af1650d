// CInstalledAppData: one installed desktop program, as read from its
// Uninstall key or from the Windows Installer product data. The installed-
// programs view, the uninstall wizard and hunter mode read it; its text form
// is the first file handed over by "/leftovers".
#pragma once

#include <windows.h>

#include <list>
#include <string>

class CInstalledAppData
{
public:
    // "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER".
    std::wstring m_strRootName;
    // Uninstall subkey name, or a UserData product's code in braces.
    std::wstring m_strKeyName;
    // Path of the key below the root.
    std::wstring m_strKeyPath;
    std::wstring m_strDisplayName;
    std::wstring m_strUninstallString;
    std::wstring m_strIconPath;
    int m_nIconIndex = 0;
    // Backslashes only.
    std::wstring m_strInstallLocation;
    // Bytes; 0 when unknown.
    ULONGLONG m_nSize = 0;
    // "%.2f MB", or empty.
    std::wstring m_strSize;
    std::wstring m_strVersion;
    // Local date "dd.mm.yyyy".
    std::wstring m_strInstallDate;
    std::wstring m_strPublisher;
    std::wstring m_strHelpLink;
    std::wstring m_strComments;
    // UTC.
    FILETIME m_ftInstallTime = {0, 0};
    // The key names a parent program: an update of another program.
    BOOL m_bSystemUpdate = FALSE;
    BOOL m_bSystemComponent = FALSE;
    // Set only by KajuUninHelper's reader; carried through the hand-over file.
    int m_nSource = -1;
    // Read in the 64-bit registry view.
    BOOL m_b64Bit = FALSE;
    BOOL m_bWindowsInstaller = FALSE;
};

// The program list: records in the order they were accepted. The list owns
// them; DeleteProgramList frees them.
using InstalledProgramList = std::list<CInstalledAppData*>;
