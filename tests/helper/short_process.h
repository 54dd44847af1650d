// The tiny program that ends at once, copied beside the test program.
#pragma once

#include <windows.h>

#include <string>

inline std::wstring ShortProcessExe()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\')) + L"\\helper_short_process.exe";
}
