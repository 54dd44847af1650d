// Texts of the leftover pages: the language file's, else the string table's,
// else the English text built in here (the pages are also linked into
// programs whose string table lacks them).
#pragma once

#include <string>

class CIniData;

std::wstring LeftoverText(const CIniData* texts, int number);

// A label text followed by ":" unless it already ends in one ("Folders:").
std::wstring LabelWithColon(const std::wstring& text);

// The scan's running count: "Registry Items: 3    Files and Folders: 7".
std::wstring FoundCountText(const CIniData* texts, unsigned registryItems, unsigned paths);
