/*
 * Clears the recent-document traces of one Office program, chosen by row. OfficeRowRegistryItems
 * describes what to delete as data, and ClearOfficeRow sends each item to the routine for its
 * kind, then deletes matching shortcuts from the recent folder. Keys in the items are relative to
 * the current user's root: enumeration opens them as they are, while the delete helpers put the
 * root's name in front. Every deletion goes through the guard, and refusals collect in the
 * caller's list when one is given.
 */
#include "cleaners/OfficeTraces.h"
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

const OfficeRowInfo OfficeRows[OfficeRowCount] = {
    {607, 608, 6603, L"CWRDH"},
    {609, 610, 6604, L"CERDH"},
    {611, 612, 6605, L"CARDH"},
    {613, 614, 6606, L"CPPRDH"},
    {615, 616, 6607, L"CFPEDH"},
};

const wchar_t *const OfficeChecksSection = L"TrackCleaner\\MSOffice\\";

namespace {

// Version "14.0", app "Word" and rest "File MRU" give "Software\Microsoft\Office\14.0\Word\File
// MRU".
std::wstring OfficeKey(const wchar_t *version, const wchar_t *app, const wchar_t *rest)
{
    return std::wstring(L"Software\\Microsoft\\Office\\") + version + L"\\" + app + L"\\" + rest;
}

void AddKey(std::vector<OfficeTraceItem> &items, std::wstring key)
{
    items.push_back({OfficeTraceItem::Key, std::move(key), L""});
}

// The lists Office 2010 and later keep: File MRU and Place MRU per version,
// and the per-account lists from 2013 on.
void AddListsFrom2010(std::vector<OfficeTraceItem> &items, const wchar_t *app)
{
    AddKey(items, OfficeKey(L"14.0", app, L"File MRU"));
    AddKey(items, OfficeKey(L"14.0", app, L"Place MRU"));
    for (const wchar_t *version : {L"15.0", L"16.0"}) {
        AddKey(items, OfficeKey(version, app, L"File MRU"));
        AddKey(items, OfficeKey(version, app, L"Place MRU"));
        // The account names below this key are known only at run time, so the item holds the
        // parent key and DeleteOfficeUserMruPlaces lists the accounts. Each app thus gets eight
        // items here: two for 14.0 and three for each later version.
        items.push_back({OfficeTraceItem::UserLists, OfficeKey(version, app, L"User MRU"), L""});
    }
}

void AddKeysOf2000To2003(std::vector<OfficeTraceItem> &items, const wchar_t *app, const wchar_t *rest)
{
    for (const wchar_t *version : {L"9.0", L"10.0", L"11.0"})
        AddKey(items, OfficeKey(version, app, rest));
}

const wchar_t kUserRoot[] = L"HKEY_CURRENT_USER\\";

void DeleteUserKey(const std::wstring &key, RefusedItems *refused)
{
    // Stands in when the caller gave no list, so the guard gets one either way; what it records is
    // dropped on return.
    RefusedItems logged;
    GuardedDeleteKey(kUserRoot + key, 0, RegistryScope(), refused ? refused : &logged);
}

// True only when the value was really removed. DeleteValuesStartingMru moves its index by this
// answer, so a refused or failed deletion must not count as success.
bool DeleteUserValue(const std::wstring &key, const std::wstring &name, RefusedItems *refused)
{
    RefusedItems logged;
    return GuardedDeleteValue(kUserRoot + key, name, 0, RegistryScope(), refused ? refused : &logged) ==
           RegistryActResult::Done;
}

// The shortcuts whose long names match the pattern, one by one: each is
// asked of the guard, and a link or folder of that name is left alone.
void DeleteShortcuts(HWND, const std::wstring &folder, const std::wstring &pattern, RefusedItems *refused)
{
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + pattern).c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        // The file search can also match a short 8.3 name, so the long name is compared with the
        // pattern once more.
        if (!(fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
            PathMatchSpecW(fd.cFileName, pattern.c_str()))
            files.push_back(folder + fd.cFileName);
    } while (FindNextFileW(find, &fd));
    // The search is finished and closed before the first deletion, so the folder does not change
    // while it is being listed.
    FindClose(find);
    for (const std::wstring &file : files) {
        GuardedDeleteFile(file, DeletionPurpose::Found, refused);
    }
}

} // namespace

