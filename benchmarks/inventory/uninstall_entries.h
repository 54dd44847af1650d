// 500-odd Uninstall entries for the inventory benchmarks (both registry
// views, plain and Windows Installer products with their UserData copies, each
// with its program folder) and the raw RegEnumKeyExW / RegQueryValueExW walk
// that reads the same values of the same keys, the baseline they compare with.
#pragma once

#include "core/RegistryPaths.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace bench {

inline const wchar_t Uninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline const wchar_t UserData[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products";
inline const wchar_t* const ValueNames[] = {L"WindowsInstaller", L"UninstallString", L"DisplayName", L"DisplayVersion",
                                     L"SystemComponent",  L"DisplayIcon",     L"InstallLocation", L"EstimatedSize",
                                     L"InstallDate",      L"Publisher",       L"HelpLink",        L"Comments",
                                     L"ParentKeyName"};

inline void SetString(HKEY key, const wchar_t* name, const std::wstring& value)
{
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

inline void SetDword(HKEY key, const wchar_t* name, DWORD value)
{
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

inline std::wstring ProgramFiles()
{
    wchar_t base[MAX_PATH];
    GetEnvironmentVariableW(L"ProgramFiles", base, MAX_PATH);
    return base;
}

inline void FillProgram(HKEY key, int i, bool installer)
{
    const std::wstring n = std::to_wstring(i);
    const std::wstring folder = ProgramFiles() + L"\\Bench " + n;
    SetString(key, L"DisplayName", L"Bench Program " + n);
    if (!installer)
        SetString(key, L"UninstallString", L"\"" + folder + L"\\uninst.exe\" /S");
    SetString(key, L"DisplayVersion", L"1." + n);
    SetString(key, L"Publisher", L"Bench Publisher");
    SetString(key, L"HelpLink", L"https://example.invalid/" + n);
    SetString(key, L"Comments", L"A benchmark entry");
    SetString(key, L"InstallLocation", folder);
    SetString(key, L"DisplayIcon", folder + L"\\app.exe,0");
    SetString(key, L"InstallDate", L"20200101");
    SetDword(key, L"EstimatedSize", 1000 + i);
    if (installer)
        SetDword(key, L"WindowsInstaller", 1);
}

inline std::wstring ProductCode(int i)
{
    wchar_t code[64];
    swprintf(code, 64, L"{%08X-1234-5678-9ABC-DEF012345678}", 0xB0000000u + i);
    return code;
}

inline std::wstring Packed(const std::wstring& code)
{
    wchar_t packed[40] = {};
    GuidToPackedGuid(code.c_str(), packed);
    return packed;
}

// A program of the system with icon resources: each benchmark program's
// app.exe is a copy, so that its icon is read from a real file.
inline std::wstring IconSource()
{
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system) + L"\\notepad.exe";
}

// The icons the file holds (0 when it holds none or is missing).
inline UINT IconsIn(const std::wstring& file)
{
    return ExtractIconExW(file.c_str(), -1, nullptr, nullptr, 0);
}

// Each program's folder with its executable, as an installed program has:
// app.exe (its DisplayIcon) a copy of IconSource(), uninst.exe empty.
inline void MakeProgramFiles(int i)
{
    const std::wstring folder = ProgramFiles() + L"\\Bench " + std::to_wstring(i);
    CreateDirectoryW(folder.c_str(), nullptr);
    CopyFileW(IconSource().c_str(), (folder + L"\\app.exe").c_str(), FALSE);
    HANDLE h = CreateFileW((folder + L"\\uninst.exe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(h);
}

inline void Fill(int from, int to)
{
    for (int i = from; i < to; ++i) {
        MakeProgramFiles(i);
        const bool installer = i % 4 == 0;
        const REGSAM view = i % 2 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
        const std::wstring name = installer ? ProductCode(i) : L"Bench Program " + std::to_wstring(i);
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(Uninstall) + L"\\" + name).c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS | view, nullptr, &key, nullptr);
        FillProgram(key, i, installer);
        RegCloseKey(key);
        if (installer) {
            const std::wstring path = std::wstring(UserData) + L"\\" + Packed(name) + L"\\InstallProperties";
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key,
                            nullptr);
            FillProgram(key, i, true);
            RegCloseKey(key);
        }
    }
}

// Opens every subkey of root\path (plus suffix) and reads the values.
inline int RawWalk(HKEY root, const wchar_t* path, const wchar_t* suffix, REGSAM view)
{
    HKEY parent = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ | view, &parent) != ERROR_SUCCESS)
        return 0;
    int keys = 0;
    wchar_t name[256];
    BYTE data[4096];
    for (DWORD i = 0;; ++i) {
        DWORD length = 256;
        if (RegEnumKeyExW(parent, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY key = nullptr;
        std::wstring sub = std::wstring(name) + suffix;
        if (RegOpenKeyExW(parent, sub.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
            continue;
        FILETIME written;
        RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, &written);
        for (const wchar_t* value : ValueNames) {
            DWORD size = sizeof(data);
            RegQueryValueExW(key, value, nullptr, nullptr, data, &size);
        }
        RegCloseKey(key);
        ++keys;
    }
    RegCloseKey(parent);
    return keys;
}

inline int RawWalkAll()
{
    int keys = 0;
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        keys += RawWalk(HKEY_LOCAL_MACHINE, Uninstall, L"", view);
        keys += RawWalk(HKEY_CURRENT_USER, Uninstall, L"", view);
        keys += RawWalk(HKEY_LOCAL_MACHINE, UserData, L"\\InstallProperties", view);
    }
    return keys;
}

} // namespace bench
