// The baseline the scanner benchmarks compare with: every key below a start
// enumerated and every value read with its data, nothing else.
#pragma once

#include <windows.h>

#include <vector>

// Counts the keys and values below parent\subKey; `view` picks the registry
// view of the start key (its subkeys follow it).
inline void RawRegistryWalk(HKEY parent, LPCWSTR subKey, REGSAM view, long long& items)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, subKey, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return;
    DWORD subkeys = 0, values = 0, longestName = 0, longestData = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, &longestName, &longestData,
                     nullptr, nullptr);
    std::vector<wchar_t> valueName(longestName + 1);
    std::vector<BYTE> data(longestData + 2);
    for (DWORD i = 0; i < values; ++i)
    {
        DWORD chars = static_cast<DWORD>(valueName.size()), size = static_cast<DWORD>(data.size()), type = 0;
        if (RegEnumValueW(key, i, valueName.data(), &chars, nullptr, &type, data.data(), &size) == ERROR_SUCCESS)
            ++items;
    }
    wchar_t child[261];
    for (DWORD i = 0; i < subkeys; ++i)
    {
        DWORD chars = 261;
        if (RegEnumKeyExW(key, i, child, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            continue;
        ++items;
        RawRegistryWalk(key, child, 0, items);
    }
    RegCloseKey(key);
}
