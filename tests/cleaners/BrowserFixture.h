// Browser profiles as the browsers lay them out, with real SQLite databases,
// made in the current user's APPDATA and LOCALAPPDATA of the test's prefix.
#pragma once
#include <windows.h>
#include <map>
#include <string>
#include <vector>

namespace browserfixture {

std::wstring AppData();
std::wstring LocalAppData();

// Removes what an earlier case left and lays out Firefox (a relative and an
// absolute profile), Chrome (Default, Profile 1, System Profile), Opera and
// Edge afresh.
void Build();

void WriteFile(const std::wstring& path, const std::string& bytes);
std::string ReadFile(const std::wstring& path, bool* exists = nullptr);
// Runs SQL on a database (made when missing); false with the error printed on failure.
bool RunSql(const std::wstring& database, const char* sql);
// Rows of a table, -1 when it cannot be counted.
int CountRows(const std::wstring& database, const char* table);
std::vector<std::string> TableNames(const std::wstring& database);

// Every file below the fixture's roots, with its bytes.
std::map<std::wstring, std::string> Snapshot();
// The folders of the fixture's absolute Firefox profile and of a folder the
// browsers do not own.
std::wstring AbsoluteFirefoxProfile();
std::wstring OutsideFolder();

} // namespace browserfixture
