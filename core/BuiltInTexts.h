// Texts a window carries itself for the numbers that not every program's
// string table holds.
#pragma once

#include <cstddef>
#include <string>

#include "core/CIniData.h"

struct BuiltInText
{
    int number;
    const wchar_t* text;
};

// The language file's text, else the built-in one, else the string table's.
template <size_t N>
std::wstring LangTextOrBuiltIn(const CIniData* texts, int number, const BuiltInText (&builtIns)[N])
{
    std::wstring text = texts ? texts->GetLangText(number) : std::wstring();
    if (!text.empty())
        return text;
    for (const BuiltInText& builtIn : builtIns)
        if (builtIn.number == number)
            return builtIn.text;
    return CIniData::LoadStringTableText(number);
}
