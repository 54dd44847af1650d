/*
 * Reads and writes program settings as registry values in section keys below one settings root.
 * The functions check the section before they touch the registry, build its path with
 * SectionKeyPath, then open the key for a read or create it for a write. Per-user settings go
 * through CRegistry, while the machine-wide string is read with the plain Windows calls. The list
 * functions share CollectValues, which keeps names and data in step, and deletions are handed to
 * DeleteOwnSettingsValue.
 */
#include "core/SettingsStore.h"

#include "core/CRegistry.h"

#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include "core/deletion/DeletionGuard.h"

const wchar_t* const SettingsRoot = L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\";

static bool IsEmpty(LPCWSTR text)
{
    return !text || !*text;
}

// A usable section: not empty and not longer than the store accepts.
static bool IsValidSection(LPCWSTR section)
{
    // The emptiness test comes first because wcslen needs a non-null text. The limit itself is
    // allowed: 511 characters pass, 512 do not.
    return !IsEmpty(section) && wcslen(section) <= SettingsSectionMaxChars;
}

// Root and section joined as they are: no separator is added or removed, so
// "Helper" and "Helper\" name the same key.
static std::wstring SectionKeyPath(LPCWSTR section)
{
    return std::wstring(SettingsRoot) + section;
}

BOOL ReadSettingDword(LPCWSTR section, LPCWSTR valueName, DWORD& out)
{
    // An empty value name would address the key's default value, so it is refused like an invalid
    // section.
    if (!IsValidSection(section) || IsEmpty(valueName))
        return FALSE;
    CRegistry registry(HKEY_CURRENT_USER);
    if (!registry.Open(SectionKeyPath(section).c_str(), KEY_READ))
        return FALSE;
    return registry.GetDoubleWordValue(valueName, out);
}

DWORD ReadSettingWithDefault(LPCWSTR section, LPCWSTR valueName, DWORD defaultValue)
{
    DWORD value = defaultValue;
    // A failed read covers a missing key, a missing value and a refused name alike. The default is
    // returned even when writing it back fails, as that result is not looked at.
    if (!ReadSettingDword(section, valueName, value)) {
        value = defaultValue;
        WriteSettingDword(section, valueName, defaultValue);
    }
    return value;
}

BOOL WriteSettingDword(LPCWSTR section, LPCWSTR valueName, DWORD value)
{
    if (!IsValidSection(section) || IsEmpty(valueName))
        return FALSE;
    CRegistry registry(HKEY_CURRENT_USER);
    // Create, unlike the Open of the readers, makes a missing section, so a first write needs no
    // preparation.
    if (!registry.Create(SectionKeyPath(section).c_str(), L"", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS))
        return FALSE;
    return registry.SetDoubleWordValue(valueName, value);
}

static BOOL ReadSectionString(LPCWSTR section, LPCWSTR valueName, std::wstring& out)
{
    if (!IsValidSection(section) || IsEmpty(valueName))
        return FALSE;
    CRegistry registry(HKEY_CURRENT_USER);
    if (!registry.Open(SectionKeyPath(section).c_str(), KEY_READ))
        return FALSE;
    return registry.GetStringValue(valueName, out);
}

static BOOL WriteSectionString(LPCWSTR section, LPCWSTR valueName, LPCWSTR text)
{
    if (!IsValidSection(section) || IsEmpty(valueName))
        return FALSE;
    CRegistry registry(HKEY_CURRENT_USER);
    if (!registry.Create(SectionKeyPath(section).c_str(), L"", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS))
        return FALSE;
    return registry.SetStringValue(valueName, text ? text : L"");
}

BOOL ReadMachineSettingString(LPCWSTR section, LPCWSTR valueName, std::wstring& out)
{
    if (!IsValidSection(section) || IsEmpty(valueName))
        return FALSE;
    HKEY key = nullptr;
    // The 32-bit view is named outright, so 32-bit and 64-bit builds read the same key.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SectionKeyPath(section).c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key) !=
        ERROR_SUCCESS)
        return FALSE;
    wchar_t buffer[1024] = {};
    // One character is held back: 2048 - 2 = 2046 bytes. Registry strings need not be stored with
    // a terminator, and the zeroed last character ends the text in that case. Larger data makes
    // the query fail.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    // The type counts as well: a REG_EXPAND_SZ value is treated as not read, and out keeps its
    // content.
    const bool read = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
                          ERROR_SUCCESS &&
                      type == REG_SZ;
    RegCloseKey(key);
    if (read)
        out = buffer;
    return read ? TRUE : FALSE;
}

