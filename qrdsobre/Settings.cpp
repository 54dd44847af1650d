/*
 * Keeps the client's text settings in the registry, converting between code page 1252 in memory
 * and UTF-16 in storage. Every read or save opens the key anew through RegKey, which closes it on
 * leaving the scope. Nothing is cached, so a saved value is what the next read finds.
 */
#include "qrdsobre/Settings.h"

#include <windows.h>

#include <vector>

#include "qrdsobre/CodePage.h"
#include "qrdsobre/SecretProtection.h"

namespace qrd {

namespace {

// Owns one registry handle. Copying is disabled because two owners would close the same handle
// twice.
class RegKey {
public:
    RegKey() = default;
    ~RegKey()
    {
        if (key_)
            RegCloseKey(key_);
    }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    bool Open(REGSAM access)
    {
        // The 32-bit view must be the same here and in Create, or a 64-bit build would read one
        // key and write another.
        return RegOpenKeyExW(HKEY_LOCAL_MACHINE, WideFrom1252(kSettingsKey).c_str(), 0,
                             access | KEY_WOW64_32KEY, &key_) == ERROR_SUCCESS;
    }
    // The key holds secrets: it is made readable by administrators and the
    // system only, never with the access list it would inherit.
    bool Create()
    {
        AdminsOnlyKeyAttributes adminsOnly;
        // RegCreateKeyExW also opens an existing key and then ignores the security attributes; the
        // disposition tells the two cases apart.
        DWORD disposition = 0;
        if (!adminsOnly.get() ||
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, WideFrom1252(kSettingsKey).c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE | WRITE_DAC | KEY_WOW64_32KEY,
                            adminsOnly.get(), &key_, &disposition) != ERROR_SUCCESS)
            return false;
        // Nothing is stored in a new key whose list could not be made sure of.
        if (disposition == REG_CREATED_NEW_KEY && !RestrictCreatedKey(key_)) {
            // The member is cleared after closing so that the destructor does not close the handle
            // again.
            RegCloseKey(key_);
            key_ = nullptr;
            return false;
        }
        return true;
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

} // namespace

bool ReadSetting(const char* name, size_t limit, std::string& out)
{
    RegKey key;
    if (!key.Open(KEY_READ))
        return false;
    std::wstring wname = WideFrom1252(name);
    DWORD type = 0, size = 0;
    // This first query fetches type and size without the data.
    if (RegQueryValueExW(key.get(), wname.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ || size == 0)
        return false;
    // The extra element leaves room for an odd byte count: 5 bytes give 3 elements, or 6 bytes.
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key.get(), wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &size) != ERROR_SUCCESS)
        return false;
    std::wstring text(data.data(), size / sizeof(wchar_t));
    // Registry text may come with or without its NUL. "ativo" stored in 12 bytes is 6 characters
    // here and 5 after the cut.
    text.resize(wcsnlen(text.c_str(), text.size()));
    std::string narrow = To1252(text);
    // The limit applies to the converted 1252 text, not to the stored UTF-16.
    if (narrow.size() > limit)
        return false;
    out = narrow;
    return true;
}

std::string ReadSettingOr(const char* name, size_t limit, const std::string& fallback)
{
    std::string value;
    return ReadSetting(name, limit, value) ? value : fallback;
}

int SaveSetting(const std::string& text, const char* name)
{
    RegKey key;
    if (!key.Open(KEY_WRITE) && !key.Create())
        return 0;
    std::wstring wide = WideFrom1252(text);
    // The terminator is counted, so an empty text is stored as 2 bytes and ReadSetting finds it
    // present and empty.
    DWORD bytes = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));
    if (RegSetValueExW(key.get(), WideFrom1252(name).c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(wide.c_str()), bytes) != ERROR_SUCCESS)
        return 0;
    return 1;
}

} // namespace qrd
