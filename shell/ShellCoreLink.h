// The core services the shell uses: settings store, language texts, log,
// Windows version and web links. They come from core/; until a service is
// there, a minimal stand-in with the same names and signatures fills in
// (this file only), so the shell builds on either side of that change.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

#if __has_include("core/SettingsStore.h")
#include "core/SettingsStore.h"
#else
#define SHELL_STANDIN_SETTINGS 1
BOOL ReadSettingDword(LPCWSTR section, LPCWSTR valueName, DWORD &out);
BOOL WriteSettingDword(LPCWSTR section, LPCWSTR valueName, DWORD value);
BOOL ReadGeneralString(LPCWSTR valueName, std::wstring &out);
BOOL WriteGeneralString(LPCWSTR valueName, LPCWSTR text);
BOOL DeleteSettingValues(LPCWSTR section, LPCWSTR valueName);
#endif

#if __has_include("core/CIniData.h")
#include "core/CIniData.h"
#else
#define SHELL_STANDIN_LANGTEXTS 1
class CIniData {
public:
    CIniData() = default;
    virtual ~CIniData() = default;
    CIniData(const CIniData &) = delete;
    CIniData &operator=(const CIniData &) = delete;
    BOOL LoadFile(LPCWSTR path);
    BOOL FindText(int number, std::wstring &out) const;
    void GetLangText(int number, std::wstring &out) const;
    std::wstring GetLangText(int number) const;
    void GetWebLangCode(std::wstring &out) const;
    static std::wstring LoadStringTableText(int number);

private:
    std::vector<std::pair<std::wstring, std::wstring>> m_pairs;
};
#endif

#if __has_include("core/LogFile.h")
#include "core/LogFile.h"
#else
#define SHELL_STANDIN_LOG 1
void StartLogger();
void StopLogger();
void SetLogLevelInEffect(int level);
#endif

#if __has_include("core/WindowsVersion.h")
#include "core/WindowsVersion.h"
#else
#define SHELL_STANDIN_WINVER 1
void GetWindowsVersion(DWORD &major, DWORD &minor);
#endif

#if __has_include("core/WebLanguage.h")
#include "core/WebLanguage.h"
#else
#define SHELL_STANDIN_WEBLANG 1
BOOL LocalizeWebUrl(std::wstring &url);
#endif

// A DWORD setting with its default: the default is written back when the
// value is missing, so every setting stands in the registry after its first use.
DWORD ReadSettingWithDefault(LPCWSTR section, LPCWSTR valueName, DWORD defaultValue);
// The folder of the running executable, without a trailing backslash.
std::wstring GetExeFolderPath();
// Whether a value exists in a section of the settings root.
bool SettingValueExists(LPCWSTR section, LPCWSTR valueName);
// An information box that General\"Skip Info" (written as 0 when missing)
// suppresses; -1 when suppressed, else the MessageBoxW result.
int ShowInfoBoxWithSkip(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags);
