#pragma once
// The program keeps its texts as 8-bit strings in code page 1252 and converts
// them explicitly at the Windows boundary, so the result does not depend on
// the machine's ANSI code page.
#include <string>

namespace qrd {

std::wstring WideFrom1252(const std::string& text);
std::string To1252(const std::wstring& text);

} // namespace qrd
