#pragma once
// One key of the registry result tree: a path component with its children,
// the registry view it was found in, its state and the values found under it.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "scanner/ZNRegVal.h"

struct ZNRegNode {
    // Node states.
    static constexpr LONG kStatePath = 0;     // on the path to a find, or holds values only
    static constexpr LONG kStateFound = 1;    // the key itself was found; deleted whole
    static constexpr LONG kStateExcluded = 4; // excluded by the user; takes no new values
    static constexpr LONG kStateFoundAfterValue = 5;
    // Registry views.
    static constexpr LONG kViewNotSet = 0;
    static constexpr LONG kView32 = 1;
    static constexpr LONG kView64 = 2;

    std::wstring m_name;
    ZNRegNode* m_firstChild = nullptr;
    ZNRegNode* m_nextSibling = nullptr;
    ZNRegNode* m_parent = nullptr;
    LONG m_view = kViewNotSet;
    LONG m_state = kStatePath;
    std::vector<std::unique_ptr<ZNRegVal>> m_values; // in order of addition
};
