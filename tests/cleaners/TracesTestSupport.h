// Registry and file helpers of the traces cleaner tests (HKEY_CURRENT_USER
// and the test's own Wine prefix).
#pragma once
#include <windows.h>
#include <string>

namespace tracestest {

void SetUserValue(const std::wstring &key, const std::wstring &name, const std::wstring &data);
bool UserKeyExists(const std::wstring &key);
bool UserValueExists(const std::wstring &key, const std::wstring &name);
void DeleteUserTree(const std::wstring &key);

bool WriteFileText(const std::wstring &path, const char *text = "x");
bool FileExists(const std::wstring &path);
void MakeFolders(const std::wstring &folder);
// Sets a file's or folder's last-access time to now minus `hours`.
bool SetAccessedHoursAgo(const std::wstring &path, double hours);
std::wstring ShellFolder(int csidl);

} // namespace tracestest
