// Settings store: named DWORD and string values below the settings root
// HKEY_CURRENT_USER\SOFTWARE\ZN Kaju Group\Kaju Uninstaller\<section>.
//
// Every call opens (or creates) its section key, does one job and closes the
// key again; nothing is cached, so a value written by one program is seen by
// the other at its next read. The store writes no defaults: a caller presets
// its variable, reads, and writes the default back when the read fails.
//
// A section is a relative key path passed on unchanged ("General\",
// "Uninstaller\FolderExclude", "Helper"); with or without a trailing
// backslash it names the same key. A list section holds one REG_DWORD per
// row: the value name is the row's text, the data its flags.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Root of every section, below HKEY_CURRENT_USER.
extern const wchar_t* const SettingsRoot;

// Longest section text accepted (characters).
constexpr size_t SettingsSectionMaxChars = 511;

// TRUE when the section key opens and the value is read; out is unchanged
// otherwise. A value whose data is shorter than 4 bytes reads zero-extended.
BOOL ReadSettingDword(LPCWSTR section, LPCWSTR valueName, DWORD& out);

// Creates or opens the section key and writes a REG_DWORD; TRUE only when the
// value was written.
BOOL WriteSettingDword(LPCWSTR section, LPCWSTR valueName, DWORD value);

// A DWORD setting with its default: the default is written back when the
// value is missing, so every setting stands in the registry after its first use.
DWORD ReadSettingWithDefault(LPCWSTR section, LPCWSTR valueName, DWORD defaultValue);

// Reads a REG_SZ of up to 1023 characters from a section below the settings
// root of HKEY_LOCAL_MACHINE (its 32-bit view, where the setup writes): the
// settings that steer what the elevated programs fetch and run, which only
// administrators may change. FALSE, out unchanged, when the key or the
// string is missing.
BOOL ReadMachineSettingString(LPCWSTR section, LPCWSTR valueName, std::wstring& out);

#if KAJU_HELPER_BUILD

// KajuUninHelper's name for WriteSettingDword.
inline BOOL WriteHelperDword(LPCWSTR section, LPCWSTR valueName, DWORD value)
{
    return WriteSettingDword(section, valueName, value);
}

// Reads a REG_SZ of up to 1023 characters from the section. When the key
// cannot be opened, out is unchanged; when the value is missing or longer,
// out is emptied. FALSE for an empty section or value name.
BOOL ReadHelperString(LPCWSTR section, LPCWSTR valueName, std::wstring& out);

// Creates or opens the section and writes the text as REG_SZ (a null text is
// stored as an empty string); TRUE only when the value was written.
BOOL WriteHelperString(LPCWSTR section, LPCWSTR valueName, LPCWSTR text);

#else

// Appends every value of a list section (name, DWORD data) in enumeration
// order; nothing is cleared first. TRUE when the section key opens, also when
// it holds no values; FALSE (arrays untouched) when it is missing.
BOOL ReadSettingValues(LPCWSTR section, std::vector<std::wstring>& names, std::vector<DWORD>& data);

// Writes names[i] = data[i] as REG_DWORD for every row, in order. FALSE at
// once when the arrays differ in length; FALSE when the key cannot be created
// or a row could not be written (every row is still tried). Other values of
// the section stay: save a whole list with DeleteSettingValues(section,
// nullptr) first.
BOOL WriteSettingValues(LPCWSTR section, const std::vector<std::wstring>& names, const std::vector<DWORD>& data);

// Reads a REG_SZ of section "General\" (at most 1023 characters). When the key
// cannot be opened out is unchanged; when it opens but the value is missing or
// longer, out is emptied.
BOOL ReadGeneralString(LPCWSTR valueName, std::wstring& out);

// Writes a REG_SZ into section "General\" (a null text is stored as an empty
// string); TRUE only when the value was written.
BOOL WriteGeneralString(LPCWSTR valueName, LPCWSTR text);

// With a name: deletes that value (TRUE when it existed and was deleted).
// With nullptr: deletes every value of the section (TRUE when the section key
// opened). The section key itself stays.
BOOL DeleteSettingValues(LPCWSTR section, LPCWSTR valueName);

#endif
