#pragma once
// Helpers shared by the qrdsobre tests.
#include <windows.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "qrdsobre/CodePage.h"
#include "qrdsobre/Settings.h"
#include "qrdsobre/StatusSink.h"

namespace qrdtest {

// Keeps what the worker shows.
class RecordingSink : public qrd::StatusSink {
public:
    void ShowLine(const std::string& text) override { lines.push_back(text); }
    void EnableOk(bool enable) override { okStates.push_back(enable); }
    bool Has(const std::string& line) const
    {
        for (const auto& l : lines)
            if (l == line)
                return true;
        return false;
    }
    std::vector<std::string> lines;
    std::vector<bool> okStates;
};

inline HKEY OpenSettings(REGSAM view)
{
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brivant\\QRDTLSCLI", 0, nullptr, 0, KEY_ALL_ACCESS | view,
                    nullptr, &key, nullptr);
    return key;
}

inline void DeleteSettings(std::initializer_list<const char*> names)
{
    HKEY key = OpenSettings(KEY_WOW64_32KEY);
    for (const char* name : names)
        RegDeleteValueW(key, qrd::WideFrom1252(name).c_str());
    RegCloseKey(key);
}

inline void PutSetting(const char* name, const std::string& value) { qrd::SaveSetting(value, name); }

inline std::string Setting(const char* name)
{
    return qrd::ReadSettingOr(name, 100000, "<missing>");
}

inline std::string ReadFileText(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFileText(const std::wstring& path, const std::string& text)
{
    std::ofstream(path.c_str(), std::ios::binary) << text;
}

inline std::vector<std::string> ReadLines(const std::wstring& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path.c_str(), std::ios::binary);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline std::vector<std::wstring> FilesIn(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
}

} // namespace qrdtest
