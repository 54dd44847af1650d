#include "core/CIniData.h"

#include <cstdlib>
#include <unordered_map>

CIniData::~CIniData() = default;

BOOL CIniData::LoadFile(LPCWSTR path)
{
    m_pairs.clear();
    m_path = (path && wcslen(path) <= MaxPathChars) ? path : L"";
    m_reader.SetPathName(m_path.c_str());
    if (m_path.empty())
        return TRUE;
    // Each key of each section as the profile functions answer it, from one
    // reading of the file: asking them section by section searches the whole
    // file for every section, which grows with the square of its size.
    std::vector<CIni::Section> sections;
    m_reader.ReadSections(sections);
    // A section met twice answers with its first copy's keys, as the
    // profile functions do.
    std::unordered_map<std::wstring, std::vector<Pair>> firstCopies;
    for (const CIni::Section& section : sections)
    {
        auto found = firstCopies.emplace(CIni::FoldedName(section.name), std::vector<Pair>());
        if (found.second)
            CIni::KeyValuesOfLines(section.lines, found.first->second);
        m_pairs.insert(m_pairs.end(), found.first->second.begin(), found.first->second.end());
    }
    return TRUE;
}

void CIniData::ExpandLineBreaks(std::wstring& text)
{
    // One pass into a new string: replacing in place moves the rest of the
    // text at every line break.
    std::wstring expanded;
    expanded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == L'\\' && i + 1 < text.size() && text[i + 1] == L'n')
        {
            expanded += L'\n';
            ++i;
        }
        else
            expanded += text[i];
    }
    text.swap(expanded);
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
