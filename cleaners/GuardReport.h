// How the cleaners show what the deletion guard refused: one line per item,
// "path: protected: not deleted (reason)".
#pragma once
#include <string>
#include <utility>
#include <vector>

std::wstring RefusedReport(const std::vector<std::pair<std::wstring, std::wstring>> &refused);
