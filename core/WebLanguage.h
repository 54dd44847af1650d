// Links to the program's own web site in the user's web language
// (General\"WebLang", from the language file).
#pragma once

#include <windows.h>

#include <string>

struct WebLanguageRow
{
    const wchar_t* code;        // web-language code of a language file
    const wchar_t* pathElement; // path element of the localised pages
};

// The 13 known web languages, in lookup order.
extern const WebLanguageRow WebLanguageTable[13];

// The site host of the paid edition and of this edition: links to the former
// are turned into links to the latter.
extern const wchar_t* const PaidEditionWebHost;
extern const wchar_t* const ThisEditionWebHost;

#if !KAJU_HELPER_BUILD
// Inserts "/<element>" after ".com" and ends the address with "/" for a
// known non-English web language; addresses of ".html" pages and English
// users stay as they are. TRUE when a language row matched.
BOOL LocalizeWebUrl(std::wstring& url);
#endif
