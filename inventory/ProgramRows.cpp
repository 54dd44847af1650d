#include "inventory/ProgramRows.h"

#include "ui/CSortListCtrl.h"

#include <algorithm>
#include <utility>

CInstalledAppData* CProgramRows::At(int index) const
{
    return index >= 0 && index < Count() ? m_rows[static_cast<size_t>(index)] : nullptr;
}

int CProgramRows::IndexOf(const CInstalledAppData* record) const
{
    const auto at = std::find(m_rows.begin(), m_rows.end(), record);
    return at == m_rows.end() ? -1 : static_cast<int>(at - m_rows.begin());
}

int CProgramRows::Remove(const CInstalledAppData* record)
{
    const int index = IndexOf(record);
    if (index >= 0)
        m_rows.erase(m_rows.begin() + index);
    return index;
}

void CProgramRows::Sort(int column, bool ascending, const CellText& text)
{
    // Each text is made once; the comparison only reads them. The ordering
    // of mixed kinds of text is not transitive, so the sort must be one that
    // stays inside the range whatever the comparison answers.
    std::vector<std::pair<std::wstring, CInstalledAppData*>> keyed;
    keyed.reserve(m_rows.size());
    for (CInstalledAppData* record : m_rows)
        keyed.emplace_back(record ? text(*record, column) : std::wstring(), record);
    std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
        return ui::CSortListCtrl::CompareTexts(a.first.c_str(), b.first.c_str(), ascending) < 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        m_rows[i] = keyed[i].second;
}
