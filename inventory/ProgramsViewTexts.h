// Texts of the installed-programs view: the language file's text of a
// number, else the program's string table, else the English text built in
// here (the view's texts are not in every program's string table).
#pragma once

#include <string>

class CIniData;

std::wstring ProgramsViewText(const CIniData* texts, int number);
