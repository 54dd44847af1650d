#include "core/CIniData.h"

#include <cstdlib>

CIniData::~CIniData() = default;

BOOL CIniData::LoadFile(LPCWSTR path)
{
    m_pairs.clear();
    m_path = (path && wcslen(path) <= MaxPathChars) ? path : L"";
    m_reader.SetPathName(m_path.c_str());
    if (m_path.empty())
        return TRUE;
    std::vector<std::wstring> sections;
    m_reader.GetSectionNames(sections);
    for (const std::wstring& section : sections)
    {
        std::vector<std::wstring> keys;
        m_reader.GetKeyNames(section.c_str(), keys);
        for (const std::wstring& key : keys)
            m_pairs.emplace_back(key, m_reader.GetString(section.c_str(), key.c_str()));
    }
    return TRUE;
}

void CIniData::ExpandLineBreaks(std::wstring& text)
{
    size_t at = 0;
    while ((at = text.find(L"\\n", at)) != std::wstring::npos)
    {
        text.replace(at, 2, L"\n");
        ++at;
    }
}

BOOL CIniData::FindText(int number, std::wstring& out) const
{
    for (const Pair& pair : m_pairs)
    {
        // The C run-time's reading: leading blanks, sign, digits; else 0.
        if (_wtoi(pair.first.c_str()) != number)
            continue;
        out = pair.second;
        ExpandLineBreaks(out);
        return TRUE;
    }
    return FALSE;
}

std::wstring CIniData::LoadStringTableText(int number)
{
    wchar_t buffer[StringTableChars] = {};
    int length = LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(number), buffer, StringTableChars);
    return std::wstring(buffer, length > 0 ? length : 0);
}

#if !KAJU_HELPER_BUILD

void CIniData::GetLangText(int number, std::wstring& out) const
{
    if (!FindText(number, out))
        out = LoadStringTableText(number);
}

std::wstring CIniData::GetLangText(int number) const
{
    std::wstring text;
    GetLangText(number, text);
    return text;
}

void CIniData::GetWebLangCode(std::wstring& out) const
{
    for (const Pair& pair : m_pairs)
    {
        if (pair.first == L"WebLang")
        {
            out = pair.second;
            ExpandLineBreaks(out);
            return;
        }
    }
}

#endif