#if KAJU_HELPER_BUILD

BOOL ReadHelperString(LPCWSTR section, LPCWSTR valueName, std::wstring& out)
{
    return ReadSectionString(section, valueName, out);
}

BOOL WriteHelperString(LPCWSTR section, LPCWSTR valueName, LPCWSTR text)
{
    return WriteSectionString(section, valueName, text);
}

#else

static const wchar_t* const GeneralSection = L"General\\";

BOOL ReadGeneralString(LPCWSTR valueName, std::wstring& out)
{
    return ReadSectionString(GeneralSection, valueName, out);
}

BOOL WriteGeneralString(LPCWSTR valueName, LPCWSTR text)
{
    return WriteSectionString(GeneralSection, valueName, text);
}

// Every value name of an open key, with its DWORD data, in enumeration order.
static void CollectValues(CRegistry& registry, std::vector<std::wstring>& names, std::vector<DWORD>* data)
{
    DWORD count = registry.GetNumberOfValues();
    DWORD longest = registry.GetLongestValueDataLength();
    // At least 4 bytes, even when the longest value is shorter, because the copy below takes a
    // whole DWORD from the buffer.
    std::vector<BYTE> buffer(longest > sizeof(DWORD) ? longest : sizeof(DWORD));
    for (DWORD index = 0; index < count; ++index)
    {
        std::wstring name;
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(buffer.size());
        // Cleared for each value so that short data reads zero-extended: the single byte 05 gives
        // 5, with nothing left over from the value before.
        std::fill(buffer.begin(), buffer.end(), 0);
        // A value that cannot be read is skipped before either list grows, so names[i] and data[i]
        // keep belonging together.
        if (!registry.EnumerateValues(index, name, type, buffer.data(), size))
            continue;
        if (data)
        {
            DWORD number = 0;
            // The type is not checked: of data longer than 4 bytes, whatever its type, the first 4
            // become the number.
            memcpy(&number, buffer.data(), sizeof(number));
            data->push_back(number);
        }
        names.push_back(name);
    }
}

BOOL ReadSettingValues(LPCWSTR section, std::vector<std::wstring>& names, std::vector<DWORD>& data)
{
    if (!IsValidSection(section))
        return FALSE;
    CRegistry registry(HKEY_CURRENT_USER);
    if (!registry.Open(SectionKeyPath(section).c_str(), KEY_READ))
        return FALSE;
    CollectValues(registry, names, &data);
    return TRUE;
}

BOOL WriteSettingValues(LPCWSTR section, const std::vector<std::wstring>& names, const std::vector<DWORD>& data)
{
    if (!IsValidSection(section))
        return FALSE;
    // Compared before the key is created, so lists of unequal length leave the registry untouched.
    if (names.size() != data.size())
        return FALSE;
    CRegistry registry(HKEY_CURRENT_USER);
    if (!registry.Create(SectionKeyPath(section).c_str(), L"", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS))
        return FALSE;
    // One failed row turns the result to FALSE but does not stop the loop, so FALSE can mean a
    // partly written list.
    BOOL allWritten = TRUE;
    for (size_t row = 0; row < names.size(); ++row)
        if (!registry.SetDoubleWordValue(names[row].c_str(), data[row]))
            allWritten = FALSE;
    return allWritten;
}

BOOL DeleteSettingValues(LPCWSTR section, LPCWSTR valueName)
{
    if (!IsValidSection(section))
        return FALSE;
    std::wstring keyPath = SectionKeyPath(section);
    // Only a null name selects the whole section; an empty name is passed on as a name.
    if (valueName)
        return DeleteOwnSettingsValue(keyPath, valueName) == RegistryActResult::Done;

    // Collect every name before deleting any, so enumeration indices stay put.
    std::vector<std::wstring> names;
    {
        CRegistry registry(HKEY_CURRENT_USER);
        if (!registry.Open(keyPath.c_str(), KEY_READ))
            return FALSE;
        CollectValues(registry, names, nullptr);
    }
    // Single results are not looked at: TRUE says that the section was opened and each collected
    // name was tried, not that each value is gone.
    for (const std::wstring& name : names)
        DeleteOwnSettingsValue(keyPath, name);
    return TRUE;
}

#endif
