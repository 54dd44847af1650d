/*
 * Creates a page from its dialog template and looks up texts by number, turning to the string
 * table only when there is no language object.
 */
#include "uninstall/CPageBase.h"

#include "core/CIniData.h"

std::wstring LangText(const CIniData* texts, int number)
{
    if (texts)
        return texts->GetLangText(number);
    return CIniData::LoadStringTableText(number);
}

bool CPageBase::CreatePage()
{
    return Create(GetModuleHandleW(nullptr), m_templateId, m_parent);
}

std::wstring CPageBase::Text(int number) const
{
    return LangText(m_pLangTexts, number);
}
