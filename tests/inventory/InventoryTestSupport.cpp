/*
 * Writes the registry keys and settings that the enumeration reads, and catches the messages it
 * sends. The setters of TestKey return the key itself, so values can be chained on one open handle
 * until the destructor closes it. MessageLog puts its own address into its window, where the
 * static window procedure finds it to append entries. The record pointers handed out are borrowed
 * from the program list.
 */
#include "InventoryTestSupport.h"

#include "inventory/InventoryMessages.h"

#include "core/SettingsStore.h"

namespace inventory_test {

const wchar_t* const UninstallPath = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

TestKey::TestKey(HKEY root, const std::wstring& path, REGSAM view)
{
    RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &m_key, nullptr);
}

TestKey::~TestKey()
{
    if (m_key)
        RegCloseKey(m_key);
}

TestKey& TestKey::Str(const wchar_t* name, const std::wstring& value)
{
    // The size is in bytes and includes the terminating null: three characters take (3 + 1) * 2 =
    // 8 bytes.
    RegSetValueExW(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    return *this;
}

TestKey& TestKey::Dword(const wchar_t* name, DWORD value)
{
    RegSetValueExW(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    return *this;
}

TestKey& TestKey::Binary(const wchar_t* name, const std::vector<BYTE>& data)
{
    RegSetValueExW(m_key, name, 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
    return *this;
}

void DeleteKeyTree(HKEY root, const std::wstring& path, REGSAM view)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS | view, &key) == ERROR_SUCCESS) {
        // With a null subkey this empties the key but leaves the key itself, which RegDeleteKeyExW
        // then removes; that call fails on a key that still has subkeys.
        RegDeleteTreeW(key, nullptr);
        RegCloseKey(key);
    }
    RegDeleteKeyExW(root, path.c_str(), view, 0);
}

std::wstring UninstallKeyOf(const std::wstring& name)
{
    return UninstallPath + name;
}

MessageLog::MessageLog()
{
    static const wchar_t className[] = L"KajuInventoryTestSink";
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    // For a second log this fails because the class already exists, and the existing class is
    // used.
    RegisterClassW(&wc);
    m_window = CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    // Messages sent during creation arrive before this, find a null pointer and get default
    // handling.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MessageLog::~MessageLog()
{
    DestroyWindow(m_window);
}

LRESULT CALLBACK MessageLog::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<MessageLog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && (message == UM_ADD_LIST_ITEM || message == UM_ADD_GRID_ROW || message == UM_REMOVE_PROGRAM)) {
        auto* record = reinterpret_cast<CInstalledAppData*>(lParam);
        // The name is copied now because folding may delete the record before a test looks at the
        // log.
        self->m_entries.push_back({message, record, record ? record->m_strDisplayName : L""});
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

std::vector<MessageLog::Entry> MessageLog::About(const std::wstring& prefix) const
{
    std::vector<Entry> out;
    for (const Entry& e : m_entries)
        if (e.displayName.compare(0, prefix.size(), prefix) == 0)
            out.push_back(e);
    return out;
}

std::vector<CInstalledAppData*> RecordsNamed(const InstalledProgramList& list, const std::wstring& prefix)
{
    std::vector<CInstalledAppData*> out;
    for (CInstalledAppData* r : list)
        if (r->m_strDisplayName.compare(0, prefix.size(), prefix) == 0)
            out.push_back(r);
    return out;
}

CInstalledAppData* RecordNamed(const InstalledProgramList& list, const std::wstring& name)
{
    // The whole name must match, including case; of several such records the first is returned.
    for (CInstalledAppData* r : list)
        if (r->m_strDisplayName == name)
            return r;
    return nullptr;
}

void SetUninstallerSetting(const wchar_t* name, DWORD value)
{
    WriteSettingDword(L"Uninstaller\\", name, value);
}

} // namespace inventory_test
