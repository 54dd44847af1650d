// Enumeration of installed desktop programs into CInstalledAppData records:
// the Uninstall keys of both registry views and the Windows Installer
// products, with their filters, duplicate folding and the messages that tell
// the installed-programs view about each record (InventoryMessages.h).
#pragma once

#include "inventory/CInstalledAppData.h"

#include <windows.h>

#include <string>

extern const wchar_t* const UninstallKeyPath;

// Fills the list from every source in a fixed order, then rebuilds
// InstalledPathTree from the whole list. Records already in the list stay and
// take part in duplicate folding. quick selects the quick reader (no icon,
// size, date or guessed folder) and sends no messages.
void EnumInstalledPrograms(HWND window, InstalledProgramList& list, BOOL quick);
// The same programs as EnumInstalledPrograms lists, read by the quick reader,
// for a list to show at once; InstalledPathTree is left as it is.
void ListInstalledProgramsQuickly(InstalledProgramList& list);

// Every subkey of the Uninstall key of root in the given view. FALSE when the
// key does not open or a stop was requested.
BOOL EnumUninstallKeys(HWND window, HKEY root, InstalledProgramList& list, REGSAM viewFlag, BOOL quick);
// The Installer UserData products of the local system account, then of the
// current user.
BOOL EnumInstallerProducts(HWND window, InstalledProgramList& list, REGSAM viewFlag, BOOL quick);
// Every product of a UserData "Products" key, read through its
// "InstallProperties" subkey.
BOOL EnumUserDataProducts(HWND window, const std::wstring& productsKeyPath, InstalledProgramList& list,
                          REGSAM viewFlag, BOOL quick);

// The full reader of one program key. TRUE when a record was appended or the
// key was recognised as a duplicate; FALSE when it was filtered out or does
// not open.
BOOL ReadUninstallKey(HWND window, HKEY root, const std::wstring& keyPath, const std::wstring& packedCode,
                      const std::wstring& keyName, BOOL windowsInstaller, InstalledProgramList& list,
                      REGSAM viewFlag);
// The quick reader: the same filters and folding; fills only names, command,
// key, version, install folder and flags; no window.
BOOL ReadUninstallKeyQuick(HKEY root, const std::wstring& keyPath, const std::wstring& keyName,
                           BOOL windowsInstaller, InstalledProgramList& list, REGSAM viewFlag);

// The settings that the full reader follows. One enumeration reads them once
// and hands them to every key; a reader called on its own reads them itself.
struct ReaderSettings
{
    DWORD fastLoadMode = 0;
    DWORD useRegInstallDate = 0;
    DWORD viewType = 0;
};
ReaderSettings ReadReaderSettings();

class CRegistry;
// The readers on a key that the caller has already opened (KEY_READ and the
// view flag), so the enumeration opens each key once.
BOOL ReadOpenUninstallKey(HWND window, CRegistry& key, const std::wstring& keyPath, const std::wstring& packedCode,
                          const std::wstring& keyName, BOOL windowsInstaller, InstalledProgramList& list,
                          REGSAM viewFlag, const ReaderSettings& settings);
BOOL ReadOpenUninstallKeyQuick(CRegistry& key, const std::wstring& keyPath, const std::wstring& keyName,
                               BOOL windowsInstaller, InstalledProgramList& list, REGSAM viewFlag);

// TRUE when the new record must be dropped as a duplicate of a listed one.
// When the new record replaces a listed system component, the listed record
// is removed (UM_REMOVE_PROGRAM first when a window is given) and deleted.
BOOL IsDuplicateProgram(const std::wstring& displayName, InstalledProgramList& list, const std::wstring& version,
                        BOOL systemComponent, BOOL is64Bit, BOOL fromUserData, HWND window,
                        const std::wstring& uninstallCommand);

// Records that the view shows under "Show System Updates" and
// "Show System Components".
int CountVisiblePrograms(const InstalledProgramList& list);

// Deletes every record and empties the list.
void DeleteProgramList(InstalledProgramList& list);

// The install time: the date of "InstallDate" (a local calendar date) when
// useRegInstallDate is set and it holds a valid yyyymmdd, else the folder's
// or the key's last-write time. time is UTC; dateText the local date
// "dd.mm.yyyy".
void ComputeInstallTime(BOOL useRegInstallDate, const std::wstring* installDate, const std::wstring& installFolder,
                        const FILETIME& keyWriteTime, FILETIME& time, std::wstring& dateText);
