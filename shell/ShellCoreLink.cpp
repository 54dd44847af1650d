/*
 * Looks up values under the current user's settings root and shows an information box unless a
 * setting suppresses it.
 */
#include "shell/ShellCoreLink.h"

namespace {

std::wstring SectionKey(LPCWSTR section)
{
    // Joined without a separator, so SettingsRoot must bring its own; a null section means the
    // root itself.
    return std::wstring(SettingsRoot) + (section ? section : L"");
}

} // namespace

bool SettingValueExists(LPCWSTR section, LPCWSTR valueName)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SectionKey(section).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    bool exists = RegQueryValueExW(key, valueName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return exists;
}

int ShowInfoBoxWithSkip(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags)
{
    if (ReadSettingWithDefault(L"General\\", L"Skip Info", 0) != 0)
        return -1;
    // A window already destroyed is replaced by no owner.
    return MessageBoxW(::IsWindow(owner) ? owner : nullptr, text, caption, flags);
}
