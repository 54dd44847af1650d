/*
 * Rewrites a link to the program's site for the user's web language, which is read from the
 * general settings. LocalizeWebUrl finds the language's row, inserts its path element and then
 * exchanges the paid edition's host for this edition's.
 */
#include "core/WebLanguage.h"

#include "core/SettingsStore.h"

#include <shlwapi.h>

const WebLanguageRow WebLanguageTable[13] = {
    {L"GER", L"de"}, {L"FRA", L"fr"}, {L"PTG", L"pt"}, {L"PTGSTD", L"pt"}, {L"PT-BR", L"pt"},
    {L"ITA", L"it"}, {L"RUS", L"ru"}, {L"PL", L"pl"},  {L"ESP", L"es"},    {L"NL", L"nl"},
    {L"NOR", L"nb"}, {L"SWE", L"sv"}, {L"HIN", L"hi"},
};

const wchar_t* const PaidEditionWebHost = L"www.kajuuninstallerpro.com";
const wchar_t* const ThisEditionWebHost = L"www.kajuuninstaller.com";

#if !KAJU_HELPER_BUILD

static bool EndsWithNoCase(const std::wstring& text, const wchar_t* tail)
{
    size_t length = wcslen(tail);
    return text.size() >= length && lstrcmpiW(text.c_str() + text.size() - length, tail) == 0;
}

static void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to)
{
    if (from.empty())
        return;
    size_t at = 0;
    while ((at = text.find(from, at)) != std::wstring::npos)
    {
        text.replace(at, from.size(), to);
        // Going on behind the inserted text keeps a replacement that contains the searched text
        // from being replaced again without end.
        at += to.size();
    }
}

BOOL LocalizeWebUrl(std::wstring& url)
{
    std::wstring code;
    // A missing setting is stored as English, so the next call finds it.
    if (!ReadGeneralString(L"WebLang", code))
    {
        code = L"ENG";
        WriteGeneralString(L"WebLang", code.c_str());
    }
    if (lstrcmpiW(code.c_str(), L"ENG") == 0)
        return FALSE;
    if (EndsWithNoCase(url, L".html"))
        return FALSE;

    BOOL localized = FALSE;
    for (const WebLanguageRow& row : WebLanguageTable)
    {
        if (lstrcmpiW(row.code, code.c_str()) != 0)
            continue;
        size_t com = url.find(L".com");
        if (com != std::wstring::npos)
        {
            // The position plus 4 is just behind ".com": with GER, ".com/help" becomes
            // ".com/de/help/".
            url.insert(com + 4, std::wstring(L"/") + row.pathElement);
            if (url.empty() || url.back() != L'/')
                url += L'/';
            localized = TRUE;
        }
        break;
    }
    // This also runs when no row matched, so the address can change although the result is FALSE.
    // The early returns above leave the host as it is.
    ReplaceAll(url, PaidEditionWebHost, ThisEditionWebHost);
    return localized;
}

#endif
