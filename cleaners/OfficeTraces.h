// What the Microsoft Office traces cleaner removes for each of its rows: the
// registry keys and values of the recently-used lists of Office 2000 to 2016
// and later (HKEY_CURRENT_USER), and the shortcuts in the user's Office
// "Recent" folder. No window is needed; the tool window only picks the rows.
#pragma once
#include <windows.h>
#include <string>
#include "core/deletion/DeletionGuard.h"
#include <vector>

enum OfficeTraceRow {
    OfficeRowWord,
    OfficeRowExcel,
    OfficeRowAccess,
    OfficeRowPowerPoint,
    OfficeRowFrontPage,
    OfficeRowCount
};

struct OfficeRowInfo {
    int titleText;
    int descriptionText;
    int iconId;
    const wchar_t *checkValue;   // DWORD in TrackCleaner\MSOffice\ .
};

extern const OfficeRowInfo OfficeRows[OfficeRowCount];
extern const wchar_t *const OfficeChecksSection;

// One registry item of a row, in the order the row deletes them.
struct OfficeTraceItem {
    enum Kind {
        Value,            // `name` of `key`
        Key,              // `key` with its subkeys
        UserLists,        // File MRU and Place MRU of every account below `key`
        ValuesStartingMru // every value of `key` whose name begins with "MRU"
    };
    Kind kind;
    std::wstring key;
    std::wstring name;
};

std::vector<OfficeTraceItem> OfficeRowRegistryItems(int row);
// Shortcut patterns of the row in the Recent folder ("*doc.lnk", ...).
std::vector<std::wstring> OfficeRowShortcutPatterns(int row);
// The roaming application-data folder + "\Microsoft\Office\Recent\"; empty
// when the shell does not know the folder.
std::wstring OfficeRecentFolder();

// Deletes the File MRU and Place MRU keys of every account subkey of the
// User MRU key (under HKEY_CURRENT_USER); a missing key deletes nothing.
void DeleteOfficeUserMruPlaces(const std::wstring &userMruKey, RefusedItems *refused = nullptr);
// Deletes every value of the key whose name begins with "MRU" (case-sensitive).
void DeleteValuesStartingMru(const std::wstring &key, RefusedItems *refused = nullptr);

// Deletes the row's registry items, then its shortcuts in `recentFolder`
// (skipped when empty), for good. The deletion guard is asked for each key,
// value and file; what it refuses stays and is added to `refused`.
void ClearOfficeRow(int row, HWND owner, const std::wstring &recentFolder, RefusedItems *refused = nullptr);
