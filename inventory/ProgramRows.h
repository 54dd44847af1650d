// CProgramRows: the records one programs control shows, in the order shown.
// The controls are virtual lists: they keep neither texts nor records and
// ask for a cell when they draw it, so a load adds a batch of rows with one
// message instead of several per row.
#pragma once

#include "inventory/CInstalledAppData.h"

#include <functional>
#include <string>
#include <vector>

class CProgramRows
{
public:
    // The text of one cell: a record and a column.
    using CellText = std::function<std::wstring(const CInstalledAppData&, int)>;
    // Orders two sort keys: below, equal or above 0 (ascending taken into account).
    using KeyOrder = int (*)(const wchar_t*, const wchar_t*, bool ascending);

    void Clear() { m_rows.clear(); }
    void Append(const CInstalledAppData* record) { m_rows.push_back(record); }
    int Count() const { return static_cast<int>(m_rows.size()); }
    // Null outside the rows.
    const CInstalledAppData* At(int index) const;
    // -1 when the record has no row.
    int IndexOf(const CInstalledAppData* record) const;
    // The removed row's index, -1 when the record had none.
    int Remove(const CInstalledAppData* record);

    // Orders the rows by one column's texts as a sortable list does (sizes,
    // whole numbers and dotted dates by value); rows with equal texts keep
    // their order, so a sort is repeatable. order, when given, replaces the
    // list's ordering of the keys (versions order by their numbers).
    void Sort(int column, bool ascending, const CellText& text, KeyOrder order = nullptr);

private:
    std::vector<const CInstalledAppData*> m_rows;
};