std::vector<OfficeTraceItem> OfficeRowRegistryItems(int row)
{
    std::vector<OfficeTraceItem> items;
    switch (row) {
    case OfficeRowWord:
        // Only the value named Settings goes; the Data key and its other values stay.
        for (const wchar_t *version : {L"9.0", L"10.0", L"11.0"})
            items.push_back({OfficeTraceItem::Value, OfficeKey(version, L"Word", L"Data"), L"Settings"});
        AddKey(items, OfficeKey(L"12.0", L"Word", L"File MRU"));
        AddListsFrom2010(items, L"Word");
        break;
    case OfficeRowExcel:
        AddKeysOf2000To2003(items, L"Excel", L"Recent Files");
        AddKey(items, OfficeKey(L"12.0", L"Excel", L"File MRU"));
        AddListsFrom2010(items, L"Excel");
        break;
    case OfficeRowAccess:
        AddKeysOf2000To2003(items, L"Access", L"Settings");
        AddListsFrom2010(items, L"Access");
        // Access 2007 keeps its list as MRU values beside its other settings.
        items.push_back({OfficeTraceItem::ValuesStartingMru, OfficeKey(L"12.0", L"Access", L"Settings"), L""});
        break;
    case OfficeRowPowerPoint:
        AddKeysOf2000To2003(items, L"PowerPoint", L"Recent File List");
        AddKey(items, OfficeKey(L"12.0", L"PowerPoint", L"File MRU"));
        AddListsFrom2010(items, L"PowerPoint");
        break;
    case OfficeRowFrontPage:
        for (const wchar_t *list : {L"Recent File List", L"Recent Page List", L"Recent Web List"})
            AddKey(items, std::wstring(L"Software\\Microsoft\\FrontPage\\Explorer\\FrontPage Explorer\\") + list);
        break;
    }
    return items;
}

std::vector<std::wstring> OfficeRowShortcutPatterns(int row)
{
    switch (row) {
    // Both patterns are needed: "Report.docx.lnk" does not end in "doc.lnk".
    case OfficeRowWord: return {L"*doc.lnk", L"*docx.lnk"};
    case OfficeRowExcel: return {L"*xls.lnk", L"*xlsx.lnk"};
    case OfficeRowAccess: return {L"*mdb.lnk", L"*accdb.lnk"};
    case OfficeRowPowerPoint: return {L"*ppt.lnk", L"*pptx.lnk", L"*pps.lnk", L"*ppsx.lnk"};
    case OfficeRowFrontPage: return {L"*htm.lnk", L"*html.lnk"};
    }
    return {};
}

std::wstring OfficeRecentFolder()
{
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return L"";
    // The closing backslash is required, because DeleteShortcuts appends the pattern and the file
    // names directly. On failure the empty result makes ClearOfficeRow skip the shortcuts.
    return std::wstring(folder) + L"\\Microsoft\\Office\\Recent\\";
}

void DeleteOfficeUserMruPlaces(const std::wstring &userMruKey, RefusedItems *refused)
{
    HKEY key = nullptr;
    // Only the account names are read here; the deletions open their own keys.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, userMruKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    DWORD count = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr);
    for (DWORD i = 0; i < count; ++i) {
        wchar_t name[256];
        // The call overwrites this with the length of the name, so it must be set to the buffer
        // size again for every account.
        DWORD chars = 256;
        if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            continue;
        std::wstring account = userMruKey + L"\\" + name;
        // Only the two lists below the account are deleted, never the account key itself. The
        // enumerated keys therefore keep their places and the index can simply go up, unlike in
        // DeleteValuesStartingMru.
        DeleteUserKey(account + L"\\File MRU", refused);
        DeleteUserKey(account + L"\\Place MRU", refused);
    }
    RegCloseKey(key);
}

void DeleteValuesStartingMru(const std::wstring &keyPath, RefusedItems *refused)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    DWORD count = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                     nullptr);
    for (DWORD i = 0; i < count; ++i) {
        // Room for the longest value name the registry allows, 16383 characters, and the
        // terminating null.
        wchar_t name[16384];
        DWORD chars = 16384;
        if (RegEnumValueW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            continue;
        // The comparison minds case and looks only at the beginning: "MRU1" goes, "mru1" and
        // "LastMRU" stay.
        if (wcsncmp(name, L"MRU", 3) != 0)
            continue;
        if (DeleteUserValue(keyPath, name, refused)) {
            // The next value has moved into this index.
            --i;
            --count;
        }
    }
    RegCloseKey(key);
}

void ClearOfficeRow(int row, HWND owner, const std::wstring &recentFolder, RefusedItems *refused)
{
    for (const OfficeTraceItem &item : OfficeRowRegistryItems(row)) {
        switch (item.kind) {
        case OfficeTraceItem::Value:
            DeleteUserValue(item.key, item.name, refused);
            break;
        case OfficeTraceItem::Key:
            DeleteUserKey(item.key, refused);
            break;
        case OfficeTraceItem::UserLists:
            DeleteOfficeUserMruPlaces(item.key, refused);
            break;
        case OfficeTraceItem::ValuesStartingMru:
            DeleteValuesStartingMru(item.key, refused);
            break;
        }
    }
    // Without this, the bare pattern would search the current directory. An empty folder thus
    // means that only the registry is cleared.
    if (recentFolder.empty())
        return;
    for (const std::wstring &pattern : OfficeRowShortcutPatterns(row))
        DeleteShortcuts(owner, recentFolder, pattern, refused);
}
