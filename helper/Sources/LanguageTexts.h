// The helper's language texts: the language file named by General\"Language
// file" in the "lang" folder beside the program, followed while the helper
// runs; a number the file lacks comes from the program's string table.
#pragma once

#include <windows.h>

#include <string>

class LanguageTexts
{
public:
    // Applies the current setting (loads the file when it names another one).
    static BOOL Load();
    static std::wstring GetText(int id);
};

// What the helper's windows ask for every text.
std::wstring GetHelperLangText(int id);
