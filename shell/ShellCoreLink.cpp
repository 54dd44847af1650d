#include "shell/ShellCoreLink.h"

namespace {

const wchar_t kSettingsRoot[] = L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\";

std::wstring SectionKey(LPCWSTR section)
{
    return std::wstring(kSettingsRoot) + (section ? section : L"");
}

} // namespace

DWORD ReadSettingWithDefault(LPCWSTR section, LPCWSTR valueName, DWORD defaultValue)
{
    DWORD value = defaultValue;
    if (!ReadSettingDword(section, valueName, value)) {
        value = defaultValue;
        WriteSettingDword(section, valueName, defaultValue);
    }
    return value;
}

std::wstring GetExeFolderPath()
{
    wchar_t path[MAX_PATH * 4] = L"";
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring s(path, n);
    size_t slash = s.find_last_of(L'\\');
    return slash == std::wstring::npos ? s : s.substr(0, slash);
}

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
    return MessageBoxW(::IsWindow(owner) ? owner : nullptr, text, caption, flags);
}

#if SHELL_STANDIN_SETTINGS
BOOL ReadSettingDword(LPCWSTR section, LPCWSTR valueName, DWORD &out)
{
    if (!section || !*section || !valueName || !*valueName)
        return FALSE;
    DWORD value = 0, size = sizeof(value), type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, SectionKey(section).c_str(), valueName, RRF_RT_REG_DWORD, &type, &value,
                     &size) != ERROR_SUCCESS)
        return FALSE;
    out = value;
    return TRUE;
}

BOOL WriteSettingDword(LPCWSTR section, LPCWSTR valueName, DWORD value)
{
    return RegSetKeyValueW(HKEY_CURRENT_USER, SectionKey(section).c_str(), valueName, REG_DWORD, &value,
                           sizeof(value)) == ERROR_SUCCESS;
}

BOOL ReadGeneralString(LPCWSTR valueName, std::wstring &out)
{
    wchar_t buffer[1024] = L"";
    DWORD size = sizeof(buffer);
    if (!valueName || !*valueName ||
        RegGetValueW(HKEY_CURRENT_USER, SectionKey(L"General\\").c_str(), valueName, RRF_RT_REG_SZ, nullptr, buffer,
                     &size) != ERROR_SUCCESS)
        return FALSE;
    out = buffer;
    return TRUE;
}

BOOL WriteGeneralString(LPCWSTR valueName, LPCWSTR text)
{
    std::wstring t = text ? text : L"";
    return RegSetKeyValueW(HKEY_CURRENT_USER, SectionKey(L"General\\").c_str(), valueName, REG_SZ, t.c_str(),
                           static_cast<DWORD>((t.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

BOOL DeleteSettingValues(LPCWSTR section, LPCWSTR valueName)
{
    return RegDeleteKeyValueW(HKEY_CURRENT_USER, SectionKey(section).c_str(), valueName) == ERROR_SUCCESS;
}
#endif

#if SHELL_STANDIN_LANGTEXTS
BOOL CIniData::LoadFile(LPCWSTR path)
{
    m_pairs.clear();
    std::vector<wchar_t> names(65536), keys(65536);
    DWORD n = GetPrivateProfileSectionNamesW(names.data(), (DWORD)names.size(), path);
    for (const wchar_t *section = names.data(); section < names.data() + n && *section;
         section += wcslen(section) + 1) {
        DWORD k = GetPrivateProfileSectionW(section, keys.data(), (DWORD)keys.size(), path);
        for (const wchar_t *pair = keys.data(); pair < keys.data() + k && *pair; pair += wcslen(pair) + 1) {
            std::wstring line = pair;
            size_t eq = line.find(L'=');
            if (eq != std::wstring::npos)
                m_pairs.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
    }
    return TRUE;
}

BOOL CIniData::FindText(int number, std::wstring &out) const
{
    for (const auto &pair : m_pairs)
        if (!pair.first.empty() && _wtoi(pair.first.c_str()) == number) {
            out = pair.second;
            for (size_t at; (at = out.find(L"\\n")) != std::wstring::npos;)
                out.replace(at, 2, L"\n");
            return TRUE;
        }
    return FALSE;
}

std::wstring CIniData::LoadStringTableText(int number)
{
    wchar_t buffer[1024] = L"";
    LoadStringW(GetModuleHandleW(nullptr), number, buffer, 1024);
    return buffer;
}

void CIniData::GetLangText(int number, std::wstring &out) const
{
    if (!FindText(number, out))
        out = LoadStringTableText(number);
}

std::wstring CIniData::GetLangText(int number) const
{
    std::wstring s;
    GetLangText(number, s);
    return s;
}

void CIniData::GetWebLangCode(std::wstring &out) const
{
    for (const auto &pair : m_pairs)
        if (pair.first == L"WebLang") {
            out = pair.second;
            return;
        }
}
#endif

#if SHELL_STANDIN_LOG
void StartLogger() {}
void StopLogger() {}
void SetLogLevelInEffect(int) {}
#endif

#if SHELL_STANDIN_WINVER
void GetWindowsVersion(DWORD &major, DWORD &minor)
{
    OSVERSIONINFOW v = {sizeof(v)};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExW(&v);
#pragma GCC diagnostic pop
    major = v.dwMajorVersion;
    minor = v.dwMinorVersion;
}
#endif

#if SHELL_STANDIN_WEBLANG
BOOL LocalizeWebUrl(std::wstring &)
{
    return FALSE;
}
#endif
