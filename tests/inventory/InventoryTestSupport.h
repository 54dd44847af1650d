// Registry fixtures and a hidden message window for the inventory tests.
#pragma once

#include "inventory/CInstalledAppData.h"

#include <windows.h>

#include <string>
#include <vector>

namespace inventory_test {

extern const wchar_t* const UninstallPath;

// One Uninstall-style key with its values, written in the given view.
class TestKey
{
public:
    TestKey(HKEY root, const std::wstring& path, REGSAM view = KEY_WOW64_32KEY);
    ~TestKey();
    TestKey& Str(const wchar_t* name, const std::wstring& value);
    TestKey& Dword(const wchar_t* name, DWORD value);
    TestKey& Binary(const wchar_t* name, const std::vector<BYTE>& data);
    HKEY Handle() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// Deletes a key and everything below it in the view; no error when missing.
void DeleteKeyTree(HKEY root, const std::wstring& path, REGSAM view);

// An Uninstall entry "root\...\Uninstall\<name>" in the view.
std::wstring UninstallKeyOf(const std::wstring& name);

// A hidden window that records every inventory message it receives.
class MessageLog
{
public:
    struct Entry
    {
        UINT message;
        CInstalledAppData* record;
        std::wstring displayName; // as it was when the message came
    };
    MessageLog();
    ~MessageLog();
    HWND Window() const { return m_window; }
    const std::vector<Entry>& Entries() const { return m_entries; }
    // Messages about records whose display name starts with prefix.
    std::vector<Entry> About(const std::wstring& prefix) const;

private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
    HWND m_window = nullptr;
    std::vector<Entry> m_entries;
};

// Records of the list whose display name starts with prefix, in list order.
std::vector<CInstalledAppData*> RecordsNamed(const InstalledProgramList& list, const std::wstring& prefix);
CInstalledAppData* RecordNamed(const InstalledProgramList& list, const std::wstring& name);

void SetUninstallerSetting(const wchar_t* name, DWORD value);

} // namespace inventory_test
