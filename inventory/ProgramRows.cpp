#include "inventory/ProgramRows.h"

#include "ui/CSortListCtrl.h"

#include <algorithm>
#include <utility>

const CInstalledAppData* CProgramRows::At(int index) const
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

void CProgramRows::Sort(int column, bool ascending, const CellText& text, KeyOrder order)
{
    // Each text is made once; the comparison only reads them. The ordering
    // of mixed kinds of text is not transitive, so the sort must be one that
    // stays inside the range whatever the comparison answers.
    std::vector<std::pair<std::wstring, const CInstalledAppData*>> keyed;
    keyed.reserve(m_rows.size());
    for (const CInstalledAppData* record : m_rows)
        keyed.emplace_back(record ? text(*record, column) : std::wstring(), record);
    const KeyOrder compare = order ? order : ui::CSortListCtrl::CompareTexts;
    std::stable_sort(keyed.begin(), keyed.end(), [ascending, compare](const auto& a, const auto& b) {
        return compare(a.first.c_str(), b.first.c_str(), ascending) < 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        m_rows[i] = keyed[i].second;
}
