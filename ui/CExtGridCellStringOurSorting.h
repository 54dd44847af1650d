// CExtGridCellStringOurSorting: the text ordering of the program's grid
// cells: lstrcmpW (the user locale's word order, case-sensitive); equal
// texts fall back to the given ordinal comparison.
#pragma once
#include <windows.h>
#include <string>

namespace ui {

class CExtGridCellStringOurSorting {
public:
    static int Compare(const std::wstring &a, const std::wstring &b)
    {
        int r = lstrcmpW(a.c_str(), b.c_str());
        if (r != 0)
            return r;
        return a.compare(b);
    }
};

} // namespace ui
